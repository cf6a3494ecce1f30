// The simulator's own speed: the figures that are taken with the wall clock.

#include <chrono>

#include "sim/boards/bare/bare_board.h"
#include "sim/cli/scenario.h"
#include "sim/core/device.h"
#include "tests/images/core_probe/abi/cases.h"

namespace sim::cli {
namespace {

using Microseconds = std::chrono::duration<double, std::micro>;

const RegisterBenchmark kMips("sim.mips", [](Chip& chip) {
  BareBoard board(chip, "core_probe");
  const auto start = std::chrono::steady_clock::now();
  board.Run(core_probe::kStraightCode);
  const Microseconds elapsed = std::chrono::steady_clock::now() - start;
  return static_cast<double>(board.core.instructions()) / elapsed.count();
});

// Host microseconds for an hour in which the core sleeps until its timer fires. The clock jumps
// over the wait, so this stays at what the few instructions around it cost, their translation
// included.
const RegisterBenchmark kIdle("sim.idle", [](Chip& chip) {
  constexpr uint64_t kAnHourOfTicks = 3600 * kSecond / kTick;
  BareBoard board(chip, "core_probe");
  RegisterFile acknowledge;  // the probe's handler writes here
  board.core.bus.Map(core_probe::kDeviceBase, 0x1000, acknowledge);
  board.core.physical_timer.line.Connect(board.core.irq);
  board.Start(core_probe::kTimer, kAnHourOfTicks);
  const auto start = std::chrono::steady_clock::now();
  board.port.RunToFinish(3601 * kSecond);
  const Microseconds elapsed = std::chrono::steady_clock::now() - start;
  return elapsed.count();
});

}  // namespace
}  // namespace sim::cli
