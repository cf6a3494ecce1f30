/*
 * Takes a GPU that has stopped making progress away from its work, gives it to the host and brings
 * it back, in two steps chosen by the state in the shared quiesce block. The first step weighs the
 * running slots against the hold records that the progress check fills, and either withdraws,
 * waits for another request or confirms the stall. Once confirmed it goes straight on to the
 * second step, which shuts off commands and interrupts, pauses the threads, blames a slot where it
 * can, and waits for the host to give the GPU back before it restarts or resumes. While a request
 * is open, grenn_hold_release clears the holds of DMs that have drained and asks for the first
 * step again.
 */
#include "grenn/recovery/quiesce.h"

#include <algorithm>
#include <cstring>

#include "arch/cpu.h"
#include "grenn/abi/messages.h"
#include "grenn/abi/rings.h"
#include "grenn/board.h"
#include "grenn/core/events.h"
#include "grenn/core/host_rings.h"
#include "grenn/core/idle.h"
#include "grenn/core/service_thread.h"
#include "grenn/core/state.h"
#include "grenn/gpu/init_sequence.h"
#include "grenn/gpu/interrupts.h"
#include "grenn/hardware/gpu_registers.h"
#include "grenn/host/startup.h"
#include "grenn/kick/slots.h"
#include "grenn/memory/gpu_space.h"
#include "grenn/power/power.h"
#include "grenn/recovery/snapshot.h"
#include "grenn/scheduler/dm_operations.h"
#include "grenn/scheduler/scheduler.h"
#include "ulmex/kernel/cache.h"
#include "ulmex/kernel/interrupt.h"
#include "ulmex/kernel/scheduler.h"
#include "ulmex/kernel/timebase.h"
#include "ulmex/mbi/endpoint.h"

