// The final phase of the pixel kernel: the bins brought to one scale, per-tile histograms and
// texture, the focus map at both window sizes, the kind totals, the flare level from the tiles'
// gain errors, the tile results with their tests, and the blend of bin and correlation defocus.
#include <algorithm>
#include <cmath>

#include "sim/host/irisk/pdaf/pdaf_kernel_stages.h"

namespace sim::pdaf::stages {

namespace {

/// Signed division as the firmware's processor does it: 0 for a zero divisor, and the most negative
/// value divided by -1 stays itself.
int32_t Divide(int32_t a, int32_t b) {
  if (b == 0) {
    return 0;
  }
  // Negating in unsigned arithmetic avoids the signed overflow that dividing INT32_MIN by -1 would
  // be.
  if (b == -1) {
    return static_cast<int32_t>(0u - static_cast<uint32_t>(a));
  }
  return a / b;
}

// 2.5 becomes 3 and -2.5 becomes -3. NaN gives 0 and values out of range saturate, because casting
// them straight to an integer is undefined in C++.
int32_t RoundHalfAway(float v) {
  const float r = v >= 0 ? v + 0.5f : v - 0.5f;
  if (std::isnan(r)) {
    return 0;
  }
  if (r >= 2147483648.0f) {
    return INT32_MAX;
  }
  if (r <= -2147483648.0f) {
    return INT32_MIN;
  }
  return static_cast<int32_t>(r);
}

uint32_t Tiles(const Context& c) {
  return std::min<uint32_t>(uint32_t{c.tilesX} * c.tilesY, kMaxTiles);
}

/// Brings every bin to one scale, in order of the shift it stands for, with the offset of focus
/// taken off.
void RescaleBins(Context& c) {
  constexpr int kSource[kBins] = {6, 5, 4, 3, 2, 1, 0, 7, 8, 9, 10, 11, 12, 13};
  constexpr int kGradShift[kBins] = {0, 0, 2, 4, 6, 6, 6, 6, 6, 6, 4, 2, 0, 0};
  constexpr int kDiffShift[kBins] = {5, 5, 6, 7, 8, 8, 8, 8, 8, 8, 7, 6, 5, 5};
  // The offset gets 12 fractional bits, which the shift by 12 below removes again: an offset of
  // 1.5 becomes 6144, and a gradSum of 100 yields a term of 150.
  const int64_t offset = static_cast<int64_t>(c.shiftOffset * 4096.0f);
  for (uint32_t t = 0; t < Tiles(c); ++t) {
    TileStats& r = c.tileStats[t];
    // The reordering needs a copy: writing bin 0 first would destroy the source of bin 6.
    PhaseBin old[kBins];
    std::memcpy(old, r.bins, sizeof old);
    for (int j = 0; j < kBins; ++j) {
      const PhaseBin& src = old[kSource[j]];
      const uint64_t grad = src.gradSum << kGradShift[j];
      const uint64_t diff = src.diffSum << kDiffShift[j];
      // The product is formed unsigned so that it wraps without undefined behaviour, then made
      // signed before the shift so that a negative offset keeps its sign. Adding 2048 rounds to
      // nearest.
      const uint64_t term = static_cast<uint64_t>(
          static_cast<int64_t>(grad * static_cast<uint64_t>(offset) + 2048) >> 12);
      r.bins[j].weight = src.weight;
      r.bins[j].gradSum = grad;
      // The first seven bins stand for negative shifts, so their difference sum changes sign. The
      // field is unsigned, and BinTiles reads it back as a signed number.
      r.bins[j].diffSum = (j < 7 ? 0 - diff : diff) - term;
    }
  }
}

// Turns the rescaled sums into a sample count and mean defocus per bin, and decides whether the
// tile has enough contrast for FocusMap to use it in a merged window.
void BinTiles(Context& c) {
  constexpr uint32_t kSharpness[kBins] = {4, 4, 3, 2, 1, 1, 1, 1, 1, 1, 2, 3, 4, 4};
  std::memset(c.tileBins, 0, sizeof c.tileBins);
  std::memset(c.phaseSums, 0, sizeof c.phaseSums);
  const float k = c.shiftGain * c.defocusGain;
  for (uint32_t t = 0; t < Tiles(c); ++t) {
    const TileStats& r = c.tileStats[t];
    TileBins& bins = c.tileBins[t];
    uint64_t spread_sum = 0;
    uint64_t total = 0;
    for (int j = 0; j < kBins; ++j) {
      const auto grad = static_cast<int64_t>(r.bins[j].gradSum);
      const auto diff = static_cast<int64_t>(r.bins[j].diffSum);
      // A zero scale or a negative gradient sum gives a count of 0. Such a bin keeps its cleared
      // weight and defocus as well, so it adds nothing to the totals below.
      const uint32_t n =
          c.binCountScale == 0 ? 0 : TruncateToUnsigned(static_cast<float>(grad) / c.binCountScale);
      if (n != 0) {
        bins.weight[j] = static_cast<uint32_t>(r.bins[j].weight);
        bins.samples[j] = n;
        // The mean shift is held with 8 fractional bits: gradSum 1000 and diffSum 2500 give 640,
        // which is 2.5, and with k = 4 a defocus of 10.
        const int64_t m =
            grad == 0 ? 0 : static_cast<int64_t>(static_cast<uint64_t>(diff) * 256) / grad;
        bins.defocus[j] = RoundHalfAway(k * static_cast<float>(m) / 256.0f);
      }
      spread_sum += uint64_t{kSharpness[j]} * bins.samples[j];
      total += bins.weight[j];
    }
    bins.contrastOk = 0;
    if (r.count != 0 && r.meanSum != 0) {
      const uint64_t q = r.meanSum * r.meanSum;
      // Average sharpness weight per unit of bin weight, times 16. A tile without weight divides
      // by 1 instead of 0.
      const uint64_t spread = (16 * spread_sum) / std::max<uint64_t>(total, 1);
      int entry = 0;
      // Picks the first class whose limit lies above the spread. A limit of 65535 ends the list
      // early, and entry 3 takes whatever is left without its limit being read.
      while (entry != 3 && c.contrastClasses[entry].limit != 65535 &&
             spread >= c.contrastClasses[entry].limit) {
        ++entry;
      }
      // Variance over squared mean, in units of 1/10000: count 4, meanSum 44 and meanSumSq 488
      // give (1952 - 1936) * 10000 / 1936 = 82.
      const auto spread_q = static_cast<int64_t>((r.meanSumSq * r.count - q) * 10000);
      // The sum is non-zero here, but its 64-bit square can still wrap to 0, hence the test before
      // dividing.
      const int64_t v = q == 0 ? 0 : spread_q / static_cast<int64_t>(q);
      bins.contrastOk = v > c.contrastClasses[entry].threshold ? 1 : 0;
    }
    PhaseSums& p = c.phaseSums[t];
    for (int i = 0; i < 4; ++i) {
      p.count[i] = r.phases[i].count;
      p.meanSum[i] = r.phases[i].meanSum;
      p.pixelSum[i] = r.phases[i].pixelSum;
    }
  }
}

/// One focus-map entry from a tile's bins: their weighted mean defocus, moved for large defocus
/// towards the mean that favours the side the far bins hold.
Estimate SummarizeTile(const TileBins& h, float blend) {
  constexpr uint32_t kWeight[kBins] = {4, 4, 3, 2, 1, 1, 1, 1, 1, 1, 2, 3, 4, 4};
  constexpr float kShare[kBins] = {1, 1, 1, 1, 1, 1, 0.75f, 0.5f, 0.25f, 0.125f, 0, 0, 0, 0};
  float near = 0;
  float far = 0;
  for (int i = 0; i < kBins; ++i) {
    near += static_cast<float>(h.weight[i]) * kShare[i];
    far += static_cast<float>(h.weight[i]) * (1 - kShare[i]);
  }
  // Imbalance of the two sides, between -1 and 1: near 30 and far 100 give 0.7, the reverse gives
  // -0.7. An empty tile gives 1 without dividing by 0.
  const float r = near <= far ? 1 - near / (far == 0 ? 1 : far) : far / near - 1;
  const float mag = std::abs(r);
  // Imbalances up to 0.2 are ignored and those from 0.6 on count in full. With blend 1, an r of
  // 0.4 gives g = 0.5 and beta = 0.75, while beta = 0.5 favours neither side.
  const float g = mag <= 0.2f ? 0 : mag >= 0.6f ? 1 : (mag - 0.2f) / 0.40000004f;
  const float beta = (1 + (r < 0 ? -1.0f : 1.0f) * g * blend) / 2;
  uint32_t n = 0;
  uint32_t a_sum = 0;
  uint32_t b_sum = 0;
  uint32_t x = 0;
  uint32_t y = 0;
  // The two tail bins count in the imbalance above but are left out of both means.
  for (int k = 1; k <= 12; ++k) {
    // A bin's trust grows with the root of its weight and is full from 1024 on: a weight of 256
    // counts half.
    const float p = std::min(std::sqrt(static_cast<float>(h.weight[k]) / 1024.0f), 1.0f);
    const float a = p * static_cast<float>(h.samples[k]) * static_cast<float>(kWeight[k]);
    const uint32_t ak = TruncateToUnsigned(a);
    const uint32_t bk = TruncateToUnsigned(a * ((1 - beta) * kShare[k] + beta * (1 - kShare[k])));
    n += h.weight[k];
    a_sum += ak;
    b_sum += bk;
    // Sums run modulo 2^32 in unsigned arithmetic, so negative defocus values add up correctly as
    // long as the total fits in 32 signed bits.
    x += static_cast<uint32_t>(h.defocus[k]) * ak;
    y += static_cast<uint32_t>(h.defocus[k]) * bk;
  }
  const auto xs = static_cast<int32_t>(x);
  const auto ys = static_cast<int32_t>(y);
  const int32_t x16 =
      a_sum != 0 ? Divide(static_cast<int32_t>(x * 16), static_cast<int32_t>(a_sum)) : xs;
  const int32_t y16 =
      b_sum != 0 ? Divide(static_cast<int32_t>(y * 16), static_cast<int32_t>(b_sum)) : ys;
  Estimate e{};
  e.contrastOk = h.contrastOk;
  // Without samples there is no mean: the entry stays zero except for its contrast count.
  if (a_sum == 0) {
    return e;
  }
  e.strength = (n + 8) >> 4;
  e.samples = a_sum;
  e.shift16 = x16;
  const uint32_t ay = static_cast<uint32_t>(std::abs(y16));
  // Both means are in sixteenths. Up to 10 units of defocus the plain mean stands, from 20 on the
  // favoured one replaces it, and between them they are mixed so that the result does not jump.
  if (b_sum != 0 && ay >= 161) {
    if (ay >= 320) {
      e.shift16 = y16;
    } else {
      // The mixing factor has 10 fractional bits: ay = 240, a defocus of 15, gives 81920 / 160 =
      // 512, an even mix.
      const uint32_t f = (ay * 1024 - 163840) / 160;
      const uint32_t mixed =
          f * static_cast<uint32_t>(y16) + (1024 - f) * static_cast<uint32_t>(x16);
      e.shift16 = static_cast<int32_t>(mixed) >> 10;
    }
  }
  return e;
}

// Fills the estimates for both window sizes, each stored at its window's top-left tile, and then
// copies the kind totals to the output, where Flare and WriteTileResults read them.
void FocusMap(Context& c) {
  for (int level = 0; level < 2; ++level) {
    const int32_t f = c.windowSize[level];
    if (f < 1) {
      continue;
    }
    if (f == 1) {
      for (uint32_t t = 0; t < Tiles(c); ++t) {
        c.output.estimates[level][t] = SummarizeTile(c.tileBins[t], c.estimatorGain);
      }
      continue;
    }
    // A window larger than the grid shrinks to it, so one estimate is still made.
    const int fx = std::min<int>(f, c.tilesX);
    const int fy = std::min<int>(f, c.tilesY);
    for (int r = 0; r + fy <= c.tilesY; ++r) {
      for (int col = 0; col + fx <= c.tilesX; ++col) {
        TileBins merged{};
        for (int i = r; i < r + fy; ++i) {
          for (int j = col; j < col + fx; ++j) {
            const TileBins& tile = c.tileBins[i * c.tilesX + j];
            if (tile.contrastOk == 0) {
              continue;
            }
            // In a merged window this is a count of usable tiles, not a flag. WriteTileResults
            // compares it with half the window's area.
            merged.contrastOk += 1;
            for (int k = 0; k < kBins; ++k) {
              merged.weight[k] += tile.weight[k];
              merged.samples[k] += tile.samples[k];
              // Holds a sum weighted by samples until the division after the loops turns it back
              // into a mean.
              merged.defocus[k] =
                  static_cast<int32_t>(static_cast<uint32_t>(merged.defocus[k]) +
                                       static_cast<uint32_t>(tile.defocus[k]) * tile.samples[k]);
            }
          }
        }
        for (int k = 0; k < kBins; ++k) {
          const auto count = static_cast<int32_t>(merged.samples[k]);
          if (count != 0) {
            // Half the count, with the sum's sign, rounds the mean half away from zero: 7 over 2
            // gives 4 and -7 over 2 gives -4.
            const int32_t half = merged.defocus[k] >= 0 ? count >> 1 : -(count >> 1);
            merged.defocus[k] = Divide(
                static_cast<int32_t>(static_cast<uint32_t>(merged.defocus[k]) + half), count);
          }
        }
        const int index = r * c.tilesX + col;
        if (index < static_cast<int>(kMaxTiles)) {
          c.output.estimates[level][index] = SummarizeTile(merged, c.estimatorGain);
        }
      }
    }
  }
  if (c.pattern >= kModes) {
    return;
  }
  const int kinds = Interleaved(c.pattern) ? 4 : 2;
  for (uint32_t t = 0; t < Tiles(c); ++t) {
    for (int i = 0; i < kinds; ++i) {
      c.output.phaseSums[t].count[i] = c.phaseSums[t].count[i];
      c.output.phaseSums[t].meanSum[i] = c.phaseSums[t].meanSum[i];
      c.output.phaseSums[t].pixelSum[i] = c.phaseSums[t].pixelSum[i];
    }
  }
}

/// How far the two pixel sums of the tile's kinds disagree, or -1 when no kind has enough sites.
float GainError(uint32_t mode, const PhaseSums& p) {
  static constexpr int kKinds[kModes][5] = {
      {0, 1, -1}, {0, 1, 2, 3, -1}, {0, -1}, {0, 1, 2, 3, -1}, {1, 3, -1}};
  if (mode >= kModes) {
    return -1;
  }
  float worst = -1;
  for (int i = 0; i < 5 && kKinds[mode][i] >= 0; ++i) {
    const int k = kKinds[mode][i];
    // A kind needs at least 65 sites to count. A meanSum of 1100 against a pixelSum of 1000 is
    // then an error of about 0.1, and the largest among the mode's kinds is returned.
    if (p.count[k] > 64 && p.meanSum[k] != 0 && p.pixelSum[k] != 0) {
      worst = std::max(
          worst,
          std::abs(static_cast<float>(p.meanSum[k]) / static_cast<float>(p.pixelSum[k]) - 1));
    }
  }
  return worst;
}

void Flare(Context& c) {
  Output::Flare& flare = c.output.flare;
  std::memcpy(flare.percentiles, c.flareSettings.flarePercentiles, sizeof flare.percentiles);
  if (c.flareSettings.flareEnable == 0) {
    return;
  }
  // New values go behind those that RunJob kept from before the job, and the sort below ranks both
  // together. Further tiles are dropped once the array is full.
  for (uint32_t t = 0; t < Tiles(c) && flare.count < kMaxFlareValues; ++t) {
    const float g = GainError(c.pattern, c.output.phaseSums[t]);
    if (!(g < 0)) {
      flare.values[flare.count++] = g;
    }
  }
  if (flare.count > 0) {
    std::sort(flare.values, flare.values + flare.count, [](float a, float b) { return a < b; });
    for (int k = 0; k < 5; ++k) {
      // Nearest rank: percentile 50 of 11 values picks index 6. Percentile 100 would give 11, one
      // past the end, so the index is held to the last value.
      uint32_t i = (uint32_t{flare.percentiles[k]} * flare.count + 50) / 100;
      if (i >= flare.count) {
        i = flare.count - 1u;
      }
      flare.percentileValues[k] = flare.values[i];
    }
  }
  flare.level = 0;
  // Levels build on each other: all five percentile values must reach a level's thresholds, and
  // the first level that fails ends the climb. A negative threshold makes its level unreachable.
  for (int level = 0; level < 4; ++level) {
    bool passes = true;
    for (int k = 0; k < 5 && passes; ++k) {
      const float threshold = c.flareSettings.flareThresholds[level][k];
      passes = threshold >= 0 && flare.percentileValues[k] >= threshold;
    }
    if (!passes) {
      break;
    }
    flare.level = static_cast<uint8_t>(level + 1);
  }
}

// Falls in straight pieces from 40 at distance 8 to 20 at 16 and 10 at 32: a distance of 12 gives
// 30 and 24 gives 15.
float NoiseFactor(float d) {
  if (d <= 8) {
    return 40;
  }
  if (d <= 16) {
    return 40 + (d - 8) / 8 * (20 - 40);
  }
  if (d <= 32) {
    return 20 + (d - 16) / 16 * (10 - 20);
  }
  return 10;
}

void WriteTileResults(Context& c) {
  // Depends on the level that Flare has just set: with flare present the stricter of the two
  // limits applies.
  const float limit = c.output.flare.level != 0 ? std::min(c.gainErrorLimit, c.gainErrorLimitFlare)
                                                : c.gainErrorLimit;
  for (int level = 0; level < 2; ++level) {
    const int32_t f = c.windowSize[level];
    // FocusMap shrinks an oversized window, but here it is skipped, so its estimate reaches no
    // tile result.
    if (f < 1 || f > c.tilesY) {
      continue;
    }
    const float zero = -0.5f * c.shiftGain * c.shiftOffset * c.defocusGain;
    const float lens = static_cast<float>(static_cast<int32_t>(c.output.lensPosition));
    const uint32_t half = static_cast<uint32_t>(f * f) >> 1;
    const NoiseTest& noise = c.noiseTest[level];
    for (int r = 0; r + f <= c.tilesY; ++r) {
      for (int col = 0; col + f <= c.tilesX; ++col) {
        const int t = r * c.tilesX + col;
        const Estimate& e = c.output.estimates[level][t];
        const float v = static_cast<float>(e.shift16) / 16;
        const float g = GainError(c.pattern, c.output.phaseSums[t]);
        uint8_t status = 0;
        if (c.lowContrastCheck != 0 && e.contrastOk == 0) {
          status |= kStatusLowContrast;
        }
        if (c.rangeCheck != 0) {
          const float target = v + lens;
          if (target >= static_cast<float>(c.rangeMax) ||
              (e.shift16 >= -1024 && target <= static_cast<float>(c.rangeMin))) {
            status |= kStatusOutOfRange;
          }
        }
        if (noise.enabled != 0) {
          const uint32_t n = e.strength / std::max<uint32_t>(noise.strengthDivisor, 1);
          // Demands more samples for strong estimates and for those close to `zero`: n = 16 near
          // it gives 40 * 4 = 160, and a requiredGain of 256 leaves that unchanged.
          const uint32_t root = TruncateToUnsigned(
              NoiseFactor(std::abs(v - zero)) * std::sqrt(static_cast<float>(n)) + 0.5f);
          const uint32_t required = (noise.requiredGain * root) >> 8;
          if ((n < noise.minStrength && e.samples < noise.minSamples) || e.samples < required) {
            status |= kStatusNoise;
          }
        }
        if (c.gainErrorCheck != 0 && g >= limit) {
          status |= kStatusGainError;
        }
        const bool usable =
            (status & (kStatusLowContrast | kStatusOutOfRange | kStatusNoise | kStatusGainError)) ==
            0;
        const uint8_t tag = static_cast<uint8_t>(level << kStatusLevelShift);
        // A window of one tile replaces the whole record, failed tests included, so at the second
        // level it overwrites what the first one wrote.
        if (f == 1) {
          Measurement& m = c.output.results[t].focusEngine;
          m = {e.strength, e.samples,
               v,          g,
               0,          static_cast<uint8_t>(status | (usable ? kStatusValid : 0) | tag),
               {}};
          continue;
        }
        // A larger window that fails writes nothing. Its gain error is not tested here because it
        // comes from the top-left tile alone; each tile's own flag decides below.
        if ((status & (kStatusLowContrast | kStatusOutOfRange | kStatusNoise)) != 0) {
          continue;
        }
        for (int i = r; i < r + f; ++i) {
          for (int j = col; j < col + f; ++j) {
            Measurement& m = c.output.results[i * c.tilesX + j].focusEngine;
            const uint8_t old = m.status;
            // A tile flagged for low contrast may borrow the window's estimate only if more than
            // half the window has contrast: at least 3 tiles of a 2 by 2 window.
            const bool may =
                c.ignoreStatus != 0 || ((old & kStatusGainError) == 0 &&
                                        ((old & kStatusLowContrast) == 0 || e.contrastOk > half));
            const bool unset = (old & kStatusValid) == 0;
            // A tile without a valid result takes any estimate. Otherwise preference 0 keeps the
            // larger defocus and 1 the smaller, and other values leave the earlier one in place.
            const bool wins = unset || (c.preference == 0 && m.defocus < v) ||
                              (c.preference == 1 && v < m.defocus);
            if (may && wins) {
              m.a = e.strength;
              m.b = e.samples;
              m.defocus = v;
              m.status = static_cast<uint8_t>((old & 0x33) | kStatusValid | tag);
            }
          }
        }
      }
    }
  }
}

// Interpolates linearly over eight points with rising x and stays flat beyond both ends. Between
// (10, 1) and (20, 3), v = 15 gives 2.
float CurveAt(const TuningPoint* p, float v) {
  int i = 7;
  for (int k = 1; k <= 6; ++k) {
    if (p[k].x > v) {
      i = k;
      break;
    }
  }
  // Two points at the same x would divide by 0, so the left one's value is used.
  if (p[i].x == p[i - 1].x) {
    return p[i - 1].y;
  }
  const float t = std::clamp((v - p[i - 1].x) / (p[i].x - p[i - 1].x), 0.0f, 1.0f);
  return t * p[i].y + (1 - t) * p[i - 1].y;
}

void Blend(Context& c) {
  const SensorTuning& tuning = c.sensorTuning;
  if (tuning.blendEnabled == 0 || c.correlationEnable == 0) {
    return;
  }
  for (uint32_t t = 0; t < Tiles(c); ++t) {
    Measurement& fe = c.output.results[t].focusEngine;
    const Measurement& corr = c.output.results[t].correlation;
    if (tuning.blendNeedsCorrelation != 0 && (corr.status & kStatusValid) == 0) {
      fe.status = static_cast<uint8_t>((fe.status & ~kStatusValid) | kStatusNoCorrelation);
    }
    if ((fe.status & kStatusValid) == 0) {
      continue;
    }
    const float h = fe.defocus;
    const float cd = corr.defocus;
    // Estimates of opposite sign are not averaged; the bin defocus stands as it is.
    if ((h > 0 && cd < 0) || (h < 0 && cd > 0)) {
      continue;
    }
    const float a = std::abs(h);
    // A defocus within 1 of focus is left alone, which also keeps the division by `a` below away
    // from 0.
    if (a <= 1) {
      continue;
    }
    const float b = std::abs(cd);
    float e;
    float ratio;
    if (b > a) {
      e = CurveAt(tuning.exponentCurveFar, a);
      ratio = b / a;
    } else {
      e = CurveAt(tuning.exponentCurveNear, a);
      ratio = a / (b == 0 ? 1 : b);
    }
    const float w =
        std::pow(ratio, e) * CurveAt(tuning.confidenceCurve, static_cast<float>(corr.a));
    fe.d = w;
    // `w` is the correlation's share: with h = 2, cd = 4, an exponent of 1 and a confidence of
    // 0.25, w is 0.5 and the result 3.
    fe.defocus = h * (1 - w) + w * cd;
  }
}

}  // namespace

// Each step reads what the one before left in the record, so the order is fixed: bins are rescaled
// before they are averaged, kind totals reach the output before Flare ranks their errors, and the
// flare level is known before the gain test. Blend comes last because it changes only results
// already marked valid.
void TileResults(Context& c) {
  RescaleBins(c);
  BinTiles(c);
  FocusMap(c);
  Flare(c);
  WriteTileResults(c);
  Blend(c);
}

}  // namespace sim::pdaf::stages
