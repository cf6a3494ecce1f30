// The robust estimation on matches with a known truth, and the transforms' fits judged by Eigen.

#include <gtest/gtest.h>

#define EIGEN_DONT_VECTORIZE  // Eigen's prefetch intrinsics do not build under the sanitizers' -O1
#include <Eigen/Dense>
#include <cmath>
#include <random>
#include <vector>

#include "irisk/geometry/CRANSAC.h"
#include "irisk/geometry/GeomTransform.h"
#include "irisk/geometry/RansacTables.h"

namespace irisk {
namespace {

// A scaled rotation by 45° and a shear-free translation that maps integer points to integer
// points, so that the matches are exact.
constexpr sGeomParameters kTruth{1, -1, 12, 1, 1, -30, 0, 0};

// Four parallel arrays, since Estimation takes them as separate pointers with a single count. Add
// is what keeps their lengths equal.
struct Matches {
  std::vector<int32_t> sourceX, sourceY, targetX, targetY;
  void Add(int x, int y, int tx, int ty) {
    sourceX.push_back(x);
    sourceY.push_back(y);
    targetX.push_back(tx);
    targetY.push_back(ty);
  }
  int Count() const { return static_cast<int>(sourceX.size()); }
};

// 40 matches on the truth among 60 that lie far from it, shuffled together.
Matches MixedMatches(unsigned seed) {
  // The seed fixes the matches for one standard library, but distributions and shuffle may differ
  // between libraries. Tests on this set therefore check bounds and repeatability, not an exact
  // number of inliers.
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> x(0, 639), y(0, 479);
  std::vector<std::array<int, 4>> all;
  for (int i = 0; i < 100; ++i) {
    const int sx = x(random), sy = y(random);
    const int tx = sx - sy + 12, ty = sx + sy - 30;
    if (i < 40) {
      all.push_back({sx, sy, tx, ty});
    } else {
      int ox, oy;
      // Redraws until the false target lies at least 20 pixels from the true one, so that no
      // outlier can pass as an inlier by chance.
      do {
        ox = x(random);
        oy = y(random);
      } while (std::hypot(ox - tx, oy - ty) < 20);
      all.push_back({sx, sy, ox, oy});
    }
  }
  // Without the shuffle the true matches would be the first 40, and a sampler that favours low
  // indices would look better than it is.
  std::shuffle(all.begin(), all.end(), random);
  Matches m;
  for (const auto& a : all) {
    m.Add(a[0], a[1], a[2], a[3]);
  }
  return m;
}

int Estimate(CRANSAC& ransac, const Matches& m) {
  return ransac.Estimation(m.sourceX.data(), m.sourceY.data(), m.targetX.data(), m.targetY.data(),
                           m.Count());
}

// One absolute tolerance covers the factors near 1 and the translations of 12 and -30. The
// perspective terms g and h are not part of the comparison.
void ExpectNearTruth(const sGeomParameters& p, float tolerance) {
  const float got[6] = {p.a, p.b, p.c, p.d, p.e, p.f};
  const float want[6] = {kTruth.a, kTruth.b, kTruth.c, kTruth.d, kTruth.e, kTruth.f};
  for (int i = 0; i < 6; ++i) {
    EXPECT_NEAR(got[i], want[i], tolerance) << "parameter " << i;
  }
}

TEST(Ransac, FindsTheAffineAmongOutliersTheSameWayEveryTime) {
  const Matches m = MixedMatches(42);
  CRANSAC ransac("ransac", nullptr, 475, kGeomTransformAffine);
  const int inliers = Estimate(ransac, m);
  EXPECT_GE(inliers, 40);
  EXPECT_EQ(ransac.getNumInliersFound(), inliers);
  ExpectNearTruth(ransac.getTransform()->forward, 1e-3f);
  // The inverse maps a target back to its source.
  const sGeomParameters& inverse = ransac.getTransform()->inverse;
  // The source (0, 0) maps to (12, -30), so the inverse must bring that target back to x = 0.
  EXPECT_NEAR(inverse.a * 12 + inverse.b * -30 + inverse.c, 0.0f, 1e-2f);

  // Copied by value, because the loop below runs further estimations on the same object and these
  // overwrite its transform.
  const sGeomParameters first = ransac.getTransform()->forward;
  const int draws = ransac.getNumDraws();
  EXPECT_GT(draws, 1);
  EXPECT_LE(draws, 70);  // 40 of 100 candidates: the table allows 70 draws
  for (int run = 0; run < 3; ++run) {
    CRANSAC again("again", nullptr, 475, kGeomTransformAffine);
    EXPECT_EQ(Estimate(again, m), inliers);
    // Compared byte by byte: equal seeds, draws and order of sums must give the same floats, not
    // merely close ones.
    EXPECT_EQ(std::memcmp(&again.getTransform()->forward, &first, sizeof(first)), 0);
    EXPECT_EQ(again.getNumDraws(), draws);
    EXPECT_EQ(Estimate(ransac, m), inliers);  // a second estimation starts afresh too
  }
}

// The four points lie exactly on the truth, and three would already fix an affine. The estimator
// still refuses so small a set and reports 0 inliers.
TEST(Ransac, TooFewPointsGiveNothing) {
  Matches m;
  for (int i = 0; i < 4; ++i) {
    m.Add(10 * i, 7 * i * i, 10 * i - 7 * i * i + 12, 10 * i + 7 * i * i - 30);
  }
  CRANSAC ransac("ransac", nullptr, 475, kGeomTransformAffine);
  EXPECT_EQ(Estimate(ransac, m), 0);
  EXPECT_EQ(ransac.getNumInliersFound(), 0);
}

TEST(Ransac, AnExactSetStopsAfterTheFirstDraw) {
  Matches m;
  for (int i = 0; i < 30; ++i) {
    const int x = (i * 37) % 600, y = (i * i * 53) % 450;
    m.Add(x, y, x - y + 12, x + y - 30);
  }
  // The truth fits all three models: d = -b and e = a make it valid as a rigid transform, and g =
  // h = 0 as a homography. Once every point is an inlier no further draws are needed, hence the
  // count of 1.
  for (uint32_t model : {kGeomTransformRigid, kGeomTransformAffine, kGeomTransformHomography}) {
    CRANSAC ransac("ransac", nullptr, 475, model);
    EXPECT_EQ(Estimate(ransac, m), 30) << model;
    EXPECT_EQ(ransac.getNumDraws(), 1) << model;
    ExpectNearTruth(ransac.getTransform()->forward, 2e-3f);
  }
}

// All 600 matches are exact, so the number of inliers equals the number of points taken in:
// kMaxPoints in the first case, and 50 for the object built with that capacity.
TEST(Ransac, MorePointsThanTheStoreAreIgnored) {
  Matches m;
  for (int i = 0; i < 600; ++i) {
    const int x = (i * 37) % 640, y = (i * 53) % 480;
    m.Add(x, y, x - y + 12, x + y - 30);
  }
  CRANSAC ransac("ransac", nullptr, 475, kGeomTransformAffine);
  EXPECT_EQ(Estimate(ransac, m), CRANSAC::kMaxPoints);
  CRANSAC small("small", nullptr, 50, kGeomTransformAffine);
  EXPECT_EQ(Estimate(small, m), 50);
}

TEST(RansacTables, DrawsForTheStatedShares) {
  // The column r is the share of outliers in 1024ths: 40 inliers of 100 leave 60 %, which is
  // column 614. The affine entries agree with ln 0.01 / ln(1 - share³) for an inlier share: 69.6,
  // rounded up to 70, for 0.4 and 34.5, rounded up to 35, for 0.5.
  struct Case {
    int model, r, draws;
  } cases[] = {{0, 0, 0},    {0, 512, 17},    {1, 512, 35},   {2, 512, 286},
               {1, 614, 70}, {0, 1023, 1000}, {2, 1023, 1000}};
  for (const Case& c : cases) {
    EXPECT_EQ(kRansacTestsToDo[c.model][c.r], c.draws) << c.model << " " << c.r;
  }
  GeomTransform t{kGeomTransformAffine, {}, {}, nullptr};
  EXPECT_EQ(GeomTransform_numTestsToDo(&t, 40, 100), 70);
  EXPECT_EQ(GeomTransform_numTestsToDo(&t, 100, 100), 0);
  EXPECT_FLOAT_EQ(kRansacShuffleKeys[0], 0.157613f);
  EXPECT_FLOAT_EQ(kRansacShuffleKeys[1], 0.970593f);
  EXPECT_FLOAT_EQ(kRansacShuffleKeys[2], 0.957167f);
  // Independently: the 11th double of the generator with the default seed.
  std::mt19937 generator(5489);
  // Each double uses up two 32-bit outputs, so skipping 20 outputs skips ten doubles.
  generator.discard(20);
  // Two declarators are evaluated from left to right, so a is surely the earlier output. As
  // arguments of one call the order would be open.
  const uint32_t a = generator(), b = generator();
  // The upper 27 bits of a and 26 bits of b form a 53-bit integer, divided by 2^53 to lie in [0,
  // 1). The result is rounded to six decimals like the table.
  EXPECT_FLOAT_EQ(
      kRansacShuffleKeys[0],
      static_cast<float>(std::round(((a >> 5) * 67108864.0 + (b >> 6)) / 9007199254740992.0 * 1e6) /
                         1e6));
}

TEST(GeomTransforms, ModelsAndTheirInverse) {
  GeomTransformShared* shared = GeomTransformShared_constructor();
  ASSERT_NE(shared, nullptr);
  EXPECT_EQ(GeomTransform_constructor(3, shared), nullptr);
  GeomTransform* t = GeomTransform_constructor(kGeomTransformHomography, shared);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(GeomTransform_minSupportPoints(t), 4);
  t->forward = {1.2f, 0.3f, 5, -0.2f, 0.9f, 7, 1e-4f, 2e-4f};
  // Each step down to a simpler model forces its constraints on the current parameters. Affine
  // clears the perspective terms; rigid keeps a and b and derives d = -b and e = a, so the old
  // -0.2 and 0.9 are lost.
  GeomTransform_setModel(t, kGeomTransformAffine);
  EXPECT_EQ(t->forward.g, 0.0f);
  GeomTransform_setModel(t, kGeomTransformRigid);
  EXPECT_EQ(t->forward.d, -0.3f);
  EXPECT_EQ(t->forward.e, 1.2f);
  GeomTransform_setModel(t, 7);  // refused
  EXPECT_EQ(t->model, kGeomTransformRigid);
  // The test asks for no inversion of its own, so this also checks that setModel keeps the inverse
  // in step with the changed forward parameters.
  Eigen::Matrix3f m;
  m << t->forward.a, t->forward.b, t->forward.c, t->forward.d, t->forward.e, t->forward.f, 0, 0, 1;
  const Eigen::Matrix3f inverse = m.inverse();
  EXPECT_NEAR(t->inverse.a, inverse(0, 0), 1e-6f);
  EXPECT_NEAR(t->inverse.c, inverse(0, 2), 1e-5f);
  EXPECT_NEAR(t->inverse.f, inverse(1, 2), 1e-5f);
  // The second row is twice the first, so the determinant is 0. The call reports this and leaves
  // the matrix as it was.
  float singular[9] = {1, 2, 3, 2, 4, 6, 0, 0, 1};
  EXPECT_EQ(inv3x3Matrix(singular), -1);
  EXPECT_EQ(singular[1], 2.0f);
  GeomTransform_destructor(t);
  GeomTransformShared_destructor(shared);
}

TEST(GeomTransforms, FitsAgreeWithEigenLeastSquares) {
  std::mt19937 random(9);
  std::normal_distribution<float> noise(0, 0.5f);
  float sx[20], sy[20], tx[20], ty[20];
  uint16_t indices[20];
  const Eigen::Matrix3f H{{1.1f, 0.05f, 8}, {-0.04f, 0.95f, -3}, {2e-4f, -1e-4f, 1}};
  for (int i = 0; i < 20; ++i) {
    sx[i] = static_cast<float>((i * 73) % 400);
    sy[i] = static_cast<float>((i * 41) % 300);
    const Eigen::Vector3f p = H * Eigen::Vector3f(sx[i], sy[i], 1);
    tx[i] = p.x() / p.z() + noise(random);
    ty[i] = p.y() / p.z() + noise(random);
    indices[i] = static_cast<uint16_t>(i);
  }
  GeomTransformShared* shared = GeomTransformShared_constructor();

  // Affine: the ordinary least-squares solution.
  GeomTransform* affine = GeomTransform_constructor(kGeomTransformAffine, shared);
  // Targets come before sources in the argument list, although the fitted transform maps sources
  // to targets. The indices choose the points that take part, here all 20.
  ASSERT_EQ(GeomTransform_estimate(affine, tx, ty, sx, sy, indices, 20), 0);
  // The x and y targets form two independent systems with the same rows (x, y, 1). Eigen solves
  // them by QR, so the reference does not share a normal matrix with the code under test.
  Eigen::MatrixXf A(20, 3);
  Eigen::VectorXf bx(20), by(20);
  for (int i = 0; i < 20; ++i) {
    A.row(i) << sx[i], sy[i], 1;
    bx(i) = tx[i];
    by(i) = ty[i];
  }
  const Eigen::Vector3f px = A.colPivHouseholderQr().solve(bx);
  const Eigen::Vector3f py = A.colPivHouseholderQr().solve(by);
  EXPECT_NEAR(affine->forward.a, px(0), 1e-3f);
  EXPECT_NEAR(affine->forward.c, px(2), 0.1f);
  EXPECT_NEAR(affine->forward.e, py(1), 1e-3f);

  // Homography: the normalised direct linear transform comes back close to the truth.
  GeomTransform* homography = GeomTransform_constructor(kGeomTransformHomography, shared);
  ASSERT_EQ(GeomTransform_estimate(homography, tx, ty, sx, sy, indices, 20), 0);
  EXPECT_NEAR(homography->forward.a, 1.1f, 0.02f);
  EXPECT_NEAR(homography->forward.g, 2e-4f, 5e-5f);
  float mx, my;
  GeomTransform_dirs(homography, &mx, &my, &sx[5], &sy[5], 1);
  EXPECT_NEAR(mx, tx[5], 2.0f);

  // Rigid with a rotation whose cosine is 0.9: only the translation is kept.
  GeomTransform* rigid = GeomTransform_constructor(kGeomTransformRigid, shared);
  // A cosine of 0.9 is a turn of about 25.8°. The loop below overwrites the noisy targets with
  // exact ones, so no noise can hide an error in the translation.
  const float c = 0.9f, s = std::sqrt(1 - c * c);
  for (int i = 0; i < 20; ++i) {
    tx[i] = c * sx[i] - s * sy[i] + 4;
    ty[i] = s * sx[i] + c * sy[i] - 2;
  }
  ASSERT_EQ(GeomTransform_estimate(rigid, tx, ty, sx, sy, indices, 20), 0);
  EXPECT_EQ(rigid->forward.a, 1.0f);
  EXPECT_EQ(rigid->forward.b, 0.0f);
  // The translation is that of the full fit with its rotation. The mean shift of these points,
  // about -72 in x, would be far from 4.
  EXPECT_NEAR(rigid->forward.c, 4.0f, 0.05f);

  // Points on one line leave the affine normal matrix singular: the fit fails to the identity.
  for (int i = 0; i < 20; ++i) {
    // The earlier fit left good values in forward, so finding the identity there afterwards shows
    // that a failed fit resets it.
    sy[i] = 2 * sx[i] + 1;
  }
  EXPECT_EQ(GeomTransform_estimate(affine, tx, ty, sx, sy, indices, 20), -1);
  EXPECT_EQ(affine->forward.a, 1.0f);
  EXPECT_EQ(affine->forward.c, 0.0f);
  // The transforms were built with the shared block, so they go before it.
  GeomTransform_destructor(affine);
  GeomTransform_destructor(homography);
  GeomTransform_destructor(rigid);
  GeomTransformShared_destructor(shared);
}

}  // namespace
}  // namespace irisk
