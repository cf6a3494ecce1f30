// The LAPACK wrappers judged by Eigen's solvers, and the vector helpers by direct evaluation.

#include <gtest/gtest.h>

// Eigen's prefetch intrinsics do not build under the sanitizers' -O1.
#define EIGEN_DONT_VECTORIZE
#include <Eigen/Dense>
#include <numeric>
#include <random>
#include <vector>

#include "irisk/lapack/lapacklite.h"

namespace irisk {
namespace {

// The product m·mᵀ has no negative eigenvalue, and the added 0.1 on the diagonal lifts them all to
// about 0.1 or more, so the elimination meets no pivot at or below 0. Symmetry also makes Eigen's
// column-major storage read the same as the row-major layout the solver expects.
Eigen::MatrixXf RandomSymmetricPositive(int n, std::mt19937& random) {
  std::uniform_real_distribution<float> uniform(-1, 1);
  Eigen::MatrixXf m(n, n);
  for (int e = 0; e < n * n; ++e) {
    m.data()[e] = uniform(random);
  }
  return m * m.transpose() + Eigen::MatrixXf::Identity(n, n) * 0.1f;
}

TEST(LapackLite, SolveAgreesWithEigen) {
  std::mt19937 random(1);
  for (int n : {4, 6}) {
    Eigen::MatrixXf a = RandomSymmetricPositive(n, random);
    Eigen::MatrixXf b = Eigen::MatrixXf::Random(n, 2);
    // Solved before the call below, which overwrites a.
    const Eigen::MatrixXf expected = a.llt().solve(b);
    // Column-major storage puts the two right-hand sides one after another, as the solver reads
    // them.
    Eigen::MatrixXf x = b;
    ASSERT_EQ(lapacklite_positive_definite_solve(n, 2, a.data(), x.data()), 0);
    EXPECT_LT((x - expected).norm(), 1e-3f * expected.norm());
  }
}

TEST(LapackLite, SolveLeavesReciprocalPivotsAndMultipliers) {
  struct Case {
    int n;
    std::vector<float> a, b;
    int result;
    std::vector<float> aAfter, bAfter;
  };
  // In the second case the pivot 4 leaves 3 - 2·2/4 = 2 and 1 - 0.5·2 = 0, so the next reciprocal
  // is 0.5 and x = (0.5, 0). The values are exact in binary, which allows comparison without a
  // tolerance.
  const Case cases[] = {
      {1, {4}, {8}, 0, {0.25f}, {2}},
      // The element below the diagonal is never read or written.
      {2, {4, 2, 2, 3}, {2, 1}, 0, {0.25f, 0.5f, 2, 0.5f}, {0.5f, 0}},
      {2, {1, 2, 2, 1}, {1, 1}, 2, {}, {}},  // second pivot 1 - 4 = -3
      {2, {0, 1, 1, 1}, {1, 1}, 1, {}, {}},
      {3, {4, 2, 0, 2, 1, 0, 0, 0, 1}, {1, 1, 1}, 2, {}, {}},  // singular leading 2 x 2 block
  };
  for (const Case& c : cases) {
    std::vector<float> a = c.a, b = c.b;
    ASSERT_EQ(lapacklite_positive_definite_solve(c.n, 1, a.data(), b.data()), c.result);
    // A failed solve leaves a and b partly transformed, so only its return value is compared.
    if (c.result == 0) {
      EXPECT_EQ(a, c.aAfter);
      EXPECT_EQ(b, c.bAfter);
    }
  }
}

TEST(LapackLite, SmallestEigenvectorAgreesWithEigen) {
  std::mt19937 random(2);
  // 8 and 16 are the ends of the accepted range.
  for (int n : {8, 9, 16}) {
    Eigen::MatrixXf a = RandomSymmetricPositive(n, random);
    // Must come before the call, which destroys a.
    Eigen::SelfAdjointEigenSolver<Eigen::MatrixXf> solver(a);
    Eigen::VectorXf vector(n);
    float value = 0;
    ASSERT_EQ(lapacklite_positive_definite_minimum_eigenvalue_vector(n, a.data(), &value,
                                                                     vector.data(), 0.0f),
              0);
    // Eigen sorts eigenvalues in increasing order, so index 0 is the smallest.
    EXPECT_NEAR(value, solver.eigenvalues()(0), 1e-4f);
    // An eigenvector's sign is arbitrary; two unit vectors along one line have a dot product of 1
    // or -1.
    EXPECT_NEAR(std::fabs(vector.dot(solver.eigenvectors().col(0))), 1.0f, 1e-3f);
  }
}

// Every unit vector is an eigenvector of the identity, so only the length of the result can be
// checked.
TEST(LapackLite, SmallestEigenvectorOfTheIdentityAndOrdersOutOfRange) {
  std::vector<float> identity(64, 0.0f);
  for (int i = 0; i < 8; ++i) {
    identity[i * 9] = 1;
  }
  float value = 0, vector[8];
  ASSERT_EQ(lapacklite_positive_definite_minimum_eigenvalue_vector(8, identity.data(), &value,
                                                                   vector, 0.0f),
            0);
  EXPECT_NEAR(value, 1.0f, 1e-6f);
  float norm = 0;
  for (float v : vector) {
    norm += v * v;
  }
  EXPECT_NEAR(norm, 1.0f, 1e-5f);
  // The orders just outside the range; the fill values 5 and 1 show that nothing was written.
  for (int n : {7, 17}) {
    std::vector<float> a(n * n, 1.0f), z(n, 5.0f);
    float w = 5.0f;
    EXPECT_EQ(lapacklite_positive_definite_minimum_eigenvalue_vector(n, a.data(), &w, z.data(), 0),
              -1);
    EXPECT_EQ(w, 5.0f);
    EXPECT_EQ(z, std::vector<float>(n, 5.0f));
    EXPECT_EQ(a, std::vector<float>(n * n, 1.0f));
  }
}

TEST(YabelVectors, DistancesWithStrides) {
  const float three[1] = {3}, four[1] = {4}, zero[1] = {0};
  float five[1];
  Yabel_vpythg(three, 1, four, 1, zero, 1, zero, 1, five, 1, 1);
  EXPECT_EQ(five[0], 5.0f);

  // Strides of 2 read and write every second element and leave the others.
  const float a[4] = {0, 9, 3, 9}, b[4] = {0, 9, 4, 9}, c[4] = {3, 9, 3, 9}, d[4] = {4, 9, 0, 9};
  // No distance is negative, so a -1 that remains marks an element left alone.
  float out[4] = {-1, -1, -1, -1};
  Yabel_vpythg(a, 2, b, 2, c, 2, d, 2, out, 2, 2);
  EXPECT_EQ(out[0], 5.0f);
  EXPECT_EQ(out[1], -1.0f);
  EXPECT_EQ(out[2], 4.0f);
  EXPECT_EQ(out[3], -1.0f);
  Yabel_vpythg(a, 2, b, 2, c, 2, d, 2, out, 2, 0);
  EXPECT_EQ(out[0], 5.0f);
}

TEST(YabelVectors, IndexSortBothOrders) {
  struct Case {
    std::vector<float> keys;
    int order;
    std::vector<uint64_t> sorted;
  };
  // Keys within a case are distinct: the sort is not stable, and ties would leave more than one
  // valid order.
  const Case cases[] = {
      {{3, 1, 2}, 1, {1, 2, 0}},
      {{3, 1, 2}, -1, {0, 2, 1}},
      {{3, 1, 2}, 0, {1, 2, 0}},  // any order from 0 up is ascending
      {{0.5f, 0.1f, 0.9f, 0.3f, 0.7f, 0.2f}, -1, {2, 4, 0, 3, 5, 1}},
      {{0.5f, 0.1f, 0.9f, 0.3f, 0.7f, 0.2f}, 1, {1, 5, 3, 0, 4, 2}},
  };
  for (const Case& c : cases) {
    std::vector<uint64_t> indices(c.keys.size());
    // The sort permutes the entries it is given, so they must start as 0 to count - 1.
    std::iota(indices.begin(), indices.end(), uint64_t{0});
    Yabel_vsorti(c.keys.data(), indices.data(), nullptr, indices.size(), c.order);
    EXPECT_EQ(indices, c.sorted) << c.order;
  }
  // Fewer than two entries stay as they are, whatever they point at.
  uint64_t one[1] = {7};
  const float keys[8] = {};
  Yabel_vsorti(keys, one, nullptr, 1, 1);
  Yabel_vsorti(keys, one, nullptr, 0, -1);
  EXPECT_EQ(one[0], 7u);
}

}  // namespace
}  // namespace irisk
