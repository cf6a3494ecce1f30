// What `fwsim irisk` shows.

#include <fmt/core.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <span>

#include "irisk/abi/command_ids.h"
#include "sim/cli/scenario.h"
#include "sim/core/error.h"
#include "sim/core/files.h"
#include "sim/host/irisk/irisk_host.h"
#include "sim/host/irisk/irisk_streams.h"

namespace sim::cli {
namespace {

using vrm::eDebugRequest;

// Five scenarios for the `irisk` image, tied to their names by the registration objects at the
// end, which print what they find to standard output. Four of them build an IriskHost, boot it,
// and only then use its debug, command or raw channels; the hostless one drives an IriskBoard
// directly and reads its UART. Boot and Crash are classes because they take options: Declare binds
// their fields, which Run then reads. The others are plain functions of the chip. Where only the
// output of a later step is wanted, the length of the firmware's log is noted first and the lines
// after it are printed.
const char* DirectionOf(const Channel& channel) {
  constexpr const char* kNames[] = {"to irisk", "to the host", "to the host, one way"};
  // The type is used as an index without a check, so it has to be 0, 1 or 2, in the order of the
  // names.
  return kNames[channel.type()];
}

/// A module memory's line: which chip, its size, and what the firmware read of it at boot.
void PrintModuleMemory(const std::string& chip, const MemoryCells& cells) {
  uint64_t bytes = 0;
  // Writes add no bytes here, yet the transfer count printed below is the whole log's: a 2-byte
  // write followed by a 16-byte read shows as 16 bytes in 2 transfers.
  for (const MemoryCells::Access& access : cells.log()) {
    bytes += access.write ? 0 : access.length;
  }
  fmt::print("camera module memory on I2C: {}, {} bytes; {} bytes read in {} transfers\n", chip,
             cells.size(), bytes, cells.log().size());
}

class Boot : public Scenario {
  void Declare(Options& options) override {
    options.Integer("--board", board_, 0, UINT32_MAX,
                    "the board's number, as the host gives it: 6, 7, 8, 16, 94 and 172 to 175 "
                    "have their own tables, any other number the default ones");
    options.Integer("--optical-card", optical_card_, 0, UINT32_MAX,
                    "the optical card that the host reports in boot argument 13 (none, a "
                    "production board, when not given); on boards 172 and 173 card 10 is the "
                    "development card 936-41582-02, the one whose tables wire the time-of-flight "
                    "camera, which board 172's file fits with it");
    options.Choice("--harro", harro_, {"a0", "b0"},
                   "the revision of the camera PMUs on the boards that have them");
    options.Flag("--start", start_,
                 "then start every channel of the board's table (CISP_CMD_START), which finds "
                 "each camera's calibration memory, focus or stabilisation actuator, strobe and "
                 "LED driver, and list what each camera found; the boot itself finds the "
                 "sensors alone");
  }

  void Run(Chip& chip) override {
    IriskHost host(chip);
    // Set before Boot, so that the choice is in place when the firmware starts. The option admits
    // two values, so whatever is not "a0" is "b0".
    host.harro_revision = harro_ == "a0" ? HarroPmu::kA0 : HarroPmu::kB0;
    std::vector<uint32_t> arguments;
    // The list is positional, so reaching argument 13 takes 14 entries: card 10 gives thirteen
    // zeros and then 10. A card of 0 leaves the list empty, just as when the option is not given.
    if (optical_card_ != 0) {
      arguments.assign(kOpticalCardArgument + 1, 0);
      arguments[kOpticalCardArgument] = static_cast<uint32_t>(optical_card_);
    }
    const BootRequest request =
        host.Boot({.platform_id = static_cast<uint32_t>(board_), .arguments = arguments});
    for (const Channel& channel : host.channels.channels()) {
      fmt::print("{:<13} doorbell {}  {:>3} slots  {}\n", channel.name(), channel.doorbell(),
                 channel.size(), DirectionOf(channel));
    }
    for (const auto& [address, block] : host.channels.blocks().blocks()) {
      fmt::print("shared memory at {:#x}: {} bytes, tag {:#010x}\n", address, block.size,
                 block.tag);
    }
    PrintCameraPower(host.board);
    // The board's configurator, asked through the debug channel: its camera channels and groups.
    fmt::print("{}", host.debug.Info("MSCSysConfigurator"));
    fmt::print("booted in {:.1f} ms: {} channels, {} MiB of extra heap, {} log lines\n",
               ToSeconds(chip.Now()) * 1e3, request.channel_count,
               request.extra_heap_bytes / base::kMiB, host.board.core.log().size());
    // Starting comes after the boot's own listing, so that the lines above show the state that the
    // boot alone leaves.
    if (start_) {
      Start(host);
    }
  }

