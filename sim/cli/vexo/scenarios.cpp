// What `fwsim vexo` shows.

#include <fmt/core.h>

#include <regex>
#include <span>
#include <string>

#include "sim/cli/scenario.h"
#include "sim/host/vexo/vexo_host.h"

namespace sim::cli {
namespace {

const char* DirectionOf(const Channel& channel) {
  constexpr const char* kNames[] = {"to vexo", "to the host", "to the host, one way"};
  return kNames[channel.type()];
}

void ShowBoot(Chip& chip) {
  VexoBoard board(chip);
  VexoHost host(board);
  host.Boot();
  const Time boot_time = chip.Now();
  for (const Channel& channel : host.channels.channels()) {
    fmt::print("{:<13} doorbell {}  {:>3} slots  {}\n", channel.name(), channel.doorbell(),
               channel.size(), DirectionOf(channel));
  }
  fmt::print("kernel     {}\n", host.loader.KernelVersion());
  fmt::print("loaded     {} KB at {:#x}, in pages of {} KB\n",
             host.loader.runtime_size() / base::kKiB, host.loader.load_address(),
             host.loader.page_size() / base::kKiB);
  for (const UlmexHost::StackUse& stack : host.Stacks()) {
    fmt::print("stack      {:<20} {:5} of {:5} bytes\n", stack.name, stack.used, stack.size);
  }
  fmt::print("vexo was up after {:.2f} ms\n", 1000 * ToSeconds(boot_time));
}

/// A "DEBUG" request whose record lies in page 0, which nothing maps.
void ShowCrash(Chip& chip) {
  constexpr uint32_t kInPageZero = 0x100;
  VexoBoard board(chip);
  VexoHost host(board);
  host.Boot();
  const size_t boot_lines = board.core.log().size();
  host.ExpectCrash();
  host.channels.Post("DEBUG", {kInPageZero, sizeof(vrm::sDebugReport), sizeof(vrm::sDebugReport)});
  // The brief report ends with the mark in the status register.
  host.RunUntil("the firmware's crash report", [&] { return board.encoder.Status() != 0; });
  // Return addresses, the pc and the lr are printed bare; name them.
  const std::regex address("^  (?:0x|pc    0x|lr    0x)([0-9A-Fa-f]{16})");
  for (const std::string& line : std::span(board.core.log()).subspan(boot_lines)) {
    std::smatch found;
    if (std::regex_search(line, found, address)) {
      const uint64_t value = std::stoull(found[1].str(), nullptr, 16);
      fmt::print("{:<50} {}\n", line, board.core.firmware().Describe(value));
    } else {
      fmt::print("{}\n", line);
    }
  }
  fmt::print("status register {:#010x}\n", board.encoder.Status());
}

const RegisterImage kImage("vexo", "video encoder", "boot");
const RegisterScenario kBoot("vexo", "boot", "start the image and list what it shows the host",
                             ShowBoot);
const RegisterScenario kCrash("vexo", "crash", "make the firmware fault and decode its report",
                              ShowCrash);

}  // namespace
}  // namespace sim::cli
