/*
 * Turns scene distances into image distances and axis positions into lens-to-sensor gaps, so that
 * blur, depth of field and focus range become comparisons of lengths in millimetres. A scene at
 * infinity images at f and one at or inside f at kFar, which the methods that divide by the image
 * distance test for first. Nothing here changes state or limits a position to the actuator's
 * stops.
 */
#include "sim/devices/lens/optics.h"

#include <cmath>
#include <numbers>

namespace sim {

double ThinLens::ImageDistanceMm(double distance_m) const {
  const double f = parameters_.focal_mm;
  // Infinity would make the formula below infinity over infinity, a NaN, so its limit f is
  // returned directly.
  if (std::isinf(distance_m)) {
    return f;
  }
  const double s = distance_m * 1000;
  return s <= f ? kFar : f * s / (s - f);
}

double ThinLens::InFocusPosition(double distance_m) const {
  // With kRearWide, a scene at 1 m images at 4.2 x 1000 / 995.8 = 4.2177 mm, so it is sharp at 5 +
  // 17.7 = 22.7 um.
  return parameters_.infinity_um + (ImageDistanceMm(distance_m) - parameters_.focal_mm) * 1000;
}

double ThinLens::LensToSensorMm(double position_um) const {
  return parameters_.focal_mm + (position_um - parameters_.infinity_um) / 1000;
}

double ThinLens::DistanceOfImage(double image_mm) const {
  const double f = parameters_.focal_mm;
  return image_mm <= f ? kFar : f * image_mm / (image_mm - f) / 1000;
}

double ThinLens::BlurUm(double distance_m, double position_um) const {
  const double v = ImageDistanceMm(distance_m);
  if (std::isinf(v)) {
    return kFar;
  }
  return ApertureMm() * std::abs(LensToSensorMm(position_um) - v) / v * 1000;
}

double ThinLens::PupilDisparityPerUm(double distance_m) const {
  const double v = ImageDistanceMm(distance_m);
  if (std::isinf(v)) {
    return 0;
  }
  // Micrometres of blur circle per micrometre of axis, A / v, and the halves' share of it.
  return 4 / (3 * std::numbers::pi) * ApertureMm() / v / parameters_.pixel_um;
}

ThinLens::Depth ThinLens::DepthOfField(double position_um) const {
  // The images held sharp lie within d / (1 + k) .. d / (1 - k) of the lens, k = c / A.
  const double k = parameters_.confusion_um / 1000 / ApertureMm();
  const double d = LensToSensorMm(position_um);
  const double nearest_image = d / (1 - k), farthest_image = d / (1 + k);
  // Even the longest image distance held sharp does not exceed f, so no scene is. If only
  // farthest_image is that short, DistanceOfImage makes far_m kFar.
  if (nearest_image <= parameters_.focal_mm) {
    return {.near_m = 0, .far_m = 0};
  }
  return {.near_m = DistanceOfImage(nearest_image), .far_m = DistanceOfImage(farthest_image)};
}

ThinLens::Range ThinLens::FocusRange(double distance_m) const {
  const double k = parameters_.confusion_um / 1000 / ApertureMm();
  const double v = ImageDistanceMm(distance_m);
  const auto position = [this](double lens_mm) {
    return parameters_.infinity_um + (lens_mm - parameters_.focal_mm) * 1000;
  };
  return {.lowest_um = position(v * (1 - k)), .highest_um = position(v * (1 + k))};
}

double ThinLens::HyperfocalM() const {
  const double f = parameters_.focal_mm;
  return f * f / (parameters_.f_number * parameters_.confusion_um / 1000) / 1000;
}

}  // namespace sim
