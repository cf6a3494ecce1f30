// The text of `fwsim <image> profile`.
#pragma once

#include <string>

#include "sim/core/profiler.h"

namespace sim::cli {

/// The totals, the `top` costliest functions by their own instructions, and the `top` hottest call
/// paths, each with its share of all the instructions that the profile places.
std::string ProfileReport(const Profiler& profiler, size_t top);

}  // namespace sim::cli
