// The product image's sensor discovery on the default board: each rear camera's core walks the
// generic probe table on its channel's bus as the capture wrapper builds it, and a chip that
// answers at the IMX248's address with its identity becomes channel 0's sensor; its start-up
// settings go out when the channel starts.

#include <gmock/gmock.h>

#include <algorithm>
#include <vector>

#include "irisk/abi/command_ids.h"
#include "irisk/abi/global_commands.h"
#include "irisk/abi/sensor_imx248.h"
#include "sim/devices/buses/i2c_register_chip.h"
#include "tests/irisk/fixtures.h"

namespace sim {
namespace {

constexpr uint16_t kDone = irisk::kCIspCmdStatusDone;
constexpr uint32_t kSensorBus = 0;  // channel 0's, on the default board
constexpr size_t kStartListEntries = 89;
/// The master's command words that open the identity read: 0x36 to write, register 0x0000, then
/// 0x36 to read.
const std::vector<uint32_t> kIdentityRead = {0x16C, 0x00, 0x00, 0x16D};

class IriskSensorDiscovery : public IriskImage {
 protected:
  IriskSensorDiscovery() {
    sensor_.registers[irisk::imx248::kChipId] = irisk::imx248::kChipIdHigh;
    sensor_.registers[irisk::imx248::kChipId + 1] = irisk::imx248::kChipIdLow;
    sensor_.on_write = [this](uint32_t reg) {
      writes_.push_back({static_cast<uint16_t>(reg), sensor_.registers[reg]});
    };
  }

  void Boot() {
    host_.board.smb[kSensorBus].Attach(irisk::imx248::kBusAddress, sensor_);
    host_.Boot();
  }
  uint16_t Register16(uint16_t reg) const {
    return static_cast<uint16_t>(sensor_.registers[reg] << 8 | sensor_.registers[reg + 1]);
  }
  /// Whether the master's words hold `run` in a row.
  bool WireHolds(const std::vector<uint32_t>& run) const {
    const std::vector<uint32_t>& words = host_.board.smb[kSensorBus].words_taken();
    return std::search(words.begin(), words.end(), run.begin(), run.end()) != words.end();
  }

  /// Starts the streams of channel 0 with its first configuration.
  void ChannelStart() {
    irisk::sCIspCmdStart start{};
    start.word = 1u << 4 | 1;  // mode 1: the streams named, here channel 0's
    ASSERT_EQ(host_.commands.Send(irisk::CISP_CMD_START, start).header.status, kDone);
    const std::vector<uint8_t> configuration(sizeof(uint32_t));
    ASSERT_EQ(
        host_.commands.SendChannel(irisk::CISP_CMD_CH_CAMERA_CONFIG_SELECT, 0, configuration, 64)
            .status,
        kDone);
    ASSERT_EQ(host_.commands.SendChannel(irisk::CISP_CMD_CH_START, 0, configuration, 64).status,
              kDone);
  }

  struct Write {
    uint16_t reg;
    uint8_t value;
    bool operator==(const Write&) const = default;
  };

  I2cRegisterChip sensor_{2};
  std::vector<Write> writes_;  // each register as it is stored
};

TEST_F(IriskSensorDiscovery, ASensorWithTheIdentityAtItsAddressIsChannelZerosSensor) {
  Boot();
  EXPECT_TRUE(HasLogged("CImageCaptureCore::SensorDiscover"));
  EXPECT_TRUE(WireHolds(kIdentityRead));
  EXPECT_FALSE(HasLogged("No sensor found on channel 0 !"));
  // Channel 1 probes its own bus, where nothing answers, and runs without a sensor.
  EXPECT_TRUE(HasLogged("No sensor found on channel 1 !"));
  // Nothing is written before the channel starts.
  EXPECT_TRUE(writes_.empty());
}

TEST_F(IriskSensorDiscovery, TheChannelStartResetsTheSensorSendsItsStartListAndStreams) {
  Boot();
  ChannelStart();
  chip_.RunFor(100 * kMillisecond);
  using irisk::imx248::kAccessCodes;
  ASSERT_GE(writes_.size(), 6 + kStartListEntries + 1);
  EXPECT_THAT(std::vector(writes_.begin(), writes_.begin() + 6),
              testing::ElementsAre(Write{irisk::imx248::kModeSelect, 0},
                                   Write{irisk::imx248::kSoftwareReset, 1},
                                   Write{kAccessCodes[0].address, kAccessCodes[0].value},
                                   Write{kAccessCodes[1].address, kAccessCodes[1].value},
                                   Write{kAccessCodes[2].address, kAccessCodes[2].value},
                                   Write{kAccessCodes[3].address, kAccessCodes[3].value}));
  // The start list, first to last, with the mode's timing and size in it.
  EXPECT_EQ(writes_[6].reg, 0x0114);
  EXPECT_EQ(writes_[6 + kStartListEntries - 1].reg, 0xD257);
  EXPECT_EQ(Register16(irisk::imx248::kLineLength), 1428);
  EXPECT_EQ(Register16(irisk::imx248::kOutputWidth), 1296);
  EXPECT_EQ(Register16(irisk::imx248::kOutputHeight), 736);
  // The frame length stands at the mode's, and the last write turns the stream on.
  EXPECT_EQ(Register16(irisk::imx248::kFrameLength), 896);
  EXPECT_EQ(writes_.back(), (Write{irisk::imx248::kModeSelect, 1}));
}

TEST_F(IriskSensorDiscovery, AnotherIdentityAtTheAddressIsNoSensor) {
  sensor_.registers[irisk::imx248::kChipId + 1] = 0x49;
  Boot();
  EXPECT_TRUE(WireHolds(kIdentityRead));
  EXPECT_TRUE(HasLogged("No sensor found on channel 0 !"));
}

}  // namespace
}  // namespace sim
