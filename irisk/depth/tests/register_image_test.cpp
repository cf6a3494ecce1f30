// The register image of every preset, built from a synthetic calibration, judged by a script that
// computes the words from the engine's description with numpy; and the register update's own
// rules: caches, the upscale check, the bit-exact gate, the multi-pass output size and the
// disparity conversion.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "base/bits.h"
#include "irisk/depth/RegsUpdate.h"
#include "irisk/depth/drusa_regs.h"
#include "irisk/depth/tests/depth_fixture.h"
#include "irisk/depth/tests/judge_io.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

class RegisterImage : public ::testing::Test {
 protected:
  vrm::CNativeRig rig_{{.channels = true}};
  sCIspCmdChDrusaCalibration calibration_ = testing::SyntheticCalibration();
  /// Rear cameras of 1024 x 768, which the rear stereo first pass can scale onto its output.
  sCIspCmdChDrusaCalibration RearCalibration() const {
    sCIspCmdChDrusaCalibration rear = calibration_;
    rear.irNative = rear.cNative = {1024, 768};
    return rear;
  }
};

void WriteFile(const std::string& path, const void* data, size_t bytes) {
  FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(std::fwrite(data, 1, bytes, file), bytes);
  std::fclose(file);
}

/// Hands `json`, written to the test's directory as `name`, to the register image judge, which
/// must find that everything held; what it printed.
std::string Judge(const std::string& name, const std::string& json) {
  const std::string input = ::testing::TempDir() + name;
  WriteFile(input, json.data(), json.size());
  const auto [status, verdict] = testing::RunJudge("register_image_judge.py", input);
  EXPECT_EQ(status, 0) << verdict;
  EXPECT_NE(verdict.find("all judged"), std::string::npos) << verdict;
  return verdict;
}

std::string ConfigJson(const PCEDepthConfig& c) {
  std::ostringstream out;
  out.precision(17);
  out << "{\"preset\": " << int{c.preset} << ", \"outWidth\": " << c.outWidth
      << ", \"outHeight\": " << c.outHeight << ", \"multiPassHeight\": " << c.multiPassHeight
      << ", \"sensorScale\": " << c.sensorScale << ", \"inputOffset\": " << c.inputOffset
      << ", \"rotatedMode\": " << int{c.rotatedMode} << ", \"cropMode\": " << int{c.cropMode}
      << ", \"cropWidth\": " << c.cropWidth << ", \"cropHeight\": " << c.cropHeight
      << ", \"scaledCamWidth\": " << c.scaledCamWidth
      << ", \"scaledCamHeight\": " << c.scaledCamHeight << ", \"swapCams\": " << int{c.swapCams}
      << ", \"psbEnable\": " << int{c.psbEnable} << ", \"rgsBlock0Off\": " << int{c.rgsBlock0Off}
      << ", \"rgsBlock1Off\": " << int{c.rgsBlock1Off} << ", \"outputMask\": " << c.outputMask
      << ", \"outputCropScale\": " << int{c.outputCropScale}
      << ", \"rgFullWidth\": " << int{c.rgFullWidth}
      << ", \"rgWindowSize\": " << int{c.rgWindowSize} << ", \"rgAltRamp\": " << int{c.rgAltRamp}
      << ", \"rgBinWord\": " << c.rgBinWord << ", \"rgParamA\": " << int{c.rgParamA}
      << ", \"rgParamB\": " << int{c.rgParamB} << ", \"rgLevels\": [" << int{c.rgLevels[0]} << ", "
      << int{c.rgLevels[1]} << ", " << int{c.rgLevels[2]} << "], \"rgNibbles\": [";
  for (unsigned k = 0; k < 8; ++k) {
    out << (k ? ", " : "") << c.rgNibbles[k];
  }
  out << "], \"gmsWindow\": [";
  for (unsigned k = 0; k < 8; ++k) {
    out << (k ? ", " : "") << c.gmsWindow[k];
  }
  out << "], \"gmsParamA\": " << c.gmsParamA << ", \"gmsParamB\": " << int{c.gmsParamB}
      << ", \"gmsParamC\": " << int{c.gmsParamC};
  out << ", \"rgCtl\": [" << c.rgCtl0 << ", " << c.rgCtl1 << ", " << c.rgCtl2 << ", " << c.rgCtl3
      << ", " << c.rgCtl4 << ", " << c.rgCtl5 << ", " << c.rgCtl6 << "]}";
  return out.str();
}

/// What the chip and base configurations left for the DMA configuration: the scaled camera's
/// size, the input units' base size and the working scale.
std::string WorkJson(RegsUpdateImpl& u) {
  std::ostringstream out;
  out.precision(17);
  out << "{\"scaled\": [" << u.camParams_[0].width << ", " << u.camParams_[0].height
      << "], \"baseInput\": [" << u.baseInputWidth_ << ", " << u.baseInputHeight_
      << "], \"shiftScale\": " << u.getShiftParams().scale
      << ", \"pack\": {\"bits\": " << u.inputSampleBits_
      << ", \"unpacked\": " << int{u.unpackedInput_}
      << ", \"second\": " << int{u.secondInputFormat_} << ", \"stride\": " << u.inputStride_
      << ", \"fp16\": " << int{u.halfFloatOutput_} << "}}";
  return out.str();
}

