// How many input lines the lens-distortion warp needs beyond a tile's own: the spread of the
// radial displacement over the frame, in input pixels, with some margin.

#include <algorithm>
#include <cmath>

#include "base/arithmetic.h"
#include "irisk/records/coefficients/AlgoMisc.h"
#include "irisk/records/gdc_config.h"

namespace irisk {
namespace {

constexpr int kRadii = 256;

double Polynomial(const double (&coefficients)[kGdcPolynomialTerms], double s) {
  double value = 0;
  for (int i = kGdcPolynomialTerms - 1; i >= 0; --i) {
    value = value * s + coefficients[i];
  }
  return value;
}

}  // namespace

uint32_t AlgoMisc::CalcMaxInputTileLines(uint32_t width, uint32_t height, const sGdcCfg* cfg) {
  const double pitch = cfg->pixelPitch * 0.001;  // mm per pixel
  if (!(pitch > 0) || !std::isfinite(pitch)) {
    return 0;
  }
  const double right = static_cast<double>(width) - 1;
  const double bottom = static_cast<double>(height) - 1;
  const double cx = right * 0.5 + cfg->centreOffsetX / pitch;
  const double cy = bottom * 0.5 + cfg->centreOffsetY / pitch;
  double radius = 0;  // pixels, to the farthest corner
  for (const double x : {0.0, right}) {
    for (const double y : {0.0, bottom}) {
      radius = std::max(radius, std::hypot(x - cx, y - cy));
    }
  }

  double largest = -radius;
  double smallest = radius;
  for (int k = 1; k <= kRadii; ++k) {
    const double r = radius * k / kRadii * pitch;  // mm
    const double clamped = std::min(r, static_cast<double>(cfg->maxRadius));
    const double s = clamped * clamped;
    const double d =
        (Polynomial(cfg->firstCoeffs, s) + Polynomial(cfg->firstBlendCoeffs, s) * cfg->blend) / 100;
    // The model folds back on itself there, and moves nothing that a warp could fetch.
    if (!(1 + d > 0)) {
      continue;
    }
    const double displacement = (r - r / (1 + d)) / pitch;  // input pixels
    largest = std::max(largest, displacement);
    smallest = std::min(smallest, displacement);
  }
  const double spread = largest - smallest;
  const double lines = std::ceil(std::min(1.2 * spread, spread + 100));
  return std::min(base::SaturatingCast<uint32_t>(lines), width);
}

}  // namespace irisk
