// For tests that plant a fault in an Ulmex image without building it again: one of its functions
// made to end in a failed assertion, or in a heap block that nothing gives back.
#pragma once

#include <cstdint>
#include <string_view>

#include "sim/host/ulmex/ulmex_host.h"

namespace sim::cli {

/// From now on, until the image is loaded again, each call of the image's `function` returns into
/// the kernel's report of a failed assertion, as an assertion at the function's end would: the
/// image stops with "ASSERTION FAILED: planted:1:" and `condition`. Fails the run if the image has
/// no such function.
void PlantAssertion(UlmexHost& host, std::string_view function, std::string_view condition);

/// From now on, until the image is loaded again, each call of the image's `function`, which must
/// return nothing and run on a thread, ends by taking a block of `bytes` from the kernel heap that
/// nothing gives back, as though the function had forgotten to free it.
void PlantLeak(UlmexHost& host, std::string_view function, uint64_t bytes = 64);

}  // namespace sim::cli
