// The stereo geometry producers, each given cameras of the test's own making and judged by a
// script that works out every field with numpy: RGS-RFV blocks in both modes (plain, cropped
// onto the output, through the relay cameras, all-stereo with half-pixel offsets, flat, a camera
// in the reference plane, a baseline small enough that the linear term leaves its range, a
// matrix that needs normalising) and the S2D line of each preset family; the same blocks as whole
// builds of the presets leave them, with the cameras the chip configuration chose; and the RG
// block's window mask for the window sizes that shape it.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "irisk/depth/RegsUpdate.h"
#include "irisk/depth/drusa_regs.h"
#include "irisk/depth/tests/depth_fixture.h"
#include "irisk/depth/tests/judge_io.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

/// A depth configuration on an 8-byte boundary, as the presets lie, so that its doubles are
/// aligned.
struct alignas(8) sConfigSlot {
  PCEDepthConfig config;
};

class StereoProducers : public ::testing::Test {
 protected:
  StereoProducers() {
    RegsUpdateImpl& u = impl();
    for (CamParams* cam : {&camA_, &camB_}) {
      AllocCamParams(*cam);
    }
    u.calib_.planeDist = 600;
    u.calib_.planeNormal = Vector3{{0.02, -0.01, 0.9997}};
    u.calib_.cam[0].f = 1.55;
    u.calib_.cam[0].pixelScale = 0.00175;
    u.calib_.cam[0].calibWidth = 1104;
    u.calib_.cam[0].calibHeight = 1310;
    u.calib_.cam[1].f = 1.6;
    u.calib_.cam[1].pixelScale = 0.0018;
    u.calib_.cam[2].R = Turn(0.01, 0.004);
    u.calib_.cam[2].T = Vector3{{-20, 0.3, 0.1}};
    u.calib_.cam[3].R = Turn(-0.006, 0.002);
    u.calib_.cam[3].T = Vector3{{31, 1, 0.2}};
    u.camParams_[0].R = Turn(0.003, -0.002);
    u.camParams_[0].T = Vector3{{0.5, -0.2, 0.3}};
    u.camParams_[0].width = 880;
    u.baseline_ = 25;
    u.disparityOffset_ = 57;
    u.correctedWidth_ = 552;
    u.correctedHeight_ = 656;
    u.calibCopy_.blockC.pixelSize = 0.0014;
    u.calibCopy_.blockC.focalLength = 1.55;
    Camera(camA_, 2.1, 0.003 * 548.2, 0.003 * 657.9, 0.0034, Turn(0.02, 0.01), {0, 0, 0}, 0.02);
    Camera(camB_, 1.55, 0.0014 * 553.9, 0.0014 * 652.4, 0.00175, Turn(-0.01, 0.005),
           {25, 0.4, -0.3}, 0.05);
  }
  ~StereoProducers() override {
    FreeCamParams(camA_);
    FreeCamParams(camB_);
  }

  RegsUpdateImpl& impl() { return update_.Impl(); }

  static Matrix3 Turn(double y, double x) {
    return Product(Matrix3{{std::cos(y), 0, std::sin(y), 0, 1, 0, -std::sin(y), 0, std::cos(y)}},
                   Matrix3{{1, 0, 0, 0, std::cos(x), -std::sin(x), 0, std::sin(x), std::cos(x)}});
  }

  /// A camera with a barrel distortion over 256 radii up to 2 units.
  static void Camera(CamParams& cam, double f, double cx, double cy, double s, const Matrix3& r,
                     Vector3 t, double barrel) {
    cam.f = f;
    cam.cx = cx;
    cam.cy = cy;
    cam.pixelScale = s;
    cam.R = r;
    cam.T = t;
    cam.width = 560;
    cam.height = 664;
    cam.numRadii = 256;
    for (int i = 0; i < 256; ++i) {
      const double rd = 2.0 * i / 255;
      cam.distortedRadii[i] = rd;
      cam.idealRadii[i] = rd * (1 + barrel * rd * rd);
    }
  }

