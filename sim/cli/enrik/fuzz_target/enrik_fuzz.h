// enrik's fuzz target: random words on endpoint 32, peer requests and loader records, each word
// that enrik's table answers at once waited for and its reply looked for (enrik_fuzz.cpp says
// which).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "sim/core/chip.h"
#include "sim/fuzz/runner.h"

namespace sim::cli {

struct EnrikFuzzOptions {
  /// Sees each word that enrik sends while it deals with a random word; true throws the word away
  /// unread, as though enrik had never sent it. For tests, which plant faults with it.
  std::function<bool(uint64_t word)> lose;
  /// Sees each word that enrik sends while it deals with a random word; true takes the word in
  /// twice, as though enrik had sent it again. For tests.
  std::function<bool(uint64_t word)> doubles;
  /// Sees each energy buffer that the host detaches where it takes back every buffer that enrik
  /// holds, by its counter and host page; true has the host skip that detach, so that enrik keeps
  /// the buffer past it. For tests, which plant a buffer kept with it.
  std::function<bool(uint32_t counter, uint64_t page)> keeps;
  /// One of enrik's functions, by name, whose every call ends in a failed assertion: a stop that
  /// enrik gives as the answer to no message. For tests.
  std::string assert_in;
  /// One of enrik's functions, by name, that returns nothing and runs on a thread: each of its
  /// calls ends by taking a heap block that nothing gives back. For tests.
  std::string leak_in;
};

std::unique_ptr<fuzz::Target> MakeEnrikFuzz(Chip& chip, EnrikFuzzOptions options = {});

}  // namespace sim::cli
