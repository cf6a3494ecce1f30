// For tests that plant a fault in an Ulmex image without building it again: one of its functions
// made to end in a failed assertion.
#pragma once

#include <string_view>

#include "sim/host/ulmex/ulmex_host.h"

namespace sim::cli {

/// From now on, until the image is loaded again, each call of the image's `function` returns into
/// the kernel's report of a failed assertion, as an assertion at the function's end would: the
/// image stops with "ASSERTION FAILED: planted:1:" and `condition`. Fails the run if the image has
/// no such function.
void PlantAssertion(UlmexHost& host, std::string_view function, std::string_view condition);

}  // namespace sim::cli
