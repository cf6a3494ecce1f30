#include "sim/host/irisk/command_cost.h"

#include <algorithm>
#include <vector>

#include "sim/host/irisk/irisk_host.h"
#include "tests/images/irisk_probe/abi/commands.h"

namespace sim {

uint64_t MedianCommandCost(Chip& chip, int commands) {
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
  for (int i = 0; i < commands; ++i) {
    chip.RunUntilIdle();
    const uint64_t posted_at = core.instructions();
    host.channels.Command(irisk_probe::Header{.id = irisk_probe::Id::kEmpty});
    costs.push_back(answered_at - posted_at);
  }
  std::ranges::nth_element(costs, costs.begin() + commands / 2);
  return costs[commands / 2];
}

}  // namespace sim
