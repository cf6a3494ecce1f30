// The output's tile results. The flare level comes from percentiles of the tiles' gain
// deviations (flare lifts one pixel of a pair more than the other). Each tile then takes the
// histogram defocus of its focus-map entry, flagged when the tile is flat, its target lies outside
// the lens range, its weight is too small for its strength, or its gain deviation suggests flare;
// binned levels paint their windows over the tiles they cover. Finally the histogram defocus is
// blended with the tile's correlation defocus, by the correlation's confidence and by how well the
// two agree.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/arithmetic.h"
#include "irisk/pdaf/engine/stage3.h"

namespace irisk::PDAF::PixelEngine {
namespace {

// Insertion sort by `CompareFloats`: at most 128 values, and it stays within the array whatever
// values the channel put in before the job.
void SortAscending(float* values, uint32_t count) {
  for (uint32_t i = 1; i < count; ++i) {
    const float v = values[i];
    uint32_t j = i;
    while (j > 0 && CompareFloats(&values[j - 1], &v) > 0) {
      values[j] = values[j - 1];
      j -= 1;
    }
    values[j] = v;
  }
}

// The weight a result needs for its strength shrinks with the defocus: 40 near focus, 20 at 16
// steps, 10 from 32 steps on.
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

struct LevelRun {
  Context& c;
  int level;
  float inFocus;  // the histogram defocus of zero disparity
  float lens;
  float gainLimit;

  uint8_t Flags(const Estimate& e, float v, float gainError) const {
    uint8_t flags = 0;
    if (c.lowContrastCheck != 0 && e.contrastOk == 0) {
      flags |= kStatusLowContrast;
    }
    if (c.rangeCheck != 0) {
      const float target = v + lens;
      if (target >= static_cast<float>(c.rangeMax) ||
          (e.shift16 >= -1024 && target <= static_cast<float>(c.rangeMin))) {
        flags |= kStatusOutOfRange;
      }
    }
    const NoiseTest& test = c.noiseTest[level];
    if (test.enabled != 0) {
      const float factor = NoiseFactor(std::fabs(v - inFocus));
      const uint32_t n = e.strength / std::max<uint32_t>(test.strengthDivisor, 1);
      const uint32_t required =
          (test.requiredGain *
           base::SaturatingCast<uint32_t>(factor * std::sqrt(static_cast<float>(n)) + 0.5f)) >>
          8;
      if ((n < test.minStrength && e.samples < test.minSamples) || e.samples < required) {
        flags |= kStatusNoise;
      }
    }
    if (c.gainErrorCheck != 0 && gainError >= gainLimit) {
      flags |= kStatusGainError;
    }
    return flags;
  }

  uint8_t LevelBits() const { return level == 1 ? uint8_t{1 << kStatusLevelShift} : uint8_t{0}; }

  // A window's result over the tiles it covers: a tile flagged for flare, or flat while the
  // window is mostly flat too, keeps its own unless the override is set.
  void Paint(uint32_t r, uint32_t col, uint32_t f, const Estimate& e, float v) const {
    const uint32_t half = (f * f) >> 1;
    for (uint32_t y = r; y < r + f; ++y) {
      for (uint32_t x = col; x < col + f; ++x) {
        const uint32_t u = y * c.tilesX + x;
        if (u >= kMaxTiles) {
          continue;
        }
        Measurement& m = c.output.results[u].focusEngine;
        const uint8_t flags = m.status;
        const bool may =
            c.ignoreStatus != 0 || ((flags & kStatusGainError) == 0 &&
                                    ((flags & kStatusLowContrast) == 0 || e.contrastOk > half));
        const bool better = (flags & kStatusValid) == 0 || (c.preference == 0 && m.defocus < v) ||
                            (c.preference == 1 && m.defocus > v);
        if (may && better) {
          m.a = e.strength;
          m.b = e.samples;
          m.defocus = v;
          m.status = static_cast<uint8_t>((flags & 0x33) | kStatusValid | LevelBits());
        }
      }
    }
  }

