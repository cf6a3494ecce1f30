/*
 * Measures how many instructions an image runs to answer one command, as the median over many.
 * Both public functions pass the shared loop an image name and a callback that sends one command.
 * The loop hooks the mailbox's host doorbell to note the instruction count at the answer.
 */
#include "sim/host/irisk/command_cost.h"

#include <algorithm>
#include <functional>
#include <vector>

#include "irisk/abi/global_commands.h"
#include "sim/host/irisk/irisk_host.h"
#include "tests/images/irisk_probe/abi/commands.h"

namespace sim {
namespace {

/// Boots the image and sends `commands` of `send`, each on an idle chip.
uint64_t MedianCost(Chip& chip, const char* image, int commands,
                    const std::function<void(IriskHost&)>& send) {
  IriskHost host(chip, image);
  host.Boot();

  const Core& core = host.board.core;
  uint64_t answered_at = 0;
  auto& on_doorbell = host.board.mailbox.on_host_doorbell;
  // The board's own handler moves into tell_host and still runs, after the count is taken, so the
  // host keeps getting its answers.
  on_doorbell = [&, tell_host = on_doorbell] {
    answered_at = core.instructions();
    tell_host();
  };

  std::vector<uint64_t> costs;
  for (int i = 0; i < commands; ++i) {
    chip.RunUntilIdle();
    const uint64_t posted_at = core.instructions();
    send(host);
    costs.push_back(answered_at - posted_at);
  }
  // With 101 commands this places element 50 of the sorted order; `commands` must be at least 1.
  std::ranges::nth_element(costs, costs.begin() + commands / 2);
  return costs[commands / 2];
}

}  // namespace

uint64_t MedianCommandCost(Chip& chip, int commands) {
  return MedianCost(chip, "irisk_probe_static", commands, [](IriskHost& host) {
    host.channels.Command(irisk_probe::Header{.id = irisk_probe::Id::kEmpty});
  });
}

uint64_t MedianConfigGetCost(Chip& chip, int commands) {
  return MedianCost(chip, "irisk", commands, [](IriskHost& host) { host.commands.ConfigGet(); });
}

}  // namespace sim
