// The simulator's own speed: the one figure that is taken with the wall clock.

#include <chrono>

#include "sim/boards/bare/bare_board.h"
#include "sim/cli/scenario.h"
#include "tests/images/core_probe/abi/cases.h"

namespace sim::cli {
namespace {

const RegisterBenchmark kMips("sim.mips", [](Chip& chip) {
  BareBoard board(chip, "core_probe");
  const auto start = std::chrono::steady_clock::now();
  board.Run(core_probe::kStraightCode);
  const std::chrono::duration<double, std::micro> elapsed =
      std::chrono::steady_clock::now() - start;
  return static_cast<double>(board.core.instructions()) / elapsed.count();
});

}  // namespace
}  // namespace sim::cli
