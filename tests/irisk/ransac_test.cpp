// The transform estimation run inside the image, with LAPACK linked there, against the truth and
// against the same estimation run natively.

#include <cstring>

#include "irisk/geometry/CRANSAC.h"
#include "tests/images/irisk_probe/abi/ransac_matches.h"
#include "tests/irisk/fixtures.h"

namespace sim {
namespace {

struct Answer {
  uint64_t inliers;
  uint64_t draws;
  float parameters[6];
};

TEST_F(IriskProbe, TransformEstimationFindsTheAffineInTheImage) {
  for (const uint64_t seed : {1, 2, 3}) {
    const Command first = Do(Id::kRansac, {seed});
    Answer answer{first.words[0], first.words[1], {}};
    std::memcpy(answer.parameters, &first.words[2], sizeof(answer.parameters));
    EXPECT_GE(answer.inliers, uint64_t{irisk_probe::kRansacInliers}) << seed;
    for (int i = 0; i < 6; ++i) {
      EXPECT_NEAR(answer.parameters[i], irisk_probe::kRansacTruth[i], 1e-3f) << seed << " " << i;
    }
    // The same answer every time, and the same inliers and draws as natively.
    const Command again = Do(Id::kRansac, {seed});
    EXPECT_EQ(std::memcmp(first.words, again.words, sizeof(first.words)), 0);

    irisk_probe::sRansacMatches matches;
    irisk_probe::MakeRansacMatches(seed, matches);
    irisk::CRANSAC native("native", nullptr, irisk::CRANSAC::kMaxPoints,
                          irisk::kGeomTransformAffine);
    EXPECT_EQ(native.Estimation(matches.sourceX, matches.sourceY, matches.targetX, matches.targetY,
                                irisk_probe::kRansacMatches),
              static_cast<int>(answer.inliers));
    EXPECT_EQ(native.getNumDraws(), static_cast<int>(answer.draws));
  }
}

}  // namespace
}  // namespace sim
