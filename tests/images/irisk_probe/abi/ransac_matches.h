// The point matches on which irisk_probe runs the transform estimation: 100 of them, 40 on a known
// affine transform and 60 placed at random away from it, in an order mixed by the seed; or a few
// sets drawn from them (see eRansacSet). The host builds the same set to judge the answer.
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

/// Which matches of a seed the estimation gets.
enum eRansacSet : uint32_t {
  kRansacMixed,  // all 100
  kRansacFour,   // the first four inliers alone: too few to estimate from
  kRansacExact,  // the 40 inliers alone, which all fit the truth exactly
  kRansacNoisy,  // all 100, each inlier's target moved by up to a pixel in either axis
  kRansacSets
};

/// The matches of the seed's set, packed from the front of m; returns their number.
inline int MakeRansacSet(uint64_t seed, uint32_t set, sRansacMatches& m) {
  MakeRansacMatches(seed, m);
  if (set == kRansacMixed) {
    return kRansacMatches;
  }
  uint64_t state = seed * 0xbf58476d1ce4e5b9u + 7;
  int count = 0;
  for (int i = 0; i < kRansacMatches; ++i) {
    const bool inlier = m.targetX[i] == m.sourceX[i] - m.sourceY[i] + 12 &&
                        m.targetY[i] == m.sourceX[i] + m.sourceY[i] - 30;
    if (set == kRansacNoisy) {
      if (inlier) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        m.targetX[i] += static_cast<int32_t>(state % 3) - 1;
        m.targetY[i] += static_cast<int32_t>((state >> 8) % 3) - 1;
      }
      ++count;
    } else if (inlier && (set != kRansacFour || count < 4)) {
      m.sourceX[count] = m.sourceX[i];
      m.sourceY[count] = m.sourceY[i];
      m.targetX[count] = m.targetX[i];
      m.targetY[count] = m.targetY[i];
      ++count;
    }
  }
  return count;
}

}  // namespace irisk_probe
