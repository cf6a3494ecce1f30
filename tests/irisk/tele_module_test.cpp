// The product image on board 173's rear tele camera with lumo's real image beside it: the capture
// finds the IMX356 of the tele module, the only sensor of its list, trains its link and reads the
// sectioned image of its own memory; the module being a focusing one, the stabilisation list is
// walked to its last entry, the AD5840 on the same bus, which takes the stabiliser's calibration
// that the sensor made of that image. In the still mode, with the channel streaming and the hand's
// motion reaching the lens controller, the chip takes the loop's drives frame after frame and the
// lens settles on the hand's shake, cancelling most of the picture's motion. That the host places
// the lens and the image reports where it stands is in the table of every board's actuators.
//
// The module's project selects a controller tuned for a chip with its own inner position loop,
// which the AD5840 lacks; it holds the bare lens only because the record gives the lens's own
// resonance, from which the controller places its observer and its disturbance model.

#include <gmock/gmock.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "irisk/abi/command_ids.h"
#include "irisk/abi/commands.h"
#include "irisk/abi/lens_channel_commands.h"
#include "sim/devices/sensor/imx356.h"
#include "tests/irisk/irisk_lumo.h"

namespace sim {
namespace {

constexpr uint16_t kDone = irisk::kCIspCmdStatusDone;
constexpr uint32_t kBoard = 173;
constexpr uint32_t kTele = 1;
constexpr uint32_t kStillMode = 1;
constexpr double kFocalUm = 6600;  // the focal length that the lens control takes for this module

class IriskTeleModule : public IriskAndLumo {
 protected:
  IriskTeleModule()
      : IriskAndLumo({.rest = 3.5, .turn = 0.1, .hold = 0.4, .shake = 1.0},
                     {.platform_id = kBoard}) {}

  /// The tele module's lens and its chip.
  IriskBoard::Lens* TeleLens() {
    const auto lens = std::ranges::find_if(host_.board.lenses, [](const IriskBoard::Lens& l) {
      return l.stabiliser != nullptr && l.stabiliser->kind().name == "AD5840";
    });
    return lens == host_.board.lenses.end() ? nullptr : &*lens;
  }

  /// The link wired, the tele camera set up and configured.
  void SetUpTeleCamera() {
    SetUpLumo();
    ASSERT_EQ(Wire(), 0);
    ASSERT_EQ(StreamsStartStop(irisk::CISP_CMD_START, 1u << kTele), kDone);
    ASSERT_EQ(ChannelCommand(irisk::CISP_CMD_CH_CAMERA_CONFIG_SELECT, kTele, 0), kDone);
  }
};

TEST_F(IriskTeleModule, TheAD5840IsFoundCalibratedFromTheModulesImageAndSettlesTheStillMode) {
  IriskBoard::Lens* lens = TeleLens();
  ASSERT_NE(lens, nullptr);
  ASSERT_NO_FATAL_FAILURE(SetUpTeleCamera());

  // The sensor and its module: the list's one probe, the link trained, the sectioned image taken
  // by the dual-camera reader with its stabilisation block.
  EXPECT_TRUE(HasLogged("IMX356A: CAMPROJ : 0x0 sensor rev 0x0"));
  EXPECT_TRUE(HasLogged("CNVMParserTorviCal_H2V5 pTorviCal"));
  EXPECT_TRUE(HasLogged("supported = 1"));
  // The stabilisation list's four earlier probes find nothing on the tele's bus: the AD5843's
  // says so, and the chips at 0x0E took nothing before the AD5840's probe.
  EXPECT_TRUE(HasLogged("Failed to instantiate CAutoFocusAD5843"));
  EXPECT_FALSE(HasLogged("BackTeleAF: OisCalibrationDataSet")) << "the record is taken";
  // What the chip's driver holds is the record that the image writer made of the module's image
  // (fixture imx356-tele): the scales in 1/256, the neutral readings as they stand.
  const std::string info = host_.debug.Info("BackTeleAF");
  EXPECT_THAT(info, testing::HasSubstr("CAutoFocusAD5840::Ois Calibration Data"));
  // It describes the plant's lens: an eighth of an um a count (16.16, shown in 1/256), no coil
  // field in the readings, neutral readings of 12 and -9 counts (24.8), 8.53 drive codes an um
  // (8.8).
  EXPECT_THAT(info, testing::HasSubstr(" hToMicrons              32.00000000 32.00000000"));
  EXPECT_THAT(info, testing::HasSubstr(" emCoupling:             0.00000000 0.00000000"));
  EXPECT_THAT(info, testing::HasSubstr(" neutralHallPosition:    00003072 -00002304"));
  EXPECT_THAT(info, testing::HasSubstr(" micronsToB:             8.53125000 8.53125000"));

  // Streaming in the still mode through the hand's turn and shake: the loop drives the chip's
  // coils on frame after frame, each drive within the chip's 11-bit field, and the lens settles
  // on the shake instead of swinging between its stops.
  ASSERT_EQ(ChannelCommand(irisk::CISP_CMD_CH_START, kTele), kDone);
  ASSERT_EQ(ChannelCommand(irisk::CISP_CMD_CH_OIS_RUN_MODE_SET, kTele, kStillMode), kDone);
  RegisterSensor* sensor = host_.board.Sensor("imx356");
  ASSERT_NE(sensor, nullptr);
  const uint32_t frames_before = sensor->frames();
  const size_t drives_before = lens->stabiliser->drives().size();
  lens->plant->Record(kMillisecond);
  chip_.RunFor(FromSeconds(hand_.Duration()) - chip_.clock().Now());
  const uint32_t frames = sensor->frames() - frames_before;
  const std::vector<StabiliserChip::DrivePair>& drives = lens->stabiliser->drives();
  EXPECT_GT(frames, 60u);
  EXPECT_GT(drives.size() - drives_before, frames) << "more than a drive a frame";
  bool moved = false;
  for (size_t n = drives_before; n < drives.size(); ++n) {
    EXPECT_LE(std::abs(drives[n].x), 1023);
    EXPECT_LE(std::abs(drives[n].y), 1023);
    moved = moved || drives[n].x != drives[drives_before].x;
  }
  EXPECT_TRUE(moved) << "the drives follow the hand";
  double farthest = 0;
  for (const LensPlant::Sample& s : lens->plant->log()) {
    farthest = std::max({farthest, std::abs(s.x), std::abs(s.y)});
  }
  EXPECT_GT(farthest, 1.0) << "the lens moved off its centre";
  EXPECT_LT(farthest, 60.0) << "far inside the stops at 120 um";
  RecordProperty("farthest_um", std::to_string(farthest));
  const ImageMotion motion = HalfTurnedImageMotion(lens->plant->log(), kFocalUm);
  EXPECT_GT(motion.uncompensated_rms_um, 10.0);
  EXPECT_LT(motion.Ratio(), 0.3) << motion.residual_rms_um << " against "
                                 << motion.uncompensated_rms_um;
  RecordProperty("residual_um", std::to_string(motion.residual_rms_um));
  EXPECT_EQ(ChannelCommand(irisk::CISP_CMD_CH_STOP, kTele), kDone);
}

}  // namespace
}  // namespace sim
