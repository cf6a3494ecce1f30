// The transform estimation run inside the image, with LAPACK linked there (the Cholesky solve of
// the affine fit, the symmetric eigen-solver of the homography fit), against the truth, against
// the same estimation run natively, and against OpenCV's affine estimation.

#include <fmt/format.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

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

Answer Estimate(const irisk_probe::Command& command) {
  Answer answer{command.words[0], command.words[1], {}};
  std::memcpy(&answer.parameters, &command.words[2], sizeof(answer.parameters));
  return answer;
}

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
  EXPECT_FALSE(Succeeds(Id::kRansac, {1, irisk::kGeomTransformAffine, irisk_probe::kRansacSets}));
}

TEST_F(IriskProbe, TransformEstimationOnFourPointsOrOnAnExactSet) {
  for (const uint32_t model :
       {irisk::kGeomTransformRigid, irisk::kGeomTransformAffine, irisk::kGeomTransformHomography}) {
    for (const uint64_t seed : {1, 2}) {
      EXPECT_EQ(Do(Id::kRansac, {seed, model, irisk_probe::kRansacFour}).words[0], 0u) << model;
      // Every point fits the first draw's similarity or affine transform, so no further draw is
      // needed. The exact set's equal scores leave the candidates in the order the index sort
      // gives ties, and the homography from the first four that this picks leaves a point out, so
      // a second draw finds them all.
      const Answer exact = Estimate(Do(Id::kRansac, {seed, model, irisk_probe::kRansacExact}));
      EXPECT_EQ(exact.inliers, uint64_t{irisk_probe::kRansacInliers}) << model;
      EXPECT_LE(exact.draws, model == irisk::kGeomTransformHomography ? 2u : 1u) << model;
      const irisk::sGeomParameters& p = exact.parameters;
      const float got[6] = {p.a, p.b, p.c, p.d, p.e, p.f};
      for (int i = 0; i < 6; ++i) {
        EXPECT_NEAR(got[i], irisk_probe::kRansacTruth[i], 2e-3f) << model << " " << i;
      }
    }
  }
}

// OpenCV's affine estimation, on the points that the image's transform keeps within its 4-pixel
// threshold: their number must be the image's count, and OpenCV's least-squares refinement on
// them must give the image's parameters. On the exact inliers both find the truth; with each
// inlier up to a pixel off, the refinement decides the answer.
constexpr const char* kAffineJudge = R"(
import json, sys
import cv2, numpy as np
case = json.load(open(sys.argv[1]))
src = np.array(case["source"], dtype=np.float64)
dst = np.array(case["target"], dtype=np.float64)
a, b, c, d, e, f = case["parameters"]
mapped = np.stack([a * src[:, 0] + b * src[:, 1] + c, d * src[:, 0] + e * src[:, 1] + f], axis=1)
inside = np.hypot(*(mapped - dst).T) <= 4.0
if inside.sum() != case["inliers"]:
    sys.exit(f"{inside.sum()} points lie within 4 pixels, the image counted {case['inliers']}")
M, kept = cv2.estimateAffine2D(src[inside], dst[inside], ransacReprojThreshold=4.0,
                               refineIters=20)
if M is None or kept.sum() != inside.sum():
    sys.exit(f"OpenCV keeps {0 if kept is None else kept.sum()} of the {inside.sum()} inliers")
ours = np.array([[a, b, c], [d, e, f]])
if np.abs(M - ours).max() > 1e-3:
    sys.exit(f"OpenCV gives {M.tolist()}, the image {ours.tolist()}")
print("all judged")
)";

TEST_F(IriskProbe, TransformEstimationAgreesWithOpenCVOnItsInliers) {
  if (std::system("/usr/bin/python3 -c 'import cv2, numpy' 2>/dev/null") != 0) {
    GTEST_SKIP() << "no OpenCV for /usr/bin/python3";
  }
  const std::string script = testing::TempDir() + "ransac_affine_judge.py";
  std::ofstream(script) << kAffineJudge;
  for (const uint32_t set : {irisk_probe::kRansacMixed, irisk_probe::kRansacNoisy}) {
    for (const uint64_t seed : {1, 2, 3}) {
      const Answer answer =
          Estimate(Do(Id::kRansac, {seed, irisk::kGeomTransformAffine, uint64_t{set}}));
      irisk_probe::sRansacMatches m;
      const int count = irisk_probe::MakeRansacSet(seed, set, m);
      std::string source, target;
      for (int i = 0; i < count; ++i) {
        source += fmt::format("{}[{}, {}]", i ? ", " : "", m.sourceX[i], m.sourceY[i]);
        target += fmt::format("{}[{}, {}]", i ? ", " : "", m.targetX[i], m.targetY[i]);
      }
      const irisk::sGeomParameters& p = answer.parameters;
      const std::string input =
          fmt::format("{}ransac_affine_{}_{}.json", testing::TempDir(), set, seed);
      std::ofstream(input) << fmt::format(
          R"({{"source": [{}], "target": [{}], "inliers": {}, "parameters": [{}, {}, {}, {}, {}, {}]}})",
          source, target, answer.inliers, p.a, p.b, p.c, p.d, p.e, p.f);
      const std::string command = "/usr/bin/python3 " + script + " " + input;
      EXPECT_EQ(std::system(command.c_str()), 0) << command;
    }
  }
}

}  // namespace
}  // namespace sim
