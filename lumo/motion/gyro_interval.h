// Which nominal interval the decimated gyro store assumes for a measured one, and how it brings
// that rate down to one sample every 20 ms. Intervals are in µs.
#pragma once

#include <cstdint>

namespace lumo::motion {

struct sGyroInterval {
  uint32_t nominalUs;
  uint16_t lowerUs;  // a measured interval outside these bounds chooses again
  uint16_t upperUs;
  bool passThrough;  // too slow to decimate: every sample goes on unfiltered
  uint32_t every;    // inputs per output
  float dtSeconds;
};

inline constexpr float kDecimatedPeriodSeconds = 0.02f;
inline constexpr float kDecimatorTimeConstantSeconds = 0.016f;
/// From this interval on, the gyro is slower than the 20 ms output.
inline constexpr uint32_t kPassThroughUs = 28572;

/// The nearest of the rates that the gyro offers (a tie takes the longer interval), or the
/// measured interval itself when it is too slow to decimate.
sGyroInterval SelectGyroInterval(uint32_t measuredUs);

}  // namespace lumo::motion
