// The host's side of irisk's remote blur-metric procedure (18): it finds the blur record and the
// three pyramid levels among the request's buffers and measures the record in place with the
// host's own blur metric.
#pragma once

#include <cstdint>

#include "irisk/abi/back_channel.h"
#include "sim/core/ram.h"

namespace sim {

/// Serves one blur-metric request whose message lies in `memory`: the remote status (0 when the
/// record was measured, or marked as of another version). A request whose buffers, record or
/// planes do not hold together is answered with the status for a bad parameter, and nothing is
/// written.
uint32_t ServeBlurMetric(Memory& memory, const irisk::sCIspRpc& message);

}  // namespace sim
