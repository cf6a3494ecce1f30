// The global tone-curve engine and the HDR exposure-ratio search, on synthetic colour histograms:
// the logarithm and the gamma against their definitions, the lux tables and their biases, the
// curve's limits and its limited steps, and the ratio and bias searches frame by frame.

#include "irisk/records/tone_curve.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "irisk/records/frame_metadata.h"
#include "irisk/tone/CAEHdrExposureRatio.h"
#include "irisk/tone/CToneCurveDrv.h"

namespace irisk {
namespace {

/// Histograms of `pixels` per channel, all in one bin, with the fourth channel as luma.
sRGBHistStats OneBin(unsigned bin, uint32_t pixels = 100000) {
  // Value-initialising first leaves the other 255 bins of each channel at zero. The bin index goes
  // straight into the arrays, so callers must pass 0 to 255.
  sRGBHistStats s{};
  s.red[bin] = s.green[bin] = s.blue[bin] = s.fourth[bin] = pixels;
  return s;
}

/// Histograms spread evenly over [first, last].
sRGBHistStats Spread(unsigned first, unsigned last, uint32_t perBin = 1000) {
  sRGBHistStats s{};
  // Both ends are included: Spread(40, 205) fills 166 bins, and with the default 1000 pixels a bin
  // each channel counts 166000.
  for (unsigned i = first; i <= last; ++i) {
    s.red[i] = s.green[i] = s.blue[i] = s.fourth[i] = perBin;
  }
  return s;
}

// The estimate is in sixteenths: log2(3) = 1.585 gives 25.36, stored as 25. An input of 0 has no
// logarithm and gives 0, the same as an input of 1.
TEST(ToneCurveEngine, Log2EstimateMatchesTheLogarithmToASixteenth) {
  struct {
    uint32_t x;
    uint16_t expected;
  } const kCases[] = {{0, 0}, {1, 0}, {2, 16}, {3, 25}, {65535, 255}};
  for (const auto& c : kCases) {
    EXPECT_EQ(CToneCurveDrv::EstimateLog2(c.x), c.expected) << c.x;
  }
  for (uint32_t x = 2; x < 65536; x += 7) {
    // The largest estimate is 255, or 15.9375, while the true logarithm approaches 16 near 65535.
    // Without this cap the top inputs would be compared with a value that the estimate cannot
    // represent.
    const double exact = std::min(std::log2(static_cast<double>(x)), 15.9375);
    EXPECT_NEAR(CToneCurveDrv::EstimateLog2(x) / 16.0, exact, 1.0 / 16) << x;
  }
}

TEST(ToneCurveEngine, GammaTableIsBt709At255Times256) {
  CToneCurveDrv engine("Tone", nullptr);
  const uint16_t* g = engine.BaseGammaTable();
  // Entry i stands for i/256. Up to entry 4 the straight part applies, 65280 x 4.5 / 256 = 1147.5
  // an entry, rounded half up. Entry 5 is 0.0195, past the 0.018 break, so the power part gives
  // 5744 where the line would give 5738.
  const uint16_t kStart[] = {0, 1148, 2295, 3443, 4590, 5744};
  for (unsigned i = 0; i < std::size(kStart); ++i) {
    EXPECT_EQ(g[i], kStart[i]) << i;
  }
  EXPECT_EQ(g[128], 46056);
  EXPECT_EQ(g[256], 65280);
}

TEST(ToneCurveEngine, LuxTablesRefuseWhatTheyCannotHold) {
  CToneCurveDrv engine("Tone", nullptr);
  // A copy of the black-level table from before the refused writes. It is compared at the end, so
  // a setter that returns -1 after it has already changed something still fails.
  sToneCurveLuxAdapationTable kept{};
  ASSERT_EQ(engine.GetLuxAdaptationTable(TONE_CURVE_PARAM_BLACKLEVEL, &kept, nullptr), 0);
  sToneCurveLuxAdapationTable table{2, {0, 100}, {1, 2}};
  EXPECT_EQ(engine.SetLuxAdaptationTable(static_cast<eToneCurveParam>(5), &table, nullptr), -1);
  EXPECT_EQ(engine.GetLuxAdaptationTable(static_cast<eToneCurveParam>(5), &table, nullptr), -1);
  // An empty table and one of nine points are refused alike. The parameter is valid here, so the
  // count alone causes the -1.
  for (uint16_t count : {0, 9}) {
    table.count = count;
    EXPECT_EQ(engine.SetLuxAdaptationTable(TONE_CURVE_PARAM_BLACKLEVEL, &table, nullptr), -1);
  }
  sToneCurveLuxAdapationTable now{};
  engine.GetLuxAdaptationTable(TONE_CURVE_PARAM_BLACKLEVEL, &now, nullptr);
  EXPECT_EQ(std::memcmp(&now, &kept, sizeof now), 0);
}

TEST(ToneCurveEngine, InterpolationAndItsEnds) {
  // With a single point there is no interval to interpolate over, and its value holds on both
  // sides.
  const sToneCurveLuxAdapationTable one{1, {50}, {7}};
  EXPECT_EQ(CToneCurveDrv::InterpolateSetting(&one, 0), 7);
  EXPECT_EQ(CToneCurveDrv::InterpolateSetting(&one, 500), 7);
  const sToneCurveLuxAdapationTable two{2, {100, 200}, {10, 30}};
  // Halfway between the points: 10 + (30 - 10) x (150 - 100) / (200 - 100) = 20. Past the last
  // point the bare function returns 0, so holding the end value is the work of the per-frame path
  // checked below.
  EXPECT_EQ(CToneCurveDrv::InterpolateSetting(&two, 150), 20);
  EXPECT_EQ(CToneCurveDrv::InterpolateSetting(&two, 201), 0);  // on its own, past the end

  // In a frame the ends hold: the last value past the last point.
  CToneCurveDrv engine("Tone", nullptr);
  // On the linear scale the table's lux points compare directly with the lux given to Process, so
  // 150 lies midway between 100 and 200.
  engine.SetLuxAdaptationTableLuxScale(kLuxScaleLinear);
  engine.SetLuxAdaptationTable(TONE_CURVE_PARAM_WHITEWEIGHT, &two, nullptr);
  const sRGBHistStats stats = Spread(10, 240);
  engine.BuildHistogram(&stats, kHistSelFourthChannel, false);
  engine.Process(1000, 256);
  sCIspMetaDataSharedToneCurve host{};
  engine.GetHostMetaData(&host);
  EXPECT_EQ(host.whiteWeight, 30);
  engine.Process(150, 256);
  engine.GetHostMetaData(&host);
  EXPECT_EQ(host.whiteWeight, 20);
}

// Each row runs one first frame at lux 1 on a fresh engine and reads back the black level used.
// The gain is 8.8, with 256 as unity. At 2048, three doublings would take 12 from 6, and the
// result stops at 0. Below unity the change is not a mirror image: half the gain gives 9, three
// codes more.
TEST(ToneCurveEngine, BlackLevelFollowsGainBiasAndManualControl) {
  struct {
    const char* what;
    uint16_t gain;
    // The first number picks the kind of bias and the second is its amount. With kind 3, 6 + 5 =
    // 11; with kind 4 the amount is an 8.8 factor, so 6 x 512 / 256 = 12. The empty bias leaves
    // the table's 6 alone.
    sToneCurveLuxAdapationTableBias bias;
    bool manual;
    uint16_t blackUsed;
  } const kCases[] = {
      // Initialize(0): 6 at the lowest lux; 4 codes less per doubling of the gain.
      {"unity gain", 256, {}, false, 6},
      {"double gain", 512, {}, false, 2},
      {"eight times", 2048, {}, false, 0},
      {"half gain", 128, {}, false, 9},
      {"gain 0 counts as unity", 0, {}, false, 6},
      {"bias adds to the parameter", 256, {3, 5, {}}, false, 11},
      {"bias scales the parameter", 256, {4, 512, {}}, false, 12},
      {"bias moves the lux to the middle point", 256, {1, 160, {}}, false, 12},
      {"manual ignores tables and gain", 2048, {3, 5, {}}, true, 20},
  };
  for (const auto& c : kCases) {
    CToneCurveDrv engine("Tone", nullptr);
    engine.Initialize(0);
    // The table is read and written back unchanged, because the bias travels with the table write.
    // The bias is then the one thing that differs from the initial tuning.
    sToneCurveLuxAdapationTable table{};
    engine.GetLuxAdaptationTable(TONE_CURVE_PARAM_BLACKLEVEL, &table, nullptr);
    engine.SetLuxAdaptationTable(TONE_CURVE_PARAM_BLACKLEVEL, &table, &c.bias);
    // The manual row also carries a bias and a high gain, either of which would move a table
    // value. Getting exactly the 20 set here shows that neither is applied.
    if (c.manual) {
      engine.SetCurveParam(20, 160, 256, 260, 96);
      engine.SetManualControl(true);
    }
    const sRGBHistStats stats = Spread(10, 240);
    engine.BuildHistogram(&stats, kHistSelFourthChannel, false);
    engine.Process(1, c.gain);
    sCIspMetaDataSharedToneCurve host{};
    engine.GetHostMetaData(&host);
    EXPECT_EQ(host.blackLevel, c.blackUsed) << c.what;
  }
}

// The first frame has no earlier curve to move from, so the state must equal the target byte for
// byte, with no step limit. Repeating the same histogram must then report no change, both from
// Process and in the host metadata.
TEST(ToneCurveEngine, FirstFrameJumpsAndGivesAMonotoneCurve) {
  CToneCurveDrv engine("Tone", nullptr);
  engine.Initialize(0);
  const sRGBHistStats stats = Spread(5, 250);
  engine.BuildHistogram(&stats, kHistSelRgb, false);
  EXPECT_NE(engine.Process(100, 256), 0);
  EXPECT_FALSE(engine.FirstFrame());
  EXPECT_EQ(std::memcmp(&engine.State(), &engine.Target(), sizeof(engine.State())), 0);
  sToneCurveMetaData out{};
  engine.GetMetaData(&out);
  EXPECT_EQ(out.curve[256], 0xFFFF);
  // The loop ends at 255 because entry 256 is the separate end point, checked above against full
  // scale.
  for (unsigned i = 1; i < 256; ++i) {
    EXPECT_GE(out.curve[i], out.curve[i - 1]) << i;
  }
  // The cubic's ends: 0 at u = 0 and full scale at u = 256.
  EXPECT_EQ(engine.CurveLut()[0], 0);
  EXPECT_EQ(engine.CurveLut()[255], 65535);
  // The same statistics again: nothing to change.
  engine.BuildHistogram(&stats, kHistSelRgb, false);
  EXPECT_EQ(engine.Process(100, 256), 0);
  sCIspMetaDataSharedToneCurve host{};
  engine.GetHostMetaData(&host);
  EXPECT_EQ(host.changed, 0);
}

TEST(ToneCurveEngine, CubicHasTheSlopesOfItsEnds) {
  // A scene spread over all codes gives scale 256 and black 0, so u = i and the cubic shows.
  CToneCurveDrv engine("Tone", nullptr);
  // In order: black level, white weight, white linearity, largest adjustment, black linearity.
  // With both linearities at 0 the slopes come from the contrast alone, with no pull towards a
  // straight line.
  engine.SetCurveParam(0, 255, 0, 260, 0);
  engine.SetManualControl(true);
  const sRGBHistStats stats = Spread(0, 255);
  engine.BuildHistogram(&stats, kHistSelRgb, false);
  engine.Process(100, 256);
  // A copy, so that the slopes read here belong to the same frame as the table checked below.
  const CToneCurveDrv::sCurveState s = engine.State();
  ASSERT_EQ(s.black, 0);
  const uint16_t* lut = engine.CurveLut();
  // Slope at 0 in 1/256 of codes: lut(u) ~ 256 u s0 / 256 near 0.
  EXPECT_NEAR((lut[4] - lut[0]) / 4.0 / 256.0, s.slope0 / 256.0, 0.05);
  // 25 and 307 are the limits of the slope clamp, about 0.1 and 1.2 in units of 256.
  EXPECT_GE(s.slope0, 25);
  EXPECT_LE(s.slope1, 307);
}

/// The first frame's curve worked out from the statistics by the curve's own rules, written
/// apart from the engine: the percentiles, black and white points, contrast slopes and gamma-
/// encoded ends, then the cubic on 8-bit codes and the curve through the BT.709 gamma.
struct sCurveModel {
  int16_t black = 0, scale = 0, slope0 = 0, slope1 = 0;
  uint16_t lut[256] = {};
  uint16_t curve[256] = {};

