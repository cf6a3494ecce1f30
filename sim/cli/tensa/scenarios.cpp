#include <fmt/format.h>

#include <algorithm>
#include <vector>

#include "sim/cli/scenario.h"
#include "sim/cli/tensa/in_flight.h"
#include "sim/core/files.h"
#include "sim/host/tensa/calls.h"
#include "sim/host/tensa/package.h"
#include "sim/host/tensa/tensa_host.h"
#include "tensa/board.h"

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
    const auto config = host.Command(CONFIG_GET, sCPemvoCmdConfigGet{});
    const auto build = host.Command(BUILDINFO, sCPemvoCmdBuildInfo{});
    const auto resources = host.Command(RESOURCE_INFO_GET, sCPemvoCmdResourceInfo{});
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
    host.channels.Post("IO", host.Place(CH_PROPERTY_WRITE, trap));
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
    if (host.Command(SET_PEMVO_RPC_CHECK_CMD, sCPemvoCmdRpcCheck{}).header.status != kStatusDone) {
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

/// Runs a program's procedure on the engine: start, the PMU's base, a program, a process, and
/// calls whose outputs the host checks against its own working.
class Call final : public Scenario {
  void Declare(Options& options) override {
    options.Integer("--calls", calls_, 1, 10000, "how many calls to make, one after the other");
    options.Integer("--in-flight", in_flight_, 0, 64,
                    "make the calls as irisk's client does, over the media bus, this many "
                    "outstanding at once (0: through host commands, one after the other)");
    options.Integer("--descriptors", descriptors_, 1, 64,
                    "task descriptors in the built-in program");
    options.InputFile("--program", program_file_,
                      "a program package whose first program to load instead of the built-in one");
    options.OutputFile("--save-program", save_file_,
                       "write the program that is loaded, as a package of one program");
  }

  void Run(Chip& chip) override {
    if (in_flight_ > 0) {
      if (!program_file_.empty() || !save_file_.empty()) {
        Fail(
            "--in-flight calls a built-in network of the package; --program and --save-program "
            "are for host-command calls");
      }
      RunCallsInFlight(chip, calls_, in_flight_);
      return;
    }
    TensaBoard board(chip);
    TensaHost host(board);
    host.Boot();
    if (host.Command(START) != kStatusDone) {
      Fail("the image refused to start");
    }
    sCPemvoCmdPmuBase2 pmu{};
    pmu.base = board::kPmu.base;
    if (host.Command(SET_PEMVO_PMU_BASE2, pmu).header.status != kStatusDone) {
      Fail("the image refused the PMU's base");
    }
    const uint32_t switches_before = board.domains.switches();
    TensaCalls calls(host);
    TensaProgramBuilder program = program_file_.empty()
                                      ? TensaProgramBuilder(static_cast<uint32_t>(descriptors_))
                                      : ReadTensaPackage(ReadFile(program_file_));
    if (!save_file_.empty()) {
      OutputFile file(save_file_);
      file.Write(WriteTensaPackage(program));
      file.Commit();
    }
    const uint32_t id = calls.Load(program);
    const uint32_t process = calls.CreateProcess(id);
    const uint32_t descriptors = program.TdProps().tot;
    sCPemvoCmdStatsBufferSizeV0 size{};
    size.programId = id;
    const uint32_t stats_bytes = host.Command(STATS_BUFFER_SIZE_GET, size).size;
    fmt::print("program    {} descriptors, id {}, process {}, statistics buffer of {} bytes\n",
               descriptors, id, process, stats_bytes);

    const uint64_t lists_before = board.engine.lists_run();
    const Time start = chip.Now();
    const uint64_t instructions = board.core.instructions();
    uint64_t matching = 0;
    uint64_t stored = 0;
    Progress progress("calls", static_cast<double>(calls_));
    for (int64_t i = 0; i < calls_; ++i) {
      const TensaCalls::Call call = calls.Run(id, process, 4, stats_bytes);
      if (calls.Events(call) !=
          std::vector<uint32_t>{kProgramEventStarted, kProgramEventCompleted}) {
        Fail("call {} ended with events other than a start and a completion", i);
      }
      matching += calls.MatchesReference(call);
      stored += host.channels.memory()
                    .Load<_sCTensaStatsDataDbgEvent>(call.stats + sizeof(sCTensaStatsData))
                    .stored;
      calls.Release(call);
      progress.Update(static_cast<double>(i + 1));
    }
    const Time took = chip.Now() - start;
    const uint64_t used = board.core.instructions() - instructions;
    host.channels.RunUntilQuiet();
    bool engine_off = true;
    for (uint32_t domain = 1; domain < TensaBoard::kPowerDomains; ++domain) {
      engine_off = engine_off && !board.domains.IsOn(domain);
    }
    fmt::print("calls      {} ran {} lists on the engine, each ended once\n", calls_,
               board.engine.lists_run() - lists_before);
    fmt::print("outputs    {} of {} as the host worked them out\n", matching, calls_);
    fmt::print("events     {} program events, {} debug events, {} debug-event records stored\n",
               host.back_channel.program_events.size(), host.back_channel.debug_events.size(),
               stored);
    fmt::print("power      {} domain switches; the engine is {}\n",
               board.domains.switches() - switches_before, engine_off ? "off" : "still on");
    fmt::print("took       {:.2f} ms, {} instructions a call\n", 1000 * ToSeconds(took),
               used / static_cast<uint64_t>(calls_));
    if (matching != static_cast<uint64_t>(calls_)) {
      Fail("{} outputs differ from the host's own", static_cast<uint64_t>(calls_) - matching);
    }
    if (!engine_off) {
      Fail("the engine stayed powered after its last call");
    }
    if (calls.Terminate(id, process) != kStatusDone || calls.Unload(id) != kStatusDone) {
      Fail("the process or the program would not go");
    }
  }

  int64_t calls_ = 1;
  int64_t in_flight_ = 0;
  int64_t descriptors_ = 3;
  std::string program_file_;
  std::string save_file_;
};

const RegisterImage kImage("tensa", "neural engine", "boot");
const RegisterScenario kBoot("tensa", "boot", "start the image and show what it tells the host",
                             Make<Boot>);
const RegisterScenario kSelfTest("tensa", "selftest",
                                 "run the back channel's self-test over five host files",
                                 Make<SelfTest>);
const RegisterScenario kCall("tensa", "call",
                             "run a program's procedure on the engine and check its output",
                             Make<Call>);
const RegisterBenchmark kCallBudget("tensa.call", [](Chip& chip) {
  return static_cast<double>(TensaCalls::MeasureCall(chip));
});
const RegisterScenario kCrash("tensa", "crash", "stop the image and decode its crash log",
                              Make<Crash>);

}  // namespace
}  // namespace sim::cli
