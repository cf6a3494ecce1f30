// A second, separately written judge of the closing and the resampling. The morphology is judged
// as a clamped-index 3 x 3 filter whose border cells are the inner neighbour's result; the
// resampling as a bilinear interpolation in cell coordinates with the edge cells held, at sample
// positions computed directly rather than accumulated.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "irisk/attention/box_morphology.h"

namespace irisk {
namespace {

using Grid = std::vector<std::vector<float>>;

Grid Filter3x3(const Grid& in, bool maximum) {
  const int h = static_cast<int>(in.size());
  const int w = static_cast<int>(in[0].size());
  Grid out(h, std::vector<float>(w));
  for (int r = 0; r < h; ++r) {
    for (int c = 0; c < w; ++c) {
      // A border cell takes the value of its nearest interior cell.
      const int rr = std::clamp(r, 1, h - 2);
      const int cc = std::clamp(c, 1, w - 2);
      float best = in[rr][cc];
      for (int i = -1; i <= 1; ++i)
        for (int j = -1; j <= 1; ++j)
          best = maximum ? std::max(best, in[rr + i][cc + j]) : std::min(best, in[rr + i][cc + j]);
      out[r][c] = best;
    }
  }
  return out;
}

TEST(FwDetectorBoxMorphologyReference, GeneratedMapsAgreeWithTheFilter) {
  std::mt19937 rng(99);
  const std::pair<uint32_t, uint32_t> shapes[] = {{3, 3}, {16, 16}, {5, 9}, {12, 4}, {3, 17}};
  for (auto [h, w] : shapes) {
    for (int kind = 0; kind < 3; ++kind) {
      Grid in(h, std::vector<float>(w));
      std::uniform_real_distribution<float> d(-5, 5);
      std::bernoulli_distribution spot(0.15);
      for (auto& row : in)
        for (float& v : row)
          v = kind == 0 ? d(rng) : kind == 1 ? (spot(rng) ? 1.0f : 0.0f) : std::round(d(rng));
      // Stride the rows with a gap so that rowBytes, not the width, steps between them.
      const uint32_t pitch = w + 3;
      std::vector<float> src(h * pitch, -77.0f);
      for (uint32_t r = 0; r < h; ++r)
        for (uint32_t c = 0; c < w; ++c)
          src[r * pitch + c] = in[r][c];
      for (bool dilate : {true, false}) {
        std::vector<float> dst(h * pitch, 55.0f);
        FwDetectorBuffer s = fwDetectorFloatView(src.data(), h, w);
        FwDetectorBuffer o = fwDetectorFloatView(dst.data(), h, w);
        s.rowBytes = o.rowBytes = pitch * 4;
        dilate ? fwDetectorDilateBox3x3(s, o) : fwDetectorErodeBox3x3(s, o);
        const Grid want = Filter3x3(in, dilate);
        for (uint32_t r = 0; r < h; ++r)
          for (uint32_t c = 0; c < w; ++c)
            ASSERT_EQ(dst[r * pitch + c], want[r][c])
                << h << "x" << w << " kind " << kind << (dilate ? " dilate " : " erode ") << r
                << "," << c;
      }
    }
  }
}

// Bilinear value of an n x n map at fractions (x, y), edge cells held.
double Bilinear(const Grid& m, double x, double y) {
  const int n = static_cast<int>(m.size());
  auto cell = [n](double f) { return std::clamp(f * n - 0.5, 0.0, n - 1.0); };
  const double u = cell(x), v = cell(y);
  const int i0 = std::min(static_cast<int>(std::floor(u)), n - 2);
  const int j0 = std::min(static_cast<int>(std::floor(v)), n - 2);
  const double fx = u - i0, fy = v - j0;
  // m is [row q][column p]: the map's first coordinate runs along a row.
  return (1 - fx) * (1 - fy) * m[j0][i0] + fx * (1 - fy) * m[j0][i0 + 1] +
         (1 - fx) * fy * m[j0 + 1][i0] + fx * fy * m[j0 + 1][i0 + 1];
}

TEST(FwDetectorResampleHeatMapReference, GeneratedWindowsAgreeWithTheInterpolation) {
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> value(-2, 2);
  std::uniform_real_distribution<float> corner(-0.4f, 1.4f);
  for (uint32_t n : {2u, 3u, 16u, 7u}) {
    for (int trial = 0; trial < 40; ++trial) {
      Grid m(n, std::vector<float>(n));
      // The source is channel 1 of a 3-channel interleaved map; the output a plain map.
      std::vector<float> src(n * n * 3);
      for (uint32_t q = 0; q < n; ++q)
        for (uint32_t p = 0; p < n; ++p) {
          m[q][p] = value(rng);
          src[(q * n + p) * 3 + 1] = m[q][p];
        }
      float x0 = corner(rng), y0 = corner(rng), x1 = corner(rng), y1 = corner(rng);
      if (trial == 0) {
        x0 = y0 = 0.0f;
        x1 = y1 = 1.0f;
      }
      std::vector<float> dst(n * n, NAN);
      fwDetectorResampleHeatMap(src.data() + 1, 12, 12 * n, n, x0, y0, x1, y1, 4, 4 * n,
                                dst.data());
      const double dx = (double(x1) - x0) / n, dy = (double(y1) - y0) / n;
      for (uint32_t i = 0; i < n; ++i)
        for (uint32_t j = 0; j < n; ++j) {
          const double want = Bilinear(m, x0 + dx * (j + 0.5), y0 + dy * (i + 0.5));
          ASSERT_NEAR(dst[i * n + j], want, 2e-4)
              << "n " << n << " window " << x0 << "," << y0 << "-" << x1 << "," << y1 << " at " << i
              << "," << j;
        }
      if (trial == 0) {
        for (uint32_t q = 0; q < n; ++q)
          for (uint32_t p = 0; p < n; ++p)
            EXPECT_NEAR(dst[q * n + p], m[q][p], 1e-5);
      }
    }
  }
}

}  // namespace
}  // namespace irisk
