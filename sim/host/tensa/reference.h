// The host's own working of a call: the descriptors of the procedure's operation, walked in the
// order of the program's list, write their registers into an image of the engine's, and each does
// the engine's one operation on copies of the call's buffers. The engine's model does the same on
// its own; the two are kept apart so that each judges the other.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "sim/host/tensa/program_builder.h"

namespace sim {

/// By buffer index. The kernel and text sections join the call's buffers under the indices that
/// TensaProgramBuilder::Place gives them.
using TensaBuffers = std::map<uint32_t, std::vector<uint8_t>>;

/// The buffers as the call must leave them. Fails the run for what it cannot work out: an address
/// that is not relative to a base register, or one outside its buffer.
TensaBuffers RunReference(const TensaProgramBuilder& program, TensaBuffers buffers,
                          uint32_t procedure = 0);

}  // namespace sim
