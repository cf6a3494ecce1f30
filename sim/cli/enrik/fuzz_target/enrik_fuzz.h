// enrik's fuzz target: random words on endpoint 32, peer requests and loader records, each word
// that enrik's table answers at once waited for and its reply looked for (enrik_fuzz.cpp says
// which).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "sim/core/chip.h"
#include "sim/fuzz/runner.h"

namespace sim::cli {

struct EnrikFuzzOptions {
  /// Sees each word that enrik sends while it deals with a random word; true throws the word away
  /// unread, as though enrik had never sent it. For tests, which plant faults with it.
  std::function<bool(uint64_t word)> lose;
};

std::unique_ptr<fuzz::Target> MakeEnrikFuzz(Chip& chip, EnrikFuzzOptions options = {});

}  // namespace sim::cli
