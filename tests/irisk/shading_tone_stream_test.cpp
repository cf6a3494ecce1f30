// Board 174's rear IMX343 streaming with its module's own lens shading and with local tone mapping
// on: the host reads the module's shading grid from the module's memory and sends it as the
// channel's calibration, turns the channel's tone mapping on, and starts the camera.

#include <gmock/gmock.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "irisk/abi/command_ids.h"
#include "irisk/abi/global_commands.h"
#include "irisk/regmap/bank_description.h"
#include "sim/devices/sensor/imx343.h"
#include "sim/host/irisk/imx248_tuning.h"
#include "sim/host/irisk/module_shading.h"
#include "tests/irisk/fixtures.h"

namespace sim {
namespace {

constexpr uint16_t kDone = irisk::kCIspCmdStatusDone;
constexpr uint32_t kBoard = 174;
constexpr uint32_t kChannel = 0;        // the wide camera, whose module holds a shading grid
constexpr uint32_t kConfiguration = 3;  // the whole array, binned
constexpr uint32_t kBuffersPerPool = 3;
constexpr uint32_t kWidth = 640, kHeight = 480;
constexpr int kPreviews = 8;
constexpr const char* kShadingTask = "FlowLSC200";  // the channel's lens-shading filter
constexpr unsigned kFrameSource = 5;                // the memory input of channel 0's frame jobs
constexpr int32_t kShadingTableDma = 77;  // the raw block's shading unit reads its gains here

/// Where the bank holds a DMA channel's register set.
uint32_t DmaSetOf(int32_t dma) {
  for (const irisk::regmap::bank::Registers& set : irisk::regmap::bank::kRegisters) {
    if (set.dma == dma) {
      return set.start;
    }
  }
  ADD_FAILURE() << "no register set for DMA " << dma;
  return 0;
}

/// A task's stack as the task list reports it: its size and the most of it ever used.
struct StackUse {
  uint32_t size = 0;
  uint32_t most = 0;
};

std::optional<StackUse> StackOf(const std::string& tasks, const std::string& name) {
  std::istringstream lines(tasks);
  for (std::string line; std::getline(lines, line);) {
    const size_t last = line.rfind("| ");
    if (last == std::string::npos || line.substr(last + 2) != name) {
      continue;
    }
    // "... | <stack base> <size> <most> | <name>"
    const size_t first = line.rfind("| ", last - 1);
    unsigned long long base = 0;
    StackUse use;
    if (first != std::string::npos &&
        std::sscanf(line.c_str() + first + 2, "%llx %x %x", &base, &use.size, &use.most) == 3) {
      return use;
    }
  }
  return std::nullopt;
}

class IriskShadingAndTone : public IriskImage {
 protected:
  IriskShadingAndTone() {
    host_.Boot({.platform_id = kBoard});
    streams_.emplace(host_.channels);
  }

  void SetUp() override {
    ASSERT_EQ(StreamsStartStop(irisk::CISP_CMD_START, 1u << kChannel), kDone);
    const std::optional<ModuleShading> shading = ReadModuleShading(host_.commands, kChannel);
    ASSERT_TRUE(shading.has_value());
    ASSERT_EQ(SendModuleShading(host_.commands, kChannel, *shading, Imx343::kWidth, Imx343::kHeight,
                                Imx343::Chip().bayer),
              kDone);
    ASSERT_EQ(ChannelCommand(irisk::CISP_CMD_CH_LTM_START, kChannel), kDone);
    ASSERT_EQ(ChannelCommand(irisk::CISP_CMD_CH_CAMERA_CONFIG_SELECT, kChannel, kConfiguration),
              kDone);
    uint16_t status = 0;
    const uint32_t meta_bytes = MetadataPoolBytes(*streams_, kChannel, &status);
    ASSERT_EQ(status, kDone);
    ASSERT_TRUE(
        PreviewStreamPrepare(*streams_, kChannel, meta_bytes, kWidth, kHeight, kBuffersPerPool));
    // The channel's raw format has 14 bits.
    ASSERT_EQ(SendSensorTuning(host_.commands, kChannel, Imx343::kPedestal << (14 - Imx343::kBits)),
              kDone);
  }

  void Start() { ASSERT_EQ(ChannelCommand(irisk::CISP_CMD_CH_START, kChannel), kDone); }

  std::optional<IriskStreams> streams_;
};

/// The shading unit's table as one frame's job had it: for every grid row a line of red and
/// green-on-red gains and a line of green-on-blue and blue gains, two 16-bit gains (8192 = 1) a
/// grid point, each line padded to 64 bytes.
struct ShadingTable {
  static constexpr uint32_t kColumns = kCalibrationColumns;  // the calibration's lines, over the
  static constexpr uint32_t kRows = kCalibrationRows;        // frame's crop
  static constexpr uint32_t kPitch = (kColumns * 4 + 63) / 64 * 64;
  static constexpr uint32_t kBytes = kRows * 2 * kPitch;

