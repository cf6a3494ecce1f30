// A channel's life in the product image as the host drives it: the controller's start, the
// configuration selection, the channel's start and stop, and the controller's stop, each
// answered once, round after round.

#include "irisk/abi/command_ids.h"
#include "irisk/abi/global_commands.h"
#include "tests/irisk/fixtures.h"

namespace sim {
namespace {

constexpr uint16_t kDone = irisk::kCIspCmdStatusDone;
constexpr uint16_t kNotAccepted = irisk::kCIspCmdStatusNotAccepted;

class IriskChannelLifecycle : public IriskImage {
 protected:
  IriskChannelLifecycle() { host_.Boot(); }

  uint16_t StartStop(uint16_t id, uint32_t streams) {
    irisk::sCIspCmdStart command{};
    command.word = streams << 4 | 1;
    return host_.commands.Send(id, command).header.status;
  }
  uint16_t OnChannel(uint16_t id, uint32_t channel, uint32_t word = 0) {
    std::vector<uint8_t> payload(4);
    std::memcpy(payload.data(), &word, sizeof word);
    return host_.commands.SendChannel(id, channel, payload, 64).status;
  }

  IriskCommands& commands_ = host_.commands;
};

// Each command waits for its own answer; none comes twice and none is left over. Until the
// capture core finds a sensor on a camera, the stream is not set up at the start: its
// configuration selection fails and its start is not taken.
TEST_F(IriskChannelLifecycle, EachStepOfAChannelsLifeIsAnsweredOnce) {
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    EXPECT_EQ(StartStop(irisk::CISP_CMD_START, 1u << 0), kDone);
    const uint16_t select = OnChannel(irisk::CISP_CMD_CH_CAMERA_CONFIG_SELECT, 0, 0);
    const uint16_t start = OnChannel(irisk::CISP_CMD_CH_START, 0);
    const uint16_t stop = OnChannel(irisk::CISP_CMD_CH_STOP, 0);
    if (HasLogged("ch[0] sensor not available")) {
      EXPECT_NE(select, kDone);
      EXPECT_EQ(start, kNotAccepted);
    } else {
      EXPECT_EQ(select, kDone);
      EXPECT_EQ(start, kDone);
      EXPECT_EQ(stop, kDone);
    }
    EXPECT_EQ(StartStop(irisk::CISP_CMD_STOP, 1u << 0), kDone);
    EXPECT_EQ(commands_.StrayAnswers(), 0u);
  }
  EXPECT_TRUE(HasLogged("[ISP] CTRL READY"));
}

}  // namespace
}  // namespace sim
