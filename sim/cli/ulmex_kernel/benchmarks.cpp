// The cost of the Ulmex kernel's commonest calls, as its release test image measures them.

#include "sim/cli/scenario.h"
#include "sim/devices/test_port/test_port.h"
#include "sim/host/ulmex/ulmex_host.h"
#include "tests/images/ulmex_kernel/abi/cases.h"

namespace sim::cli {
namespace {

auto Figure(const char* name) {
  return [name](Chip& chip) -> double {
    UlmexBoard board(chip, {.image = "ulmex_kernel_16k"});
    TestPort port(board.core);
    UlmexHost host(board);
    port.Select(ulmex_kernel::kBenchmarks);
    host.Boot();
    port.RunToFinish();
    return port.Figure(name);
  };
}

const RegisterBenchmark kPingPong("ulmex.pingpong", Figure("pingpong"));
const RegisterBenchmark kSemaphore("ulmex.semaphore", Figure("semaphore"));
const RegisterBenchmark kQueue("ulmex.queue", Figure("queue"));
const RegisterBenchmark kLock("ulmex.lock", Figure("lock"));

}  // namespace
}  // namespace sim::cli
