// The software engine's master inside a test image: no host reaches it on its own.

#include <gtest/gtest.h>

#include "sim/devices/test_port/test_port.h"
#include "sim/host/tensa/tensa_host.h"
#include "tests/images/tensa_port/cases.h"

namespace sim {
namespace {

TEST(TensaSwEngine, JobsRunTheReduceOnTheWorkersAndGoBackToThePool) {
  Chip chip;
  TensaBoard board(chip, {.image = "tensa_port"});
  TestPort port(board.core);
  TensaHost host(board);
  port.Select(tensa_port::kSwEngine);
  host.Start();
  port.RunToFinish(2 * kSecond);
}

}  // namespace
}  // namespace sim
