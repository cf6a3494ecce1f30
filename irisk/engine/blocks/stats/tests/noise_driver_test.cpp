// The noise-processing driver over a register shadow: its register fields, its defaults, and its
// per-frame tables judged against a double-precision recomputation from a synthetic sensor.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "irisk/bases/CSensorTuningParam.h"
#include "irisk/bases/sensor_tuning_records.h"
#include "irisk/engine/blocks/stats/CISPNOIProcDrvWexa.h"
#include "irisk/engine/blocks/stats/tests/noise_reference_values.h"
#include "irisk/engine/tests/register_image_fixture.h"
#include "irisk/services/CNoiseModel.h"
#include "irisk/services/CTuningParamService.h"

namespace irisk {
namespace {

using namespace noise_reference;

// Row-major luma and chroma weights with 4096 standing for 1.0: 0.299 * 4096 is about 1224. The
// rows sum to 4094, 1 and 0, so a grey input gives nearly its own luma and almost no chroma.
constexpr int16_t kYcc[9] = {1224, 2404, 466, -691, -1356, 2048, 2048, -1715, -333};

// Googletest builds a new fixture for each test, so register writes and computed tables do not
// carry over. The static service pointers do, which is why the tests that set them put them back
// to null.
class NoiseDriver : public RegisterImage {
 public:
  CIspHWRegConfigWexa& shadow_ = NewShadow("Shadow");
  // Has to stay declared after shadow_: members are initialised in declaration order, and the
  // driver is given the shadow's address here.
  CISPNOIProcDrvWexa driver_{"NoiProcDrv00", nullptr, &shadow_};

