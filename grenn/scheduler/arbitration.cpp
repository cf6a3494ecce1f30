/*
 * Turns measured slot usage into the shares written to the GPU's arbitration registers. Usage
 * collects in buckets by source and priority; programming then prices each busy source from the
 * bucket of its most urgent priority and splits 32 shares by how close each comes to the cheapest.
 * The two steps meet in grenn_arbitration: programming writes `last_priority`, and the next
 * accounting uses it to choose the bucket, so usage must be accounted before new priorities are
 * set.
 */
#include "grenn/scheduler/arbitration.h"

#include "grenn/core/state.h"
#include "grenn/gpu/init_sequence.h"
#include "grenn/hardware/gpu_registers.h"
#include "grenn/kick/usage.h"
#include "grenn/scheduler/scheduler.h"

namespace grenn {

Arbitration grenn_arbitration;

namespace {

// Bit 31 lies above the priority in bits 29-30, so an idle source costs more than a busy one whose
// bucket stays below 2^29.
constexpr uint32_t kIdleCost = 0x80000000;
// Both the winner's weight and the widest cost gap at which another source is still weighed in.
constexpr uint32_t kWinnerCost = 640;
constexpr uint32_t kShares = 32;
constexpr uint32_t kPassesPerRound = 6;
constexpr uint64_t kRoundReset = 3 << 2;  // of the commit register
constexpr uint64_t kRoundStart = 1 << 1;

uint64_t register_form(uint32_t share, const ArbitrationRecord& record) {
  // Priority sits in bits 0-1, the share from bit 2 and `upper` from bit 8. A share of 32 just
  // fits: with priority 1 and `upper` 0 it gives 129.
  return uint64_t{share} * 4 | uint64_t{record.upper} << 8 | record.priority;
}

// Usage in timebase ticks, over the slots of each source and scaled by how many share it.
struct Source {
  unsigned unit;
  // A bit mask: 7 stands for slots 0 to 2, while DM 2's slots are split into one source each.
  uint32_t slots;
  uint32_t divisor;
};
constexpr Source kSources[kArbitrationSources] = {
    {0, 3, 3}, {1, 7, 5}, {2, 1, 2}, {2, 2, 2}, {2, 4, 2}};

/// Samples the slots of sources `first` to `last`, then moves their totals into the bucket of
/// the priority each source last had.
void account_sources(unsigned first, unsigned last) {
  Arbitration& a = grenn_arbitration;
  for (unsigned source = first; source <= last; ++source) {
    grenn_slot_sample(kSources[source].unit, kSources[source].slots);
  }
  for (unsigned source = first; source <= last; ++source) {
    const Source& s = kSources[source];
    const uint64_t total = grenn_slot_take_totals(s.unit, s.slots) / s.divisor;
    // A source that was idle when last programmed has priority 3, so its usage lands in bucket 3.
    a.buckets[source][a.last_priority[source] & 3] += static_cast<uint32_t>(total);
  }
}

}  // namespace

void colth_dm_share_update(uint32_t no_program) {
  const ConfigCopy& config = grenn_state.config;
  if (config.arbitration_off != 0) {
    return;
  }
  Arbitration& a = grenn_arbitration;
  ++a.passes;
  // Precedes the clearing below, so usage from before a new round is dropped with the old buckets
  // and does not leak into the new ones.
  account_sources(0, kArbitrationSources - 1);
  const base::RegisterBlock gpu = grenn_gpu();
  // On passes 6, 12 and so on, programming sees empty buckets: cost is then priority alone, and
  // the lowest-numbered source of the most urgent priority wins.
  if (a.passes % kPassesPerRound == 0) {
    for (unsigned source = 0; source < kArbitrationSources; ++source) {
      for (uint32_t& bucket : a.buckets[source]) {
        bucket = 0;
      }
      a.records[source].upper = config.gating_delay;  // also the reset upper field
    }
    gpu.SetBits(gpu::kArbitrationCommit, kRoundReset);
    gpu.SetBits(gpu::kArbitrationCommit, kRoundStart);
  }
  if (no_program == 0 && config.arbitration_program != 0) {
    const abi::RuntimeBlock& runtime = *grenn_state.host.runtime;
    const uint64_t words[kArbitrationSources] = {runtime.per_priority[0], runtime.per_priority[3],
                                                 runtime.per_priority[6], runtime.per_priority[7],
                                                 runtime.per_priority[8]};
    colth_dm_share_program(words);
  }
}

// Counts no pass and ignores `arbitration_off`, unlike colth_dm_share_update.
void colth_dm_share_account(unsigned dm) {
  Arbitration& a = grenn_arbitration;
  uint64_t totals[4];
  grenn_slot_sample_take(dm, (1u << gpu::kSlotsOfDm[dm]) - 1, totals);
  if (dm == 2) {
    // Each compute slot is the source of its own sub-queue.
    for (unsigned slot = 0; slot < 3; ++slot) {
      // Divides by 2 as kSources does for these sources, so both accounting paths add the same
      // unit.
      a.buckets[2 + slot][a.last_priority[2 + slot] & 3] += static_cast<uint32_t>(totals[slot] / 2);
    }
    return;
  }
  const uint64_t sum = totals[0] + totals[1] + totals[2];
  // For DMs 0 and 1 the DM number is also the source index.
  a.buckets[dm][a.last_priority[dm] & 3] += static_cast<uint32_t>(sum / kSources[dm].divisor);
}

// Takes no new sample: usage not yet accounted is missing, and the result drops when a round
// clears the buckets. `last` is inclusive and cut to the table; `first` above `last` gives 0.
uint64_t colth_dm_utilisation(unsigned first, unsigned last) {
  uint64_t sum = 0;
  for (unsigned source = first; source <= last && source < kArbitrationSources; ++source) {
    for (const uint32_t bucket : grenn_arbitration.buckets[source]) {
      sum += bucket;
    }
  }
  return sum;
}

void colth_dm_share_program(const uint64_t (&words)[kArbitrationSources]) {
  Arbitration& a = grenn_arbitration;
  uint32_t cost[kArbitrationSources];
  ArbitrationRecord next[kArbitrationSources];
  int winner = -1;
  for (unsigned source = 0; source < kArbitrationSources; ++source) {
    uint8_t priority = 3;
    if (words[source] != 0) {
      priority = static_cast<uint8_t>(__builtin_ctzll(words[source]) / 16);
      // Priority outweighs usage while the bucket stays below 2^29: priority 0 with 5000 ticks
      // beats priority 1 with none, which costs 0x20000000.
      cost[source] = a.buckets[source][priority] | uint32_t{priority} << 29;
      if (winner < 0 || cost[source] < cost[winner]) {
        winner = static_cast<int>(source);
      }
    } else {
      cost[source] = kIdleCost;
    }
    a.last_priority[source] = priority;
    // The first gating delay doubles as the default upper field.
    next[source] = {grenn_state.config.gating_delay1, 0, priority};
  }
  if (winner >= 0) {
    for (unsigned source = 0; source < kArbitrationSources; ++source) {
      if (words[source] == 0 || static_cast<int>(source) == winner) {
        continue;
      }
      const uint32_t over = cost[source] - cost[winner];
      // The weight is 640 less the gap to the winner. At equal priority, buckets of 100, 300 and
      // 900 give weights of 640, 440 and 0.
      cost[source] = over <= kWinnerCost ? kWinnerCost + (cost[winner] - cost[source]) : 0;
    }
    if (grenn_scheduler.single_process == 0) {
      const uint16_t upper = a.records[winner].upper;
      // A source that keeps winning loses 4096 a pass, as in 10000, 5904, 1808, 0; a pass it does
      // not win restores the default.
      next[winner].upper = upper < 4096 ? 0 : static_cast<uint16_t>(upper - 4096);
    }
    // Replaced only now, because the loop above needs the winner's raw cost to measure the gaps.
    cost[winner] = kWinnerCost;
    uint32_t sum = 0;
    for (unsigned source = 0; source < kArbitrationSources; ++source) {
      sum += words[source] != 0 ? cost[source] : 0;
    }
    uint32_t given = 0;
    for (unsigned source = 0; source < kArbitrationSources; ++source) {
      if (words[source] != 0 && sum != 0) {
        // Rounds down: weights 640 and 440 sum to 1080 and give 18 and 13, which leaves 1 of the
        // 32 over.
        next[source].share = static_cast<uint8_t>(cost[source] * kShares / sum);
        given += next[source].share;
      }
    }
    // What rounding left over goes to DM 1, busy or not.
    if (given < kShares) {
      next[1].share = static_cast<uint8_t>(next[1].share + (kShares - given));
    }
  }
  uint32_t priority_sum[4] = {};
  // Leaves out DM 0, whose share is written unscaled; the others are rescaled to 32 among those of
  // equal priority.
  for (unsigned source = 1; source < kArbitrationSources; ++source) {
    priority_sum[next[source].priority & 3] += next[source].share;
  }
  const base::RegisterBlock gpu = grenn_gpu();
  for (unsigned source = 0; source < kArbitrationSources; ++source) {
    ArbitrationRecord& record = a.records[source];
    const uint32_t share = next[source].share;
    uint32_t total = priority_sum[next[source].priority & 3];
    // A total of 0 means that each share at this priority is 0, so dividing by 1 keeps the result
    // 0.
    total = total == 0 ? 1 : total;
    record = next[source];
    if (source == 0) {
      gpu.Write(gpu::kDm0Arbitration, register_form(share, record));
    } else if (source == 1) {
      // Rounds up where the sub-queues round down: shares of 14 for DM 1 and 8 for a sub-queue
      // become 21 and 11, still 32 together.
      record.share = static_cast<uint8_t>((share * kShares + total - 1) / total);
      gpu.Write(gpu::kDm1Arbitration, register_form(record.share, record));
    } else {
      // Kept in the record only; no register is written for a sub-queue here.
      record.share = static_cast<uint8_t>(share * kShares / total);
    }
  }
  // Comes last, so that bit 0 is set only after both DM registers hold their new values.
  gpu.Write(gpu::kArbitrationCommit, gpu.Read(gpu::kArbitrationCommit) | 1);
}

}  // namespace grenn
