// From a white point to gains, and the schemes that are not the automatic search: gray world, tap
// to white balance and manual. Also the centre-weighted gray-world gains reported beside every
// result, the temporal-coherence filter of the white point and the scene lux of the tiles.

#include <algorithm>
#include <cmath>

#include "base/arithmetic.h"
#include "irisk/records/frame_metadata.h"
#include "irisk/whitebalance/CAWBAFE.h"
#include "irisk/whitebalance/awb_defaults.h"

namespace irisk {
namespace {

// Turns a white point into channel gains in Q12, where 4096 is 1.0, and finds that white point by
// gray world, from a tapped window or from manual settings. These schemes write the gains, the
// colour temperature and both copies of the white point together, so later steps see one
// consistent result. A separate centre-weighted gray world starts from the current temperature and
// writes just its own gains. The temporal filter blends the two copies of the white point, steered
// by how much the chroma distribution changed. The lux estimate works from the tiles and the
// frame's exposure data.
constexpr uint32_t kGainMin = 2048;  // 0.5 in Q12
constexpr uint32_t kGainUnity = 4096;
constexpr uint32_t kGainMax = 65535;

/// v + 0.5 truncated, limited to [low, high]; NaN keeps `previous`.
uint32_t RoundedGain(float v, uint32_t low, uint32_t previous) {
  // 1.5 becomes 6144. Gains of 16 and above stop at 65535, so the result fits 16 bits.
  return base::ClampedCast<uint32_t>(v * 4096.0f + 0.5f, low, kGainMax, previous);
}

// NaN would pass through clamp unchanged, so it becomes 15.5, the middle of the range.
float Clamp1To30(float v) { return std::isnan(v) ? 15.5f : std::clamp(v, 1.0f, 30.0f); }

/// What gray world assumes when no tile counts: the gains of a daylight grey.
constexpr float kGrayWorldGainR = 1.8581543f;
constexpr float kGrayWorldGainB = 2.2419434f;
// The same grey as the two gains above: 200 / 107.63369 is 1.858 and 200 / 89.20832 is 2.242.
// Change them together, or the white point and the gains disagree when no tile counts.
constexpr float kGrayWorldMeans[3] = {107.63369f, 200.0f, 89.20832f};

}  // namespace

// The float ratios keep the unlimited values, while wbGain holds them rounded and limited. Green
// stays at 1.0, so red and blue are relative to it.
void CAWBAFE::GainsFromWhitePoint(float x, float y) {
  float gR = 0.0f;
  float gB = 0.0f;
  ComputeChannelGainsfromHistWP(x, y, &gR, &gB);
  gainRatioR = gR;
  gainRatioB = gB;
  wbGain[0] = RoundedGain(gR, kGainMin, wbGain[0]);
  wbGain[1] = kGainUnity;
  wbGain[2] = RoundedGain(gB, kGainMin, wbGain[2]);
}

// Uses wpX and wpY, which the temporal filter rewrites, so the filter must run first for its
// result to reach the gains.
void CAWBAFE::ComputeChannelGainsfromHistWP() { GainsFromWhitePoint(wpX, wpY); }

// Sums the mean colours of the usable tiles and takes gains that bring red and blue to green.
// Tiles weigh the same whatever their pixel counts. With no valid statistics or no usable tile,
// the daylight constants stand in.
int CAWBAFE::ComputeAWBGainsGrayworld() {
  const float wR = cscConfig.lumaWeight[0];
  const float wG = cscConfig.lumaWeight[1];
  const float wB = cscConfig.lumaWeight[2];
  const float wSum = static_cast<float>(LumaWeightSum());
  float sumR = 0.0f;
  float sumG = 0.0f;
  float sumB = 0.0f;
  unsigned n = 0;
  if (statsValid) {
    const _FE_3A_Stats_Wexa& h = stats.Header();
    for (unsigned row = 0; row < h.tileRows; ++row) {
      for (unsigned column = 0; column < h.tileColumns; ++column) {
        _TILE_Stat_Elem tile{};
        if (!stats.Tile(column, row, &tile) || tile.pixelCount[1] == 0) {
          continue;
        }
        // Class 1 carries luma in its second sum; green follows from the luma weights.
        const float count = static_cast<float>(tile.pixelCount[1]);
        const float r = tile.redSum[1] / count;
        const float luma = tile.secondSum[1] / count;
        const float b = tile.blueSum[1] / count;
        // Solves the luma sum for green. With weights 1, 2, 1, red 80, luma 100 and blue 40, green
        // is (400 - 80 - 40) / 2 = 140.
        const float g = (luma * wSum - r * wR - b * wB) / wG;
        // Drops tiles whose derived green is out of range; NaN and infinity fail the test as well.
        if (g > 0.0f && g <= 255.0f) {
          sumR += r;
          sumG += g;
          sumB += b;
          ++n;
        }
      }
    }
  }
  float gR = kGrayWorldGainR;
  float gB = kGrayWorldGainB;
  float means[3] = {kGrayWorldMeans[0], kGrayWorldMeans[1], kGrayWorldMeans[2]};
  if (n > 0) {
    // A floor of 1 keeps the divisions defined when a channel summed to nothing.
    const float sR = std::max(sumR, 1.0f);
    const float sB = std::max(sumB, 1.0f);
    gR = sumG / sR;
    gB = sumG / sB;
    means[0] = std::min(255.0f, sR / n);
    means[1] = std::min(255.0f, sumG / n);
    means[2] = std::min(255.0f, sB / n);
  }
  // Stored before the limits below, so gainRatioR may be under 1 while wbGain[0] stays at 4096.
  gainRatioR = gR;
  gainRatioB = gB;
  // Gray world never lowers a channel below green.
  wbGain[0] = RoundedGain(gR, kGainUnity, wbGain[0]);
  wbGain[1] = kGainUnity;
  wbGain[2] = RoundedGain(gB, kGainUnity, wbGain[2]);

  // The bins are looked up from red, luma and blue, so luma is rebuilt from the means.
  const float luma = (means[0] * wR + means[1] * wG + means[2] * wB) / wSum;
  float x = 0.0f;
  float y = 0.0f;
  MapLogToBins(LogTableEntry(std::floor(means[0] + 0.5f)), LogTableEntry(std::floor(luma + 0.5f)),
               LogTableEntry(std::floor(means[2] + 0.5f)), &x, &y);
  wpX = wpFinalX = Clamp1To30(x);
  wpY = wpFinalY = Clamp1To30(y);
  cct = GetCCTFromColorRatio(wpX);
  return 1;
}

int CAWBAFE::ProcessSchemeGrayworld(uint16_t) {
  ComputeAWBGainsGrayworld();
  stable = 1;
  return 1;
}

// Gray world serves until frameCount passes settleFrames. After that, stable tells whether the
// tapped window could be measured; when it could not, the earlier white point and gains remain.
int CAWBAFE::ProcessSchemeTapToWB(uint16_t) {
  if (frameCount <= settleFrames) {
    ComputeAWBGainsGrayworld();
    stable = 1;
  } else {
    stable = static_cast<uint8_t>(ComputeNeutralTargetAWB());
  }
  return 1;
}

int CAWBAFE::ComputeNeutralTargetAWB() {
  const uint32_t n = windowStat.pixelCount[0];
  uint64_t minimum = 0;
  if (statsValid) {
    // At least 1/64 of the window's area must have counted: a window of 128 by 64 needs 128
    // pixels. Without valid statistics the minimum is 0 and just an empty count is refused.
    const uint32_t size = stats.Header().awbWindowSize[kAWBWindow];
    minimum = (uint64_t{PackedWidth(size)} * PackedHeight(size)) >> 6;
  }
  if (n == 0 || n < minimum) {
    return 0;
  }
  const float r = static_cast<float>(windowStat.componentSum[0][0]) / n;
  const float g = static_cast<float>(windowStat.componentSum[1][0]) / n;
  const float b = static_cast<float>(windowStat.componentSum[2][0]) / n;
  const float luma = std::floor(
      (b * cscConfig.lumaWeight[2] + g * cscConfig.lumaWeight[1] + r * cscConfig.lumaWeight[0]) /
          static_cast<float>(LumaWeightSum()) +
      0.5f);
  // Refuses a black window, and NaN too, before the log lookup.
  if (!(luma > 0.0f)) {
    return 0;
  }
  float xt = 0.0f;
  float yt = 0.0f;
  MapLogToBins(LogTableEntry(std::floor(r + 0.5f)), LogTableEntry(std::min(luma, 255.0f)),
               LogTableEntry(std::floor(b + 0.5f)), &xt, &yt);
  // Whole bins; a target off the grid is held at its edge.
  const int32_t tx = base::ClampedCast<int32_t>(xt, -1024, 1024, 0);
  const int32_t ty = base::ClampedCast<int32_t>(yt, -1024, 1024, 0);
  // Weight out of 255 for the new target: 255 takes it at once and 0 keeps the old point.
  const int32_t w = tapBlendWeight;
  const int32_t fx = base::ClampedCast<int32_t>(wpFinalX, -1024, 1024, 0);
  const int32_t fy = base::ClampedCast<int32_t>(wpFinalY, -1024, 1024, 0);
  // Blends in whole bins and drops the fraction. Weight 64, target 20 and old point 10 give 3190 /
  // 255, so 12. The old point is the last wpFinalX, so repeated frames move on from the previous
  // blend.
  const float x = static_cast<float>((w * tx + (255 - w) * fx) / 255);
  const float y = static_cast<float>((w * ty + (255 - w) * fy) / 255);
  wpX = wpFinalX = x;
  wpY = wpFinalY = y;
  GainsFromWhitePoint(x, y);
  cct = GetCCTFromColorRatio(x);
  return 1;
}

// Mode 1 works from a temperature and mode 0 from given gains; another mode leaves the last result
// standing.
int CAWBAFE::ProcessSchemeManualWB(uint16_t) {
  if (manualMode == 1) {
    ComputeAWBGainsfromCCT();
  } else if (manualMode == 0) {
    ApplyManualWBGains();
  }
  return 1;
}

void CAWBAFE::ComputeAWBGainsfromCCT() {
  // The limited value is also what is reported: a request for 8000 K gives 6500.
  cct = std::clamp<uint32_t>(manualCCT, 2500, 6500);
  const float x = GetColorRatioXFromCCT(cct);
  const float y = GetColorRatioYFromCCT(cct);
  wpX = wpFinalX = x;
  wpY = wpFinalY = y;
  GainsFromWhitePoint(x, y);
}

void CAWBAFE::ApplyManualWBGains() {
  // Raises the stored gains themselves to at least 1.0, which also keeps the divisors below above
  // zero.
  for (uint16_t& g : manualGain) {
    g = std::max<uint16_t>(g, kGainUnity);
  }
  const float gr = manualGain[0];
  const float gg = manualGain[1];
  const float gb = manualGain[2];
  const float m = std::min({gr, gg, gb});
  // The colour that these gains would turn into an even grey. Gains 8192, 4096 and 6144 give 100,
  // 200 and 133.3, from which the matching white point is looked up.
  const float colour[3] = {200.0f * m / gr, 200.0f * m / gg, 200.0f * m / gb};
  float x = 0.0f;
  float y = 0.0f;
  GetBinIndices(&x, &y, colour, kAWBStatLinearRGB);
  wpX = wpFinalX = Clamp1To30(x);
  wpY = wpFinalY = Clamp1To30(y);
  cct = GetCCTFromColorRatio(wpX);
  gainRatioR = gr / m;
  gainRatioB = gb / m;
  // Dividing by the smallest gain puts every result at 1.0 or more. Unlike in the other schemes,
  // green can exceed 4096 here.
  wbGain[0] = RoundedGain(gr / m, kGainMin, wbGain[0]);
  wbGain[1] = RoundedGain(gg / m, kGainMin, wbGain[1]);
  wbGain[2] = RoundedGain(gb / m, kGainMin, wbGain[2]);
}

// Works in two passes: the centre tiles give raw gains, the calibration at the current cct gives a
// first temperature estimate, and the calibration at that estimate gives the final gains. It reads
// cct and leaves it, the white point and wbGain alone; the result goes to grayWorldGain.
int CAWBAFE::ComputeAWBGainsGrayworld(uint8_t widthFraction, uint8_t heightFraction) {
  float sumR = 0.0f;
  float sumG = 0.0f;
  float sumB = 0.0f;
  if (statsValid) {
    const _FE_3A_Stats_Wexa& h = stats.Header();
    // The centre window of tiles: the fraction of each side in 1/256, at least two tiles.
    const auto window = [](uint32_t fraction, uint32_t tiles, uint32_t* first, uint32_t* end) {
      const uint32_t span = fraction * tiles;
      // With 16 tiles, fraction 128 gives 8 tiles, 4 to 11; fraction 20 falls under the minimum
      // and gives tiles 7 and 8. The outer limit covers a grid of a single tile.
      const uint32_t m = std::min(span < 512 ? 2u : span >> 8, tiles);
      *first = (tiles - m) / 2;
      *end = (tiles + m) >> 1;
    };
    uint32_t row0 = 0, rowEnd = 0, column0 = 0, columnEnd = 0;
    window(heightFraction, h.tileRows, &row0, &rowEnd);
    window(widthFraction, h.tileColumns, &column0, &columnEnd);
    for (uint32_t row = row0; row < rowEnd; ++row) {
      for (uint32_t column = column0; column < columnEnd; ++column) {
        _TILE_Stat_Elem tile{};
        if (!stats.Tile(column, row, &tile) || tile.pixelCount[0] == 0) {
          continue;
        }
        const float count = static_cast<float>(tile.pixelCount[0]);
        // The first class carries green in its second sum, so no luma step is needed here.
        const float g = tile.secondSum[0] / count;
        if (g >= 0.0f && g <= 255.0f) {
          sumR += tile.redSum[0] / count;
          sumG += g;
          sumB += tile.blueSum[0] / count;
        }
      }
    }
  }
  // With no usable tile all three sums become 1 and both raw gains are 1.0.
  const float a = std::max(sumG, 1.0f);
  const float gR = a / std::max(sumR, 1.0f);
  const float gB = a / std::max(sumB, 1.0f);

  // The module's calibration at a temperature, between its 2500 K and 5000 K values.
  const auto calibration = [this](uint32_t kelvin, float* calR, float* calB) {
    // The limits also keep both unsigned differences below from wrapping. At 3750 K the two ends
    // count equally.
    const uint32_t k = std::clamp<uint32_t>(kelvin, 2500, 5000);
    *calR = static_cast<uint16_t>(((5000 - k) * sensorCalBias[0] + (k - 2500) * sensorCalBias[2]) /
                                  2500);
    *calB = static_cast<uint16_t>(((5000 - k) * sensorCalBias[1] + (k - 2500) * sensorCalBias[3]) /
                                  2500);
  };
  float calR = 16384.0f;
  float calB = 16384.0f;
  calibration(cct, &calR, &calB);
  // 16384 stands for a calibration of 1.0, so that value leaves the gain as it is.
  const float gR1 = gR / calR * 16384.0f;
  const float gB1 = gB / calB * 16384.0f;
  // Scales so that no channel exceeds 200: gains 2.0 and 0.8 give f = 160 and the colour 80, 160,
  // 200.
  const float f = 200.0f * std::min({gR1, gB1, 1.0f});
  const float colour[3] = {f / gR1, f, f / gB1};
  float x = 0.0f;
  float y = 0.0f;
  GetBinIndices(&x, &y, colour, kAWBStatLinearRGB);
  const uint32_t kelvin = GetCCTFromColorRatio(Clamp1To30(x));

  calibration(kelvin, &calR, &calB);
  const float gR2 = gR / calR * 16384.0f;
  const float gB2 = gB / calB * 16384.0f;
  // Dividing by the smallest of the three gains, green's 1.0 included, lifts them all to at least
  // 1.0: 2.0, 1.0 and 0.8 become 2.5, 1.25 and 1.0, or 10240, 5120 and 4096.
  const float o = std::min({gR2, gB2, 1.0f});
  grayWorldGain[0] = static_cast<uint16_t>(RoundedGain(gR2 / o, kGainUnity, grayWorldGain[0]));
  grayWorldGain[1] = static_cast<uint16_t>(RoundedGain(1.0f / o, kGainUnity, grayWorldGain[1]));
  grayWorldGain[2] = static_cast<uint16_t>(RoundedGain(gB2 / o, kGainUnity, grayWorldGain[2]));
  return 1;
}

// Compares this frame's chroma distribution with the last one, turns the divergence and the lux
// into a blend weight, and mixes wpX with wpFinalX by it. The two buffers of probHist take turns
// as current and previous.
void CAWBAFE::TemporalCoherenceGainFiltering(uint16_t lux) {
  MakeHalfResProbHist(chromaHist, probHistCur);
  // The first frame has nothing to compare with: its distribution becomes the previous one, the
  // other buffer takes the next frame, and the white point passes unfiltered.
  if (probHistPrev == nullptr) {
    probHistPrev = probHistCur;
    klDivergence = 0;
    temporalAlpha = 128;
    probHistCur = probHistCur == probHist[0] ? probHist[1] : probHist[0];
    return;
  }
  // The divergence of the previous distribution from this frame's: near 0 for a steady scene, so
  // the white point moves slowly; large after a change of light, so it follows.
  double divergence = 0.0;
  for (unsigned k = 0; k < kAWBProbBins; ++k) {
    const double p = probHistPrev[k];
    const double q = probHistCur[k];
    // Needs bins above zero in both distributions, since a zero would make the logarithm infinite
    // or the product NaN.
    divergence += p * std::log(p / q);
  }
  const float d = static_cast<float>(divergence);
  // Divergence at or below klThreshold gives index 0, half a unit above it gives 128, and one unit
  // or more gives 255.
  const uint32_t i = base::ClampedCast<uint32_t>((d - klThreshold) * 255.0f + 0.5f, 0, 255, 0);
  const int64_t a = awb_defaults::kTemporalLowLux[i];
  const int64_t b = awb_defaults::kTemporalHighLux[i];
  // The position between 100 and 5000 lux in Q12: 100 gives 0, 2550 gives 2048 and 5000 gives
  // 4096. It blends from the low-light table entry to the bright one.
  const uint32_t t = (std::clamp<uint32_t>(lux, 100, 5000) * 4096 - 409600) / 4900;
  int64_t product = int64_t{t} * (b - a);
  int64_t step = product / 4096;
  // Integer division rounds toward zero, so a negative product with a remainder needs one more
  // step down: -6000 gives -1, then -2.
  if (product < 0 && step * 4096 != product) {
    --step;  // rounded down on both sides of zero
  }
  const uint16_t w = static_cast<uint16_t>(a + step);
  // Three quarters new weight, one quarter old: 228 after 128 gives 203.
  temporalAlpha = static_cast<uint16_t>((3 * w + temporalAlpha) >> 2);
  // This frame's distribution becomes the previous one; it must follow the divergence loop, which
  // reads both.
  std::swap(probHistCur, probHistPrev);
  klDivergence = base::ClampedCast<uint32_t>(d * 4096.0f + 0.5f, 0, UINT32_MAX, 0);
  const float alpha = temporalAlpha;
  // temporalAlpha is wpX's share out of 256: 128 lands halfway, and 256 would leave wpX unchanged.
  wpX = (wpX * alpha + wpFinalX * (256.0f - alpha)) / 256.0f;
  wpY = (wpY * alpha + wpFinalY * (256.0f - alpha)) / 256.0f;
}

void CAWBAFE::GetNewCSensorCalGains(uint16_t* r, uint16_t* b, uint32_t kelvin,
                                    const sCSensorCalGain* g) {
  // Keeps 5000 - k and k - 2500 from wrapping below zero.
  const uint32_t k = std::clamp<uint32_t>(kelvin, 2500, 5000);
  *r = static_cast<uint16_t>(((5000 - k) * g->r2500 + (k - 2500) * g->r5000) / 2500);
  *b = static_cast<uint16_t>(((5000 - k) * g->b2500 + (k - 2500) * g->b5000) / 2500);
}

// Weights each tile's sums by exposure and gains into a luminance, sorts the tiles, and converts a
// trimmed mean and two quartiles to lux. On an early return the last readings stay.
void CAWBAFE::EstimateCurrentSceneLuxLevel() {
  if (frameMeta == nullptr || !statsValid) {
    return;
  }
  const sMetaWhiteBalanceInputs& m = frameMeta->wb;
  const _FE_3A_Stats_Wexa& h = stats.Header();
  const uint32_t n = uint32_t{h.tileColumns} * h.tileRows;
  if (n == 0 || n > kAWBMaxTiles) {
    return;  // no tiles: nothing to estimate from, and the quartile indices would wrap
  }
  // The exposure and gains turn a tile mean into luminance; the arithmetic is that of 32-bit
  // registers, each shift applied to the product before it.
  const uint32_t e = m.luxExposure;
  // Green takes no white-balance gain, and its first product is cut to 24 bits. Red and blue apply
  // their gain first, with a shift of 13. Low bits are lost at every shift, so merging or
  // reordering them changes the result.
  const uint32_t kG =
      (((((e * m.luxGainA) >> 7) & 0xFFFFFF) * m.luxGainB) >> 8) * m.luxWeight[1] >> 14;
  const uint32_t kR =
      ((((e * m.luxWBGainR) >> 13) * m.luxGainA >> 8) * m.luxGainB >> 8) * m.luxWeight[0] >> 14;
  const uint32_t kB =
      ((((e * m.luxWBGainB) >> 13) * m.luxGainA >> 8) * m.luxGainB >> 8) * m.luxWeight[2] >> 14;

  // Tiles without pixels keep the value 0, sort to the dark end and still count in the quartiles
  // and the mean.
  uint64_t value[kAWBMaxTiles] = {};
  for (uint32_t i = 0; i < n; ++i) {
    _TILE_Stat_Elem tile{};
    if (!stats.Tile(i % h.tileColumns, i / h.tileColumns, &tile) || tile.pixelCount[0] == 0) {
      continue;
    }
    const uint64_t sum = uint64_t{kG} * tile.secondSum[0] + uint64_t{kR} * tile.redSum[0] +
                         uint64_t{kB} * tile.blueSum[0];
    value[i] = (sum >> 10) / tile.pixelCount[0];
  }
  std::sort(value, value + n);
  // For 256 tiles the quartiles are entries 63 and 191.
  const uint64_t q1 = value[(n - 1) / 4];
  const uint64_t q3 = value[(n - 1) * 75 / 100];
  // Leaves the brightest tiles out of the mean, as many as the grid's shorter side: a 16 by 16
  // grid averages the lowest 240. The floor of 1 keeps a one-tile grid from dividing by zero.
  const uint32_t e2 = std::max<uint32_t>(1, n - std::min<uint32_t>(h.tileColumns, h.tileRows));
  uint64_t lowSum = 0;
  for (uint32_t i = 0; i < e2; ++i) {
    lowSum += value[i];
  }
  const uint64_t mean = lowSum / e2;

  const auto lux = [&](uint64_t v) -> uint32_t {
    const uint64_t divisor = m.luxDivisor * 100000;
    if (divisor == 0) {
      return 0;
    }
    // The remainder keeps the shift below the 32-bit width, where a larger one would be undefined.
    const uint32_t scaled = static_cast<uint32_t>(v) << (m.luxShift % 32);
    const uint32_t product = scaled * m.luxFactor;
    const uint64_t reading = uint64_t{product} * sensorClockFreq / divisor;
    const uint32_t result = (static_cast<uint32_t>(reading) * m.luxScale) >> 8;
    return std::min<uint32_t>(result, 65535);
  };
  const uint32_t meanLux = lux(mean);
  sceneLuxF = static_cast<float>(meanLux);
  // The mean comes first, then the lower and the upper quartile; lux() has already held them to 16
  // bits.
  sceneLux[0] = static_cast<uint16_t>(meanLux);
  sceneLux[1] = static_cast<uint16_t>(lux(q1));
  sceneLux[2] = static_cast<uint16_t>(lux(q3));
}

// From flash state 2 on, the reading is capped at 1490 and at flashLevel[0]: 3000 lux with a level
// of 2000 gives 1490, and with a level of 400 gives 400.
uint16_t CAWBAFE::ComputeAmbientLuxLevel(uint16_t lux) const {
  if (flashState < 2) {
    return lux;
  }
  return std::min<uint16_t>({lux, 1490, flashLevel[0]});
}

}  // namespace irisk
