// The raw noise filter and highlight recovery, HRD and the raw vertical filter: their edge cases,
// and their computations judged against reference_values.h (worked out in reference.py from the
// block's description), by noise_judge.py, or against a recomputation here from the written
// formula.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "irisk/bases/sensor_tuning_records.h"
#include "irisk/engine/blocks/raw/raw_proc_defaults.h"
#include "irisk/engine/blocks/raw/tests/raw_proc_fixture.h"
#include "irisk/engine/blocks/raw/tests/reference_values.h"
#include "irisk/engine/blocks/tests/outside_judge.h"
#include "irisk/records/frame_metadata.h"

namespace irisk {
namespace {

using raw_reference::kFactorCases;
using raw_reference::kHrCases;
using raw_reference::kKernelCases;
using raw_reference::kRadialCases;

// Checks the raw noise filter, highlight recovery, HRD and the raw vertical filter by calling the
// driver and reading back register words and table copies. The noise filter works in two steps:
// RNFProcess, reached through RunRnf, computes from gains, white balance and strength and writes
// the kernel weights at once, while thresholds and curves are read only after RNFApply. Tests
// therefore keep the order process, apply, read. The driver draws on the fixture's tuning_ and
// noise_, so the tuning is set before a run and expected deviations come from the same noise
// model. Gains count 256 as 1.0.
struct sRnfArgs {
  uint8_t strength = 128;
  uint16_t gain0 = 256, gain1 = 256;
  uint32_t gain2 = 256;
  uint16_t level = 256;
  uint16_t wb[3] = {8192, 4096, 6144};
  bool fixedFactor = false;
};

void RunRnf(CISPRawProcDrvWexa& d, const sRnfArgs& a) {
  d.RNFProcess(RawProc::kSensor, false, a.strength, 0, a.gain0, a.gain1, a.gain2, a.level, 0, a.wb,
               0, 0, false, false, 0, false, false, 0, false, a.fixedFactor);
}

TEST_F(RawProc, RnfStrengthZeroGivesAPassKernelAndNoThresholds) {
  CIspHWRegConfigWexa& image = NewShadow("S");
  CISPRawProcDrvWexa& d = NewDriver(image);
  // With strength 0 the centre weight takes the full 63 and both neighbour weights are 0, so the
  // kernel passes each pixel through. Zero thresholds in all four copies go with it.
  RunRnf(d, {.strength = 0, .gain0 = 512});
  d.RNFApply(false, 128);
  EXPECT_EQ(Read(image, 0x440A4), 63u);
  EXPECT_EQ(Read(image, 0x440A8), 0u);
  EXPECT_EQ(Read(image, 0x440AC), 0u);
  for (uint32_t c = 1; c <= 4; ++c) {
    for (uint32_t j = 0; j < 33; ++j) {
      ASSERT_EQ(ShadowCopy(image, 65, c)[j], 0u);
    }
  }
  // Field 28 still follows the gain: 2.0 gives (1048576 - 1229 x floor(256 / 24)) >> 12.
  sRNFSTSParam p{};
  d.GetSTSParam(&p);
  // The result is 252, not 253: 1048576 - 12290 is 1036286, two short of 253 x 4096, and the shift
  // truncates. GetSTSParam and bits 16 to 25 of the register must agree on it.
  EXPECT_EQ(p.gainFactor, (1048576 - 1229 * 10) >> 12);
  EXPECT_EQ(Read(image, 0x44268) >> 16 & 0x3FF, p.gainFactor);
}

TEST_F(RawProc, RnfGainFactorAtTheEdges) {
  CIspHWRegConfigWexa& image = NewShadow("S");
  CISPRawProcDrvWexa& d = NewDriver(image);
  // The factor falls by one step per 24 units of gain above 256, up to step 255, and is 179 from
  // there on. A gain of 6399 gives step 255 and 735181 >> 12, which is already 179, so there is no
  // jump at the end. Gains below 256 also give 179, not 256.
  const struct {
    uint16_t gain0;
    uint16_t expected;
  } kCases[] = {{256, 256},        {255, 179},
                {100, 179},        {256 + 6143, (1048576 - 1229 * 255) >> 12},
                {256 + 6144, 179}, {65535, 179}};
  for (const auto& c : kCases) {
    RunRnf(d, {.gain0 = c.gain0});
    sRNFSTSParam p{};
    d.GetSTSParam(&p);
    EXPECT_EQ(p.gainFactor, c.expected) << c.gain0;
    // These two do not depend on the gain, so they must hold in each case.
    EXPECT_EQ(p.level[2], 52);
    EXPECT_EQ(p.curveD[13], 0x1FFF);
  }
}

TEST_F(RawProc, RnfKernelWeightsFollowTheTunedSigma) {
  CIspHWRegConfigWexa& image = NewShadow("S");
  CISPRawProcDrvWexa& d = NewDriver(image);
  for (const auto& c : kKernelCases) {
    // The sigma is 16.16 fixed point and is read during the run, so it has to be set first. For
    // 65536, which is 1.0, the edge weight is 63 x e^-0.5 = 38.2, cut to 38, and the corner weight
    // is 63 x e^-1 = 23.2, cut to 23.
    tuning_.SigmaSet(c.sigmaQ16);
    RunRnf(d, {});
    // Each weight set takes three words, so this reads the centre of the fourth set, while the
    // edge and corner below come from the first. The centre is exact. The others may differ by 1,
    // since a tiny error in the exponential can cross a whole number before truncation.
    EXPECT_EQ(Read(image, 0x440A4 + 12 * 3), static_cast<uint32_t>(c.centre)) << c.sigmaQ16;
    EXPECT_NEAR(Read(image, 0x440A8), c.edge, 1) << c.sigmaQ16;
    EXPECT_NEAR(Read(image, 0x440AC), c.corner, 1) << c.sigmaQ16;
    EXPECT_EQ(Read(image, 0x44118 + 8 * 3), static_cast<uint32_t>(c.centre));
    // And independently of the script: 63 e^-w and 63 e^-w/2, truncated.
    const double w = 1.0 / std::pow(c.sigmaQ16 / 65536.0, 2);
    EXPECT_NEAR(Read(image, 0x440AC), std::trunc(63 * std::exp(-w)), 1);
    EXPECT_NEAR(Read(image, 0x440A8), std::trunc(63 * std::exp(-w / 2)), 1);
  }
}

// The thresholds: the deviation at each level scaled by the channel's white balance, the gain's
// strength factor and the strength, in the fixed point that the block describes.
TEST_F(RawProc, RnfThresholdsFollowTheNoiseModel) {
  CIspHWRegConfigWexa& image = NewShadow("S");
  CISPRawProcDrvWexa& d = NewDriver(image);
  uint32_t judged = 0;
  for (const auto& c : kFactorCases) {
    for (const bool fixed : {false, true}) {
      // gain0 x gain1 x gain2 >> 16 is the total gain.
      const bool small = c.totalGain <= 0xFFFF;
      // gain1 has only 16 bits, so totals above 0xFFFF move a factor of 256 into gain2: 131072
      // becomes 256 x 512 x 65536 >> 16. This is exact only for multiples of 256, and other large
      // totals are skipped by the check below.
      const sRnfArgs a{.strength = 200,
                       .gain0 = 256,
                       .gain1 = static_cast<uint16_t>(small ? c.totalGain : c.totalGain >> 8),
                       .gain2 = small ? 256u : 65536u,
                       .level = 256,
                       .wb = {8192, 4096, 2048},
                       .fixedFactor = fixed};
      // The product needs 64 bits: for a total of 2097152 it reaches 2^37.
      const uint32_t totalGain = static_cast<uint32_t>(uint64_t{a.gain0} * a.gain1 * a.gain2 >> 16);
      if (totalGain != c.totalGain) {
        continue;  // the gain cannot be spelt by these factors
      }
      ++judged;
      RunRnf(d, a);
      d.RNFApply(false, 128);
      // The deviations, as the filter asks the noise model for them.
      const sNoiseTableRequest request{.analogGain = a.gain0,
                                       .digitalGain = static_cast<uint16_t>(a.gain1 + 0.5),
                                       .keyWord2 = a.level};
      uint32_t std[33];
      // The request carries only gain0 and gain1. gain2 acts on the thresholds through the
      // strength factor alone.
      noise_.GetStdTableByID(kSensor, request, kNoiseDefaultAxis, 33, std, false);
      // The fixed factor 81920 is 1.25 in 16.16, the same value that the table gives for a total
      // gain of 256.
      const uint32_t factor = fixed ? 81920 : c.factor;
      // Strength 128 stands for 1.0, as 128 << 9 is 65536. Strength 200 with factor 81920 gives
      // 102400 x 81920 >> 16 = 128000, or about 1.95.
      const uint64_t k = (uint64_t{a.strength} << 9) * factor >> 16;
      // Each scale is the square root of the channel's white balance over green, with 4096 as 1.0.
      // Red at 8192 / 4096 gives 5792 and blue at 2048 / 4096 gives 2896, while channels 0 and 3
      // are green and stay at 4096.
      const uint32_t scale[4] = {4096, static_cast<uint32_t>(4096 * std::sqrt(2.0f)), 2896, 4096};
      for (uint32_t ch = 0; ch < 4; ++ch) {
        for (uint32_t j = 0; j < 33; ++j) {
          const uint64_t v = uint64_t{scale[ch]} * std[j] >> 12;
          // Rounding happens twice, once for the strength and once for the 16 fraction bits of the
          // deviation. One shift by 32 would not match: a product of 0x7FFF8000 rounds to 0x8000
          // and then to 1, but to 0 in a single step.
          const uint64_t expected = (((v * k + 0x8000) >> 16 & 0xFFFFFFFF) + 0x8000) >> 16;
          ASSERT_EQ(ShadowCopy(image, 65, ch + 1)[j], expected)
              << "gain " << c.totalGain << " channel " << ch << " level " << j;
        }
      }
    }
  }
  // Each case runs with and without the fixed factor, 16 runs when none is skipped. The bound
  // keeps the loop from passing after skipping most of them.
  EXPECT_GE(judged, 12u);
  EXPECT_GT(ShadowCopy(image, 65, 1)[32], 0u);  // the model gave real deviations
}

TEST_F(RawProc, RnfWithoutGreenGainKeepsTheWhiteBalanceFlat) {
  CIspHWRegConfigWexa& image = NewShadow("S");
  CISPRawProcDrvWexa& d = NewDriver(image);
  // The scales divide by green, so a green gain of 0 needs its own path. Red and blue must then
  // get the same thresholds as green.
  RunRnf(d, {.wb = {4096, 0, 4096}});
  d.RNFApply(false, 128);
  for (uint32_t j = 0; j < 33; ++j) {
    ASSERT_EQ(ShadowCopy(image, 65, 2)[j], ShadowCopy(image, 65, 1)[j]);  // R as G
    ASSERT_EQ(ShadowCopy(image, 65, 3)[j], ShadowCopy(image, 65, 1)[j]);
  }
}

TEST_F(RawProc, RnfApplyScalesTheRadialCurveForFiveStages) {
  CIspHWRegConfigWexa& image = NewShadow("S");
  CISPRawProcDrvWexa& d = NewDriver(image);
  // The reference rows fit 4096 + (gain - 4096) x s / 128, where s is the strength x 1.25
  // truncated, with the result held within 0 to 65535. Gain 8192 at strength 128 has s = 160 and
  // gives 4096 + 5120 = 9216, whose inverse is 16777216 / 9216 = 1820. A scaled entry of 0 has no
  // quotient and reads back as 4096.
  for (const auto& c : kRadialCases) {
    uint16_t curve[257];
    for (uint16_t& g : curve) {
      g = c.gain;
    }
    // The curve must be loaded before RNFApply scales it, and it is loaded afresh for each case so
    // that no result builds on the one before.
    d.RNFRadialGainsInit(curve);
    d.RNFApply(false, c.strength);
    for (uint32_t table : {74u, 81u, 100u, 104u, 106u}) {
      // Entry 256 is the last one, so a copy that stops early fails here.
      EXPECT_EQ(ShadowCopy(image, table, 1)[256], c.scaled) << table << " " << c.gain;
    }
    uint16_t inverse[257];
    d.RNFRadialGainsGet(inverse);
    EXPECT_EQ(inverse[0], c.inverse) << c.gain << " at " << int{c.strength};
  }
  // The inverse of an entry of 1 is the largest.
  uint16_t one[257];
  for (uint16_t& g : one) {
    g = 1;
  }
  d.RNFRadialGainsInit(one);
  d.RNFApply(false, 0);  // strength 0 takes every entry to 4096
  uint16_t back[257];
  d.RNFRadialGainsGet(back);
  EXPECT_EQ(back[0], 4096);
}

TEST_F(RawProc, RnfApplyWritesTheParametersWithTheBoost) {
  CIspHWRegConfigWexa& image = NewShadow("S");
  CISPRawProcDrvWexa& d = NewDriver(image);
  RunRnf(d, {});
  d.RNFApply(true, 128);
  EXPECT_EQ(Read(image, 0x4413C), 48u | 48u << 16);  // 32 x 1.5
  // The second apply works on the same RNFProcess result, so the plain 32 has to come back without
  // another run.
  d.RNFApply(false, 128);
  EXPECT_EQ(Read(image, 0x44148), 32u | 32u << 16);
  // Three 10-bit fields share this word, and the top one is the level[2] of 52 that GetSTSParam
  // reports.
  EXPECT_EQ(Read(image, 0x44264), 51u | 51u << 10 | 52u << 20);
  EXPECT_EQ(Read(image, 0x44184), 1u << 13);
  EXPECT_EQ(Read(image, 0x44228), 0x1FFFu);
  EXPECT_EQ(Read(image, 0x4422C), 64u << 10 | 64u << 20);
  EXPECT_EQ(Read(image, 0x44270), 256u | 256u << 20);
  EXPECT_EQ(Read(image, 0x44274), 1024u | 256u << 12 | 256u << 22);
  EXPECT_EQ(Read(image, 0x44278), 256u | 256u << 10);
  EXPECT_EQ(Read(image, 0x44268), 256u << 16);
}

TEST_F(RawProc, RnfRegisterCases) {
  CIspHWRegConfigWexa& image = NewShadow("S");
  CISPRawProcDrvWexa& d = NewDriver(image);
  // Starting from all ones shows both directions at once: RNFConfig sets bits 1, 3, 6 and 7,
  // clears bits 2, 4 and 5, and keeps the bypass in bit 0 and all bits from 8 up. The low byte
  // ends as 0xCB.
  image.WriteRegValue(0x44034, 0xFFFFFFFF);
  d.RNFConfig(true, false, true, false);
  EXPECT_EQ(Read(image, 0x44034), 0xFFFFFF01u | 0xC0 | 2 | 8);
  d.RNFBypass(false);
  EXPECT_FALSE(d.IsRNFBypass());
  // The field has three bits, so 13 (binary 1101) is stored as 5.
  d.RNFRadiusScaleSet(13);
  EXPECT_EQ(Read(image, 0x44034) >> 8 & 7, 5u);
  EXPECT_EQ(Read(image, 0x4405C), 0x003F003Fu);
  // The first flag widens the low half from 63 to 127, and the false second flag leaves the upper
  // half at 63.
  d.RNFBinningModeSet(true, false);
  EXPECT_EQ(Read(image, 0x4405C), 127u | 63u << 16);
  // The arguments are swapped within each pair: the second goes to the first register, and the
  // fourth to the third.
  d.RNFBypassThresholdSet(1, 2, 3, 4);
  EXPECT_EQ(Read(image, 0x44040) & 0xFFFF, 2u);
  EXPECT_EQ(Read(image, 0x44044) & 0xFFFF, 1u);
  EXPECT_EQ(Read(image, 0x44048) & 0xFFFF, 4u);
  EXPECT_EQ(Read(image, 0x4404C) & 0xFFFF, 3u);
  image.WriteRegValue(0x44050, 0xFFFFFFFF);
  // Each coordinate has 14 bits. 0xFFFF is cut to 0x3FFF, and the two bits above each field keep
  // their old value.
  d.RNFOptCenterSet(0xFFFF, 2);
  EXPECT_EQ(Read(image, 0x44050), 0xC000C000u | 0x3FFF | 2u << 16);
}

// Highlight recovery.

TEST_F(RawProc, HighlightRecoveryParameters) {
  CIspHWRegConfigWexa& image = NewShadow("S");
  CISPRawProcDrvWexa& d = NewDriver(image);
  for (const auto& c : kHrCases) {
    sHRout out{};
    out.enable = 1;
    out.width = c.width;
    out.height = c.height;
    out.gridParam[0] = 0xFFFFFFFF;
    out.gridParam[1] = 5;
    // The structure is both input and output: the caller fills in the enable, size and grid words,
    // and HRParamSet returns the clips, counts and steps in it as well as writing registers. Clips
    // are the level times each white balance gain, held to the level: for 1000 and {0.5, 1, 2},
    // red gives 500 and blue's 2000 becomes 1000. The last reference row covers a zero scaleB,
    // which counts as 1.0, and a zero divX, which gives nx 0.
    d.HRParamSet(&out, 1.0f, c.wb, c.scaleB, c.level, 1.0f, c.divX, c.divY);
    for (uint32_t k = 0; k < 4; ++k) {
      EXPECT_EQ(out.clip[k], c.clip[k]) << k;
      EXPECT_EQ(Read(image, 0x44644 + 4 * k) & 0xFFFF, c.clip[k]);
    }
    EXPECT_EQ(out.levelScale, c.levelScale);
    EXPECT_EQ(out.nx, c.nx);
    EXPECT_EQ(out.ny, c.ny);
    EXPECT_EQ(out.stepX, c.stepX);
    EXPECT_EQ(out.stepY, c.stepY);
    EXPECT_EQ(Read(image, 0x446B8) & 0xFFFF, c.scaleBQ12);
    // Only the low 29 bits of the first grid word reach the register.
    EXPECT_EQ(Read(image, 0x44670), 0x1FFFFFFFu);
    EXPECT_EQ(Read(image, 0x44678) & 0xFFFF, 29u);
    EXPECT_EQ(Read(image, 0x44688) & 0xFFF, 0u);  // 4096 & 0xFFF
    EXPECT_EQ(Read(image, 0x446AC) & 0x7FFF, 5461u);
    EXPECT_EQ(Read(image, 0x446C8) & 0x1F, 6u);
  }
}

TEST_F(RawProc, HighlightRecoveryEdgeCases) {
  CIspHWRegConfigWexa& image = NewShadow("S");
  CISPRawProcDrvWexa& d = NewDriver(image);
  const float wb[3] = {1, 1, 1};
  sHRout off{};
  image.WriteRegValue(0x44638, 0x1234560);
  d.HRParamSet(&off, 1, wb, 1, 100, 1, 1, 1);
  EXPECT_EQ(Read(image, 0x44638), 0x1234561u);  // only the bypass
  EXPECT_TRUE(d.IsHRBypass());

  sHRout on{};
  on.enable = 1;
  const struct {
    float ratio;
    uint32_t mode;
  } kRatios[] = {{0.98f, 0xBE}, {1.0f, 0x9E}, {0.99f, 0x9E}};
  // The ratio changes one bit of the mode, 0x20, which is set at 0.98 but no longer at 0.99. The
  // low three bits read 4, so enabling has also cleared the bypass that the disabled call above
  // set in bit 0.
  for (const auto& r : kRatios) {
    d.HRParamSet(&on, 1, wb, 1, 100, r.ratio, 1, 1);
    EXPECT_EQ(Read(image, 0x44638) >> 16 & 0xFF, r.mode) << r.ratio;
    EXPECT_EQ(Read(image, 0x44638) & 7, 4u);
  }
  // scaleA 0 and a negative one: the quotient is clamped before its conversion.
  d.HRParamSet(&on, 0, wb, 1, 100, 1, 1, 1);
  // The register holds 4096 / scaleA, so 2 gives 2048. A divisor of 0 gives infinity, which must
  // become 65535, and -1 gives -4096, which must become 0. Converting either straight to an
  // unsigned integer would be undefined in C++.
  EXPECT_EQ(Read(image, 0x446BC) & 0xFFFF, 65535u);
  d.HRParamSet(&on, -1, wb, 1, 100, 1, 1, 1);
  EXPECT_EQ(Read(image, 0x446BC) & 0xFFFF, 0u);
  d.HRParamSet(&on, 2, wb, 1, 100, 1, 1, 1);
  EXPECT_EQ(Read(image, 0x446BC) & 0xFFFF, 2048u);
}

TEST_F(RawProc, HighlightRecoveryDefaultCurves) {
  CIspHWRegConfigWexa& image = NewShadow("S");
  CISPRawProcDrvWexa& d = NewDriver(image);
  d.HRBlockInit();
  EXPECT_EQ(ShadowCopy(image, 67, 1)[0], 203u);
  EXPECT_EQ(ShadowCopy(image, 67, 1)[1], 0u);
  EXPECT_EQ(ShadowCopy(image, 68, 1)[77], 4096u);
  EXPECT_EQ(ShadowCopy(image, 68, 1)[78], 4092u);
  EXPECT_EQ(ShadowCopy(image, 68, 1)[128], 0u);
  EXPECT_EQ(ShadowCopy(image, 70, 1)[10], 32u);
  EXPECT_EQ(ShadowCopy(image, 70, 1)[16], 4096u);
  EXPECT_EQ(ShadowCopy(image, 69, 1)[15], 40u);
  // The soft clip's values that are known of the hardware's curve.
  const uint32_t* soft = ShadowCopy(image, 71, 1);
  const uint32_t head[] = {0, 19, 41, 64, 89, 117, 147, 179, 214, 251};
  for (uint32_t n = 0; n < std::size(head); ++n) {
    EXPECT_EQ(soft[n], head[n]) << n;
  }
  const uint32_t tail[] = {4091, 4093, 4094, 4095, 4096};
  for (uint32_t n = 0; n < std::size(tail); ++n) {
    EXPECT_EQ(soft[320 + n], tail[n]) << n;
  }
  // The per-frame setters replace 68, 70 and 71.
  uint16_t rcv[17] = {};
  rcv[16] = 7;
  // The setter writes the same table 70 that HRBlockInit filled with defaults, so it belongs after
  // the init. The old last entry of 4096 must give way to 7.
  d.HRrcvLUTSet(rcv);
  EXPECT_EQ(ShadowCopy(image, 70, 1)[16], 7u);
}

// HRD and the raw vertical filter.

TEST_F(RawProc, HrdConfigCases) {
  CIspHWRegConfigWexa& image = NewShadow("S");
  CISPRawProcDrvWexa& d = NewDriver(image);
  sBCFPurpleFringeCoeff fringe{};
  for (uint32_t k = 0; k < 4; ++k) {
    // Element 0 differs from channel to channel, so the value read back tells which fringe kernel
    // was added: 11 belongs to channel 1.
    fringe.kernel[k][0][0] = static_cast<int8_t>(10 + k);
    fringe.kernel[k][2][2] = 1;
  }
  sHRDConfig cfg{};
  for (uint32_t n = 0; n < 14; ++n) {
    cfg.values[n] = static_cast<uint16_t>(100 + n);
  }
  struct sCase {
    uint8_t coefficients, phase;
    uint32_t firstPixel;
    bool hrActive;
    uint32_t control;         // bits 1-19
    int32_t kernel1Element0;  // -1: no kernels written
  };
  const sCase kCases[] = {
      // HR active with coefficients: the fringe plus 64 at the centre, whatever the first pixel.
      {1, 0, 3, true, 0x7F9BC | 2, 11},
      // Phase kernels with firstPixel 7: the identity order; channel 1 takes phase kernel 1.
      {0, 1, 7, false, 0x7F81C | 2, 0},
      // First pixel 1 swaps channels 0 and 1: channel 1 takes phase kernel 0 (element 0 is 1).
      {1, 1, 1, false, 0x7F81C | 2, 1 + 11},
      {1, 0, 0, false, 0x2201C, -1},
      {0, 0, 0, false, 0x7F81C, -1},
  };
  for (const sCase& c : kCases) {
    cfg.enable[0] = c.coefficients;
    cfg.enable[1] = c.phase;
    // The marker tells a kernel that was left alone from one written as 0, which is a valid result
    // in the second case. Kernels have 25 words, so offset 100 is element 0 of kernel 1. Bit 1 of
    // the control word is expected exactly in the cases that write kernels.
    image.WriteRegValue(0x442C0 + 100, 0xEE);
    image.WriteRegValue(0x442B4, 0xFFF00001);  // the bypass and the bits no branch writes
    d.HRDConfig(&cfg, &fringe, static_cast<eFEFirstPixelType>(c.firstPixel), c.hrActive, true,
                true);
    EXPECT_EQ(Read(image, 0x442B4) & 0xFFFFE, c.control) << int{c.coefficients};
    EXPECT_EQ(Read(image, 0x442B4) & 1, 1u);  // the bypass is kept
    const uint32_t element = Read(image, 0x442C0 + 100);
    EXPECT_EQ(element, c.kernel1Element0 < 0 ? 0xEEu : static_cast<uint32_t>(c.kernel1Element0));
  }
  EXPECT_EQ(Read(image, 0x444D0), 100u);
  // The last of the 14 values sits at offset 0x38, one word further than a gapless array would put
  // it.
  EXPECT_EQ(Read(image, 0x44508), 113u);
  EXPECT_EQ(Read(image, 0x44450) & 0x7F7F, 64u | 64u << 8);
  EXPECT_EQ(Read(image, 0x4445C) & 0x0FFF0FFF, 32u | 24u << 16);
}

TEST_F(RawProc, HrdThresholdsFromTheNoise) {
  CIspHWRegConfigWexa& image = NewShadow("S");
  CISPRawProcDrvWexa& d = NewDriver(image);
  auto metadata = std::make_unique<sMetaData>();
  metadata->sensorId = kSensor;
  metadata->frameGainA = 512;
  metadata->frameGainB = 256;
  // The level is the frame's noise value, which the RNF gets as its level too; the noise-model
  // value 1 of the multi-scale block is another field.
  metadata->statsGen12.noiseModelInput[0] = 256;
  // A different number in the neighbouring field makes the comparison below fail if the level is
  // ever taken from there.
  metadata->algo.noiseModelValue1 = 999;
  // Strength 0 must clear the whole table. It also means that the values checked after the second
  // call cannot be left over from an earlier one.
  d.HRDProcess(metadata.get(), 0);
  for (uint32_t k = 0; k < 33; ++k) {
    ASSERT_EQ(ShadowCopy(image, 66, 1)[k], 0u);
  }
  d.HRDProcess(metadata.get(), 128);
  // Recomputed from the model's deviations at the levels 0, 32, ... 1024.
  uint16_t levels[33];
  for (uint32_t k = 0; k < 33; ++k) {
    levels[k] = static_cast<uint16_t>(32 * k);
  }
  const sNoiseTableRequest request{.analogGain = 512, .digitalGain = 256, .keyWord2 = 256};
  uint32_t std[33];
  noise_.GetStdTableByID(kSensor, request, levels, 33, std, true);
  for (uint32_t k = 0; k < 33; ++k) {
    // The deviations have 16 fraction bits. A fifth of the deviation at the level is added to
    // eight times the one at level 0, and the 0.5 makes the later truncation round to nearest.
    const float v =
        (0.2f * static_cast<float>(std[k]) + 8.0f * static_cast<float>(std[0])) / 65536.0f + 0.5f;
    ASSERT_EQ(ShadowCopy(image, 66, 1)[k], std::min<uint32_t>(0xFFFF, static_cast<uint32_t>(v)))
        << k;
  }
  EXPECT_GT(ShadowCopy(image, 66, 1)[32], 0u);
}

// The RNF thresholds and the HRD thresholds over a range of gains and strengths, recomputed by
// noise_judge.py from the noise model's written formula and the tables' own.
TEST_F(RawProc, NoiseTablesJudgedFromOutside) {
  if (!judge::Available()) {
    GTEST_SKIP() << "no numpy and scipy for /usr/bin/python3";
  }
  CIspHWRegConfigWexa& image = NewShadow("S");
  CISPRawProcDrvWexa& d = NewDriver(image);
  // The closing bracket replaces the last comma, so the count must be at least 1: with 0 it would
  // overwrite the opening bracket.
  auto list = [](const uint32_t* values, uint32_t count) {
    std::string text = "[";
    for (uint32_t k = 0; k < count; ++k) {
      text += std::to_string(values[k]) + ",";
    }
    text.back() = ']';
    return text;
  };
  std::string json = "{\"model\": [0, 65536, 32768, 65536], \"rnf\": [";
  for (const uint16_t gain0 : {256, 512, 1024, 4096, 16384}) {
    for (const uint32_t gain2 : {256u, 2048u, 65536u}) {
      for (const uint8_t strength : {1, 128, 255}) {
        // Only one of the nine gain2 and strength pairs uses the fixed factor, which gives 5 of
        // the 45 runs.
        const bool fixed = gain2 == 2048 && strength == 128;
        const sRnfArgs a{.strength = strength,
                         .gain0 = gain0,
                         .gain2 = gain2,
                         .wb = {8192, 4096, 2048},
                         .fixedFactor = fixed};
        RunRnf(d, a);
        d.RNFApply(false, 128);
        // gain1 is written as a literal 256 because the run uses the default of sRnfArgs. If that
        // default changes, this text has to change with it, or the judge works from another gain.
        json += "{\"gain0\": " + std::to_string(gain0) +
                ", \"gain1\": 256, \"gain2\": " + std::to_string(gain2) +
                ", \"strength\": " + std::to_string(strength) +
                ", \"wb\": [8192, 4096, 2048], \"fixed\": " + (fixed ? "true" : "false") +
                ", \"tables\": [";
        for (uint32_t c = 1; c <= 4; ++c) {
          json += list(ShadowCopy(image, 65, c), 33) + (c < 4 ? "," : "]},");
        }
      }
    }
  }
  // Each entry ends in a comma, and the last one is turned into the end of the array. The HRD list
  // below is closed in the same way.
  json.back() = ']';
  json += ", \"hrd\": [";
  auto metadata = std::make_unique<sMetaData>();
  metadata->sensorId = kSensor;
  metadata->frameGainB = 256;
  metadata->statsGen12.noiseModelInput[0] = 256;
  for (const uint16_t gainA : {256, 512}) {
    for (const uint8_t strength : {1, 100, 128, 255}) {
      metadata->frameGainA = gainA;
      d.HRDProcess(metadata.get(), strength);
      json += "{\"gainA\": " + std::to_string(gainA) +
              ", \"strength\": " + std::to_string(strength) +
              ", \"table\": " + list(ShadowCopy(image, 66, 1), 33) + "},";
    }
  }
  json.back() = ']';
  json += "}";
  judge::ExpectJudged(__FILE__, "noise_judge.py", json);
}

TEST_F(RawProc, RawVerticalFilter) {
  CIspHWRegConfigWexa& image = NewShadow("S");
  CISPRawProcDrvWexa& d = NewDriver(image);
  sRVFConfig cfg{.enable = 1, .reserved = 0, .values = {1, 2, 3, 4, 5, 6, 7, 8}};
  // Over all ones, the enabled filter clears bit 0 and puts 2 into each of the fields at bits 4 to
  // 6 and 8 to 10, keeping the other bits.
  image.WriteRegValue(0x44284, 0xFFFFFFFF);
  d.RVFConfig(&cfg);
  EXPECT_EQ(Read(image, 0x44284), ~0x771u | 0x220u);
  // Values 4 and 5 are neighbours in the structure but land two words apart, so the registers are
  // not a plain copy of the array.
  EXPECT_EQ(Read(image, 0x44294), 4u);
  EXPECT_EQ(Read(image, 0x4429C), 5u);
  EXPECT_EQ(Read(image, 0x442AC), 0u);
  // Disabling puts 7 into both fields and leaves bit 0 clear. The bypass is a separate bit that
  // RVFBypass sets without touching the fields.
  cfg.enable = 0;
  image.WriteRegValue(0x44284, 0);
  d.RVFConfig(&cfg);
  EXPECT_EQ(Read(image, 0x44284), 0x770u);
  d.RVFBypass(true);
  EXPECT_EQ(Read(image, 0x44284), 0x771u);
}

}  // namespace
}  // namespace irisk
