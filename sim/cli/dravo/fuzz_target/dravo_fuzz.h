// dravo's fuzz target: random words on endpoint 32 for every one of its endpoints, with records
// behind them, each answer judged by dravo's tables, and a stream that must come back whole
// (dravo_fuzz.cpp says which).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "sim/core/chip.h"
#include "sim/fuzz/runner.h"

namespace sim::cli {

struct DravoFuzzOptions {
  /// Sees each word that dravo sends, and says how many times the host takes it in: 1 as it came,
  /// 0 throws it away unread, 2 takes it twice. For tests, which plant faults with it.
  std::function<unsigned(uint64_t word)> copies;
  /// Sees each buffer of the good stream that dravo has given back, by its tag; true has the host
  /// miss it, as though dravo had kept the buffer. For tests.
  std::function<bool(uint8_t tag)> keeps;
  /// One of dravo's functions, by name, whose every call ends in a failed assertion: a stop that
  /// dravo gives as the answer to no message. For tests.
  std::string assert_in;
  /// One of dravo's functions, by name, that returns nothing and runs on a thread: each of its
  /// calls ends by taking a heap block that nothing gives back. For tests.
  std::string leak_in;
};

std::unique_ptr<fuzz::Target> MakeDravoFuzz(Chip& chip, DravoFuzzOptions options = {});

}  // namespace sim::cli
