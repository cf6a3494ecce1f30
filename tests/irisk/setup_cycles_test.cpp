// CISP_CMD_START and CISP_CMD_STOP as the host pairs them: each start builds the flow's back end
// and the graph of every named camera that has a sensor, and its stop takes all of it back, so
// that round after round the heap, the host's blocks, the tasks and the kernel's pools are as at
// power-on. The heap keeps only what a capture object makes at its first set-up and holds for its
// whole life: each such block is named by the function that made it, and counted. What the image
// holds is read through "DEBUG", from the host's own list of blocks, and from a ledger of the
// heap's blocks kept by watching the image's allocator.

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "irisk/abi/command_ids.h"
#include "irisk/abi/global_commands.h"
#include "sim/host/irisk/heap_ledger.h"
#include "sim/host/irisk/irisk_streams.h"
#include "tests/irisk/fixtures.h"

namespace sim {
namespace {

using testing::HasSubstr;
using testing::Not;

constexpr uint16_t kDone = irisk::kCIspCmdStatusDone;
constexpr uint32_t kRearCameras = 1u << 0 | 1u << 1 | 1u << 4 | 1u << 5;
constexpr uint32_t kAllCameras = 0x3F;
constexpr uint32_t kChannels = 6;
constexpr uint32_t kPlaceholderSensor = 0xBEEF;  // the sensor-install selector of the placeholder
constexpr uint32_t kSixCameraBoard = 172;        // its tables wire channels 0 to 5
constexpr int kRounds = 20;

/// The kernel's pools as "DEBUG" names them; "Mutexes" are the kernel's resources.
/// Board 172's wide camera with the IMX403 that discovery found: the parser and the defect tables
/// of the module's memory, which the sensor reads at its first set-up and keeps, and the flash
/// strobe that its module's discovery finds on the board.
const Keeps kWideModuleKeeps = {{"irisk::CImageSensorIMX403::ModuleInfoGet", 7},
                                {"irisk::BoardStrobeFind", 1}};

constexpr const char* kPools[] = {"Queues", "Mailboxes", "Signals", "Mutexes", "Semaphores"};

/// What the image holds at one moment.
struct Footprint {
  uint64_t heap_bytes = 0;   // of the one heap, over main memory and the extra region
  uint64_t heap_blocks = 0;  // allocations
  uint64_t heap_free = 0;
  std::map<std::string, uint64_t> total;      // by pool
  std::map<std::string, uint64_t> available;  // by pool
  std::multiset<std::string> tasks;
  std::map<uint32_t, std::pair<uint32_t, uint32_t>> host_blocks;  // address: size, tag
  HeapLedger::Sizes blocks;                                       // the heap's, from its own list
};

/// The number after `label` in a report, or -1.
int64_t NumberAfter(const std::string& report, const std::string& label) {
  const size_t at = report.find(label);
  return at == std::string::npos ? -1 : std::stoll(report.substr(at + label.size()));
}

/// Each object of the tree by name, with the name of its parent; an object that more than one
/// parent holds under the same name is listed under each.
std::multimap<std::string, std::string> ParentsOf(const std::string& tree) {
  std::multimap<std::string, std::string> parents;
  std::vector<std::string> path;  // the names on the way down to the current line
  std::istringstream lines(tree);
  for (std::string line; std::getline(lines, line);) {
    const size_t plus = line.find('+');
    const size_t dash = line.find(" - ");
    if (line.find("] ") == std::string::npos || plus == std::string::npos ||
        dash == std::string::npos) {
      continue;
    }
    const size_t depth = plus - (line.find("] ") + 2);  // the bars before the plus
    path.resize(depth);
    const std::string name = line.substr(dash + 3);
    parents.emplace(name, depth == 0 ? "" : path.back());
    path.push_back(name);
  }
  return parents;
}

bool IsChildOf(const std::multimap<std::string, std::string>& parents, const std::string& child,
               const std::string& parent) {
  const auto [first, last] = parents.equal_range(child);
  for (auto it = first; it != last; ++it) {
    if (it->second == parent) {
      return true;
    }
  }
  return false;
}

class IriskSetupCycles : public IriskImage {
 protected:
  /// The default board's camera is left without power: these cycles hold the image to itself,
  /// with no sensor that discovery could find.
  explicit IriskSetupCycles(const BootOptions& options = {}) {
    host_.board.imx248.SetPowered(false);
    host_.Boot(options);
  }