  /// Starts the channels of the board's table, then lists what each camera found, in the order
  /// that its discovery runs, and which of the board's actuator, flash and projector chips the
  /// image spoke to.
  static void Start(IriskHost& host) {
    // The configurator's text serves twice: its channel numbers make up the start mask, and its
    // camera names are what the object tree is searched for.
    const std::string info = host.debug.Info("MSCSysConfigurator");
    std::vector<std::string> cameras;
    uint32_t mask = 0;
    constexpr std::string_view kMark = "VC (";
    for (size_t at = info.find(kMark); at != std::string::npos; at = info.find(kMark, at + 1)) {
      char* end = nullptr;
      // One bit for each channel listed. strtoul stops at the closing parenthesis and leaves `end`
      // there, which is where the search for the name begins.
      mask |= 1u << std::strtoul(info.c_str() + at + kMark.size(), &end, 10);
      // "VC (0) BackWide    I2C(...": the camera's name follows the parenthesis.
      const size_t name = info.find_first_not_of(") ", static_cast<size_t>(end - info.c_str()));
      // The name runs to the next space. If none follows, find gives npos and substr cuts the
      // oversized length down to the rest of the text.
      cameras.push_back(info.substr(name, info.find(' ', name) - name));
    }
    // Taken before the command is sent, so that the loop below prints what the start logged and
    // leaves out the boot's lines.
    const size_t before = host.board.core.log().size();
    IriskStreams streams(host.channels);
    // The mask sits above the four mode bits: channels 0 and 2 give mask 5 and the word 0x51.
    const uint32_t word = mask << 4 | 1;  // mode 1: the streams named
    std::vector<uint8_t> payload(sizeof word);
    std::memcpy(payload.data(), &word, sizeof word);
    // The status is kept and printed, not checked: after a refused start the log, the objects and
    // the chips are still listed, which is when they are most useful.
    const uint16_t status =
        host.commands.Send(irisk::CISP_CMD_START, payload, 0, kStartTimeout).status;
    for (const std::string& line : std::span(host.board.core.log()).subspan(before)) {
      fmt::print("{}\n", line);
    }
    fmt::print("CISP_CMD_START: status {}\n", status);

    // The object tree's lines end in the object's name: "  [878] ||||||+ 0xe99440 - BackWideAF".
    const auto root = host.debug.Call<vrm::sDebugWellKnownObject>(eDebugRequest::kRoot);
    // The report starts from the object whose handle the root request returned. The room is passed
    // explicitly because a started image's tree is large; a tree cut short would make cameras'
    // parts look absent.
    const std::string tree =
        host.debug.WholeObjectReport(eDebugRequest::kObjectTree, root.object.handle, kTreeRoom);
    // A set, because the names are looked up whole below; a name that occurs twice in the tree
    // counts once.
    std::set<std::string> objects;
    for (size_t at = tree.find(" - "); at != std::string::npos; at = tree.find(" - ", at + 1)) {
      const size_t end = tree.find('\n', at);
      // The separator is three characters long, hence the 3 in both places. A last line without a
      // newline passes npos as the length, which takes the rest of the text.
      objects.insert(tree.substr(at + 3, end == std::string::npos ? end : end - at - 3));
    }
    // An object's name is the camera's name followed by one of these suffixes: BackWide and AF
    // give BackWideAF, printed as "found: BackWide focus actuator (BackWideAF)". The match is
    // exact, so a suffix that differs in one letter finds nothing and prints nothing.
    constexpr std::pair<const char*, const char*> kFound[] = {
        {"NVStorage", "calibration memory"},
        {"Sensor", "sensor"},
        {"AF", "focus actuator"},
        {"Strobe", "strobe"},
        {"LED", "LED driver"},
    };
    // Walks the cameras in the configurator's order, not the set's alphabetical one.
    for (const std::string& camera : cameras) {
      for (const auto& [suffix, what] : kFound) {
        if (objects.contains(camera + suffix)) {
          fmt::print("found: {} {} ({}{})\n", camera, what, camera, suffix);
        }
      }
    }
    // This list comes from the simulated chips' own records of writes, so it does not depend on
    // what the firmware says of itself.
    PrintChipsSpokenTo(host.board);
  }

