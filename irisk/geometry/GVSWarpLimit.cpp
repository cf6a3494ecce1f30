// Keeps a stabilising warp inside the input that may be read, by blending it with the centred
// zoom (which by construction stays inside) just as far as the margin corners allow.
#include <algorithm>
#include <cmath>

#include "irisk/records/GVSMath.h"

namespace irisk {
namespace {

constexpr double kDegenerate = 1e-8;

struct Zoom {
  double s;   // the zoom's scale from output to input
  double tx;  // its translation, which keeps the centre fixed
  double ty;
};

struct Range {
  double low;
  double high;
};

// The largest blend ratio r for which (1 - r)·S + r·H maps `value` (the point's row of H, divided
// by its perspective `denominator`) into `range`; `degenerate` when no ratio can be found.
double RatioForAxis(double value, double rowDotPoint, double scaledPoint, double translation,
                    double perspectiveDot, Range range, double degenerate) {
  if (value >= range.low && value <= range.high) {
    return 1.0;
  }
  const double bound = value < range.low ? range.low : range.high;
  const double den = rowDotPoint - scaledPoint - translation - bound * (perspectiveDot - 1.0);
  if (std::fabs(den) < kDegenerate) {
    return degenerate;
  }
  return (bound - scaledPoint - translation) / den;
}

double RatioForPoint(const float* H, double px, double py, const Zoom& zoom, Range xRange,
                     Range yRange) {
  const double perspectiveDot = H[6] * px + H[7] * py + H[8];
  // A vanishing denominator is used as it is, uninverted.
  const double d = std::fabs(perspectiveDot) > kDegenerate ? 1.0 / perspectiveDot : perspectiveDot;
  const double xRow = H[0] * px + H[1] * py + H[2];
  const double yRow = H[3] * px + H[4] * py + H[5];
  const double rx =
      RatioForAxis(d * xRow, xRow, zoom.s * px, zoom.tx, perspectiveDot, xRange, -1.0);
  const double ry =
      RatioForAxis(d * yRow, yRow, zoom.s * py, zoom.ty, perspectiveDot, yRange, -2.0);
  return std::min(rx, ry);
}

}  // namespace

int GVSFindBestPerspectiveTransform(float* H, int width, int height, int marginX, int marginY,
                                    const sGvsRect* validInput, bool dropPerspective, float zoom,
                                    float* outRatio) {
  if (dropPerspective) {
    H[6] = 0.0f;
    H[7] = 0.0f;
    H[8] = 1.0f;
  }
  const double s = zoom > 0.0f ? 1.0 / zoom : 1.0;
  const Zoom reference{s, (width - 1) * (1.0 - s) / 2.0, (height - 1) * (1.0 - s) / 2.0};
  // Half a pixel inside the valid input, so that interpolation never reads past it.
  const Range xRange{validInput->x + 0.5, validInput->x + validInput->width - 1 - 0.5};
  const Range yRange{validInput->y + 0.5, validInput->y + validInput->height - 1 - 0.5};

  const double left = marginX, right = width - 1 - marginX;
  const double top = marginY, bottom = height - 1 - marginY;
  const double corners[4][2] = {{left, top}, {right, top}, {left, bottom}, {right, bottom}};
  double v = 1.0;
  for (const auto& corner : corners) {
    v = std::min(v, RatioForPoint(H, corner[0], corner[1], reference, xRange, yRange));
  }
  if (v < 0.0) {
    return -1;
  }
  if (outRatio != nullptr) {
    *outRatio = static_cast<float>(v);
  }
  if (v == 1.0) {
    return 0;
  }
  const double S[9] = {s, 0, reference.tx, 0, s, reference.ty, 0, 0, 1};
  for (int e = 0; e < 9; ++e) {
    H[e] = static_cast<float>(v * H[e] + (1.0 - v) * S[e]);
  }
  return 0;
}

}  // namespace irisk
