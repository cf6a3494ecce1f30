#include "irisk/depth/gms_line_fitting.h"

#include <cmath>
#include <utility>

#include "irisk/depth/gms_work_areas.h"

namespace irisk {

namespace {

/// A distance as a sort key: millionths, saturating at both ends.
uint32_t KeyOf(double value) {
  const double scaled = value * 1000000.0;
  if (!(scaled > 0.0)) {
    return 0;
  }
  if (scaled >= 4294967295.0) {
    return 4294967295u;
  }
  return static_cast<uint32_t>(scaled);
}

constexpr unsigned kKept = 270;  // the samples left when the farthest tenth is dropped

}  // namespace

sUnpackedGMSPoint UnpackGMSPoint(const sCIspGMSPoint& point) {
  sUnpackedGMSPoint p{};
  p.x = static_cast<float>(2 * point.x());
  p.y = static_cast<float>(2 * point.y());
  p.dx = static_cast<float>(point.dx() * 0.03125 - 56.0 - 0.5);
  const uint32_t dy = point.dy();
  p.dy = static_cast<float>((dy <= 4095 ? dy * 0.03125 : (8192.0 - dy) * -0.03125) - 0.5);
  return p;
}

void GMSRadixSort(unsigned first, unsigned last, sUnpackedGMSPoint* points, double* keys,
                  uint32_t bit) {
  while (bit != 0 && first < last) {
    unsigned i = first;
    unsigned j = last;
    // Elements whose key has the bit clear go first.
    while (true) {
      while (i < j && (KeyOf(keys[i]) & bit) == 0) {
        ++i;
      }
      while (i < j && (KeyOf(keys[j - 1]) & bit) != 0) {
        --j;
      }
      if (i >= j) {
        break;
      }
      std::swap(points[i], points[j - 1]);
      std::swap(keys[i], keys[j - 1]);
    }
    GMSRadixSort(first, i, points, keys, bit >> 1);
    first = i;
    bit >>= 1;
  }
}

void GMSLineFittingCalcScaleOffset(unsigned count, const sCIspGMSPoint* points, double scale,
                                   unsigned splitX, unsigned splitY, double* shift,
                                   double* multiplier, double* offset, bool* shiftValid,
                                   bool* multiplierValid, bool* offsetValid) {
  *shiftValid = *multiplierValid = *offsetValid = true;
  auto* samples = static_cast<sUnpackedGMSPoint*>(GMSWorkArea(1));
  auto* distances = static_cast<double*>(GMSWorkArea(0));
  if (count < kLineFitMinPoints || points == nullptr || samples == nullptr ||
      distances == nullptr) {
    *shiftValid = *multiplierValid = *offsetValid = false;
    return;
  }
  const float step = static_cast<float>(count) / 300.0f;
  for (unsigned j = 0; j < kLineFitSamples; ++j) {
    unsigned index = static_cast<unsigned>(static_cast<double>(step * static_cast<float>(j)) + 0.5);
    index = index < count ? index : count - 1;
    samples[j] = UnpackGMSPoint(points[index]);
  }
  // dy = a·y + b over n samples.
  auto slopeOver = [&](unsigned n, double* intercept) {
    double ySum = 0;
    double dySum = 0;
    for (unsigned j = 0; j < n; ++j) {
      ySum += samples[j].y;
      dySum += samples[j].dy;
    }
    const double yMean = ySum / n;
    const double dyMean = dySum / n;
    double num = 0;
    double den = 0;
    for (unsigned j = 0; j < n; ++j) {
      num += (samples[j].y - yMean) * (samples[j].dy - dyMean);
      den += (samples[j].y - yMean) * (samples[j].y - yMean);
    }
    const double a = den != 0 ? num / den : 0.0;
    if (intercept != nullptr) {
      *intercept = dyMean - yMean * a;
    }
    return a;
  };
  double b = 0;
  const double a = slopeOver(kLineFitSamples, &b);
  const double norm = std::sqrt(a * a + 1);
  for (unsigned j = 0; j < kLineFitSamples; ++j) {
    distances[j] = std::fabs(b + a * samples[j].y - samples[j].dy) / norm;
  }
  GMSRadixSort(0, kLineFitSamples, samples, distances, 0x80000000u);
  const double slope = slopeOver(kKept, nullptr);

  const float ex = static_cast<float>(splitX + 8);
  const float ey = static_cast<float>(splitY + 8);
  unsigned regions[5] = {};
  unsigned lowSaturated = 0;
  unsigned highSaturated = 0;
  double dySum = 0;
  for (unsigned j = 0; j < kKept; ++j) {
    const sUnpackedGMSPoint& p = samples[j];
    ++regions[(p.x < ex ? 0 : 1) + (p.y < ey ? 0 : 2)];
    if (0.5f * ex < p.x && p.x < 1.5f * ex && 0.5f * ey < p.y && p.y < 1.5f * ey) {
      ++regions[4];
    }
    lowSaturated += std::fabs(p.dx + 35.0f) < 5.0f;
    highSaturated += std::fabs(p.dx - 50.0f) < 5.0f;
    dySum += p.dy;
  }
  const float threshold = 180.0f / step;
  unsigned covered = 0;
  for (unsigned r : regions) {
    covered += static_cast<float>(r) > threshold;
  }
  if (covered < 3) {
    *shiftValid = *multiplierValid = *offsetValid = false;
    return;
  }
  double limitedSlope = slope;
  if (std::fabs(slope) > 0.03) {
    limitedSlope = slope > 0 ? 0.03f : -0.03f;
  }
  double meanDy = dySum / kKept;
  if (meanDy > 4.5) {
    meanDy = 4.5;
  } else if (meanDy < -4.5) {
    meanDy = -4.5;
  }
  double shiftTerm = 0;
  if (static_cast<float>(lowSaturated) / kKept > 0.05f) {
    shiftTerm = 4.5;
  } else if (static_cast<float>(highSaturated) / kKept > 0.05f) {
    shiftTerm = -4.5;
  }
  *offsetValid = !(std::fabs(meanDy) < 0.3f);
  *multiplierValid = !(std::fabs(slope) < 0.0005f);
  *shiftValid = shiftTerm != 0;
  if (*offsetValid) {
    *offset = meanDy * scale;
  }
  if (*multiplierValid) {
    *multiplier = limitedSlope + 1;
  }
  if (*shiftValid) {
    *shift = shiftTerm * scale;
  }
}

}  // namespace irisk