  uint16_t StartStop(uint16_t id, uint32_t streams) {
    irisk::sCIspCmdStart command{};
    command.word = streams << 4 | 1;  // mode 1: the streams named
    return host_.commands.Send(id, command).header.status;
  }
  /// Gives the camera the placeholder sensor, as the host may while the stream is idle.
  uint16_t InstallPlaceholder(uint32_t channel) {
    std::vector<uint8_t> payload(sizeof kPlaceholderSensor);
    std::memcpy(payload.data(), &kPlaceholderSensor, sizeof kPlaceholderSensor);
    return host_.commands.SendChannel(irisk::CISP_CMD_CH_SENSOR_INSTALL, channel, payload, 64)
        .status;
  }

  Footprint Take() {
    Footprint now;
    const std::string heap = host_.debug.Report(vrm::eDebugRequest::kHeapStats);
    now.heap_bytes = NumberAfter(heap, "allocated memory:");
    now.heap_blocks = NumberAfter(heap, "allocated blocks:");
    now.heap_free = NumberAfter(heap, "free memory:");
    const std::string kernel = host_.debug.Report(vrm::eDebugRequest::kKernelObjects);
    for (const char* pool : kPools) {
      const std::string line = kernel.substr(kernel.find(std::string(pool) + ": Total:"));
      now.total[pool] = NumberAfter(line, "Total:");
      now.available[pool] = NumberAfter(line, "Available =");
    }
    std::istringstream tasks(host_.debug.Report(vrm::eDebugRequest::kTaskList));
    for (std::string line; std::getline(tasks, line);) {
      if (line.find("] | 0x") != std::string::npos) {
        now.tasks.insert(line.substr(line.rfind("| ") + 2));
      }
    }
    for (const auto& [address, block] : channels_.blocks().blocks()) {
      now.host_blocks[address] = {block.size, block.tag};
    }
    now.blocks = ledger_.InUse();
    return now;
  }
  std::multimap<std::string, std::string> Tree() {
    return ParentsOf(host_.debug.ObjectReport(
        vrm::eDebugRequest::kObjectTree,
        host_.debug.Call<vrm::sDebugWellKnownObject>(vrm::eDebugRequest::kRoot).object.handle));
  }
  std::string Machines() { return host_.debug.Info("FSMMan"); }

  HeapLedger ledger_{chip_, host_.board};

  static void ExpectKernelAsBefore(const Footprint& now, const Footprint& before) {
    EXPECT_EQ(now.available, before.available);
    EXPECT_EQ(now.tasks, before.tasks);
    EXPECT_EQ(now.host_blocks, before.host_blocks);
  }
  static void ExpectAsBefore(const Footprint& now, const Footprint& before) {
    ExpectKernelAsBefore(now, before);
    EXPECT_EQ(now.heap_bytes, before.heap_bytes);
    EXPECT_EQ(now.heap_blocks, before.heap_blocks);
  }
  /// The kernel's pools, the tasks and the host's blocks as `configured` has them (power-on, with
  /// the sensors that the host installed then), and the heap too but for `keeps`, each made while
  /// the ledger recorded the first round: nothing else stays, nothing that was there has gone,
  /// and the image's own figures agree.
  void ExpectAsAtPowerOn(const Footprint& now, const Footprint& configured, const Keeps& keeps) {
    ExpectKernelAsBefore(now, configured);
    const HeapLedger::Sizes added = HeapLedger::Since(now.blocks, configured.blocks);
    std::set<std::string> makers = KeepMakers();
    for (const auto& [maker, blocks] : kWideModuleKeeps) {
      makers.insert(maker);
    }
    EXPECT_EQ(ledger_.Tally(added, makers), keeps) << ledger_.Describe(added);
    const HeapLedger::Sizes gone = HeapLedger::Since(configured.blocks, now.blocks);
    EXPECT_TRUE(gone.empty()) << "gone:\n" << ledger_.Describe(gone);
    EXPECT_EQ(now.heap_blocks, configured.heap_blocks + added.size());
    EXPECT_EQ(now.heap_bytes, configured.heap_bytes + HeapLedger::Bytes(added));
  }

