// The lens controller in the real image, on board 172: at CISP_CMD_START the tele camera's
// capture core hands it the focus actuator that discovery found on the camera's bus, and the
// host's lens commands come back with their payloads.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "irisk/abi/channel_commands.h"
#include "irisk/abi/command_ids.h"
#include "irisk/abi/global_commands.h"
#include "irisk/abi/lens_channel_commands.h"
#include "tests/irisk/fixtures.h"

namespace sim {
namespace {

using testing::HasSubstr;

constexpr uint16_t kDone = irisk::kCIspCmdStatusDone;
constexpr uint32_t kBoard = 172;
constexpr uint32_t kTele = 1;  // its DW9718 on bus 6
constexpr uint32_t kFront = 2;

constexpr uint32_t kPlaceholder = 0xBEEF;  // the sensor-install selector of the placeholder

class IriskLensCommands : public IriskImage {
 protected:
  IriskLensCommands() {
    host_.Boot({.platform_id = kBoard});
    for (uint32_t channel : {kTele, kFront}) {
      std::vector<uint8_t> payload(sizeof kPlaceholder);
      std::memcpy(payload.data(), &kPlaceholder, sizeof kPlaceholder);
      EXPECT_EQ(host_.commands.SendChannel(irisk::CISP_CMD_CH_SENSOR_INSTALL, channel, payload, 64)
                    .status,
                kDone);
    }
  }

  uint16_t StartStop(uint16_t id) { return StreamsStartStop(id, 1u << kTele | 1u << kFront); }

  template <typename Reply>
  IriskCommands::Answer Ask(uint16_t id, uint32_t channel,
                            const std::vector<uint8_t>& payload = {}) {
    return host_.commands.SendChannel(id, channel, payload, sizeof(Reply));
  }
};

TEST_F(IriskLensCommands, TheTeleCameraTakesItsFocusActuatorToTheLensController) {
  ASSERT_EQ(StartStop(irisk::CISP_CMD_START), kDone);

  // The actuator answers the lens temperature through the camera's lens driver, in 1/100 °C.
  const auto temperature =
      Ask<irisk::sCIspCmdChWord>(irisk::CISP_CMD_CH_LENS_TEMPERATURE_GET, kTele);
  EXPECT_EQ(temperature.status, kDone);
  EXPECT_EQ(temperature.As<irisk::sCIspCmdChWord>().value, 2500u);

  // A lens property written and read back through the driver.
  ASSERT_EQ(ChannelPropertyWrite(kTele, 0x5C4, 1), kDone);
  const uint32_t read[] = {0x5C4, 0};
  std::vector<uint8_t> payload(sizeof read);
  std::memcpy(payload.data(), read, sizeof read);
  const auto property =
      host_.commands.SendChannel(irisk::CISP_CMD_CH_PROPERTY_READ, kTele, payload, 64);
  EXPECT_EQ(property.status, kDone);
  EXPECT_EQ(property.As<irisk::sCIspCmdChWordPair>().second, 1u);

  // The supply's switch and margin are the controller's, for any channel.
  EXPECT_EQ(ChannelCommand(irisk::CISP_CMD_CH_LC_DYNAMIC_VOLTAGE_ENABLE, kTele, 1), kDone);
  EXPECT_EQ(ChannelCommand(irisk::CISP_CMD_CH_LC_DYNAMIC_VOLTAGE_MARGIN_SET, kTele, 64), kDone);

  // A camera without a stabiliser or position sensor refuses their commands; one without a
  // focus actuator has no lens temperature.
  EXPECT_NE(Ask<irisk::sCIspCmdChOisPosition>(irisk::CISP_CMD_CH_OIS_POSITION_SET, kTele,
                                              std::vector<uint8_t>(8, 0))
                .status,
            kDone);
  EXPECT_NE(ChannelCommand(irisk::CISP_CMD_CH_APS_RUN_MODE_SET, kTele, 1), kDone);
  EXPECT_NE(Ask<irisk::sCIspCmdChWord>(irisk::CISP_CMD_CH_LENS_TEMPERATURE_GET, kFront).status,
            kDone);

  ASSERT_EQ(StartStop(irisk::CISP_CMD_STOP), kDone);
  EXPECT_EQ(host_.commands.StrayAnswers(), 0u);
}

}  // namespace
}  // namespace sim
