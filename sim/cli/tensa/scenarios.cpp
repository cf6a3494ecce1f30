#include <fmt/format.h>

#include <vector>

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

/// The back channel's self-test: the host offers five files, and the firmware reads each whole and
/// writes it back, a hundred times.
class SelfTest final : public Scenario {
  void Run(Chip& chip) override {
    TensaBoard board(chip);
    TensaHost host(board);
    host.Boot();
    TensaBackChannel& back = host.back_channel;
    const std::pair<const char*, size_t> kFiles[] = {{"operationbuf.bin", 320},
                                                     {"actionbuf.bin", 832},
                                                     {"iobuf0.bin", 256000},
                                                     {"iobuf1.bin", 1433600},
                                                     {"iobuf2.bin", 0x31000}};
    uint8_t seed = 1;
    for (const auto& [name, size] : kFiles) {
      std::vector<uint8_t>& file = back.files[name];
      file.resize(size);
      for (uint8_t& byte : file) {
        byte = seed = static_cast<uint8_t>(seed * 13 + 7);
      }
    }
    const Time start = chip.Now();
    if (host.Command(kCmdRpcCheck, sCPemvoCmdRpcCheck{}).header.status != kStatusDone) {
      Fail("the self-test was refused");
    }
    constexpr uint64_t kRequests = 100 * std::size(kFiles) * 3;
    Progress progress("file requests", kRequests);
    host.RunUntil(
        "the self-test",
        [&] {
          progress.Update(static_cast<double>(back.file_requests));
          return back.file_requests == kRequests || board.core.HasLogged("self-test failed");
        },
        60 * kSecond);
    size_t same = 0;
    for (int pass = 0; pass < 100; ++pass) {
      for (const auto& [name, size] : kFiles) {
        same += back.files[fmt::format("ref{}/{}", pass, name)] == back.files[name];
      }
    }
    fmt::print("requests   {}\n", back.file_requests);
    fmt::print("written    {} of {} files as they were read\n", same, 100 * std::size(kFiles));
    fmt::print("took       {:.1f} ms\n", 1000 * ToSeconds(chip.Now() - start));
    if (same != 100 * std::size(kFiles)) {
      Fail("the self-test wrote back {} files that differ", 100 * std::size(kFiles) - same);
    }
  }
};

const RegisterImage kImage("tensa", "neural engine", "boot");
const RegisterScenario kBoot("tensa", "boot", "start the image and show what it tells the host",
                             Make<Boot>);
const RegisterScenario kSelfTest("tensa", "selftest",
                                 "run the back channel's self-test over five host files",
                                 Make<SelfTest>);
const RegisterScenario kCrash("tensa", "crash", "stop the image and decode its crash log",
                              Make<Crash>);

}  // namespace
}  // namespace sim::cli
