// A rear camera's stream in the product image, as far as the host can drive it today: the
// placeholder sensor installed, the controller's start, the configuration selection, the
// channel's start, a stretch of the placeholder's frames, and the channel's and the controller's
// stops. Every step is answered once, whatever the steps before it came to; the frames that the
// placeholder's timer signals run through the capture core into the frame history, through
// algorithm control and the video flow's engine job, and the stop ends them within a frame.

#include <string>

#include "irisk/abi/channel_commands.h"
#include "irisk/abi/command_ids.h"
#include "irisk/abi/global_commands.h"
#include "sim/host/irisk/irisk_streams.h"
#include "tests/irisk/fixtures.h"

namespace sim {
namespace {

constexpr uint16_t kDone = irisk::kCIspCmdStatusDone;
constexpr uint32_t kPlaceholderSensor = 0xBEEF;  // the sensor-install selector of the placeholder
/// The placeholder streams two frames a second, its first 5 ms after the start.
constexpr Time kFrameTime = 500 * kMillisecond;

class IriskStreamStart : public IriskImage {
 protected:
  IriskStreamStart() { host_.Boot(); }

  uint16_t StartStop(uint16_t id, uint32_t streams) {
    irisk::sCIspCmdStart command{};
    command.word = streams << 4 | 1;  // mode 1: the streams named
    return host_.commands.Send(id, command).header.status;
  }
  uint16_t OnChannel(uint16_t id, uint32_t channel, uint32_t word = 0,
                     Time timeout = Chip::kDefaultTimeout) {
    std::vector<uint8_t> payload(sizeof word);
    std::memcpy(payload.data(), &word, sizeof word);
    return host_.commands.SendChannel(id, channel, payload, 64, timeout).status;
  }
  /// The messages that have been posted on a pipe of the flow, as "DEBUG" reports them.
  int64_t Posted(std::string_view pipe) {
    const std::string info = host_.debug.Info(pipe);
    const size_t at = info.find("posted = ");
    return at == std::string::npos ? -1 : std::stoll(info.substr(at + 9));
  }

  /// The kernel's pools, each with its total and the objects free in it, as "DEBUG" reports them.
  std::string KernelPools() {
    const std::string report = host_.debug.Report(vrm::eDebugRequest::kKernelObjects);
    return report.substr(0, report.find("Occurred"));
  }

