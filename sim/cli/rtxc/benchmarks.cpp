// The cost of RTXC's commonest calls.

#include "sim/cli/scenario.h"
#include "sim/host/framework_probe/rtxc_probe.h"

namespace sim::cli {
namespace {

RegisterBenchmark Register(const char* name, const char* figure) {
  return {name, [figure](Chip& chip) -> double {
            return RtxcProbe(chip, framework_probe::kBenchmarks).port.Figure(figure);
          }};
}

const RegisterBenchmark kBenchmarks[] = {
    Register("rtxc.pingpong", "pingpong"),
    Register("rtxc.semaphore", "semaphore"),
    Register("rtxc.queue", "queue"),
    Register("rtxc.lock", "lock"),
};

}  // namespace
}  // namespace sim::cli