  std::vector<uint8_t> bytes;

  /// The gain of `colour` (the lens model's: 0 R, 1 Gr, 2 Gb, 3 B) at grid point (c, r).
  double Gain(unsigned colour, uint32_t c, uint32_t r) const {
    const size_t at = (r * 2 + colour / 2) * kPitch + c * 4 + (colour & 1) * 2;
    return (bytes[at] | bytes[at + 1] << 8) / 8192.0;
  }
};

// The lens-shading filter makes its profiles on its own task, whose stack is a few kilobytes; a
// profile is some 36 KB and must never be copied onto it. With both the module's calibration and
// the tone mapping, which together let the filter make a profile for every frame, the previews
// keep coming and the filter's task stays within its stack.
TEST_F(IriskShadingAndTone, TheShadingTaskKeepsToItsStackWhileEveryFrameMakesItsProfiles) {
  ASSERT_NO_FATAL_FAILURE(Start());
  EXPECT_TRUE(StreamPreviews(*streams_, chip_, kPreviews,
                             [](const IriskStreams::Frame&, const IriskStreams::Returned&) {}));
  EXPECT_FALSE(HasLogged("Exception:"));
  const std::optional<StackUse> stack =
      StackOf(host_.debug.Report(vrm::eDebugRequest::kTaskList), kShadingTask);
  ASSERT_TRUE(stack.has_value());
  EXPECT_LT(stack->most, stack->size);
  RecordProperty("shading_stack_bytes", std::to_string(stack->most));
  ASSERT_EQ(ChannelCommand(irisk::CISP_CMD_CH_STOP, kChannel), kDone);
}

// The lens shading runs on every frame with the module's grid, and the table that each frame's
// job reads undoes the module's lens as the sensor model renders it: at each grid point, spread
// evenly over the frame (the whole array in this mode) from corner to corner, a colour's gain times
// that colour's transmission there is unity, within what the module's bytes and two resamplings
// allow. A bright scene keeps the correction whole, so the gains are the lens's own: red's corner
// the highest, blue's the lowest, the centre's unity.
TEST_F(IriskShadingAndTone, EachFramesShadingTableUndoesTheModulesLens) {
  IspHardware& isp = host_.board.isp;
  const uint32_t set = DmaSetOf(kShadingTableDma);
  std::vector<std::optional<ShadingTable>> jobs;
  isp.top_level.on_start = [&, engine = isp.top_level.on_start](unsigned source, uint32_t go) {
    engine(source, go);
    if (source != kFrameSource) {
      return;
    }
    const RegisterBank& bank = isp.banks[isp.engine.bank(source)];
    std::optional<ShadingTable>& job = jobs.emplace_back();
    if ((bank.Peek(set) & 1) == 0) {
      return;
    }
    const std::span<uint8_t> bytes =
        isp.engine_port.HostMemory(bank.Peek(set + 16), ShadingTable::kBytes);
    if (!bytes.empty()) {
      job = ShadingTable{{bytes.begin(), bytes.end()}};
    }
  };
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_TRUE(StreamPreviews(*streams_, chip_, kPreviews,
                             [](const IriskStreams::Frame&, const IriskStreams::Returned&) {}));
  ASSERT_GE(jobs.size(), size_t{kPreviews});
  double worst = 0;
  for (size_t n = 0; n < jobs.size(); ++n) {
    SCOPED_TRACE(testing::Message() << "job " << n);
    ASSERT_TRUE(jobs[n].has_value()) << "the job reads no shading table";
    const ShadingTable& table = *jobs[n];
    for (unsigned colour = 0; colour < 4; ++colour) {
      for (uint32_t r = 0; r < ShadingTable::kRows; ++r) {
        for (uint32_t c = 0; c < ShadingTable::kColumns; ++c) {
          const double u = static_cast<double>(c) / (ShadingTable::kColumns - 1);
          const double v = static_cast<double>(r) / (ShadingTable::kRows - 1);
          const double lens =
              Imx343::kLens.Transmission(colour, u, v, Imx343::kWidth, Imx343::kHeight);
          const double error = table.Gain(colour, c, r) * lens - 1;
          worst = std::max(worst, std::abs(error));
          EXPECT_NEAR(error, 0, 0.02) << "colour " << colour << " at " << c << ", " << r;
        }
      }
      EXPECT_NEAR(table.Gain(colour, 8, 6), 1.0, 0.01) << "the centre, colour " << colour;
    }
    EXPECT_GT(table.Gain(0, 0, 0), table.Gain(1, 0, 0)) << "red's corner above green's";
    EXPECT_GT(table.Gain(2, 0, 0), table.Gain(3, 0, 0)) << "green's above blue's";
  }
  RecordProperty("worst_shading_error", std::to_string(worst));
  ASSERT_EQ(ChannelCommand(irisk::CISP_CMD_CH_STOP, kChannel), kDone);
}

}  // namespace
}  // namespace sim