std::string CameraJson(const CamParams& c) {
  std::ostringstream out;
  out.precision(17);
  out << "{\"f\": " << c.f << ", \"cx\": " << c.cx << ", \"cy\": " << c.cy
      << ", \"pixelScale\": " << c.pixelScale << ", \"R\": " << testing::JsonDoubles(c.R.v, 9)
      << ", \"T\": " << testing::JsonDoubles(c.T.v, 3) << "}";
  return out.str();
}

/// Two cameras that look at a tilted plane from 30 units apart.
std::string GeometryJson() {
  CamParams a;
  CamParams b;
  a.f = 2.0;
  a.cx = 0.7;
  a.cy = 0.9;
  a.pixelScale = 0.003;
  a.R = kIdentity3;
  b.f = 1.6;
  b.cx = 0.75;
  b.cy = 0.88;
  b.pixelScale = 0.0025;
  const double t = 0.03;
  b.R = Matrix3{{std::cos(t), 0, std::sin(t), 0, 1, 0, -std::sin(t), 0, std::cos(t)}};
  b.T = Vector3{{30, 1, -2}};
  const Vector3 n{{0.1, 0.05, 0.99373}};
  const double d = 700;
  Matrix3 h;
  Matrix3 f;
  RegsUpdate_calcHomographyCoefficients(a, b, n, d, h);
  RegsUpdate_CalcFundamentalMatrix(a, b, f);
  std::ostringstream out;
  out.precision(17);
  out << "{\"a\": " << CameraJson(a) << ", \"b\": " << CameraJson(b)
      << ", \"n\": " << testing::JsonDoubles(n.v, 3) << ", \"d\": " << d
      << ", \"H\": " << testing::JsonDoubles(h.v, 9) << ", \"F\": " << testing::JsonDoubles(f.v, 9)
      << "}";
  return out.str();
}

TEST_F(RegisterImage, EveryPresetsImageHoldsTheWordsTheEngineDescriptionGives) {
  if (std::system("/usr/bin/python3 -c 'import numpy' 2>/dev/null") != 0) {
    GTEST_SKIP() << "no numpy for /usr/bin/python3";
  }
  const std::string dir = ::testing::TempDir();
  WriteFile(dir + "depth_calibration.bin", &calibration_, sizeof calibration_);
  // The rear stereo first pass scales both cameras onto its output by more than one half.
  const sCIspCmdChDrusaCalibration rear = RearCalibration();
  const std::string rearPath = dir + "depth_calibration_rear.bin";
  WriteFile(rearPath, &rear, sizeof rear);
  RegsUpdate update;
  ASSERT_TRUE(update.IsReady());
  std::ostringstream json;
  json << "{\"calibration\": \"" << dir << "depth_calibration.bin\", \"builds\": [";
  std::vector<PCEDepthConfig> configs;
  for (unsigned p = 0; p < kDepthPresetCount; ++p) {
    configs.push_back(*RegsUpdate::GetDepthConfigPreset(DepthCfgPreset(p)));
  }
  // The rear portrait outputs as the driver requests them: the size in all four size fields.
  for (const auto& [preset, width, height] :
       {std::tuple{kDepthPresetRearPortrait, 640, 480},
        std::tuple{kDepthPresetRearPortraitWide, 640, 400},
        std::tuple{kDepthPresetRearPortraitWide, 1280, 720}}) {
    PCEDepthConfig config = *RegsUpdate::GetDepthConfigPreset(preset);
    config.cropWidth = static_cast<uint16_t>(width);
    config.cropHeight = static_cast<uint16_t>(height);
    config.scaledCamWidth = width;
    config.scaledCamHeight = height;
    configs.push_back(config);
  }
  // Every output channel of the mask, on the plain, cropped, crop-fit, flat, wide-superwide and
  // rear portrait paths.
  for (const unsigned p : {0u, 3u, 12u, 22u, 29u, 14u}) {
    PCEDepthConfig config = *RegsUpdate::GetDepthConfigPreset(DepthCfgPreset(p));
    config.outputMask = 0x73F;
    configs.push_back(config);
  }
  // The RG x range from the margins where the chip configuration drops them: the crop mode and
  // the wide-superwide path.
  for (const unsigned p : {12u, 29u}) {
    PCEDepthConfig config = *RegsUpdate::GetDepthConfigPreset(DepthCfgPreset(p));
    config.rgFullWidth = 0;
    configs.push_back(config);
  }
  // The input sample formats and the half-float output, on the plain, cropped, swapped, front
  // first-pass and rear portrait paths; every other build takes the defaults.
  struct sPack {
    int bits = 14;
    bool unpacked = false;
    bool second = false;
    int stride = 0;
    bool fp16 = false;
  };
  std::vector<sPack> packs(configs.size());
  for (const auto& [p, pack] :
       {std::pair{0u, sPack{12, true, true, 1000, true}}, std::pair{3u, sPack{15}},
        std::pair{9u, sPack{13, true, false, 4100}}, std::pair{10u, sPack{10, false, true}},
        std::pair{11u, sPack{10, true, false, 1300}}, std::pair{11u, sPack{12, true, false, 1300}},
        std::pair{14u, sPack{.fp16 = true}}}) {
    configs.push_back(*RegsUpdate::GetDepthConfigPreset(DepthCfgPreset(p)));
    packs.push_back(pack);
  }
  for (size_t i = 0; i < configs.size(); ++i) {
    const PCEDepthConfig& config = configs[i];
    const bool firstPass = config.preset == 21 || config.preset == 24;
    update.SetPackMode(packs[i].bits, packs[i].unpacked, packs[i].second, packs[i].stride);
    update.SetFp16(packs[i].fp16);
    const int rc = update.CreateRegistersList(firstPass ? rear : calibration_, config);
    const std::string image = dir + "depth_image_" + std::to_string(i) + ".bin";
    if (rc == 0) {
      WriteFile(image, update.GetRegisters(DepthCfgPreset(config.preset), false),
                sizeof(drusaRegs_t));
    }
    json << (i ? ", " : "") << "{\"rc\": " << rc << ", \"image\": \"" << image
         << (firstPass ? "\", \"calibration\": \"" + rearPath : std::string())
         << "\", \"config\": " << ConfigJson(config) << ", \"work\": " << WorkJson(update.Impl())
         << "}";
  }
  json << "], \"geometry\": " << GeometryJson() << "}";
  std::printf("%s", Judge("depth_images.json", json.str()).c_str());
}

