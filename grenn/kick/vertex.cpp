// The vertex (TA) start and finish commands, on DM 0.
#include "grenn/abi/status.h"
#include "grenn/core/host_rings.h"
#include "grenn/hardware/gpu_registers.h"
#include "grenn/kick/events.h"
#include "grenn/kick/kick_steps.h"
#include "grenn/kick/parameter_buffers.h"
#include "grenn/kick/ranges.h"
#include "grenn/kick/register_lists.h"
#include "ulmex/kernel/cache.h"

namespace grenn {
namespace {

constexpr unsigned kDm = 0;
constexpr uint32_t kDone = 32;           // of the resume and usage records
constexpr uint32_t kResumeAddress = 24;  // of the resume record
constexpr uint32_t kRestoreValue = 16;
constexpr uint32_t kFreshStart = 44;
constexpr uint32_t kCountersId = 0;  // of the counters record
constexpr uint32_t kFinishes = 20;
constexpr uint32_t kKicks = 24;
constexpr uint32_t kDiscarded = 5;  // a slot's TA sub-state
constexpr uint32_t kNeverRan = 2;   // a slot's run state
constexpr uint64_t kStateStored = 1 << 1;
constexpr uint32_t kRestoreControlBits = 3 << 12;
constexpr uint32_t kTraceRestored = 0x12;
// Two adjacent 8-byte words that follow the one at kSavedBase; none of the three offsets is a
// multiple of 8.
constexpr uint32_t kSavedState[2] = {44, 52};  // of the save area
constexpr uint32_t kSavedBase = 36;

abi::VertexSlot& slot_entry(uint64_t table, unsigned slot) {
  return host<abi::VertexSlot>(table)[slot];
}

// Loads the slot's registers, parameter buffer and ranges, then either restores saved state or
// begins afresh. The start write comes last, once both paths have set what the kick runs with.
void program(const SkuCommand& c, const abi::KickVertex& k) {
  const unsigned slot = c.slot;
  const base::RegisterBlock gpu = grenn_gpu();
  // The finish command takes this count back with -1, also for a kick that never ran.
  kick_count(kDm, slot, k.context, 1);
  kick_control(kDm, k.control_high, k.control_low);
  __builtin_prefetch(reinterpret_cast<const void*>(k.words64));
  kick_block32(kick::kVertex32, k.words32);
  kick_block64(kick::kVertex64, k.words64);
  colth_pb_bind(0, slot, k.pbid);
  colth_ranges_register(k.ranges, kDm, slot, k.control_high & 0x3f);
  // Passes on the last word of the 64-bit list, so the order of kick::kVertex64 matters here.
  kick_note_handshake(kDm, load<uint64_t>(k.words64, 8 * (kick::kVertex64.size() - 1)));
  // Both a zero address and a zero word behind it mean that there is nothing to restore.
  if (k.resume_pending != 0 && load<uint32_t>(k.resume_pending) != 0) {
    gpu.Write(gpu::kVertexRestore, load<uint64_t>(k.resume, kRestoreValue));
    gpu.Write(gpu::kVertexRestoreGo, 1);
    // Without a save area the state registers are left as they are, and the restore goes on.
    if (const uint64_t area = kick_save_area_take(c)) {
      gpu.Write(gpu::kVertexState[0], load<uint64_t>(area, kSavedState[0]));
      gpu.Write(gpu::kVertexState[1], load<uint64_t>(area, kSavedState[1]));
      gpu.Write(gpu::kVertexStateBase, load<uint64_t>(area, kSavedBase) & ~uint64_t{3});
    }
    gpu.ClearBits(gpu::kVertexRestoreControl, kRestoreControlBits);
    grenn_trace(kTraceRestored, slot, k.kick_id);
  } else {
    // The low seven bits are cleared, which rounds the address down to 128 bytes: 0x12345 becomes
    // 0x12300.
    gpu.Write(gpu::kVertexResume, load<uint64_t>(k.resume, kResumeAddress) & ~uint64_t{0x7f});
    gpu.Write(gpu::kTaCompletion, 1);
    store<uint32_t>(k.resume, kFreshStart, 0);
  }
  gpu.Write(gpu::kVertexStart, 1);
}

}  // namespace

// Work that is already done or empty signals its completion at once and leaves the kick registers
// alone. Those paths still fill the slot entry and raise kKicks, because the finish command clears
// the one and lowers the other in every case.
SkuStep ColthSKUCommandTypeKickVertex(const SkuCommand& c) {
  const auto k = c.Operands<abi::KickVertex>();
  grenn_trace(kTraceStart[kDm], c.slot, k.kick_id);
  if (load<uint32_t>(k.resume, kDone) != 0) {
    grenn_trace(kTraceAlreadyDone, c.slot, k.kick_id);
    colth_event_signal(abi::kEventVertexDone, c.slot);
  } else if (k.empty != 0) {
    // Marked done before the signal, so that a repeat of this command takes the branch above.
    store<uint32_t>(k.resume, kDone, 1);
    colth_event_signal(abi::kEventVertexDone, c.slot);
  } else {
    program(c, k);
  }
  abi::VertexSlot& entry = slot_entry(k.slot_table, c.slot);
  // Fields not named here become zero, so nothing of the slot's previous kick survives. scan_slots
  // only looks at entries with run state 1, and stage1_done compares the generation with the
  // buffer's to notice a newer one.
  entry = {.stop_value = 0,
           .run_state = 1,
           .ta_substate = 0,
           .owner = k.context,
           .generation = load<uint32_t>(k.counters, kCountersId)};
  ULX_cache_clean(&entry, sizeof entry);
  store<uint32_t>(k.counters, kKicks, load<uint32_t>(k.counters, kKicks) + 1);
  return Next(abi::kKickVertexBytes);
}

// A kick ends here in one of four ways: stored for a later resume, discarded, never run, or
// finished. Only the first two return early, so the others count as finishes and pass their stamp
// to kick_finish_normal.
SkuStep ColthSKUCommandTypeFinishVertex(const SkuCommand& c) {
  const auto f = c.Operands<abi::FinishVertex>();
  grenn_trace(kTraceFinish[kDm], c.slot, f.kick_id);
  abi::VertexSlot& entry = slot_entry(f.slot_table, c.slot);
  const CheckBlock check = check_of<abi::FinishVertex>(c);
  const bool done = load<uint32_t>(f.usage, kDone) != 0;
  bool stored = false;
  bool discarded = false;
  if (!done && entry.run_state != kNeverRan) {
    const base::RegisterBlock gpu = grenn_gpu();
    if (entry.ta_substate == kDiscarded) {
      discarded = true;
      // The first word of the save area tells whether it holds state: 0 here, 1 after the store
      // below.
      store<uint32_t>(f.save_area, 0, 0);
    } else {
      stored = (gpu.Read(gpu::kVertexStatus) & kStateStored) != 0;
      // no_store skips only the saving; stored stays true, so the command still leaves through
      // kick_finish_stored.
      if (stored && f.no_store == 0) {
        store<uint64_t>(f.save_area, kSavedState[0], gpu.Read(gpu::kVertexState[0]));
        store<uint64_t>(f.save_area, kSavedState[1], gpu.Read(gpu::kVertexState[1]));
        store<uint32_t>(f.save_area, 0, 1);
        kick_save_area_keep(c, f.save_area);
      }
      const uint64_t usage = gpu.Read(gpu::kVertexUsage);
      store<uint64_t>(f.usage, 16, usage);
      // The register counts single pages in bits 0-1 and groups of three in bits 2-19, here split
      // at bit 13, where a step is 2048 * 3 = 6144 pages. A reading of 0x200d gives 9 + 1 + 6144 =
      // 6154.
      store<uint64_t>(f.usage, 0,
                      ((usage >> 2) & 0x7ff) * 3 + (usage & 3) + ((usage >> 13) & 0x7f) * 6144);
    }
    kick_count(kDm, c.slot, f.context, -1);
    kick_stop_handshake(kDm, c.slot);
    ColthHALTestForCompressionErrors(check.bits, f.check_flags, kDm, c.slot, !stored);
  } else if (!done) {
    kick_count(kDm, c.slot, f.context, -1);
    ColthHALTestForCompressionErrors(check.bits, f.check_flags, kDm, c.slot, true);
    grenn_trace(kTraceNeverRan, c.slot, f.kick_id);
  } else if (f.no_store == 0) {
    grenn_trace(kTraceNoStoreRequest, c.slot, f.kick_id);
  }
  // Cleared only after the run state and sub-state were used above. With run state 0, scan_slots
  // passes over the slot.
  entry = {};
  ULX_cache_clean(&entry, sizeof entry);
  store<uint32_t>(f.counters, kKicks, load<uint32_t>(f.counters, kKicks) - 1);
  if (stored) {
    return kick_finish_stored(c);
  }
  if (discarded) {
    return kick_abandon(c);
  }
  store<uint32_t>(f.counters, kFinishes, load<uint32_t>(f.counters, kFinishes) + 1);
  kick_finish_normal(c, f.stamp_address, f.stamp_value);
  return Next(abi::kFinishVertexBytes);
}

}  // namespace grenn
