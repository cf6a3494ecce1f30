// One probing-pattern run: the region to look in, each chip's dots found through the shift maps
// and measured against the ring around them, and the chip scores matched with the code book.
//
// A dot's position comes from the spot database in the reference image, in 1/32 pixel. The shift
// maps, at half the frame's resolution and in the depth configuration's scale, say how far the
// scene moved it; the dot is kept only where the triangulated depth of that shift is plausible.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>

#include "base/arithmetic.h"
#include "irisk/abi/depth_config.h"
#include "irisk/depth/ProbingPatternDetectionImpl.h"

namespace irisk {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Why a dot was not measured, kept in its place among the values (a measurement is positive).
constexpr double kOutsideRegion = -2;
constexpr double kOutsideMaps = -4;
constexpr double kNoDot = -5;
constexpr double kImplausibleDepth = -6;
constexpr double kEnoughDots = -7;

constexpr double kNearest = 100;  // plausible depths, calibration units
constexpr double kFarthest = 850;
constexpr int kSearchMarginX = 3840;  // 1/32 pixel around the region
constexpr int kSearchMarginY = 480;
constexpr uint16_t kNoDotX = 0xFFFF;
constexpr uint16_t kHorizontalNoData = 511;  // and above, after the 5 fraction bits
constexpr int kRingHalf = 4;
constexpr unsigned kRingPoints = 32;

/// Half away from zero, to an integer that indexes nothing yet.
int64_t Nearest(double x) { return base::SaturatingCast<int64_t>(std::round(x)); }

/// Towards zero; a region from the host that is not a number bounds nothing.
int64_t Truncated(double x) { return base::SaturatingCast<int64_t>(x); }

uint16_t Pixel(const Image& image, uint64_t col, uint64_t row) {
  uint16_t value;
  std::memcpy(&value,
              reinterpret_cast<const uint8_t*>(image.data) + row * image.bytesPerRow + 2 * col,
              sizeof value);
  return value;
}

struct sPatternGeometry {
  double scale;
  double hOffset;
};

/// The scaled maps and the reference view's offset of each pattern type.
constexpr sPatternGeometry kPatternGeometry[kPPDPatternTypes] = {
    {0.8, -60}, {0.8, -60}, {1.0, -72}, {1.0, -72}};

}  // namespace

void ProbingPatternDetectionImpl::detect(const Image& frame, const Image& hShiftMap,
                                         const Image& vShiftMap, PatternType patternType,
                                         uint32_t referenceNumber, ProbingType probingType,
                                         int* status, const FaceRoi& face,
                                         const PCEDepthConfig* depthConfig) {
  if (!loaded_ || referenceNumber >= listCount_ || calibration_ == nullptr) {
    *status = kPPDNoDatabase;
    return;
  }
  sRegion region;
  const double frameColumns = static_cast<double>(frame.bytesPerRow / 2);
  const double frameRows = static_cast<double>(frame.height);
  if (face.kind == kFaceRoiFace) {
    region.x = std::max(1.0, face.x - params_.widenLeft * face.width);
    region.y = std::max(1.0, face.y - params_.widenUp * face.height);
    region.width = std::min(face.x + face.width + params_.widenRight * face.width - region.x,
                            frameColumns - region.x);
    region.height = std::min(face.y + face.height + params_.widenDown * face.height - region.y,
                             frameRows - region.y);
    dotLimit_ = params_.dotsWithFace;
  } else if (face.kind == kFaceRoiNone) {
    region.x = region.y = params_.border + 2;
    region.width = static_cast<double>(frame.width) - 6;
    region.height = frameRows - 6;
    dotLimit_ = params_.dotsWithoutFace;
  } else {
    region = {face.x, face.y, face.width, face.height};
    dotLimit_ = params_.dotsWithoutFace;
  }

  if (patternType >= kPPDPatternTypes) {
    *status = kPPDUnsupported;
    return;
  }
  // The host's file need not be aligned for its doubles.
  std::memcpy(&calib_, calibration_, sizeof calib_);
  scale_ = kPatternGeometry[patternType].scale;
  hOffset_ = kPatternGeometry[patternType].hOffset;
  vOffset_ = 0;
  // A negative margin would throw every dot out of the region: it counts as none.
  calibOffset_ = std::max<int16_t>(calib_.marginLeft, 0);
  if (depthConfig != nullptr) {
    scale_ = depthConfig->sensorScale;
    hOffset_ = depthConfig->patternShiftX;
    vOffset_ = depthConfig->patternShiftY;
  }
  list_ = &lists_[patternType][referenceNumber];
  if (list_->entries == nullptr) {
    *status = kPPDNoDatabase;
    return;
  }
  if (probingType == 0) {
    code_ = codeWords_ & 0x3FF;
    firstChip_ = kPPDChips;
  } else if (probingType == 1) {
    code_ = codeWords_ >> 10 & 0x3FF;
    firstChip_ = 0;
  } else {
    *status = kPPDUnsupported;
    return;
  }
  detect_internal(frame, hShiftMap, vShiftMap, region, probingType, status);
}