TEST(CubicKernel, SamplesAndWidensAsTheResamplingFiltersUseIt) {
  // Continuous where its pieces meet, and nothing beyond two samples.
  for (const auto& [t, k] : {std::pair{0.0, 1.0}, std::pair{1.0, 0.0}, std::pair{-1.0, 0.0},
                             std::pair{2.0, 0.0}, std::pair{0.5, 0.5625}, std::pair{-1.5, -0.0625},
                             std::pair{2.0001, 0.0}, std::pair{-7.0, 0.0}}) {
    EXPECT_DOUBLE_EQ(JustCubic(t), k) << t;
  }
  EXPECT_NEAR(JustCubic(1 - 1e-9), JustCubic(1 + 1e-9), 1e-8);
  EXPECT_NEAR(JustCubic(2 - 1e-9), 0.0, 1e-8);
  const double near[4] = {0, 1, 2, 3};
  const double wide[7] = {-3, -2, -1, 0, 1, 2, 3};
  double w[7];
  // A scale of one or more samples the kernel itself.
  for (const double scale : {1.0, 1.6}) {
    cubicCoeff(near, scale, 4, w);
    EXPECT_THAT(std::vector<double>(w, w + 4), ::testing::ElementsAre(1, 0, 0, 0));
    cubicCoeff(wide, scale, 7, w);
    EXPECT_THAT(std::vector<double>(w, w + 7), ::testing::ElementsAre(0, 0, 0, 1, 0, 0, 0));
  }
  // Shrinking by one half widens it: the centre 0.5, one sample away 0.5 * K(0.5).
  cubicCoeff(near, 0.5, 4, w);
  EXPECT_DOUBLE_EQ(w[0], 0.5);
  EXPECT_DOUBLE_EQ(w[1], 0.28125);
  EXPECT_DOUBLE_EQ(w[2], 0.0);
  EXPECT_DOUBLE_EQ(w[0] + 2 * (w[1] + w[2] + w[3]), 1.0);
  // No distances, nothing written.
  w[0] = -9;
  cubicCoeff(near, 0.5, 0, w);
  EXPECT_EQ(w[0], -9);
}

TEST(BasePreset, InterpolationTableHoldsItsStatedPhases) {
  auto regs = std::make_unique<drusaRegs_t>();
  drusaResetValues(regs.get());
  const drusaRegs_t reset = *regs;
  RegsUpdateImpl::PresetLorp(regs.get());
  // Taps 0 and 3 are signed 11-bit fields, taps 1 and 2 14-bit ones.
  auto tap = [&](uint32_t unit, unsigned t, unsigned p) -> int32_t {
    const uint32_t word = regs->At(unit + 0x060 + 0x80 * t + 4 * p);
    return t == 0 || t == 3 ? static_cast<int32_t>(base::SignExtend(word & 0x7FF, 11))
                            : static_cast<int32_t>(word & 0x3FFF);
  };
  struct sPhase {
    unsigned p;
    int32_t taps[4];
  };
  const sPhase stated[] = {{0, {-31, 4094, 34, 0}},
                           {15, {-264, 2392, 2216, -248}},
                           {16, {-248, 2216, 2392, -264}},
                           {31, {0, 34, 4094, -31}}};
  for (const uint32_t unit : {0x1000u, 0x2000u}) {
    SCOPED_TRACE(unit);
    for (const sPhase& s : stated) {
      for (unsigned t = 0; t < 4; ++t) {
        EXPECT_EQ(tap(unit, t, s.p), s.taps[t]) << "phase " << s.p << " tap " << t;
      }
    }
    unsigned lowest = 0;
    for (unsigned p = 0; p < 32; ++p) {
      const int32_t sum = tap(unit, 0, p) + tap(unit, 1, p) + tap(unit, 2, p) + tap(unit, 3, p);
      EXPECT_LE(std::abs(sum - 4096), 1) << p;
      EXPECT_EQ(tap(unit, 3, p), tap(unit, 0, 31 - p)) << p;
      EXPECT_EQ(tap(unit, 2, p), tap(unit, 1, 31 - p)) << p;
      if (p > 0) {
        EXPECT_LT(tap(unit, 1, p), tap(unit, 1, p - 1)) << p;
      }
      lowest = tap(unit, 0, p) < tap(unit, 0, lowest) ? p : lowest;
    }
    EXPECT_EQ(lowest, 10u);
    EXPECT_EQ(tap(unit, 0, 10), -303);
    // The filter kernels behind the table keep their reset values.
    for (uint32_t o = unit + 0x9A0; o < unit + 0xA54; o += 4) {
      EXPECT_EQ(regs->At(o), reset.At(o)) << std::hex << o;
    }
  }
  // Bit 8 of the top control word stays from the reset, bit 7 goes.
  EXPECT_EQ(regs->At(0x074), reset.At(0x074) & ~0x80u);
  EXPECT_NE(regs->At(0x074) & 0x100u, 0u);
  // A second application changes nothing.
  const drusaRegs_t once = *regs;
  RegsUpdateImpl::PresetLorp(regs.get());
  EXPECT_EQ(std::memcmp(regs.get(), &once, sizeof once), 0);
}

