// The cost of a host command on the framework.

#include <algorithm>

#include "sim/cli/scenario.h"
#include "sim/host/irisk/irisk_host.h"
#include "tests/images/irisk_probe/abi/commands.h"

namespace sim::cli {
namespace {

/// Instructions from the host's doorbell to the answering one, for an empty command without page
/// wiring. The median leaves out the few that a kernel tick falls into.
double MeasureCommand(Chip& chip) {
  constexpr int kCommands = 101;
  IriskHost host(chip, "irisk_probe_static");
  host.Boot();

  const Core& core = host.board.core;
  uint64_t answered_at = 0;
  auto& on_doorbell = host.board.mailbox.on_host_doorbell;
  on_doorbell = [&, tell_host = on_doorbell] {
    answered_at = core.instructions();
    tell_host();
  };

  std::vector<uint64_t> costs;
  for (int i = 0; i < kCommands; ++i) {
    chip.RunUntilIdle();
    const uint64_t posted_at = core.instructions();
    host.channels.Command(irisk_probe::Header{.id = irisk_probe::Id::kEmpty});
    costs.push_back(answered_at - posted_at);
  }
  std::ranges::sort(costs);
  return static_cast<double>(costs[kCommands / 2]);
}

const RegisterBenchmark kCommand("vrm.command", MeasureCommand);

}  // namespace
}  // namespace sim::cli
