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
#include "sim/devices/sensor/imx343.h"
#include "sim/host/irisk/imx248_tuning.h"
#include "sim/host/irisk/module_shading.h"
#include "tests/irisk/fixtures.h"
#include "tests/irisk/shading_judge.h"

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
  std::vector<std::optional<ShadingTable>> jobs;
  RecordShadingTables(host_.board.isp, kFrameSource, jobs);
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_TRUE(StreamPreviews(*streams_, chip_, kPreviews,
                             [](const IriskStreams::Frame&, const IriskStreams::Returned&) {}));
  ASSERT_GE(jobs.size(), size_t{kPreviews});
  const double worst = JudgeShadingTables(jobs, Imx343::kLens, Imx343::kWidth, Imx343::kHeight);
  RecordProperty("worst_shading_error", std::to_string(worst));
  ASSERT_EQ(ChannelCommand(irisk::CISP_CMD_CH_STOP, kChannel), kDone);
}

}  // namespace
}  // namespace sim