  /// Runs the rounds of start and stop, each answered, and holds each round's end to
  /// `configured`, with the `keeps` of the capture objects that the first round set up. `set_up` is
  /// what the machines report between the start and the stop.
  void Rounds(const Footprint& configured, uint32_t streams, const std::vector<std::string>& set_up,
              const Keeps& keeps) {
    for (int round = 0; round < kRounds; ++round) {
      SCOPED_TRACE(round + 1);
      if (round == 0) {
        ledger_.Record();
      }
      ASSERT_EQ(StartStop(irisk::CISP_CMD_START, streams), kDone);
      const std::string machines = Machines();
      for (const std::string& state : set_up) {
        EXPECT_THAT(machines, HasSubstr(state));
      }
      ASSERT_EQ(StartStop(irisk::CISP_CMD_STOP, streams), kDone);
      ledger_.Stop();
      ExpectAsAtPowerOn(Take(), configured, keeps);
      if (HasFailure()) {
        return;
      }
    }
    EXPECT_EQ(host_.commands.StrayAnswers(), 0u);
  }
};

// Power-on builds the controller, its product controller, the flow with its sink and the rear
// cameras' wrapper with a core for each of them, each core with its placeholder sensor; the back
// end waits for the first start.
TEST_F(IriskSetupCycles, PowerOnTreeHoldsTheControllerFlowSinkWrapperAndCores) {
  const auto tree = Tree();
  EXPECT_TRUE(IsChildOf(tree, "MSC", "ISP"));
  EXPECT_TRUE(IsChildOf(tree, "Flow", "MSC"));
  EXPECT_TRUE(IsChildOf(tree, "FlowSink", "Flow"));
  EXPECT_TRUE(IsChildOf(tree, "ICWrapperMultiSyncCams", "Flow"));
  for (const char* core : {"ICWrapperMultiSyncCamsCore00", "ICWrapperMultiSyncCamsCore01",
                           "ICWrapperMultiSyncCamsCore04", "ICWrapperMultiSyncCamsCore05"}) {
    EXPECT_TRUE(IsChildOf(tree, core, "ICWrapperMultiSyncCams")) << core;
    EXPECT_TRUE(IsChildOf(tree, "DummySensor", core)) << core;
  }
  EXPECT_EQ(tree.count("FlowUserAgent"), 0u);
}

// The stop pairs with the start even when no stream that the start named had a sensor: the back
// end that the start built goes, and the kernel's pools, the tasks and the host's blocks are as
// at power-on. A second start before the stop builds nothing twice.
TEST_F(IriskSetupCycles, AStartThatFindsNoSensorIsTakenBackByItsStop) {
  const Footprint powered = Take();
  ASSERT_EQ(StartStop(irisk::CISP_CMD_START, kRearCameras), kDone);
  EXPECT_TRUE(HasLogged("ch[0] sensor not available"));
  const Footprint started = Take();
  auto tree = Tree();
  EXPECT_TRUE(IsChildOf(tree, "FlowUserAgent", "Flow"));
  EXPECT_TRUE(IsChildOf(tree, "FlowVFlow", "Flow"));
  EXPECT_TRUE(IsChildOf(tree, "BesUserAgent", "FlowUserAgent"));
  EXPECT_TRUE(IsChildOf(tree, "VisionUserAgent", "FlowUserAgent"));
  EXPECT_EQ(tree.count("FlowUserAgent"), 1u);
  EXPECT_THAT(Machines(), HasSubstr("ISPFSMCh00 - state: 0 (idle)"));

  ASSERT_EQ(StartStop(irisk::CISP_CMD_START, kRearCameras), kDone);
  ExpectAsBefore(Take(), started);

  ASSERT_EQ(StartStop(irisk::CISP_CMD_STOP, kRearCameras), kDone);
  tree = Tree();
  EXPECT_EQ(tree.count("FlowUserAgent"), 0u);
  EXPECT_EQ(tree.count("FlowVFlow"), 0u);
  EXPECT_EQ(tree.count("BesUserAgent"), 0u);
  EXPECT_TRUE(IsChildOf(tree, "FlowSink", "Flow"));
  ExpectKernelAsBefore(Take(), powered);
  EXPECT_THAT(Machines(), HasSubstr("ISPFSM - state: 3 (started)"));
}

TEST_F(IriskSetupCycles, TwentyRoundsWithoutSensorsLeaveTheImageAsAtPowerOn) {
  Rounds(Take(), kRearCameras, {"ISPFSMCh00 - state: 0 (idle)", "ISPFSMCh05 - state: 0 (idle)"},
         KeepsOf(4, 0));
}

/// Booted with bit 1 of boot argument 16, which asks for the rear cameras in two dual-prime
/// wrappers.
class IriskSetupCyclesDualPrime : public IriskSetupCycles {
 protected:
  IriskSetupCyclesDualPrime() : IriskSetupCycles({.arguments = Arguments()}) {}

