// The host's side of irisk's remote pixel-engine procedures (14, 15 and 17): it finds the job
// record and the input planes among the request's buffers, runs the host's own engine on a copy of
// the record, and writes back only the record's output block, as the firmware expects.
#pragma once

#include <cstdint>

#include "irisk/abi/back_channel.h"
#include "sim/core/ram.h"

namespace sim {

/// Whether `procedure` is one of the pixel-engine procedures.
bool IsPixelEngineProcedure(uint32_t procedure);

/// Serves one pixel-engine request whose message lies in `memory`: the remote status (0 when the
/// output block was written). A request whose buffers, record or planes do not hold together is
/// answered with the status for a bad parameter, and nothing is written.
uint32_t ServePixelEngine(Memory& memory, const irisk::sCIspRpc& message);

}  // namespace sim
