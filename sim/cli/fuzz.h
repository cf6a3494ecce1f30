// The fuzz scenario and its benchmark, for an image that gives a target (sim/fuzz/runner.h):
//
//     const RegisterFuzz kFuzz("vexo", [](Chip& chip) { return std::make_unique<VexoFuzz>(chip);
//     });
//
// gives `fwsim vexo fuzz [--messages N] [--seed S]` and the figure vexo.fuzz.
#pragma once

#include <functional>
#include <memory>

#include "sim/cli/scenario.h"
#include "sim/fuzz/runner.h"

namespace sim::cli {

using FuzzTargetFactory = std::function<std::unique_ptr<fuzz::Target>(Chip&)>;

struct RegisterFuzz {
  RegisterFuzz(const char* image, FuzzTargetFactory make);
};

}  // namespace sim::cli
