// vexo's fuzz target: random commands from its host, slots, doorbells and kernel words, each
// command's answer on "IO" waited for and its notification on "IO_T2H" judged (vexo_fuzz.cpp says
// which), and vexo's heap, kernel pools and the records lent to it judged at its quiet points.
#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "sim/core/chip.h"
#include "sim/fuzz/runner.h"

namespace sim::cli {

struct VexoFuzzOptions {
  /// Sees each answer on "IO" (by its command's id) and each notification on "IO_T2H" (by its
  /// own id) that the host takes in while it deals with a random command, and says how many times
  /// the host takes it: 1 as it came, 0 throws it away unread, 2 takes it twice. For tests, which
  /// plant faults with it.
  std::function<unsigned(std::string_view channel, uint32_t id)> copies;
  /// Sees each random message once it has gone; true has the host follow it with a request on
  /// "DEBUG" whose record lies in page 0, which nothing maps: a stop that vexo gives as the answer
  /// to no random message. For tests.
  std::function<bool(const fuzz::Message&)> stop_after;
  /// Sees each record that vexo gives back with its answer, by its channel and, on "IO", its
  /// command's id; true has the host miss the return, as though vexo had kept the record. For
  /// tests.
  std::function<bool(std::string_view channel, uint32_t id)> keeps;
  /// Sees each random message once it has gone; true has the host follow it with a request for
  /// the kernel's statistics on "DEBUG", whose one heap block vexo then forgets to give back. For
  /// tests.
  std::function<bool(const fuzz::Message&)> leak_after;
};

std::unique_ptr<fuzz::Target> MakeVexoFuzz(Chip& chip, VexoFuzzOptions options = {});

}  // namespace sim::cli