  static std::vector<uint32_t> Arguments() {
    std::vector<uint32_t> arguments(17, 0);
    arguments[16] = 1u << 1;
    return arguments;
  }
};

TEST_F(IriskSetupCyclesDualPrime, TwentyRoundsWithoutSensorsLeaveTheImageAsAtPowerOn) {
  Rounds(Take(), kRearCameras, {"ISPFSMCh00 - state: 0 (idle)", "ISPFSMCh05 - state: 0 (idle)"},
         KeepsOf(0, 4));
}

// With the placeholder sensor installed on the rear cameras, each start sets up all four
// channels' graphs, and each stop tears them down with the back end.
TEST_F(IriskSetupCycles, TwentyRoundsOfFourChannelSetUpsLeaveTheImageAsAtPowerOn) {
  for (uint32_t channel : {0u, 1u, 4u, 5u}) {
    ASSERT_EQ(InstallPlaceholder(channel), kDone) << channel;
  }
  const Footprint configured = Take();
  ledger_.Record();  // through the first of the rounds below
  ASSERT_EQ(StartStop(irisk::CISP_CMD_START, kRearCameras), kDone);
  const auto tree = Tree();
  for (const char* client :
       {"FlowIspEngClient00", "FlowIspEngClient01", "FlowIspEngClient04", "FlowIspEngClient05"}) {
    EXPECT_TRUE(IsChildOf(tree, client, "Flow")) << client;
  }
  EXPECT_EQ(tree.count("FlowIspEngClient02"), 0u);
  ASSERT_EQ(StartStop(irisk::CISP_CMD_STOP, kRearCameras), kDone);
  EXPECT_EQ(Tree().count("FlowIspEngClient00"), 0u);
  std::vector<std::string> set_up;
  for (int channel : {0, 1, 4, 5}) {
    set_up.push_back(fmt::format("ISPFSMCh{:02} - state: 1 (set up)", channel));
  }
  Rounds(configured, kRearCameras, set_up, KeepsOf(4, 0));
}

// Buffers lent to a channel's pools before its start come back unused, as no pool takes them yet.
// They are no buffers of the pools that the start makes: the stop waits for none of them, keeps
// no pool for them, and the rounds leave the kernel's objects as they were.
TEST_F(IriskSetupCycles, BuffersLentBeforeAStartAreNotAwaitedByItsStop) {
  IriskStreams streams(channels_);
  ASSERT_EQ(InstallPlaceholder(0), kDone);
  const Footprint configured = Take();
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round + 1);
    const uint32_t sizes[] = {4096};
    for (uint32_t kind : {0u, 1u, 5u}) {
      streams.Lend(IriskStreams::PoolId(0, kind), sizes);
    }
    channels_.RunUntilQuiet();
    ASSERT_EQ(streams.Outstanding(), 0u);
    for (IriskStreams::Frame& frame : streams.frames()) {
      EXPECT_TRUE(frame.returned);
      for (const IriskStreams::Returned& buffer : frame.buffers) {
        for (const uint32_t plane : buffer.lent_planes) {
          chip_.host_allocator().Free(plane);
        }
      }
    }
    streams.frames().clear();
    ASSERT_EQ(StartStop(irisk::CISP_CMD_START, 1u << 0), kDone);
    ASSERT_EQ(StartStop(irisk::CISP_CMD_STOP, 1u << 0), kDone);
    ExpectKernelAsBefore(Take(), configured);
  }
  EXPECT_FALSE(HasLogged("not empty"));
  EXPECT_FALSE(HasLogged("kept: its buffers are not all back"));
}

