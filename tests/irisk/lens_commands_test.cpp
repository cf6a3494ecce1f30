// The lens controller in the real image: the flow makes it at CISP_CMD_START, the rear camera's
// capture core hands it the focus actuator that discovery found on the camera's bus, and the
// host's lens commands come back with their payloads.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "irisk/abi/channel_commands.h"
#include "irisk/abi/lens_channel_commands.h"
#include "tests/irisk/fixtures.h"

namespace {

using testing::HasSubstr;

constexpr uint16_t kDone = irisk::kCIspCmdStatusDone;
constexpr uint32_t kRear = 0;  // the default board's camera with a focus actuator
constexpr uint32_t kFront = 2;

constexpr uint32_t kPlaceholder = 0xBEEF;  // the sensor-install selector of the placeholder

class IriskLensCommands : public IriskImage {
 protected:
  IriskLensCommands() {
    host_.board.imx248.SetPowered(false);
    host_.Boot({});
    for (uint32_t channel : {kRear, kFront}) {
      std::vector<uint8_t> payload(sizeof kPlaceholder);
      std::memcpy(payload.data(), &kPlaceholder, sizeof kPlaceholder);
      EXPECT_EQ(host_.commands.SendChannel(irisk::CISP_CMD_CH_SENSOR_INSTALL, channel, payload, 64)
                    .status,
                kDone);
    }
  }

  uint16_t StartStop(uint16_t id) { return StreamsStartStop(id, 1u << kRear | 1u << kFront); }

  template <typename Reply>
  IriskCommands::Answer Ask(uint16_t id, uint32_t channel,
                            const std::vector<uint8_t>& payload = {}) {
    return host_.commands.SendChannel(id, channel, payload, sizeof(Reply));
  }
};

TEST_F(IriskLensCommands, TheRearCameraTakesItsFocusActuatorToTheLensController) {
  ASSERT_EQ(StartStop(irisk::CISP_CMD_START), kDone);

  // The actuator answers the lens temperature through the rear camera's driver, in 1/100 °C.
  const auto temperature =
      Ask<irisk::sCIspCmdChWord>(irisk::CISP_CMD_CH_LENS_TEMPERATURE_GET, kRear);
  EXPECT_EQ(temperature.status, kDone);
  EXPECT_EQ(temperature.As<irisk::sCIspCmdChWord>().value, 2500u);

  // A lens property written and read back through the driver.
  ASSERT_EQ(ChannelPropertyWrite(kRear, 0x5C4, 1), kDone);
  const uint32_t read[] = {0x5C4, 0};
  std::vector<uint8_t> payload(sizeof read);
  std::memcpy(payload.data(), read, sizeof read);
  const auto property =
      host_.commands.SendChannel(irisk::CISP_CMD_CH_PROPERTY_READ, kRear, payload, 64);
  EXPECT_EQ(property.status, kDone);
  EXPECT_EQ(property.As<irisk::sCIspCmdChWordPair>().second, 1u);

  // The supply's switch and margin are the controller's, for any channel.
  EXPECT_EQ(ChannelCommand(irisk::CISP_CMD_CH_LC_DYNAMIC_VOLTAGE_ENABLE, kRear, 1), kDone);
  EXPECT_TRUE(HasLogged("Enable Dynamic Voltage to [1]"));
  EXPECT_EQ(ChannelCommand(irisk::CISP_CMD_CH_LC_DYNAMIC_VOLTAGE_MARGIN_SET, kRear, 64), kDone);
  EXPECT_TRUE(HasLogged("Set Dynamic Voltage Margin to  [0.250000]"));

  // A camera without a stabiliser or position sensor refuses their commands; one without a
  // focus actuator has no lens temperature.
  EXPECT_NE(Ask<irisk::sCIspCmdChOisPosition>(irisk::CISP_CMD_CH_OIS_POSITION_SET, kRear,
                                              std::vector<uint8_t>(8, 0))
                .status,
            kDone);
  EXPECT_NE(ChannelCommand(irisk::CISP_CMD_CH_APS_RUN_MODE_SET, kRear, 1), kDone);
  EXPECT_NE(Ask<irisk::sCIspCmdChWord>(irisk::CISP_CMD_CH_LENS_TEMPERATURE_GET, kFront).status,
            kDone);

  ASSERT_EQ(StartStop(irisk::CISP_CMD_STOP), kDone);
  EXPECT_EQ(host_.commands.StrayAnswers(), 0u);
}

}  // namespace