void ProbingPatternDetectionImpl::detect_internal(const Image& frame, const Image& hShiftMap,
                                                  const Image& vShiftMap, const sRegion& region,
                                                  ProbingType type, int* status) {
  std::fill(std::begin(scores_), std::end(scores_), kNaN);
  for (unsigned k = 0; k < kPPDChips; ++k) {
    unsigned measured = 0;
    for (unsigned i = 0; i < kPPDDots; ++i) {
      values_.At(static_cast<int>(k), i) =
          MeasureDot(frame, hShiftMap, vShiftMap, region, firstChip_ + k, i, measured);
    }
  }
  for (unsigned k = 0; k < kPPDChips; ++k) {
    double score = 0;
    bool any = false;
    for (unsigned i = 0; i < kPPDDots; ++i) {
      const double v = values_.At(static_cast<int>(k), i);
      if (v > 0) {
        score += ChipScore(v);
        any = true;
      }
    }
    if (!any) {
      *status = kPPDNotFound;
      return;
    }
    scores_[k] = score;
  }
  bool match = doesMatchCodeWord(type);
  if (!match && tryDetectDeadEmitter(type)) {
    match = doesMatchCodeWord(type);
  }
  if (!match) {
    *status = kPPDNotFound;
  } else {
    double sorted[kPPDChips];
    std::copy(std::begin(scores_), std::end(scores_), sorted);
    std::sort(std::begin(sorted), std::end(sorted));
    const double strongest = (sorted[kPPDChips - 1] + sorted[kPPDChips - 2]) / 2;
    *status = strongest < params_.weakMatch ? kPPDWeak : kPPDFound;
  }
  Remember(type);
}

double ProbingPatternDetectionImpl::MeasureDot(const Image& frame, const Image& hShiftMap,
                                               const Image& vShiftMap, const sRegion& region,
                                               unsigned chip, unsigned dot, unsigned& measured) {
  const unsigned index = (chip + chipsPerDot_ * dot) % 65536;
  if (index >= list_->count) {
    return kNoDot;  // the database check makes this unreachable
  }
  const uint8_t* entry = list_->entries + 6 * size_t{index};
  uint16_t x;
  uint16_t y;
  std::memcpy(&x, entry, sizeof x);
  std::memcpy(&y, entry + 2, sizeof y);

  const double left = (region.x + calibOffset_) * 32;
  if (x < Truncated(left - kSearchMarginX) ||
      x > Truncated(left + region.width * 32 + kSearchMarginX) ||
      y < Truncated(region.y * 32 - kSearchMarginY) ||
      y > Truncated(region.y * 32 + region.height * 32 + kSearchMarginY)) {
    return kOutsideRegion;
  }
  if (x == kNoDotX) {
    return kNoDot;
  }
  // The maps are at half the working scale, centred on their 8 x 8 blocks' middles.
  const double px = (x / 32.0 + 0.5) * scale_ * 0.5 - 3.5;
  const double py = (y / 32.0 + 0.5) * scale_ * 0.5 - 3.5;
  const int64_t ix = Nearest(px);
  const int64_t iy = Nearest(py);
  const uint64_t mapWidth = std::min(hShiftMap.width, vShiftMap.width);
  const uint64_t mapHeight = std::min(hShiftMap.height, vShiftMap.height);
  if (px <= 1 || py <= 1 || ix >= static_cast<int64_t>(mapWidth) - 1 ||
      iy >= static_cast<int64_t>(mapHeight) - 1) {
    return kOutsideMaps;
  }
  const double dx = ShiftAt(hShiftMap, ix, iy, true) / scale_;
  const double dy = ShiftAt(vShiftMap, ix, iy, false) / scale_;
  if (std::isnan(dx) || std::isnan(dy)) {
    return kOutsideMaps;
  }
  const double z = Depth(x / 32.0, y / 32.0, dx);
  if (!(z >= kNearest && z <= kFarthest)) {
    return kImplausibleDepth;
  }
  if (measured >= dotLimit_) {
    return kEnoughDots;
  }
  const int64_t xs = base::SaturatingCast<int32_t>(dx * 32 + x);
  const int64_t ys = base::SaturatingCast<int32_t>(dy * 32 + y);
  if (xs < region.x * 32 || xs > region.x * 32 + region.width * 32 || ys < region.y * 32 ||
      ys > region.y * 32 + region.height * 32) {
    return kOutsideRegion;
  }

  // The dot: the mean of its window against the median of the ring around it, both above the
  // black level.
  const int64_t cx = Nearest(xs / 32.0);
  const int64_t cy = Nearest(ys / 32.0);
  const int64_t r = static_cast<int64_t>(params_.windowRadius);
  double sum = 0;
  for (int64_t b = -r; b <= r; ++b) {
    for (int64_t a = -r; a <= r; ++a) {
      sum += Smoothed(frame, cx + a, cy + b);
    }
  }
  const double mean = sum / static_cast<double>((2 * r + 1) * (2 * r + 1));
  double ring[kRingPoints];
  unsigned n = 0;
  for (int b = -kRingHalf; b <= kRingHalf; ++b) {
    for (int a = -kRingHalf; a <= kRingHalf; ++a) {
      if (std::abs(a) == kRingHalf || std::abs(b) == kRingHalf) {
        ring[n++] = Smoothed(frame, cx + a, cy + b);
      }
    }
  }
  const double background = ComputeMedian(ring, kRingPoints, -1);
  ++measured;
  return (mean - params_.windowBlack) / (background - params_.ringBlack);
}