  // Finds where a cumulative count reaches `level`, as an 8.8 code position interpolated inside
  // the bin. With 3000 counts in every bin, level 750 falls a quarter into bin 0 and gives 64.
  // Starting at `from` lets a second search resume where the first stopped, which needs a level no
  // lower than the first. An empty bin gives its lower edge, which also avoids dividing by zero.
  static int64_t Position(const int64_t (&cdf)[256], int64_t level, int64_t from, int64_t* bin) {
    int64_t w = from;
    while (w < 255 && cdf[w] < level) {
      ++w;
    }
    *bin = w;
    const int64_t before = w == 0 ? 0 : cdf[w - 1];
    const int64_t count = cdf[w] - before;
    return w * 256 + (count == 0 ? 0 : (level - before) * 256 / count);
  }
  // Takes a 24-bit fraction, drops it to 12 bits and encodes it with an exponent of 1/2.2, rounded
  // to 12 bits. For 10568984 the steps are 2580, then 2580/4096 = 0.6299, then 0.8105, then 3320.
  static int64_t Encoded(int64_t point) {
    const float v = static_cast<float>(point / 4096) / 4096.0f;
    return static_cast<int64_t>(std::trunc(4096.0f * std::pow(v, 0.45454544f) + 0.5f));
  }

  // Two running sums are built: `cdf` from red, green and blue together, for the percentiles, and
  // `luma` for the contrast. The chosen source affects `luma` and leaves the percentiles alone.
  sCurveModel(const sRGBHistStats& h, bool rgbSource, int64_t blackLevel, int64_t whiteWeight,
              int64_t linearityWhite, int64_t linearityBlack) {
    int64_t cdf[256], luma[256];
    int64_t s = 0, t = 0;
    for (unsigned i = 0; i < 256; ++i) {
      const int64_t rgb = int64_t{h.red[i]} + h.green[i] + h.blue[i];
      s += rgb;
      // From the colours the luma is red + 2 green + blue, as `rgb` already holds green once.
      // Otherwise the fourth channel is used directly.
      t += rgbSource ? rgb + h.green[i] : h.fourth[i];
      cdf[i] = s;
      luma[i] = t;
    }
    const int64_t n = cdf[255];
    int64_t w = 0;
    // The low percentile is about 1/1024 of the counts and the high one leaves 15/1024 above it.
    // For an even spread of 768000 counts the levels are 750 and 756750, at positions 64 and
    // 64576.
    const int64_t low = Position(cdf, (n + 511) >> 10, 0, &w);
    const int64_t high = Position(cdf, n - ((n * 15) >> 10), w, &w);
    // An 8-bit weight times an 8.8 position gives a 24-bit fraction, where 2^24 is full scale. The
    // cap keeps black at or below 0.0056.
    const int64_t b = std::min<int64_t>(blackLevel * low, 94372);
    // Blends the high percentile with full scale by the white weight. For position 64576 and
    // weight 255 this is 64576 + 255 x 65536 = 16776256. The floor of about 0.63 stops a dark
    // scene from being stretched without limit.
    const int64_t wp =
        std::max<int64_t>((256 - whiteWeight) * high + whiteWeight * 65536, 10568984);
    // A reference level 23/128, or 18 %, of the way from black to white. The four codes below are
    // multiples of it: about 2.8, 22.5, 0.35 and 0.043 times. For the whole-range case it lies
    // near code 46 and the codes are 129, 255, 16 and 2. The first two need the clamp to stay
    // inside the table.
    const int64_t f = b + (((wp - b) * 23) >> 7);
    const int64_t i1 = std::min<int64_t>(255, (45 * f + (1 << 19)) >> 20);
    const int64_t i2 = std::min<int64_t>(255, (45 * f + 0xFFFF) >> 17);
    const int64_t i3 = (90 * f + 0x7FFFFF) >> 24;
    const int64_t i4 = (11 * f + 0x7FFFFF) >> 24;
    const int64_t m = luma[255];
    // The share of the luma counts above code y and up to code x, in 1/256. An empty histogram
    // gives 0 instead of a division by zero.
    const auto q = [&](int64_t x, int64_t y) { return m == 0 ? 0 : (luma[x] - luma[y]) * 256 / m; };
    // The more pixels lie around the reference level, the lower the contrast slope. In the
    // whole-range case the middle share is 113, so a = 307 - 113 = 194. The shares beyond it, 126
    // and 14, then leave 68 at the bright end and 180 at the dark end.
    const int64_t a = 307 - q(i1, i3);
    const int64_t aHigh = a - q(i2, i1);
    const int64_t aLow = a - q(i3, i4);
    // Blends the contrast slope with 256, a slope of one. Linearity 128 and contrast 68 give (128
    // x 68 + 128 x 256) >> 8 = 162. Linearity 256 gives exactly 256, whatever the scene.
    const auto slope = [](int64_t linearity, int64_t contrast) {
      return static_cast<int16_t>(
          std::clamp<int64_t>(((256 - linearity) * contrast + linearity * 256) >> 8, 25, 307));
    };
    slope0 = slope(linearityBlack, aLow);
    slope1 = slope(linearityWhite, aHigh);
    const int64_t b12 = Encoded(b);
    const int64_t w12 = Encoded(wp);
    // Black goes from 12 bits to an 8-bit code. The scale is 8.8 and maps the encoded range onto
    // 256 codes: a full range of 4096 gives 2^20 / 4096 = 256. Equal ends would divide by zero, so
    // they give 0.
    black = static_cast<int16_t>((b12 + 7) >> 4);
    scale = static_cast<int16_t>(w12 == b12 ? 0 : (1 << 20) / (w12 - b12));

    for (int64_t i = 0; i < 256; ++i) {
      // Stretches the code by the scale and then takes off black. Dividing by 255 lets the last
      // code reach the end of the range: with scale 256 and black 0, code 255 gives 65408 / 255 =
      // 256.
      const int64_t u = std::clamp<int64_t>((scale * i + 128) / 255 - black, 0, 256);
      const int64_t k =
          (slope0 * 65536 +
           ((slope0 + slope1 - 512) * u - 256 * slope1 - 512 * slope0 + 196608) * u + 127) >>
          8;
      // At u = 256 the slopes cancel out and the product is 65536, one more than 16 bits hold.
      // Without the clamp the brightest code would wrap to 0.
      lut[i] = static_cast<uint16_t>(std::clamp<int64_t>((u * k + 127) >> 8, 0, 65535));
    }
    for (unsigned j = 0; j < 256; ++j) {
      const double x = j / 256.0;
      const double bt709 = x < 0.018 ? 4.5 * x : 1.099 * std::pow(x, 0.45) - 0.099;
      // The gamma value is 8.8: its high byte picks a table entry and its low byte blends in the
      // next one. For j = 1 it is 1148, so the curve takes 132/256 of lut[4] and 124/256 of
      // lut[5].
      const auto g = static_cast<uint32_t>(std::floor(65280.0 * bt709 + 0.5));
      const uint32_t c = lut[g >> 8];
      const uint32_t fraction = g & 255;
      const uint32_t next = (g >> 8) < 255 ? lut[(g >> 8) + 1] : c;
      curve[j] = static_cast<uint16_t>(
          fraction != 0 && next != c ? ((256 - fraction) * c + fraction * next + 128) >> 8 : c);
    }
  }
};

TEST(ToneCurveEngine, TheFirstCurveIsTheOneItsRulesGiveForTheStatistics) {
  sRGBHistStats lopsided = Spread(20, 120, 800);
  // The tail gives the fourth channel a different count from the colours, so taking the luma from
  // the wrong source would change the contrast and show in the slopes.
  for (unsigned i = 121; i < 256; ++i) {
    lopsided.red[i] = lopsided.green[i] = lopsided.blue[i] = 50;
    lopsided.fourth[i] = 30;
  }
  sRGBHistStats dim = Spread(3, 90, 500);
  // The patch is 20000 of 152000 colour counts, more than the 2226 left above the high percentile.
  // It therefore sets the white point alone, although the rest of the scene ends at code 90.
  dim.green[200] = 20000;  // one bright green patch
  struct {
    const char* what;
    sRGBHistStats stats;
    eHistSelSrc source;
    int16_t black, whiteWeight, linearityWhite, linearityBlack;
  } const kCases[] = {
      {"the whole range", Spread(0, 255), kHistSelRgb, 0, 255, 0, 0},
      {"a middle band", Spread(40, 205), kHistSelFourthChannel, 6, 128, 64, 192},
      {"dark with a long bright tail", lopsided, kHistSelFourthChannel, 12, 32, 256, 0},
      {"dim with a green patch", dim, kHistSelRgb, 20, 200, 128, 128},
      {"one bin", OneBin(128), kHistSelRgb, 3, 0, 96, 32},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    // A new engine for each case makes its frame a first frame, so the state is the target itself
    // and the adjustment limit of 260 plays no part.
    CToneCurveDrv engine("Tone", nullptr);
    engine.SetCurveParam(c.black, c.whiteWeight, c.linearityWhite, 260, c.linearityBlack);
    engine.SetManualControl(true);
    engine.BuildHistogram(&c.stats, c.source, false);
    engine.Process(100, 256);
    const sCurveModel model(c.stats, c.source == kHistSelRgb, c.black, c.whiteWeight,
                            c.linearityWhite, c.linearityBlack);
    const CToneCurveDrv::sCurveState& s = engine.State();
    EXPECT_EQ(s.black, model.black);
    EXPECT_EQ(s.scale, model.scale);
    EXPECT_EQ(s.slope0, model.slope0);
    EXPECT_EQ(s.slope1, model.slope1);
    sToneCurveMetaData out{};
    engine.GetMetaData(&out);
    for (unsigned i = 0; i < 256; ++i) {
      // ASSERT leaves the whole test at the first wrong code, so one broken rule does not print
      // hundreds of failures; the cases after it do not run.
      ASSERT_EQ(engine.CurveLut()[i], model.lut[i]) << "code " << i;
      ASSERT_EQ(out.curve[i], model.curve[i]) << "code " << i;
    }
  }
}

TEST(ToneCurveEngine, DarkSceneKeepsTheBlackAndWhitePointsInBounds) {
  CToneCurveDrv engine("Tone", nullptr);
  engine.SetCurveParam(255, 0, 192, 260, 72);  // the largest black weight, no white weight
  engine.SetManualControl(true);
  // With everything in bin 3 both limits apply. The low position is 768, and 255 x 768 = 195840 is
  // cut to 94372. The high position is 1020, and 256 x 1020 = 261120 is raised to 10568984.
  const sRGBHistStats stats = OneBin(3);
  engine.BuildHistogram(&stats, kHistSelFourthChannel, false);
  engine.Process(10, 256);
  // White at least 10568984 / 2^24: 4096 x 0.63^(1/2.2) = 3320, so the scale stays below 2^20 /
  // (3320 - black); black at most 94372 / 2^24: 4096 x 0.0056^(1/2.2) = 390, so (390 + 7) / 16.
  const double w12 = 4096 * std::pow(10568984.0 / (1 << 24), 1 / 2.2);
  const double b12 = 4096 * std::pow(94372.0 / (1 << 24), 1 / 2.2);
  // The bounds come to 25 for black and 359 for the scale. Rounding up, and the extra 1, allow for
  // the engine's integer steps.
  EXPECT_LE(engine.State().black, std::ceil((b12 + 7) / 16));
  EXPECT_LE(engine.State().scale, std::ceil((1 << 20) / (w12 - b12)) + 1);
}

TEST(ToneCurveEngine, ScaleMovesByTheMaximumAdjustmentUntilItArrives) {
  CToneCurveDrv engine("Tone", nullptr);
  // White weight 0 makes the white point follow the high percentile alone, so a change in the top
  // of the histogram moves the scale fully.
  engine.SetCurveParam(0, 0, 192, 260, 72);
  engine.SetManualControl(true);
  sRGBHistStats bright = Spread(40, 250);
  engine.BuildHistogram(&bright, kHistSelFourthChannel, false);
  engine.Process(100, 256);
  // A darker top end: the white point falls and the target scale rises by some 9 %, more than
  // one step of 260/256 can take.
  sRGBHistStats darker = Spread(40, 205);
  const int16_t start = engine.State().scale;
  bool moving = false;
  for (int frame = 0; frame < 60; ++frame) {
    const int16_t before = engine.State().scale;
    engine.BuildHistogram(&darker, kHistSelFourthChannel, false);
    engine.Process(100, 256);
    // The limit is relative to the scale of the frame before. By the curve's rules the scale
    // starts at 259 and aims for 284, and the first step may reach no more than 259 x 260 >> 8 =
    // 263.
    EXPECT_LE(engine.State().scale, (before * 260) >> 8) << frame;
    moving |= engine.UpdatePending();
  }
  EXPECT_TRUE(moving);
  EXPECT_FALSE(engine.UpdatePending());
  EXPECT_GT(engine.State().scale, start * 106 / 100);
  // Arrived: inside the band of 262/256 that lets a new target through.
  EXPECT_LE(engine.Target().scale * 256, engine.State().scale * 262);
}

TEST(ToneCurveEngine, MaximumAdjustmentAtOrBelowUnityStillConverges) {
  // Multiplying by 256/256 or less would never raise the scale, yet the target lies above it.
  // These values must still settle: fewer than 100 changes in 200 frames, and nothing pending at
  // the end.
  for (int16_t u : {0, 200, 256}) {
    CToneCurveDrv engine("Tone", nullptr);
    engine.SetCurveParam(0, 0, 192, u, 72);
    engine.SetManualControl(true);
    sRGBHistStats bright = Spread(40, 250);
    engine.BuildHistogram(&bright, kHistSelFourthChannel, false);
    engine.Process(100, 256);
    sRGBHistStats darker = Spread(40, 205);
    int changes = 0;
    for (int frame = 0; frame < 200; ++frame) {
      engine.BuildHistogram(&darker, kHistSelFourthChannel, false);
      changes += engine.Process(100, 256);
    }
    EXPECT_LT(changes, 100) << u;
    EXPECT_FALSE(engine.UpdatePending()) << u;
  }
}

TEST(ToneCurveEngine, HostHistogramCarriesTheColoursAndTheirSum) {
  CToneCurveDrv engine("Tone", nullptr);
  sRGBHistStats stats{};
  stats.red[3] = 1;
  stats.green[3] = 2;
  stats.blue[3] = 4;
  // A large fourth channel, so that adding it to the sum by mistake would give 107 in place of 1 +
  // 2 + 4 = 7.
  stats.fourth[3] = 100;
  engine.BuildHistogram(&stats, kHistSelFourthChannel, true);
  sCIspHistMetaData out{};
  engine.MakeRGBYHistogram(&stats, &out);
  EXPECT_EQ(out.tag, 0x01000101u);
  EXPECT_EQ(out.red[3], 1u);
  EXPECT_EQ(out.blue[3], 4u);
  EXPECT_EQ(out.sum[3], 7u);
  engine.GetHostMetaData(nullptr);  // nothing to write
}

// --- the HDR exposure-ratio search ---

sToneCurveMetaData IdentityCurve() {
  sToneCurveMetaData curve{};
  for (unsigned i = 0; i < 256; ++i) {
    // Multiplying by 257 spreads 8 bits over 16 exactly: 255 x 257 = 65535.
    curve.curve[i] = static_cast<uint16_t>(i * 257);
  }
  curve.curve[256] = 0xFFFF;
  return curve;
}

// Holds the metadata, the search and the scene, and plays the exposure control between frames.
// Tests change `stats`, `curve` and `meta` directly before calling Frame, which hands them to the
// search again each time.
struct sHdrBench {
  std::unique_ptr<sMetaData> meta = std::make_unique<sMetaData>();
  CAEHdrExposureRatio search{"HDR", nullptr};
  sRGBHistStats stats = Spread(0, 255, 40);  // 10240 pixels of 1000 x 100 per channel: bright
  sToneCurveMetaData curve = IdentityCurve();

