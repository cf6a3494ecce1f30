/*
 * Drains the host's submission rings into the scheduler, then runs the cycles that resolve and
 * complete the resulting entries. A pass goes group by group and takes records only up to the
 * write indices in `snapshots`; an accepted record updates its channel and leads to
 * colth_channel_update, which takes in the channel's commands. The dispatch cycles work from the
 * scheduler's shared marks, not from the rings, so entries that an earlier pass could not resolve
 * are picked up as well.
 */
#include "grenn/rings/submission_rings.h"

#include <cstring>

#include "grenn/abi/rings.h"
#include "grenn/abi/runtime.h"
#include "grenn/core/host_rings.h"
#include "grenn/core/state.h"
#include "grenn/kick/slots.h"
#include "grenn/power/power.h"
#include "grenn/rings/host_rings.h"
#include "grenn/scheduler/channels.h"
#include "grenn/scheduler/dm_operations.h"
#include "grenn/scheduler/scheduler.h"
#include "grenn/scheduler/selection.h"
#include "ulmex/kernel/cache.h"

namespace grenn {
namespace {

// Wraps an index by masking, which works only while the record count is a power of two.
constexpr uint32_t kRingMask = abi::kHostRingRecords - 1;
constexpr unsigned kGroups = 4;

/// Records a cycle takes from a DM's ring, and the pass's limit: a cycle runs while fewer than
/// `limit` records of the DM were taken (DM 2: while at most `limit`).
struct Budget {
  uint32_t per_cycle;
  // Checked before a take, so a DM can end past it: DM 1 at 18 still takes 3 and ends at 21.
  uint32_t limit;
  // Lets DM 2 start another cycle at exactly 3 records and so end at 6.
  bool inclusive;
};
constexpr Budget kBudgets[3] = {{2, 20, false}, {3, 20, false}, {3, 3, true}};
// Byte n of the counter word belongs to group n, so group 2's mask 0xffff covers groups 0 and 1.
// Nothing is above group 0, so its cycles are not cut short.
constexpr uint32_t kHigherGroups[kGroups] = {0, 0xff, 0xffff, 0xffffff};

bool within(unsigned dm, uint32_t taken) {
  const Budget& budget = kBudgets[dm];
  return budget.inclusive ? taken <= budget.limit : taken < budget.limit;
}

abi::RingControl& control_of(unsigned ring) {
  return *reinterpret_cast<abi::RingControl*>(grenn_state.host.runtime->rings[ring].control);
}

uint32_t counters_now() {
  uint32_t word;
  memcpy(&word, grenn_state.kick_counters, sizeof word);
  return word;
}

/// Priorities 1 and 2 alternate between compute sub-queues 1 and 2.
uint32_t subqueue_for(uint32_t priority) {
  if (priority == 0) {
    return 0;
  }
  if (priority >= 3) {
    return 2;
  }
  abi::RuntimeBlock& runtime = *grenn_state.host.runtime;
  const uint32_t old = runtime.subqueue_toggle;
  // A toggle of 0 gives sub-queue 1 and leaves 1 behind, so the next call gives 2.
  runtime.subqueue_toggle = old ^ 1;
  return old + 1;
}

void kick_channel(const abi::SubmissionRecord& record, unsigned dm) {
  auto& channel = *reinterpret_cast<abi::Channel*>(record.channel);
  if (record.refresh != 0) {
    // Comes before the first read of the channel, because the next call already uses its status
    // block pointer and could take it from a stale cache line.
    ULX_cache_clean_invalidate(&channel, sizeof channel);
    ULX_cache_clean_invalidate(reinterpret_cast<const void*>(channel.status_block),
                               sizeof(abi::QueueStatus));
  }
  auto& status = *reinterpret_cast<abi::QueueStatus*>(channel.status_block);
  grenn_trace(273, dm, record.channel_number, record.write_index, channel.status_block);
  status.activity = 4;
  if (channel.in_flight == 0 && channel.active == 0) {
    channel.active = 1;
    // Chosen only while the field holds ~0: later kicks keep the first choice and do not turn the
    // toggle.
    if (dm == 2 && channel.subqueue == ~uint32_t{0}) {
      channel.subqueue = subqueue_for(channel.priority);
    }
  }
  // The write index must be in place before colth_channel_update, whose intake reads it as the end
  // of the new commands.
  channel.write_index = record.write_index;
  reinterpret_cast<abi::ChannelRingControl*>(channel.ring_control)->write = record.write_index;
  // Set before the update, since colth_channel_resolve clears it once the read index has caught
  // up. Set afterwards, it would stay 1 on a drained channel.
  channel.kicked = 1;
  colth_channel_update(channel, record.channel_number, dm);
}

/// Takes up to `count` records of one ring; returns how many it took.
uint32_t take(unsigned ring, unsigned dm, uint32_t snapshot, uint32_t count) {
  abi::RingControl& control = control_of(ring);
  const auto* records =
      reinterpret_cast<const abi::SubmissionRecord*>(grenn_state.host.runtime->rings[ring].records);
  uint32_t taken = 0;
  // Ends at the snapshot, not at a live write index, because the invalidation covered records only
  // up to there.
  while (taken < count && (control.read & kRingMask) != (snapshot & kRingMask)) {
    abi::SubmissionRecord record;
    memcpy(&record, &records[control.read & kRingMask], sizeof record);
    // A record of another DM, or one naming a channel beyond the table, is skipped.
    if (record.kind == dm && record.channel_number < abi::kChannels && record.channel != 0) {
      kick_channel(record, dm);
    }
    // A skipped record moves the index and counts against the budget too; otherwise it would hold
    // up the ring for good.
    control.read = (control.read + 1) & kRingMask;
    ++taken;
  }
  return taken;
}

bool has_records(unsigned ring, uint32_t snapshot) {
  return (control_of(ring).read & kRingMask) != (snapshot & kRingMask);
}

bool anything_to_do() {
  Scheduler& s = grenn_scheduler;
  ChannelSet ready = s.marks.ready.Load();
  if ((grenn_state.gpu_power & (gpu_power::kStopForPowerDown | gpu_power::kStopForSleep)) != 0) {
    // During such a stop a ready DM 0 channel is no reason to cycle, but DM 0 entries to resolve
    // or complete still are.
    ready = ready & ~s.marks.dm[0].Load();
  }
  const ChannelSet resolve = s.marks.to_resolve.Load();
  const ChannelSet completions = s.marks.completions.Load();
  return !ready.Empty() || !resolve.Empty() || !completions.Empty();
}

}  // namespace

void colth_busy_report() {
  const abi::RuntimeBlock& runtime = *grenn_state.host.runtime;
  uint64_t lanes = 0;
  for (unsigned word = 0; word < abi::kPriorityWords; ++word) {
    // Each word holds four 16-bit counts, one per priority, so a lane of the OR is non-zero when
    // any word has work at that priority. A lowest set bit of 17, for example, means lane 1 and
    // thus priority 1.
    lanes |= runtime.per_priority[word];
  }
  const bool active = runtime.in_flight[0] + runtime.in_flight[1] + runtime.in_flight[2] != 0;
  grenn_gpu_busy_update(active,
                        lanes == 0 ? 3 : static_cast<uint32_t>(__builtin_ctzll(lanes)) / 16);
}

bool colth_submission_rings(const uint32_t* snapshots, uint32_t counters) {
  // Runs on across the groups: once group 0 has used up DM 0's 20 records, DM 0's rings in the
  // later groups wait for another pass.
  uint32_t taken[3] = {};
  bool left = false;
  for (unsigned group = 0; group < kGroups; ++group) {
    for (unsigned dm = 0; dm < 3; ++dm) {
      colth_ring_invalidate_new(3 * group + dm, snapshots[3 * group + dm]);
    }
    grenn_trace(274, group, control_of(3 * group).read, control_of(3 * group + 1).read,
                control_of(3 * group + 2).read, snapshots[3 * group + 2]);
    // Each cycle offers every DM a turn of 2 or 3 records, so one long ring cannot starve the
    // group's other DMs. The loop ends when no DM could take a turn.
    for (;;) {
      bool cycled = false;
      for (unsigned dm = 0; dm < 3; ++dm) {
        const unsigned ring = 3 * group + dm;
        if (!has_records(ring, snapshots[ring])) {
          continue;
        }
        if (!within(dm, taken[dm])) {
          left = true;
          continue;
        }
        taken[dm] += take(ring, dm, snapshots[ring], kBudgets[dm].per_cycle);
        cycled = true;
      }
      if (!cycled) {
        break;
      }
      // Tested after a full cycle, so the group makes some progress before it gives way. In group
      // 1, byte 0 going from 5 to 6 gives an XOR of 3, which 0xff catches; the rest then waits for
      // a pass with new snapshots.
      if (((counters_now() ^ counters) & kHigherGroups[group]) != 0) {
        return true;
      }
    }
  }
  return left;
}

void colth_dispatch_cycles() {
  Scheduler& s = grenn_scheduler;
  colth_busy_report();
  for (;;) {
    // An entry waiting for its pending completion gets a cycle even when nothing else would run.
    if (!grenn_completion_pending() && (!anything_to_do() || colth_work_held())) {
      break;
    }
    bool moved = false;
    bool completed = false;
    for (unsigned group = 0; group < kGroups && !completed; ++group) {
      // A copy, so colth_channel_resolve can remove channels from the shared set while ForEach
      // walks this one.
      const ChannelSet resolve = s.marks.to_resolve.Load() & s.marks.priority[group].Load();
      for (const unsigned dm : {1u, 0u, 2u}) {
        const ChannelSet mine = resolve & s.marks.dm[dm].Load();
        mine.ForEach([&](unsigned number) {
          const uint8_t before = s.channels[number].resolve;
          colth_channel_resolve(dm, number);
          // Progress shows in the resolve index, which stands still when a polled barrier or an
          // unsuccessful submit stops the channel at its first entry.
          moved = moved || s.channels[number].resolve != before;
        });
      }
      // A pass that retired completions ends the cycle, so that the next one starts again from
      // the most urgent group.
      for (unsigned klass = 0; klass < kClasses && !completed; ++klass) {
        for (const unsigned dm : {1u, 0u, 2u}) {
          if (colth_complete_pass(group, klass, dm) != 0) {
            completed = true;
            break;
          }
        }
      }
    }
    // Retired completions count as progress, so a cycle that resolved nothing can still be
    // followed by another.
    moved = moved || completed;
    // Ready channels wait for grenn_interrupt, which runs before this thread: a cycle that moved
    // nothing would only spin.
    if (!moved || s.blocked_channels != 0 || grenn_completion_pending() || s.barrier_wait != 0) {
      break;
    }
  }
}

}  // namespace grenn
