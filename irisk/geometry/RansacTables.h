// The fixed tables of the robust estimation: draws to make per outlier share, and shuffle keys.
#pragma once

#include <cstdint>

namespace irisk {

inline constexpr int kRansacOutlierSteps = 1024;
inline constexpr int kRansacShuffleKeyCount = 1000;

/// Indexed by model (rigid, affine, homography), then by the outlier share in 1024ths.
extern const uint16_t kRansacTestsToDo[3][kRansacOutlierSteps];
/// Keys in (0, 1) by which the candidates are shuffled before each pass over them.
extern const float kRansacShuffleKeys[kRansacShuffleKeyCount];

}  // namespace irisk
