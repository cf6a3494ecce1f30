// The radial correction tables of the distortion-correction hardware, the static-table handshake
// with their consumers, and the radial point mapping.
//
// A table entry is the radial displacement, in 1/256 pixel, that moves a point at one sample
// radius of the distorted image to where an ideal lens would have put it. The lens distorts a
// radius by P percent, P a polynomial in the squared radius on the sensor (mm^2) whose
// coefficients move linearly with the image distance of the focus.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/arithmetic.h"
#include "irisk/geometry/distortion/CDistDrv.h"
#include "irisk/geometry/distortion/calibration_layout.h"
#include "vrm/log/report.h"

namespace irisk {
namespace {

/// Rounds halves away from zero.
double Nearest(double value) { return std::round(value); }

/// The corner radius: the farthest of the four corner pixels from the centre, each distance
/// truncated before comparing.
uint32_t CornerRadius(float cx, float cy, uint32_t w, uint32_t h) {
  const float xs[2] = {1.0f, static_cast<float>(w)};
  const float ys[2] = {1.0f, static_cast<float>(h)};
  uint32_t best = 0;
  for (float x : xs) {
    for (float y : ys) {
      const float d = std::sqrt((x - cx) * (x - cx) + (y - cy) * (y - cy));
      best = std::max(best, base::SaturatingCast<uint32_t>(d));
    }
  }
  return best;
}

}  // namespace

int CDistDrv::GetGDCMemTable(int16_t* out, unsigned lens, int imageDistCode, unsigned* cornerRadius,
                             bool adjustedCentre) {
  if (out == nullptr || !ModelReady()) {
    VRM_ERROR("%s: ERROR - data not ready or null input.\n", Name());
    return -1;
  }
  if (lens > 1) {
    VRM_ERROR("%s: ERROR - invalid lens type %d.\n", Name(), static_cast<int>(lens));
    return -2;
  }
  const sDistortion& d = Dynamic(lens);
  const sDistStatic& s = staticRecord_[lens];
  const double p = s.pixelSizeMm;
  double intercepts[distortion::kCoefficients];
  double slopes[distortion::kCoefficients];
  distortion::CalCoefficients(s.cal, ext_.version, intercepts, slopes);
  const double z = imageDistCode / 256000.0;
  double c[distortion::kCoefficients];
  for (unsigned i = 0; i < distortion::kCoefficients; ++i) {
    c[i] = slopes[i] * z + intercepts[i];
  }
  const sFloatPair centre = adjustedCentre ? d.centre2Adj : d.centre;
  const uint32_t r = CornerRadius(centre.x, centre.y, sensorSize_[lens][0], sensorSize_[lens][1]);
  if (cornerRadius != nullptr) {
    *cornerRadius = r;
  }
  const double scale = d.scale;
  const double cornerSamples = std::floor(distortion::Ratio(static_cast<double>(r), scale));
  const double validSamples =
      distortion::Ratio(distortion::Ratio(static_cast<double>(d.maxRadiusMm), p), scale);
  double* results = reinterpret_cast<double*>(workBuffer_);
  for (unsigned k = 0; k < kTableEntries; ++k) {
    const double rk =
        std::min({cornerSamples, static_cast<double>(sampleRadius_[k]), validSamples});
    const double mm = p * rk * scale;
    const double x = mm * mm;
    double percent = 0;
    for (int i = distortion::kCoefficients - 1; i >= 0; --i) {
      percent = percent * x + c[i];
    }
    results[k] = rk * (1.0 / (1.0 + percent / 100.0) - 1.0) * 256.0;
  }
  for (unsigned k = 0; k < kTableEntries; ++k) {
    out[k] = base::SaturatingCast<int16_t>(Nearest(results[k]));
  }
  return 0;
}

void CDistDrv::ComputeStaticTable(unsigned lens) {
  unsigned radius = 0;
  if (GetGDCMemTable(staticTable_[lens], lens, imageDistCode_[lens], &radius, false) == 0) {
    staticTableRadius_[lens] = radius;
  }
}

void CDistDrv::RecomputeStaticTables() {
  ComputeStaticTable(0);
  ComputeStaticTable(1);
  flags_ &= static_cast<uint16_t>(~kFlagImageSizeChanged);
  flags_ |= kFlagNewStatic0 | kFlagNewStatic1;
}

int CDistDrv::NewStaticGDCTable(unsigned lens) const {
  const uint16_t bit = lens == 1 ? kFlagNewStatic1 : kFlagNewStatic0;
  return (flags_ & bit) != 0 ? 1 : 0;
}

int CDistDrv::GetStaticGDCMemTable(int16_t* out, unsigned lens, unsigned* cornerRadius) {
  if (out == nullptr) {
    VRM_ERROR("%s: ERROR - data not ready or null input.\n", Name());
    return -2;
  }
  const unsigned l = lens == 1 ? 1 : 0;
  const uint16_t needed = l == 0 ? (kFlagCal0 | kFlagSize0) : (kFlagCal1 | kFlagSize1);
  if ((flags_ & needed) != needed) {
    return -1;
  }
  if (staticTableRadius_[l] == 0) {
    ComputeStaticTable(l);
  }
  std::memcpy(out, staticTable_[l], sizeof staticTable_[l]);
  if (cornerRadius != nullptr) {
    *cornerRadius = staticTableRadius_[l];
  }
  return 0;
}

void CDistDrv::StaticGDCTableDone(unsigned lens) {
  flags_ &= static_cast<uint16_t>(~(lens == 1 ? kFlagNewStatic1 : kFlagNewStatic0));
}

void CDistDrv::Distort(const float* in, int count, const float (*table)[kTableEntries], float,
                       float maxRadius, const float* tilt, float focal, bool apply, bool inverse,
                       float* out) const {
  float x = in[0];
  float y = count > 1 ? in[1] : 0.0f;
  if (count == 3 && in[2] != 0) {
    x /= in[2];
    y /= in[2];
  }
  const float* keys = table[inverse ? 1 : 0];
  const float* values = table[inverse ? 0 : 1];
  // Every caller passes zero tilt; a positive angle rotates the ray before and after the radial
  // step by the same angle.
  const bool tilted = tilt != nullptr && (tilt[0] > 0 || tilt[1] > 0) && focal != 0;
  const auto rotate = [&](float* px, float* py) {
    *px = std::tan(std::atan(*px / focal) + tilt[1]) * focal;
    *py = std::tan(std::atan(*py / focal) + tilt[0]) * focal;
  };
  if (tilted) {
    rotate(&x, &y);
  }
  if (apply) {
    const float r = std::sqrt(x * x + y * y);
    const float c = std::min(r, maxRadius);
    unsigned i = 254;
    for (unsigned j = 0; j < 255; ++j) {
      if (c <= keys[j + 1]) {
        i = j;
        break;
      }
    }
    const float span = keys[i + 1] - keys[i];
    const float l =
        values[i] + (span == 0 ? 0.0f : (values[i + 1] - values[i]) * (c - keys[i]) / span);
    const float s = c == 0 ? 1.0f : l / c;
    x *= s;
    y *= s;
  }
  if (tilted) {
    rotate(&x, &y);
  }
  out[0] = x;
  if (count > 1) {
    out[1] = y;
  }
  if (count == 3) {
    out[2] = 1.0f;
  }
}

void CDistDrv::ProjectWorldToCam(const float* point, const float* tilt, float* outX, float* outY,
                                 float scale) const {
  const double(&e)[3][4] = staticRecord_[0].extrinsic;
  double c[3] = {};
  for (unsigned i = 0; i < 3; ++i) {
    for (unsigned j = 0; j < 3; ++j) {
      c[i] += (point[j] - e[j][3]) * e[j][i];
    }
  }
  const float p = dst_.pixelSizeMm;
  const float fp = dst_.focalPx * p;
  const float q[2] = {static_cast<float>(distortion::Ratio(fp * c[0], c[2])),
                      static_cast<float>(distortion::Ratio(fp * c[1], c[2]))};
  float moved[2] = {};
  Distort(q, 2, radialTable1_, 0, radialTable1_[0][kTableEntries - 1], tilt, fp, true, false,
          moved);
  *outX = p == 0 ? 0 : (dst_.principalOffset.x + moved[0] * scale + dst_.centre2Adj.x * p) / p;
  *outY = p == 0 ? 0 : (dst_.principalOffset.y + moved[1] * scale + dst_.centre2Adj.y * p) / p;
}

}  // namespace irisk