// The controller's placeholder pool only links buffers of its own: one that the host lends to it
// comes back unused at once, rather than staying there until the image goes.
TEST_F(IriskSetupCycles, ABufferLentToThePlaceholderPoolComesBackUnused) {
  IriskStreams streams(channels_);
  const uint32_t sizes[] = {4096};
  streams.Lend(IriskStreams::PoolId(0, 30), sizes);
  channels_.RunUntilQuiet();
  EXPECT_EQ(streams.Outstanding(), 0u);
  ASSERT_EQ(streams.frames().size(), 1u);
  EXPECT_TRUE(streams.frames().front().returned);
  for (const uint32_t plane : streams.frames().front().buffers.at(0).lent_planes) {
    chip_.host_allocator().Free(plane);
  }
}

/// Board 172, whose tables wire all six cameras, so that each can take the placeholder sensor.
class IriskSetupCyclesSixCameras : public IriskSetupCycles {
 protected:
  IriskSetupCyclesSixCameras() : IriskSetupCycles({.platform_id = kSixCameraBoard}) {}

  static uint64_t HostBytes(const Footprint& footprint) {
    uint64_t bytes = 0;
    for (const auto& [address, block] : footprint.host_blocks) {
      bytes += block.first;
    }
    return bytes;
  }
  static void Print(const Footprint& powered, const Footprint& installed, const Footprint& six,
                    const Footprint& stopped) {
    fmt::print("{:<11}{:>12}{:>12}{:>12}{:>12}{:>12}   free\n", "", "configured", "power-on",
               "sensors in", "six set up", "stopped");
    for (const char* pool : kPools) {
      fmt::print("{:<11}{:>12}{:>12}{:>12}{:>12}{:>12}\n", pool, powered.total.at(pool),
                 powered.available.at(pool), installed.available.at(pool), six.available.at(pool),
                 stopped.available.at(pool));
    }
    const std::pair<const char*, std::function<uint64_t(const Footprint&)>> rows[] = {
        {"Heap bytes", [](const Footprint& f) { return f.heap_bytes; }},
        {"Heap blocks", [](const Footprint& f) { return f.heap_blocks; }},
        {"Heap free", [](const Footprint& f) { return f.heap_free; }},
        {"Tasks", [](const Footprint& f) { return uint64_t{f.tasks.size()}; }},
        {"Host blocks", [](const Footprint& f) { return uint64_t{f.host_blocks.size()}; }},
        {"Host bytes", [](const Footprint& f) { return HostBytes(f); }},
    };
    for (const auto& [what, value] : rows) {
      fmt::print("{:<11}{:>12}{:>12}{:>12}{:>12}{:>12}\n", what, "", value(powered),
                 value(installed), value(six), value(stopped));
    }
  }
};

