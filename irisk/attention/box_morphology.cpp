/*
 * Dilates or erodes a float map and samples it bilinearly. Both box filters share one template,
 * with the choice of maximum or minimum passed in as a type; resampling walks a grid over the
 * window and calls the single-point sampler for each cell. No state is kept between calls, so
 * their order does not matter.
 */
#include "irisk/attention/box_morphology.h"

#include <cmath>
#include <cstring>

#include "vrm/log/report.h"

namespace irisk {
namespace {

// The running value gives way only to a strictly greater one, so a NaN in `v` is passed over,
// while a NaN already in `running` stays.
struct sMax {
  static float Pick(float running, float v) { return v > running ? v : running; }
};
struct sMin {
  static float Pick(float running, float v) { return v < running ? v : running; }
};

template <typename Op>
float Pick3(float a, float b, float c) {
  return Op::Pick(Op::Pick(a, b), c);
}

/// A separable 3 x 3 box filter: the vertical pass into the destination row, the horizontal one
/// in place from the vertical results, then every border cell copies its inner neighbour.
template <typename Op>
void Box3x3(const FwDetectorBuffer& src, FwDetectorBuffer& dst, const char* name) {
  if (src.height < 3 || src.width < 3 || dst.height != src.height || dst.width != src.width) {
    VRM_LOG_ERROR("%s: a %u x %u map into %u x %u is not supported!\n", name, src.height, src.width,
                  dst.height, dst.width);
    return;
  }
  const uint32_t h = dst.height;
  const uint32_t w = src.width;
  for (uint32_t r = 1; r + 1 < h; ++r) {
    const float* up = src.Row<const float>(r - 1);
    const float* mid = src.Row<const float>(r);
    const float* down = src.Row<const float>(r + 1);
    float* out = dst.Row<float>(r);
    for (uint32_t c = 0; c < w; ++c) {
      out[c] = Pick3<Op>(up[c], mid[c], down[c]);
    }
    // The pass overwrites the row it reads, so `left` keeps the vertical result of the previous
    // column. Reading out[c - 1] instead would spread an extreme along the whole row.
    float left = out[0];
    for (uint32_t c = 1; c + 1 < w; ++c) {
      const float centre = out[c];
      out[c] = Pick3<Op>(left, centre, out[c + 1]);
      left = centre;
    }
    out[0] = out[1];
    out[w - 1] = out[w - 2];
  }
  // The copies come after the loop because rows 1 and h - 2 must already have their outer columns
  // filled; the corners come from there.
  std::memcpy(dst.Row<float>(0), dst.Row<float>(1), dst.rowBytes);
  std::memcpy(dst.Row<float>(h - 1), dst.Row<float>(h - 2), dst.rowBytes);
}

const float& At(const float* map, uint32_t colStep, uint32_t rowStride, uint32_t p, uint32_t q) {
  return *reinterpret_cast<const float*>(reinterpret_cast<const uint8_t*>(map) +
                                         static_cast<uint64_t>(p) * colStep +
                                         static_cast<uint64_t>(q) * rowStride);
}

/// A position in cells from a fraction of the map, split into a cell and the fraction towards
/// the next; the last cell blends fully into itself from the one before.
void Split(float fraction, uint32_t n, uint32_t& cell, float& weight) {
  // With n = 16, a fraction of 0.09375 gives 1.5 - 0.5 = 1.0: cell 1, weight 0.
  float u = fraction * static_cast<float>(n) - 0.5f;
  // The negated test also turns a NaN into 0, which keeps the cast below defined.
  if (!(u > 0.0f)) {
    u = 0.0f;
  }
  if (u > static_cast<float>(n - 1)) {
    u = static_cast<float>(n - 1);
  }
  cell = static_cast<uint32_t>(u);
  weight = u - static_cast<float>(cell);
  // The sampler reads cell + 1 as well. For n = 16, u = 15 becomes cell 14 with weight 1, so the
  // read stops at 15.
  if (cell >= n - 1) {
    cell = n - 2;
    weight = 1.0f;
  }
}

}  // namespace

void fwDetectorDilateBox3x3(const FwDetectorBuffer& src, FwDetectorBuffer& dst) {
  Box3x3<sMax>(src, dst, "fwDetectorDilateBox3x3");
}

void fwDetectorErodeBox3x3(const FwDetectorBuffer& src, FwDetectorBuffer& dst) {
  Box3x3<sMin>(src, dst, "fwDetectorErodeBox3x3");
}

float fwDetectorSampleMap(const float* map, uint32_t colStep, uint32_t rowStride, uint32_t n,
                          float x, float y) {
  uint32_t ix;
  uint32_t iy;
  float fx;
  float fy;
  Split(x, n, ix, fx);
  Split(y, n, iy, fy);
  const float m00 = At(map, colStep, rowStride, ix, iy);
  const float m10 = At(map, colStep, rowStride, ix + 1, iy);
  const float m01 = At(map, colStep, rowStride, ix, iy + 1);
  const float m11 = At(map, colStep, rowStride, ix + 1, iy + 1);
  return (1 - fx) * (1 - fy) * m00 + fx * (1 - fy) * m10 + (1 - fx) * fy * m01 + fx * fy * m11;
}

void fwDetectorResampleHeatMap(const float* src, uint32_t srcColStep, uint32_t srcRowStride,
                               uint32_t n, float x0, float y0, float x1, float y1,
                               uint32_t dstColStep, uint32_t dstRowStride, float* dst) {
  if (n == 0) {
    return;
  }
  if (n < 2) {
    VRM_LOG_ERROR("fwDetectorResampleHeatMap: a map of %u cells is not supported!\n", n);
    return;
  }
  const float dx = (x1 - x0) / static_cast<float>(n);
  const float dy = (y1 - y0) / static_cast<float>(n);
  // Samples lie in the middle of each step: over the whole map with n = 2 they are 0.25 and 0.75,
  // the cell centres.
  float y = y0 + dy / 2;
  for (uint32_t i = 0; i < n; ++i, y += dy) {
    float x = x0 + dx / 2;
    uint8_t* row = reinterpret_cast<uint8_t*>(dst) + static_cast<uint64_t>(i) * dstRowStride;
    for (uint32_t j = 0; j < n; ++j, x += dx) {
      *reinterpret_cast<float*>(row + static_cast<uint64_t>(j) * dstColStep) =
          fwDetectorSampleMap(src, srcColStep, srcRowStride, n, x, y);
    }
  }
}

}  // namespace irisk
