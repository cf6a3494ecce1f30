// Values tuned at the total gains 1, 8, 64, 512 and 4096, and the piecewise-linear curve through
// them. The first segment continues below gain 1 and the last beyond 4096.
#pragma once

namespace irisk {

inline constexpr float kGainNodes[5] = {1, 8, 64, 512, 4096};

/// The curve through (kGainNodes[i], row[i]) at `gain`.
inline float GainNodeInterpolate(const float (&row)[5], float gain) {
  int segment = 4;
  if (gain <= 8) {
    segment = 1;
  } else if (gain <= 64) {
    segment = 2;
  } else if (gain <= 512) {
    segment = 3;
  }
  const float x0 = kGainNodes[segment - 1];
  const float x1 = kGainNodes[segment];
  return row[segment - 1] + (row[segment] - row[segment - 1]) * (gain - x0) / (x1 - x0);
}

}  // namespace irisk