// What the set-ups of all six channels take of the kernel's configured objects, the heap and the
// host's memory, measured: each camera has the placeholder sensor, one start sets up the back end
// and the six channel graphs out of what power-on leaves, with room to spare in every pool, and
// its stop gives every kernel object, task and host block back, and the heap all but what the six
// cameras' capture objects keep. A second round ends there too.
TEST_F(IriskSetupCyclesSixCameras, SixChannelSetUpsFitTheKernelObjectsAndTheHeap) {
  const Footprint powered = Take();
  for (uint32_t channel = 0; channel < kChannels; ++channel) {
    ASSERT_EQ(InstallPlaceholder(channel), kDone) << channel;
  }
  const Footprint installed = Take();
  ledger_.Record();
  ASSERT_EQ(StartStop(irisk::CISP_CMD_START, kAllCameras), kDone);
  const Footprint six = Take();
  const auto tree = Tree();
  const std::string machines = Machines();
  for (uint32_t channel = 0; channel < kChannels; ++channel) {
    EXPECT_TRUE(IsChildOf(tree, fmt::format("FlowIspEngClient{:02}", channel), "Flow")) << channel;
    EXPECT_THAT(machines, HasSubstr(fmt::format("ISPFSMCh{:02} - state: 1 (set up)", channel)));
  }
  ASSERT_EQ(StartStop(irisk::CISP_CMD_STOP, kAllCameras), kDone);
  ledger_.Stop();
  const Footprint stopped = Take();
  Print(powered, installed, six, stopped);

  for (const char* pool : kPools) {
    SCOPED_TRACE(pool);
    EXPECT_LT(six.available.at(pool), installed.available.at(pool));
    EXPECT_GT(six.available.at(pool), 0u);
  }
  EXPECT_GT(six.heap_bytes, installed.heap_bytes);
  EXPECT_GT(six.heap_free, 0u);
  EXPECT_GT(six.host_blocks.size(), installed.host_blocks.size());
  // The rear cameras' cores and the front cameras' stubs; the placeholder's module names no
  // actuator, so no camera looks for one.
  const Keeps keeps = KeepsOf(4, 2);
  ExpectAsAtPowerOn(stopped, installed, keeps);
  EXPECT_THAT(Machines(), HasSubstr("ISPFSMCh05 - state: 0 (idle)"));

  ASSERT_EQ(StartStop(irisk::CISP_CMD_START, kAllCameras), kDone);
  ASSERT_EQ(StartStop(irisk::CISP_CMD_STOP, kAllCameras), kDone);
  ExpectAsAtPowerOn(Take(), installed, keeps);
  EXPECT_EQ(host_.commands.StrayAnswers(), 0u);
}

// The wide camera keeps the IMX403 that discovery found, whose module carries the AD5842: with
// that actuator found, each start makes the camera's lens drivers in the lens controller and each
// stop lets them go; twenty rounds end where the first began, but for what the capture objects
// keep.
TEST_F(IriskSetupCyclesSixCameras, TwentyRoundsWithALensDriverLeaveTheImageAsAtPowerOn) {
  for (uint32_t channel = 1; channel < kChannels; ++channel) {
    ASSERT_EQ(InstallPlaceholder(channel), kDone) << channel;
  }
  const Footprint installed = Take();
  Keeps keeps = KeepsOf(4, 2, 0, 1);
  keeps.insert(kWideModuleKeeps.begin(), kWideModuleKeeps.end());
  Rounds(installed, kAllCameras, {"ISPFSMCh00 - state: 1 (set up)"}, keeps);
  EXPECT_TRUE(IsChildOf(Tree(), "FlowWexaLensController", "Flow"));
}

/// Rounds in which the camera streams: the placeholder's frames come back to the host before each
/// stop, on the default board's rear camera 0 and on its front camera 2.
/// A channel, and boot argument 16: 0 for the default line, bit 1 for the rear cameras in their
/// dual-prime pairs (the other arguments left to the host).
struct StreamingRun {
  uint32_t channel;
  uint32_t boot_arg16;
};

void PrintTo(const StreamingRun& run, std::ostream* out) {
  *out << "channel " << run.channel << ", boot argument 16 " << run.boot_arg16;
}

