// The highlight-recovery curves against an independent evaluation, and at the level 0.6 against
// the stage's documented default tables, which are these curves.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "irisk/algo/tests/reference_values.h"
#include "irisk/records/coefficients/AlgoMiscWexa.h"

namespace irisk {
namespace {

void ExpectWithinOne(const std::vector<uint16_t>& expected, const uint16_t* actual) {
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_NEAR(actual[i], expected[i], 1) << "entry " << i;
  }
}

struct sTables {
  uint16_t recovery[17];
  uint16_t blend[129];
  uint16_t softClip[325];
};

sTables Curves(float level) {
  AlgoMiscWexa calculator;
  sTables t;
  calculator.CalcHRrcvLUT(t.recovery, level);
  calculator.CalcHRInBlendLUT(t.blend, level);
  calculator.CalcHRSoftClipLUT(t.softClip, level);
  return t;
}

TEST(HighlightRecovery, CurvesMatchTheReferenceAtEachLevel) {
  for (const auto& c : reference::kHighlight) {
    SCOPED_TRACE(c.level);
    const sTables t = Curves(c.level);
    ExpectWithinOne(c.recovery, t.recovery);
    ExpectWithinOne(c.blend, t.blend);
    ExpectWithinOne(c.softClip, t.softClip);
  }
}

TEST(HighlightRecovery, LevelPointSixGivesTheStageDefaults) {
  const sTables t = Curves(0.6f);
  const std::vector<uint16_t> recovery = {0, 0,  0,   0,    0,    0,    0,    0,   0,
                                          0, 32, 392, 1152, 2296, 3296, 3896, 4096};
  EXPECT_EQ(std::vector<uint16_t>(t.recovery, t.recovery + 17), recovery);

  std::vector<uint16_t> blend(78, 4096);
  for (uint16_t v : {4092, 4081, 4064, 4041, 4012, 3976, 3934, 3886, 3832, 3771, 3704, 3631, 3552,
                     3466, 3374, 3276, 3171, 3061, 2944, 2821, 2691, 2556, 2414, 2266, 2111, 1953,
                     1800, 1653, 1513, 1378, 1250, 1128, 1013, 903,  800,  703,  613,  528,  450,
                     378,  313,  253,  200,  153,  113,  78,   50,   28,   13,   3,    0}) {
    blend.push_back(v);
  }
  ASSERT_EQ(blend.size(), 129u);
  // At k = 94, 98 and 102 the exact curve is a tie, (1 - w) * 4096 = 3171.5, 2691.5 and 2111.5:
  // the documented table, made at a level of 0.6 in double precision, rounds them down, and the
  // single-precision level 0.6f (a little above 0.6) rounds them up.
  for (int k = 0; k < 129; ++k) {
    if (k == 94 || k == 98 || k == 102) {
      EXPECT_EQ(t.blend[k], blend[k] + 1) << "entry " << k;
    } else {
      EXPECT_EQ(t.blend[k], blend[k]) << "entry " << k;
    }
  }

  const std::vector<uint16_t> clipStart = {0, 19, 41, 64, 89, 117, 147, 179, 214, 251};
  const std::vector<uint16_t> clipEnd = {4091, 4093, 4094, 4095, 4096};
  EXPECT_EQ(std::vector<uint16_t>(t.softClip, t.softClip + 10), clipStart);
  EXPECT_EQ(std::vector<uint16_t>(t.softClip + 320, t.softClip + 325), clipEnd);
}

TEST(HighlightRecovery, RecoveryIsZeroUpToTheLevelAndFullAtTheTop) {
  for (float level : {0.1f, 0.5f, 0.75f, 0.9f}) {
    const sTables t = Curves(level);
    for (int k = 0; k <= 16; ++k) {
      if (k / 16.0f <= level) {
        EXPECT_EQ(t.recovery[k], 0) << level << " " << k;
      }
    }
    EXPECT_EQ(t.recovery[16], 4096);
  }
}

// The soft clip divides by 1 - level: a level of 1 or more, or NaN, is held inside [0, 0.999],
// and each block still rises from 0 to 4096.
TEST(HighlightRecovery, SoftClipStaysARisingCurveForAnyLevel) {
  for (float level : {1.0f, 7.0f, -3.0f, std::nanf("")}) {
    const sTables t = Curves(level);
    for (int block = 0; block < 5; ++block) {
      const uint16_t* entries = t.softClip + 65 * block;
      EXPECT_EQ(entries[0], 0) << level;
      EXPECT_EQ(entries[64], 4096) << level;
      for (int k = 1; k < 65; ++k) {
        EXPECT_GE(entries[k], entries[k - 1]) << level << " block " << block << " entry " << k;
      }
    }
  }
}

// The smooth step writes the limited inputs back.
TEST(HighlightRecovery, WeightlumClampsItsInputsInPlace) {
  AlgoMiscWexa calculator;
  float in[4] = {0.2f, 0.5f, 0.9f, 1.7f};
  float out[4];
  calculator.weightlum(in, out, 1.0f, 0.5f, 4);
  EXPECT_EQ(in[3], 1.0f);
  EXPECT_FLOAT_EQ(out[0], 0);
  EXPECT_FLOAT_EQ(out[1], 0);
  EXPECT_NEAR(out[2], 0.92, 1e-6);  // 1 - (1 - 0.9)^2 / (2 * 0.25^2)
  EXPECT_FLOAT_EQ(out[3], 1);
}

}  // namespace
}  // namespace irisk
