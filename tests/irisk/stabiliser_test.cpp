// The product image on board 172's rear wide camera with lumo's real image beside it, the device
// held in a hand: the module's stabiliser is an AD5842 that the IMX403's module memory calibrates.
// The plant's true lens position judges what the stabilisation loop did.

#include <gmock/gmock.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "irisk/abi/command_ids.h"
#include "irisk/abi/commands.h"
#include "sim/devices/lens/lens_judge.h"
#include "sim/devices/sensor/imx403.h"
#include "tests/irisk/irisk_lumo.h"

namespace sim {
namespace {

constexpr uint16_t kDone = irisk::kCIspCmdStatusDone;
constexpr uint32_t kBoard = 172;
constexpr uint32_t kWide = 0;
constexpr uint32_t kStillMode = 1;
constexpr double kSamplePeriodUs = 500;
constexpr double kFocalUm = 6600;  // the focal length that the lens control takes for this module

class IriskWideStabiliser : public IriskAndLumo {
 protected:
  explicit IriskWideStabiliser(
      HandScript script = {.rest = 3.5, .turn = 0.1, .hold = 0.4, .shake = 1.0})
      : IriskAndLumo(std::move(script), {.platform_id = kBoard}) {}

  /// The lens that the AD5842 drives.
  LensPlant& StabilisedPlant() {
    const auto lens = std::ranges::find_if(
        host_.board.lenses, [](const IriskBoard::Lens& l) { return l.stabiliser != nullptr; });
    EXPECT_NE(lens, host_.board.lenses.end());
    return *lens->plant;
  }

  /// The link wired, the wide camera set up and configured.
  void SetUpWideCamera() {
    SetUpLumo();
    ASSERT_EQ(Wire(), 0);
    ASSERT_EQ(StreamsStartStop(irisk::CISP_CMD_START, 1u << kWide), kDone);
    ASSERT_EQ(ChannelCommand(irisk::CISP_CMD_CH_CAMERA_CONFIG_SELECT, kWide, 0), kDone);
  }

  /// The farthest the lens stood from the centre over the plant's log, µm.
  static double Farthest(const std::vector<LensPlant::Sample>& log) {
    double farthest = 0;
    for (const LensPlant::Sample& s : log) {
      farthest = std::max({farthest, std::abs(s.x), std::abs(s.y)});
    }
    return farthest;
  }
};

// The sensor's stand-in module holds no stabiliser calibration, so the AD5842 refuses the record
// that the sensor makes of its zeros: the host's still mode is refused, and through the hand's
// shake, with the channel streaming and lumo's motion reaching the lens controller, no loop drives
// the lens.
TEST_F(IriskWideStabiliser, ARefusedCalibrationLeavesTheLensAtRestAndTheHostIsTold) {
  auto* sensor = static_cast<Imx403*>(host_.board.Sensor("imx403"));
  ASSERT_NE(sensor, nullptr);
  sensor->SetMemory(Imx403::StandInModule());
  ASSERT_NO_FATAL_FAILURE(SetUpWideCamera());
  EXPECT_TRUE(HasLogged("BackWideAF: stabilisation calibration refused: a scale is zero"));
  EXPECT_TRUE(HasLogged("stabilisation calibration refused: OIS stays off"));
  EXPECT_NE(ChannelCommand(irisk::CISP_CMD_CH_OIS_RUN_MODE_SET, kWide, kStillMode), kDone);
  EXPECT_TRUE(HasLogged("OIS mode 1 refused: the stabilisation calibration was refused"));

  LensPlant& plant = StabilisedPlant();
  plant.Record(static_cast<Time>(kSamplePeriodUs * kMicrosecond));
  ASSERT_EQ(ChannelCommand(irisk::CISP_CMD_CH_START, kWide), kDone);
  chip_.RunFor(FromSeconds(hand_.Duration()) - chip_.clock().Now());
  ASSERT_GT(plant.log().size(), 1000u);
  // At rest the stabilisation axes feel no force: the lens stays centred, far inside its stops.
  EXPECT_LT(Farthest(plant.log()), 1.0);
  EXPECT_EQ(ChannelCommand(irisk::CISP_CMD_CH_STOP, kWide), kDone);
}

// With the board's module memory the AD5842 takes the stabiliser's calibration, and in the still
// mode the lens cancels much of the hand's shake: the picture moves far less than it would with
// the lens at rest. The module sits turned half a turn about its optical axis from the bench's
// default mounting, so in the device's axes the lens moves opposite to the plant's.
TEST_F(IriskWideStabiliser, TheStillModeReducesTheImageMotionOfAHandsShake) {
  ASSERT_NO_FATAL_FAILURE(SetUpWideCamera());
  EXPECT_FALSE(HasLogged("stabilisation calibration refused"));
  ASSERT_EQ(ChannelCommand(irisk::CISP_CMD_CH_START, kWide), kDone);
  ASSERT_EQ(ChannelCommand(irisk::CISP_CMD_CH_OIS_RUN_MODE_SET, kWide, kStillMode), kDone);
  LensPlant& plant = StabilisedPlant();
  plant.Record(static_cast<Time>(kSamplePeriodUs * kMicrosecond));
  chip_.RunFor(FromSeconds(hand_.Duration()) - chip_.clock().Now());

  const ImageMotion motion = HalfTurnedImageMotion(plant.log(), kFocalUm);
  EXPECT_GT(motion.uncompensated_rms_um, 10.0);
  EXPECT_LT(motion.Ratio(), 0.6) << motion.residual_rms_um << " against "
                                 << motion.uncompensated_rms_um;
  RecordProperty("residual_um", std::to_string(motion.residual_rms_um));
  RecordProperty("uncompensated_um", std::to_string(motion.uncompensated_rms_um));
  // The limited stops of the module's default 90 um ones, 35 um inside them.
  EXPECT_LT(Farthest(plant.log()), 55.5);
  EXPECT_EQ(ChannelCommand(irisk::CISP_CMD_CH_STOP, kWide), kDone);
}

}  // namespace
}  // namespace sim
