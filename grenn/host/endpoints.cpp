// Endpoint 33: the host's kick, wake and quiesce words.

#include "grenn/abi/messages.h"
#include "grenn/core/events.h"
#include "grenn/core/service_thread.h"
#include "grenn/core/state.h"
#include "grenn/host/startup.h"
#include "ulmex/kernel/abort.h"

namespace grenn {

// A word with an unknown type stops the firmware, so the handler returns true for each word it
// gets past the switch.
bool grenn_host_msg_handler(void*, uint64_t message) {
  switch (static_cast<abi::Command>(abi::kMessageType.Get(message))) {
    // The counter and the event are tested separately, so one kick may do both, either or neither.
    case abi::Command::kKick: {
      // Values 5-7 name no counter either: only four exist.
      if (const uint64_t counter = abi::kKickCounter.Get(message); counter < abi::kKickCounters) {
        ++grenn_state.kick_counters[counter];
      }
      if (const uint64_t event = abi::kKickEvent.Get(message); event != abi::kKickNoEvent) {
        grenn_event_raise(grenn_background, events::Bit(static_cast<unsigned>(event)));
      }
      break;
    }
    case abi::Command::kWake:
      grenn_event_raise(grenn_background, events::background::kWake);
      break;
    case abi::Command::kQuiesce:
      // A request whose sequence differs from the handoff record's is dropped. The request flag is
      // stored before the event is raised, so that it is already set when the event appears.
      if (abi::kQuiesceSequence.Get(message) == grenn_state.host.handoff->sequence) {
        grenn_state.host.quiesce->restart_request = 1;
        grenn_event_raise(grenn_recovery, events::recovery::kQuiesce);
      }
      break;
    default:
      ULX_abort("Unknown msg type!");
  }
  return true;
}

}  // namespace grenn
