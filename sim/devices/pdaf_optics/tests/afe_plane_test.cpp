// The focus engine's sites as the plane holds them: each word worked out by hand for a short
// line, the gradient classes at their bounds, and the disparity that a reader of the plane gets
// back by the kernel's own decoding of a site (difference and gradient magnitudes, the class's
// bin scale) against the shift of the two pupil images.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "sim/devices/pdaf_optics/pdaf_optics.h"

namespace sim {
namespace {

/// One line of cells whose right and left images read `right` and `left`.
PupilImages Line(const std::vector<float>& left, const std::vector<float>& right) {
  return {static_cast<uint32_t>(left.size()), 1, left, right};
}

const uint16_t* Site(const AfePlane& plane, uint32_t line, uint32_t x) {
  return plane.words.data() + (size_t{line} * plane.width + x) * 4;
}

// Pitch 8, kinds even, odd, even, odd. The means are 1000, 1080, 1260, 1300. Site 1 (odd, the
// left image 1100): diff 1100 - 1080 = 20; gradient (1260 - 1000) / 16 = 16.25 levels a pixel,
// times class 6's gain of 32 is 520; three sites spanned. Site 0 spans two: (1080 - 1000) / 8 =
// 10, 320. Site 2 (even, the right image 1220): diff 1260 - 1220 = 40, (1300 - 1080) / 16 x 32 =
// 440. Site 3: (1300 - 1260) / 8 x 32 = 160. Full confidence 4095 in bits 4-15 of word 2.
TEST(AfePlane, EachSiteHoldsItsDifferenceGradientClassCountAndConfidence) {
  const AfePlane plane =
      RenderAfePlane(Line({1000, 1100, 1300, 1300}, {1000, 1060, 1220, 1300}), 0, 8);
  ASSERT_EQ(plane.width, 4u);
  ASSERT_EQ(plane.lines, 2u);
  const uint16_t expected[4][4] = {
      {0, 320 << 3 | 6, 1 | 4095 << 4, 1000},
      {20 << 3, 520 << 3 | 6, 2 | 4095 << 4, 1100},
      {40 << 3, 440 << 3 | 6, 2 | 4095 << 4, 1220},
      {0, 160 << 3 | 6, 1 | 4095 << 4, 1300},
  };
  for (uint32_t x = 0; x < 4; ++x) {
    for (uint32_t w = 0; w < 4; ++w) {
      EXPECT_EQ(Site(plane, 0, x)[w], expected[x][w]) << "site " << x << ", word " << w;
    }
    // The lower line: the vertical pairs see a flat field, for brightness only.
    EXPECT_EQ(Site(plane, 1, x)[0], 4);
  }
}

// The gradient takes the finest class that holds it in 13 bits; below 32 at the finest (a level a
// pixel) a site goes to the phase sums only, and a clipped pair to the brightness sums only.
TEST(AfePlane, TheGradientTakesTheFinestClassThatHoldsIt) {
  struct Case {
    float step;  // the mean rises by this much a site, pitch 1: the gradient is step levels a pixel
    uint32_t grad_class;
    int32_t grad;
    uint16_t flags;
  } cases[] = {
      {100, 6, 3200, 0}, {127.5f, 6, 4080, 0}, {128, 5, 2048, 0},   {200, 5, 3200, 0},
      {400, 4, 3200, 0}, {800, 3, 3200, 0},    {-800, 3, -3200, 0}, {1600, 2, 3200, 0},
      {0.5f, 6, 16, 1},  {0, 6, 0, 1},
  };
  for (const Case& c : cases) {
    const float base = c.step < 0 ? 3000 : 100;
    const std::vector<float> row = {base, base + c.step, base + 2 * c.step};
    const AfePlane plane = RenderAfePlane(Line(row, row), 0, 1);
    const uint16_t* site = Site(plane, 0, 1);
    EXPECT_EQ(site[1] & 7, c.grad_class) << c.step;
    EXPECT_EQ(static_cast<int16_t>(site[1]) >> 3, c.grad) << c.step;
    EXPECT_EQ(site[0] & 7, c.flags) << c.step;
  }
  const AfePlane clipped = RenderAfePlane(Line({100, 4095, 2000}, {100, 3990, 2000}), 0, 1);
  EXPECT_EQ(Site(clipped, 0, 1)[0] & 7, 4);
}

// The kernel's reading of a site: the difference and the gradient as magnitudes (the gradient
// counted at 4 instead of 8 in classes 6 and 7), their ratio at the scale of the class's bin,
// signed by whether the two agree. Weighted by the gradient's square, as the bins weigh their
// sites.
double MeasuredDisparity(const AfePlane& plane, uint32_t lines) {
  constexpr double kBinScale[8] = {4, 4, 4, 8, 16, 32, 32, 32};  // difference over gradient sums
  double num = 0, den = 0;
  for (uint32_t line = 0; line < lines; ++line) {
    for (uint32_t x = 0; x < plane.width; ++x) {
      const uint16_t* site = Site(plane, line, x);
      if ((site[0] & 7) != 0) {
        continue;
      }
      const int32_t diff = static_cast<int16_t>(site[0]) >> 3;
      const int32_t grad = static_cast<int16_t>(site[1]) >> 3;
      const uint32_t c = site[1] & 7;
      const double p = std::abs(grad) * (c > 5 ? 4.0 : 8.0);
      const double q = std::abs(diff) * 8.0;
      const double sign = (diff < 0) == (grad < 0) ? 1 : -1;
      num += p * p * sign * kBinScale[c] * q / p;
      den += p * p;
    }
  }
  return den > 0 ? num / den : 0;
}

// Pupil images of a textured scene whose disparity is known: the plane's sites, read as the
// kernel reads them, give it back in sensor pixels, cells of 8 pixels.
TEST(AfePlane, TheSitesGiveBackTheDisparityOfThePupilImagesInPixels) {
  const PdafScene scene = PdafScene::Textured(7, 2000, 300, 8);
  for (const double cells : {-0.4, -0.1, 0.05, 0.2, 0.5}) {
    const PdafOptics optics{.in_focus_disparity = cells};
    const PupilImages images = RenderPupilImages(scene, optics, 96, 8);
    // Upper rows 0-2 on lines 0-2, then on 4, 6, ...: every upper line lies in the first 2 x 8
    // lines, and the lower lines are skipped for their flags.
    const AfePlane plane = RenderAfePlane(images, 2, 8);
    EXPECT_NEAR(MeasuredDisparity(plane, plane.lines), 8 * cells, 0.08 * 8 * std::abs(cells) + 0.05)
        << cells << " cells";
  }
}

}  // namespace
}  // namespace sim