class IriskStreamingCycles : public IriskSetupCycles,
                             public testing::WithParamInterface<StreamingRun> {
 protected:
  IriskStreamingCycles() : IriskSetupCycles({.arguments = Arguments(GetParam().boot_arg16)}) {}

  static std::vector<uint32_t> Arguments(uint32_t boot_arg16) {
    if (boot_arg16 == 0) {
      return {};
    }
    std::vector<uint32_t> arguments(17, 0);
    arguments[16] = boot_arg16;
    return arguments;
  }

  static constexpr Time kFrameTime = 500 * kMillisecond;
  static constexpr uint32_t kWidth = 640, kHeight = 480;

  /// CISP_CMD_START, the channel's configuration and preview, its start and `frames` frames back
  /// on "BUF_T2H", lent again as they come; false when a step fails.
  bool StreamFrames(IriskStreams& streams, uint32_t channel, int frames) {
    if (StartStop(irisk::CISP_CMD_START, 1u << channel) != kDone ||
        ChannelCommand(irisk::CISP_CMD_CH_CAMERA_CONFIG_SELECT, channel) != kDone) {
      return false;
    }
    uint32_t meta = 0;
    for (const auto& pool : streams.Pools(channel)) {
      if (pool.poolId == IriskStreams::PoolId(channel, IriskStreams::kMetaDataKind)) {
        meta = pool.size;
      }
    }
    if (!PreviewStreamPrepare(streams, channel, meta, kWidth, kHeight, 3) ||
        ChannelCommand(irisk::CISP_CMD_CH_START, channel) != kDone) {
      return false;
    }
    for (int n = 0; n < frames; ++n) {
      if (!streams.AwaitFrames(1, 3 * kFrameTime)) {
        return false;
      }
      FrameTakeAndRelend(streams);
    }
    return true;
  }
  /// The channel's stop, its buffers' return and CISP_CMD_STOP; every lent buffer is back.
  bool StopAll(IriskStreams& streams, uint32_t channel) {
    const bool stopped =
        ChannelCommand(irisk::CISP_CMD_CH_STOP, channel, 0, 8 * kFrameTime) == kDone &&
        ChannelCommand(irisk::CISP_CMD_CH_BUFFER_RETURN, channel) == kDone &&
        StopWithin(1u << channel, 8 * kFrameTime) == kDone;
    channels_.RunUntilQuiet();
    streams.frames().clear();
    return stopped && streams.Outstanding() == 0 && streams.strays().empty();
  }
  uint16_t StopWithin(uint32_t streams, Time timeout) {
    const uint32_t word = streams << 4 | 1;
    std::vector<uint8_t> payload(sizeof word);
    std::memcpy(payload.data(), &word, sizeof word);
    return host_.commands.Send(irisk::CISP_CMD_STOP, payload, 0, timeout).status;
  }
  static uint64_t Available(const Footprint& footprint) {
    uint64_t objects = 0;
    for (const auto& [pool, count] : footprint.available) {
      objects += count;
    }
    return objects;
  }
  static void Print(const char* when, const Footprint& footprint) {
    fmt::print("{:<10} heap {} bytes in {} blocks, host blocks {}, kernel objects free {}\n", when,
               footprint.heap_bytes, footprint.heap_blocks, footprint.host_blocks.size(),
               Available(footprint));
  }
};

TEST_P(IriskStreamingCycles, TwentyStreamingRoundsLeaveTheImageAsAtPowerOn) {
  const uint32_t channel = GetParam().channel;
  IriskStreams streams(channels_);
  ASSERT_EQ(InstallPlaceholder(channel), kDone);
  const Footprint configured = Take();
  // The rear cameras of the default line have the multi-camera wrapper's cores; the others are
  // cameras of a pair.
  const bool core = GetParam().boot_arg16 == 0 && channel != 2 && channel != 3;
  const Keeps keeps = core ? KeepsOf(1, 0, 1) : KeepsOf(0, 1, 1);
  Footprint first;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round + 1);
    if (round == 0) {
      ledger_.Record();
    }
    ASSERT_TRUE(StreamFrames(streams, channel, 2));
    ASSERT_TRUE(StopAll(streams, channel));
    ledger_.Stop();
    const Footprint now = Take();
    if (round == 0) {
      first = now;
    }
    ExpectAsAtPowerOn(now, configured, keeps);
    if (HasFailure()) {
      return;
    }
  }
  Print("configured", configured);
  Print("round 1", first);
  Print("round 20", Take());
  EXPECT_FALSE(HasLogged("still out"));
  EXPECT_EQ(host_.commands.StrayAnswers(), 0u);
}