  /// Each actuator, flash and projector chip of the board, and how many of the image's writes it
  /// took: a chip that a probe took and brought up has taken some.
  static void PrintChipsSpokenTo(const IriskBoard& board) {
    const auto print = [](std::string_view chip, size_t taken) {
      fmt::print(
          "board chip {}: {}\n", chip,
          taken == 0 ? std::string("no write taken") : fmt::format("{} writes taken", taken));
    };
    // Counts the writes that the chip did not refuse, so a chip that was probed but refused
    // everything shows as "no write taken".
    const auto taken = [](const RegisterFileChip& registers) {
      return static_cast<size_t>(std::ranges::count_if(
          registers.writes(), [](const RegisterFileChip::Write& w) { return !w.refused; }));
    };
    // A lens may have a focus chip, a stabiliser, both or neither, so each pointer is tested on
    // its own.
    for (const IriskBoard::Lens& lens : board.lenses) {
      if (lens.focus != nullptr) {
        print(lens.focus->kind().name, taken(lens.focus->registers));
      }
      if (lens.stabiliser != nullptr) {
        print(lens.stabiliser->kind().name, taken(lens.stabiliser->registers));
      }
    }
    // The flash and projector chips are counted by the full length of their write lists, with no
    // filter for refusals.
    for (const auto& flash : board.flash_chips) {
      print(flash->kind().name, flash->writes().size());
    }
    for (const auto& projector : board.projectors) {
      print("Fenn", projector->fenn.writes().size());
      print("Kelva", projector->kelva.writes().size());
    }
    if (board.laser != nullptr) {
      print("Gosk", taken(board.laser->laser.chip()));
    }
  }