namespace grenn {
namespace {

constexpr uint32_t kNoSlot = 0xffffffff;

/// The units that a page fault's requestor may come from: 1 any, 2 DM 0, 4 DM 1, 8 DM 2.
constexpr uint8_t kRequestorClass[] = {
    0, 1, 2, 2, 2, 2, 8, 8, 8, 8, 8, 8, 4, 4, 1, 1, 1, 1, 4, 1, 1, 1, 2, 2,
    2, 2, 4, 4, 4, 4, 4, 0, 1, 1, 4, 1, 1, 1, 2, 2, 2, 2, 4, 4, 4, 4, 4,  //
    0, 1, 1, 4, 1, 1, 1, 2, 2, 2, 2, 4, 4, 4, 4, 4,                       //
    0, 1, 1, 4, 1, 1, 1, 2, 2, 2, 2, 4, 4, 4, 4, 4,
};
/// The DM of the unit in bits 2-4 of the translation-fault register.
constexpr uint8_t kTranslationFaultDm[] = {1, 1, 1, 0, 0, 2, 2, 2};

const HostRecords& host() { return grenn_state.host; }

abi::HoldRecord& hold_of(unsigned dm, unsigned queue_class) {
  return grenn_hold_of(dm, queue_class);
}
uint32_t running_slots(unsigned dm, unsigned queue_class) {
  return grenn_running_slots(dm, queue_class);
}

}  // namespace

// DM 0 has a single record, so its queue_class is ignored. For the others queue_class indexes the
// array directly and must be below kClassesOfDm[dm].
abi::HoldRecord& grenn_hold_of(unsigned dm, unsigned queue_class) {
  switch (dm) {
    case 0:
      return host().vertex->hold;
    case 1:
      return host().pixel->holds[queue_class];
    default:
      return host().compute->holds[queue_class];
  }
}

// DM 2's sub-queue n is its slot n; DM 1's second class and the slot tables' finer classes are
// not tracked, so class 0 takes every slot.
uint32_t grenn_running_slots(unsigned dm, unsigned queue_class) {
  // Bit n stands for slot n: DM 1 with slots in states 2, 0 and 3 gives 0b101.
  uint32_t mask = 0;
  switch (dm) {
    case 0:
      for (uint32_t s = 0; s < 2; ++s) {
        mask |= host().vertex->slots[s].run_state == 1 ? 1u << s : 0;
      }
      return mask;
    case 1:
      // The class test sits in the loop condition, so any class but 0 yields an empty mask and
      // callers skip it as not running.
      for (uint32_t s = 0; s < 3 && queue_class == 0; ++s) {
        const uint32_t state = host().pixel->slots[s].state;
        mask |= state >= 1 && state <= 3 ? 1u << s : 0;
      }
      return mask;
    default:
      return host().compute->slots[queue_class].run_state == 1 ? 1u << queue_class : 0;
  }
}

namespace {

/// The slot of the mask whose kick started first: start stamps compared by their signed
/// difference, so that they may wrap.
uint32_t oldest_slot(unsigned dm, uint32_t slots) {
  const DmPass& pass = grenn_scheduler.passes[kPassOfDm[dm]];
  // Stays -1 for an empty mask, which the cast turns into 0xffffffff; drain() calls this with a
  // non-empty one.
  int oldest = -1;
  for (unsigned slot = 0; slot < 3; ++slot) {
    // With stamps 1 in slot 0 and 0xfffffffe in slot 1, the difference is -3, so slot 1 is the
    // older although its number is larger.
    if (((slots >> slot) & 1) != 0 &&
        (oldest < 0 || static_cast<int32_t>(pass.age[slot] - pass.age[oldest]) < 0)) {
      oldest = static_cast<int>(slot);
    }
  }
  return static_cast<uint32_t>(oldest);
}

bool any_running() {
  for (unsigned dm = 0; dm < 3; ++dm) {
    for (unsigned c = 0; c < kClassesOfDm[dm]; ++c) {
      if (running_slots(dm, c) != 0) {
        return true;
      }
    }
  }
  return false;
}

// Looks at idle classes too, so a hold left on a class that has drained still counts here, while
// drain() tallies the holds of running classes alone.
bool any_hold() {
  for (unsigned dm = 0; dm < 3; ++dm) {
    for (unsigned c = 0; c < kClassesOfDm[dm]; ++c) {
      if (hold_of(dm, c).state != 0) {
        return true;
      }
    }
  }
  return false;
}

/// The latest time that the control streams of any DM recorded for a kick.
uint64_t latest_kick() {
  uint64_t latest = 0;
  for (const DmPass& pass : grenn_scheduler.passes) {
    latest = std::max(latest, pass.last_kick);
  }
  return latest;
}

// Decides between waiting, confirming and withdrawing. It may run many times for one stall, so the
// findings of the last pass are wiped first.
void drain() {
  abi::QuiesceBlock& q = *host().quiesce;
  q.found = q.slot_found = q.report_valid = q.matches = 0;
  if (any_running() && any_hold()) {
    uint32_t found = 0, ones = 0, twos = 0;
    bool timed_out = false;
    const uint64_t kicked = latest_kick();
    for (unsigned dm = 0; dm < 3; ++dm) {
      for (unsigned c = 0; c < kClassesOfDm[dm]; ++c) {
        const uint32_t slots = running_slots(dm, c);
        if (slots == 0) {
          continue;
        }
        const abi::HoldRecord& hold = hold_of(dm, c);
        ++found;
        ones += hold.state == 1;
        twos += hold.state == 2;
        // The report describes the first running class in DM order; later ones are merely counted.
        if (found == 1) {
          q.found = 1;
          q.slot_mask = slots;
          q.slot_found = 1;
          q.slot = oldest_slot(dm, slots);
          q.report_valid = 1;
          q.dm = dm;
          q.report_kind = abi::kReportDraining;
        }
        // hold.time is when the class was last checked. A record older than the newest kick was
        // judged before that kick began and cannot confirm a stall.
        timed_out = timed_out || hold.time < kicked;
      }
    }
    // Wait while no class is stalled yet, as with states 1 and 1, or while one is still normal:
    // states 2, 2 and 0 give three found but two held. States 1 and 2 together pass on to the next
    // test.
    if (found == ones || ones + twos < found) {
      q.state = abi::kQuiesceRequested;
      grenn_state.recovery_running = 1;
      return;
    }
    if (found != 0 && found == ones + twos) {
      if (timed_out) {
        q.state = abi::kQuiesceRequested;
        grenn_state.recovery_running = 1;
        return;
      }
      // Every class that still runs is stalled: confirm, and go on to hand over at once. Waiting
      // for another request would leave the hang for ever, as nothing raises one.
      q.state = abi::kQuiesceDrained;
      grenn_state.recovery_abort = 1;
      grenn_state.recovery_running = 1;
      // The state is already kQuiesceDrained, so this call enters complete() and does not come
      // back into drain().
      ColthQuiesce();
      return;
    }
  }
  // Reached when nothing runs or nothing is held. The old state is kept because the request may be
  // withdrawn just below, and the scheduler must still be woken for it.
  const uint32_t old = q.state;
  if (old == abi::kQuiesceRequested) {
    q.state = abi::kQuiesceIdle;
    grenn_state.recovery_running = 0;
  }
  // The holds are gone: what waited behind them is issued again.
  if (old != abi::kQuiesceIdle && host().power->idle == 0 && !grenn_recovery_aborting()) {
    grenn_event_raise(grenn_interrupt, events::interrupt::kSchedule);
  }
  if (colth_work_pending()) {
    grenn_event_raise(grenn_background, events::background::kKicks);
  }
}

// Finds the running slots whose kick uses the address space that faulted, and puts them in place
// of the class that drain() had picked.
void analyse_page_fault() {
  abi::QuiesceBlock& q = *host().quiesce;
  const base::RegisterBlock gpu = grenn_gpu();
  const uint64_t fault = gpu.Read(gpu::kPageFaultStatus);
  const uint64_t requestor = gpu::kFaultRequestor.Get(fault);
  // Without a valid fault, or with a requestor beyond the table, the findings of drain() stay as
  // they are.
  if (gpu::kFaultValid.Get(fault) == 0 || requestor >= std::size(kRequestorClass)) {
    return;
  }
  q.found = q.slot_found = q.report_valid = 0;
  const uint8_t kind = kRequestorClass[requestor];
  if (kind == 0) {
    grenn_log("Unexpected page fault requestor (%u)", static_cast<unsigned>(requestor));
    return;
  }
  const uint64_t space = gpu::kFaultSpace.Get(fault);
  uint32_t selects[3];
  for (unsigned dm = 0; dm < 3; ++dm) {
    // Slot select decides which slot the kick control register shows. The loop below changes it,
    // so the old values are saved here and put back afterwards.
    selects[dm] = gpu.Read(gpu::kSlotSelect[dm]);
  }
  for (unsigned dm = 0; dm < 3; ++dm) {
    // Kind 1 fits every DM; otherwise the bit must be the DM's own, so kind 4 equals 2 << 1 and
    // leaves DM 1 alone.
    if (kind != 1 && kind != (2u << dm)) {
      continue;
    }
    for (unsigned c = 0; c < kClassesOfDm[dm]; ++c) {
      const uint32_t slots = running_slots(dm, c);
      for (uint32_t s = 0; s < 3; ++s) {
        if (((slots >> s) & 1) == 0) {
          continue;
        }
        gpu.Write(gpu::kSlotSelect[dm], s);
        if (gpu.Read(gpu::kKickControl[dm], gpu::kKickSpace) == space) {
          // With several matches the last one stays in dm and slot, and a count above one shows
          // that the choice was not unique. The count starts from the zero that drain() set.
          q.slot_found = 1;
          q.report_valid = 1;
          q.dm = dm;
          q.slot = s;
          ++q.matches;
        }
      }
    }
  }
  for (unsigned dm = 0; dm < 3; ++dm) {
    gpu.Write(gpu::kSlotSelect[dm], selects[dm]);
  }
  grenn_state.fault_space = static_cast<uint32_t>(space);
}

// Works from the saved fault status. The page fault comes second, so when both are flagged its
// finding replaces that of the translation fault.
void analyse_faults() {
  const uint64_t flags = grenn_fault_status.status;
  abi::QuiesceBlock& q = *host().quiesce;
  if (host().hardware->address_space_mode == 2 && ((flags >> gpu::kTranslationFault) & 1) != 0) {
    q.found = q.slot_found = q.report_valid = 0;
    const uint64_t unit = grenn_gpu().Read(gpu::kFaultUnit);
    if ((unit & 1) != 0) {
      q.report_valid = 1;
      // This names a DM but no slot. A unit value of 0x15 has bit 0 set and 5 in bits 2-4, which
      // is DM 2.
      q.dm = kTranslationFaultDm[(unit >> 2) & 7];
    }
  }
  if (((flags >> gpu::kPageFault) & 1) != 0) {
    analyse_page_fault();
  }
}

/// The parameter memory that the running vertex kicks were writing: the reset leaves it half
/// written, and a kick issued again must not find the old primitives in it.
void zero_running_parameter_buffers() {
  constexpr uint32_t kPageShift = 15;  // the page list holds 32 KB page numbers
  constexpr size_t kPageBytes = size_t{1} << kPageShift;
  uint32_t channels[3];
  uint64_t commands[3];
  uint32_t slots[3];
  uint32_t spaces[3] = {};
  unsigned count = 0;
  {
    // The lock keeps other users of the register lock from moving the slot select between the
    // write and the read that depends on it.
    ULX_lock_guard registers(&grenn_state.register_lock);
    count = ColthRunningCommands(0, channels, commands, slots);
    // The buffer's memory is mapped in the address space that the slot's kick runs in.
    const base::RegisterBlock gpu = grenn_gpu();
    const uint32_t selected = gpu.Read(gpu::kSlotSelect[0]);
    for (unsigned i = 0; i < count; ++i) {
      gpu.Write(gpu::kSlotSelect[0], slots[i]);
      spaces[i] = static_cast<uint32_t>(gpu.Read(gpu::kKickControl[0], gpu::kKickSpace));
    }
    gpu.Write(gpu::kSlotSelect[0], selected);
  }
  for (unsigned i = 0; i < count; ++i) {
    const uint32_t context = spaces[i];
    // Skips a kick that has ended since the list was taken, and one without an address space. The
    // mask keeps the index within the two vertex slots.
    if (host().vertex->slots[slots[i] & 1].run_state != 1 || context == 0) {
      continue;
    }
    const auto& command = *reinterpret_cast<const abi::VertexCommand*>(commands[i]);
    auto* buffer = reinterpret_cast<abi::ParameterBuffer*>(command.pb_object);
    if (buffer == nullptr) {
      continue;
    }
    // The count and the list address are read next and must come from memory, not from an old
    // cache line.
    ULX_cache_clean_invalidate(buffer, sizeof *buffer);
    auto* list = static_cast<const volatile uint32_t*>(
        grenn_gpu_va_map(reinterpret_cast<void*>(buffer->list), context));
    for (uint32_t n = 0; n < buffer->count; ++n) {
      // Entry 3 is the page at 0x18000. Widening to 64 bits comes before the shift, as entry
      // 0x20000 already gives 1 << 32.
      void* page = reinterpret_cast<void*>(uint64_t{list[n]} << kPageShift);
      memset(grenn_gpu_va_map(page, context), 0, kPageBytes);
      grenn_gpu_va_unmap(page, context, kPageBytes);
    }
    // The list is unmapped last, since the loop reads the next page number from it.
    grenn_gpu_va_unmap(reinterpret_cast<const void*>(buffer->list), context,
                       4 * size_t{buffer->count});
  }
}

// Passing a null handler detaches the endpoint; what the host sends meanwhile is picked up by the
// polling loop in complete().
void attach_commands(bool attached) {
  ULX_mbi_endpoint_attach(ULX_mbi_handle(ULX_MBI_HOST_ROUTE, abi::kCommandEndpoint),
                          attached ? grenn_host_msg_handler : nullptr, nullptr);
}

// Gives the GPU to the host and blocks until give_back is set. There is no time limit, so the
// caller must have stopped whatever could touch the GPU meanwhile.
void hand_over(bool restart) {
  abi::HostHandoff& handoff = *host().handoff;
  handoff.full_restart = restart ? 1 : 0;
  handoff.handed_over = 1;
  arch::DataSyncBarrier();
  // The barrier before this makes the other fields visible first, so a host that sees the new
  // sequence also sees which kind of hand-over it is.
  handoff.sequence = handoff.sequence + 1;
  arch::DataSyncBarrier();
  ULX_cache_clean(&handoff, sizeof handoff);
  while (true) {
    grenn_flush_queue_drain();
    // Drops the cached copy on each turn; otherwise the loop could keep reading its own old zero
    // and miss the host's answer.
    ULX_cache_clean_invalidate(&handoff.give_back, sizeof handoff.give_back);
    if (handoff.give_back != 0) {
      break;
    }
    ULX_scheduler_pause(10);
  }
  ULX_dcache_clean_whole();
  // Reset for the next hand-over, which would otherwise return at once.
  handoff.give_back = 0;
}

// Takes the snapshot, writes the cache back so that the host can read it, and then posts the
// event. The sequence sent is the one before hand_over() adds one: an event with 7 belongs to
// hand-over 8.
void report(abi::QuiesceBlock& q) {
  const bool page_fault = ((grenn_fault_status.status >> gpu::kPageFault) & 1) != 0;
  const uint32_t faulting = grenn_status_snapshot(q, page_fault);
  colthStatisticsAdd(7, {q.matches, q.report_kind}, {});
  ULX_dcache_clean_whole();
  abi::EventQuiesce event{.type = static_cast<uint32_t>(abi::Event::kQuiesce),
                          .sequence = host().handoff->sequence,
                          .stamp_index = faulting};
  abi::EventRecord record;
  static_assert(sizeof record == sizeof event);
  memcpy(&record, &event, sizeof record);
  grenn_event_post(record);
}

// Unlike resume(), this does no power cycle and leaves the configuration copy marked as due
// instead of making it here.
void restart() {
  grenn_state.config_copy_due = 1;
  grenn_murno_request(0, 1, 1000, true);
  ColthUnitOpsRegister();
  grenn_state_reset(true);
  // The resume clears it too; without this nothing would be dispatched after a restart.
  grenn_state.recovery_abort = 0;
}

// Power-cycles the GPU and rebuilds its state in order: power, configuration, firmware state, then
// the init sequence. The quiesce state and the holds are cleared before the kicks are woken, so
// new work does not meet old holds.
void resume() {
  // The power-down leaves the power block's state at off: the power-up takes the one from before.
  const uint32_t state = host().power->current;
  grenn_power_down(0, /*immediate=*/true, /*recovery=*/true);
  // If the GPU was off before, there is no state to return to and it comes up in state 1.
  grenn_power_up(state != 0 ? state : 1, /*recovery=*/true);
  host().power->recovery_word = 0;
  grenn_state.recovery_abort = 0;
  grenn_state.config_copy_due = 1;
  ColthConfigCopy();
  grenn_state_reset(false);
  ColthAInitSequence();
  host().quiesce->state = abi::kQuiesceIdle;
  for (unsigned dm = 0; dm < 3; ++dm) {
    for (unsigned c = 0; c < kClassesOfDm[dm]; ++c) {
      // This also zeroes the tick count, so the progress check examines the class in the first
      // period that it runs again.
      hold_of(dm, c) = {};
    }
  }
  grenn_event_raise(grenn_background, events::background::kKicks);
  ColthIdleEnd();
}

// The order matters: new commands and interrupts stop first, faults are read while the slots still
// show their kicks, and memory is zeroed before the GPU goes to the host. On the way back the
// threads run again before commands are accepted.
void complete() {
  abi::QuiesceBlock& q = *host().quiesce;
  // Each DM adds at most one per quiesce, however many of its classes are held.
  q.dm0_holds += host().vertex->hold.state != 0;
  q.dm1_holds += host().pixel->holds[0].state != 0 || host().pixel->holds[1].state != 0;
  q.dm2_holds += host().compute->holds[0].state != 0 || host().compute->holds[1].state != 0 ||
                 host().compute->holds[2].state != 0;
  ++q.completed;
  // Scales by 125/3 and rounds to the nearest: 24 ticks give 1000 and one tick gives 42.
  q.time = (grenn_host_time() * 125 + 1) / 3;

  attach_commands(false);
  ULX_interrupt_disable(board::kGpuLine);
  ULX_interrupt_disable(board::kDrenkLine);
  // Read once, so that the report, the hand-over and the way back agree even if the host changes
  // its request meanwhile.
  const bool full_restart = q.restart_request != 0;
  q.restart_copy = full_restart ? 1 : 0;
  analyse_faults();

  grenn_pause_threads();
  zero_running_parameter_buffers();
  // Drops the requests gathered so far, as this quiesce answers them. The threads are paused by
  // now, so they cannot add another behind it.
  grenn_recovery.events.store(0);
  if (host().power->wait_for_idle != 0 && !grenn_state.wait_for_idle_told) {
    grenn_state.wait_for_idle_told = true;
    grenn_log("%s is NOT Implemented for %s", "ColthHALWaitForIdle", "Tibvo");
  }
  if (full_restart) {
    ULX_dcache_clean_whole();
  } else {
    report(q);
  }
  hand_over(full_restart);
  if (host().hardware->reference_counters != 0 && host().power->reference_counters != 0) {
    grenn_energy_rereference();
  }
  if (full_restart) {
    restart();
  } else {
    resume();
  }
  grenn_resume_threads();

  attach_commands(true);
  // Commands that arrived while no handler was attached are fetched and passed to the handler by
  // hand, until the endpoint is empty.
  uint64_t word = 0;
  while (ulx_mbi_endpoint_poll_msg(ULX_mbi_handle(ULX_MBI_HOST_ROUTE, abi::kCommandEndpoint),
                                   &word) == ULX_ST_OK) {
    grenn_host_msg_handler(nullptr, word);
  }
  if (!full_restart) {
    // The old faults are forgotten before interrupts come back on, so that a new fault is not
    // mixed with them.
    grenn_fault_status = {};
    grenn_gpu().Write(gpu::kInterruptEnable, grenn_interrupt_enable_value());
    grenn_interrupts_enable();
  }
  grenn_event_raise(grenn_background, events::background::kKickDm0);
}

}  // namespace

// Any state but kQuiesceDrained goes to drain(), so repeated requests simply weigh the holds
// again.
void ColthQuiesce() {
  if (host().quiesce->state != abi::kQuiesceDrained) {
    drain();
  } else {
    complete();
  }
}

void grenn_hold_release() {
  const abi::QuiesceBlock& q = *host().quiesce;
  if (q.state != abi::kQuiesceRequested) {
    return;
  }
  bool cleared = false;
  for (unsigned dm = 0; dm < 3; ++dm) {
    // A DM's holds are released together, once none of its classes runs: if class 0 of DM 2 has
    // finished but class 1 still runs, both keep their holds.
    bool idle = true;
    for (unsigned c = 0; c < kClassesOfDm[dm]; ++c) {
      idle = idle && running_slots(dm, c) == 0;
    }
    for (unsigned c = 0; idle && c < kClassesOfDm[dm]; ++c) {
      abi::HoldRecord& hold = hold_of(dm, c);
      if (hold.state != 0) {
        hold.state = 0;
        cleared = true;
      }
    }
  }
  // The new request lets drain() see the cleared holds and withdraw or confirm. With nothing
  // cleared its verdict would have no new ground, so none is raised.
  if (cleared) {
    grenn_event_raise(grenn_recovery, events::recovery::kQuiesce);
  }
}

}  // namespace grenn
