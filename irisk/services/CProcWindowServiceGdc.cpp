// The lens distortion model, as the mapping between grids before and after the correction sees it.
// A point at radius r from the distortion centre (in millimetres on the sensor) moves to radius
// r * s, with s = 1 / (1 + (A(r^2) + weightB * B(r^2)) * strength / 100) and A, B polynomials of
// degree 7 in r^2: set 1 maps from the corrected side back, set 0 forward. The rectangle's image
// is bounded by its four corners and four edge midpoints.

#include <algorithm>
#include <cmath>

#include "base/arithmetic.h"
#include "irisk/services/CProcWindowService.h"

namespace irisk {
namespace {

double Polynomial(const double (&coefficients)[kGdcPolynomialTerms], double r2) {
  double sum = 0.0;
  double power = 1.0;
  for (double coefficient : coefficients) {
    sum += coefficient * power;
    power *= r2;
  }
  return sum;
}

}  // namespace

void CProcWindowService::gdcMapping(const sGdcCfg* cfg, sGdcMapInfo* info) {
  const double pitch = static_cast<double>(cfg->pixelPitch) * 0.001;  // millimetres
  const double sx = pitch * (info->horizontalShift != 0 ? 2.0 : 1.0);
  const double sy = pitch * (info->verticalShift != 0 ? 2.0 : 1.0);
  // Without a pixel pitch the centre's offset cannot be placed: it is taken as none.
  const double cx = (static_cast<double>(info->sensorWidth) - 1.0) / 2.0 +
                    (sx != 0.0 ? cfg->centreOffsetX / sx : 0.0);
  const double cy = (static_cast<double>(info->sensorHeight) - 1.0) / 2.0 +
                    (sy != 0.0 ? cfg->centreOffsetY / sy : 0.0);
  const double x = info->x;
  const double y = info->y;
  const double w = info->width;
  const double h = info->height;
  const double points[8][2] = {
      {x, y},
      {x + w - 1, y},
      {x, y + h - 1},
      {x + w - 1, y + h - 1},
      {x + w / 2 - 1, y},
      {x, y + h / 2 - 1},
      {x + w - 1, y + h / 2 - 1},
      {x + w / 2 - 1, y + h - 1},
  };
  const bool inverse = info->inverse != 0;
  const auto& a = inverse ? cfg->firstCoeffs : cfg->secondCoeffs;
  const auto& b = inverse ? cfg->firstBlendCoeffs : cfg->secondBlendCoeffs;
  double minX = 0.0;
  double minY = 0.0;
  double maxX = 0.0;
  double maxY = 0.0;
  for (unsigned i = 0; i < 8; ++i) {
    const double dx = points[i][0] - cx;
    const double dy = points[i][1] - cy;
    const double r2 = (dx * sx) * (dx * sx) + (dy * sy) * (dy * sy);
    const double denominator =
        1.0 + (Polynomial(a, r2) + cfg->blend * Polynomial(b, r2)) * cfg->strength / 100.0;
    // A model that sends a radius to infinity is taken as moving nothing there.
    const double s = denominator != 0.0 ? 1.0 / denominator : 1.0;
    const double px = cx + dx * s;
    const double py = cy + dy * s;
    minX = i == 0 ? px : std::min(minX, px);
    minY = i == 0 ? py : std::min(minY, py);
    maxX = i == 0 ? px : std::max(maxX, px);
    maxY = i == 0 ? py : std::max(maxY, py);
  }
  const uint32_t left = base::SaturatingCast<uint32_t>(std::floor(minX));
  const uint32_t top = base::SaturatingCast<uint32_t>(std::floor(minY));
  const uint32_t right = base::SaturatingCast<uint32_t>(std::ceil(maxX));
  const uint32_t bottom = base::SaturatingCast<uint32_t>(std::ceil(maxY));
  info->resultX = static_cast<float>(left);
  info->resultY = static_cast<float>(top);
  info->resultWidth = static_cast<float>(right - left + 1);
  info->resultHeight = static_cast<float>(bottom - top + 1);
}

}  // namespace irisk
