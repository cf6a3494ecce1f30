// The two pieces of arithmetic of the finger-occlusion detector: resampling a camera's block
// statistics onto the compared grid, and the difference measure between two grids.

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "base/arithmetic.h"
#include "irisk/occlusion/FOD.h"

namespace irisk {
namespace {

constexpr float kCornerTolerance = 1e-5f;
constexpr float kWeightFloor = 1e-5f;
constexpr unsigned kColours = 3;
/// The fourth channel normalises the other three: k = 4 / (1 + 3 n / 65536).
constexpr float kNormaliserWeight = 3.0f / 65536.0f;
constexpr double kNormaliserGain = 4.0;
constexpr float kMeanShare = 0.4f;

/// The share of source cell `cell` that output cell [low, high] covers, on one axis.
float Overlap(const float* bounds, unsigned r, int cell) {
  const float low = bounds[r];
  const float high = bounds[r + 1];
  if (base::SaturatingCast<int>(low) > cell || cell > base::SaturatingCast<int>(high)) {
    return 0;
  }
  if (low > static_cast<float>(cell)) {
    return static_cast<float>(cell + 1) - low;
  }
  return std::min(high - static_cast<float>(cell), 1.0f);
}

/// Cell boundaries from `start`, one `step` apart, added up as the detector always has.
void Boundaries(float start, float step, unsigned cells, float* bounds) {
  bounds[0] = start;
  for (unsigned k = 0; k < cells; ++k) {
    bounds[k + 1] = bounds[k] + step;
  }
}

}  // namespace

int FOD::Resize2(const float* src, uint16_t srcColumns, uint16_t srcRows, uint16_t outRows,
                 uint16_t outColumns, float* dst, float corners[4][2]) {
  for (unsigned c = 0; c < 4; ++c) {
    corners[c][0] = std::clamp(corners[c][0], 0.0f, 1.0f);
    corners[c][1] = std::clamp(corners[c][1], 0.0f, 1.0f);
  }
  const bool aligned = std::fabs(corners[0][0] - corners[2][0]) <= kCornerTolerance &&
                       std::fabs(corners[1][0] - corners[3][0]) <= kCornerTolerance &&
                       std::fabs(corners[0][1] - corners[1][1]) <= kCornerTolerance &&
                       std::fabs(corners[2][1] - corners[3][1]) <= kCornerTolerance;
  if (!aligned || src == nullptr || dst == nullptr || outRows == 0 || outColumns == 0 ||
      outRows > kMaxResizeOutput || outColumns > kMaxResizeOutput) {
    return 0;
  }
  const float x0 = corners[0][0];
  const float y0 = corners[0][1];
  const float stepX = (corners[1][0] - x0) / outColumns * srcColumns;
  const float stepY = (corners[2][1] - y0) / outRows * srcRows;
  if (!(stepX >= 1) || !(stepY >= 1)) {
    return 0;
  }
  float bx[kMaxResizeOutput + 1];
  float by[kMaxResizeOutput + 1];
  Boundaries(x0 * srcColumns, stepX, outColumns, bx);
  Boundaries(y0 * srcRows, stepY, outRows, by);
  float wx[kMaxResizeOutput];
  float wy[kMaxResizeOutput];
  const int lastRow = std::min(base::SaturatingCast<int>(by[outRows]), srcRows - 1);
  const int lastColumn = std::min(base::SaturatingCast<int>(bx[outColumns]), srcColumns - 1);
  for (int i = base::SaturatingCast<int>(by[0]); i <= lastRow; ++i) {
    for (unsigned r = 0; r < outRows; ++r) {
      wy[r] = Overlap(by, r, i);
    }
    for (int j = base::SaturatingCast<int>(bx[0]); j <= lastColumn; ++j) {
      for (unsigned k = 0; k < outColumns; ++k) {
        wx[k] = Overlap(bx, k, j);
      }
      const float value = src[i * srcColumns + j];
      for (unsigned r = 0; r < outRows; ++r) {
        if (wy[r] < kWeightFloor) {
          continue;
        }
        for (unsigned k = 0; k < outColumns; ++k) {
          if (wx[k] >= kWeightFloor) {
            dst[r * outColumns + k] += wy[r] * wx[k] * value;
          }
        }
      }
    }
  }
  const float norm = 1 / (stepX * stepY);
  for (unsigned n = 0; n < unsigned{outRows} * outColumns; ++n) {
    dst[n] *= norm;
  }
  return 1;
}

unsigned FOD::OcclusionDetection(float* b0, float* b1, float* b2, float* b3, float* a0, float* a1,
                                 float* a2, float* a3, unsigned char columns, unsigned char rows) {
  if (b0 == nullptr || b1 == nullptr || b2 == nullptr || b3 == nullptr || a0 == nullptr ||
      a1 == nullptr || a2 == nullptr || a3 == nullptr) {
    return 0;
  }
  float* b[kColours] = {b0, b1, b2};
  float* a[kColours] = {a0, a1, a2};
  const unsigned n = unsigned{columns} * rows;
  if (n == 0) {
    return 0;
  }
  // Brightness-normalise each cell by its fourth channel.
  for (unsigned k = 0; k < n; ++k) {
    const auto factor = [](float fourth) {
      return static_cast<float>(kNormaliserGain / (1.0 + (fourth * kNormaliserWeight)));
    };
    const float kb = factor(b3[k]);
    const float ka = factor(a3[k]);
    for (unsigned c = 0; c < kColours; ++c) {
      b[c][k] *= kb;
      a[c][k] *= ka;
    }
  }
  // Allow the second camera one row of parallax: where the cell above matches better, take it.
  // From the end, so that each comparison sees the cell above as it was.
  const auto distance = [&](unsigned k, unsigned other) {
    float d = 0;
    for (unsigned c = 0; c < kColours; ++c) {
      d = std::max(d, std::fabs(b[c][k] - a[c][other]));
    }
    return d;
  };
  for (unsigned k = n - 1; k >= columns && k < n; --k) {
    if (distance(k, k - columns) < distance(k, k)) {
      for (unsigned c = 0; c < kColours; ++c) {
        a[c][k] = a[c][k - columns];
      }
    }
  }
  // Remove each channel's mean; the largest difference of means counts on its own.
  float meanGap = 0;
  for (unsigned c = 0; c < kColours; ++c) {
    float meanB = 0;
    float meanA = 0;
    for (unsigned k = 0; k < n; ++k) {
      meanB += b[c][k];
      meanA += a[c][k];
    }
    meanB /= static_cast<float>(n);
    meanA /= static_cast<float>(n);
    for (unsigned k = 0; k < n; ++k) {
      b[c][k] -= meanB;
      a[c][k] -= meanA;
    }
    meanGap = std::max(meanGap, std::fabs(meanB - meanA));
  }
  unsigned sum = 0;
  for (unsigned k = 0; k < n; ++k) {
    sum += base::SaturatingCast<unsigned>(distance(k, k));
  }
  return base::SaturatingCast<unsigned>(
      std::max(static_cast<float>(sum) / static_cast<float>(n), kMeanShare * meanGap));
}

}  // namespace irisk