  /// The depth camera, the reference view and the two relay cameras, each with its own lens.
  void LensedCameras() {
    RegsUpdateImpl& u = impl();
    Camera(u.calib_.cam[0], 1.55, 0.00175 * 280.4, 0.00175 * 331.2, 0.00175, Turn(0.004, -0.003),
           {1.5, 0.1, 0}, 0.05);
    Camera(u.calib_.cam[1], 1.6, 0.0018 * 290.1, 0.0018 * 326.0, 0.0018, Turn(-0.01, 0.005),
           {25, 0.4, -0.3}, 0.03);
    Camera(u.calib_.cam[2], 2.0, 0.002 * 275.0, 0.002 * 330.0, 0.002, Turn(0.01, 0.004),
           {-20, 0.3, 0.1}, 0.02);
    Camera(u.calib_.cam[3], 2.1, 0.0021 * 281.0, 0.0021 * 334.0, 0.0021, Turn(-0.006, 0.002),
           {31, 1, 0.2}, 0.04);
  }

  /// Builds one block over a patterned one, and records the case for the judge.
  void Rgs(const std::string& name, unsigned preset, RgsRfvMode_t mode,
           void (*adjust)(PCEDepthConfig&) = nullptr) {
    sConfigSlot slot{*RegsUpdate::GetDepthConfigPreset(DepthCfgPreset(preset))};
    PCEDepthConfig& config = slot.config;
    if (adjust != nullptr) {
      adjust(config);
    }
    configs_.push_back({config});
    RegsUpdateImpl& u = impl();
    u.config_ = &configs_.back().config;
    drusa_Rgs_t block;
    for (uint32_t i = 0; i < std::size(block.word); ++i) {
      block.word[i] = 0x9E3779B9u * (i + 1);
    }
    const std::string before = Words(block.word, std::size(block.word));
    ASSERT_EQ(u.ProduceRgsRfvConfig(camA_, camB_, mode, block), 0);
    rgs_ << (rgs_.tellp() > 0 ? ", " : "") << "{\"name\": \"" << name << "\", \"mode\": " << mode
         << ", " << Common(configs_.back().config) << ", \"camA\": " << Cam(camA_)
         << ", \"camB\": " << Cam(camB_) << ", \"before\": " << before
         << ", \"after\": " << Words(block.word, std::size(block.word)) << "}";
  }

  void S2d(const std::string& name, unsigned preset) {
    configs_.push_back({*RegsUpdate::GetDepthConfigPreset(DepthCfgPreset(preset))});
    RegsUpdateImpl& u = impl();
    u.config_ = &configs_.back().config;
    drusaRegs_t& regs = u.Working();
    regs.At(0x1B038) = 0xFFFFFFFC;
    regs.At(0x1B03C) = 0x12345678;
    regs.At(0x1B040) = 0x9ABCDEF0;
    const uint32_t before[3] = {regs.At(0x1B038), regs.At(0x1B03C), regs.At(0x1B040)};
    u.disparityToInverseDepthGain_ =
        -u.calib_.cam[0].pixelScale / (u.calib_.cam[0].f * u.baseline_);
    ASSERT_EQ(u.ProduceS2dConfig(), 0);
    const uint32_t after[3] = {regs.At(0x1B038), regs.At(0x1B03C), regs.At(0x1B040)};
    const sDepthShiftParams shift = u.getShiftParams();
    std::ostringstream out;
    out.precision(17);
    out << "{\"name\": \"" << name << "\", " << Common(configs_.back().config)
        << ", \"gain\": " << u.disparityToInverseDepthGain_ << ", \"before\": " << Words(before, 3)
        << ", \"after\": " << Words(after, 3) << ", \"slope\": " << shift.s2dSlope
        << ", \"offset\": " << shift.s2dOffset << "}";
    s2d_ << (s2d_.tellp() > 0 ? ", " : "") << out.str();
  }

