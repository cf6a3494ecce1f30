// fwsim tensa call --in-flight N: irisk's neural-engine client, played here on the media bus, keeps
// N calls of one built-in network outstanding at the program server at once.
#pragma once

#include <cstdint>

namespace sim {
class Chip;
}

namespace sim::cli {

/// Makes `calls` calls with `in_flight` of them outstanding at a time. A call whose completion
/// does not come within irisk's guard time is sent again, as irisk's client sends it again.
/// Fails the run unless every call completes with the output the host works out.
void RunCallsInFlight(Chip& chip, int64_t calls, int64_t in_flight);

}  // namespace sim::cli