  uint32_t Word(uint32_t offset) { return Read(shadow_, offset); }
  // Returns a copy, not a pointer into the shadow, so a snapshot taken before some calls can be
  // compared with the registers after them.
  std::vector<uint8_t> Space() {
    const uint8_t* space = shadow_.RegisterSpace();
    return {space, space + regmap::kRegisterSpaceBytes};
  }
  // Two tuning records that differ in every weight but the last two and in the trailing value. The
  // false one is also what the last test expects NFProcess to fetch when its tuning variant flag
  // is false.
  static sCLRProcNFConfigUlve Tuning(bool select) {
    return select ? sCLRProcNFConfigUlve{{1536, 512, 512, 512, 512, 512}, 1024}
                  : sCLRProcNFConfigUlve{{717, 717, 614, 614, 512, 512}, 717};
  }
};

TEST_F(NoiseDriver, ConvertersOutsideTheBlockTakeNothing) {
  const std::vector<uint8_t> before = Space();
  const int32_t offsets[3] = {1, 2, 3};
  const int16_t coeff[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  // 0, 2, 5 and 7 are left out of this list; 5 is the component the next test writes through. 200
  // covers a value far beyond the small numbers.
  for (uint32_t component : {1u, 3u, 4u, 6u, 8u, 9u, 200u}) {
    const auto c = static_cast<eCNoiClrProcComponent>(component);
    driver_.CSCOffsetSet(c, offsets, offsets);
    driver_.CSCCoefficientsSet(c, coeff);
    driver_.CSCBypass(c, true);
  }
  // Component 0 is not in the list above, yet the gamma switch must ignore it: the two kinds of
  // setter do not accept the same components.
  driver_.GammaBypass(static_cast<eCNoiClrProcComponent>(0), true);
  EXPECT_TRUE(Space() == before);
}

TEST_F(NoiseDriver, SignedFieldsRoundTrip) {
  const auto c = static_cast<eCNoiClrProcComponent>(5);
  // Coefficients are packed two to a word, the even one in the low half. With -1 then 0 the first
  // word is 0x0000FFFF, so a sign that leaked out of the low half would show in the upper 16 bits.
  // The ninth value is the int16_t minimum.
  const int16_t coeff[9] = {-1, 0, 1, -4096, 4095, 2, 3, 4, -32768};
  driver_.CSCCoefficientsSet(c, coeff);
  EXPECT_EQ(Word(0x5060C + 0x18), 0x0000FFFFu);
  int16_t back[9];
  driver_.CSCCoefficientsGet(c, back);
  EXPECT_EQ(std::memcmp(back, coeff, sizeof coeff), 0);

  // Offsets are 17-bit two's complement fields, so -65536 and 65535 are the ends of the range. -1
  // is stored as 0x1FFFF, and the getter has to extend the sign from bit 16 to return -1 again.
  const int32_t first[3] = {-1, 65535, -65536};
  const int32_t second[3] = {7, -7, 0};
  driver_.CSCOffsetSet(c, first, second);
  EXPECT_EQ(Word(0x5060C + 0x0C), 0x1FFFFu);
  int32_t a[3], b[3];
  driver_.CSCOffsetGet(c, a, b);
  EXPECT_EQ(a[0], -1);
  EXPECT_EQ(a[1], 65535);
  EXPECT_EQ(a[2], -65536);
  EXPECT_EQ(b[1], -7);
}

TEST_F(NoiseDriver, ResetLeavesTheGivenDefaults) {
  EXPECT_EQ(Word(0x50004), 0x02520420u);
  EXPECT_EQ(Word(0x50164), 1u);
  EXPECT_TRUE(driver_.IsCTFBypass());
  EXPECT_EQ(Word(0x505C0) & 7, 4u);
  EXPECT_EQ(Word(0x940FC), 0x08000000u);
  uint16_t vertical[65] = {};
  driver_.NFVertFiltLUTAccess(vertical, 4, false);
  // The entries fall in a line from 4096 to zero at entry 48, a step of 4096 / 48 = 85.33: 4096 -
  // 85.33 rounds to 4011 and 4096 - 170.67 to 3925. From 48 on, the table stays at zero.
  const uint16_t head[] = {4096, 4011, 3925, 3840};
  for (uint32_t k = 0; k < 4; ++k) {
    EXPECT_EQ(vertical[k], head[k]) << k;
  }
  for (uint32_t k = 48; k < 65; ++k) {
    EXPECT_EQ(vertical[k], 0) << k;
  }
  // The default kernel, every enable set, with bits 8-30 clear.
  EXPECT_EQ(Word(0x504E8), 0x80000001u);
  // Bit 31 is the enable and the low byte the coefficient, so this entry is switched on with a
  // coefficient of zero, while entry 7 below holds 4.
  EXPECT_EQ(Word(0x504E8 + 4 * 12), 0x80000000u);
  EXPECT_EQ(Word(0x504E8 + 4 * 7), 0x80000004u);
  EXPECT_EQ(Word(0x505A0), 0x7FFFu);
  EXPECT_EQ(Word(0x505D8), 0x1DF00u);
}

// The last argument selects reading, but the shift still lands in the low three bits of the
// register. A caller that only wants the table must therefore pass the shift it wants to remain
// there.
TEST_F(NoiseDriver, TableShiftIsWrittenEvenWhenReading) {
  uint16_t table[33] = {};
  driver_.NFstdYLUTAccess(table, 5, false);
  EXPECT_EQ(Word(0x50474) & 7, 5u);
}

TEST_F(NoiseDriver, ChromaFilterSwitchesMoveTogether) {
  sCNFConfiguration config{};
  config.enable5 = config.enable6 = config.enable7 = 1;
  config.enable14 = config.enable15 = 1;
  driver_.ConfigCNF(&config);
  const uint32_t before = Word(0x50460);
  driver_.EnableCNF(false);
  EXPECT_EQ(Word(0x50460), before & ~0xE0u);
  // Bits 14 and 15 come from enable14 and enable15. Finding them set shows both that ConfigCNF
  // reached the register and that the common switch touches only bits 5 to 7.
  EXPECT_EQ(Word(0x50460) & 0xC000, 0xC000u);
}

TEST_F(NoiseDriver, TemporalFilterSetters) {
  driver_.CTFRegionSet(0, 0, 4032, 3024);
  sBTRect rect{};
  driver_.CTFRegionGet(&rect);
  EXPECT_EQ(rect.x, 0u);
  EXPECT_EQ(rect.width, 4032u);
  EXPECT_EQ(rect.height, 3024u);

  // Starting from all ones makes every bit that CTFConfig clears visible, and shows that the
  // others are preserved. The expected word works out to 0xBEFCC7F9.
  shadow_.WriteRegValue(0x50164, 0xFFFFFFFF);
  driver_.CTFConfig(0, 0, false, false, static_cast<eNoiProcMLUTMode>(2), 1, 1, 0, 0);
  // Bits 1, 2, 11-17, 24, 25 and 30 cleared; bits 14, 15 and 25 set again.
  EXPECT_EQ(Word(0x50164), (0xFFFFFFFF & ~0x4303F806u) | 1u << 14 | 1u << 15 | 1u << 25);

  // The 12 appears as 11 in the first register and as 12 in the second, both in the field from bit
  // 8, with the same flag bits 16 and 19: 0x90B00 and 0x90C00.
  driver_.CTFDataFormatConfig(12, 1, true, false, true, true);
  EXPECT_EQ(Word(0x50024), 11u << 8 | 1u << 16 | 1u << 19);
  EXPECT_EQ(Word(0x5003C), 12u << 8 | 1u << 16 | 1u << 19);
}

TEST_F(NoiseDriver, StatisticsTakeTheLastEntry) {
  // The statistics table is the hardware's: put an entry into the shadow's copy as a bank would.
  uint32_t* stats = const_cast<uint32_t*>(ShadowCopy(shadow_, 90, 1));
  // The skip returns from the test body, so the null pointer is not dereferenced below.
  if (stats == nullptr) {
    GTEST_SKIP() << "the shadow keeps no buffer for the statistics table";
  }
  stats[63] = 0xF083;  // high byte -16, low byte -125
  driver_.CTFStatProcess(0);
  // The high byte is expected both as it is, -16, and multiplied by 64, -1024. The low byte's -125
  // is expected as -126, so a plain copy of the bytes would not pass.
  const int16_t expected[6] = {128, 128, -16, -126, -1024, -126};
  EXPECT_EQ(std::memcmp(driver_.CTFStat(), expected, sizeof expected), 0);
}

TEST_F(NoiseDriver, NoiseFilterTablesMatchTheModel) {
  for (const sNFCase& c : kNFCases) {
    // The int{} makes the strength print as a number; a stream shows an 8-bit integer as a
    // character.
    SCOPED_TRACE(testing::Message() << "area " << c.areaRatio << " gains " << c.gains[0] << "/"
                                    << c.gains[1] << " y " << int{c.yStrength});
    const sBTRGGB16 gains = {c.gains[0], c.gains[1], c.gains[2], c.gains[3]};
    driver_.NFTablesCompute(kNFStd, Tuning(c.tuningSelect), c.yStrength, c.chromaStrength,
                            c.areaRatio, &gains, kYcc);
    for (uint32_t t = 0; t < 33; ++t) {
      // One unit of slack covers rounding differences between the driver's result and the
      // double-precision reference.
      EXPECT_NEAR(driver_.YNoiseLut()[t], c.yLut[t], 1) << "luma " << t;
    }
    for (uint32_t j = 0; j < 17; ++j) {
      for (uint32_t k = 0; k < 17; ++k) {
        EXPECT_NEAR(driver_.CbNoiseLut()[j][k], c.cb[j][k], 1) << j << "," << k;
        // The Cr table is the Cb table transposed, and both are symmetric about row and column 8.
        EXPECT_EQ(driver_.CrNoiseLut()[k][j], driver_.CbNoiseLut()[j][k]);
        // Row 3 must equal row 13, for example, and row 8 is its own mirror. These checks are
        // exact, unlike the comparison with the reference, because they relate the driver's own
        // entries to each other.
        EXPECT_EQ(driver_.CbNoiseLut()[16 - j][k], driver_.CbNoiseLut()[j][k]);
        EXPECT_EQ(driver_.CbNoiseLut()[j][16 - k], driver_.CbNoiseLut()[j][k]);
      }
    }
    for (uint32_t n = 0; n < 5; ++n) {
      EXPECT_NEAR(driver_.NFStrength()[n], c.strength[n], 1) << "strength " << n;
    }
  }
}

TEST_F(NoiseDriver, NoiseFilterTablesReachTheImage) {
  const sBTRGGB16 gains = {256, 256, 256, 256};
  driver_.NFTablesCompute(kNFStd, Tuning(true), 128, 128, 1024, &gains, kYcc);
  // NFTablesCompute fills the tables held by the driver; NFApply is the step that carries them
  // into the registers, so the reads below depend on it.
  driver_.NFApply();
  uint16_t luma[33] = {};
  driver_.NFstdYLUTAccess(luma, 0, false);
  EXPECT_EQ(std::memcmp(luma, driver_.YNoiseLut(), sizeof luma), 0);
  const uint8_t* s = driver_.NFStrength();
  EXPECT_EQ(Word(0x50578), s[0]);
  // Strength 0 has a word to itself; 1 and 2 share the next one and 3 and 4 the last, with the
  // lower index in the low half.
  EXPECT_EQ(Word(0x505D0), uint32_t{s[2]} << 16 | s[1]);
  EXPECT_EQ(Word(0x505D4), uint32_t{s[4]} << 16 | s[3]);
}

TEST_F(NoiseDriver, NoiseFilterSaturatesAndSurvivesAZeroModel) {
  // A very noisy sensor saturates the luma table.
  uint32_t loud[33];
  for (uint32_t i = 0; i < 33; ++i) {
    // With 65536 as 1.0, the scale used in TemporalFilterPicksSamplesByGain, this is a deviation
    // of 61440 at every level.
    loud[i] = 0xF0000000u;
  }
  const sBTRGGB16 gains = {256, 256, 256, 256};
  driver_.NFTablesCompute(loud, Tuning(true), 255, 128, 1024, &gains, kYcc);
  EXPECT_EQ(driver_.YNoiseLut()[20], 0xFFFF);
  // A zero area ratio and a flat model give zeros, not NaN turned into integers.
  const uint32_t flat[33] = {};
  // The gains pointer may be null here. Entry 20 was 0xFFFF after the previous call, so zeros also
  // show that this call rewrote the table.
  driver_.NFTablesCompute(flat, Tuning(false), 128, 128, 0, nullptr, kYcc);
  for (uint32_t t = 0; t < 33; ++t) {
    EXPECT_EQ(driver_.YNoiseLut()[t], 0);
  }
}

TEST_F(NoiseDriver, TemporalFilterTablesMatchTheModel) {
  for (const sCTFCase& c : kCTFCases) {
    SCOPED_TRACE(testing::Message() << "gain " << c.totalGain << " scale " << c.noiseScale);
    // Bit 14 is an input: CTFTablesCompute takes the high-weight choice from the register, not
    // from an argument, so it must be written before the call.
    shadow_.WriteRegValue(0x50164, c.highWeight ? 1u << 14 : 0);
    float stdOut[5] = {};
    float threshold = 0;
    driver_.CTFTablesCompute(kCTFStd, c.altMode, c.totalGain, c.noiseScale, c.chromaWeight, stdOut,
                             &threshold, c.strength);
    uint16_t lut[33] = {};
    // The lookup table is not among the output arguments; it goes straight to hardware table 86
    // and has to be read back from the shadow.
    shadow_.AccessTable(86, lut, 33, 0, 2, 0);
    for (uint32_t i = 0; i < 33; ++i) {
      EXPECT_NEAR(lut[i], c.lut[i], 1) << "level " << i;
    }
    for (uint32_t n = 0; n < 5; ++n) {
      // The tolerance is relative plus a small fixed part, which keeps it above zero when the
      // expected sample is zero. For a sample of 32 it is about 0.0006.
      EXPECT_NEAR(stdOut[n], c.stdOut[n], c.stdOut[n] / 65536.0 + 1e-4) << "sample " << n;
    }
    EXPECT_EQ(Word(0x50258), c.gainStops);
    for (uint32_t k = 0; k < 3; ++k) {
      EXPECT_EQ(Word(0x50188 + 4 * k), c.weights[k]) << "weight " << k;
    }
    EXPECT_NEAR(threshold, c.threshold, c.threshold * 1e-5);
    EXPECT_EQ(Word(0x50288), 0x1000u);
    EXPECT_EQ((Word(0x50164) >> 13) & 1, 0u) << "cleared whenever the alternative mode ran";
  }
}

TEST_F(NoiseDriver, TemporalFilterPicksSamplesByGain) {
  // The samples' indices come straight from the deviation table: distinct values show them.
  uint32_t std[33];
  for (uint32_t i = 0; i < 33; ++i) {
    std[i] = 65536 * (i + 1);  // deviation i + 1 at level 32 i
  }
  float out[5];
  float threshold;
  driver_.CTFTablesCompute(std, false, 256, 1024, false, out, &threshold, 128);
  const float unity[5] = {1, 9, 17, 25, 33};  // std32 indices 0, 8, 16, 24, 32
  for (uint32_t n = 0; n < 5; ++n) {
    EXPECT_FLOAT_EQ(out[n], unity[n]);
  }
  EXPECT_EQ(Word(0x50258), 0u);
  // 4096 is sixteen times the gain above, yet the stops read 3. The sample spacing agrees with
  // that: 8 >> 0 = 8 indices apart at 256, and 8 >> 3 = 1 apart here.
  driver_.CTFTablesCompute(std, false, 4096, 1024, false, out, &threshold, 128);
  for (uint32_t n = 0; n < 5; ++n) {
    EXPECT_FLOAT_EQ(out[n], static_cast<float>(n + 1));  // indices 0 to 4
  }
  EXPECT_EQ(Word(0x50258), 3u);
  // A zero sample divides as 1.0: the weight factor saturates at 15.
  const uint32_t zeros[33] = {};
  driver_.CTFTablesCompute(zeros, false, 256, 1024, false, out, &threshold, 128);
  // 240 is the saturated factor 15 times 16.
  EXPECT_EQ(Word(0x50188), 240u);
}

TEST_F(NoiseDriver, WithoutServicesTheTablesStay) {
  const sBTRGGB16 gains = {256, 256, 256, 256};
  // Fills the tables directly, which needs no service, so that NFProcess has earlier contents to
  // leave alone.
  driver_.NFTablesCompute(kNFStd, Tuning(true), 128, 128, 1024, &gains, kYcc);
  const uint16_t kept = driver_.YNoiseLut()[10];
  driver_.NFProcess(7, false, 128, 128, 256, 0, 256, 0, false, false, 0, 256, 1024, true, &gains,
                    kYcc);
  EXPECT_EQ(driver_.YNoiseLut()[10], kept);
  float out[5] = {-1, -1, -1, -1, -1};
  // The -1 survives only if CTFProcess gives up without storing a threshold.
  float threshold = -1;
  driver_.CTFProcess(0, 0, 0, 0, 0, false, false, 256, 256, 256, 0, false, false, 0, 256, 1024,
                     false, false, out, &threshold, 0.0f, 128);
  EXPECT_EQ(threshold, -1);
}

TEST_F(NoiseDriver, AGainDivisorOfZeroOrLessCountsAsOne) {
  CNoiseModel model("NoiseModel", nullptr, 6);
  const sSensorNoiseModel sensor = {{7, 49152, 19661, 81920}};
  model.SensorNoiseModelSet(0, 0x248, &sensor, 0, false);
  CNoiseModel::instance = &model;
  struct sRun {
    float samples[5];
    float threshold;
    uint16_t lut[33];
  };
  auto run = [&](float divisor, uint16_t value3) {
    sRun r{};
    driver_.CTFProcess(0, 0, 0, 0, 0, false, false, 256, value3, 512, 0, false, false, 0, 256, 1024,
                       false, true, r.samples, &r.threshold, divisor, 128);
    shadow_.AccessTable(86, r.lut, 33, 0, 1, 0);
    return r;
  };
  const sRun one = run(1.0f, 512);
  // The run starts zeroed, so a positive sample shows that the model was found and used.
  EXPECT_GT(one.samples[4], 0.0f);
  // Without this check the equalities below would hold even if value3 were ignored.
  const sRun louder = run(1.0f, 2048);
  ASSERT_NE(std::memcmp(&louder, &one, sizeof one), 0) << "the value reaches the model";
  // NaN compares false with everything, so a plain "divisor <= 0" test would let it through; it
  // has to end up as 1 like the others.
  for (float divisor : {0.0f, -3.0f, std::nanf("")}) {
    const sRun other = run(divisor, 512);
    EXPECT_EQ(std::memcmp(&other, &one, sizeof one), 0) << divisor;
  }
  // A quotient beyond 16 bits saturates instead of wrapping through an undefined conversion.
  const sRun huge = run(1e-6f, 60000);
  const sRun top = run(1.0f, 32767);
  EXPECT_EQ(std::memcmp(&huge, &top, sizeof top), 0);
  // The pointer is static and model is local, so it must be cleared before model is destroyed.
  // WithoutServicesTheTablesStay also relies on finding it null.
  CNoiseModel::instance = nullptr;
}

// Runs NFProcess, then repeats its work by hand with GetStdTableByID and NFTablesCompute, and
// expects identical tables.
TEST_F(NoiseDriver, NoiseFilterAsksTheServicesWithItsArguments) {
  CNoiseModel model("NoiseModel", nullptr, 6);
  const sSensorNoiseModel sensor = {{7, 49152, 19661, 81920}};
  // The model is registered under 0x248, the same sensor value that NFProcess and GetStdTableByID
  // are given below.
  model.SensorNoiseModelSet(2, 0x248, &sensor, 0, false);
  CTuningParamService tuning("Tuning", nullptr);
  CSensorTuningParam params("Params", nullptr);
  tuning.DefaultTuningParamRegister(&params);
  CNoiseModel::instance = &model;
  CTuningParamService::instance = &tuning;
  const sBTRGGB16 gains = {400, 256, 256, 300};
  // Sensor, flag 2, strengths, values 2, unused, 3 and 4, flags 3 and 4, values 1 and 5, area,
  // tuning variant.
  driver_.NFProcess(0x248, false, 100, 90, 512, 999, 300, 7, true, false, 3, 256, 700, false,
                    &gains, kYcc);
  // Copied out because the NFTablesCompute call below overwrites the driver's tables.
  std::vector<uint16_t> luma(driver_.YNoiseLut(), driver_.YNoiseLut() + 33);
  std::vector<uint8_t> strength(driver_.NFStrength(), driver_.NFStrength() + 5);

  const sNoiseTableRequest request = {.useTotalGain = false,
                                      .secondary = false,
                                      .quarterDigitalGain = true,
                                      .usePrecomputed = false,
                                      .keyFlag = false,
                                      .keyWord1 = 3,
                                      .analogGain = 512,
                                      .digitalGain = 300,
                                      .keyWord2 = 7,
                                      .axisScale = 256};
  // The levels are spaced by 16 up to 256, by 32 up to 512 and by 64 up to 1024, finer in the dark
  // range. The temporal filter's table instead uses even steps of 32.
  static constexpr uint16_t kLevels[33] = {0,   16,  32,  48,  64,  80,  96,  112, 128, 144, 160,
                                           176, 192, 208, 224, 240, 256, 288, 320, 352, 384, 416,
                                           448, 480, 512, 576, 640, 704, 768, 832, 896, 960, 1024};
  uint32_t std[33] = {};
  model.GetStdTableByID(0x248, request, kLevels, 33, std, true);
  driver_.NFTablesCompute(std, Tuning(false), 100, 90, 700, &gains, kYcc);
  EXPECT_EQ(luma, std::vector<uint16_t>(driver_.YNoiseLut(), driver_.YNoiseLut() + 33));
  EXPECT_EQ(strength, std::vector<uint8_t>(driver_.NFStrength(), driver_.NFStrength() + 5));
  // Two all-zero tables would also compare equal; this rules that out.
  EXPECT_GT(luma[32], 0);
  CNoiseModel::instance = nullptr;
  CTuningParamService::instance = nullptr;
}

}  // namespace
}  // namespace irisk