  /// Builds the DSC or the DXC block over a patterned image, and records the case.
  void Block(std::ostringstream& cases, const std::string& name, unsigned preset,
             int (RegsUpdateImpl::*producer)(), uint32_t first, uint32_t bytes,
             void (*adjust)(PCEDepthConfig&) = nullptr) {
    sConfigSlot slot{*RegsUpdate::GetDepthConfigPreset(DepthCfgPreset(preset))};
    if (adjust != nullptr) {
      adjust(slot.config);
    }
    configs_.push_back(slot);
    RegsUpdateImpl& u = impl();
    u.config_ = &configs_.back().config;
    drusaRegs_t& regs = u.Working();
    const uint32_t words = bytes / 4;
    for (uint32_t i = 0; i < words; ++i) {
      regs.word[first / 4 + i] = 0x9E3779B9u * (i + 7);
    }
    const std::string before = Words(&regs.word[first / 4], words);
    ASSERT_EQ((u.*producer)(), 0);
    cases << (cases.tellp() > 0 ? ", " : "") << "{\"name\": \"" << name << "\", "
          << Common(configs_.back().config) << ", \"before\": " << before
          << ", \"after\": " << Words(&regs.word[first / 4], words) << "}";
  }

  /// Builds a whole preset from the synthetic calibration and records, over the image it left,
  /// each RGS-RFV block that it left on, with the pair the block is the producer's for, the DSC,
  /// DXC and prediction words and the S2D words. The words serve as their own "before": the judge
  /// then requires every field that the producer writes to hold its value, whatever ran before or
  /// after it.
  /// With `retarget`, the target camera then moves and only block 1, which the update rebuilds,
  /// is recorded.
  void FromBuild(const std::string& name, unsigned preset, bool retarget = false) {
    configs_.push_back({*RegsUpdate::GetDepthConfigPreset(DepthCfgPreset(preset))});
    const PCEDepthConfig& config = configs_.back().config;
    ASSERT_EQ(update_.CreateRegistersList(calibration_, config), 0) << name;
    if (retarget) {
      sCIspCmdChDrusaCalibration moved = calibration_;
      moved.relayPosition[0] -= 6;
      moved.relayPosition[1] += 0.5;
      ASSERT_EQ(update_.UpdateRegistersForTargetCamera(moved, config), 0) << name;
    }
    RegsUpdateImpl& u = impl();
    const drusaRegs_t& regs = u.Working();
    constexpr uint32_t kRgsWords = sizeof(drusa_Rgs_t) / 4;
    for (const auto& [block, a, b, mode] :
         {std::tuple{drusa::kRgsRfvBlock0, 1, 2, kRgsRfvFirstPair},
          std::tuple{drusa::kRgsRfvBlock1, 3, 4, kRgsRfvSecondPair}}) {
      if ((regs.At(block) & 1) == 0 || (retarget && block == drusa::kRgsRfvBlock0)) {
        continue;
      }
      const std::string words = Words(&regs.word[block / 4], kRgsWords);
      rgs_ << (rgs_.tellp() > 0 ? ", " : "") << "{\"name\": \"" << name << ", block "
           << (block == drusa::kRgsRfvBlock0 ? 0 : 1) << "\", \"mode\": " << mode << ", "
           << Common(config) << ", \"camA\": " << Cam(u.camParams_[a])
           << ", \"camB\": " << Cam(u.camParams_[b]) << ", \"before\": " << words
           << ", \"after\": " << words << "}";
    }
    if (retarget) {
      return;
    }
    // The DSC and DXC blocks and the prediction with the RG block's search words, each unless a
    // later producer switched its unit off again (preset 25).
    for (const auto& [cases, first, bytes] :
         {std::tuple{&dsc_, 0x10000u, 0x3030u}, std::tuple{&dxc_, 0x16000u, 0x80u},
          std::tuple{&prediction_, 0x9000u, 0x1500u}}) {
      if (first != 0x9000 && (regs.At(first) & 1) == 0) {
        continue;
      }
      const std::string words = Words(&regs.word[first / 4], bytes / 4);
      *cases << (cases->tellp() > 0 ? ", " : "") << "{\"name\": \"" << name << "\", "
             << Common(config) << ", \"before\": " << words << ", \"after\": " << words << "}";
    }
    if ((regs.At(0x1B038) & 1) == 0) {
      return;
    }
    const std::string words = Words(&regs.word[0x1B038 / 4], 3);
    const sDepthShiftParams shift = u.getShiftParams();
    std::ostringstream out;
    out.precision(17);
    out << "{\"name\": \"" << name << "\", " << Common(config)
        << ", \"gain\": " << u.disparityToInverseDepthGain_ << ", \"before\": " << words
        << ", \"after\": " << words << ", \"slope\": " << shift.s2dSlope
        << ", \"offset\": " << shift.s2dOffset << "}";
    s2d_ << (s2d_.tellp() > 0 ? ", " : "") << out.str();
  }