TEST_F(RegisterImage, StereoPresetCarriesTheGaussianWeightsAndTheIntegerPhaseTable) {
  RegsUpdate update;
  ASSERT_EQ(update.CreateRegistersList(calibration_,
                                       *RegsUpdate::GetDepthConfigPreset(kDepthPresetStereo)),
            0);
  const drusaRegs_t& regs = *update.GetRegisters(kDepthPresetStereo, false);
  // The weights' worked values in both precisions.
  const uint32_t weights17[4] = {52311, 31719, 7078, 577};
  const uint32_t weights18[4] = {104622, 63439, 14156, 1153};
  for (uint32_t k = 0; k < 4; ++k) {
    EXPECT_EQ(regs.At(0x102C + 4 * k) & 0x7FFFF, weights17[k]);
    EXPECT_EQ(regs.At(0x103C + 4 * k) & 0xFFFFF, weights18[k]);
    EXPECT_EQ(regs.At(0x202C + 4 * k) & 0x7FFFF, weights17[k]);
  }
  EXPECT_EQ(regs.At(0x1000) >> 29, 5u);
  EXPECT_EQ(regs.At(0x2000) >> 29, 5u);
  // Phase 0 is the sample itself; tap 0 of phase 4 is -196 as an 11-bit field.
  EXPECT_EQ(regs.At(0x1060) & 0x7FF, 0u);
  EXPECT_EQ(regs.At(0x10E0) & 0x3FFF, 4096u);
  EXPECT_EQ(regs.At(0x1060 + 4 * 4) & 0x7FF, 1852u);
  // Unit 1 keeps the base preset's midpoint table.
  EXPECT_EQ(regs.At(0x20E0) & 0x3FFF, 4094u);
}

TEST_F(RegisterImage, CachesServeTheirPresetsOnly) {
  RegsUpdate update;
  const PCEDepthConfig& first = *RegsUpdate::GetDepthConfigPreset(kDepthPresetStereoFirstPass);
  ASSERT_EQ(update.CreateRegistersList(RearCalibration(), first), 0);
  EXPECT_EQ(update.GetRegisters(kDepthPresetStereoFirstPass, true), nullptr);  // nothing kept yet
  update.CopyToCache(kDepthPresetStereoFirstPass);
  drusaRegs_t* cache = update.GetRegisters(kDepthPresetStereoFirstPass, true);
  ASSERT_NE(cache, nullptr);
  // Preset 24 shares the cache but not the image: a miss, which the caller rebuilds.
  EXPECT_EQ(update.GetRegisters(kDepthPresetStereoFirstPassAlt, true), nullptr);
  EXPECT_NE(cache, update.GetRegisters(kDepthPresetStereoFirstPass, false));
  EXPECT_EQ(
      std::memcmp(cache, update.GetRegisters(kDepthPresetStereoFirstPass, false), sizeof *cache),
      0);
  EXPECT_NE(update.GetRegisters(kDepthPresetStereoThirdPass, true), cache);
  vrm::CNativeRig::LogTake();
  EXPECT_EQ(update.GetRegisters(kDepthPresetStereo, true), nullptr);
  EXPECT_NE(vrm::CNativeRig::LogTake().find("GetRegisters, cache unsupported for preset 22"),
            std::string::npos);
  update.CopyToCache(kDepthPresetStereo);
  EXPECT_NE(vrm::CNativeRig::LogTake().find("CopyToCache, cache unsupported for preset 22"),
            std::string::npos);
  EXPECT_NE(update.GetRegisters(kDepthPresetStereo, false), nullptr);
  // A cache holds only the preset that was built last.
  update.CopyToCache(kDepthPresetStereoFirstPassAlt);
  EXPECT_NE(vrm::CNativeRig::LogTake().find("CopyToCache, no good image of preset 24"),
            std::string::npos);
  update.InvalidateCaches();
  EXPECT_EQ(update.GetRegisters(kDepthPresetStereoFirstPass, true), nullptr);
}

