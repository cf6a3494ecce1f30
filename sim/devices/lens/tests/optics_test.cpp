// The thin lens judged by the textbook's own forms: the lens equation 1/f = 1/s + 1/v, and the
// near and far limits of the depth of field from the hyperfocal distance H = f^2 / (N c) + f,
//   near = s (H - f) / (H + s - 2f),   far = s (H - f) / (H - s) (infinite once s >= H).

#include "sim/devices/lens/optics.h"

#include <gtest/gtest.h>

#include <cmath>

namespace sim {
namespace {

const ThinLens kLens(ThinLens::kRearWide);
constexpr double kF = ThinLens::kRearWide.focal_mm;

TEST(ThinLens, TheInFocusPositionPlacesTheLensWhereTheLensEquationFormsTheImage) {
  for (const double metres : {0.12, 0.3, 0.5, 2.0, 10.0}) {
    const double position = kLens.InFocusPosition(metres);
    // The lens's distance from the sensor there, by the module's travel.
    const double v = kF + (position - ThinLens::kRearWide.infinity_um) / 1000;
    EXPECT_NEAR(1 / kF, 1 / (metres * 1000) + 1 / v, 1e-12) << metres;
    EXPECT_NEAR(kLens.BlurUm(metres, position), 0, 1e-9) << metres;
  }
  EXPECT_DOUBLE_EQ(kLens.InFocusPosition(ThinLens::kFar), ThinLens::kRearWide.infinity_um);
  // Nearer is further up the stroke; 10 cm needs some 184 um more than infinity.
  EXPECT_NEAR(kLens.InFocusPosition(0.1) - kLens.InFocusPosition(ThinLens::kFar), 184.1, 0.1);
  EXPECT_TRUE(std::isinf(kLens.BlurUm(0.004, 50)));  // inside the focal length: no image
}

TEST(ThinLens, TheDepthOfFieldIsTheTextbooksAndItsLimitsBlurByTheCriterion) {
  const double c = ThinLens::kRearWide.confusion_um / 1000, n = ThinLens::kRearWide.f_number;
  const double h = kF * kF / (n * c) + kF;
  EXPECT_NEAR(kLens.HyperfocalM() * 1000 + kF, h, 1e-9);
  for (const double metres : {0.15, 0.3, 0.5, 1.0, 1.5, 3.0}) {
    const double s = metres * 1000;
    const ThinLens::Depth depth = kLens.DepthOfField(kLens.InFocusPosition(metres));
    const double position = kLens.InFocusPosition(metres);
    EXPECT_NEAR(depth.near_m * 1000, s * (h - kF) / (h + s - 2 * kF), 1e-6 * s) << metres;
    if (s < h) {
      EXPECT_NEAR(depth.far_m * 1000, s * (h - kF) / (h - s), 1e-6 * s) << metres;
      EXPECT_NEAR(kLens.BlurUm(depth.far_m, position), c * 1000, 1e-6) << metres;
    } else {
      EXPECT_TRUE(std::isinf(depth.far_m)) << metres;
    }
    EXPECT_NEAR(kLens.BlurUm(depth.near_m, position), c * 1000, 1e-6) << metres;
    // The positions that hold it sharp end where it blurs by the criterion.
    const ThinLens::Range range = kLens.FocusRange(metres);
    EXPECT_LT(range.lowest_um, position);
    EXPECT_GT(range.highest_um, position);
    for (const double end : {range.lowest_um, range.highest_um}) {
      EXPECT_NEAR(kLens.BlurUm(metres, end), c * 1000, 1e-6) << metres;
    }
    EXPECT_TRUE(kLens.InFocus(metres, (range.lowest_um + range.highest_um) / 2));
    EXPECT_FALSE(kLens.InFocus(metres, range.highest_um + 0.5));
  }
  // Focused at infinity, everything from the hyperfocal distance on is sharp.
  const ThinLens::Depth at_infinity = kLens.DepthOfField(ThinLens::kRearWide.infinity_um);
  EXPECT_NEAR(at_infinity.near_m, kLens.HyperfocalM(), 1e-9);
  EXPECT_TRUE(std::isinf(at_infinity.far_m));
  // Far below infinity's position nothing is.
  const ThinLens::Depth none = kLens.DepthOfField(ThinLens::kRearWide.infinity_um - 4300);
  EXPECT_EQ(none.near_m, 0);
  EXPECT_EQ(none.far_m, 0);
}

TEST(ThinLens, TheBlurGrowsWithTheApertureAndTheDefocusAndIsCountedInPixels) {
  // 30 um out: a blur of A x 30 um / v.
  const double v = kLens.ImageDistanceMm(0.5);
  const double position = kLens.InFocusPosition(0.5);
  const double expected = kF / ThinLens::kRearWide.f_number * 0.030 / v * 1000;
  EXPECT_NEAR(kLens.BlurUm(0.5, position + 30), expected, 1e-9);
  EXPECT_NEAR(kLens.BlurUm(0.5, position - 30), expected, 1e-9);
  EXPECT_NEAR(kLens.BlurPixels(0.5, position + 30), expected / ThinLens::kRearWide.pixel_um, 1e-9);
}

// The two halves of the pupil see the scene from their centroids, found here by summing over the
// half disc: a ray from a centroid that converges on the image at v meets a sensor that lies dz
// nearer the lens at its offset times dz / v, so the two images stand apart by that much.
TEST(ThinLens, TheHalfPupilImagesStandApartByTheirCentroidsShareOfTheDefocus) {
  const double radius_mm = kLens.ApertureMm() / 2;
  double sum = 0, count = 0;
  constexpr int kSteps = 2000;
  for (int i = 0; i < kSteps; ++i) {
    for (int j = 0; j < kSteps; ++j) {
      const double x = (i + 0.5) / kSteps * radius_mm, y = (2 * (j + 0.5) / kSteps - 1) * radius_mm;
      if (x * x + y * y <= radius_mm * radius_mm) {
        sum += x;
        ++count;
      }
    }
  }
  const double centroids_apart_mm = 2 * sum / count;
  for (const double metres : {0.15, 0.5, ThinLens::kFar}) {
    const double v = kLens.ImageDistanceMm(metres);
    const double expected = centroids_apart_mm * (0.001 / v) * 1000 / ThinLens::kRearWide.pixel_um;
    EXPECT_NEAR(kLens.PupilDisparityPerUm(metres), expected, expected * 1e-3) << metres;
  }
}

}  // namespace
}  // namespace sim
