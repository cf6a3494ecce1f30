// The multi-scale and fusion drivers: their register fields, the per-frame computations judged
// against values worked out apart from them (reference.py), and what their writes touch.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>

#include "irisk/engine/blocks/colour/CISPFuseProcDrvWexa.h"
#include "irisk/engine/blocks/colour/CISPMSProcDrvWexa.h"
#include "irisk/engine/blocks/colour/tests/colour_fixture.h"
#include "irisk/engine/blocks/colour/tests/reference_values.h"
#include "irisk/engine/blocks/tests/write_audit.h"
#include "irisk/records/coefficients/AlgoMisc.h"
#include "irisk/records/frame_metadata.h"
#include "irisk/regmap/isp_map.h"
#include "irisk/services/CNoiseModel.h"

namespace irisk {
namespace {

/// A calculator that records what the multi-scale driver asks of it.
class RecordingCalculator : public AlgoMisc {
 public:
  // Fills the table with 1000 to 1032, so the test can recognise these values in the shadow. The
  // strength is kept as the 8-bit value that arrives, after any limiting by the driver.
  void CalcMsMBNRinvStdMemValue(const uint32_t*, uint32_t* out, uint8_t s) override {
    strength = s;
    for (uint32_t k = 0; k < 33; ++k) {
      out[k] = 1000 + k;
    }
  }
  // Records one pair of sigmas per call, in call order. The two kernels get easily told values, 1
  // to 9 and -1, and the -1 also shows how a negative coefficient is packed.
  void Calc5x5Coeff(float a, float b, bool, int8_t* k1, int8_t* k2, bool) override {
    sigmas.push_back({a, b});
    for (uint32_t k = 0; k < 9; ++k) {
      k1[k] = static_cast<int8_t>(k + 1);
      k2[k] = static_cast<int8_t>(-1);
    }
  }
  uint8_t strength = 0;
  std::vector<std::pair<float, float>> sigmas;
};

// Fixture for the multi-scale driver. It puts its own calculator in the global instance pointer,
// so the driver's requests can be recorded and its results are known in advance.
class MsDriver : public ColourBlocks {
 public:
  MsDriver() { AlgoMisc::mpInstance = &calculator_; }
  // Both pointers are static and would outlive the objects they point to: the calculator is a
  // member here, and a noise model is a local of the test that installs it. Clearing them keeps
  // later tests from using dead objects.
  ~MsDriver() override {
    AlgoMisc::mpInstance = nullptr;
    CNoiseModel::instance = nullptr;
  }
  RecordingCalculator calculator_;
  CISPMSProcDrvWexa d{"MsProcDrv00", nullptr, &shadow_};
};

TEST_F(MsDriver, ConfigurationWordsHoldTheirRecords) {
  EXPECT_EQ(d.SectionId(), regmap::section::kMultiScale0);
  d.SetMsProcMsPYRConfig({{1, 2, 3, 0}}, false);
  EXPECT_EQ(Word(0x54030), 0xD8u);
  // With each field at its maximum the word is 22 ones: ten one-bit switches, 3 bits for the 7, 8
  // bits for the 255, and the bypass flag.
  d.SetMsProcMsMBNRConfig({{1, 1, 1, 1, 1, 7, 255, 1, 1, 1, 1, 1}}, true);
  EXPECT_EQ(Word(0x540B8), 0x3FFFFFu);
  d.SetMsProcMsMBNRConfig({{0, 0, 0, 0, 9, 0, 0, 0, 0, 0, 0, 0}}, false);
  EXPECT_EQ(Word(0x540B8), 1u << 9);  // a switch is one bit whatever its byte
  // The two coordinates have 14 bits each, so 0xFFFF is cut to 0x3FFF.
  d.MsMBNROptCenterSet(0xFFFF, 0xFFFF);
  EXPECT_EQ(Word(0x5445C), 0x3FFF3FFFu);
  // The frame size is needed in two sections, so a single call must write the same word to both.
  d.SetMsProcSrcFrame(4000, 3000);
  EXPECT_EQ(Word(0x54000), Word(0x58000));
  EXPECT_EQ(Word(0x54000), 4000u | 3000u << 16);
  d.SetMsProcMsSBSConfig({200, 1}, false);
  EXPECT_EQ(Word(0x54470), 200u << 2 | 2);
  // The switch is tested for being nonzero, not masked: 0x80 has bit 0 clear and still sets bit 8.
  // The second argument sets bit 0, which the bypass call below clears without touching bit 8.
  d.SetMsProcMsSBMConfig({0x80}, true);
  EXPECT_EQ(Word(0x58020), 0x101u);
  d.MsProcMsSBMBypass(false);
  EXPECT_EQ(Word(0x58020), 0x100u);
  const int16_t m[9] = {-1, 2, 3, 4, 5, 6, 7, 8, -9};
  d.MsProcMsMBNRCSC2CoeffSet(m);
  // Nine words from 0x54104 to 0x54124, each a 16-bit two's complement value with a zero upper
  // half: -1 is 0xFFFF and -9 is 0xFFF7.
  EXPECT_EQ(Word(0x54104), 0xFFFFu);
  EXPECT_EQ(Word(0x54124), 0xFFF7u);
  d.MsMBNRInvStdScaleSetup(7.0f);
  EXPECT_EQ(Word(0x5421C), 0x1001Bu);
  EXPECT_EQ(Word(0x54458), 0x4005Bu);
}

// Runs the per-frame setup against the recording calculator, then repeats it for several sensor
// ids and flags. Both filled words start as all ones, so the bits that the setup keeps can be told
// from those it writes.
TEST_F(MsDriver, NoiseReductionSetup) {
  sMetaData meta{};
  const uint16_t k1[5] = {0, 128, 256, 64, 1};
  const uint16_t k2[5] = {128, 0, 1, 2, 3};
  Poke(0x54460, 0xFFFFFFFF);
  Poke(0x540B8, 0xFFFFFFFF);
  d.MsMBNRSetup(&meta, 100, k1, k2, 3.0f, 1.0f, 5, 0x1234, 0x5678, false, false);
  EXPECT_EQ(calculator_.strength, 255);  // 300 is more than the calculator takes
  // Just the low byte of each centre argument is taken: 0x1234 leaves 0x34 and 0x5678 leaves 0x78,
  // while bits 8-15 and 24-31 keep their ones.
  EXPECT_EQ(Word(0x54460), 0xFF78FF34u);
  EXPECT_EQ(Word(0x540B8), 0xFFFF817Fu);  // mode 5 in bits 6-8, 1-5 and 15 set, 9-14 clear
  ASSERT_EQ(calculator_.sigmas.size(), 5u);
  EXPECT_FLOAT_EQ(calculator_.sigmas[0].first, 0.9f / 128);  // a zero strength counts as 1
  // Strengths are in units of 1/128: the first sigma is 0.9 * k1 / 128, so 128 gives 0.9. The
  // second is 1.4 * k2 / 128, where the 0 at this index again counts as 1.
  EXPECT_FLOAT_EQ(calculator_.sigmas[1].first, 0.9f);
  EXPECT_FLOAT_EQ(calculator_.sigmas[1].second, 1.4f / 128);
  // The calculator's last entry, 1000 + 32, shows that all 33 values reached the table.
  EXPECT_EQ(Table(regmap::table::kMsMbnrInverseStd)[32], 1032u);
  // The last word of the last kernel: kernels are 0x24 bytes, or nine words, apart. It holds the
  // calculator's 9 in the low field and its -1 as the six bits 0x3F from bit 16.
  EXPECT_EQ(Word(0x54160 + 0x24 * 4 + 4 * 8) & 0x3F003F, 0x3F0009u);
  EXPECT_EQ(Word(0x5421C), 0x1001Bu);

  // For sensors 0x343 and 0x354 either flag alone selects the same pair of constants, and with
  // both clear another pair is used. 0x248 is tried with both flags set.
  const struct {
    uint32_t sensor;
    uint8_t flagA, flagB;
    uint32_t a, b;
  } constants[] = {{0x343, 1, 0, 0xC0B33, 0xE1666}, {0x343, 0, 1, 0xC0B33, 0xE1666},
                   {0x343, 0, 0, 0xC059A, 0xE1000}, {0x354, 1, 0, 0xC0800, 0xE1000},
                   {0x354, 0, 1, 0xC0800, 0xE1000}, {0x354, 0, 0, 0xC0666, 0xE1000},
                   {0x248, 1, 1, 0xC0800, 0xE1000}};
  for (const auto& c : constants) {
    meta.sensorId = c.sensor;
    meta.algo.noiseModelFlagA = c.flagA;
    meta.algo.noiseModelFlagB = c.flagB;
    // The fifth word of the first group is filled again in each round, because the previous round
    // has already overwritten its low 21 bits.
    Poke(0x54134 + 16, 0xFFFFFFFF);
    d.MsMBNRSetup(&meta, 1, k1, k2, 1.0f, 1.0f, 0, 0, 0, false, false);
    EXPECT_EQ(Word(0x54134), c.a) << std::hex << c.sensor;
    EXPECT_EQ(Word(0x54148 + 16), c.b);
    EXPECT_EQ(Word(0x54134 + 16), 0xFFE00000u | c.a);  // bits 21-31 kept
  }
}

// The second gain is divided by the caller's divisor before the noise model sees it; a
// divisor of 0 (or a negative or NaN one) counts as 1.
TEST_F(MsDriver, AZeroGainDivisorLeavesTheGainAsItIs) {
  // The model is a local object and is reached through the static pointer set next; the fixture's
  // destructor clears that pointer after the test.
  CNoiseModel noise("NoiseModel", nullptr, 1);
  CNoiseModel::instance = &noise;
  sMetaData meta{};
  meta.frameGainB = 512;
  const uint16_t k[5] = {};
  // With a gain of 512, a divisor of 2 must give 256 and 0.5 must give 1024. The value is read
  // from the key that the noise model keeps of the request.
  const struct {
    float divisor;
    uint16_t seen;
  } cases[] = {{2.0f, 256}, {0.0f, 512}, {-1.0f, 512}, {NAN, 512}, {0.5f, 1024}};
  for (const auto& c : cases) {
    d.MsMBNRSetup(&meta, 1, k, k, 1.0f, c.divisor, 0, 0, 0, false, false);
    EXPECT_EQ(noise.SensorNoiseModelGet(0)->cacheKey.digitalGain, c.seen) << c.divisor;
  }
}

TEST_F(MsDriver, ResetWritesTheKnownDefaults) {
  // The known rows of the reset data, on a fresh shadow and again after the setters changed them.
  const uint32_t kKnown[][2] = {
      {0x54134, 0xC0800}, {0x54148, 0x80E00}, {0x54160, 0x3F003F}, {0x54460, 0x3F003F}};
  for (const auto& [offset, value] : kKnown) {
    EXPECT_EQ(Word(offset), value) << std::hex << offset;
    // Overwritten so that the later resets have to restore the value, not merely find it still
    // there.
    Poke(offset, 0x12345);
  }
  // A build's own reset data comes after the known rows, row by row inside the write window.
  static const uint32_t kSupplied[] = {0x54034, 5, 0x58024, 7, 0x54460, 0x200020};
  // Static, so it is emptied below, after the reset that needs it. 0x54460 is in both lists on
  // purpose: the supplied 0x200020 must win over 0x3F003F, which shows that supplied rows are
  // written last.
  CISPMSProcDrvWexa::suppliedDefaults = kSupplied;
  audit::ExpectClean(audit::Run(shadow_, [&] { d.Reset(); }), "reset");
  d.Reset();
  CISPMSProcDrvWexa::suppliedDefaults = {};
  EXPECT_EQ(Word(0x54034), 5u);
  EXPECT_EQ(Word(0x58024), 7u);
  EXPECT_EQ(Word(0x54460), 0x200020u);
  // With the supplied rows gone, a plain reset must bring 0x54460 back to its known default.
  d.Reset();
  for (const auto& [offset, value] : kKnown) {
    EXPECT_EQ(Word(offset), value) << std::hex << offset;
  }
}

// Checks where the writes land, not their values. The setup runs with both of its final flags true
// here, unlike in the tests above.
TEST_F(MsDriver, WritesLandOnCopiedRegistersInsideTheWindow) {
  sMetaData meta{};
  const uint16_t k[5] = {1, 2, 3, 4, 5};
  const int16_t m[9] = {};
  audit::ExpectClean(audit::Run(shadow_,
                                [&] {
                                  d.SetMsProcSrcFrame(1, 2);
                                  d.SetMsProcConfig({1});
                                  d.SetMsProcMsPYRConfig({{1, 1, 1, 1}}, true);
                                  d.MsProcMsPYRBypass(false);
                                  d.SetMsProcMsMBNRConfig({}, true);
                                  d.MsProcMsMBNRBypass(false);
                                  d.SetMsProcMsSBSConfig({1, 1}, true);
                                  d.MsProcMsSBSBypass(false);
                                  d.SetMsProcMsSBMConfig({1}, true);
                                  d.MsProcMsSBMBypass(false);
                                  d.MsMBNRSetup(&meta, 1, k, k, 1, 1, 1, 1, 1, true, true);
                                  d.MsMBNROptCenterSet(1, 2);
                                  d.MsProcMsMBNRCSC1CoeffSet(m);
                                  d.MsProcMsMBNRCSC2CoeffSet(m);
                                }),
                     "setters");
}

// Fixture for the fusion driver. Both the driver and the parameters are made afresh for each test,
// with all parameters zero until a test sets them.
class FuseDriver : public ColourBlocks {
 public:
  CISPFuseProcDrvWexa d{"FuseProcDrv00", nullptr, &shadow_};
  sFuseProcParam param{};
};

TEST_F(FuseDriver, RangeFormOfTheStandardCases) {
  for (const auto& c : reference::kRange) {
    float v = c.value;
    // Bits 13-31 start as ones and must survive, since the conversion owns just the low 13 bits of
    // the word.
    sFuseProcInvStd out{0xFFFFE000};
    d.Num2RangeData(&v, &out, 1);
    EXPECT_EQ(out.word, 0xFFFFE000 | c.word) << c.value;
  }
  float odd[3] = {-1.0f, NAN, INFINITY};
  sFuseProcInvStd out[3] = {};
  d.Num2RangeData(odd, out, 3);
  // Values without a range form take an end of the scale. 0x1000 is exponent -32 with mantissa 0,
  // the smallest, for negatives and NaN; 0xFFF is exponent 31 with mantissa 127, the largest, for
  // infinity.
  EXPECT_EQ(out[0].word, 0x1000u);
  EXPECT_EQ(out[1].word, 0x1000u);
  EXPECT_EQ(out[2].word, 0xFFFu);
}

TEST_F(FuseDriver, DefaultConfigurationCarriesBt601BothWays) {
  EXPECT_EQ(d.SectionId(), regmap::section::kFusion);
  // The two patterns have ones exactly where the configuration setters keep bits, so the fields
  // they own start at zero and the values added below come from the initialisation.
  Poke(0x60000, 0xFF000FC1);
  Poke(0x60128, 0xFFFFE1C1);
  d.FuseProcInit(&param);
  EXPECT_EQ(Word(0x60000), 0xFF000FC1u | 0x20003Au);
  EXPECT_EQ(Word(0x60128), 0xFFFFE1C1u | 0x3Au);
  EXPECT_EQ(Word(0x60004), 0x401u);
  for (uint32_t k = 0; k < 9; ++k) {
    // The converter back to RGB is the exact inverse of the one to YCbCr, truncated.
    EXPECT_EQ(static_cast<int16_t>(Word(0x60050 + 4 * k)), reference::kInverse601[k]) << k;
    // The one to YCbCr is BT.601 in 4.12 within a unit: its rows sum to 4096, 0 and 0.
    EXPECT_NEAR(static_cast<int16_t>(Word(0x60080 + 4 * k)), reference::kBt601[k], 1.0) << k;
  }
  // The default thresholds are packed as 2048 << 16 | 6144, the same word that
  // SBSAIThreshSet(6144, 2048, 512) writes.
  EXPECT_EQ(Word(0x60188), 0x08001800u);
  EXPECT_EQ(Word(0x6018C) & 0xFFFF, 0x200u);
  EXPECT_EQ(Word(0x60190 + 12), 32u);
  EXPECT_EQ(Table(regmap::table::kSbsAiNormalisation)[34], 0x800u);
  EXPECT_EQ(Word(0x6016C), 0x4E42006u);
  // The three parameters together switch on bits 2, 22 and 23 in the multi-scale word, and bits 2,
  // 11 and 12 in the full-resolution word.
  param.s[1] = param.s[2] = param.s[3] = 1;
  d.FuseProcInit(&param);
  EXPECT_EQ(Word(0x60000) & 0xFFF03E, 0x20003Au | 1u << 2 | 3u << 22);
  EXPECT_EQ(Word(0x60128) & 0x1E3E, 0x3Au | 1u << 2 | 3u << 11);
}

// The long gains use 4096 for a ratio of 1. The same first gain must also reach the multi-scale
// stage, so that both stages scale the long exposure alike.
TEST_F(FuseDriver, LongGainsFollowTheExposureRatio) {
  sMetaData meta{};
  for (const auto& c : reference::kExposure) {
    meta.frameExposure = c.e1;
    meta.frameGainA = c.g1;
    meta.vhdrExposure[1] = {c.e2, c.g2, 0};
    d.FuseProcProcess(&meta, &param);
    EXPECT_EQ(Word(0x60134), c.long1) << c.e1 << " " << c.e2;
    EXPECT_EQ(Word(0x60138), c.long2);
    EXPECT_EQ(Word(0x6000C), c.long1);
  }
  // No first exposure: the ratio is 1, not infinite.
  meta.frameExposure = 0;
  d.FuseProcProcess(&meta, &param);
  EXPECT_EQ(Word(0x60134), 4096u);
  EXPECT_EQ(Word(0x60138), 4096u);
  // No second exposure: the ratio is 0, and so are both long gains.
  meta.frameExposure = 1000;
  meta.vhdrExposure[1] = {0, 256, 0};
  d.FuseProcProcess(&meta, &param);
  EXPECT_EQ(Word(0x60134), 0u);
  EXPECT_EQ(Word(0x60138), 0u);
  EXPECT_EQ(Word(0x6000C), 0u);
  // Setting s[0] is followed by a check of the minimum weights: 8 and 32 in the full-resolution
  // stage, with 32 in the multi-scale one as well.
  param.s[0] = 1;
  d.FuseProcProcess(&meta, &param);
  EXPECT_EQ(Word(0x60144), 8u);
  EXPECT_EQ(Word(0x60148), 32u);
  EXPECT_EQ(Word(0x60040), 32u);
}

// Without a noise model every deviation is 0, whose inverse is the largest value of the range
// form; the scales and the luma divisor follow the white balance.
TEST_F(FuseDriver, InverseNoiseTablesFollowTheWhiteBalance) {
  sMetaData meta{};
  for (const auto& c : reference::kFusion) {
    // The gains used are entries 0, 1 and 3; entry 2 is left at zero.
    meta.wbGain[0] = c.wb[0];
    meta.wbGain[1] = c.wb[1];
    meta.wbGain[3] = c.wb[2];
    param.s[2] = c.s2;
    d.FuseProcProcess(&meta, &param);
    for (uint32_t k = 0; k < 5; ++k) {
      EXPECT_EQ(Word(0x600AC + 4 * k) & 0x1FFF, c.scales[k]) << c.wb[0] << " scale " << k;
    }
    // Worked out, 0.1 is 1.6 * 2^-4: the mantissa is 0.6 * 128 = 76.8, cut to 0x4C, and -4 in six
    // bits is 0x3C, so the word is 0x3C << 7 | 0x4C = 0x1E4C.
    EXPECT_EQ(Word(0x600C0) & 0x1FFF, 0x1E4Cu);  // 0.1
    EXPECT_EQ(Word(0x6015C) & 0x1FFF, 0x1E4Cu);
    for (uint32_t i = 0; i < 33; ++i) {
      EXPECT_EQ(Table(regmap::table::kMsFuseInverseNoise)[i], 0xFFFu);
      EXPECT_EQ(Table(regmap::table::kFuseInverseNoise)[i], c.inverseNoise) << c.wb[0];
    }
  }
}

/// The block's range form of a positive value, from frexp: v = (1 + m / 128) 2^e.
uint32_t RangeOf(float v) {
  int e = 0;
  // frexp gives a fraction from 0.5 up to 1. Doubling it gives the leading 1 of the range form,
  // and the exponent drops by one to match: 0.1 comes back as 0.8 and -3, which becomes 1.6 and
  // -4.
  const float f = 2 * std::frexp(v, &e);
  const int m = static_cast<int>((f - 1) * 128);
  // Held to what six signed bits can express, so that the mask below cannot turn a large exponent
  // into a negative one.
  const int exponent = std::min(std::max(e - 1, -32), 31);
  return (static_cast<uint32_t>(exponent) & 0x3F) << 7 | (static_cast<uint32_t>(m) & 0x7F);
}

// With a sensor's noise model, the tables are the range forms of 65536 / std at the levels of the
// chosen grid, and of that over the divisor and the white balance's luma gain.
TEST_F(FuseDriver, InverseNoiseTablesFollowTheNoiseModel) {
  // Installs a model for sensor 0x248 and computes the expected tables from that same model, so
  // the test checks the driver's request, its choice of grid and its conversion, not the noise
  // formula.
  CNoiseModel noise("NoiseModel", nullptr, 1);
  const sSensorNoiseModel sensor = {{7, 49152, 19661, 81920}};
  noise.SensorNoiseModelSet(0, 0x248, &sensor, 0, false);
  CNoiseModel::instance = &noise;
  sMetaData meta{};
  meta.sensorId = 0x248;
  meta.frameGainA = 512;
  meta.frameGainB = 384;
  meta.algo.noiseModelFlagB = 1;
  meta.algo.noiseModelValue1 = 3;
  meta.algo.noiseModelValue4 = 5;
  meta.algo.noiseModelValue5 = 256;
  // The request that the driver must build from the metadata above: gains 512 and 384, key words 3
  // and 5, and axis scale 256.
  const sNoiseTableRequest request = {.useTotalGain = false,
                                      .secondary = false,
                                      .quarterDigitalGain = true,
                                      .usePrecomputed = false,
                                      .keyFlag = false,
                                      .keyWord1 = 3,
                                      .analogGain = 512,
                                      .digitalGain = 384,
                                      .keyWord2 = 5,
                                      .axisScale = 256};
  uint16_t coarse[33];
  for (uint16_t i = 0; i < 33; ++i) {
    coarse[i] = static_cast<uint16_t>(32 * i);
  }
  // Both grids have 33 levels and end at 1024. This one starts in steps of 2 that grow to 128 and
  // so puts more levels near black, while the coarse one rises evenly by 32.
  const uint16_t fine[33] = {0,   2,   4,   6,   8,   10,  12,  14,  16,  20,  24,
                             28,  32,  40,  48,  56,  64,  80,  96,  112, 128, 160,
                             192, 224, 256, 320, 384, 448, 512, 640, 768, 896, 1024};
  // The default white balance: luma gain |(0.299, 0.587, 0.114) diag(g)|.
  const float g[3] = {1.8581543f, 1.0f, 2.2419434f};
  const float a[3] = {0.299f * g[0], 0.587f * g[1], 0.114f * g[2]};
  const float normY = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
  for (const uint8_t s2 : {0, 1}) {
    for (const uint8_t s3 : {0, 1}) {
      param.s[2] = s2;
      param.s[3] = s3;
      d.FuseProcProcess(&meta, &param);
      // Compared before the test makes its own query below, so the key found here comes from the
      // driver's call.
      EXPECT_TRUE(noise.SensorNoiseModelGet(0)->cacheKey == request);
      uint32_t std[33] = {};
      noise.GetStdTableByID(0x248, request, s3 != 0 ? fine : coarse, 33, std, true);
      // s[2] selects the divisor of the full-resolution table; s[3] selects the level grid for
      // both tables.
      const float z = s2 != 0 ? 0.8333333f : 1.25f;
      for (uint32_t i = 0; i < 33; ++i) {
        // A zero deviation would make the division below infinite, so the test stops here instead.
        ASSERT_GT(std[i], 0u) << i;
        const float inverse = 65536.0f / static_cast<float>(std[i]);
        EXPECT_EQ(Table(regmap::table::kMsFuseInverseNoise)[i], RangeOf(inverse))
            << "s3 " << int{s3} << " level " << i;
        EXPECT_EQ(Table(regmap::table::kFuseInverseNoise)[i], RangeOf(inverse / z / (1.5f * normY)))
            << "s2 " << int{s2} << " s3 " << int{s3} << " level " << i;
      }
    }
  }
  // Must be cleared here: this fixture has no destructor that does it, and the model is a local
  // that dies at the end of the test.
  CNoiseModel::instance = nullptr;
}

TEST_F(FuseDriver, ConfigurationSettersKeepTheOtherStagesBits) {
  // With the word all ones and an all-zero configuration, the ones left afterwards are exactly the
  // bits that the setter does not own.
  Poke(0x60128, 0xFFFFFFFF);
  sFuseProcFuseConfig fuse{};
  d.FuseConfig(&fuse);
  EXPECT_EQ(Word(0x60128), 0xFFFFE1C1u);  // bits 0, 6-8 and 13-31 kept
  Poke(0x60000, 0xFFFFFFFF);
  sFuseProcMSFuseConfig ms{};
  d.MsFuseConfig(&ms);
  EXPECT_EQ(Word(0x60000), 0xFF000FC1u);  // bits 0, 6-11 and 24-31 kept
  d.SBSAIThreshSet(6144, 2048, 512);
  EXPECT_EQ(Word(0x60188), 0x08001800u);
  d.MsFuseRadGainconfig(960, 540, 7, 9, 5);
  EXPECT_EQ(Word(0x60114), 540u << 16 | 960);
  EXPECT_EQ(Word(0x60118), 9u << 16 | 7);
  // The radial shift sits in bits 6-8 of the shared configuration word, among the bits that
  // MsFuseConfig keeps, so the two setters do not overwrite each other.
  EXPECT_EQ(Word(0x60000) >> 6 & 7, 5u);
  uint16_t first[5] = {1, 2, 3, 4, 5};
  uint16_t second[5] = {6, 7, 8, 9, 10};
  // The two arrays are interleaved in pairs: first[k] goes to 0x60014 + 8 * k and second[k] to the
  // word after it, so second[4] = 10 ends up at 0x60038.
  d.MsFuseWeightsSet(first, second);
  EXPECT_EQ(Word(0x60014), 1u);
  EXPECT_EQ(Word(0x60018), 6u);
  EXPECT_EQ(Word(0x6001C), 2u);
  EXPECT_EQ(Word(0x60038), 10u);
}

// Covers initialisation, the bypasses, the size, both radial setups with their tables, and the
// per-frame step. As with the other audits, destinations are checked rather than values.
TEST_F(FuseDriver, WritesLandOnCopiedRegistersInsideTheWindow) {
  sMetaData meta{};
  uint16_t radial[257] = {};
  audit::ExpectClean(audit::Run(shadow_,
                                [&] {
                                  d.FuseProcInit(&param);
                                  d.MsFuseBypass(false);
                                  d.FuseBypass(false);
                                  d.SBSBypass(false);
                                  d.SetSrcSize(1920, 1080);
                                  d.FuseProcConfig(1);
                                  d.MsFuseScaleNumSet(3);
                                  d.FuseRadGainconfig(960, 540, 1, 2, 3);
                                  d.MsFuseRadGainconfig(480, 270, 1, 2, 3);
                                  d.MsFuseRadGainMemSet(radial);
                                  d.FuseRadGainMemSet(radial);
                                  d.FuseProcProcess(&meta, &param);
                                }),
                     "fusion");
}

}  // namespace
}  // namespace irisk