TEST_F(RegisterImage, UpscaleBeyondTwiceTheCropFailsYetSettlesTheRgsEnables) {
  RegsUpdate update;
  PCEDepthConfig config = *RegsUpdate::GetDepthConfigPreset(kDepthPresetSwapped);
  config.outputCropScale = 1;
  config.cropValid = 1;
  config.cropStartX = 0;
  config.cropEndX = 400;  // 552 / (0.5 * 401) > 2
  config.cropStartY = 0;
  config.cropEndY = 1000;
  EXPECT_EQ(update.CreateRegistersList(calibration_, config), -100);
  // The half-built image is not handed out, nor copied anywhere.
  EXPECT_EQ(update.GetRegisters(kDepthPresetSwapped, false), nullptr);
  auto target = std::make_unique<drusaRegs_t>();
  update.CopyToRegs(target.get(), false);
  EXPECT_EQ(target->At(0x1000), 0u);
  const drusaRegs_t& regs = update.Impl().Working();
  EXPECT_EQ(regs.At(0x19000) & 1, 0u);           // block 1 off
  EXPECT_NE(regs.At(0x17000) & (1u << 20), 0u);  // and so marked in block 0
  // The base configuration never ran: input unit 0 keeps the base preset's sizes.
  EXPECT_EQ(regs.At(0x1004) & 0x3FFFFF, 0x000EFA7Fu);
  config.cropEndX = 600;
  EXPECT_EQ(update.CreateRegistersList(calibration_, config), 0);
}

TEST_F(RegisterImage, BitExactModeSetsBothRgsBitExactBits) {
  RegsUpdate update;
  update.SetPCEBitExactMode(true);
  ASSERT_EQ(update.CreateRegistersList(calibration_,
                                       *RegsUpdate::GetDepthConfigPreset(kDepthPresetProjector)),
            0);
  const drusaRegs_t& regs = *update.GetRegisters(kDepthPresetProjector, false);
  EXPECT_EQ(regs.At(0x9008) & 0xFFFF, 0u);
  EXPECT_NE(regs.At(0x17000) & (1u << 21), 0u);
  EXPECT_NE(regs.At(0x19000) & (1u << 21), 0u);
}

TEST_F(RegisterImage, OddRgWindowFailsTheChipConfiguration) {
  RegsUpdate update;
  PCEDepthConfig config = *RegsUpdate::GetDepthConfigPreset(kDepthPresetCrop);
  config.rgWindowSize = 15;
  EXPECT_EQ(update.CreateRegistersList(calibration_, config), -101);
  // The base preset is in, nothing after it.
  EXPECT_EQ(update.Impl().Working().At(0x1004) & 0x3FFFFF, 0x000EFA7Fu);
}

TEST_F(RegisterImage, TargetCameraUpdateRecomputesTheCamerasOnly) {
  RegsUpdate update;
  const PCEDepthConfig& swapped = *RegsUpdate::GetDepthConfigPreset(kDepthPresetSwapped);
  ASSERT_EQ(update.CreateRegistersList(calibration_, swapped), 0);
  auto before = std::make_unique<drusaRegs_t>(*update.GetRegisters(kDepthPresetSwapped, false));
  update.Impl().Working().At(0x19000) |= 1;  // as if block 1 had been switched on since
  calibration_.relayPosition[0] = -35;
  EXPECT_EQ(update.UpdateRegistersForTargetCamera(calibration_, swapped), 0);
  const drusaRegs_t& after = *update.GetRegisters(kDepthPresetSwapped, false);
  EXPECT_EQ(after.At(0x19000) & 1, 0u);  // block 1 is off in this configuration
  EXPECT_EQ(std::memcmp(&after, before.get(), sizeof after), 0);
  // The chip configuration ran again on the new calibration: after the swap the reference view
  // is camera 0, and the relay camera moved.
  EXPECT_EQ(update.Impl().calib_.cam[2].T[0], -35);
  EXPECT_EQ(update.Impl().calib_.cam[0].calibWidth, 1144u);

  // The wide-superwide variant answers a configuration of preset 29.
  const PCEDepthConfig& wide = *RegsUpdate::GetDepthConfigPreset(kDepthPresetWideSuperwide);
  EXPECT_EQ(update.UpdateRegistersForTargetCamera(calibration_, wide), 0);
  EXPECT_EQ(update.Impl().marginLeft_, 0);
  EXPECT_EQ(update.Impl().calib_.cam[1].calibWidth, 1104u);

  // A failing build leaves no image to hand out.
  PCEDepthConfig odd = swapped;
  odd.rgWindowSize = 7;
  ASSERT_EQ(update.CreateRegistersList(calibration_, odd), -101);
  EXPECT_EQ(update.GetRegisters(kDepthPresetSwapped, false), nullptr);
  // Nor does an update that succeeds on a build that failed after the chip configuration: it
  // rewrites the cameras' words only.
  update.SetPackMode(11, false, false, 0);
  ASSERT_EQ(update.CreateRegistersList(calibration_, swapped), -1);
  EXPECT_EQ(update.UpdateRegistersForTargetCamera(calibration_, swapped), 0);
  EXPECT_EQ(update.GetRegisters(kDepthPresetSwapped, false), nullptr);
  // A failed update withdraws a good build's image until an update succeeds again.
  update.SetPackMode(14, false, false, 0);
  PCEDepthConfig remembered = swapped;
  ASSERT_EQ(update.CreateRegistersList(calibration_, remembered), 0);
  remembered.rgWindowSize = 7;
  EXPECT_EQ(update.UpdateRegistersForTargetCamera(calibration_, remembered), -101);
  EXPECT_EQ(update.GetRegisters(kDepthPresetSwapped, false), nullptr);
  remembered.rgWindowSize = 16;
  EXPECT_EQ(update.UpdateRegistersForTargetCamera(calibration_, remembered), 0);
  EXPECT_NE(update.GetRegisters(kDepthPresetSwapped, false), nullptr);
}

