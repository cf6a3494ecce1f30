// One table request: a 33-point curve on the default axis, by the direct formula or between the
// two gain tables around the effective gain; then the digital gain, which scales the variance by d
// and adds d (d - 1) times the variance at signal 0; then, for pixel values of a larger range, the
// curve moved onto that range and resampled; last, the caller's own axis.

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "base/arithmetic.h"
#include "irisk/services/CNoiseModel.h"

namespace irisk {
namespace {

constexpr uint16_t kUnitGain = 256;
constexpr uint16_t kTopTableGain = 4096;
constexpr uint32_t kSaturated = 0xFFFFFFFF;
// The most points that the resampling may drop: two must be left to draw a line through.
constexpr unsigned kMostDropped = kNoiseAxisPoints - 2;

using Curve = uint64_t[kNoiseAxisPoints];

float Unit16(uint64_t value) { return static_cast<float>(value) / 65536.0f; }

// The digital-gain step, in single precision with the results truncated. A gain of 0 leaves no
// signal and no noise.
void DigitalGainApply(Curve v, float d) {
  if (!(d > 0.0f)) {
    std::memset(v, 0, sizeof(Curve));
    return;
  }
  const float w0 = Unit16(v[0]);
  const float c0 = w0 * w0;
  v[0] = base::SaturatingCast<uint64_t>(d * 65536.0f * std::sqrt(c0));
  for (unsigned j = 1; j < kNoiseAxisPoints; ++j) {
    const float w = Unit16(v[j]);
    const float variance = c0 + (1.0f / d) * (w * w - c0);
    v[j] = base::SaturatingCast<uint64_t>(d * 65536.0f * std::sqrt(std::fmax(variance, 0.0f)));
  }
}

// The two tables around the effective gain, by index into the table set.
struct sTablePair {
  unsigned lower, upper;
};
sTablePair TablesAround(uint32_t gain) {
  if (gain <= 256) {
    return {0, 0};
  }
  if (gain <= 512) {
    return {0, 1};
  }
  if (gain <= 1024) {
    return {1, 2};
  }
  if (gain <= 2048) {
    return {2, 3};
  }
  if (gain < 4096) {
    return {3, 4};
  }
  return {4, 4};
}

// Gains beyond 16 in fixed point: q is the excess in 16.16, and the noise at signal 0 is raised
// with the rest.
void ExcessGainApply(Curve v, uint32_t effective) {
  const uint64_t q = effective > kTopTableGain ? uint64_t{effective} * 16 : 65536;
  uint64_t t[kNoiseAxisPoints];
  for (unsigned j = 0; j < kNoiseAxisPoints; ++j) {
    t[j] = ((base::WrappingMultiply(v[j], v[j]) >> 16) * q + 32768) >> 16;
  }
  const uint64_t floor = (t[0] * (q - 65536)) >> 16;
  for (unsigned j = 0; j < kNoiseAxisPoints; ++j) {
    const double root = std::sqrt(static_cast<double>(t[j] + floor) / 65536.0);
    v[j] = base::SaturatingCast<uint64_t>(root * 65536.0);
  }
}

struct sPoint {
  int64_t x, y;
};

// The value at `level` of the polyline through `points`, extended past both ends along its end
// segments.
int64_t PolylineAt(const sPoint* points, unsigned count, int64_t level) {
  auto extend = [level](const sPoint& a, const sPoint& b) {
    return a.y + base::DivideOrZero<int64_t>((level - a.x) * (b.y - a.y), b.x - a.x);
  };
  if (level < points[0].x) {
    return extend(points[0], points[1]);
  }
  if (level > points[count - 1].x) {
    return extend(points[count - 2], points[count - 1]);
  }
  unsigned k = 1;
  while (k < count - 1 && points[k].x < level) {
    ++k;
  }
  const int64_t below = std::llabs(points[k - 1].x - level);
  const int64_t above = std::llabs(level - points[k].x);
  return base::DivideOrZero<int64_t>(points[k - 1].y * above + points[k].y * below, below + above);
}

// The deviation of a merged curve at 0.5 of the variance above signal 0, on the unscaled axis.
uint64_t HalfVarianceCurve(const Curve v, unsigned j) {
  const float w0 = Unit16(v[0]);
  const float c0 = w0 * w0;
  const float w = Unit16(v[j]);
  const float variance = c0 + (w * w - c0) * 0.5f;
  return base::SaturatingCast<uint64_t>(131072.0f * std::sqrt(std::fmax(variance, 0.0f)));
}

// Pixel values of a range `scale` / 256 times as large: each point moves to (x, y) * 256 / scale,
// the points below one unit of the new range go, and the curve is resampled on the default axis.
void AxisScale(Curve v, uint16_t scale, bool nonMonotonic) {
  sPoint scaled[kNoiseAxisPoints];
  for (unsigned j = 0; j < kNoiseAxisPoints; ++j) {
    scaled[j] = {kNoiseDefaultAxis[j] * 256 / scale,
                 static_cast<int32_t>(base::WrappingMultiply(v[j], 256) / scale)};
  }
  unsigned dropped = 0;
  if (scale >= 512) {
    dropped = (((scale >> 2) + 128) >> 8);  // n + 1 points
    dropped = dropped > kMostDropped ? kMostDropped : dropped;
  }
  const unsigned n = kNoiseAxisPoints - dropped;
  const sPoint* kept = scaled + dropped;
  sPoint merged[2 * kNoiseAxisPoints];
  unsigned count = 0;
  if (nonMonotonic) {
    const int64_t p = kept[(n > 5 ? n : 5) - 5].x;
    const int64_t q = kept[(n > 2 ? n : 2) - 2].x;
    for (unsigned i = 0; i < n; ++i) {
      if (kept[i].x < p) {
        merged[count++] = kept[i];
      }
    }
    for (unsigned j = 0; j < kNoiseAxisPoints; ++j) {
      if (kNoiseDefaultAxis[j] > q) {
        merged[count++] = {kNoiseDefaultAxis[j],
                           static_cast<int64_t>(static_cast<int32_t>(HalfVarianceCurve(v, j)))};
      }
    }
  }
  if (count < 2) {
    std::memcpy(merged, kept, n * sizeof(sPoint));
    count = n;
  }
  for (unsigned j = 0; j < kNoiseAxisPoints; ++j) {
    const int64_t value = PolylineAt(merged, count, kNoiseDefaultAxis[j]);
    v[j] = value < 0 ? kSaturated : static_cast<uint64_t>(value);
  }
}

bool IsDefaultAxis(const uint16_t* axis) {
  uint32_t difference = 0;
  for (unsigned j = 0; j < kNoiseAxisPoints; ++j) {
    difference += static_cast<uint32_t>(std::abs(axis[j] - kNoiseDefaultAxis[j]));
  }
  return difference == 0;
}

// The caller's levels, interpolated in the curve on the default axis. Callers' levels mostly
// ascend, so the search for a level's segment goes on from the last level's, and starts again
// only where a level is lower than the last one searched.
void CustomAxisWrite(const uint32_t* curve, const uint16_t* axis, uint8_t count, uint32_t* out) {
  unsigned k = 1;  // every point below k lies below `searched`
  int64_t searched = 0;
  for (unsigned i = 0; i < count; ++i) {
    const int64_t x = axis[i];
    if (x == 0) {
      out[i] = curve[0];
      continue;
    }
    if (x >= kNoiseDefaultAxis[kNoiseAxisPoints - 1]) {
      out[i] = curve[kNoiseAxisPoints - 1];
      continue;
    }
    if (x < searched) {
      k = 1;
    }
    while (kNoiseDefaultAxis[k] < x) {
      ++k;
    }
    searched = x;
    const int64_t below = x - kNoiseDefaultAxis[k - 1];
    const int64_t above = kNoiseDefaultAxis[k] - x;
    const int64_t low = static_cast<int32_t>(curve[k - 1]);
    const int64_t high = static_cast<int32_t>(curve[k]);
    out[i] = static_cast<uint32_t>(
        base::DivideOrZero<int64_t>(low * above + high * below, below + above));
  }
}

}  // namespace

void CNoiseModel::CurveCompute(const sChannelRecord& record, const sNoiseTableRequest& r,
                               Curve v) const {
  if (!r.usePrecomputed || r.axisScale != kUnitGain) {
    const sSensorNoiseModel& model = r.secondary ? record.secondary : record.primary;
    const float gain = static_cast<float>(r.analogGain) / 256.0f;
    for (unsigned j = 0; j < kNoiseAxisPoints; ++j) {
      v[j] = Deviation(model, kNoiseDefaultAxis[j], gain);
    }
    if ((r.digitalGain != 0 && r.digitalGain != kUnitGain) || r.quarterDigitalGain) {
      const float digital =
          std::trunc((r.quarterDigitalGain ? 0.25f : 1.0f) * static_cast<float>(r.digitalGain));
      DigitalGainApply(v, digital / 256.0f);
    }
    return;
  }
  const uint32_t effective =
      r.useTotalGain ? ((uint32_t{r.analogGain} * r.digitalGain) >> 8) & 0xFFFF : r.analogGain;
  const TableSet& tables = r.secondary ? record.secondaryTables : record.base;
  const sTablePair pair = TablesAround(effective);
  // Below gain 1 the gain-1 table answers: nothing is measured there, and a weight that passes
  // the table's own gain would make the blend 0.
  const int64_t clamped =
      std::max<int64_t>(std::min<uint32_t>(effective, kTopTableGain), kNoiseTableGain[pair.lower]);
  const uint64_t wl = static_cast<uint64_t>(clamped - kNoiseTableGain[pair.lower]);
  const uint64_t wu = static_cast<uint64_t>(kNoiseTableGain[pair.upper] - clamped);
  for (unsigned j = 0; j < kNoiseAxisPoints; ++j) {
    const uint64_t lower = tables[pair.lower][j];
    const uint64_t upper = tables[pair.upper][j];
    v[j] = wl + wu == 0 ? lower : (upper * wl + lower * wu) / (wl + wu);
  }
  if (!r.useTotalGain) {
    // The part of the analog gain above 16 counts as digital.
    const uint32_t digital = r.analogGain <= kTopTableGain
                                 ? r.digitalGain
                                 : (uint32_t{r.digitalGain} * r.analogGain) >> 12;
    DigitalGainApply(v, static_cast<float>(digital) / 256.0f);
  } else {
    ExcessGainApply(v, effective);
  }
}

void CNoiseModel::GetStdTable(uint8_t channel, const sNoiseTableRequest& request,
                              const uint16_t* axis, uint8_t pointCount, uint32_t* out, bool force) {
  sChannelRecord& record = records_[channel];
  const bool custom =
      pointCount != kNoiseAxisPoints || force || (axis != nullptr && !IsDefaultAxis(axis));
  if (record.cacheValid == 0 || !(record.cacheKey == request)) {
    record.cacheKey = request;
    Curve v;
    CurveCompute(record, request, v);
    const bool scaled = !request.useTotalGain && request.axisScale > kUnitGain;
    if (scaled) {
      AxisScale(v, request.axisScale, record.nonMonotonic != 0);
    }
    for (unsigned j = 0; j < kNoiseAxisPoints; ++j) {
      record.cached[j] =
          !scaled && v[j] > kSaturated - 1 ? kSaturated : static_cast<uint32_t>(v[j]);
    }
    record.cacheValid = 1;
  }
  if (!custom) {
    std::memcpy(out, record.cached, sizeof(record.cached));
    return;
  }
  CustomAxisWrite(record.cached, axis != nullptr ? axis : kNoiseDefaultAxis, pointCount, out);
}

}  // namespace irisk
