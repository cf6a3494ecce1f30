// The product image on board 173's rear tele camera with lumo's real image beside it: the capture
// finds the IMX356 of the tele module, the only sensor of its list, trains its link and reads the
// sectioned image of its own memory; the module being a focusing one, the stabilisation list is
// walked to its last entry, the AD5840 on the same bus, which takes the stabiliser's calibration
// that the sensor made of that image. In the still mode, with the channel streaming and the hand's
// motion reaching the lens controller, the chip takes the loop's drives frame after frame.
//
// How well the lens follows is not judged here: the AD5840's driver turns Hall readings into
// positions with a coupling of 8 fraction bits, the coupling of the IMX343 family's older
// loaders, while the sectioned image's reader gives it with 16, so no such record places this
// lens where the plant has it.

#include <gmock/gmock.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "irisk/abi/command_ids.h"
#include "irisk/abi/commands.h"
#include "sim/devices/sensor/imx356.h"
#include "tests/irisk/irisk_lumo.h"

namespace sim {
namespace {

constexpr uint16_t kDone = irisk::kCIspCmdStatusDone;
constexpr uint32_t kBoard = 173;
constexpr uint32_t kTele = 1;
constexpr uint32_t kStillMode = 1;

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
};

TEST_F(IriskTeleModule, TheAD5840IsFoundCalibratedFromTheModulesImageAndDrivenOnFrames) {
  IriskBoard::Lens* lens = TeleLens();
  ASSERT_NE(lens, nullptr);
  SetUpLumo();
  ASSERT_EQ(Wire(), 0);
  ASSERT_EQ(StreamsStartStop(irisk::CISP_CMD_START, 1u << kTele), kDone);
  ASSERT_EQ(ChannelCommand(irisk::CISP_CMD_CH_CAMERA_CONFIG_SELECT, kTele, 0), kDone);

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
  EXPECT_THAT(info, testing::HasSubstr(" hToMicrons              33.97656250 33.08203125"));
  EXPECT_THAT(info, testing::HasSubstr(" emCoupling:             54.08593750 3.63671875"));
  EXPECT_THAT(info, testing::HasSubstr(" neutralHallPosition:    -00000052 -00000304"));
  EXPECT_THAT(info, testing::HasSubstr(" micronsToB:             29.54296875 36.30468750"));

  // Streaming in the still mode through the hand's turn and shake: the loop drives the chip's
  // coils on frame after frame, each drive within the chip's 11-bit field.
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
  RecordProperty("farthest_um", std::to_string(farthest));
  EXPECT_EQ(ChannelCommand(irisk::CISP_CMD_CH_STOP, kTele), kDone);
}

}  // namespace
}  // namespace sim
