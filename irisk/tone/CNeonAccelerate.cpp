#include "irisk/tone/CNeonAccelerate.h"

namespace irisk {

namespace {

constexpr int kLineMax = 64;

// One line of the grid at one level: `count` values `stride` floats apart, replaced together.
void SmoothLine(float* first, int count, int stride, float weight, float t) {
  float before[kLineMax];
  for (int i = 0; i < count; ++i) {
    before[i] = first[i * stride];
  }
  for (int i = 0; i < count; ++i) {
    const float left = before[i > 0 ? i - 1 : 0];
    const float right = before[i + 1 < count ? i + 1 : count - 1];
    first[i * stride] = t * (left + weight * before[i] + right);
  }
}

}  // namespace

void CNeonAccelerate::levelSmooth(float* curves, int rows, int columns, int levels, float weight,
                                  int passes) {
  if (passes < 1 || rows < 1 || columns < 1 || rows > kLineMax || columns > kLineMax) {
    return;
  }
  const float t = 1.0f / (weight + 2.0f);
  const int blockStride = levels;
  for (int pass = 0; pass < passes; ++pass) {
    // The first and last line of each sweep are smoothed twice.
    for (int i = -1; i <= rows; ++i) {
      const int row = i < 0 ? 0 : (i >= rows ? rows - 1 : i);
      for (int level = 1; level < levels; ++level) {
        SmoothLine(curves + row * columns * blockStride + level, columns, blockStride, weight, t);
      }
    }
    for (int i = -1; i <= columns; ++i) {
      const int column = i < 0 ? 0 : (i >= columns ? columns - 1 : i);
      for (int level = 1; level < levels; ++level) {
        SmoothLine(curves + column * blockStride + level, rows, columns * blockStride, weight, t);
      }
    }
  }
}

}  // namespace irisk
