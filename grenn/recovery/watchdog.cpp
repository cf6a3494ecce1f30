// The compute slots' two watches on every check period of the progress check: a command that
// has run longer than its channel allows is stopped and the host told, and a stop request that
// the same command has left unanswered for ten checks asks grenn_recovery for a quiesce, which
// reports the stalled compute slot. Runs on grenn_background.
#include "grenn/recovery/watchdog.h"

#include <cstddef>
#include <cstring>

#include "grenn/abi/rings.h"
#include "grenn/core/events.h"
#include "grenn/core/host_rings.h"
#include "grenn/core/service_thread.h"
#include "grenn/core/state.h"
#include "grenn/kick/slots.h"
#include "grenn/scheduler/scheduler.h"
#include "ulmex/kernel/lock.h"

namespace grenn {
namespace {

constexpr unsigned kDm = 2;
constexpr unsigned kSlots = 3;
constexpr uint32_t kStopWaitChecks = 10;
constexpr uint32_t kTraceForcedStop = 0x19;
constexpr uint32_t kForcedStopReason = 1;
constexpr uint32_t kForcedStopDm = 2;
/// A command's 64-bit identifier, as the host knows it: its stamp value and stamp index.
constexpr size_t kIdentifierOffset =
    offsetof(abi::ComputeCommand, completion) + offsetof(abi::CommandCompletion, stamp_value);

struct Watch {
  uint64_t last_command[kSlots];  // of the time limit, by slot
  uint64_t stop_command[kSlots];  // of the stop wait, by slot
  uint32_t forced_stops;          // every channel's, together
};
Watch watch;

/// The command running on a compute slot and its channel, by the slot tables.
struct OnSlot {
  uint64_t command;
  abi::Channel* channel;
};
OnSlot on_slot(unsigned slot) {
  const abi::QueueEntry* entry = grenn_scheduler.passes[kPassOfDm[kDm]].slots[slot];
  if (entry == nullptr) {
    return {0, nullptr};
  }
  return {reinterpret_cast<uint64_t>(command_record(*entry)),
          grenn_scheduler.channels[entry_channel(*entry)].channel};
}

/// Tells the host that a command was stopped for its time limit.
void post_forced_stop(uint64_t command) {
  uint64_t identifier;
  memcpy(&identifier, reinterpret_cast<const uint8_t*>(command) + kIdentifierOffset,
         sizeof identifier);
  const uint64_t exchanged = identifier << 32 | identifier >> 32;
  abi::EventRecord event{};
  event.type = static_cast<uint32_t>(abi::Event::kHostAssistance);
  const uint32_t words[2] = {kForcedStopReason, kForcedStopDm};
  memcpy(event.payload, words, sizeof words);
  memcpy(event.payload + sizeof words, &exchanged, sizeof exchanged);
  grenn_event_post(event);
}

/// One running slot's time limit, counted in check periods of the same command.
void time_limit(unsigned slot, abi::ComputeSlot& record) {
  OnSlot running{};
  {
    ULX_lock_guard registers(&grenn_state.register_lock);
    running = on_slot(slot);
  }
  if (running.channel == nullptr || running.channel->time_limit == 0) {
    return;
  }
  ++record.watchdog;
  if (running.command != watch.last_command[slot]) {
    watch.last_command[slot] = running.command;
    record.watchdog = 0;
    return;
  }
  if (record.watchdog < grenn_state.config.compute_limit) {
    return;
  }
  record.watchdog = 0;
  if (ColthStopComputeSlots(1u << slot)) {
    ++running.channel->forced_stops;
    ++watch.forced_stops;
    post_forced_stop(running.command);
    grenn_trace(kTraceForcedStop, slot, running.command);
    watch.last_command[slot] = 0;
  }
}

}  // namespace

void ColthComputeWatchdog() {
  abi::ComputeStatus& compute = *grenn_state.host.compute;
  for (unsigned slot = 0; slot < kSlots; ++slot) {
    abi::ComputeSlot& record = compute.slots[slot];
    // A slot that some stop was already asked of is left to that stop: the stop below would add
    // no request to it.
    if (record.stop_value == 0 && record.run_state == 1 && record.stop_requested == 0) {
      time_limit(slot, record);
    } else {
      record.watchdog = 0;
    }
  }
}

void ColthStopWaitCheck() {
  abi::ComputeStatus& compute = *grenn_state.host.compute;
  for (unsigned slot = 0; slot < kSlots; ++slot) {
    abi::ComputeSlot& record = compute.slots[slot];
    if (record.stop_requested != 1) {
      record.stop_wait = 0;
      continue;
    }
    uint64_t command;
    {
      ULX_lock_guard registers(&grenn_state.register_lock);
      command = on_slot(slot).command;
    }
    if (command != watch.stop_command[slot]) {
      watch.stop_command[slot] = command;
      record.stop_wait = 0;
      continue;
    }
    if (++record.stop_wait >= kStopWaitChecks) {
      grenn_event_raise(grenn_recovery, events::recovery::kQuiesce);
    }
  }
}

}  // namespace grenn
