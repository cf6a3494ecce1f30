// The fake IMX303 and IMX314 that the host installs on a channel of the default board: the capture
// core's fake-sensor table builds the driver on the dummy bus with a simulated core, the driver
// takes its module from the empty probe record, and the channel's start applies its mode there.
// The frames then come from the simulated core, at its pace rather than at the mode's, back to
// the host with their host metadata, until the channel stops cleanly. A rear channel and the front
// one, whose capture is the older generation's, both stream them.

#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "irisk/abi/command_ids.h"
#include "irisk/abi/global_commands.h"
#include "sim/host/irisk/irisk_streams.h"
#include "tests/irisk/fixtures.h"

namespace sim {
namespace {

using testing::HasSubstr;

constexpr uint16_t kDone = irisk::kCIspCmdStatusDone;
constexpr uint16_t kFailed = irisk::kCIspCmdStatusFailed;
constexpr uint32_t kImx303 = 0x303;
constexpr uint32_t kPlaceholder = 0xBEEF;  // the capture core's own stand-in sensor
constexpr uint32_t kChannel = 1;           // the default board has no sensor there
constexpr uint32_t kFrontChannel = 2;      // nor there
constexpr Time kStopTimeout = 20 * kSecond;
constexpr Time kFrameTime = 500 * kMillisecond;  // the simulated core's two frames a second
constexpr uint64_t kFrameTimeCodes = 3'000'000;  // the same on the ISP's 6 MHz time code

class IriskFakeSensor : public IriskImage {
 protected:
  IriskFakeSensor() {
    host_.Boot();
    streams_.emplace(host_.channels);
  }

  uint16_t Streams(uint16_t id, uint32_t mask) {
    const uint32_t word = mask << 4 | 1;  // mode 1: the streams named
    std::vector<uint8_t> payload(sizeof word);
    std::memcpy(payload.data(), &word, sizeof word);
    return host_.commands.Send(id, payload, 0, kStopTimeout).status;
  }

