// grenn's fuzz target: random control and submission records, commands in the channels they name,
// and words on its endpoints; between them stamp-only commands of the host's own, each of which
// must complete, and what each control record writes in host memory judged (grenn_fuzz.cpp says
// which).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "sim/core/chip.h"
#include "sim/fuzz/runner.h"

namespace sim::cli {

struct GrennFuzzOptions {
  /// Sees each thing that the host looks for in its memory once grenn has had time to write it:
  /// "control record N" for what control record N writes, and "the good stamp" for a good
  /// request's stamp. True makes the host lose it, as though grenn had never written it. For
  /// tests, which plant faults with it.
  std::function<bool(std::string_view what)> lose;
  /// Sees each record that grenn has taken from one of the host's rings, by what the host calls
  /// it: "control record N" or "submission ring N". True has the host miss it, as though grenn had
  /// kept the record. For tests.
  std::function<bool(std::string_view what)> keeps;
  /// One of grenn's functions, by name, whose every call ends in a failed assertion: a stop that
  /// grenn gives as the answer to no message. For tests.
  std::string assert_in;
  /// One of grenn's functions, by name, that returns nothing and runs on a thread: each of its
  /// calls ends by taking a heap block that nothing gives back. For tests.
  std::string leak_in;
};

std::unique_ptr<fuzz::Target> MakeGrennFuzz(Chip& chip, GrennFuzzOptions options = {});

}  // namespace sim::cli
