// A frame lit by the two-LED flash: the projector's ellipse and blend, the host's projection
// configuration, the LED calibration carried over from the wide camera, and the gains that a main
// flash installs, judged by the bench's grey under the LED light alone.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "irisk/whitebalance/CAWBAFEWexa.h"
#include "irisk/whitebalance/CDualLEDsWhitePointProjector.h"
#include "irisk/whitebalance/tests/bench_tuning.h"
#include "irisk/whitebalance/tests/spectral_bench.h"

namespace irisk {
namespace {

int32_t Q16(float v) { return static_cast<int32_t>(std::lround(v * 65536.0f)); }
int16_t Q14(float v) { return static_cast<int16_t>(std::lround(v * 16384.0f)); }

/// The host's configuration for the bench camera: its exact matrices (the camera records XYZ
/// scaled per channel), the display configuration's curves and a loose ellipse that the module's
/// calibration replaces.
sCIspCmdOrvakChAWBFlashProjectionConfigSetEntry BenchHostEntry() {
  sCIspCmdOrvakChAWBFlashProjectionConfigSetEntry e{};
  const float* s = spectral_bench::kCameraScale;
  const float camToXYZ[9] = {1.0f / s[0], 0, 0, 0, 1.0f / s[1], 0, 0, 0, 1.0f / s[2]};
  const float xyzToCam[9] = {s[0], 0, 0, 0, s[1], 0, 0, 0, s[2]};
  for (unsigned i = 0; i < 9; ++i) {
    e.matrices[i] = Q16(camToXYZ[i]);
    e.matrices[9 + i] = Q16(xyzToCam[i]);
  }
  e.matrices[18] = Q16(1.0f);  // [0][0]
  e.matrices[38] = Q16(1.0f);  // [2][2]
  const float constant[6] = {0.33f, 0.34f, 0.03f, 0.05f, 1.0f, 0.0f};
  for (unsigned p = 0; p < 6; ++p) {
    e.ellipse[30 + p] = Q16(constant[p]);
  }
  const float curves[4][3][2] = {{{0.2f, 1}, {0.5f, 0.5f}, {1, 0.25f}},
                                 {{0, 1}, {0.0018f, 0.5f}, {0.0036f, 0.3f}},
                                 {{0.2f, 0.5f}, {0.5f, 0.75f}, {1, 1}},
                                 {{0, 0}, {0.3f, 0}, {0.45f, 0}}};
  for (unsigned c = 0; c < 4; ++c) {
    e.curve[c].count = 3;
    for (unsigned k = 0; k < 3; ++k) {
      e.curve[c].x[k] = Q14(curves[c][k][0]);
      e.curve[c].y[k] = Q14(curves[c][k][1]);
    }
  }
  e.useAllLevels = 1;
  e.blendCCM = 0;
  return e;
}

sPerModuleLEDCalibData BenchCalibration() {
  sPerModuleLEDCalibData c{};
  c.valid = 1;
  c.led1RG = spectral_bench::kLeds[0].rg;
  c.led1BG = spectral_bench::kLeds[0].bg;
  c.led2RG = spectral_bench::kLeds[1].rg;
  c.led2BG = spectral_bench::kLeds[1].bg;
  return c;
}

TEST(AWBFlash, MainFlashGainsMakeTheGreyNeutralUnderTheLedLightAlone) {
  for (const auto& grey : spectral_bench::kFlashGreys) {
    for (const float bias : {0.94f, 1.0f, 1.06f}) {
      SCOPED_TRACE(::testing::Message() << "mix " << grey.mix << ", measured off by " << bias);
      CAWBAFEWexa e("AWBFlash", nullptr);
      e.SetFlashProjectionConfig(BenchHostEntry());
      // Before the flash the scene was dark; the flash lights it alone.
      e.flashLevel[0] = e.flashLevel[1] = e.flashLevel[2] = 2;
      e.sceneLux[0] = 400;
      e.sceneLux[1] = 300;
      e.sceneLux[2] = 500;
      // The statistics' estimate of the flash frame is a few percent off the light's white.
      e.gainRatioR = grey.rgb[1] / grey.rgb[0] * bias;
      e.gainRatioB = grey.rgb[1] / grey.rgb[2] / bias;
      e.ProjectFlashWP(grey.mix, 1.0f, kFlashLEDHost, BenchCalibration());
      const float rg = grey.rgb[0] * e.wbGain[0] / (grey.rgb[1] * e.wbGain[1]);
      const float bg = grey.rgb[2] * e.wbGain[2] / (grey.rgb[1] * e.wbGain[1]);
      EXPECT_NEAR(rg, 1.0f, 0.03f);
      EXPECT_NEAR(bg, 1.0f, 0.03f);
      EXPECT_GT(e.flashWeight, 0.9f);
      // The projected point alone is on the calibrated ellipse, within its half axes of the
      // light's white.
      EXPECT_NEAR(grey.rgb[0] * e.flashWPGain[0] / (grey.rgb[1] * 4096.0f), 1.0f, 0.03f);
    }
  }
}

// The near-source correction of a dark frame's one-frame point, by where the histogram's counts
// lie: rows above the top of the locus pull toward a lowered temperature, a cool band above its
// bottom toward 8000 K, and counts elsewhere leave the point alone.
TEST(AWBDigitalFlash, WhereTheCountsLieDecidesThePull) {
  CAWBAFEWexa e("AWBDigitalFlash", nullptr);
  testing::TuneForBenchCamera(e);
  // A temperature table that reaches 20000 K: its columns are 24, 16, 10 and 4.
  const sCIspCmdOrvakChAWBHistogramXToCCTLutEntry lut[] = {
      {24 * 256, 16 * 256, 2200},
      {16 * 256, 16 * 256, 3500},
      {10 * 256, 16 * 256, 8000},
      {4 * 256, 16 * 256, 20000},
  };
  ASSERT_TRUE(e.SetHistogramXToCCTLut(4, lut));
  e.projectionPoint[kAWBZoneVertices * 5 + 4][1] = 20 * 256;  // rows above 20 are high
  e.projectionPoint[kAWBZoneVertices * 0 + 4][1] = 8 * 256;   // rows above 8 count as cool
  const int x20000 = static_cast<int>(std::round(e.GetColorRatioXFromCCT(20000)));
  const float x8000 = e.GetColorRatioXFromCCT(8000);
  ASSERT_GT(x20000, 0);
  ASSERT_LT(x20000 + 1.0f, std::round(x8000));
  const float x3500 = e.GetColorRatioXFromCCT(3500);
  const float start[2] = {x8000 - 2.0f, 14.0f};  // 2 columns warm of 8000 K
  // All counts cool: w = P(256) = 255/256, q = Q(512) = 204/256.
  const float w = 255.0f / 256.0f * 204.0f / 256.0f;
  const struct {
    const char* what;
    int column, row;
    uint8_t external;
    float x, y;
  } cases[] = {
      {"no counts", -1, 0, 1, x3500, 20.0f},
      {"no point of the engine's own", x20000 + 1, 12, 0, x3500, 20.0f},
      {"columns cooler than 20000 K", x20000 - 1, 12, 1, start[0], start[1]},
      {"the column of 20000 K itself", x20000, 12, 1, start[0], start[1]},
      {"cool band, below the bottom of the locus", x20000 + 1, 6, 1, start[0], start[1]},
      {"cool band", x20000 + 1, 12, 1, x8000 * w + start[0] * (1 - w), start[1]},
  };
  for (const auto& c : cases) {
    uint32_t hist[kAWBChromaBinCount] = {};
    if (c.column >= 0) {
      hist[c.row * 32 + c.column] = 500;
    }
    sAWBInternalParams p{};
    p.externalWP = c.external;
    p.externalWPX = start[0];
    p.externalWPY = start[1];
    e.ComputeDigitalFlashAWB(hist, &p);
    EXPECT_NEAR(p.externalWPX, c.x, 1e-4f) << c.what;
    EXPECT_NEAR(p.externalWPY, c.y, 1e-4f) << c.what;
  }
  // High, warm counts: a point above the top comes down toward it and moves toward a lowered
  // temperature.
  uint32_t hist[kAWBChromaBinCount] = {};
  hist[25 * 32 + static_cast<int>(x3500)] = 500;
  sAWBInternalParams p{};
  p.externalWP = 1;
  p.externalWPX = start[0];
  p.externalWPY = 24.0f;
  e.ComputeDigitalFlashAWB(hist, &p);
  EXPECT_LT(p.externalWPY, 24.0f);
  EXPECT_GE(p.externalWPY, 20.0f);
  EXPECT_GT(p.externalWPX, start[0]);
  EXPECT_EQ(e.digitalFlashWP.targetY, 20.0f);
}

TEST(AWBFlash, ProjectorChoosesItsConfigurationByLedType) {
  CDualLEDsWhitePointProjector p;
  EXPECT_EQ(p.config, &ledWhitePointProjectionConfigDeepRed);
  const sDualLEDsWhitePointProjectionConfig host = ledWhitePointProjectionConfigWq216;
  const struct {
    uint32_t type;
    const sDualLEDsWhitePointProjectionConfig* chosen;
  } cases[] = {{0, &ledWhitePointProjectionConfigClassic},
               {4, &ledWhitePointProjectionConfigClassic},  // unknown: kept
               {2, &ledWhitePointProjectionConfigDeepRed},
               {3, &ledWhitePointProjectionConfigWq43DualFlash},
               {6, &ledWhitePointProjectionConfigDisplay},
               {7, &ledWhitePointProjectionConfigWq216},
               {12, &ledWhitePointProjectionConfigWq216},
               {1, &ledWhitePointProjectionConfigClassic},
               {10, &host},
               {8, &host}};
  for (const auto& c : cases) {
    p.ParamInit(1.0f, 0.2f, static_cast<eFlashLEDType>(c.type), nullptr, &host);
    EXPECT_EQ(p.config, c.chosen) << "type " << c.type;
  }
}

TEST(AWBFlash, EllipseFollowsTheMixRatioAndTheModulesCalibration) {
  CDualLEDsWhitePointProjector p;
  sDualLEDsWhitePointProjectionConfig c = ledWhitePointProjectionConfigWq216;
  // centre x = 0.3 + 0.1 t^5 (highest power first): the ratio is limited to 1, not stored so.
  c.ellipsePoly[0][0] = 0.1f;
  c.ellipsePoly[0][5] = 0.3f;
  p.ParamInit(0.5f, 3.0f, kFlashLEDHost, nullptr, &c);
  EXPECT_FLOAT_EQ(p.mixRatio, 3.0f);
  EXPECT_FLOAT_EQ(p.centerX, 0.4f);
  EXPECT_FLOAT_EQ(p.axisA, 0.00464f);  // no calibration: the tuned ellipse as it is
  EXPECT_FLOAT_EQ(p.axisB, 0.01799f);

  sPerModuleLEDCalibData calib = BenchCalibration();
  p.ParamInit(0.5f, 0.5f, kFlashLEDHost, &calib, &c);
  EXPECT_FLOAT_EQ(p.axisA, 0.01f);  // a quarter, but at least 0.01
  EXPECT_FLOAT_EQ(p.axisB, 0.01f);
  EXPECT_FLOAT_EQ(p.rotCos, 0.88549f);
  calib.valid = 0;
  p.ParamInit(0.5f, 0.5f, kFlashLEDHost, &calib, &c);
  EXPECT_FLOAT_EQ(p.axisB, 0.01799f);
}

TEST(AWBFlash, ProjectionWeightsAndTheMatrixBlend) {
  CDualLEDsWhitePointProjector p;
  // The bench camera's exact matrices, so that the centre's own gains name the centre again.
  sDualLEDsWhitePointProjectionConfig c = ledWhitePointProjectionConfigWq216;
  ConvertFlashProjectionConfig(BenchHostEntry(), &c);
  c.blendCCM = 1;
  c.flashCCMCoef[0][0] = 1.5f;
  p.ParamInit(1.0f, 0.0f, kFlashLEDHost, nullptr, &c);
  // The gains of the ellipse's centre: a point inside is its own projection (D = 0, G = 1).
  const float xyz[3] = {p.centerX, p.centerY, 1.0f - p.centerX - p.centerY};
  float rgb[3] = {};
  for (unsigned r = 0; r < 3; ++r) {
    for (unsigned k = 0; k < 3; ++k) {
      rgb[r] += c.xyzToCam[3 * r + k] * xyz[k];
    }
  }
  const float inR = rgb[1] / rgb[0];
  const float inB = rgb[1] / rgb[2];
  const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

  const struct {
    uint32_t ref[3];
    uint32_t cur[3];
    float weight;  // strength * G^J * H at D = 0
  } cases[] = {
      {{1, 1, 1}, {100, 100, 100}, 1.0f},         // flash alone: F 0.01, H 1
      {{50, 50, 50}, {100, 100, 100}, 0.5f},      // half ambient: H 0.5
      {{100, 100, 100}, {100, 100, 100}, 0.25f},  // ambient alone: H 0.25
      {{100, 100, 0}, {100, 100, 1}, 1.0f},       // third ratio 0.2 / 1: H 1
      {{100, 100, 1}, {100, 100, 1}, 2 / 3.0f},   // third ratio 0.4: H 2/3
  };
  for (const auto& k : cases) {
    float gR = inR, gB = inB, projR = 0, projB = 0, w = 0;
    float m[9];
    std::memcpy(m, identity, sizeof m);
    p.WhitePointProject(k.ref[0], k.ref[1], k.ref[2], k.cur[0], k.cur[1], k.cur[2], &gR, &gB,
                        &projR, &projB, m, &w);
    EXPECT_NEAR(w, k.weight, 1e-5f) << k.ref[2];
    EXPECT_NEAR(gR, inR, 1e-4f);
    EXPECT_NEAR(projB, inB, 1e-4f);
    // The matrix moves toward the flash matrix by at most 0.4.
    const float toward = std::min(k.weight, 0.4f);
    EXPECT_NEAR(m[0], 1 + toward * 0.5f, 1e-5f);
    EXPECT_NEAR(m[2], toward * -0.5f, 1e-5f);  // the row still sums to 1
  }

  // Only the first level pair counts without `useAllLevels`.
  c.useAllLevels = 0;
  float gR = inR, gB = inB, projR = 0, projB = 0, w = 0;
  float m[9];
  std::memcpy(m, identity, sizeof m);
  p.WhitePointProject(1, 100, 0, 100, 100, 100, &gR, &gB, &projR, &projB, m, &w);
  EXPECT_NEAR(w, 1.0f, 1e-5f);
  // Gains that name no colour change nothing.
  gR = 0.0f;
  p.WhitePointProject(1, 1, 1, 100, 100, 100, &gR, &gB, &projR, &projB, m, &w);
  EXPECT_EQ(w, 0.0f);
  EXPECT_EQ(gR, 0.0f);
}

TEST(AWBFlash, HostConfigurationTakesItsCountedKnotsAndGroupsThePolynomialsByPower) {
  sCIspCmdOrvakChAWBFlashProjectionConfigSetEntry e = BenchHostEntry();
  e.ellipse[0] = Q16(0.25f);  // t^5 of the centre's x
  e.ellipse[7] = Q16(-0.5f);  // t^4 of the centre's y
  e.curve[0].count = 7;       // more than three: the first three
  e.curve[0].x[2] = Q14(0.9f);
  e.curve[1].count = 1;  // the first knot only
  e.curve[1].x[0] = Q14(0.001f);
  e.curve[1].x[1] = Q14(0.75f);
  e.curve[2].count = 0;  // left as it was
  e.curve[2].x[0] = Q14(0.75f);
  e.useAllLevels = 5;
  sDualLEDsWhitePointProjectionConfig c = ledWhitePointProjectionConfigWq216;
  ConvertFlashProjectionConfig(e, &c);
  EXPECT_NEAR(c.camToXYZ[0], 1.0f / 0.55f, 1e-4f);
  EXPECT_FLOAT_EQ(c.ellipsePoly[0][0], 0.25f);
  EXPECT_FLOAT_EQ(c.ellipsePoly[1][1], -0.5f);
  EXPECT_FLOAT_EQ(c.ellipsePoly[4][5], 1.0f);
  EXPECT_NEAR(c.ambientWeightCurve.knot[2][0], 0.9f, 1e-4f);
  EXPECT_NEAR(c.distanceWeightCurve.knot[0][0], 0.001f, 1e-4f);
  EXPECT_FLOAT_EQ(c.distanceWeightCurve.knot[1][0], 0.0018f);
  EXPECT_FLOAT_EQ(c.ambientExponentCurve.knot[0][0], 0.2f);
  EXPECT_EQ(c.useAllLevels, 1);
  EXPECT_EQ(c.blendCCM, 0);
}

/// The wide camera's LED colour for a camera whose own is (r, b), by the forward model
/// 1 / (r_wide s) = k0 + k1 / r + k2 / b.
float WideColour(const int32_t (&k)[3], float scale, float r, float b) {
  return 1.0f / scale / (k[0] / 65536.0f + k[1] / 65536.0f / r + k[2] / 65536.0f / b);
}

TEST(AWBFlash, CalibrationComesOverFromTheWideCameraThroughTheMatchingModel) {
  CAWBAFEWexa e("AWBTele", nullptr);
  e.camera = 1;
  e.fileVersion[0][0] = 0xA12341;  // key 0x12341: the default model's second entry
  auto& m = e.slaveColorModel;
  m.entry[1].scaleR = 0x14000;  // 1.25
  m.entry[1].scaleB = 0xC000;   // 0.75
  const float own[2][2] = {{0.45f, 0.35f}, {0.6f, 0.15f}};
  sPerModuleLEDCalibData wide{};
  wide.valid = 1;
  wide.led1RG = WideColour(m.a, 1.25f, own[0][0], own[0][1]);
  wide.led1BG = WideColour(m.b, 0.75f, own[0][0], own[0][1]);
  wide.led2RG = WideColour(m.a, 1.25f, own[1][0], own[1][1]);
  wide.led2BG = WideColour(m.b, 0.75f, own[1][0], own[1][1]);
  sPerModuleLEDCalibData c = wide;
  e.calculateSTRBkeyFromWideCamera(&c);
  EXPECT_NEAR(c.led1RG, own[0][0], 1e-4f);
  EXPECT_NEAR(c.led1BG, own[0][1], 1e-4f);
  EXPECT_NEAR(c.led2RG, own[1][0], 1e-4f);
  EXPECT_NEAR(c.led2BG, own[1][1], 1e-4f);

  // The list model, chosen by the same key; its entries carry their own coefficients.
  sCIspCmdOrvakChAWBSlaveCameraListColorMatchingModelSetEntry list[2] = {
      {0x12341, {0, 65536, 0}, {0, 0, 65536}}, {0x99999, {1, 2, 3}, {4, 5, 6}}};
  e.SetSlaveCameraListColorMatchingModel(2, list);
  c = wide;
  e.calculateSTRBkeyFromWideCameraNew(&c);
  EXPECT_NEAR(c.led1RG, wide.led1RG, 1e-5f);  // identity coefficients
  // A model that cannot be inverted leaves the calibration alone.
  m.entry[1].scaleR = 0;
  c = wide;
  e.calculateSTRBkeyFromWideCamera(&c);
  EXPECT_EQ(c.led1RG, wide.led1RG);
}

TEST(AWBFlash, TypeAndSynchronisationDecideWhatTheFlashInstalls) {
  const sPerModuleLEDCalibData calib = BenchCalibration();
  const auto& grey = spectral_bench::kFlashGreys[1];
  const auto run = [&](eFlashLEDType type, uint8_t synced, CAWBAFEWexa* e) {
    sCIspCmdOrvakChAWBFlashProjectionConfigSetEntry h = BenchHostEntry();
    h.blendCCM = 1;
    h.matrices[18] = Q16(1.5f);
    e->SetFlashProjectionConfig(h);
    e->flashLevel[0] = e->flashLevel[1] = e->flashLevel[2] = 2;
    e->sceneLux[0] = e->sceneLux[1] = e->sceneLux[2] = 400;
    e->gainRatioR = grey.rgb[1] / grey.rgb[0] * 1.05f;
    e->gainRatioB = grey.rgb[1] / grey.rgb[2];
    e->wbGain[0] = 1111;
    e->ccm[0] = 4096;
    e->stable = 0;
    e->syncedFrame = synced;
    e->ProjectFlashWP(grey.mix, 1.0f, type, calib);
  };
  CAWBAFEWexa full("AWBFull", nullptr);
  run(kFlashLEDHost, 0, &full);
  EXPECT_NE(full.wbGain[0], 1111u);
  EXPECT_NE(full.ccm[0], 4096);  // toward the flash matrix
  EXPECT_EQ(full.stable, 0);

  CAWBAFEWexa gainsOnly("AWBGains", nullptr);
  run(kFlashLEDHostGainsOnly, 0, &gainsOnly);
  EXPECT_EQ(gainsOnly.wbGain[0], full.wbGain[0]);
  EXPECT_EQ(gainsOnly.ccm[0], 4096);

  CAWBAFEWexa synced("AWBSynced", nullptr);
  run(kFlashLEDHost, 1, &synced);
  EXPECT_EQ(synced.wbGain[0], 1111u);
  EXPECT_EQ(synced.ccm[0], 4096);
  EXPECT_EQ(synced.flashWPGain[0], full.flashWPGain[0]);

  CAWBAFEWexa display("AWBDisplay", nullptr);
  run(kFlashLEDDisplay, 0, &display);
  EXPECT_EQ(display.stable, 1);
}

}  // namespace
}  // namespace irisk
