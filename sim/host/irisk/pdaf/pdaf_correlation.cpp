// The correlation records' screening and the tile correlation: each record's normalised
// cross-correlation peak and noise contrast, then per tile the records of a window of tiles added
// and fitted again; the peak's shift becomes the tile's correlation defocus.
#include <algorithm>
#include <cmath>

#include "sim/host/irisk/pdaf/pdaf_kernel_stages.h"

namespace sim::pdaf::stages {

namespace {

/// Variance over mean of both signals of a window's unshifted pair, over the noise gain.
uint32_t NoiseContrast(const Context& c, const CorrelationEntry& e, float scale) {
  // A record's moments are indexed by shift minus `shiftMin`, so entry 8 is shift 0 when the range
  // starts at -8.
  const ShiftMoments& m = e.moments[8];
  const float n = static_cast<float>(e.count);
  const float d = e.count == 0 ? 1.0f : n;
  const float mean_l = m.sumA / d;
  const float mean_r = m.sumB / d;
  const float sl = mean_l * n;
  const float sr = mean_r * n;
  float denom_l = sl * static_cast<float>(c.varianceNorm);
  float denom_r = sr * static_cast<float>(c.varianceNorm);
  if (denom_l == 0) {
    denom_l = 1;
  }
  if (denom_r == 0) {
    denom_r = 1;
  }
  // Each numerator is n times the variance and each denominator n times the mean times the norm,
  // so n cancels. Eight samples, four of 2 and four of 4, give (80 - 72) / 24 = 1/3 with a norm of
  // 1: variance 1 over mean 3.
  const float q = (m.sumAA - mean_l * sl) / denom_l + (m.sumBB - mean_r * sr) / denom_r;
  return TruncateToUnsigned(scale * q);
}

/// The normalised cross-correlation of every trial shift, its peak, and the peak's position
/// refined by a parabola through its neighbours; both 0 when the peak is rejected.
void FitCorrelationPeak(const Context& c, const CorrelationEntry& e, float& disparity,
                        float& confidence) {
  disparity = 0;
  confidence = 0;
  const float n = static_cast<float>(e.count);
  float ncc[kShifts];
  for (uint32_t k = 0; k < kShifts; ++k) {
    const ShiftMoments& m = e.moments[k];
    // These are n squared times the variances. Rounding or wrapped sums can turn them negative,
    // which would have no real square root, so such a shift counts as uncorrelated.
    const float vl = m.sumAA * n - m.sumA * m.sumA;
    const float vr = m.sumBB * n - m.sumB * m.sumB;
    if (vl < 0 || vr < 0) {
      ncc[k] = 0;
      continue;
    }
    double product = std::sqrt(static_cast<double>(vl)) * std::sqrt(static_cast<double>(vr));
    if (product == 0) {
      product = 1;
    }
    ncc[k] = static_cast<float>((m.sumAB * n - m.sumA * m.sumB) / product);
  }
  // `b` is the last trial index, capped to the array. A range of -8 to 7 gives b = 15 and a centre
  // of 8, which is shift 0.
  const int32_t b = std::min<int32_t>(c.shiftLimit - c.shiftMin, kShifts - 1);
  const int32_t centre = (b + 1) / 2;
  float best = -1;
  float lowest = 1;
  int32_t d = centre;
  for (int32_t k = 0; k <= b; ++k) {
    // The strict comparison keeps the lowest index among equal peaks.
    if (ncc[k] > best) {
      best = ncc[k];
      d = k;
    }
    if (ncc[k] < lowest) {
      lowest = ncc[k];
    }
  }
  bool rejected = best - lowest < c.estimatorLimits[3];
  if (c.estimatorOption != 0) {
    const float tolerance = c.estimatorLimits[0];
    // Looks for a rival local peak in the other half of the range, with bounds that keep both
    // neighbours inside the array. If there is none, `side` stays -1 and the margin is the peak
    // plus 1.
    if (d != 0 && d != 8 && d != 15) {
      float side = -1;
      const int32_t from = d < 8 ? 9 : 1;
      const int32_t to = d < 8 ? 14 : 7;
      for (int32_t k = from; k <= to; ++k) {
        if (ncc[k - 1] < ncc[k] + tolerance && ncc[k + 1] < ncc[k] + tolerance) {
          side = std::max(side, ncc[k]);
        }
      }
      rejected = rejected || best - side < c.estimatorLimits[1];
    }
    const float flat = c.estimatorLimits[2];
    // A peak level with both neighbours is rejected if it is also level with a point two steps
    // away. The bounds on `d` keep those points within the trial range.
    if (d >= 2 && d < b - 1 && ncc[d] < ncc[d - 1] + flat && ncc[d] < ncc[d + 1] + flat) {
      rejected = rejected || ncc[d] < ncc[d - 2] + flat || ncc[d] < ncc[d + 2] + flat;
    }
  }
  if (rejected) {
    return;
  }
  confidence = std::clamp(best, 0.0f, 1.0f);
  float x = static_cast<float>(d);
  if (d > 0 && d < b) {
    const float before = ncc[d - 1];
    const float at = ncc[d];
    const float after = ncc[d + 1];
    const float t = 2 * at - before - after;
    if (t != 0) {
      const float fd = static_cast<float>(d);
      // The vertex of the parabola through the three points. With d = 8 and values 0.5, 0.9 and
      // 0.7, t is 0.6 and x is about 8.17, so with a centre of 8 the disparity is about -0.33. A
      // peak at either end of the range stays unrefined.
      x = ((fd + 1) * (fd + 1) * (at - before) + fd * fd * (before - after) +
           (fd - 1) * (fd - 1) * (after - at)) /
          (2 * t);
    }
  }
  disparity = -2 * (x - static_cast<float>(centre));
}

int Directions(const Context& c) { return Interleaved(c.pattern) ? 2 : 1; }

// Fits each record on its own with the record's own estimator option. `valid` is only ever set
// here, so a record that fails keeps the value it came with.
void ScreenEntries(Context& c) {
  for (int d = 0; d < Directions(c); ++d) {
    const LineFilter& plan = c.lineFilter[d];
    const uint64_t entries =
        std::min<uint64_t>(uint64_t{plan.blockCount} * plan.windows, kMaxCorrelationEntries);
    for (uint64_t i = 0; i < entries; ++i) {
      CorrelationEntry& e = c.correlation[d][i];
      e.contrast = NoiseContrast(c, e, 65536.0f);
      FitCorrelationPeak(c, e, e.shift, e.confidence);
      if (e.confidence >= c.entryMinConfidence && e.contrast >= c.entryMinContrast) {
        e.valid = 1;
      }
    }
  }
}

// Added moments act as those of one longer window, so the tile's peak is fitted to the pooled
// samples and is not an average of separate peaks.
void AddEntry(CorrelationEntry& sum, const CorrelationEntry& e) {
  for (uint32_t k = 0; k < kShifts; ++k) {
    sum.moments[k].sumA += e.moments[k].sumA;
    sum.moments[k].sumAA += e.moments[k].sumAA;
    sum.moments[k].sumB += e.moments[k].sumB;
    sum.moments[k].sumAB += e.moments[k].sumAB;
    sum.moments[k].sumBB += e.moments[k].sumBB;
  }
  sum.count += e.count;
}

/// Adds the entries of the bands of band row `band_row` at window `column` of direction `d`.
void AddTileEntries(const Context& c, int d, uint32_t band_row, uint32_t column,
                    CorrelationEntry& sum, uint32_t& contrast) {
  const LineFilter& plan = c.lineFilter[d];
  const uint32_t cycle = plan.segments & 0xFFFF;
  const uint32_t count = plan.blockCount & 0xFFFF;
  if (column >= (plan.windows & 0xFFFF)) {
    return;
  }
  // Each tile row owns one cycle of bands: with 3 segments, row 2 takes bands 6 to 8, cut off at
  // the block count.
  for (uint32_t b = band_row * cycle; b < std::min((band_row + 1) * cycle, count); ++b) {
    const uint64_t index = uint64_t{plan.windows} * b + column;
    if (index >= kMaxCorrelationEntries) {
      break;
    }
    const CorrelationEntry& e = c.correlation[d][index];
    if (e.valid == 1 || c.requireValidEntries == 0) {
      AddEntry(sum, e);
      contrast += NoiseContrast(c, e, static_cast<float>(c.contrastWeight));
    }
  }
}

void CorrelateTiles(Context& c) {
  // The rival-peak and plateau tests are off for tile fits. This overwrites the context's option,
  // so the screening must have run before.
  c.estimatorOption = 0;
  // A window of 3 reaches one tile each way; so does 2, while 0 and 1 use the tile alone.
  const int h = c.tileWindow / 2;
  const uint32_t up = c.lineFilter[0].upsample;
  // Finer upsampling makes a shift step smaller: factors 1, 2 and 4 give a pitch of 4, 2 and 1.
  // The zero test avoids a division by zero.
  const float pitch = static_cast<float>(up == 0 || c.pattern >= kModes ? 0 : (8 / up) >> 1);
  const float gain_step = static_cast<float>(c.tileContrastHigh - c.tileContrastLow);
  const float span = c.tileMinConfidence == 1.0f ? 1.0f : 1.0f - c.tileMinConfidence;
  for (int ty = 0; ty < c.tilesY; ++ty) {
    for (int tx = 0; tx < c.tilesX; ++tx) {
      const int t = ty * c.tilesX + tx;
      CorrelationEntry sum{};
      uint32_t contrast = 0;
      for (int dy = -h; dy <= h; ++dy) {
        for (int dx = -h; dx <= h; ++dx) {
          const int x = tx + dx;
          const int y = ty + dy;
          if (x < 0 || x >= c.tilesX || y < 0 || y >= c.tilesY) {
            continue;
          }
          AddTileEntries(c, 0, y, x, sum, contrast);
          if (Directions(c) == 2) {
            // Column bands swap the roles: the tile's column picks the bands and its row picks the
            // window.
            AddTileEntries(c, 1, x, y, sum, contrast);
          }
        }
      }
      float s = 0;
      float q = 0;
      FitCorrelationPeak(c, sum, s, q);
      // The contrast needed falls as confidence rises, from the high limit at the minimum
      // confidence to the low one at 1. With limits 100 and 500, a minimum of 0.5 and q = 0.75, it
      // is 500 - 200 = 300. At or below the minimum the tile is rejected whatever this gives.
      const uint32_t needed =
          c.tileContrastHigh - TruncateToUnsigned((q - c.tileMinConfidence) * gain_step / span);
      const bool rejected = q <= c.tileMinConfidence || contrast <= needed;
      Measurement& m = c.output.results[t].correlation;
      m.a = TruncateToUnsigned(q * 1000);
      m.b = rejected ? 0 : contrast;
      m.defocus = c.defocusGain * (c.shiftGain * (s * pitch - c.shiftOffset));
      m.c = 0;
      m.d = 0;
      m.status = rejected ? kStatusRejected : kStatusAccepted;
    }
  }
}

}  // namespace

// Screening comes first because the tile sums then take only records marked valid; when validity
// is not required, every record counts and the separate fits are skipped.
void CorrelateBands(Context& c) {
  if (c.requireValidEntries != 0) {
    ScreenEntries(c);
  }
  CorrelateTiles(c);
}

}  // namespace sim::pdaf::stages
