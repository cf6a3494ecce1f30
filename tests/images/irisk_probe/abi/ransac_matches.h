// The point matches on which irisk_probe runs the transform estimation: 100 of them, 40 on a known
// affine transform and 60 placed at random away from it, in an order mixed by the seed. The host
// builds the same set to judge the answer.
#pragma once

#include <cstdint>

namespace irisk_probe {

inline constexpr int kRansacMatches = 100;
inline constexpr int kRansacInliers = 40;

/// x' = x - y + 12, y' = x + y - 30: integer points map onto integer points.
inline constexpr float kRansacTruth[6] = {1, -1, 12, 1, 1, -30};

struct sRansacMatches {
  int32_t sourceX[kRansacMatches];
  int32_t sourceY[kRansacMatches];
  int32_t targetX[kRansacMatches];
  int32_t targetY[kRansacMatches];
};

/// The same matches for the same seed, on any machine.
inline void MakeRansacMatches(uint64_t seed, sRansacMatches& m) {
  uint64_t state = seed * 0x9e3779b97f4a7c15u + 1;
  auto next = [&state](uint32_t range) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return static_cast<int32_t>(state % range);
  };
  // Inliers go to the slots of a random walk over the 100, outliers to the rest.
  bool inlier[kRansacMatches] = {};
  for (int placed = 0; placed < kRansacInliers;) {
    const int32_t slot = next(kRansacMatches);
    if (!inlier[slot]) {
      inlier[slot] = true;
      ++placed;
    }
  }
  for (int i = 0; i < kRansacMatches; ++i) {
    const int32_t x = next(640), y = next(480);
    const int32_t tx = x - y + 12, ty = x + y - 30;
    m.sourceX[i] = x;
    m.sourceY[i] = y;
    m.targetX[i] = tx;
    m.targetY[i] = ty;
    if (!inlier[i]) {
      // At least 20 pixels off in one axis: far outside the estimation's 4-pixel threshold.
      m.targetX[i] = tx + 20 + next(300);
      m.targetY[i] = ty - next(300);
    }
  }
}

}  // namespace irisk_probe