// A suspend while the camera streams: the answer comes first, the stream stops before the power
// goes, and a warm resume brings the image back with the channel stopped. The host hears at once
// that the channel's frames stopped; no frame comes until it selects the configuration, configures
// the preview and starts the channel again, and then they come one by one, and the stops find
// everything.
TEST_P(IriskStreamingCycles, ASuspendWhileStreamingEndsTheStreamUntilTheHostStartsItAgain) {
  const uint32_t channel = GetParam().channel;
  IriskStreams streams(channels_);
  ASSERT_EQ(host_.commands.Send(irisk::CISP_CMD_RPC_ENABLE, irisk::sCIspCmdWord{.value = 1})
                .header.status,
            kDone);
  ASSERT_EQ(InstallPlaceholder(channel), kDone);
  ASSERT_TRUE(StreamFrames(streams, channel, 2));
  const uint32_t suspend =
      host_.commands.Post(std::vector<uint8_t>{0, 0, 0, 0, irisk::CISP_CMD_SUSPEND, 0, 0, 0}, 8);
  EXPECT_EQ(host_.commands.Await(suspend, 8 * kFrameTime).status, kDone);
  host_.PowerDown();
  host_.Resume();
  EXPECT_EQ(host_.commands.ConfigGet().header.status, kDone);
  const std::vector<IriskBackChannel::Notification>& notifications =
      host_.back_channel.notifications;
  ASSERT_EQ(notifications.size(), 1u);
  EXPECT_EQ(notifications[0].id, irisk::CISP_CMD_CH_FRAMEDONE_TIMEOUT);
  EXPECT_EQ(notifications[0].stream, channel);
  // What came back while the suspend was answered is the old stream's.
  while (!streams.frames().empty()) {
    FrameTakeAndRelend(streams);
  }
  chip_.RunFor(3 * kFrameTime);
  for (const IriskStreams::Frame& frame : streams.frames()) {
    EXPECT_FALSE(frame.meta.has_value()) << "a frame before the host's start";
  }
  while (!streams.frames().empty()) {
    FrameTakeAndRelend(streams);
  }
  // The stop switched the channel's back-end outputs off.
  ASSERT_EQ(ChannelCommand(irisk::CISP_CMD_CH_CAMERA_CONFIG_SELECT, channel), kDone);
  ASSERT_EQ(streams.ConfigureTwoPlaneOutput(channel, 0, kWidth, kHeight), kDone);
  ASSERT_EQ(ChannelCommand(irisk::CISP_CMD_CH_START, channel), kDone);
  std::optional<uint32_t> count;
  // Buffers given back unused do not count, but they must not go on for ever.
  const Time end = chip_.Now() + 12 * kFrameTime;
  for (int n = 0; n < 3;) {
    ASSERT_LT(chip_.Now(), end) << "only " << n << " frames after the start";
    ASSERT_TRUE(streams.AwaitFrames(1, 3 * kFrameTime)) << "frame " << n << " after the start";
    const IriskStreams::Frame frame = FrameTakeAndRelend(streams);
    if (!frame.meta.has_value()) {
      continue;  // a buffer given back unused
    }
    EXPECT_EQ(frame.buffers.size(), 2u);
    if (count.has_value()) {
      EXPECT_EQ(frame.meta->frameCount, *count + 1);
    }
    count = frame.meta->frameCount;
    ++n;
  }
  EXPECT_EQ(notifications.size(), 1u);
  EXPECT_TRUE(StopAll(streams, channel));
  EXPECT_FALSE(HasLogged("still out"));
  EXPECT_EQ(host_.commands.StrayAnswers(), 0u);
}

// The rear and front lines by default; with bit 1, a camera of each dual-prime pair.
INSTANTIATE_TEST_SUITE_P(RearAndFront, IriskStreamingCycles,
                         testing::Values(StreamingRun{0, 0}, StreamingRun{2, 0},
                                         StreamingRun{0, 1u << 1}, StreamingRun{4, 1u << 1}));

}  // namespace
}  // namespace sim