  void Run() const {
    const int32_t f = c.windowSize[level];
    if (f < 1 || f > c.tilesY) {
      return;
    }
    const auto size = static_cast<uint32_t>(f);
    constexpr uint8_t kBlocking = kStatusLowContrast | kStatusOutOfRange | kStatusNoise;
    for (uint32_t r = 0; r + size <= c.tilesY; ++r) {
      for (uint32_t col = 0; col + size <= c.tilesX; ++col) {
        const uint32_t t = r * c.tilesX + col;
        if (t >= kMaxTiles) {
          return;
        }
        const Estimate& e = c.output.estimates[level][t];
        const float v = static_cast<float>(e.shift16) / 16;
        const float g = TileGainDeviation(c.pattern, c.output.phaseSums[t]);
        const uint8_t flags = Flags(e, v, g);
        if (size == 1) {
          Measurement& m = c.output.results[t].focusEngine;
          m = Measurement{.a = e.strength, .b = e.samples, .defocus = v, .c = g, .d = 0};
          m.status = static_cast<uint8_t>(flags | (flags == 0 ? kStatusValid : 0) | LevelBits());
        } else if ((flags & kBlocking) == 0) {
          Paint(r, col, size, e, v);
        }
      }
    }
  }
};

}  // namespace

void MeasureFlare(Context& c) {
  Output::Flare& flare = c.output.flare;
  const FlareSettings& s = c.flareSettings;
  std::memcpy(flare.percentiles, s.flarePercentiles, sizeof flare.percentiles);
  if (s.flareEnable == 0) {
    return;
  }
  // The channel's values for the region's other tiles come first; this chunk's follow them.
  flare.count = std::min<uint16_t>(flare.count, kMaxFlareValues);
  for (uint32_t t = 0; t < GridTiles(c) && flare.count < kMaxFlareValues; ++t) {
    const float g = TileGainDeviation(c.pattern, c.output.phaseSums[t]);
    if (!(g < 0)) {
      flare.values[flare.count++] = g;
    }
  }
  const uint32_t count = flare.count;
  if (count > 0) {
    SortAscending(flare.values, count);
    for (int k = 0; k < 5; ++k) {
      const uint32_t i = std::min((uint32_t{flare.percentiles[k]} * count + 50) / 100, count - 1);
      flare.percentileValues[k] = flare.values[i];
    }
  }
  uint8_t level = 0;
  for (int row = 0; row < 4; ++row) {
    bool passes = true;
    for (int k = 0; k < 5 && passes; ++k) {
      const float threshold = s.flareThresholds[row][k];
      passes = threshold >= 0 && flare.percentileValues[k] >= threshold;
    }
    if (!passes) {
      break;
    }
    level = static_cast<uint8_t>(row + 1);
  }
  flare.level = level;
}

void FillTileResults(Context& c) {
  const float limit = c.output.flare.level != 0 ? std::min(c.gainErrorLimit, c.gainErrorLimitFlare)
                                                : c.gainErrorLimit;
  const float inFocus = -0.5f * c.shiftGain * c.shiftOffset * c.defocusGain;
  const auto lens = static_cast<float>(static_cast<int32_t>(c.output.lensPosition));
  for (int level = 0; level < 2; ++level) {
    LevelRun{.c = c, .level = level, .inFocus = inFocus, .lens = lens, .gainLimit = limit}.Run();
  }
}

void BlendTileResults(Context& c) {
  const SensorTuning& tuning = c.sensorTuning;
  if (tuning.blendEnabled == 0 || c.correlationEnable == 0) {
    return;
  }
  for (uint32_t t = 0; t < GridTiles(c); ++t) {
    Measurement& m = c.output.results[t].focusEngine;
    const Measurement& corr = c.output.results[t].correlation;
    if (tuning.blendNeedsCorrelation != 0 && (corr.status & kStatusValid) == 0) {
      m.status = static_cast<uint8_t>((m.status & ~kStatusValid) | kStatusNoCorrelation);
    }
    if ((m.status & kStatusValid) == 0) {
      continue;
    }
    const float h = m.defocus;
    const float k = corr.defocus;
    if ((h > 0 && k < 0) || (h < 0 && k > 0)) {
      continue;  // the two disagree on the direction
    }
    const float a = std::fabs(h);
    if (a <= 1) {
      continue;
    }
    const float b = std::fabs(k);
    float exponent;
    float ratio;
    if (b > a) {
      exponent = CurveValue(tuning.exponentCurveFar, a);
      ratio = b / a;
    } else {
      exponent = CurveValue(tuning.exponentCurveNear, a);
      ratio = a / (b == 0 ? 1 : b);
    }
    const float w =
        std::pow(ratio, exponent) * CurveValue(tuning.confidenceCurve, static_cast<float>(corr.a));
    m.d = w;
    m.defocus = h * (1 - w) + w * k;
  }
}

void RunStage3(Context& c) {
  if (c.correlationEnable != 0) {
    if (c.requireValidEntries != 0) {
      ScreenBandResults(c);
    }
    CorrelateTiles(c);
  }
  NormaliseBins(c);
  BuildTileHistograms(c);
  BuildFocusMap(c);
  MeasureFlare(c);
  FillTileResults(c);
  BlendTileResults(c);
}

}  // namespace irisk::PDAF::PixelEngine
