// The phase-detection filter in the product image: made with the process back end at the
// controller's start, it takes the host's phase-detection properties through the channel property
// commands, logging each as it applies or ignores it, and the focus hint and the debug field; no
// property of it is readable, and with the back end gone after the stop its properties are refused
// again.

#include "irisk/abi/command_ids.h"
#include "irisk/abi/global_commands.h"
#include "tests/irisk/fixtures.h"

namespace sim {
namespace {

constexpr uint16_t kDone = irisk::kCIspCmdStatusDone;
constexpr uint32_t kChannel = 0;
constexpr uint32_t kProtocol = 0x780;
constexpr uint32_t kMultiCamBehavior = 0x784;

class IriskPdaf : public IriskImage {
 protected:
  IriskPdaf() { host_.Boot(); }

  uint16_t StartStop(uint16_t id) { return StreamsStartStop(id, 1u << kChannel); }
  uint16_t PropertyWrite(uint32_t property, uint32_t value) {
    return ChannelPropertyWrite(kChannel, property, value);
  }
  uint16_t PropertyRead(uint32_t property) {
    std::vector<uint8_t> payload(8);
    std::memcpy(payload.data(), &property, 4);
    return commands_.SendChannel(irisk::CISP_CMD_CH_PROPERTY_READ, kChannel, payload).status;
  }

  IriskCommands& commands_ = host_.commands;
};

TEST_F(IriskPdaf, TheHostsPropertiesReachTheFilterOfTheBackEnd) {
  EXPECT_NE(PropertyWrite(kProtocol, 0), kDone);  // no back end, no filter
  ASSERT_EQ(StartStop(irisk::CISP_CMD_START), kDone);
  EXPECT_EQ(PropertyWrite(kProtocol, 0), kDone);
  EXPECT_TRUE(HasLogged("PDAF: protocol(LOCAL)"));
  EXPECT_EQ(PropertyWrite(kMultiCamBehavior, 7), kDone);
  EXPECT_TRUE(HasLogged("PDAF: multiCamBehavior(value=0x00000007) ignored"));
  EXPECT_NE(PropertyRead(kProtocol), kDone);
  // A focus hint and the debug field reach the filter too, answered as the controller answers.
  EXPECT_EQ(commands_.SendChannel(irisk::CISP_CMD_ORVAK_CH_AF_FOCUS_HINT, kChannel, {}).status,
            kDone);
  const std::vector<uint8_t> debugOn = {14, 0, 1, 0, 0, 0, 0, 0};
  EXPECT_EQ(commands_.SendChannel(irisk::CISP_CMD_CH_META_DATA_ENABLE, kChannel, debugOn).status,
            kDone);
  ASSERT_EQ(StartStop(irisk::CISP_CMD_STOP), kDone);
  EXPECT_NE(PropertyWrite(kProtocol, 2), kDone);
  EXPECT_EQ(commands_.StrayAnswers(), 0u);
}

}  // namespace
}  // namespace sim
