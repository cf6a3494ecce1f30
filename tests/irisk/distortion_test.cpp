// The host's distortion queries of a rear camera in the product image: they reach the rear
// group's wrapper, which asks the camera's sensor for its factory calibration. The placeholder
// sensor has none, so the information comes back all zero and the data query fails, each with
// the wrapper's own report.

#include "irisk/abi/channel_commands.h"
#include "irisk/abi/command_ids.h"
#include "irisk/abi/global_commands.h"
#include "tests/irisk/fixtures.h"

namespace sim {
namespace {

constexpr uint16_t kDone = irisk::kCIspCmdStatusDone;

class IriskDistortion : public IriskImage {
 protected:
  IriskDistortion() { host_.Boot(); }
};

TEST_F(IriskDistortion, ARearCamerasQueriesReachItsSensorThroughTheGroupsWrapper) {
  ASSERT_EQ(StreamsStartStop(irisk::CISP_CMD_START, 1u << 0), kDone);
  // Type, then the 51 values, which the host fills with a pattern the firmware must overwrite.
  std::vector<uint8_t> payload(4 + 51 * 4, 0x5A);
  std::memset(payload.data(), 0, 4);
  const auto info = host_.commands.SendChannel(irisk::CISP_CMD_CH_DISTORTION_INFO_GET, 0, payload,
                                               sizeof(irisk::sCIspCmdChDistortionInfo));
  EXPECT_EQ(info.status, kDone);
  const auto record = info.As<irisk::sCIspCmdChDistortionInfo>();
  for (int32_t value : record.values) {
    ASSERT_EQ(value, 0);
  }
  EXPECT_TRUE(HasLogged("GetDistortionInfo: Distortion data get failed for"));

  std::vector<uint8_t> data(sizeof(irisk::sCIspCmdChDistortionData) - 12, 0);
  const auto answer = host_.commands.SendChannel(irisk::CISP_CMD_CH_DISTORTION_DATA_GET, 0, data,
                                                 sizeof(irisk::sCIspCmdChDistortionData));
  EXPECT_NE(answer.status, kDone) << "no calibration to give";
  EXPECT_TRUE(HasLogged("GetDistortionData: Extrinsic data get failed for"));
  EXPECT_EQ(StreamsStartStop(irisk::CISP_CMD_STOP, 1u << 0), kDone);
}

}  // namespace
}  // namespace sim
