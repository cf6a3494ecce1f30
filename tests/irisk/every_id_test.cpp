// Every command id of the host interface against the product image, with stream 0 set up on the
// placeholder sensor: each is answered exactly once and the image stays up; the ids that no layer
// handles are reported as unknown and fail, and so does every id reported as unknown.

#include <set>
#include <string>

#include "irisk/abi/command_ids.h"
#include "irisk/abi/command_names.h"
#include "irisk/abi/global_commands.h"
#include "irisk/controller/channel_command_sets.h"
#include "irisk/controller/tests/unhandled_ids.h"
#include "tests/irisk/fixtures.h"

namespace sim {
namespace {

constexpr uint16_t kDone = irisk::kCIspCmdStatusDone;
constexpr uint16_t kFailed = irisk::kCIspCmdStatusFailed;
constexpr uint32_t kPlaceholderSensor = 0xBEEF;  // the sensor-install selector of the placeholder
constexpr uint32_t kRoom = 0x1200;
// A stop of the placeholder's stream is answered at its next frame done, which is up to a frame
// period of half a second away. The stream that the standby's resume starts runs to the end of the
// sweep, and its frames carry no statistics: the statistics filter refuses a gamma table that no
// frame has programmed after two seconds.
constexpr Time kAnswerWait = 3 * kSecond;

// Those that end the power, stop, reset or start the controller or the stream, which the rest
// needs as it is; the power manager's, whose registers are the host's to name; and the neural
// engine's endpoint, whose rings are the host's too.
const std::set<uint32_t> kLeftOut = {
    irisk::CISP_CMD_START,
    irisk::CISP_CMD_STOP,
    irisk::CISP_CMD_RESET,
    irisk::CISP_CMD_POWER_DOWN,
    irisk::CISP_CMD_SUSPEND,
    irisk::CISP_CMD_CH_START,
    irisk::CISP_CMD_CH_STOP,
    irisk::CISP_CMD_ENRIK_CTRL_SET,
    irisk::CISP_CMD_IPC_ENDPOINT_SET,
    irisk::CISP_CMD_IPC_ENDPOINT_UNSET,
};

class IriskEveryId : public IriskImage {
 protected:
  IriskEveryId() { host_.Boot(); }
};

TEST_F(IriskEveryId, EachIdIsAnsweredOnceAndTheUnhandledOnesAsUnknown) {
  std::vector<uint8_t> install(4);
  std::memcpy(install.data(), &kPlaceholderSensor, sizeof kPlaceholderSensor);
  ASSERT_EQ(host_.commands.SendChannel(irisk::CISP_CMD_CH_SENSOR_INSTALL, 0, install, 64).status,
            kDone);
  irisk::sCIspCmdStart start{};
  start.word = 1u << 4 | 1;
  ASSERT_EQ(host_.commands.Send(irisk::CISP_CMD_START, start).header.status, kDone);
  channels_.RunUntilQuiet();

  size_t sent = 0;
  size_t unknown = 0;
  for (const irisk::sCIspCmdName& entry : irisk::kCIspCmdNames) {
    if (kLeftOut.count(entry.id) != 0) {
      continue;
    }
    SCOPED_TRACE(entry.name);
    std::vector<uint8_t> message(kRoom);
    irisk::sCIspCmdChHeader head{};
    head.header.id = static_cast<irisk::eCIspCmdID>(entry.id);
    std::memcpy(message.data(), &head, sizeof head);
    // Awaited one by one: a second answer to a slot, or none, shows at once.
    const IriskCommands::Answer answer =
        host_.commands.Await(host_.commands.Post(message, kRoom), kAnswerWait);
    ++sent;
    channels_.DrainLogBuffer();
    const bool reported = HasLogged(fmt::format("CMD = {:#04x}: UNKNOWN COMMAND", entry.id));
    unknown += reported ? 1 : 0;
    if (reported) {
      EXPECT_EQ(answer.status, kFailed);
    }
    // Stream 0 has no focus: the focus group's ids are not valid for it, and end before the
    // layers look them up.
    if (irisk::testing::kUnhandled.count(entry.id) != 0 &&
        !irisk::InCommandSet(irisk::kFocusSet, entry.id)) {
      EXPECT_TRUE(reported);
      EXPECT_EQ(answer.status, kFailed);
    }
  }
  EXPECT_EQ(sent, 861u - kLeftOut.size());
  EXPECT_GE(unknown, irisk::testing::kUnhandled.size() - 2);
  EXPECT_EQ(host_.commands.StrayAnswers(), 0u);
  EXPECT_EQ(host_.commands.ConfigGet().header.status, kDone);
}

}  // namespace
}  // namespace sim