  std::string Judge() {
    // One file a test: the tests of this program may run side by side.
    const std::string path = ::testing::TempDir() + "stereo_producers_" +
                             ::testing::UnitTest::GetInstance()->current_test_info()->name() +
                             ".json";
    FILE* file = std::fopen(path.c_str(), "w");
    EXPECT_NE(file, nullptr);
    const std::string text = "{\"rgs\": [" + rgs_.str() + "], \"s2d\": [" + s2d_.str() +
                             "], \"dsc\": [" + dsc_.str() + "], \"dxc\": [" + dxc_.str() +
                             "], \"prediction\": [" + prediction_.str() + "]}";
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
    const auto [status, verdict] = testing::RunJudge("stereo_producers_judge.py", path);
    EXPECT_EQ(status, 0) << verdict;
    return verdict;
  }

  vrm::CNativeRig rig_{{.channels = true}};
  RegsUpdate update_;
  sCIspCmdChDrusaCalibration calibration_ = testing::SyntheticCalibration();
  std::ostringstream dsc_;
  std::ostringstream dxc_;
  std::ostringstream prediction_;
  CamParams camA_;
  CamParams camB_;
  std::vector<sConfigSlot> configs_ = std::vector<sConfigSlot>();

 private:
  static std::string Words(const uint32_t* w, size_t n) {
    std::ostringstream out;
    out << "[";
    for (size_t i = 0; i < n; ++i) {
      out << (i ? ", " : "") << w[i];
    }
    out << "]";
    return out.str();
  }

  static std::string Cam(const CamParams& c) {
    std::ostringstream out;
    out.precision(17);
    out << "{\"f\": " << c.f << ", \"cx\": " << c.cx << ", \"cy\": " << c.cy
        << ", \"s\": " << c.pixelScale << ", \"R\": " << testing::JsonDoubles(c.R.v, 9)
        << ", \"T\": " << testing::JsonDoubles(c.T.v, 3) << ", \"width\": " << c.width
        << ", \"height\": " << c.height << ", \"calibWidth\": " << c.calibWidth
        << ", \"calibHeight\": " << c.calibHeight
        << ", \"ideal\": " << testing::JsonDoubles(c.idealRadii, c.numRadii)
        << ", \"distorted\": " << testing::JsonDoubles(c.distortedRadii, c.numRadii) << "}";
    return out.str();
  }