  explicit sHdrBench(uint16_t lux, float ratio = 1.0f) {
    *meta = {};
    // Width and height: their product, 100000, is the pixel count by which the clipped counts are
    // divided.
    meta->ae.frameRect[2] = 1000;
    meta->ae.frameRect[3] = 100;
    meta->ae.luxLevel = lux;
    meta->ae.hdrRatio = static_cast<uint16_t>(ratio * 256);
    meta->tone.hdrFlag[0] = 1;
  }
  // Builds the end histogram before Process, which scores it. Feeding the result back as the ratio
  // in force lets steps add up over frames. The bias search passes false, because its output is a
  // bias and must not be stored as a ratio.
  sAEHDRExposureOutputMeta Frame(bool followRatio = true) {
    sAEHDRExposureOutputMeta out{};
    search.BuildEndHist(&stats, &curve);
    search.Process(meta.get(), &out);
    if (followRatio) {
      meta->ae.hdrRatio = static_cast<uint16_t>(out.value);  // the exposure control applies it
    }
    return out;
  }
};

TEST(HdrExposureRatio, EndHistogramCountsClippedAndNearlyClippedCodes) {
  sHdrBench bench(750);
  sToneCurveMetaData curve{};
  // Codes below 200 pass; 200-239 land at 253.5, between the two levels; 240 and up at 255.
  for (unsigned i = 0; i < 257; ++i) {
    const double out = i < 200 ? i : i < 240 ? 253.5 : 255;
    curve.curve[i] = static_cast<uint16_t>(out * 257);
  }
  curve.curve[256] = 0xFFFF;
  // One pixel in each bin makes every sum a plain count of codes.
  const sRGBHistStats ones = Spread(0, 255, 1);
  bench.search.BuildEndHist(&ones, &curve);
  const float* sums = bench.search.Sums();
  for (unsigned c = 0; c < 3; ++c) {
    EXPECT_EQ(sums[c], 39.0f) << c;      // codes 199-237
    EXPECT_EQ(sums[3 + c], 17.0f) << c;  // codes 239-255
  }
}

// The score of the ratio model from the clipped and nearly clipped shares of each channel, each
// taken to the fourth root of its fraction of the frame, and then smoothed by half.
TEST(HdrExposureRatio, ScoreIsTheWeightedSumOfTheRootsOfTheEndShares) {
  // The weights come in pairs by channel, nearly clipped and then clipped, whereas Sums() lists
  // three nearly clipped values and then three clipped ones. The negative weight belongs to nearly
  // clipped green, which lowers the score.
  constexpr double kWeights[6] = {0.29835, 0.16013, -0.09528, 0.65193, 0.51854, 0.36083};
  constexpr double kOffset = 0.018096;
  constexpr double kPixels = 1000.0 * 100.0;  // the bench frame
  sToneCurveMetaData curve{};
  // Codes 199-237 are nearly clipped, 239-255 clipped (see the end histogram's case).
  for (unsigned i = 0; i < 257; ++i) {
    const double out = i < 200 ? i : i < 240 ? 253.5 : 255;
    curve.curve[i] = static_cast<uint16_t>(out * 257);
  }
  curve.curve[256] = 0xFFFF;
  // For one pixel a bin the roots are 0.1405 and 0.1142, and the score is 0.0181 + 0.1014 + 0.1339
  // = 0.2534. With empty histograms the offset alone remains.
  const auto score = [&](const uint32_t(&perBin)[3]) {
    double s = kOffset;
    for (unsigned c = 0; c < 3; ++c) {
      s += kWeights[2 * c] * std::pow(39.0 * perBin[c] / kPixels, 0.25);
      s += kWeights[2 * c + 1] * std::pow(17.0 * perBin[c] / kPixels, 0.25);
    }
    return s;
  };
  const auto stats = [](const uint32_t(&perBin)[3]) {
    sRGBHistStats h = Spread(0, 255, 0);
    for (unsigned i = 0; i < 256; ++i) {
      h.red[i] = perBin[0];
      h.green[i] = perBin[1];
      h.blue[i] = perBin[2];
    }
    return h;
  };
  const uint32_t kCases[][3] = {{1, 1, 1}, {40, 0, 0}, {0, 25, 5}, {3, 7, 11}, {0, 0, 0}};
  // Each ordered pair starts a new bench, so the first score has no history and the second shows
  // the smoothing both upwards and downwards.
  for (const auto& first : kCases) {
    for (const auto& second : kCases) {
      SCOPED_TRACE(::testing::Message()
                   << first[0] << "/" << first[1] << "/" << first[2] << " then " << second[0] << "/"
                   << second[1] << "/" << second[2]);
      sHdrBench bench(750);
      bench.curve = curve;
      bench.stats = stats(first);
      bench.Frame();
      const double raw = score(first);
      EXPECT_NEAR(bench.search.SmoothedScore(), raw, 1e-5);  // the first score stands alone
      bench.stats = stats(second);
      bench.Frame();
      EXPECT_NEAR(bench.search.SmoothedScore(), 0.5 * score(second) + 0.5 * raw, 1e-5);
    }
  }
}

// A ratio that the score pushes up climbs 2 % a step and stops on the target of the scene's
// level: the smallest ratio at 500 and below, the largest at 1000 and above, a line between.
TEST(HdrExposureRatio, TheRatioStopsOnTheTargetOfTheScenesLevel) {
  struct {
    uint16_t lux;
    uint32_t minimum, maximum;  // 8.8
    // The line runs from the minimum to the maximum over 500 lux levels. At 800 with limits 1.5
    // and 4 it gives 1.5 + 2.5 x 300 / 500 = 3.0.
    float target;
  } const kCases[] = {
      {400, 256, 2048, 1.0f},  {500, 256, 2048, 1.0f}, {600, 256, 2048, 2.4f},
      {750, 256, 2048, 4.5f},  {900, 256, 2048, 6.6f}, {1000, 256, 2048, 8.0f},
      {3000, 256, 2048, 8.0f}, {750, 512, 1536, 4.0f}, {550, 512, 1536, 2.4f},
      {1200, 512, 1536, 6.0f}, {100, 512, 1536, 2.0f}, {800, 384, 1024, 3.0f},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(::testing::Message() << "lux " << c.lux << ", limits " << c.minimum / 256.0
                                      << " to " << c.maximum / 256.0);
    sHdrBench bench(c.lux, 1.0f);
    bench.stats = OneBin(255);  // all clipped: every frame counts up
    bench.search.PropertyWrite(kHdrPropertyMaxRatio, c.maximum);
    bench.search.PropertyWrite(kHdrPropertyMinRatio, c.minimum);
    // Climbing from 1 to 8 by 2 % takes at least 106 steps, as 1.02^105 is just under 8, so far
    // fewer frames would end short of the highest target.
    for (int frame = 0; frame < 120; ++frame) {
      bench.Frame();
    }
    EXPECT_NEAR(bench.search.CurrentRatio(), c.target, 1e-5f);
  }
}

TEST(HdrExposureRatio, TargetFromTheSceneLevel) {
  // From 8 the ratio falls by 1 % a frame, whatever the counter, until it reaches 4.5.
  sHdrBench bench(750, 8.0f);
  bench.meta->tone.hdrFlag[0] = 0;  // no decrease on the counter
  float previous = 8.0f;
  // Falling from 8 to 4.5 by 1 % takes 58 frames, so the loop also covers the time after arrival.
  for (int frame = 0; frame < 80; ++frame) {
    bench.Frame();
    const float now = bench.search.CurrentRatio();
    if (previous > 4.5f) {
      EXPECT_NEAR(now, std::max(1.0f, previous * 0.99f), 1e-5f) << frame;
    }
    previous = now;
  }
  // The last step may pass the target, but by no more than its own 1 %, and the ratio must then
  // stay there.
  EXPECT_LE(previous, 4.5f);
  EXPECT_GE(previous, 4.5f * 0.99f);
}

TEST(HdrExposureRatio, RisesAtMostTwoPercentAStepTowardsTheBrightTarget) {
  sHdrBench bench(1200, 1.0f);
  bench.stats = OneBin(255);  // all clipped: the score counts up
  float previous = 1.0f;
  bool rose = false;
  for (int frame = 0; frame < 40; ++frame) {
    const sAEHDRExposureOutputMeta out = bench.Frame();
    EXPECT_EQ(out.kind, 1u);
    const float now = bench.search.CurrentRatio();
    EXPECT_LE(now, previous * 1.02f + 1e-5f) << frame;
    // A ratio that never moved would also satisfy the 2 % limit, so at least one rise is required.
    rose |= now > previous;
    EXPECT_GE(bench.search.Counter(), -1);
    EXPECT_LE(bench.search.Counter(), 1);
    previous = now;
  }
  EXPECT_TRUE(rose);
}

TEST(HdrExposureRatio, PropertiesLimitWhatTheyStore) {
  CAEHdrExposureRatio search("HDR", nullptr);
  // Values are written in 8.8 and the stored result comes back as a float. The order matters: the
  // maximum of 0.5 is written after the minimum has become 8.0, and it comes back as 8.0 too.
  EXPECT_EQ(search.PropertyWrite(kHdrPropertyForce, 2304), 7.5f);  // 9.0 asked
  EXPECT_EQ(search.PropertyWrite(kHdrPropertyMinRatio, 10 * 256), 8.0f);
  EXPECT_EQ(search.PropertyWrite(kHdrPropertyMaxRatio, 256 / 2), 8.0f);
  EXPECT_EQ(search.PropertyWrite(kHdrPropertySmoothing, 512), 1.0f);
  EXPECT_EQ(search.PropertyWrite(kHdrPropertyThreshold, 64), 0.25f);
  EXPECT_EQ(search.PropertyWrite(kHdrPropertyHold, 5), 0.0f);
  EXPECT_EQ(search.PropertyWrite(0xABC, 5), 0.0f);
  // A marker value: reading an unknown property must leave the caller's variable as it was.
  uint32_t read = 77;
  search.PropertyRead(0xABC, &read);
  EXPECT_EQ(read, 77u);
  search.PropertyRead(kHdrPropertyCurrentRatio, &read);
  EXPECT_EQ(read, 256u);
}

TEST(HdrExposureRatio, ForcedValuePinnedRangeAndHold) {
  {
    sHdrBench bench(750, 2.0f);
    bench.search.PropertyWrite(kHdrPropertyForce, 2304);
    const sAEHDRExposureOutputMeta out = bench.Frame();
    EXPECT_EQ(out.value, 1920);  // 7.5
    EXPECT_EQ(out.changed, 1);
    EXPECT_EQ(out.hold, 0);
  }
  {
    sHdrBench bench(750, 2.0f);
    bench.meta->tone.hdrMode = 5;  // the mode ignores a forced value, which is used up
    bench.search.PropertyWrite(kHdrPropertyForce, 2304);
    EXPECT_NE(bench.Frame().value, 1920);
    EXPECT_NE(bench.Frame().value, 1920);
  }
  {
    // With equal limits the ratio goes from 2.0 to 3.0 in the first frame, without 2 % steps. The
    // search is bypassed, so its counter and smoothed score stay at zero.
    sHdrBench bench(1200, 2.0f);
    bench.search.PropertyWrite(kHdrPropertyMinRatio, 3 * 256);
    bench.search.PropertyWrite(kHdrPropertyMaxRatio, 3 * 256);
    for (int frame = 0; frame < 3; ++frame) {
      EXPECT_EQ(bench.Frame().value, 768);
      EXPECT_EQ(bench.search.Counter(), 0);
      EXPECT_EQ(bench.search.SmoothedScore(), 0.0f);
    }
  }
  {
    sHdrBench bench(1200, 2.0f);
    bench.Frame();
    // The write itself starts the hold, even with the value 0. Later frames must report it and
    // leave the ratio untouched.
    bench.search.PropertyWrite(kHdrPropertyHold, 0);
    const float held = bench.search.CurrentRatio();
    for (int frame = 0; frame < 5; ++frame) {
      const sAEHDRExposureOutputMeta out = bench.Frame();
      EXPECT_EQ(out.hold, 1);
      EXPECT_EQ(bench.search.CurrentRatio(), held);
    }
  }
}

TEST(HdrExposureRatio, FrameWithoutASizeLeavesTheCounter) {
  sHdrBench bench(750, 2.0f);
  // A zero width makes the pixel count zero. The shares must not turn into infinity or NaN, which
  // would stay in the smoothed score for all later frames.
  bench.meta->ae.frameRect[2] = 0;
  for (int frame = 0; frame < 4; ++frame) {
    bench.Frame();
    EXPECT_EQ(bench.search.Counter(), 0);
    EXPECT_TRUE(std::isfinite(bench.search.SmoothedScore()));
  }
}

TEST(HdrExposureRatio, BiasSearchClimbsTheLadderFromTheFirstBias) {
  sHdrBench bench(750);
  bench.search.PropertyWrite(kHdrPropertySearchMode, CAEHdrExposureRatio::kSearchBias);
  // The starting bias, 2.0 in 8.8.
  bench.meta->ae.exposureBiasSetting = 2 * 256;
  // A clipped scene: everything at the top.
  bench.stats = OneBin(255, 100000);
  sAEHDRExposureOutputMeta out = bench.Frame(false);
  EXPECT_EQ(out.kind, 0u);
  // The first step from 2.0 is the ladder's next entry, 2^(9/8), not its second.
  EXPECT_EQ(out.value, static_cast<int16_t>(2.1810f * 256));
  for (int frame = 0; frame < 40; ++frame) {
    out = bench.Frame(false);
    EXPECT_LE(bench.search.LadderIndex(), 24u);
  }
  // One ladder step is a factor of 2^(1/8) = 1.0905, so the bias may pass 4.0 by at most that.
  EXPECT_LE(bench.search.CurrentBias(), 4.0f * 1.0905f);
  // A dark scene brings it back down, never below 1.
  bench.stats = OneBin(0, 100000);
  for (int frame = 0; frame < 60; ++frame) {
    bench.Frame(false);
  }
  EXPECT_EQ(bench.search.LadderIndex(), 0u);
  EXPECT_EQ(bench.search.CurrentBias(), 1.0f);
}

}  // namespace
}  // namespace irisk
