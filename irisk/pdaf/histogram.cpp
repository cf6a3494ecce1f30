// The scene's defocus histogram. A sample's mass is taken as spread evenly over (location - 4,
// location] of its bin; every percentile below follows that convention.

#include "irisk/pdaf/histogram.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/arithmetic.h"

namespace irisk::PDAF {

// Keeps weighted samples in fixed bins and turns them into locations and percentages. Bin
// locations are set once here; every later operation changes only the masses. Cumulative sums,
// totals and the occupied range are derived data: WeightedSum and offset finish by calling
// refresh, while filter leaves them stale until the caller does. The percentile queries read this
// derived data, so they need a refresh after any change to the bins. Both filter and offset
// overwrite the shared scratch copy, so they must not overlap on one object.
Histogram::Histogram() {
  std::memset(bins, 0, sizeof bins);
  std::memset(scratch, 0, sizeof scratch);
  for (int k = 0; k < kBins; ++k) {
    bins[k].location = kBinWidth * static_cast<float>(k - kCentreBin);
    scratch[k].location = bins[k].location;
  }
  firstBin = 0;
  binLimit = kBins;
  minLocation = maxLocation = sampleCount = 0.0f;
  totalWeight = totalCount = totalScaledCount = 0.0f;
}

// Leaves sampleCount alone, which lets offset rebuild the bins without losing it; refresh could
// not restore it.
void Histogram::ClearAccumulators() {
  for (Bin& b : bins) {
    b.weight = b.count = b.scaledCount = 0.0f;
    b.cumulativeCount = b.cumulativeScaledCount = 0.0f;
  }
}

void Histogram::reset() {
  ClearAccumulators();
  minLocation = maxLocation = sampleCount = 0.0f;
  totalWeight = totalCount = totalScaledCount = 0.0f;
}

void Histogram::refresh() {
  minLocation = maxLocation = 0.0f;
  float cumulative = 0.0f;
  float cumulativeScaled = 0.0f;
  float weight = 0.0f;
  bool seen = false;
  for (Bin& b : bins) {
    cumulative += b.count;
    cumulativeScaled += b.scaledCount;
    weight += b.weight;
    b.cumulativeCount = cumulative;
    b.cumulativeScaledCount = cumulativeScaled;
    // The range runs from the first to the last bin with a nonzero count, and stays 0 to 0 when
    // there is none. Weight and scaledCount do not widen it.
    if (b.count != 0.0f) {
      maxLocation = b.location;
      if (!seen) {
        minLocation = b.location;
        seen = true;
      }
    }
  }
  totalWeight = weight;
  totalCount = bins[kBins - 1].cumulativeCount;
  totalScaledCount = bins[kBins - 1].cumulativeScaledCount;
}

void Histogram::GetBinsForLocation(float x, int* bin, float* fraction) const {
  // floor(x / 4) + 46, written so that an exact negative multiple of 4 lands one bin lower with
  // fraction 1. Far-off and NaN locations saturate into the end bins.
  const int64_t q = base::SaturatingCast<int32_t>((x >= 0.0f ? x : -x) * 0.25f);
  int64_t b = x >= 0.0f ? q + kCentreBin : kCentreBin - 1 - q;
  if (b < firstBin) {
    b = firstBin;
  } else {
    // Stopping at binLimit - 2 keeps bin + 1 valid for callers. For x = 200 the bin becomes 91 and
    // the fraction is clamped to 1, so everything falls to bin 92 at 184.
    b = std::min<int64_t>(b, binLimit - 2);
  }
  float f = (x - kBinWidth * static_cast<float>(b - kCentreBin)) * 0.25f;
  f = f > 0.0f ? (f > 1.0f ? 1.0f : f) : 0.0f;
  *bin = static_cast<int>(b);
  *fraction = f;
}

void Histogram::WeightedSum(const Histogram* histograms, const float* weights, unsigned long n,
                            Histogram& out) {
  // Clears out before any input is read, so out must not be one of the histograms.
  out.reset();
  if (n == 0) {
    return;
  }
  for (unsigned long i = 0; i < n; ++i) {
    const float w = weights[i];
    if (w == 0.0f) {
      continue;
    }
    for (int k = 0; k < kBins; ++k) {
      out.bins[k].weight += w * histograms[i].bins[k].weight;
      out.bins[k].count += w * histograms[i].bins[k].count;
      out.bins[k].scaledCount += w * histograms[i].bins[k].scaledCount;
    }
    out.sampleCount += w * histograms[i].sampleCount;
  }
  out.refresh();
}

void Histogram::filter() {
  std::memcpy(scratch, bins, sizeof bins);
  for (Bin& b : bins) {
    b.weight = b.count = b.scaledCount = 0.0f;
    b.cumulativeCount = b.cumulativeScaledCount = 0.0f;
  }
  for (int k = 0; k < kBins; ++k) {
    const bool left = k > 0 && scratch[k - 1].count != 0.0f;
    const bool right = k < kBins - 1 && scratch[k + 1].count != 0.0f;
    // What a bin keeps and what it gives away add up to its old mass. Neighbouring counts 4 and 8
    // with empty bins around them become 3 + 2 = 5 and 6 + 1 = 7, still 12 in total.
    const float keep = left && right ? 0.5f : (left || right ? 0.75f : 1.0f);
    float Bin::*series[] = {&Bin::weight, &Bin::count, &Bin::scaledCount};
    for (float Bin::*s : series) {
      const float v = scratch[k].*s;
      if (left) {
        bins[k - 1].*s += v / 4.0f;
      }
      if (right) {
        bins[k + 1].*s += v / 4.0f;
      }
      bins[k].*s += keep * v;
    }
  }
}

void Histogram::offset(float d) {
  if (d == 0.0f) {
    return;
  }
  std::memcpy(scratch, bins, sizeof bins);
  ClearAccumulators();
  for (const Bin& s : scratch) {
    if (s.weight == 0.0f) {
      continue;  // a bin without weight is dropped, its count included
    }
    int b;
    float f;
    // Splits the mass linearly between two bins: a sample at 4 moved by 2 lands at 6, half in the
    // bin at 4 and half in the bin at 8. Mass pushed past either end collects in the end bin.
    GetBinsForLocation(s.location + d, &b, &f);
    bins[b].weight += (1.0f - f) * s.weight;
    bins[b].count += (1.0f - f) * s.count;
    bins[b].scaledCount += (1.0f - f) * s.scaledCount;
    bins[b + 1].weight += f * s.weight;
    bins[b + 1].count += f * s.count;
    bins[b + 1].scaledCount += f * s.scaledCount;
  }
  refresh();
}

float Histogram::Total(unsigned series) const {
  return series == 0 ? totalCount : totalScaledCount;
}

float Histogram::Value(const Bin& b, unsigned series) {
  return series == 0 ? b.count : b.scaledCount;
}

float Histogram::getLocationOfPercentile(float p, float* balance, unsigned series) const {
  p = p < 0.0f ? 0.0f : (p > 100.0f ? 100.0f : p);
  const float total = Total(series);
  if (total == 0.0f) {
    if (balance != nullptr) {
      *balance = 0.0f;
    }
    return 0.0f;
  }
  const float target = total * p / 100.0f;
  float before = 0.0f;
  for (int k = 0; k < kBins; ++k) {
    const float v = Value(bins[k], series);
    // The strict comparison passes over empty bins, so v is nonzero in the division. With counts
    // of 10 at 4 and 10 at 8, p = 75 gives target 15, f = 0.5, location 6 and balance min(15, 5) =
    // 5.
    if (before + v > target) {
      const float f = (target - before) / v;
      const float location = bins[k].location - kBinWidth * (1.0f - f);
      const float below = before + f * v;
      float above = (1.0f - f) * v;
      for (int j = k + 1; j < kBins; ++j) {
        above += Value(bins[j], series);
      }
      if (balance != nullptr) {
        *balance = std::min(below, above);
      }
      // Spreading mass below a bin's location could give an answer up to 4 under the first
      // occupied bin; the clamp prevents that.
      return std::clamp(location, minLocation, maxLocation);
    }
    before += v;
  }
  if (balance != nullptr) {
    *balance = 0.0f;
  }
  return maxLocation;
}

float Histogram::getPercentileForLocation(float x, unsigned series) const {
  const float total = Total(series);
  if (total == 0.0f) {
    return 50.0f;
  }
  int b;
  float f;
  GetBinsForLocation(x, &b, &f);
  auto cumulative = [&](int k) {
    return series == 0 ? bins[k].cumulativeCount : bins[k].cumulativeScaledCount;
  };
  // Interpolating the cumulative sums inverts the percentile lookup: with counts of 10 at 4 and 10
  // at 8, x = 6 gives 15 of 20, or 75.
  return 100.0f * ((1.0f - f) * cumulative(b) + f * cumulative(b + 1)) / total;
}

float Histogram::getLocationOfTruncatedAverage(float p, unsigned series) const {
  const float total = Total(series);
  if (total == 0.0f) {
    return 0.0f;
  }
  const float target = total * p / 100.0f;
  float before = 0.0f;
  int k = 0;
  for (; k < kBins; ++k) {
    const float v = Value(bins[k], series);
    if (before + v > target) {
      break;
    }
    before += v;
  }
  if (k == kBins) {
    return 0.0f;
  }
  const float vk = Value(bins[k], series);
  const float f = (target - before) / vk;
  // Each bin counts by its series value times its weight, and the cut bin only by the share above
  // the cut, though still at its full location. Counts of 10 at 4 and 8 with weights 1 and 3 and p
  // = 25 give (20 + 240) / 35, about 7.4.
  float mass = (1.0f - f) * vk * bins[k].weight;
  float moment = mass * bins[k].location;
  for (int j = k + 1; j < kBins; ++j) {
    const float m = Value(bins[j], series) * bins[j].weight;
    mass += m;
    moment += m * bins[j].location;
  }
  return mass > 0.0f ? moment / mass : 0.0f;
}

}  // namespace irisk::PDAF