TEST_F(RegisterImage, DegenerateCalibrationsBuildWithoutUndefinedArithmetic) {
  // Zero sizes, focal lengths, baseline and plane give infinities and NaNs throughout the
  // geometry; every field still gets a defined value.
  sCIspCmdChDrusaCalibration zero{};
  sCIspCmdChDrusaCalibration huge = calibration_;
  huge.blockC.pixelSize = 1e300;
  huge.planeDist = 0;
  huge.irTranslation[0] = 0;
  RegsUpdate update;
  for (const sCIspCmdChDrusaCalibration* calibration : {&zero, &huge}) {
    for (unsigned p = 0; p < kDepthPresetCount; ++p) {
      PCEDepthConfig config = *RegsUpdate::GetDepthConfigPreset(DepthCfgPreset(p));
      // The rear stereo first pass refuses cameras that it cannot scale onto its output.
      const int expected = p == 21 || p == 24 ? kRegsUpdateUnscalable : 0;
      EXPECT_EQ(update.CreateRegistersList(*calibration, config), expected) << p;
      config.sensorScale = 0;
      config.refScale = 0;
      config.minDepth = 0;
      config.outWidth = 0;
      EXPECT_EQ(update.CreateRegistersList(*calibration, config), expected) << p;
    }
  }
}

struct sMultiPassCase {
  uint16_t outWidth, outHeight, multiPassHeight;
  uint16_t width;
};

TEST_F(RegisterImage, MultiPassOutputWidthFollowsTheAspect) {
  constexpr sMultiPassCase kCases[] = {
      {320, 240, 688, 528}, {640, 360, 688, 386}, {320, 240, 640, 480},   {640, 360, 640, 360},
      {320, 240, 700, 524}, {240, 320, 320, 240}, {1920, 1080, 672, 392},
  };
  RegsUpdate update;
  for (const sMultiPassCase& c : kCases) {
    PCEDepthConfig config = *RegsUpdate::GetDepthConfigPreset(kDepthPresetStereoThirdPass);
    config.outWidth = c.outWidth;
    config.outHeight = c.outHeight;
    config.multiPassHeight = c.multiPassHeight;
    update.CreateRegistersList(calibration_, config);
    update.Impl().CorrectOutputResForMultiPass();
    EXPECT_EQ(update.Impl().correctedWidth_, c.width) << c.outWidth << "x" << c.outHeight;
    EXPECT_EQ(update.Impl().correctedHeight_, c.multiPassHeight);
  }
}

TEST_F(RegisterImage, DisparityConversionByPreset) {
  RegsUpdate update;
  double offset = 0;
  double gain = 0;
  update.CreateRegistersList(calibration_,
                             *RegsUpdate::GetDepthConfigPreset(kDepthPresetRearPortrait));
  update.GetNormalizedDxToCanoncialDisparity(&offset, &gain);
  EXPECT_EQ(offset, -4.032618825722274);
  EXPECT_EQ(gain, 0.06989748369058714 * 0.03125);
  update.SetFp16(true);
  update.GetNormalizedDxToCanoncialDisparity(&offset, &gain);
  EXPECT_EQ(gain, 0.06989748369058714);
  update.CreateRegistersList(calibration_, *RegsUpdate::GetDepthConfigPreset(kDepthPresetSplitPd));
  update.GetNormalizedDxToCanoncialDisparity(&offset, &gain);
  EXPECT_EQ(offset, 0);
  EXPECT_EQ(gain, 0);

  // The general presets: inverse depth = offset + gain * code, per thousand units. At the
  // disparity offset's code the plane's inverse depth comes out.
  update.SetFp16(false);
  update.CreateRegistersList(calibration_,
                             *RegsUpdate::GetDepthConfigPreset(kDepthPresetProjector));
  update.GetNormalizedDxToCanoncialDisparity(&offset, &gain);
  const RegsUpdateImpl& impl = update.Impl();
  EXPECT_DOUBLE_EQ(offset + gain * 32 * impl.disparityOffset_, 1000 / calibration_.planeDist);
}

