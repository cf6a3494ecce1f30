// The fake IMX303 and IMX314 that the host installs on a channel of the default board: the capture
// core's fake-sensor table builds the driver on the dummy bus with a simulated core, the driver
// takes its module from the empty probe record, and the channel's start applies its mode there and
// stops cleanly.

#include <cstring>
#include <optional>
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
constexpr uint32_t kImx303 = 0x303;
constexpr uint32_t kPlaceholder = 0xBEEF;  // the capture core's own stand-in sensor
constexpr uint32_t kChannel = 1;           // the default board has no sensor there
constexpr Time kStopTimeout = 20 * kSecond;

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

  std::optional<IriskStreams> streams_;
};

TEST_F(IriskFakeSensor, TheInstalledIMX303StartsAndStopsOnTheDummyBus) {
  // The channel takes its placeholder, an install adopts it, and the next asks the fake-sensor
  // table.
  ASSERT_EQ(ChannelCommand(irisk::CISP_CMD_CH_SENSOR_INSTALL, kChannel, kPlaceholder), kDone);
  ASSERT_EQ(ChannelCommand(irisk::CISP_CMD_CH_SENSOR_INSTALL, kChannel, kImx303), kDone);
  ASSERT_EQ(ChannelCommand(irisk::CISP_CMD_CH_SENSOR_INSTALL, kChannel, kImx303), kDone);
  const std::string sensor = host_.debug.Info("FakeSensor");
  EXPECT_THAT(sensor, HasSubstr("NVM data size: 4096"));

  ASSERT_EQ(Streams(irisk::CISP_CMD_START, 1u << kChannel), kDone);
  ASSERT_EQ(ChannelCommand(irisk::CISP_CMD_CH_CAMERA_CONFIG_SELECT, kChannel), kDone);
  uint32_t meta = 0;
  for (const auto& pool : streams_->Pools(kChannel)) {
    if (pool.poolId == IriskStreams::PoolId(kChannel, IriskStreams::kMetaDataKind)) {
      meta = pool.size;
    }
  }
  ASSERT_TRUE(PreviewStreamPrepare(*streams_, kChannel, meta, 640, 480, 3));
  // The start applies the mode on the dummy bus, where the sensor's output patch never reports
  // ready: its wait of 100 reads, 10 ms apart, runs out.
  ASSERT_EQ(ChannelCommand(irisk::CISP_CMD_CH_START, kChannel, 0, kStopTimeout), kDone);
  EXPECT_TRUE(HasLogged("TIMEOUT in FW Update ready!"));
  EXPECT_THAT(host_.debug.Info("FakeSensor"), HasSubstr("Main Clock: 1603200000"));

  // The default board has no serial link on the channel: training fails, and says so, and the
  // start goes on.
  EXPECT_TRUE(HasLogged("LPDP full link training had failed: 0x00"));
  EXPECT_EQ(ChannelCommand(irisk::CISP_CMD_CH_STOP, kChannel, 0, kStopTimeout), kDone);
  EXPECT_EQ(ChannelCommand(irisk::CISP_CMD_CH_BUFFER_RETURN, kChannel), kDone);
  channels_.RunUntilQuiet();
  EXPECT_EQ(Streams(irisk::CISP_CMD_STOP, 1u << kChannel), kDone);
  EXPECT_EQ(streams_->Outstanding(), 0u);
}

// The second row of the fake-sensor table: the IMX303's probe declines the selector, the IMX314's
// builds its driver on the dummy bus, and the start applies its ES1 mode there.
TEST_F(IriskFakeSensor, TheInstalledIMX314StartsAndStopsOnTheDummyBus) {
  constexpr uint32_t kImx314 = 0x314;
  ASSERT_EQ(ChannelCommand(irisk::CISP_CMD_CH_SENSOR_INSTALL, kChannel, kPlaceholder), kDone);
  ASSERT_EQ(ChannelCommand(irisk::CISP_CMD_CH_SENSOR_INSTALL, kChannel, kImx314), kDone);
  ASSERT_EQ(ChannelCommand(irisk::CISP_CMD_CH_SENSOR_INSTALL, kChannel, kImx314), kDone);
  EXPECT_THAT(host_.debug.Info("FakeSensor"), HasSubstr("NVM data size: 2176"));

  ASSERT_EQ(Streams(irisk::CISP_CMD_START, 1u << kChannel), kDone);
  ASSERT_EQ(ChannelCommand(irisk::CISP_CMD_CH_CAMERA_CONFIG_SELECT, kChannel), kDone);
  uint32_t meta = 0;
  for (const auto& pool : streams_->Pools(kChannel)) {
    if (pool.poolId == IriskStreams::PoolId(kChannel, IriskStreams::kMetaDataKind)) {
      meta = pool.size;
    }
  }
  ASSERT_TRUE(PreviewStreamPrepare(*streams_, kChannel, meta, 640, 480, 3));
  ASSERT_EQ(ChannelCommand(irisk::CISP_CMD_CH_START, kChannel, 0, kStopTimeout), kDone);
  EXPECT_TRUE(HasLogged("XW ES1 Sensor C0000 Config FW Ver: 0.2.3, Cfg#: 0"));
  EXPECT_THAT(host_.debug.Info("FakeSensor"), HasSubstr("Main Clock: 349714284"));
  EXPECT_EQ(ChannelCommand(irisk::CISP_CMD_CH_STOP, kChannel, 0, kStopTimeout), kDone);
  EXPECT_EQ(ChannelCommand(irisk::CISP_CMD_CH_BUFFER_RETURN, kChannel), kDone);
  channels_.RunUntilQuiet();
  EXPECT_EQ(Streams(irisk::CISP_CMD_STOP, 1u << kChannel), kDone);
  EXPECT_EQ(streams_->Outstanding(), 0u);
}

}  // namespace
}  // namespace sim