double ProbingPatternDetectionImpl::Smoothed(const Image& frame, int64_t col, int64_t row) const {
  const int64_t columns = static_cast<int64_t>(frame.bytesPerRow / 2);
  const int64_t rows = static_cast<int64_t>(frame.height);
  double sum = 0;
  for (int a = 0; a < 4; ++a) {
    const int64_t y = row - 2 + a;
    if (y < 0 || y >= rows) {
      continue;
    }
    for (uint32_t b = 0; b < 4; ++b) {
      const int64_t x = col - 2 + b;
      if (x < 0 || x >= columns) {
        continue;
      }
      sum += kernel_.At(a, b) * Pixel(frame, static_cast<uint64_t>(x), static_cast<uint64_t>(y));
    }
  }
  return sum;
}

double ProbingPatternDetectionImpl::ShiftAt(const Image& map, int64_t ix, int64_t iy,
                                            bool horizontal) const {
  double samples[25];
  int n = 0;
  for (int64_t row = iy - 2; row <= iy + 2; ++row) {
    for (int64_t col = ix - 2; col <= ix + 2; ++col) {
      if (row < 0 || col < 0 || row >= static_cast<int64_t>(map.height) ||
          col >= static_cast<int64_t>(map.width)) {
        continue;
      }
      const uint16_t raw = Pixel(map, static_cast<uint64_t>(col), static_cast<uint64_t>(row));
      if (horizontal) {
        if ((raw >> 5) < kHorizontalNoData) {
          samples[n++] = raw;
        }
      } else {
        // 13 bits of two's complement in 1/32 pixel, but 0x1000 itself counts as +4096.
        const int v = raw & 0x1FFF;
        samples[n++] = v > 0x1000 ? v - 0x2000 : v;
      }
    }
  }
  if (n == 0) {
    return kNaN;
  }
  const double offset = horizontal ? hOffset_ : vOffset_;
  const double shiftOffset = horizontal ? params_.hShiftOffset : params_.vShiftOffset;
  return ComputeMedian(samples, n, -1) / 32 + offset - shiftOffset;
}

/// The depth at which the projector's ray through the reference position (u, v), seen shifted by
/// dx, meets the camera's ray: the reference position is carried onto the reference plane, then
/// seen from the relay camera.
double ProbingPatternDetectionImpl::Depth(double u, double v, double dx) const {
  const sDrusaCameraBlock& p = calib_.blockP;
  const sDrusaCameraBlock& c = calib_.blockC;
  const double* n = calib_.planeNormal;
  const double* s = calib_.secondRelayPosition;
  const double* r = calib_.relayRotation;
  const double* t = calib_.relayPosition;
  const double pu = c.pixelSize * u - p.principalX;
  const double pv = c.pixelSize * v - p.principalY;
  const double k = calib_.planeDist / (p.focalLength * n[2] + n[0] * pu + n[1] * pv);
  const double q[3] = {pu * k - s[0], pv * k - s[1], p.focalLength * k - s[2]};
  const double a = r[6] * q[0] + r[7] * q[1] + r[8] * q[2];
  const double b = r[0] * q[0] + r[1] * q[1] + r[2] * q[2];
  return c.focalLength * (t[0] * a - t[2] * b) /
         ((c.pixelSize * (u + dx + calibOffset_) - c.principalX) * a - c.focalLength * b);
}

double ProbingPatternDetectionImpl::ChipScore(double value) {
  if (value < 0.5) {
    return 0;
  }
  if (value < 0.92) {
    return -3.4;
  }
  if (value <= 1.2734) {
    return 9 / (1 + std::exp(-23.66 * (value - 1.0413))) - 4;
  }
  if (value <= 2.5) {
    return 2 * value + 2.4200000000000004;
  }
  return 8;
}

}  // namespace irisk