  /// Takes `count` frames as a host that keeps the stream going does: each comes whole, with its
  /// host metadata and its preview, numbered after the one before and started one simulated frame
  /// after it, and none of them made the capture report a frame-done time-out.
  void FramesComeAtTheSimulatedPace(uint32_t channel, size_t count) {
    std::vector<IriskStreams::Frame> frames;
    while (frames.size() < count && streams_->AwaitFrames(1, 3 * kFrameTime)) {
      frames.push_back(FrameTakeAndRelend(*streams_));
    }
    ASSERT_EQ(frames.size(), count);
    for (size_t n = 0; n < frames.size(); ++n) {
      SCOPED_TRACE(testing::Message() << "frame " << n);
      const IriskStreams::Frame& frame = frames[n];
      std::set<uint32_t> kinds;
      for (const auto& buffer : frame.buffers) {
        kinds.insert(IriskStreams::KindOf(buffer.pool));
        EXPECT_EQ(buffer.pool / 32, channel);
      }
      EXPECT_EQ(kinds,
                (std::set<uint32_t>{IriskStreams::kMetaDataKind, IriskStreams::kPreviewKind}));
      ASSERT_TRUE(frame.StartCode().has_value());
      if (n == 0) {
        continue;
      }
      EXPECT_EQ(frame.meta->frameCount, frames[n - 1].meta->frameCount + 1);
      EXPECT_GT(frame.arrived, frames[n - 1].arrived);
      // The first period to within a kernel tick, as the first frame takes its phase from
      // wherever its start fell.
      const uint64_t period = *frame.StartCode() - *frames[n - 1].StartCode();
      if (n == 1) {
        EXPECT_NEAR(static_cast<double>(period), static_cast<double>(kFrameTimeCodes), 6'000.0);
      } else {
        EXPECT_EQ(period, kFrameTimeCodes);
      }
    }
    EXPECT_FALSE(HasLogged("Frame done timeout"));
    EXPECT_TRUE(streams_->strays().empty());
  }

  /// The controller's start of the channel, its metadata and preview pools, and the channel's
  /// start.
  void Start(uint32_t channel) {
    ASSERT_EQ(Streams(irisk::CISP_CMD_START, 1u << channel), kDone);
    ASSERT_EQ(ChannelCommand(irisk::CISP_CMD_CH_CAMERA_CONFIG_SELECT, channel), kDone);
    uint32_t meta = 0;
    for (const auto& pool : streams_->Pools(channel)) {
      if (pool.poolId == IriskStreams::PoolId(channel, IriskStreams::kMetaDataKind)) {
        meta = pool.size;
      }
    }
    ASSERT_TRUE(PreviewStreamPrepare(*streams_, channel, meta, 640, 480, 3));
    ASSERT_EQ(ChannelCommand(irisk::CISP_CMD_CH_START, channel, 0, kStopTimeout), kDone);
  }

  /// The channel's stop, answered within `within`, its buffers back when the host asks, and the
  /// controller's stop: nothing is left out and nothing comes back later.
  void StopsCleanly(uint32_t channel, Time within) {
    const Time before = chip_.Now();
    EXPECT_EQ(ChannelCommand(irisk::CISP_CMD_CH_STOP, channel, 0, kStopTimeout), kDone);
    EXPECT_LE(chip_.Now() - before, within);
    EXPECT_EQ(ChannelCommand(irisk::CISP_CMD_CH_BUFFER_RETURN, channel), kDone);
    channels_.RunUntilQuiet();
    EXPECT_EQ(Streams(irisk::CISP_CMD_STOP, 1u << channel), kDone);
    EXPECT_EQ(streams_->Outstanding(), 0u);
    chip_.RunFor(2 * kFrameTime);
    EXPECT_TRUE(streams_->strays().empty());
    EXPECT_EQ(host_.commands.StrayAnswers(), 0u);
    EXPECT_FALSE(HasLogged("Frame done timeout"));
  }

  std::optional<IriskStreams> streams_;
};

TEST_F(IriskFakeSensor, TheInstalledIMX303StreamsItsSimulatedFramesOnTheDummyBus) {
  // The channel takes its placeholder, an install adopts it, and the next asks the fake-sensor
  // table.
  ASSERT_EQ(ChannelCommand(irisk::CISP_CMD_CH_SENSOR_INSTALL, kChannel, kPlaceholder), kDone);
  ASSERT_EQ(ChannelCommand(irisk::CISP_CMD_CH_SENSOR_INSTALL, kChannel, kImx303), kDone);
  ASSERT_EQ(ChannelCommand(irisk::CISP_CMD_CH_SENSOR_INSTALL, kChannel, kImx303), kDone);
  const std::string sensor = host_.debug.Info("FakeSensor");
  EXPECT_THAT(sensor, HasSubstr("NVM data size: 4096"));

  // The start applies the mode on the dummy bus, where the sensor's output patch never reports
  // ready: its wait of 100 reads, 10 ms apart, runs out.
  Start(kChannel);
  if (HasFatalFailure()) {
    return;
  }
  EXPECT_TRUE(HasLogged("TIMEOUT in FW Update ready!"));
  EXPECT_THAT(host_.debug.Info("FakeSensor"), HasSubstr("Main Clock: 1603200000"));

  // The default board has no serial link on the channel: training fails, and says so, and the
  // start goes on.
  EXPECT_TRUE(HasLogged("LPDP full link training had failed: 0x00"));
  // Its mode sends its picture through the sensor interface and no thumbnails, so that no
  // sideband path is set up.
  EXPECT_FALSE(HasLogged("SidebandStreamingConfig"));
  FramesComeAtTheSimulatedPace(kChannel, 4);
  StopsCleanly(kChannel, 2 * kFrameTime);  // within a simulated frame or two
}

// An install that leaves the channel with no sensor at all fails: the first one on this channel,
// which has nothing to replace or adopt, and one whose selector no fake sensor takes once the
// walk has let the adopted placeholder go. The channel then takes a sensor as before.
TEST_F(IriskFakeSensor, AnInstallThatLeavesTheChannelWithoutASensorFails) {
  constexpr uint32_t kNoFakeSensor = 0x999;
  EXPECT_EQ(ChannelCommand(irisk::CISP_CMD_CH_SENSOR_INSTALL, kChannel, kImx303), kFailed);
  ASSERT_EQ(ChannelCommand(irisk::CISP_CMD_CH_SENSOR_INSTALL, kChannel, kPlaceholder), kDone);
  EXPECT_EQ(ChannelCommand(irisk::CISP_CMD_CH_SENSOR_INSTALL, kChannel, kNoFakeSensor), kDone);
  EXPECT_EQ(ChannelCommand(irisk::CISP_CMD_CH_SENSOR_INSTALL, kChannel, kNoFakeSensor), kFailed);
  EXPECT_EQ(ChannelCommand(irisk::CISP_CMD_CH_SENSOR_INSTALL, kChannel, kImx303), kFailed);

  ASSERT_EQ(ChannelCommand(irisk::CISP_CMD_CH_SENSOR_INSTALL, kChannel, kPlaceholder), kDone);
  ASSERT_EQ(ChannelCommand(irisk::CISP_CMD_CH_SENSOR_INSTALL, kChannel, kImx303), kDone);
  ASSERT_EQ(ChannelCommand(irisk::CISP_CMD_CH_SENSOR_INSTALL, kChannel, kImx303), kDone);
  EXPECT_THAT(host_.debug.Info("FakeSensor"), HasSubstr("NVM data size: 4096"));
  EXPECT_EQ(host_.commands.StrayAnswers(), 0u);
}

// The second row of the fake-sensor table: the IMX303's probe declines the selector, the IMX314's
// builds its driver on the dummy bus, and the start applies its ES1 mode there.
TEST_F(IriskFakeSensor, TheInstalledIMX314StreamsItsSimulatedFramesOnTheDummyBus) {
  constexpr uint32_t kImx314 = 0x314;
  ASSERT_EQ(ChannelCommand(irisk::CISP_CMD_CH_SENSOR_INSTALL, kChannel, kPlaceholder), kDone);
  ASSERT_EQ(ChannelCommand(irisk::CISP_CMD_CH_SENSOR_INSTALL, kChannel, kImx314), kDone);
  ASSERT_EQ(ChannelCommand(irisk::CISP_CMD_CH_SENSOR_INSTALL, kChannel, kImx314), kDone);
  EXPECT_THAT(host_.debug.Info("FakeSensor"), HasSubstr("NVM data size: 2176"));

  Start(kChannel);
  if (HasFatalFailure()) {
    return;
  }
  EXPECT_TRUE(HasLogged("XW ES1 Sensor C0000 Config FW Ver: 0.2.3, Cfg#: 0"));
  EXPECT_THAT(host_.debug.Info("FakeSensor"), HasSubstr("Main Clock: 349714284"));
  FramesComeAtTheSimulatedPace(kChannel, 4);
  StopsCleanly(kChannel, 2 * kFrameTime);  // within a simulated frame or two
}

// The front channel's capture takes the same fake sensor from the same table, and its frames too
// come whole at the simulated core's pace, with no statistics wait and no frame-done time-out.
TEST_F(IriskFakeSensor, TheFrontChannelsInstalledIMX303StreamsItsSimulatedFrames) {
  ASSERT_EQ(ChannelCommand(irisk::CISP_CMD_CH_SENSOR_INSTALL, kFrontChannel, kPlaceholder), kDone);
  ASSERT_EQ(ChannelCommand(irisk::CISP_CMD_CH_SENSOR_INSTALL, kFrontChannel, kImx303), kDone);
  ASSERT_EQ(ChannelCommand(irisk::CISP_CMD_CH_SENSOR_INSTALL, kFrontChannel, kImx303), kDone);
  EXPECT_THAT(host_.debug.Info("FakeSensor"), HasSubstr("NVM data size: 4096"));
  Start(kFrontChannel);
  if (HasFatalFailure()) {
    return;
  }
  FramesComeAtTheSimulatedPace(kFrontChannel, 4);
  EXPECT_FALSE(HasLogged("CaptureDataSend2Stat vrmSemaWait timeout!"));
  // The front capture stops at the end of the frame in flight and waits for the sensor's next.
  StopsCleanly(kFrontChannel, 2 * kFrameTime + 100 * kMillisecond);
}

// On the front channel, whose capture walks the fake sensors as soon as it holds none, a selector
// that none takes leaves the channel without a sensor, and the install fails.
TEST_F(IriskFakeSensor, AFrontInstallThatLeavesTheChannelWithoutASensorFails) {
  constexpr uint32_t kNoFakeSensor = 0x999;
  ASSERT_EQ(ChannelCommand(irisk::CISP_CMD_CH_SENSOR_INSTALL, kFrontChannel, kPlaceholder), kDone);
  EXPECT_EQ(ChannelCommand(irisk::CISP_CMD_CH_SENSOR_INSTALL, kFrontChannel, kNoFakeSensor), kDone);
  EXPECT_EQ(ChannelCommand(irisk::CISP_CMD_CH_SENSOR_INSTALL, kFrontChannel, kNoFakeSensor),
            kFailed);
  EXPECT_EQ(ChannelCommand(irisk::CISP_CMD_CH_SENSOR_INSTALL, kFrontChannel, kImx303), kDone);
  EXPECT_THAT(host_.debug.Info("FakeSensor"), HasSubstr("NVM data size: 4096"));
  EXPECT_EQ(host_.commands.StrayAnswers(), 0u);
}

}  // namespace
}  // namespace sim
