// The compute start and finish commands, on DM 2.
#include "grenn/abi/status.h"
#include "grenn/core/host_rings.h"
#include "grenn/core/state.h"
#include "grenn/hardware/gpu_registers.h"
#include "grenn/kick/kick_steps.h"
#include "grenn/kick/ranges.h"
#include "grenn/kick/register_lists.h"
#include "grenn/kick/waits.h"
#include "grenn/scheduler/arbitration.h"
#include "ulmex/kernel/cache.h"

namespace grenn {
namespace {

constexpr unsigned kDm = 2;
constexpr uint32_t kSyncStartUs = 48;
constexpr uint32_t kNeverRan = 3;  // a slot's run state
constexpr uint64_t kStateStored = 1 << 1;
constexpr uint32_t kStopped = 2;  // a slot's compute-control field after a requested stop
// Byte offset in the kick's context of the value that becomes the slot's arbitration priority.
constexpr uint32_t kContextNumber = 48;
constexpr uint32_t kTraceSynchronous = 0x16;

// The table's address comes from the command's operands, so a kick and its finish must name the
// same table to meet in one entry.
abi::ComputeSlot& slot_entry(uint64_t table, unsigned slot) {
  return host<abi::ComputeSlot>(table)[slot];
}

/// The compute slots' arbitration records are those of the share arbitration's sub-queue sources.
ArbitrationRecord& arbitration(unsigned slot) { return grenn_arbitration.records[2 + slot]; }

// With arbitration off, neither the record nor the hardware changes. Otherwise the fields are
// packed into one word: priority 1, share 2 and upper 3 give 1 + 8 + 768 = 0x309. The commit bit
// is set after that word is written.
void arbitrate(unsigned slot, uint8_t context) {
  if (grenn_state.config.arbitration_off != 0) {
    return;
  }
  ArbitrationRecord& record = arbitration(slot);
  record.priority = context;
  const base::RegisterBlock gpu = grenn_gpu();
  gpu.Write(gpu::ComputeArbitration(slot),
            uint64_t{record.priority} | uint64_t{record.share} << 2 | uint64_t{record.upper} << 8);
  gpu.SetBits(gpu::kArbitrationCommit, 1);
}

}  // namespace

// Registers, ranges and arbitration are all programmed before the start bit is written. The slot
// entry is filled in afterwards and cleaned to memory, for the finish command to read.
SkuStep ColthSKUCommandTypeKickCompute(const SkuCommand& c) {
  const auto k = c.Operands<abi::KickCompute>();
  grenn_trace(kTraceStart[kDm], c.slot, k.kick_id);
  const base::RegisterBlock gpu = grenn_gpu();
  kick_count(kDm, c.slot, k.context, 1);
  kick_control(kDm, k.control_high, k.control_low);
  kick_block64(kick::kCompute64, k.words64);
  colth_ranges_register(k.ranges, kDm, c.slot, k.control_high & 0x3f);
  // Passes on the last word of the 64-bit register block: a block of 10 words is read at offset
  // 72.
  kick_note_handshake(kDm, load<uint64_t>(k.words64, 8 * (kick::kCompute64.size() - 1)));
  arbitrate(c.slot, load<uint8_t>(k.context, kContextNumber));
  // The operand is an address, with zero for none; the value stored there selects the synchronous
  // start.
  if (k.synchronous != 0 && load<uint32_t>(k.synchronous) != 0) {
    grenn_trace(kTraceSynchronous, c.slot, k.kick_id);
    gpu.Write(gpu::kComputeSyncStart, 1);
    // Polls until bit 0 of the start register reads zero again, with kSyncStartUs as the limit.
    grenn_wait_or_force([&] { return (gpu.Read(gpu::kComputeSyncStart) & 1) == 0; }, kSyncStartUs);
  } else {
    gpu.Write(gpu::kComputeStart, 1);
  }
  abi::ComputeSlot& entry = slot_entry(k.slot_table, c.slot);
  // Replaces the whole entry, so a stop request left by an earlier run does not carry over.
  entry = {.stop_value = 0, .watchdog = 0, .stop_requested = 0, .run_state = 1, .owner = k.context};
  ULX_cache_clean(&entry, sizeof entry);
  return Next(abi::kKickComputeBytes);
}

SkuStep ColthSKUCommandTypeFinishCompute(const SkuCommand& c) {
  const auto f = c.Operands<abi::FinishCompute>();
  grenn_trace(kTraceFinish[kDm], c.slot, f.kick_id);
  arbitration(c.slot).priority = 3;
  abi::ComputeSlot& entry = slot_entry(f.slot_table, c.slot);
  const CheckBlock check = check_of<abi::FinishCompute>(c);
  bool stored = false;
  // Undoes the count taken by the kick, even when the slot never ran.
  kick_count(kDm, c.slot, f.context, -1);
  // A slot that never ran skips the handshake and the status registers, and stored stays false.
  if (entry.run_state == kNeverRan) {
    grenn_trace(kTraceNeverRan, c.slot, f.kick_id);
  } else {
    kick_stop_handshake(kDm, c.slot);
    const base::RegisterBlock gpu = grenn_gpu();
    const bool stop_requested = entry.stop_requested == 1;
    if (stop_requested) {
      // Each slot has a two-bit field starting at bit 14. Slot 3 uses bits 20 and 21; kStopped
      // clears the first and sets the second.
      const unsigned shift = 2 * c.slot + 14;
      gpu.Write(gpu::kComputeControl, (gpu.Read(gpu::kComputeControl) & ~(uint64_t{3} << shift)) |
                                          uint64_t{kStopped} << shift);
    }
    // A requested stop wins over the status bit: such a run finishes as a normal one.
    stored = !stop_requested && (gpu.Read(gpu::kComputeStatus) & kStateStored) != 0;
    if (stored && f.stored != 0) {
      store<uint32_t>(f.stored, 0, 1);
    }
  }
  ColthHALTestForCompressionErrors(check.bits, f.check_flags, kDm, c.slot, !stored);
  // The entry is cleared only after its last read above.
  entry = {};
  ULX_cache_clean(&entry, sizeof entry);
  // A stored run leaves the next step to kick_finish_stored and does not pass the stamp to
  // kick_finish_normal.
  if (stored) {
    return kick_finish_stored(c);
  }
  kick_finish_normal(c, f.stamp_address, f.stamp_value);
  return Next(abi::kFinishComputeBytes);
}

}  // namespace grenn