  /// The board's camera power chips and module memory, and what has been switched on them.
  static void PrintCameraPower(const IriskBoard& board) {
    // The index is the bus number that is printed, so an empty slot is skipped without renumbering
    // those after it.
    for (size_t bus = 0; bus < board.pmus.size(); ++bus) {
      if (const HarroPmu* pmu = board.pmus[bus].get(); pmu != nullptr) {
        // The order decides: active is tested before idle, and "in reset" is what remains when
        // neither holds.
        const char* state = pmu->IsActive() ? "active" : pmu->IsIdle() ? "idle" : "in reset";
        fmt::print("camera PMU on SPMI bus {}: Harro {}, {}\n", bus, pmu->IsB0() ? "B0" : "A0",
                   state);
      }
    }
    // The pointers have different types, so each is reduced to whether the chip is fitted before
    // they share one list.
    for (const auto& [chip, name] : {std::pair{board.quib != nullptr, "Quib"},
                                     std::pair{board.power_ic != nullptr, "NCP6904C"},
                                     std::pair{board.bias_dac != nullptr, "CD3710"}}) {
      if (chip) {
        fmt::print("camera power chip on I2C: {}\n", name);
      }
    }
    if (board.eeprom != nullptr) {
      fmt::print("memory on I2C: {} bytes\n", board.eeprom->registers.size());
    }
    if (board.memory_24ls != nullptr) {
      // The name counts kilobits: 16384 bytes are 128 Kibit, hence 24LS128. Any other size is
      // shown as 24LS256.
      PrintModuleMemory(
          fmt::format("24LS{} at {:#x}", board.memory_24ls->cells.size() == 16384 ? 128 : 256,
                      Eeprom24ls::kAddress),
          board.memory_24ls->cells);
    }
    if (board.memory_sn657095 != nullptr) {
      PrintModuleMemory(fmt::format("SN657095 at {:#x}", board.memory_sn657095->address()),
                        board.memory_sn657095->cells);
    }
    // The same chip was listed above as a power chip; here it appears again for the memory it also
    // holds, so it needs its own null test.
    if (board.power_ic != nullptr) {
      PrintModuleMemory(fmt::format("NCP6904C window at {:#x}", Ncp6904c::kAddress),
                        board.power_ic->memory);
    }
    for (const std::string& change : board.power_record()) {
      fmt::print("power: {}\n", change);
    }
  }

  // The object tree of a started image: board 173's four cameras take more than 64 KiB.
  static constexpr uint32_t kTreeRoom = 128 * 1024;
  // The time-of-flight camera's start reads its module's whole calibration memory through the
  // sensor's page window, some 0.4 s.
  static constexpr Time kStartTimeout = 5 * kSecond;

  static constexpr size_t kOpticalCardArgument = 13;

  // The numbers are 64-bit because the options accept up to UINT32_MAX; that limit is also what
  // makes the casts to uint32_t in Run lossless.
  int64_t board_ = 0;
  int64_t optical_card_ = 0;
  std::string harro_ = "b0";
  bool start_ = false;
};

// Asks for two object trees, from the environment and from the root. Each takes a first call to
// learn the object's handle and a second to fetch the report from it.
void Debug(Chip& chip) {
  IriskHost host(chip);
  host.Boot();
  DebugClient& debug = host.debug;
  const auto environment = debug.Call<vrm::sDebugWellKnownObject>(eDebugRequest::kEnvironment);
  fmt::print("{}", debug.WholeObjectReport(eDebugRequest::kObjectTree, environment.object.handle));
  const auto root = debug.Call<vrm::sDebugWellKnownObject>(eDebugRequest::kRoot);
  fmt::print("{}", debug.WholeObjectReport(eDebugRequest::kObjectTree, root.object.handle));
  fmt::print("{}", debug.Info("FSMMan"));
  // These reports are asked for by request alone, with no object handle.
  for (const eDebugRequest report : {eDebugRequest::kTaskList, eDebugRequest::kKernelObjects,
                                     eDebugRequest::kHeapStats, eDebugRequest::kInterruptStats}) {
    fmt::print("{}", debug.Report(report));
  }
}

void Config(Chip& chip) {
  IriskHost host(chip);
  host.Boot();
  const irisk::sCIspCmdConfigGet config = host.commands.ConfigGet();
  const irisk::sCIspCmdBuildInfo build = host.commands.BuildInfo();
  // Both answers are checked before either is printed, so a refusal of one query leaves no
  // half-filled output.
  if (config.header.status != irisk::kCIspCmdStatusDone ||
      build.header.status != irisk::kCIspCmdStatusDone) {
    Fail("the controller refused its configuration or build query");
  }
  fmt::print("streams {}, time code at {} Hz\n", config.streams, config.timestampFrequency);
  fmt::print("{}: linked {}, release {}, {} {}\n", build.name, build.linkTime, build.release,
             build.toolChainName, build.toolChainVersion);
}

void PrintRegisters(const vrm::sCoreDump& dump, const IriskHost& host) {
  const Firmware& firmware = host.board.core.firmware();
  for (size_t i = 0; i < std::size(dump.x); ++i) {
    // Three registers to a row: indices 2, 5, 8 and so on end a line.
    fmt::print("  x{:<3} {:016x}{}", i, dump.x[i], i % 3 == 2 ? "\n" : "");
  }
  fmt::print("  lr   {:016x}  sp   {:016x}  spsr {:016x}\n", dump.lr, dump.sp, dump.spsr);
  // The dump's pc word is the link register; only the report has the faulting instruction.
  fmt::print("core dump: lr {:#x}, {}\n", dump.pc, firmware.Describe(dump.pc));
  // Read from the exception report that the host gathered, so this function is of use only after a
  // fault has been reported; without the word the scenario fails instead of showing a wrong
  // address.
  const std::optional<uint64_t> pc = host.ReportedWord("ELR");
  if (!pc) {
    Fail("the exception report gave no ELR");
  }
  fmt::print("fault: pc {:#x}, {}\n", *pc, firmware.Describe(*pc));
}

// Boots, provokes a fault through the debug channel and prints the log of it, the registers and
// the faulting place. With a path given it also saves the whole of main memory.
class Crash : public Scenario {
  void Declare(Options& options) override {
    options.OutputFile("--output", output_, "where to save main memory, with the dump at its top");
  }