  static std::string Prediction(const PCEDepthConfig& c) {
    std::ostringstream out;
    out.precision(17);
    const auto triples = [&out](const int16_t(*t)[3], int n) {
      out << "[";
      for (int i = 0; i < n; ++i) {
        out << (i ? ", " : "") << "[" << t[i][0] << ", " << t[i][1] << ", " << t[i][2] << "]";
      }
      out << "]";
    };
    out << "{\"taps\": ";
    triples(c.predTaps, 8);
    out << ", \"scaleTaps\": ";
    triples(c.predScaleTaps, 2);
    out << ", \"span\": [" << c.predBlockSpan[0] << ", " << c.predBlockSpan[1] << ", "
        << c.predBlockSpan[2] << ", " << c.predBlockSpan[3] << "]"
        << ", \"fine\": " << testing::JsonDoubles(c.predFineOffset, 2)
        << ", \"searchRange\": " << testing::JsonDoubles(c.searchRange, 4)
        << ", \"maxDepth\": " << c.maxDepth << ", \"margin\": [" << c.rangeMarginX << ", "
        << c.rangeMarginY << "], \"searchShift\": [" << c.searchShiftX << ", " << c.searchShiftY
        << "], \"fromGeometry\": " << int{c.rangeFromGeometry}
        << ", \"enable\": " << int{c.predictionEnable} << ", \"mode\": " << int{c.predictionMode}
        << ", \"rotated\": " << int{c.rotatedMode} << "}";
    return out.str();
  }

  std::string Common(const PCEDepthConfig& c) {
    RegsUpdateImpl& u = impl();
    std::ostringstream out;
    out.precision(17);
    out << "\"config\": {\"preset\": " << int{c.preset} << ", \"swapCams\": " << int{c.swapCams}
        << ", \"cropMode\": " << int{c.cropMode}
        << ", \"outputCropScale\": " << int{c.outputCropScale}
        << ", \"cropValid\": " << int{c.cropValid} << ", \"cropStartX\": " << c.cropStartX
        << ", \"cropEndX\": " << c.cropEndX << ", \"cropStartY\": " << c.cropStartY
        << ", \"cropEndY\": " << c.cropEndY << ", \"sensorScale\": " << c.sensorScale
        << ", \"minDepth\": " << c.minDepth
        << ", \"rgsStep\": " << testing::JsonDoubles(c.rgsStep, 2)
        << ", \"refOffsetX\": " << c.refOffsetX << ", \"refOffsetY\": " << c.refOffsetY
        << ", \"rectifyBypass\": " << int{c.rectifyBypass} << ", \"pred\": " << Prediction(c) << "}"
        << ", \"cal0\": " << Cam(u.calib_.cam[0]) << ", \"cal1\": " << Cam(u.calib_.cam[1])
        << ", \"cam2\": " << Cam(u.calib_.cam[2]) << ", \"cam3\": " << Cam(u.calib_.cam[3])
        << ", \"ref\": " << Cam(u.camParams_[0]) << ", \"planeDist\": " << u.calib_.planeDist
        << ", \"planeNormal\": " << testing::JsonDoubles(u.calib_.planeNormal.v, 3)
        << ", \"baseline\": " << u.baseline_ << ", \"w0\": " << u.disparityOffset_
        << ", \"corrected\": [" << u.correctedWidth_ << ", " << u.correctedHeight_ << "]"
        << ", \"shift\": [" << u.shiftParams_.shiftX << ", " << u.shiftParams_.shiftY
        << "], \"shiftScale\": " << u.shiftParams_.scale
        << ", \"blockC\": {\"ps\": " << u.calibCopy_.blockC.pixelSize
        << ", \"f\": " << u.calibCopy_.blockC.focalLength << "}";
    return out.str();
  }

  std::ostringstream rgs_;
  std::ostringstream s2d_;
};