TEST_F(RegisterImage, SplitPdGeometryDecimatesTheFrameIntoTheOutputWindows) {
  RegsUpdate update;
  ASSERT_EQ(update.CreateRegistersList(calibration_,
                                       *RegsUpdate::GetDepthConfigPreset(kDepthPresetSplitPd)),
            0);
  const drusaRegs_t& r = update.Impl().Working();
  const auto bits = [&r](uint32_t offset, unsigned shift, unsigned width) {
    return base::Field{.shift = static_cast<uint8_t>(shift), .width = static_cast<uint8_t>(width)}
        .Get(r.At(offset));
  };
  struct sCase {
    RegsUpdate::SplitPDMode mode;
    unsigned width, height;
    uint32_t rows, outWidth, outHeight, step, offset, periodCode;
  };
  // Every fourth line of 640 x 480: 119 rows, 640 x 120 out; every second: 239 rows, 240 out;
  // every eighth at half width: 320 across, the step and offset of a half-width sampling.
  for (const sCase& c :
       {sCase{RegsUpdate::kEveryFourthLine, 640, 480, 119, 640, 120, 0x20000, 0x3FFE0000, 3},
        sCase{RegsUpdate::kEverySecondLine, 640, 480, 239, 640, 240, 0x20000, 0x3FFE0000, 1},
        sCase{RegsUpdate::kEveryEighthLine, 640, 480, 59, 320, 60, 0x3FFFF, 0x3FFF0000, 7}}) {
    update.SetSplitPDMode(c.width, c.height, 20, c.mode, 4095, 4095);
    for (uint32_t unit : {0x1000u, 0x2000u}) {
      EXPECT_EQ(bits(unit + 0x004, 0, 11), c.width - 1);
      EXPECT_EQ(bits(unit + 0x004, 11, 11), c.rows);
      EXPECT_EQ(bits(unit + 0x008, 0, 12), c.outWidth - 1);
      EXPECT_EQ(bits(unit + 0x008, 12, 12), c.outHeight - 1);
      EXPECT_EQ(bits(unit + 0x00C, 0, 30), c.offset);
      EXPECT_EQ(bits(unit + 0x014, 0, 18), c.step);
      EXPECT_EQ(bits(unit + 0x000, 8, 3), c.periodCode);
      EXPECT_EQ(bits(unit + 0x800, 20, 12), 4095u);
    }
    EXPECT_EQ(r.At(0x0B0), c.height << 16 | c.width);
    EXPECT_EQ(bits(0x1E054, 6, 24), 20u);
    EXPECT_EQ(bits(0x1E05C, 16, 14), c.height);
  }
  // The worked frame: 640 x 480, every fourth line.
  update.SetSplitPDMode(640, 480, 20, RegsUpdate::kEveryFourthLine, 4095, 4095);
  EXPECT_EQ(bits(0x90B0, 16, 10), 312u);  // the RG region
  EXPECT_EQ(bits(0x90B4, 16, 10), 52u);
  EXPECT_EQ(r.At(0x90B8) & 0x03FF03FF, 53u << 16 | 313u);
  EXPECT_EQ(r.At(0x1F1F0) & 0x3FFF3FFF, 54u << 16 | 314u);  // write channel 8
  EXPECT_EQ(bits(0x1F1E8, 6, 24), 10u);
  EXPECT_EQ(r.At(0x1F250) & 0x3FFF3FFF, 54u << 16 | 157u);  // write channel 10
  EXPECT_EQ(bits(0x1F248, 6, 24), 5u);
  EXPECT_EQ(bits(0x9040, 8, 7), 2u);  // (54 >> 3) - 4
  EXPECT_EQ(bits(0x9040, 24, 7), 35u);
  // The quarter-band vertical filter sums to one: centre + 2 * the seven sides = 2^18, to the
  // rounding of its taps.
  int64_t sum = base::SignExtend(bits(0x103C, 0, 20), 20);
  for (uint32_t i = 1; i < 8; ++i) {
    sum += 2 * base::SignExtend(bits(0x103C + 4 * i, 0, 20), 20);
  }
  EXPECT_NEAR(sum, 1 << 18, 1);

  // Frames whose decimation would wrap the size fields are not the configuration's.
  EXPECT_TRUE(SplitPDGeometryFits(640, 480, RegsUpdate::kEveryFourthLine));
  EXPECT_FALSE(SplitPDGeometryFits(640, 1, RegsUpdate::kEveryFourthLine));   // below A / 2
  EXPECT_FALSE(SplitPDGeometryFits(640, 30, RegsUpdate::kEveryFourthLine));  // 8 rows out
  EXPECT_TRUE(SplitPDGeometryFits(640, 40, RegsUpdate::kEveryFourthLine));   // 12 rows out
  EXPECT_FALSE(SplitPDGeometryFits(8, 480, RegsUpdate::kEveryFourthLine));
  EXPECT_FALSE(SplitPDGeometryFits(2052, 480, RegsUpdate::kEveryFourthLine));
}

TEST_F(RegisterImage, SplitPdFramesChangeOnlyTheirGeometryFields) {
  if (std::system("/usr/bin/python3 -c 'import numpy' 2>/dev/null") != 0) {
    GTEST_SKIP() << "no numpy for /usr/bin/python3";
  }
  RegsUpdate update;
  ASSERT_EQ(update.CreateRegistersList(calibration_,
                                       *RegsUpdate::GetDepthConfigPreset(kDepthPresetSplitPd)),
            0);
  struct sFrame {
    unsigned width, height, stride;
    RegsUpdate::SplitPDMode mode;
    unsigned top0, top1;
  };
  // One after the other on the same image, so that each mode's filters replace the last one's;
  // the last frame takes the largest sizes and stride the fields hold.
  const sFrame frames[] = {{640, 480, 20, RegsUpdate::kEveryFourthLine, 4095, 4095},
                           {1012, 333, 32, RegsUpdate::kEverySecondLine, 0x123, 0xABC},
                           {1016, 720, 17, RegsUpdate::kEveryEighthLine, 0, 1},
                           {2048, 4000, 0xFFFFFF, RegsUpdate::kEveryFourthLine, 0xFFF, 0x800}};
  const std::string dir = ::testing::TempDir();
  std::ostringstream json;
  json << "{\"splitPdFrames\": [";
  for (size_t i = 0; i < std::size(frames); ++i) {
    const sFrame& f = frames[i];
    const std::string before = dir + "split_pd_before_" + std::to_string(i) + ".bin";
    const std::string after = dir + "split_pd_after_" + std::to_string(i) + ".bin";
    WriteFile(before, &update.Impl().Working(), sizeof(drusaRegs_t));
    update.SetSplitPDMode(f.width, f.height, f.stride, f.mode, f.top0, f.top1);
    WriteFile(after, &update.Impl().Working(), sizeof(drusaRegs_t));
    json << (i ? ", " : "") << "{\"before\": \"" << before << "\", \"after\": \"" << after
         << "\", \"args\": [" << f.width << ", " << f.height << ", " << f.stride << ", "
         << unsigned{f.mode} << ", " << f.top0 << ", " << f.top1 << "]}";
  }
  json << "]}";
  Judge("split_pd_frames.json", json.str());
}

