// The small algorithm filters of the process back end in the product image: the host reaches the
// finger-occlusion detector's switch and the keypoint loop's properties through the channel
// commands once the controller's start has made them, and the detector neither before it nor after
// the stop; the blur metric's properties reach no filter on this board, whose sensors do not ask
// for one.

#include <gmock/gmock.h>

#include <cstring>
#include <vector>

#include "irisk/abi/command_ids.h"
#include "irisk/abi/global_commands.h"
#include "tests/irisk/fixtures.h"

namespace sim {
namespace {

constexpr uint16_t kDone = irisk::kCIspCmdStatusDone;
constexpr uint32_t kChannel = 0;
constexpr size_t kHead = 12;  // the command's head and its channel word
// The keypoint loop's low magnitude, 200 after every start, and the blur metric's dump count.
constexpr uint32_t kKeypointLowMagnitude = 4743;
constexpr uint32_t kBlurWrite = 0x6701;
// What the host puts where a read's value goes.
constexpr uint8_t kUntouchedByte = 0xEE;
constexpr int64_t kUntouched = 0xEEEEEEEE;

class IriskSmallFilters : public IriskImage {
 protected:
  IriskSmallFilters() { host_.Boot(); }

  uint16_t StartStop(uint16_t id) { return StreamsStartStop(id, 0x3F); }  // the six channels
  uint16_t PropertyWrite(uint32_t property, uint32_t value) {
    return ChannelPropertyWrite(kChannel, property, value);
  }
  /// The value read back, or -1 when the read is refused.
  int64_t PropertyRead(uint32_t property) {
    std::vector<uint8_t> payload(8, kUntouchedByte);
    std::memcpy(payload.data(), &property, 4);
    const IriskCommands::Answer answer =
        commands_.SendChannel(irisk::CISP_CMD_CH_PROPERTY_READ, kChannel, payload, 0x14);
    if (answer.status != kDone || answer.bytes.size() < kHead + 8) {
      return -1;
    }
    uint32_t value = 0;
    std::memcpy(&value, answer.bytes.data() + kHead + 4, 4);
    return value;
  }
  /// The detector's switch as the host reads it, or -1 when the read is refused.
  int FodEnabled() {
    const IriskCommands::Answer answer =
        commands_.SendChannel(irisk::CISP_CMD_CH_FOD_ENABLE_GET, kChannel, {}, kHead + 1);
    return answer.status == kDone && answer.bytes.size() > kHead ? answer.bytes[kHead] : -1;
  }
  uint16_t FodEnable(uint8_t on) {
    const std::vector<uint8_t> payload = {on};
    return commands_.SendChannel(irisk::CISP_CMD_CH_FOD_ENABLE, kChannel, payload).status;
  }

  IriskCommands& commands_ = host_.commands;
};

TEST_F(IriskSmallFilters, TheHostReachesTheFiltersOfTheBackEndWhileItStands) {
  EXPECT_NE(FodEnable(1), kDone);  // no back end, no detector
  EXPECT_EQ(FodEnabled(), -1);
  ASSERT_EQ(StartStop(irisk::CISP_CMD_START), kDone);

  // The detector starts switched off and keeps what the host sets.
  EXPECT_EQ(FodEnabled(), 0);
  EXPECT_EQ(FodEnable(1), kDone);
  EXPECT_EQ(FodEnabled(), 1);
  EXPECT_EQ(FodEnable(0), kDone);
  EXPECT_EQ(FodEnabled(), 0);

  // The keypoint loop's properties reach its channel record.
  EXPECT_EQ(PropertyRead(kKeypointLowMagnitude), 200);
  EXPECT_EQ(PropertyWrite(kKeypointLowMagnitude, 123), kDone);
  EXPECT_EQ(PropertyRead(kKeypointLowMagnitude), 123);

  // No sensor of this board asks for the blur metric, so no channel has the filter: its
  // properties change nothing, and a read leaves the value as the host sent it.
  EXPECT_EQ(PropertyWrite(kBlurWrite, 2), kDone);
  EXPECT_EQ(PropertyRead(kBlurWrite), kUntouched);
  EXPECT_FALSE(HasLogged("ENABLING BLURM FILTER"));
  EXPECT_FALSE(HasLogged("BlurM: set ISP_PROPERTY_BLURM_WRITE"));

  ASSERT_EQ(StartStop(irisk::CISP_CMD_STOP), kDone);
  EXPECT_NE(FodEnable(1), kDone);
  EXPECT_EQ(commands_.StrayAnswers(), 0u);
}

}  // namespace
}  // namespace sim
