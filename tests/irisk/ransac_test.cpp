// The transform estimation run inside the image, with LAPACK linked there (the Cholesky solve of
// the affine fit, the symmetric eigen-solver of the homography fit), against the truth and against
// the same estimation run natively.

#include <cstring>

#include "irisk/geometry/CRANSAC.h"
#include "tests/images/irisk_probe/abi/ransac_matches.h"
#include "tests/irisk/fixtures.h"

namespace sim {
namespace {

struct Answer {
  uint64_t inliers;
  uint64_t draws;
  irisk::sGeomParameters parameters;
};

TEST_F(IriskProbe, TransformEstimationFindsTheTruthInTheImage) {
  const struct {
    uint32_t model;
    float tolerance;
  } models[] = {{irisk::kGeomTransformAffine, 1e-3f}, {irisk::kGeomTransformHomography, 2e-3f}};
  for (const auto& [model, tolerance] : models) {
    for (const uint64_t seed : {1, 2, 3}) {
      const Command first = Do(Id::kRansac, {seed, model});
      Answer answer{first.words[0], first.words[1], {}};
      std::memcpy(&answer.parameters, &first.words[2], sizeof(answer.parameters));
      EXPECT_GE(answer.inliers, uint64_t{irisk_probe::kRansacInliers}) << seed;
      const irisk::sGeomParameters& p = answer.parameters;
      const float got[6] = {p.a, p.b, p.c, p.d, p.e, p.f};
      for (int i = 0; i < 6; ++i) {
        EXPECT_NEAR(got[i], irisk_probe::kRansacTruth[i], tolerance) << model << " " << seed;
      }
      EXPECT_NEAR(p.g, 0.0f, 1e-6f);
      EXPECT_NEAR(p.h, 0.0f, 1e-6f);
      // The same answer every time, and the same inliers and draws as natively.
      const Command again = Do(Id::kRansac, {seed, model});
      EXPECT_EQ(std::memcmp(first.words, again.words, sizeof(first.words)), 0);

      irisk_probe::sRansacMatches matches;
      irisk_probe::MakeRansacMatches(seed, matches);
      irisk::CRANSAC native("native", nullptr, irisk::CRANSAC::kMaxPoints, model);
      EXPECT_EQ(native.Estimation(matches.sourceX, matches.sourceY, matches.targetX,
                                  matches.targetY, irisk_probe::kRansacMatches),
                static_cast<int>(answer.inliers));
      EXPECT_EQ(native.getNumDraws(), static_cast<int>(answer.draws));
    }
  }
  EXPECT_FALSE(Succeeds(Id::kRansac, {1, 3}));
}

}  // namespace
}  // namespace sim