TEST_F(RegisterImage, RearFirstPassScalesBothCamerasByOneFactorAboveOneHalf) {
  RegsUpdate update;
  const PCEDepthConfig& config = *RegsUpdate::GetDepthConfigPreset(DepthCfgPreset(21));
  // 1104 x 1310 cameras onto 480 x 640 would take a factor of 0.45: refused, nothing handed out.
  EXPECT_EQ(update.CreateRegistersList(calibration_, config), kRegsUpdateUnscalable);
  EXPECT_EQ(update.GetRegisters(DepthCfgPreset(21), false), nullptr);
  // The worked pair: 1024 x 768 onto 480 x 640, f = 0.625.
  ASSERT_EQ(update.CreateRegistersList(RearCalibration(), config), 0);
  const drusaRegs_t& r = *update.GetRegisters(DepthCfgPreset(21), false);
  for (uint32_t unit : {0x1000u, 0x2000u}) {
    EXPECT_EQ(r.At(unit + 0x008) & 0xFFFFFF, 479u << 12 | 639u);
    EXPECT_EQ(base::SignExtend(r.At(unit + 0x00C) & 0x3FFFFFFF, 30), -91750);
    EXPECT_EQ(r.At(unit + 0x014) & 0x3FFFF, 209715u);
  }
  for (uint32_t channel : {0x1F0D8u, 0x1F10Cu}) {
    EXPECT_EQ(r.At(channel + 0x20) & 0x3FFF3FFF, 40u << 16 | 1920u);
    EXPECT_EQ(r.At(channel + 0x18) >> 6 & 0xFFFFFF, 60u);
  }
}

TEST_F(RegisterImage, RearThirdPassSizesTheGdrUnitFromHalfTheOutput) {
  // The worked pass: a 360 x 640 output gives w = 180, h = 320, rounded up to 184 x 320.
  RegsUpdate update;
  PCEDepthConfig config = *RegsUpdate::GetDepthConfigPreset(kDepthPresetStereoThirdPass);
  config.outWidth = 360;
  config.outHeight = 640;
  config.multiPassHeight = 640;
  ASSERT_EQ(update.CreateRegistersList(calibration_, config), 0);
  const drusaRegs_t& r = *update.GetRegisters(kDepthPresetStereoThirdPass, false);
  EXPECT_EQ(r.At(0x220AC), 0x00B80140u);  // the read descriptor's size word
  EXPECT_EQ(r.At(0x22CB4), 0x00B80140u);
  EXPECT_EQ(r.At(0x22520), 180u << 16 | 320u);
  EXPECT_EQ(r.At(0x2000C) & 0x07FF07FF, 179u << 16);
  EXPECT_EQ(r.At(0x20014) & 0x03FF03FF, 319u << 16);
  EXPECT_EQ(r.At(0x22518) >> 6 & 0xFFFFFF, 10u);  // 2 * 320 bytes in 64-byte units
}

TEST_F(RegisterImage, DmaConfigurationPacksTheSecondImageIntoWholeStrides) {
  EXPECT_EQ(Algo::Lcm(4, 6), 12u);
  EXPECT_EQ(Algo::Lcm(0, 5), 0u);
  EXPECT_EQ(Algo::Lcm(0, 0), 0u);
  RegsUpdate update;
  RegsUpdateImpl& u = update.Impl();
  ASSERT_EQ(update.CreateRegistersList(calibration_,
                                       *RegsUpdate::GetDepthConfigPreset(kDepthPresetProjector)),
            0);
  const drusaRegs_t& r = u.Working();
  struct sCase {
    uint32_t width;
    uint32_t size;  // lines << 16 | line length
    uint32_t stride;
  };
  // 640 wide: 320 two-byte pixels fill 5 units a line; 200 wide: sixteen lines to 25 units.
  for (const sCase& c :
       {sCase{640, 480u << 16 | 160, 5}, sCase{200, 30u << 16 | 800, 25}, sCase{0, 0, 0}}) {
    u.calib_.cam[1].width = c.width;
    u.calib_.cam[1].height = 480;
    ASSERT_EQ(u.ProduceDmaConfig(), 0);
    EXPECT_EQ(r.At(0x1E084) & 0x3FFF3FFF, c.size) << c.width;
    EXPECT_EQ(r.At(0x1E07C) >> 6 & 0xFFFFFF, c.stride) << c.width;
  }
  // Sample widths the input units do not know end the configuration.
  update.SetPackMode(11, false, false, 0);
  vrm::CNativeRig::LogTake();
  EXPECT_EQ(u.ProduceDmaConfig(), -1);
  EXPECT_NE(vrm::CNativeRig::LogTake().find("Input bits 11 is not supported!"), std::string::npos);
  update.SetPackMode(10, false, true, 0);
  ASSERT_EQ(u.ProduceDmaConfig(), 0);
  EXPECT_EQ(r.At(0x074) & 0xF, 1u << 1);  // code 1, second format
  EXPECT_EQ(r.At(0x1E04C) >> 8 & 0xFF, 1u);
}

}  // namespace
}  // namespace irisk