TEST_F(StereoProducers, RgsRfvBlocksAndS2dLinesHoldWhatTheGeometryGives) {
  if (std::system("/usr/bin/python3 -c 'import numpy' 2>/dev/null") != 0) {
    GTEST_SKIP() << "no numpy for /usr/bin/python3";
  }
  ASSERT_TRUE(update_.IsReady());
  Rgs("first pair", 0, kRgsRfvFirstPair);
  Rgs("second pair", 0, kRgsRfvSecondPair);
  Rgs("first pair ignores the second pair's options", 12, kRgsRfvFirstPair);
  Rgs("cropped onto the output", 3, kRgsRfvSecondPair, [](PCEDepthConfig& c) {
    c.cropValid = 1;
    c.cropStartX = 100;
    c.cropEndX = 1003;
    c.cropStartY = 40;
    c.cropEndY = 1249;
  });
  Rgs("cropped, whole calibration image", 4, kRgsRfvSecondPair);
  Rgs("all-stereo with half-pixel offsets", 12, kRgsRfvSecondPair);
  Rgs("flat preset", 22, kRgsRfvSecondPair);
  Rgs("through the relay cameras", 9, kRgsRfvSecondPair);
  S2d("plain", 0);
  S2d("all-stereo, third camera to the right", 12);
  S2d("wide and superwide", 29);

  // Camera B in the reference camera's plane: no axial correction.
  RegsUpdateImpl& u = impl();
  const Vector3 b = camB_.T;
  camB_.T = Vector3{{25, 0.4, 0}};
  u.camParams_[0].R = kIdentity3;
  u.camParams_[0].T = Vector3{{0, 0, 0}};
  Rgs("in the reference plane", 0, kRgsRfvSecondPair);
  camB_.T = b;
  // A camera B with a longer focal length: the matrix's leading entries pass 1.
  camB_.f = 4.4;
  Rgs("normalised matrix", 0, kRgsRfvFirstPair);
  camB_.f = 1.55;
  // Identity lens tables on both cameras, and a negative baseline.
  camA_.numRadii = camB_.numRadii = 2;
  camA_.idealRadii[0] = camA_.distortedRadii[0] = camB_.idealRadii[0] = camB_.distortedRadii[0] = 0;
  camA_.idealRadii[1] = camA_.distortedRadii[1] = camB_.idealRadii[1] = camB_.distortedRadii[1] = 1;
  u.baseline_ = -25;
  Rgs("negative baseline, no distortion", 0, kRgsRfvSecondPair);
  S2d("plain, negative baseline", 0);
  // A baseline so short that the disparity's inverse-depth step passes 1.
  u.baseline_ = 0.0005;
  Rgs("short baseline", 0, kRgsRfvSecondPair);
  u.calib_.cam[2].T = Vector3{{-20, 0, 0}};
  S2d("all-stereo, third camera to the left", 13);

  const std::string verdict = Judge();
  EXPECT_NE(verdict.find("all judged"), std::string::npos) << verdict;
  std::printf("%s", verdict.c_str());
}

TEST_F(StereoProducers, WholeBuildsGiveEachBlockItsOwnPairAndMode) {
  if (std::system("/usr/bin/python3 -c 'import numpy' 2>/dev/null") != 0) {
    GTEST_SKIP() << "no numpy for /usr/bin/python3";
  }
  ASSERT_TRUE(update_.IsReady());
  for (const unsigned preset : {0u, 2u, 3u, 9u, 12u, 13u, 22u, 25u, 29u, 30u}) {
    FromBuild("preset " + std::to_string(preset), preset);
  }
  for (const unsigned preset : {0u, 12u, 29u}) {
    FromBuild("preset " + std::to_string(preset) + ", target camera moved", preset, true);
  }
  const std::string verdict = Judge();
  EXPECT_NE(verdict.find("all judged"), std::string::npos) << verdict;
  std::printf("%s", verdict.c_str());
}

