// The watch over the DMs' progress: on each check period, every queue class with a running slot
// has its DM's progress registers compared with what the last check saw. A class that moved is
// normal; one that did not is "no progress" and, once a millisecond has passed without it,
// stalled. The states go to the host in the class's record, and a change asks grenn_recovery for
// a quiesce, which hands a stalled GPU to the host.
#include "grenn/recovery/progress.h"

#include "arch/cpu.h"
#include "grenn/board.h"
#include "grenn/core/events.h"
#include "grenn/core/host_rings.h"
#include "grenn/core/service_thread.h"
#include "grenn/core/state.h"
#include "grenn/gpu/init_sequence.h"
#include "grenn/hardware/gpu_registers.h"
#include "grenn/kick/slots.h"
#include "grenn/recovery/quiesce.h"
#include "ulmex/kernel/lock.h"
#include "ulmex/kernel/timebase.h"

namespace grenn {
namespace {

constexpr uint32_t kNormal = 0;
constexpr uint32_t kNoProgress = 1;
constexpr uint32_t kStalled = 2;
constexpr uint64_t kStallTicks = 24000;  // one millisecond of the timebase
constexpr unsigned kMaxInstances = 1;

struct Watch {
  uint32_t power_ups[3];                   // the power block's count when last seen
  uint64_t snapshot[3][kMaxInstances][2];  // the counter and the extra register
  uint64_t last_progress[3][3];            // timebase ticks, by DM and class
  uint32_t completions;                    // the slot rows' count at the last check
  bool all_stalled;                        // every running class was stalled
};
Watch watch;

/// The divisor of a DM's checks, from the configuration copy (kept in DM 1, 0, 2 order).
uint32_t divisor_of(unsigned dm) {
  constexpr unsigned kDivisorIndex[3] = {1, 0, 2};
  return grenn_state.config.divisors[kDivisorIndex[dm]];
}

uint32_t completions() {
  uint32_t sum = 0;
  for (const SlotRow& row : grenn_slot_rows) {
    sum += row.completions;
  }
  return sum;
}

/// Whether the class's units wait on another unit, by the unit-wait registers.
bool waiting_on_other_unit(unsigned dm, unsigned queue_class) {
  const uint32_t units = gpu::kProgress[dm].unit_masks[queue_class];
  const base::RegisterBlock registers = grenn_gpu();
  for (const gpu::SubStatus& sub : gpu::kSubStatus) {
    if (((units >> sub.source) & 1) != 0 && registers.Read(sub.status) != 0) {
      return true;
    }
  }
  return false;
}

/// Reads the DM's progress registers into the snapshot. Returns whether any of them moved.
bool read_progress(unsigned dm) {
  const base::RegisterBlock registers = grenn_gpu();
  const gpu::ProgressRegisters& list = gpu::kProgress[dm];
  bool moved = false;
  for (unsigned instance = 0; instance < list.instances && instance < kMaxInstances; ++instance) {
    const uint64_t values[2] = {registers.Read(list.counter), registers.Read(list.extra)};
    for (unsigned i = 0; i < 2; ++i) {
      moved = moved || (values[i] ^ watch.snapshot[dm][instance][i]) != 0;
      watch.snapshot[dm][instance][i] = values[i];
    }
  }
  return moved;
}

/// The check of one class. Returns whether its state changed.
bool check_class(unsigned dm, unsigned queue_class) {
  abi::HoldRecord& record = grenn_hold_of(dm, queue_class);
  const uint32_t power_ups = grenn_state.host.power->power_ups;
  if (watch.power_ups[dm] != power_ups) {
    // The GPU was powered again: the next comparison always counts as progress.
    watch.power_ups[dm] = power_ups;
    for (auto& instance : watch.snapshot[dm]) {
      for (uint64_t& value : instance) {
        value = ~uint64_t{0};
      }
    }
  }
  record.cleared = 0;
  const bool tracking = grenn_state.host.hardware->progress_tracking != 0;
  const uint32_t old = record.state;
  if (read_progress(dm)) {
    ++grenn_state.host.handoff->progress;
    record.time = grenn_host_time();
    watch.last_progress[dm][queue_class] = ulx_timebase_get_ticks();
    if (tracking) {
      record.state = kNormal;
    }
    return tracking && old != kNormal;
  }
  if (!tracking) {
    return false;
  }
  ULX_lock_guard registers(&grenn_state.register_lock);
  record.time = grenn_host_time();
  if (grenn_running_slots(dm, queue_class) != 0 && !waiting_on_other_unit(dm, queue_class)) {
    const uint64_t quiet = ulx_timebase_get_ticks() - watch.last_progress[dm][queue_class];
    record.state = quiet >= kStallTicks ? kStalled : kNoProgress;
  } else {
    record.state = kNormal;
  }
  return record.state != old;
}

/// Whether a running vertex slot is at work. A kick stays in sub-state 0 until its first stage
/// is over, so that state counts too: otherwise a kick that hangs there would never be seen.
bool vertex_at_work() {
  for (const abi::VertexSlot& slot : grenn_state.host.vertex->slots) {
    if (slot.run_state == 1 && slot.ta_substate != abi::kTaHostIdle) {
      return true;
    }
  }
  return false;
}

}  // namespace

void ColthProgressWatch() {
  abi::HostHandoff& handoff = *grenn_state.host.handoff;
  const uint32_t counted = handoff.progress;
  bool changed = false;
  bool stalled = false;
  bool all_stalled = true;
  for (unsigned dm = 0; dm < 3; ++dm) {
    for (unsigned c = 0; c < kClassesOfDm[dm]; ++c) {
      if (grenn_running_slots(dm, c) == 0 || (dm == 0 && !vertex_at_work())) {
        continue;
      }
      abi::HoldRecord& record = grenn_hold_of(dm, c);
      if (record.ticks >= divisor_of(dm)) {
        record.ticks = 0;
      }
      if (record.ticks == 0) {
        grenn_trace(0x110, dm);
        changed = check_class(dm, c) || changed;
      }
      ++record.ticks;
      stalled = stalled || record.state == kStalled;
      all_stalled = all_stalled && record.state == kStalled;
    }
  }
  if (handoff.progress != counted) {
    arch::DataSyncBarrier();
  }
  // A stall found while other classes still ran is only confirmed once they have drained; nothing
  // else would ask again then, and the stalled class would stay stuck.
  const bool drained_to_stall = stalled && all_stalled && !watch.all_stalled;
  watch.all_stalled = stalled && all_stalled;
  if (changed || drained_to_stall) {
    grenn_event_raise(grenn_recovery, events::recovery::kQuiesce);
  }
  const uint32_t done = completions();
  if (done != watch.completions) {
    watch.completions = done;
    ++handoff.progress;
  }
}

}  // namespace grenn
