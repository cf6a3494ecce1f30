// The frame history in the product image, as the host reaches it: made with the back end at
// CISP_CMD_START, and its channel commands answered by it rather than refused.

#include <cstring>

#include "irisk/abi/command_ids.h"
#include "irisk/abi/global_commands.h"
#include "tests/irisk/fixtures.h"

namespace sim {
namespace {

using testing::HasSubstr;

constexpr uint16_t kDone = irisk::kCIspCmdStatusDone;
constexpr uint16_t kFailed = 1;

class IriskFrameHistory : public IriskImage {
 protected:
  IriskFrameHistory() {
    host_.Boot();
    const uint32_t placeholder = 0xBEEF;
    EXPECT_EQ(host_.commands
                  .SendChannel(irisk::CISP_CMD_CH_SENSOR_INSTALL, 0,
                               std::span(reinterpret_cast<const uint8_t*>(&placeholder), 4))
                  .status,
              kDone);
    irisk::sCIspCmdStart command{};
    command.word = 1u << 4 | 1;
    EXPECT_EQ(host_.commands.Send(irisk::CISP_CMD_START, command).header.status, kDone);
  }
  IriskCommands::Answer Send(uint16_t id, std::vector<uint8_t> payload, uint32_t room = 0) {
    return host_.commands.SendChannel(id, 0, payload, room);
  }
};

// The depth, the delayed frame and the suspension are taken; the range of an empty history is
// zero; a capture from it has nothing to take and fails.
TEST_F(IriskFrameHistory, ItsChannelCommandsReachIt) {
  const std::string tree = host_.debug.ObjectReport(
      vrm::eDebugRequest::kObjectTree,
      host_.debug.Call<vrm::sDebugWellKnownObject>(vrm::eDebugRequest::kRoot).object.handle);
  EXPECT_THAT(tree, HasSubstr(" - FlowTimeMachine\n"));
  EXPECT_EQ(Send(irisk::CISP_CMD_CH_TIMEMACHINE_DEPTH_SET, {3, 0, 2, 0}).status, kDone);
  EXPECT_EQ(Send(irisk::CISP_CMD_CH_TIMEMACHINE_ATTACH_OLD_FRAME, {1, 0}).status, kDone);
  EXPECT_EQ(Send(irisk::CISP_CMD_CH_TIMEMACHINE_SUSPEND_QUEUE, {0, 0}).status, kDone);
  const auto range = Send(irisk::CISP_CMD_CH_TIMEMACHINE_PTS_RANGE_GET, {}, 0x1C);
  ASSERT_EQ(range.status, kDone);
  ASSERT_GE(range.bytes.size(), 0x1Cu);
  uint64_t bounds[2];
  std::memcpy(bounds, range.bytes.data() + 0x0C, sizeof(bounds));
  EXPECT_EQ(bounds[0], 0u);
  EXPECT_EQ(bounds[1], 0u);
  std::vector<uint8_t> capture(0x1E - 0x0C + 2, 0);
  capture[2] = 1;  // one frame
  EXPECT_EQ(Send(irisk::CISP_CMD_CH_TIMEMACHINE_CAPTURE_NOW, capture).status, kFailed);
  capture[2] = 9;  // more than a request holds
  EXPECT_EQ(Send(irisk::CISP_CMD_CH_TIMEMACHINE_CAPTURE_NOW, capture).status, kFailed);
}

}  // namespace
}  // namespace sim