  IriskCommands& commands_ = host_.commands;
};

TEST_F(IriskStreamStart, TheCapturedFramesReachTheFrameHistoryAndTheStopEndsThem) {
  ASSERT_EQ(OnChannel(irisk::CISP_CMD_CH_SENSOR_INSTALL, 0, kPlaceholderSensor), kDone);
  ASSERT_EQ(StartStop(irisk::CISP_CMD_START, 1u << 0), kDone);
  // The selection runs steps that the image may not have yet; it is answered either way, and the
  // channel starts from where it left it.
  OnChannel(irisk::CISP_CMD_CH_CAMERA_CONFIG_SELECT, 0, 0);
  ASSERT_EQ(OnChannel(irisk::CISP_CMD_CH_START, 0), kDone);
  ASSERT_TRUE(HasLogged("[Flow]CImageFlow channel 0 start done!"));

  constexpr int kFrames = 6;
  chip_.RunFor(kFrames * kFrameTime);
  // Each frame leaves the capture core for the frame history, which passes it on.
  const int64_t captured = Posted("FlowICOut00");
  EXPECT_GE(captured, kFrames - 1);
  EXPECT_LE(captured, kFrames + 1);
  EXPECT_EQ(Posted("FlowTimeMachineOut00"), captured);
  // Algorithm control programs each (all but the one in work) and hands it with its engine
  // request to the video flow, whose job returns the frame and its algorithm data.
  const int64_t programmed = Posted("FlowAlgoOutVFlow00");
  EXPECT_GE(programmed, captured - 2);
  EXPECT_LE(programmed, captured);
  EXPECT_EQ(Posted("FlowVFlowFrameOut00"), programmed);
  EXPECT_EQ(Posted("FlowVFlowAlgDataOut00"), programmed);

  // The capture's stop waits for the open frame to end, not for the interface: one frame and
  // the placeholder's settling at most.
  const Time before = chip_.Now();
  // Without a tone mapping to resume, the stop answers for what it did.
  EXPECT_EQ(OnChannel(irisk::CISP_CMD_CH_STOP, 0, 0, 4 * kFrameTime), kDone);
  EXPECT_LE(chip_.Now() - before, 2 * kFrameTime);
  EXPECT_TRUE(HasLogged("[Flow]IC Stop done!"));
  EXPECT_FALSE(HasLogged("Stop timed out!"));
  EXPECT_TRUE(HasLogged("[Flow]CImageFlow channel 0 stop done!"));

  // A stopped stream stays stopped.
  const int64_t stopped = Posted("FlowICOut00");
  chip_.RunFor(4 * kFrameTime);
  EXPECT_EQ(Posted("FlowICOut00"), stopped);

  EXPECT_EQ(StartStop(irisk::CISP_CMD_STOP, 1u << 0), kDone);
  EXPECT_EQ(commands_.StrayAnswers(), 0u);
  EXPECT_EQ(commands_.ConfigGet().header.status, kDone);
}

// A start whose capture cannot have its local raw buffers (a pixel format without a line size
// leaves them 0 bytes long) is refused, and leaves nothing streaming: the channel's pools,
// recycling their buffers as the host asked, give every buffer back at the controller's stop, and
// the kernel's objects are as before.
TEST_F(IriskStreamStart, AStartRefusedForWantOfRawBuffersLeavesNothingStreamingForTheStop) {
  IriskStreams streams(host_.channels);
  ASSERT_EQ(OnChannel(irisk::CISP_CMD_CH_SENSOR_INSTALL, 0, kPlaceholderSensor), kDone);
  const std::string kernel = KernelPools();
  ASSERT_EQ(StartStop(irisk::CISP_CMD_START, 1u << 0), kDone);
  ASSERT_EQ(OnChannel(irisk::CISP_CMD_CH_BUFFER_RECYCLE_START, 0), kDone);
  irisk::sCIspCmdChSifPixelFormat format{};  // format 0, unpacked
  const auto* bytes = reinterpret_cast<const uint8_t*>(&format) + sizeof format.header;
  ASSERT_EQ(commands_
                .SendChannel(irisk::CISP_CMD_CH_SIF_PIXEL_FORMAT_SET, 0,
                             {bytes, sizeof format - sizeof format.header}, sizeof format)
                .status,
            kDone);
  ASSERT_EQ(OnChannel(irisk::CISP_CMD_CH_CAMERA_CONFIG_SELECT, 0, 0), kDone);
  uint32_t meta = 0;
  for (const irisk::sCIspBufferPoolInfoEntry& pool : streams.Pools(0)) {
    if (pool.poolId == IriskStreams::PoolId(0, IriskStreams::kMetaDataKind)) {
      meta = pool.size;
    }
  }
  ASSERT_EQ(streams.PreparePreview(0, meta, 640, 480, 2), kDone);

  EXPECT_NE(OnChannel(irisk::CISP_CMD_CH_START, 0), kDone);
  EXPECT_TRUE(HasLogged("Raw output buffer unavailable"));
  // The host takes its buffers back and stops everything.
  EXPECT_EQ(OnChannel(irisk::CISP_CMD_CH_STOP, 0), kDone);
  EXPECT_EQ(OnChannel(irisk::CISP_CMD_CH_BUFFER_RETURN, 0), kDone);
  const uint32_t streams_word = 1u << 4 | 1;  // mode 1: stream 0
  EXPECT_EQ(commands_
                .Send(irisk::CISP_CMD_STOP,
                      {reinterpret_cast<const uint8_t*>(&streams_word), sizeof streams_word}, 0,
                      4 * kFrameTime)
                .status,
            kDone);
  host_.channels.RunUntilQuiet();
  EXPECT_EQ(streams.Outstanding(), 0u);
  EXPECT_FALSE(HasLogged("kept: its buffers are not all back"));
  EXPECT_EQ(KernelPools(), kernel);
  for (IriskStreams::Frame& frame : streams.frames()) {
    for (const IriskStreams::Returned& buffer : frame.buffers) {
      for (const uint32_t plane : buffer.lent_planes) {
        chip_.host_allocator().Free(plane);
      }
    }
  }
}

// The placeholder's frames carry no statistics, so none reaches the exposure filter. A flash
// parameter set after an exposure bias has the filter converge before it saves; with no frame to
// converge on, the filter answers it with failure within its bound, and the controller answers
// the host and takes its next command.
TEST_F(IriskStreamStart, AFlashSetOnAStreamThatFeedsNoExposureIsAnsweredWithinTheBound) {
  ASSERT_EQ(OnChannel(irisk::CISP_CMD_CH_SENSOR_INSTALL, 0, kPlaceholderSensor), kDone);
  ASSERT_EQ(StartStop(irisk::CISP_CMD_START, 1u << 0), kDone);
  OnChannel(irisk::CISP_CMD_CH_CAMERA_CONFIG_SELECT, 0, 0);
  ASSERT_EQ(OnChannel(irisk::CISP_CMD_CH_START, 0), kDone);
  chip_.RunFor(2 * kFrameTime);
  struct {
    uint16_t bias = 300;  // 8.8: a brighter exposure than the filter's own
    uint16_t reserved = 0;
    uint32_t auxiliary = 0;
  } bias;
  ASSERT_EQ(commands_
                .SendChannel(irisk::CISP_CMD_CH_AE_BIAS_EXPOSURE_SET, 0,
                             {reinterpret_cast<const uint8_t*>(&bias), sizeof bias})
                .status,
            kDone);
  const uint8_t flash[0x2C - 0x0C] = {};  // no pre-flash, OIS bracketing mode 0
  const Time asked = chip_.Now();
  EXPECT_EQ(commands_.SendChannel(irisk::CISP_CMD_CH_AE_STROBE_PARAM_SET, 0, flash, 0, 5 * kSecond)
                .status,
            irisk::kCIspCmdStatusFailed);
  EXPECT_LE(chip_.Now() - asked, 2100 * kMillisecond);
  EXPECT_TRUE(HasLogged("no frame went on with the converge"));
  EXPECT_EQ(OnChannel(irisk::CISP_CMD_CH_STOP, 0, 0, 4 * kFrameTime), kDone);
  EXPECT_EQ(StartStop(irisk::CISP_CMD_STOP, 1u << 0), kDone);
  EXPECT_EQ(commands_.StrayAnswers(), 0u);
}

}  // namespace
}  // namespace sim