  void Run(Chip& chip) override {
    constexpr uint32_t kInGuardPage = 0x100;
    // Created before the boot and only when a path was given; it stays unwritten until the dump
    // has been collected and printed.
    std::optional<OutputFile> file;
    if (!output_.empty()) {
      file.emplace(output_);
    }
    IriskHost host(chip);
    host.Boot();
    const size_t boot_lines = host.board.core.log().size();
    // Posted straight onto the channel, not through the debug client, because the fault takes the
    // place of a report; the host goes on to collect the core dump.
    host.channels.Post("DEBUG",
                       {kInGuardPage, sizeof(vrm::sDebugReport), sizeof(vrm::sDebugReport)});
    const vrm::sCoreDump dump = host.CollectCoreDump();

    // Printed after the dump is collected, so that whatever the firmware logged on the way down is
    // included.
    for (const std::string& line : std::span(host.board.core.log()).subspan(boot_lines)) {
      fmt::print("{}\n", line);
    }
    PrintRegisters(dump, host);
    // A run that fails earlier, for instance for want of an ELR, never reaches the commit.
    if (file) {
      file->Write(host.board.ram.Bytes(host.board.ram.base(), host.board.ram.size()));
      file->Commit();
    }
  }

  std::string output_;
};

void Hostless(Chip& chip) {
  IriskBoard board(chip, "irisk_hostless");
  board.Load();
  board.Start();
  // With no host to take part in a handshake, a line in the firmware's log marks the end of the
  // start-up. The wait is bounded by one simulated second.
  chip.RunUntil(
      "the end of the start-up report", [&] { return board.core.HasLogged("mmu logger"); },
      kSecond);
  fmt::print("{}", board.uart.output());
}

const RegisterImage kImage("irisk", "camera image-signal processor", "boot");
// A scenario with options is registered through Make of its class; one without passes its function
// directly.
const RegisterScenario kBoot("irisk", "boot", "do the handshake and list the channels", Make<Boot>);
const RegisterScenario kDebug("irisk", "debug", "ask for the object tree, the tasks and the pools",
                              Debug);
const RegisterScenario kConfig("irisk", "config",
                               "ask the command controller for its configuration and build",
                               Config);
const RegisterScenario kCrash("irisk", "crash", "provoke a fault and collect the core dump",
                              Make<Crash>);
const RegisterScenario kHostless("irisk", "hostless",
                                 "run the build with fake channels, and show its UART", Hostless);

}  // namespace
}  // namespace sim::cli
