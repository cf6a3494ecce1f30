// The raw scalers' black-level numbers and static defect tables, judged by recomputing them from
// their definitions.

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "irisk/algo/wexa/raw_black_level.h"
#include "irisk/algo/wexa/static_dpc_table.h"

namespace irisk {
namespace {

// The gain a channel should get: 0xDEFF000 / (65535 - b - p - a), worked in long double and
// truncated toward zero, as a signed integer division does.
int64_t ExpectedGain(int64_t b, int64_t p, int64_t a) {
  const int64_t divisor = 65535 - b - p - a;
  if (divisor == 0) {
    return 0;
  }
  const long double q = static_cast<long double>(0xDEFF000) / static_cast<long double>(divisor);
  return static_cast<int64_t>(q);  // truncation toward zero
}

TEST(RawBlackLevel, GainsMatchTheFormulaPerChannel) {
  struct sCase {
    int32_t b[4];
    uint16_t p[4];
    int16_t a;
  };
  const sCase cases[] = {
      {{4096, 4100, 4090, 4110}, {0, 16, 32, 48}, 0},
      {{1024, 1024, 1024, 1024}, {64, 64, 64, 64}, -12},
      {{0, 0, 0, 0}, {0, 0, 0, 0}, 0},                    // gain 3568: no black
      {{65535, 65000, 60000, 30000}, {0, 535, 0, 0}, 0},  // 65535 exactly: gain 0
      {{65535, 65000, 60000, 30000}, {1, 600, 0, 0}, 0},  // past it: negative, to the limit
      {{64000, 65400, 65500, 65534}, {0, 0, 0, 0}, 0},    // gains beyond 16 bits are limited
  };
  for (const sCase& c : cases) {
    sRawBlackLevelInput in = {};
    for (unsigned k = 0; k < 4; ++k) {
      in.black[k] = c.b[k];
      in.pedestal[k] = c.p[k];
      in.target[k] = static_cast<uint16_t>(100 + k);
    }
    in.adjustment = c.a;
    const sRawBlackLevelPlan plan = RawBlackLevelPlan(in);
    for (unsigned k = 0; k < 4; ++k) {
      const int64_t g = ExpectedGain(c.b[k], c.p[k], c.a);
      EXPECT_EQ(plan.gain[k], g) << "channel " << k;
      const int64_t limited = g < 0 ? 65535 : std::min<int64_t>(g, 65535);
      EXPECT_EQ(plan.gainSet[k], limited) << "channel " << k;
      EXPECT_EQ(plan.target[k], 100 + k);
    }
    EXPECT_FALSE(plan.overflow);
    EXPECT_EQ(plan.offset, int64_t{c.b[3]} + c.p[3] + c.a);
  }
}

TEST(RawBlackLevel, ExtraGainOverflowsIntoTheLinearisationStage) {
  sRawBlackLevelInput in = {};
  for (unsigned k = 0; k < 4; ++k) {
    in.black[k] = 4096;
    in.target[k] = 7;
  }
  in.extraGainOn = true;
  in.black16 = 4096;
  in.extraGain = 256 * 20;  // x20: 3796 x 20 passes 65535
  sRawBlackLevelPlan plan = RawBlackLevelPlan(in);
  const int64_t g = ExpectedGain(4096, 0, 0) * in.extraGain / 256;
  EXPECT_EQ(plan.gain[3], g);
  EXPECT_EQ(plan.gainSet[3], 65535);
  EXPECT_TRUE(plan.overflow);
  EXPECT_EQ(plan.offset, 4096);  // black16 once the extra gain applies

  // Channel 3 decides: an overflow on channel 0 alone does not count.
  in.black[3] = 0;
  in.extraGain = 256 * 18;  // 3568 x 18 = 64224 on channel 3, 3796 x 18 on the others
  plan = RawBlackLevelPlan(in);
  EXPECT_GE(plan.gain[0], 65536);
  EXPECT_LT(plan.gain[3], 65536);
  EXPECT_FALSE(plan.overflow);
}

TEST(RawBlackLevel, HostOverrideClearsTargetsAndNeverDividesByZero) {
  sRawBlackLevelInput in = {};
  in.blackOverride = true;
  for (uint16_t k = 0; k < 4; ++k) {
    in.target[k] = 50;
  }
  for (const uint16_t black16 : {uint16_t{0}, uint16_t{4096}, uint16_t{0xFFFF}}) {
    in.black16 = black16;
    const sRawBlackLevelPlan plan = RawBlackLevelPlan(in);
    const int64_t divisor = black16 ^ 0xFFFF;
    const int64_t expected = divisor == 0 ? 0 : 0xDEFF000 / divisor;
    for (unsigned k = 0; k < 4; ++k) {
      EXPECT_EQ(plan.gain[k], expected);
      EXPECT_EQ(plan.target[k], 0);
    }
    EXPECT_EQ(plan.offset, black16);
  }
}

TEST(RawBlackLevel, LinearisationTableIsTheGainInSixtyFourBits) {
  uint32_t table[kLinearisationEntries];
  const int64_t gain = 3796LL * 20;  // 75920, as above
  RawGainLinearisationTable(gain, table);
  for (unsigned k = 0; k < kLinearisationEntries; ++k) {
    const long double exact = static_cast<long double>(k) * gain * 256 / 65535;
    EXPECT_EQ(table[k], static_cast<uint32_t>(exact)) << k;
  }
  // 32 bits would have wrapped at k = 221 (k x 75920 x 256 passes 2^32).
  EXPECT_GT(table[256], table[221]);
}

TEST(RawBlackLevel, BuiltInTableHasItsGivenPoints) {
  const uint32_t(&t)[kLinearisationEntries] = BuiltInLinearisationTable();
  for (unsigned k = 0; k < 4; ++k) {
    EXPECT_EQ(t[k], 256 * k);
  }
  EXPECT_EQ(t[4], 1012u);
  for (unsigned k = 9; k <= 11; ++k) {
    EXPECT_EQ(static_cast<int>(t[k]) - static_cast<int>(256 * k), -30) << k;
  }
  for (unsigned k = 169; k <= 172; ++k) {
    EXPECT_EQ(t[k], 256 * k) << k;
  }
  for (unsigned k = 253; k <= 255; ++k) {
    EXPECT_EQ(static_cast<int>(t[k]) - static_cast<int>(256 * k), 16) << k;
  }
  EXPECT_EQ(t[256], 65535u);
  for (unsigned k = 0; k + 1 < kLinearisationEntries; ++k) {
    EXPECT_LE(std::abs(static_cast<int>(t[k]) - static_cast<int>(256 * k)), 30) << k;
    EXPECT_LT(t[k], t[k + 1]) << k;  // a transfer curve rises
  }
}

uint32_t Defect(uint32_t column, uint32_t row) { return column | (row & 0x7FF) << 13; }

TEST(StaticDefects, CropKeepsTheWindowSortedWithOneMarkerPastRow2048) {
  // Rows 2040..2060 of a sensor list: the list's own marker comes before row 2048.
  std::vector<uint32_t> list = {Defect(100, 2040), Defect(5, 2047), kStaticDefectMarker,
                                Defect(7, 0),      Defect(90, 5),   Defect(3000, 12)};
  const sCIspRect window = {0, 0, 4000, 3000};
  std::vector<uint32_t> out(16, 0xEEEEEEEE);
  const sStaticDefectTable t = CropStaticDefects(list, window, out);
  ASSERT_EQ(t.count, 6u);
  EXPECT_EQ(t.dropped, 0u);
  EXPECT_EQ(out[0], Defect(100, 2040));
  EXPECT_EQ(out[1], Defect(5, 2047));
  EXPECT_EQ(out[2], kStaticDefectMarker);
  EXPECT_EQ(out[3], Defect(7, 0));  // row 2048, after the marker
  EXPECT_EQ(out[4], Defect(90, 5));
  EXPECT_EQ(out[5], Defect(3000, 12));
  for (unsigned i = 0; i < t.count; ++i) {
    EXPECT_EQ(out[i] >> 24, 0u);
  }

  // A window from column 50 and row 10: crop-relative, and row 2060 lands at 2050, past the
  // marker again. (5, 2047) and (7, 2048) lie left of it.
  const sCIspRect shifted = {50, 10, 3000, 2100};
  const sStaticDefectTable u = CropStaticDefects(list, shifted, out);
  ASSERT_EQ(u.count, 4u);
  EXPECT_EQ(out[0], Defect(50, 2030));
  EXPECT_EQ(out[1], Defect(40, 2043));
  EXPECT_EQ(out[2], kStaticDefectMarker);
  EXPECT_EQ(out[3], Defect(2950, 2050));
}

TEST(StaticDefects, NothingInsideGivesAnEmptyTableAndTheOutputIsBounded) {
  const std::vector<uint32_t> list = {Defect(1, 1), Defect(2, 2)};
  std::vector<uint32_t> out(4);
  EXPECT_EQ(CropStaticDefects(list, {100, 100, 50, 50}, out).count, 0u);

  // 10 defects into room for 3 (and a marker): 3 kept, 7 dropped, the marker still fits.
  std::vector<uint32_t> many;
  for (uint32_t i = 0; i < 10; ++i) {
    many.push_back(Defect(i, i < 5 ? 2040 + i : i));
  }
  many.insert(many.begin() + 5, kStaticDefectMarker);
  const sStaticDefectTable t = CropStaticDefects(many, {0, 0, 100, 4096}, out);
  EXPECT_EQ(t.dropped, 7u);
  EXPECT_EQ(t.count, 3u);
  const sStaticDefectTable c = CopyStaticDefects(many, out);
  EXPECT_EQ(c.count, 3u);
  EXPECT_EQ(c.dropped, 8u);
  EXPECT_EQ(CopyStaticDefects(many, std::span<uint32_t>{}).count, 0u);
}

}  // namespace
}  // namespace irisk
