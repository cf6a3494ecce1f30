// The 3 x 3 closing and the bilinear resampling, against plain references written here: a 3 x 3
// maximum or minimum over the cells that exist, each border cell then taken from its inner
// neighbour, and a bilinear sample at cell centres clamped to the edges.

#include "irisk/attention/box_morphology.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

struct Map {
  explicit Map(uint32_t n, float v = 0.0f) : n(n), cells(n * n, v) {}
  float& at(uint32_t r, uint32_t c) { return cells[r * n + c]; }
  FwDetectorBuffer& view() {
    buffer = fwDetectorFloatView(cells.data(), n, n);
    return buffer;
  }
  uint32_t n;
  std::vector<float> cells;
  FwDetectorBuffer buffer;
};

Map Reference(Map& src, bool dilate) {
  const uint32_t n = src.n;
  Map out(n);
  auto inner = [&](uint32_t v) { return std::clamp<uint32_t>(v, 1, n - 2); };
  for (uint32_t r = 0; r < n; ++r) {
    for (uint32_t c = 0; c < n; ++c) {
      const uint32_t ir = inner(r);
      const uint32_t ic = inner(c);
      float e = src.at(ir, ic);
      for (uint32_t rr = ir - 1; rr <= ir + 1; ++rr) {
        for (uint32_t cc = ic - 1; cc <= ic + 1; ++cc) {
          e = dilate ? std::max(e, src.at(rr, cc)) : std::min(e, src.at(rr, cc));
        }
      }
      out.at(r, c) = e;
    }
  }
  return out;
}

TEST(FwDetectorBoxMorphology, DilatesASingleCellIntoABlockAndErodesItBack) {
  Map one(16);
  one.at(8, 8) = 1.0f;
  Map dilated(16);
  fwDetectorDilateBox3x3(one.view(), dilated.view());
  for (uint32_t r = 0; r < 16; ++r) {
    for (uint32_t c = 0; c < 16; ++c) {
      const bool block = r >= 7 && r <= 9 && c >= 7 && c <= 9;
      EXPECT_EQ(dilated.at(r, c), block ? 1.0f : 0.0f) << r << "," << c;
    }
  }
  Map closed(16);
  fwDetectorErodeBox3x3(dilated.view(), closed.view());
  EXPECT_EQ(closed.cells, one.cells);
}

TEST(FwDetectorBoxMorphology, ACornerCellSpreadsThroughTheBorderCopies) {
  Map corner(16);
  corner.at(0, 0) = 1.0f;
  Map out(16);
  fwDetectorDilateBox3x3(corner.view(), out.view());
  for (uint32_t r = 0; r < 16; ++r) {
    for (uint32_t c = 0; c < 16; ++c) {
      EXPECT_EQ(out.at(r, c), r <= 1 && c <= 1 ? 1.0f : 0.0f) << r << "," << c;
    }
  }
}

TEST(FwDetectorBoxMorphology, MatchesTheReferenceFiltersOnRandomMaps) {
  std::mt19937 random(7);
  std::uniform_real_distribution<float> value(-1.0f, 1.0f);
  for (uint32_t n : {3u, 5u, 16u}) {
    Map src(n);
    for (float& v : src.cells) {
      v = value(random);
    }
    for (bool dilate : {true, false}) {
      Map out(n);
      dilate ? fwDetectorDilateBox3x3(src.view(), out.view())
             : fwDetectorErodeBox3x3(src.view(), out.view());
      EXPECT_EQ(out.cells, Reference(src, dilate).cells) << n << (dilate ? " dilate" : " erode");
    }
    Map flat(n, 0.25f);
    Map out(n);
    fwDetectorErodeBox3x3(flat.view(), out.view());
    EXPECT_EQ(out.cells, flat.cells);
  }
}

TEST(FwDetectorBoxMorphology, RefusesMapsTooSmallForItsBorders) {
  vrm::CNativeRig rig;
  Map small(2, 1.0f);
  Map out(2, -3.0f);
  fwDetectorDilateBox3x3(small.view(), out.view());
  EXPECT_EQ(out.cells, std::vector<float>(4, -3.0f));
  EXPECT_NE(vrm::CNativeRig::LogTake().find("is not supported"), std::string::npos);
  Map three(3);
  fwDetectorErodeBox3x3(three.view(), small.view());  // sizes differ
  EXPECT_EQ(small.cells, std::vector<float>(4, 1.0f));
}