TEST_F(StereoProducers, TheStatedExamplesHoldTheirValues) {
  RegsUpdateImpl& u = impl();
  const drusaRegs_t& regs = u.Working();
  const auto use = [this, &u](unsigned preset) -> PCEDepthConfig& {
    configs_.push_back({*RegsUpdate::GetDepthConfigPreset(DepthCfgPreset(preset))});
    u.config_ = &configs_.back().config;
    return configs_.back().config;
  };
  LensedCameras();
  // The GMS windows of a flat preset follow the reference image alone: 640 x 480 gives 5..315
  // across and 5..235 down.
  u.calib_.cam[0].width = 640;
  u.calib_.cam[0].height = 480;
  use(22);
  ASSERT_EQ(u.ProduceGmsConfig(), 0);
  EXPECT_EQ(regs.At(0x15020), 315u << 16 | 5u);
  EXPECT_EQ(regs.At(0x15024), 235u << 16 | 5u);
  EXPECT_EQ(regs.At(0x15028), 315u << 16 | 5u);
  EXPECT_EQ(regs.At(0x1502C), 235u << 16 | 5u);

  // A stereo search from x = 3.2 starts at 4 * floor((3 - 10) / 4) = -8; a range that ends at
  // y = 127 keeps the configured row origin. Both homographies and G end in 2^22.
  PCEDepthConfig& stereo = use(12);
  stereo.rangeFromGeometry = 0;
  stereo.predictionEnable = 1;
  stereo.searchRange[0] = 3.2;
  stereo.searchRange[1] = 60;
  stereo.searchRange[2] = -20;
  stereo.searchRange[3] = 127;
  stereo.searchShiftY = 7;
  ASSERT_EQ(u.ProducePredictionConfig(), 0);
  EXPECT_EQ(u.shiftParams_.shiftX, -8);
  EXPECT_EQ(u.shiftParams_.shiftY, 7);
  EXPECT_EQ(regs.At(0x90CC) & 0x07FF0FFF, 7u << 16 | 0xFF8u);
  for (uint32_t at : {0xA098u, 0xA0BCu, 0xA0E0u, 0xA104u}) {
    EXPECT_EQ(regs.At(at) & 0xFFFFFF, 0x400000u) << std::hex << at;
  }

  // Identity rectification: 2^20 and 2^23 in the scale words, the disparity bound 1024 * d0.
  u.disparityOffset_ = 57;
  use(0).rectifyBypass = 1;
  ASSERT_EQ(u.ProduceDxcConfig(), 0);
  EXPECT_EQ(regs.At(0x16014) & 0xFFFFFF, 0x100000u);
  EXPECT_EQ(regs.At(0x16030) & 0xFFFFFF, 0x800000u);
  EXPECT_EQ(regs.At(0x16020) & 0x1FFFFF, 1024u * 57);

  // The DSC tables' index span, 64 * (1040384 - 1), in both words.
  use(0);
  ASSERT_EQ(u.ProduceDscConfig(), 0);
  EXPECT_EQ(regs.At(0x10054) & 0x3FFFFFF, 66584512u);
  EXPECT_EQ(regs.At(0x10058) & 0x3FFFFFF, 66584512u);

  // Both SIP units' timing word: 32, 50 and 397.
  use(25);
  ASSERT_EQ(u.ProduceSipConfig(), 0);
  for (uint32_t at : {0xB004u, 0xB804u}) {
    EXPECT_EQ(regs.At(at) & 0x03FFFF3F, 397u << 16 | 50u << 8 | 32u) << std::hex << at;
  }
}

TEST_F(StereoProducers, RgWindowMaskCentresItsOnesInSixteenRows) {
  struct sCase {
    uint8_t size;
    uint16_t row;
    unsigned first;  // the rows that hold it
    unsigned last;
  };
  for (const sCase& c : {sCase{16, 0xFFFF, 0, 15}, sCase{15, 0x7FFF, 0, 15}, sCase{4, 0x03C0, 6, 9},
                         sCase{0, 0, 0, 15}}) {
    sConfigSlot slot{*RegsUpdate::GetDepthConfigPreset(DepthCfgPreset(0))};
    slot.config.rgWindowSize = c.size;
    impl().config_ = &slot.config;
    ASSERT_EQ(impl().ProduceRgConfig(), 0);
    for (unsigned row = 0; row < 16; ++row) {
      const uint32_t word = impl().Working().At(0x9280 + 4 * (row / 2));
      const uint32_t held = row % 2 == 0 ? word & 0xFFFF : word >> 16;
      EXPECT_EQ(held, row >= c.first && row <= c.last ? c.row : 0)
          << "window " << int{c.size} << ", row " << row;
    }
  }
}

