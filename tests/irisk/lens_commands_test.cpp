// The lens controller in the real image, on board 174: discovery finds the focus actuator that
// the rear camera's module names in its memory, and at CISP_CMD_START the capture core hands it
// to the lens controller; the host's lens commands come back with their payloads.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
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
constexpr uint32_t kBoard = 174;
constexpr uint32_t kRear = 0;   // its IMX343's module carries the AD5816 on bus 0
constexpr uint32_t kFront = 2;  // its IMX354's module has no actuator

class IriskLensCommands : public IriskImage {
 protected:
  IriskLensCommands() { host_.Boot({.platform_id = kBoard}); }

  uint16_t StartStop(uint16_t id) { return StreamsStartStop(id, 1u << kRear | 1u << kFront); }

  template <typename Reply>
  IriskCommands::Answer Ask(uint16_t id, uint32_t channel,
                            const std::vector<uint8_t>& payload = {}) {
    return host_.commands.SendChannel(id, channel, payload, sizeof(Reply));
  }
};

TEST_F(IriskLensCommands, TheRearCameraTakesItsModulesFocusActuatorToTheLensController) {
  ASSERT_EQ(StartStop(irisk::CISP_CMD_START), kDone);

  // The module names its actuator, and the AD5816's probe takes the chip and brings it up.
  const auto rear = std::ranges::find_if(host_.board.lenses, [](const IriskBoard::Lens& lens) {
    return lens.focus != nullptr && lens.focus->kind().name == "AD5816";
  });
  ASSERT_NE(rear, host_.board.lenses.end());
  const std::vector<RegisterFileChip::Write>& writes = rear->focus->registers.writes();
  EXPECT_TRUE(std::ranges::any_of(writes, [](const RegisterFileChip::Write& write) {
    return write.reg == 0x02 && write.value == 0x0E && !write.refused;
  })) << "the bring-up's control word";
  EXPECT_THAT(host_.debug.Info("BackWideAF"), HasSubstr("sfr chart distance inf, macro"));

  // The actuator answers the lens temperature through the camera's lens driver, in 1/100 °C.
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
  EXPECT_EQ(ChannelCommand(irisk::CISP_CMD_CH_LC_DYNAMIC_VOLTAGE_MARGIN_SET, kRear, 64), kDone);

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

// The placeholder sensor's module record names no actuator, so board 172's tele camera, whose
// DW9718 sits on bus 6, walks no focus probe: nothing reaches the chip, and the camera has no lens
// temperature.
class IriskPlaceholderFocus : public IriskImage {};

TEST_F(IriskPlaceholderFocus, APlaceholderModuleNamesNoActuatorSoNoFocusProbeRuns) {
  constexpr uint32_t kTele = 1;
  constexpr uint32_t kPlaceholder = 0xBEEF;  // the sensor-install selector of the placeholder
  host_.Boot({.platform_id = 172});
  std::vector<uint8_t> payload(sizeof kPlaceholder);
  std::memcpy(payload.data(), &kPlaceholder, sizeof kPlaceholder);
  ASSERT_EQ(
      host_.commands.SendChannel(irisk::CISP_CMD_CH_SENSOR_INSTALL, kTele, payload, 64).status,
      kDone);
  ASSERT_EQ(StreamsStartStop(irisk::CISP_CMD_START, 1u << kTele), kDone);

  const auto tele = std::ranges::find_if(host_.board.lenses, [](const IriskBoard::Lens& lens) {
    return lens.focus != nullptr && lens.focus->kind().name == "DW9718";
  });
  ASSERT_NE(tele, host_.board.lenses.end());
  EXPECT_TRUE(tele->focus->registers.writes().empty());
  EXPECT_NE(host_.commands
                .SendChannel(irisk::CISP_CMD_CH_LENS_TEMPERATURE_GET, kTele, {},
                             sizeof(irisk::sCIspCmdChWord))
                .status,
            kDone);

  ASSERT_EQ(StreamsStartStop(irisk::CISP_CMD_STOP, 1u << kTele), kDone);
  EXPECT_EQ(host_.commands.StrayAnswers(), 0u);
}

}  // namespace
}  // namespace sim
