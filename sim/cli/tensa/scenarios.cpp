#include <fmt/format.h>

#include "sim/cli/scenario.h"
#include "sim/host/tensa/tensa_host.h"

namespace sim::cli {
namespace {

using namespace tensa;

constexpr uint32_t kTestStopProperty = 0xB0;

/// Boots the image and shows what it tells the host.
class Boot final : public Scenario {
  void Run(Chip& chip) override {
    TensaBoard board(chip);
    TensaHost host(board);
    host.Boot();
    const Time boot_time = chip.Now();
    const auto config = host.Command(kCmdConfigGet, sCPemvoCmdConfigGet{});
    const auto build = host.Command(kCmdBuildInfo, sCPemvoCmdBuildInfo{});
    const auto resources = host.Command(kCmdResourceInfoGet, sCPemvoCmdResourceInfo{});
    fmt::print("kernel     {}\n", host.loader.KernelVersion());
    fmt::print("loaded     {} KB at {:#x}, in pages of {} KB\n",
               host.loader.runtime_size() / base::kKiB, host.loader.load_address(),
               host.loader.page_size() / base::kKiB);
    fmt::print("firmware   {} {}, linked {}, {} {}\n", build.environmentName, build.release,
               build.linkTime, build.toolChainName, build.toolChainVersion);
    fmt::print("timestamps {} Hz, {} streams\n", config.timestampFrequencyHz, config.streams);
    fmt::print("limits     {} programs, {} processes, {} calls a process\n", resources.maxPrograms,
               resources.maxProcesses, resources.maxCallsPerProcess);
    for (const UlmexHost::StackUse& stack : host.Stacks()) {
      fmt::print("stack      {:<20} {:5} of {:5} bytes\n", stack.name, stack.used, stack.size);
    }
    fmt::print("{} was up after {:.2f} ms, and answers\n", host.core().name(),
               1000 * ToSeconds(boot_time));
  }
};

/// Stops the image by the controller's test stop, and decodes the crash log that it leaves in
/// its memory.
class Crash final : public Scenario {
  void Run(Chip& chip) override {
    TensaBoard board(chip);
    TensaHost host(board);
    host.Boot();
    host.ExpectCrash();
    sCPemvoCmdProperty trap{};
    trap.property = kTestStopProperty;
    trap.value = 1;
    host.channels.Post("IO", host.Place(kCmdChPropertyWrite, trap));
    fmt::print("{}\n", host.AwaitCrashLog().Describe());
  }
};

const RegisterImage kImage("tensa", "neural engine", "boot");
const RegisterScenario kBoot("tensa", "boot", "start the image and show what it tells the host",
                             Make<Boot>);
const RegisterScenario kCrash("tensa", "crash", "stop the image and decode its crash log",
                              Make<Crash>);

}  // namespace
}  // namespace sim::cli
