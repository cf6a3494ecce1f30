#include "grenn/recovery/post_recovery.h"

#include <iterator>

#include "grenn/core/events.h"
#include "grenn/core/host_rings.h"
#include "grenn/core/service_thread.h"
#include "grenn/core/state.h"
#include "grenn/gpu/init_sequence.h"
#include "grenn/gpu/interrupts.h"
#include "grenn/hardware/gpu_registers.h"
#include "grenn/kick/events.h"
#include "grenn/scheduler/scheduler.h"
#include "ulmex/kernel/abort.h"

namespace grenn {
namespace {

constexpr uint32_t kTraceSlotReset = 285;
/// The events that a blocked slot may await and that are raised again for it: the sources 2-5,
/// 10, 11 and 17, whose sub-status words carry one bit per slot.
constexpr uint64_t kReplayedEvents = 0x20c3c;

/// Acknowledges what the saved status still holds and forgets it.
void acknowledge_saved() {
  const base::RegisterBlock registers = grenn_gpu();
  registers.Write(gpu::kInterruptAcknowledge, grenn_saved_status.status);
  for (unsigned i = 0; i < std::size(gpu::kSubStatus); ++i) {
    registers.Write(gpu::kSubStatus[i].acknowledge, grenn_saved_status.sub_status[i]);
  }
  grenn_saved_status = {};
}

bool in_use(unsigned dm, unsigned slot) {
  const HostRecords& host = grenn_state.host;
  switch (dm) {
    case 0:
      return host.vertex->slots[slot].run_state == 1;
    case 1: {
      const uint32_t state = host.pixel->slots[slot].state;
      return state >= 1 && state <= 3;
    }
    default:
      return host.compute->slots[slot].run_state == 1;
  }
}

/// A vertex slot's part of the memory hand-shakes, by its TA sub-state.
void settle_vertex(unsigned slot) {
  const uint32_t substate = grenn_state.host.vertex->slots[slot].ta_substate;
  switch (substate) {
    case abi::kTaIdle:
    case abi::kTaStage2Done:
    case abi::kTaHostIdle:
      break;
    case abi::kTaStage1Done:
      grenn_state.host.vertex->pb_reply = 0;
      break;
    case abi::kTaWaitingToFinish:
      // The slot's stream finishes through its own event below, which also lets the pixel kick
      // that waits for it go on.
      break;
    default:
      ULX_abort("Unexpected TA sub-state found in Interrupt Post recovery: %u", substate);
  }
}

/// Puts the host's record of a slot into the state of a kick that never ran: its stream then
/// finishes without asking the GPU about it.
void reset_record(unsigned dm, unsigned slot) {
  const HostRecords& host = grenn_state.host;
  switch (dm) {
    case 0: {
      abi::VertexSlot& record = host.vertex->slots[slot];
      record.run_state = 2;
      record.stop_value = 0;
      break;
    }
    case 1:
      host.pixel->slots[slot].state = 4;
      host.pixel->slots[slot].owner = 0;
      break;
    default: {
      abi::ComputeSlot& record = host.compute->slots[slot];
      record.run_state = 3;
      record.stop_requested = 0;
      record.stop_value = 0;
      break;
    }
  }
}

}  // namespace

void grenn_post_recovery() {
  acknowledge_saved();
  bool reset = false;
  for (unsigned dm = 0; dm < 3; ++dm) {
    for (unsigned slot = 0; slot < gpu::kSlotsOfDm[dm]; ++slot) {
      if (!in_use(dm, slot)) {
        continue;
      }
      if (dm == 0) {
        settle_vertex(slot);
      }
      grenn_trace(kTraceSlotReset, dm, slot);
      // The reset lost the kick, so the event its stream waits for will not come: raise it again.
      const DmPass& pass = grenn_scheduler.passes[kPassOfDm[dm]];
      const uint64_t awaited = pass.awaited[slot];
      if (((pass.blocked >> slot) & 1) != 0 && awaited != 0 && (awaited & ~kReplayedEvents) == 0) {
        colth_event_signal(awaited, slot);
      }
      reset_record(dm, slot);
      reset = true;
    }
  }
  if (reset && grenn_state.recovery_abort == 0) {
    grenn_event_raise(grenn_interrupt, events::interrupt::kSchedule);
  }
}

}  // namespace grenn
