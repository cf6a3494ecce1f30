// A Hall sensor beside a moving lens, as a signed code of `bits` bits:
//
//   code = offset + gain x (1 + gain_per_kelvin x dT) x p + curvature x p^2 + offset_per_kelvin x
//   dT
//          + from_x x x + from_y x y + from_coil x I + noise
//
// p is the position of the axis it watches (um), x and y the stabilisation positions that its
// magnet's field also sees (um), I the focus coil's own field (mA), dT the temperature above the
// reference. The noise is uniform in +-noise codes from a fixed seed, so that a run repeats.
// The code clips at the converter's ends.
#pragma once

#include <cmath>
#include <cstdint>

namespace sim {

struct HallSensor {
  double offset = 0;
  double gain = 8;  // codes per um
  double curvature = 0;
  double gain_per_kelvin = -0.001;
  double offset_per_kelvin = 0.5;
  double from_x = 0;
  double from_y = 0;
  double from_coil = 0;  // codes per mA
  double noise = 0.5;    // ours: half a code
  unsigned bits = 12;
  uint32_t seed = 0x2545F491;

  /// The code without noise and clipping, as a calibration that knows the sensor sees it.
  double Ideal(double p, double x, double y, double coil_ma, double kelvin_above) const {
    return offset + gain * (1 + gain_per_kelvin * kelvin_above) * p + curvature * p * p +
           offset_per_kelvin * kelvin_above + from_x * x + from_y * y + from_coil * coil_ma;
  }

  int32_t Read(double p, double x, double y, double coil_ma, double kelvin_above) {
    seed ^= seed << 13;
    seed ^= seed >> 17;
    seed ^= seed << 5;
    const double jitter = noise * (static_cast<double>(seed) / UINT32_MAX * 2 - 1);
    const double top = std::ldexp(1.0, static_cast<int>(bits) - 1) - 1;
    const double code = std::round(Ideal(p, x, y, coil_ma, kelvin_above) + jitter);
    return static_cast<int32_t>(std::fmax(-top - 1, std::fmin(top, code)));
  }
};

}  // namespace sim
