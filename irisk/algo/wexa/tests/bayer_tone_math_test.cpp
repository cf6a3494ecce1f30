// The Bayer, noise and tone arithmetic, judged against the rules recomputed here in double
// precision or by hand: white-balance shifts at the 16-bit edge, the matrix of each source mode,
// BT.709 luma weights at each yScale, the output-gain split at its boundaries, the MBNR curves and
// the lens-shading grid.
#include "irisk/algo/wexa/bayer_tone_math.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>

namespace irisk {
namespace {

TEST(WbgGains, ShiftKeepsTheLargestWithinSixteenBits) {
  struct Case {
    uint16_t gains[4];
    uint32_t m;
    uint8_t shift;
  };
  // m = 8192 is 1.0; m = 16384 doubles. 65535 fits, 65536 needs one halving.
  const Case cases[] = {
      {{65535, 4096, 4096, 8000}, 8192, 0},       {{32768, 4096, 4096, 8000}, 16384, 1},  // 65536
      {{65535, 4096, 4096, 8000}, 16384, 1},                                              // 131070
      {{4096, 4096, 4096, 4096}, 8192 * 32, 2},   {{0, 0, 0, 0}, 8192, 0},
      {{65535, 4096, 4096, 8000}, 8192 * 128, 7},  // 65535 << 7: the most the block shifts
  };
  for (const Case& c : cases) {
    const sWbgProgram p = WbgGainsCompute(c.gains, c.m);
    EXPECT_EQ(p.shift, c.shift) << c.gains[0] << " m " << c.m;
    // The block takes channel 1 <- gain 0, 2 <- 3, 0 <- 1, 3 <- 2.
    const unsigned from[4] = {1, 0, 3, 2};
    for (unsigned ch = 0; ch < 4; ++ch) {
      const uint64_t scaled = (static_cast<uint64_t>(c.m) * c.gains[from[ch]]) >> 13;
      EXPECT_EQ(p.gain[ch], scaled >> c.shift) << "channel " << ch;
      EXPECT_LE(scaled >> c.shift, 65535u);
    }
  }
}

TEST(WbgGains, BeyondSevenHalvingsTheShiftStopsAndGainsSaturate) {
  // 65535 x 512: nine halvings would be needed, the block's field holds seven.
  const uint16_t gains[4] = {65535, 4096, 128, 8000};
  const sWbgProgram p = WbgGainsCompute(gains, 8192u * 512);
  EXPECT_EQ(p.shift, 7);
  EXPECT_EQ(p.gain[1], 65535);             // gain 0: 65535 x 4 after seven halvings
  EXPECT_EQ(p.gain[0], 4096 * 512 / 128);  // gain 1 still fits
  EXPECT_EQ(p.gain[3], 128 * 512 / 128);
  EXPECT_EQ(p.gain[2], 8000 * 4);
}

TEST(Ccm, EachSourceModeAndTheHalvingSwitch) {
  const int16_t manual[9] = {100, -2, 3, 4, 5, 6, 7, 8, -9};
  const int16_t exposure[9] = {4096, 0, 0, 0, 4096, 0, 0, 0, -4097};
  int16_t last[9] = {1, 1, 1, 1, 1, 1, 1, 1, 1};
  int16_t out[9];

  CcmSelect(1, manual, exposure, last, false, out);  // the last one, unchanged
  EXPECT_EQ(out[0], 1);
  CcmSelect(0, manual, exposure, last, false, out);
  EXPECT_EQ(out[0], 4096);
  EXPECT_EQ(last[8], -4097);  // kept as the last
  CcmSelect(1, manual, exposure, last, false, out);
  EXPECT_EQ(out[8], -4097);  // mode 1 repeats it
  CcmSelect(2, manual, exposure, last, true, out);
  EXPECT_EQ(out[0], 50);
  EXPECT_EQ(out[1], -1);
  EXPECT_EQ(out[8], -5);    // arithmetic: -9 >> 1
  EXPECT_EQ(last[0], 100);  // the last is kept unhalved
}

TEST(LtmLuma, Bt709WeightsOfThePowerOfTwoScale) {
  // yScale 1 gives n = 1 and c = 16384; the weights are BT.709's to three places.
  const float scales[] = {1.0f, 0.25f, 1.5f, 2.0f, 2.01f, 100.0f, 32767.99f};
  for (float y : scales) {
    const sLtmLuma l = LtmLumaCompute(y);
    unsigned n = 1;
    while (std::ldexp(1.0, static_cast<int>(n)) < y) {
      ++n;
    }
    EXPECT_EQ(l.n, n) << y;
    const double c = std::floor(static_cast<double>(y) * std::ldexp(1.0, 15 - static_cast<int>(n)));
    EXPECT_EQ(l.c, static_cast<uint32_t>(c)) << y;
    EXPECT_NEAR(l.avg[0], std::floor(0.2126 * c), 0.001 * c + 1) << y;
    EXPECT_NEAR(l.avg[1], std::floor(0.7152 * c), 0.001 * c + 1) << y;
    EXPECT_NEAR(l.avg[2], std::floor(0.0722 * c), 0.001 * c + 1) << y;
  }
  const sLtmLuma unit = LtmLumaCompute(1.0f);
  EXPECT_EQ(unit.c, 16384u);
  EXPECT_EQ(15 - unit.n, 14u);  // the luma shift without the static colour table
  EXPECT_EQ(unit.avg[0], 3489);
  EXPECT_EQ(unit.avg[1], 11714);
  EXPECT_EQ(unit.avg[2], 1179);
}

TEST(LtmLuma, AScaleThatIsNoNumberCountsAsOne) {
  // An exposure product of 0 makes yScale 0, inf or NaN; none may reach the loop or the weights.
  for (float y : {0.0f, -3.0f, std::numeric_limits<float>::quiet_NaN(),
                  std::numeric_limits<float>::infinity()}) {
    const sLtmLuma l = LtmLumaCompute(y);
    EXPECT_LE(l.n, 15u);
    if (!std::isinf(y)) {
      EXPECT_EQ(l.c, 16384u) << y;
    }
  }
}

TEST(LtmOutputGains, EachStageAtItsBoundaries) {
  struct Case {
    float o;
    uint16_t linear;
    uint16_t second;
    uint32_t goc2;
    bool linearFilter;
    bool goc2On;
    uint16_t combined;
  };
  const Case cases[] = {
      {0.5f, 2048, 256, 4096, true, false, 2048},
      {1.0f, 4096, 256, 4096, false, false, 4096},
      {15.99f, 4096, 4093, 4096, false, false, 65495},  // 15.99 x 256 = 4093.44
      {16.0f, 4096, 4093, 4096, false, true, 65535},
      {100.0f, 4096, 4093, 25600, false, true, 65535},
      {512.0f, 8192, 4093, 65495, true, true, 65535},
      {5000.0f, 32767, 4093, 65495, true, true, 65535},  // held at 2047.99
  };
  for (const Case& c : cases) {
    const sLtmOutputGains g = LtmOutputGainsSplit(c.o);
    EXPECT_EQ(g.linearGain, c.linear) << c.o;
    EXPECT_EQ(g.secondStageGain, c.second) << c.o;
    EXPECT_EQ(g.goc2Gain, c.goc2) << c.o;
    EXPECT_EQ(g.linearFilter, c.linearFilter) << c.o;
    EXPECT_EQ(g.goc2, c.goc2On) << c.o;
    EXPECT_EQ(g.combined, c.combined) << c.o;
  }
}

TEST(GocGain, SecondStageTimesSixteenCappedAtSixteenBits) {
  EXPECT_EQ(GocGainCompute(4093, false, 0, nullptr), 65488);
  uint32_t combined = 4096;
  EXPECT_EQ(GocGainCompute(4093, true, 16384, &combined), 65535);  // 130976, capped
  EXPECT_EQ(combined, 8192u);
  EXPECT_EQ(GocGainCompute(256, true, 4096, nullptr), 2048);
}

TEST(RnfStrength, FlashCurveAndCap) {
  EXPECT_FLOAT_EQ(RnfFlashStrengthScale(1.0f), 1.1f);
  EXPECT_FLOAT_EQ(RnfFlashStrengthScale(16.0f), 1.1f);
  EXPECT_FLOAT_EQ(RnfFlashStrengthScale(24.0f), 1.25f);
  EXPECT_FLOAT_EQ(RnfFlashStrengthScale(32.0f), 1.4f);
  EXPECT_FLOAT_EQ(RnfFlashStrengthScale(600.0f), 1.4f);
  EXPECT_EQ(RnfStrengthApply(1.25f, 128), 160);
  EXPECT_EQ(RnfStrengthApply(1.4f, 200), 255);
  EXPECT_EQ(RnfStrengthApply(1.1f, 0), 0);
  EXPECT_EQ(RnfLevelScale(10, 1.2f), 12);
  EXPECT_EQ(RnfLevelScale(200, 1.6f), 255);
}

TEST(Mbnr, BlockSizeGainsDiagonalAndBands) {
  EXPECT_EQ(MbnrBlockSize(1920, 1920), 63);
  EXPECT_EQ(MbnrBlockSize(960, 1920), 31);
  EXPECT_EQ(MbnrBlockSize(1000, 0), 63);  // no picture
  EXPECT_EQ(MbnrBlockSize(0, 1920), 63);  // -1 would wrap

  uint16_t norm[4];
  const uint16_t wb[4] = {8192, 4096, 4096, 6144};
  MbnrGainsNormalise(wb, norm);
  EXPECT_EQ(norm[0], 8192);
  EXPECT_EQ(norm[1], 4096);
  EXPECT_EQ(norm[3], 6144);
  const uint16_t small[4] = {1, 0, 3, 7};  // smallest below 2: normalised by 1, held to 16 bits
  MbnrGainsNormalise(small, norm);
  EXPECT_EQ(norm[0], 4096);
  EXPECT_EQ(norm[1], 0);
  EXPECT_EQ(norm[3], 28672);
  const uint16_t big[4] = {65535, 1, 1, 1};
  MbnrGainsNormalise(big, norm);
  EXPECT_EQ(norm[0], 65535);

  int16_t m[9];
  const uint16_t g[4] = {8192, 4096, 6144, 4096};
  MbnrCsc2Diagonal(g, m);
  EXPECT_EQ(m[0], 4096);  // Y / gain 1 with Y = 4096 x 4096
  EXPECT_EQ(m[4], 2048);
  EXPECT_EQ(m[8], 2730);
  EXPECT_EQ(m[1], 0);
  const uint16_t zero[4] = {0, 4096, 4096, 4096};
  MbnrCsc2Diagonal(zero, m);
  EXPECT_EQ(m[0], 4096);
  EXPECT_EQ(m[4], 4096);
  EXPECT_EQ(m[8], 4096);

  EXPECT_FLOAT_EQ(MbnrGainScale(1.0f), 1.0f);
  EXPECT_FLOAT_EQ(MbnrGainScale(32.0f), 1.0f);
  EXPECT_FLOAT_EQ(MbnrGainScale(80.0f), 1.2f);
  EXPECT_FLOAT_EQ(MbnrGainScale(128.0f), 1.4f);
  EXPECT_FLOAT_EQ(MbnrGainScale(4096.0f), 1.4f);

  const uint16_t first[5] = {16, 16, 16, 16, 16};
  const uint16_t second[5] = {10, 20, 30, 40, 50000};
  uint16_t f[5];
  uint16_t s[5];
  MbnrBandLevels(first, second, 1.2f, f, s);
  EXPECT_EQ(f[0], 12);  // 16 x 0.625 x 1.2 = 12
  EXPECT_EQ(f[1], 20);  // 20.4
  EXPECT_EQ(f[2], 29);  // 28.8
  EXPECT_EQ(s[0], 18);
  EXPECT_EQ(s[4], 65535);
  EXPECT_EQ(MbnrStrengthScale(128, false), 179);
  EXPECT_EQ(MbnrStrengthScale(128, true), 128);
  EXPECT_EQ(MbnrStrengthScale(60000, false), 65535);
}

TEST(LscFlash, WeightsAndRatio) {
  uint64_t sum = 0;
  for (unsigned i = 0; i < 16; ++i) {
    for (unsigned j = 0; j < 16; ++j) {
      sum += LscFlashWeight(i, j);
      EXPECT_EQ(LscFlashWeight(i, j), LscFlashWeight(j, i));
      EXPECT_EQ(LscFlashWeight(i, j), LscFlashWeight(15 - i, j));
    }
  }
  EXPECT_EQ(sum, 65536u);
  uint16_t samples[16][16];
  auto fill = [&](uint16_t v) {
    for (auto& row : samples) {
      for (uint16_t& x : row) {
        x = v;
      }
    }
  };
  fill(300);
  EXPECT_EQ(LscFlashRatio(&samples[0][0]), 0u);
  fill(301);
  EXPECT_EQ(LscFlashRatio(&samples[0][0]), (301u * 1024 - 307200) / 724);
  fill(1024);
  EXPECT_EQ(LscFlashRatio(&samples[0][0]), 1024u);
  fill(65535);  // held at the limit
  EXPECT_EQ(LscFlashRatio(&samples[0][0]), 1024u);
}

TEST(LscGrid, CellGridIntervalsAndOffsets) {
  const sLscGrid c = LscCellGrid(63, 31, 100, 50);
  EXPECT_EQ(c.intervalX, (1ull << 32) / 64);
  EXPECT_EQ(c.intervalY, (1ull << 32) / 32);
  EXPECT_EQ(c.offsetX, (((100u << 17) / 64 / 2) + 1) >> 1);
  EXPECT_EQ(c.offsetY, (((50u << 17) / 32 / 2) + 1) >> 1);
}

TEST(MotionTable, CurvesFromTheirFormula) {
  uint16_t table[kMotionTableEntries];
  const float a[5] = {1.0f, 0.5f, 0.25f, 1.2f, 2.0f};
  const float sigma[5] = {0.0f, 1.0f, 2.0f, 4.0f, -1.0f};
  EXPECT_FLOAT_EQ(MotionTableFill(table, a, 0.03f, sigma), 0.06f);
  for (unsigned k = 0; k < 5; ++k) {
    const double inv = sigma[k] > 0 ? 1.0 / sigma[k] : 1.0;
    for (unsigned j = 0; j < 65; ++j) {
      const double g = inv * 0.06 * j;
      const double v = std::min(a[k] * 0.8 / (std::pow(g, 4) + 1.0) * 65535.0, 65535.0);
      EXPECT_NEAR(table[65 * k + j], std::floor(v), 1.0) << k << "," << j;
    }
  }
  EXPECT_EQ(table[0], static_cast<uint16_t>(0.8 * 65535));  // j = 0: A x 0.8
  EXPECT_EQ(table[65 * 4], 65535);                          // 2.0 x 0.8 is held, not wrapped
}

TEST(BlackLevel, SharpenerScaleAndNoiseArea) {
  EXPECT_FLOAT_EQ(YshRangeScale(8448, 0, 0), 1.0f);
  EXPECT_EQ(YshRangeScale(60000, 6000, 0), 0.0f);  // c <= 0: an invalid variance
  EXPECT_EQ(NfScale(1920, 1080, 3840, 2160), 256u);
  EXPECT_EQ(NfScale(1920, 1080, 0, 2160), 0u);
}

// The flash's share of a still: the 256 centre weights sum to 65536, so a map of one value v
// gives J = v; J of 300 or less gives 0, 1024 (all flash) gives 1024, and a lone tile counts with
// its weight, 704 at the centre and 22 in a corner.
TEST(LscFlashRatio, WeighsTheFlashMapTowardsTheCentre) {
  const struct {
    uint16_t value;
    uint16_t ratio;
  } uniform[] = {{0, 0}, {300, 0}, {301, 1}, {512, 299}, {1024, 1024}, {65535, 1024}};
  uint16_t map[kFlashGrid * kFlashGrid];
  for (const auto& c : uniform) {
    std::fill(std::begin(map), std::end(map), c.value);
    EXPECT_EQ(LscFlashRatio(map), c.ratio) << c.value;
  }
  std::fill(std::begin(map), std::end(map), 0);
  map[7 * kFlashGrid + 8] = 65535;  // J = 704 x 65535 >> 16 = 703
  EXPECT_EQ(LscFlashRatio(map), (703 * 1024 - 307200) / 724);
  map[7 * kFlashGrid + 8] = 0;
  map[15 * kFlashGrid] = 65535;  // J = 21
  EXPECT_EQ(LscFlashRatio(map), 0);
}

}  // namespace
}  // namespace irisk