/// A bilinear sample of the map at (x, y), fractions whose cell centres lie at (k + 0.5) / n.
float Bilinear(Map& m, float x, float y) {
  const float n = static_cast<float>(m.n);
  const float u = std::clamp(x * n - 0.5f, 0.0f, n - 1);
  const float v = std::clamp(y * n - 0.5f, 0.0f, n - 1);
  const uint32_t i0 = static_cast<uint32_t>(std::floor(u));
  const uint32_t j0 = static_cast<uint32_t>(std::floor(v));
  const uint32_t i1 = std::min(i0 + 1, m.n - 1);
  const uint32_t j1 = std::min(j0 + 1, m.n - 1);
  const float fu = u - static_cast<float>(i0);
  const float fv = v - static_cast<float>(j0);
  return (1 - fu) * (1 - fv) * m.at(j0, i0) + fu * (1 - fv) * m.at(j0, i1) +
         (1 - fu) * fv * m.at(j1, i0) + fu * fv * m.at(j1, i1);
}

TEST(FwDetectorResampleHeatMap, SamplesTheWindowBilinearlyWithEdgesHeld) {
  Map src(16);
  for (uint32_t r = 0; r < 16; ++r) {
    for (uint32_t c = 0; c < 16; ++c) {
      src.at(r, c) = static_cast<float>(r * 16 + c) + 0.25f * static_cast<float>(c % 3);
    }
  }
  struct Window {
    float x0, y0, x1, y1;
  };
  for (Window w : {Window{0, 0, 1, 1}, Window{0.25f, 0.25f, 0.75f, 0.75f},
                   Window{-0.5f, 0.1f, 1.4f, 0.9f}, Window{0.9f, 0.8f, 0.1f, 0.2f}}) {
    Map out(16);
    fwDetectorResampleHeatMap(src.cells.data(), 4, 64, 16, w.x0, w.y0, w.x1, w.y1, 4, 64,
                              out.cells.data());
    for (uint32_t i = 0; i < 16; ++i) {
      for (uint32_t j = 0; j < 16; ++j) {
        const float x = w.x0 + (static_cast<float>(j) + 0.5f) * (w.x1 - w.x0) / 16;
        const float y = w.y0 + (static_cast<float>(i) + 0.5f) * (w.y1 - w.y0) / 16;
        EXPECT_NEAR(out.at(i, j), Bilinear(src, x, y), 2e-3) << w.x0 << " " << i << "," << j;
      }
    }
  }
  // The whole map reproduces itself, and the central half starts at source position 3.75.
  Map same(16);
  fwDetectorResampleHeatMap(src.cells.data(), 4, 64, 16, 0, 0, 1, 1, 4, 64, same.cells.data());
  for (uint32_t k = 0; k < 256; ++k) {
    EXPECT_NEAR(same.cells[k], src.cells[k], 1e-3);
  }
  Map half(16);
  fwDetectorResampleHeatMap(src.cells.data(), 4, 64, 16, 0.25f, 0.25f, 0.75f, 0.75f, 4, 64,
                            half.cells.data());
  EXPECT_NEAR(half.at(0, 0), Bilinear(src, 4.25f / 16, 4.25f / 16), 1e-4);
}

TEST(FwDetectorResampleHeatMap, ReadsOneChannelOfAnInterleavedMapAndRefusesOneCell) {
  // Three channels interleaved; channel 1 holds the row number.
  std::vector<float> interleaved(4 * 4 * 3, -7.0f);
  for (uint32_t r = 0; r < 4; ++r) {
    for (uint32_t c = 0; c < 4; ++c) {
      interleaved[(r * 4 + c) * 3 + 1] = static_cast<float>(r);
    }
  }
  std::vector<float> out(4 * 4, -1.0f);
  fwDetectorResampleHeatMap(interleaved.data() + 1, 12, 48, 4, 0, 0, 1, 1, 4, 16, out.data());
  for (uint32_t i = 0; i < 4; ++i) {
    EXPECT_NEAR(out[i * 4 + 2], static_cast<float>(i), 1e-5);
  }
  std::vector<float> untouched(1, -1.0f);
  fwDetectorResampleHeatMap(interleaved.data(), 4, 4, 1, 0, 0, 1, 1, 4, 4, untouched.data());
  EXPECT_EQ(untouched[0], -1.0f);
}

}  // namespace
}  // namespace irisk