TEST_F(StereoProducers, DscDxcAndPredictionBlocksHoldWhatTheCamerasGive) {
  if (std::system("/usr/bin/python3 -c 'import numpy' 2>/dev/null") != 0) {
    GTEST_SKIP() << "no numpy for /usr/bin/python3";
  }
  ASSERT_TRUE(update_.IsReady());
  RegsUpdateImpl& u = impl();
  LensedCameras();
  u.calib_.cam[0].width = 552;
  u.calib_.cam[0].height = 656;
  u.shiftParams_.shiftX = -212;
  u.shiftParams_.shiftY = 3;
  u.shiftParams_.scale = 0.8;
  Block(dsc_, "DSC", 0, &RegsUpdateImpl::ProduceDscConfig, 0x10000, 0x3030);
  Block(dxc_, "through the relay cameras", 0, &RegsUpdateImpl::ProduceDxcConfig, 0x16000, 0x80);
  Block(dxc_, "swapped cameras", 9, &RegsUpdateImpl::ProduceDxcConfig, 0x16000, 0x80);
  Block(dxc_, "all-stereo, crop mode", 12, &RegsUpdateImpl::ProduceDxcConfig, 0x16000, 0x80);
  Block(dxc_, "all-stereo", 22, &RegsUpdateImpl::ProduceDxcConfig, 0x16000, 0x80);
  Block(dxc_, "bypassed", 0, &RegsUpdateImpl::ProduceDxcConfig, 0x16000, 0x80,
        [](PCEDepthConfig& c) { c.rectifyBypass = 1; });
  // A baseline that points left is turned to point along +x; the disparity bound saturates.
  u.calib_.cam[2].T = Vector3{{40, -0.3, 0.1}};
  u.disparityOffset_ = 500;
  Block(dxc_, "baseline to the left", 0, &RegsUpdateImpl::ProduceDxcConfig, 0x16000, 0x80);
  u.calib_.cam[2].T = Vector3{{-20, 0.3, 0.1}};
  u.calib_.planeNormal = Vector3{{0.02, -0.01, 0.9997}};
  // The prediction: the RG block's search words and the prediction block, from 0x9000.
  const auto predict = &RegsUpdateImpl::ProducePredictionConfig;
  Block(prediction_, "through the relay cameras", 0, predict, 0x9000, 0x1500);
  Block(prediction_, "swapped, searched range", 9, predict, 0x9000, 0x1500,
        [](PCEDepthConfig& c) { c.rangeFromGeometry = 1; });
  Block(prediction_, "stereo, searched range", 12, predict, 0x9000, 0x1500);
  Block(prediction_, "relay chain, searched range", 0, predict, 0x9000, 0x1500,
        [](PCEDepthConfig& c) {
          c.rangeFromGeometry = 1;
          c.predFineOffset[0] = 0.3;
          c.predFineOffset[1] = -1.25;
        });
  Block(prediction_, "prediction off", 13, predict, 0x9000, 0x1500);
  Block(prediction_, "stereo, far search", 22, predict, 0x9000, 0x1500,
        [](PCEDepthConfig& c) { c.searchRange[3] = 140.5; });
  const std::string verdict = Judge();
  EXPECT_NE(verdict.find("all judged"), std::string::npos) << verdict;
  std::printf("%s", verdict.c_str());
}

}  // namespace
}  // namespace irisk
