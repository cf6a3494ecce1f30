// The LAPACK wrappers judged by Eigen's solvers, and the vector helpers by direct evaluation.

#include <gtest/gtest.h>

// Eigen's prefetch intrinsics do not build under the sanitizers' -O1.
#define EIGEN_DONT_VECTORIZE
#include <Eigen/Dense>
#include <random>

#include "irisk/lapack/lapacklite.h"

namespace irisk {
namespace {

Eigen::MatrixXf RandomSymmetricPositive(int n, std::mt19937& random) {
  std::uniform_real_distribution<float> uniform(-1, 1);
  Eigen::MatrixXf m(n, n);
  for (int e = 0; e < n * n; ++e) {
    m.data()[e] = uniform(random);
  }
  return m * m.transpose() + Eigen::MatrixXf::Identity(n, n) * 0.1f;
}

TEST(LapackLite, CholeskySolveAgreesWithEigen) {
  std::mt19937 random(1);
  for (int n : {4, 6}) {
    Eigen::MatrixXf a = RandomSymmetricPositive(n, random);
    Eigen::MatrixXf b = Eigen::MatrixXf::Random(n, 2);
    const Eigen::MatrixXf expected = a.llt().solve(b);
    Eigen::MatrixXf x = b;
    ASSERT_EQ(lapacklite_positive_definite_solve(n, 2, a.data(), x.data()), 0);
    EXPECT_LT((x - expected).norm(), 1e-3f * expected.norm());
  }
}

TEST(LapackLite, CholeskySolveNamesTheFirstNonPositivePivot) {
  float a[9] = {4, 2, 0, 2, 1, 0, 0, 0, 1};  // singular leading 2 x 2 block
  float b[3] = {1, 1, 1};
  EXPECT_EQ(lapacklite_positive_definite_solve(3, 1, a, b), 2);
}

TEST(LapackLite, SmallestEigenvectorAgreesWithEigen) {
  std::mt19937 random(2);
  for (int n : {8, 9, 16}) {
    Eigen::MatrixXf a = RandomSymmetricPositive(n, random);
    Eigen::SelfAdjointEigenSolver<Eigen::MatrixXf> solver(a);
    Eigen::VectorXf vector(n);
    float value = 0;
    ASSERT_EQ(
        lapacklite_positive_definite_minimum_eigenvalue_vector(n, a.data(), &value, vector.data()),
        0);
    EXPECT_NEAR(value, solver.eigenvalues()(0), 1e-4f);
    EXPECT_NEAR(std::fabs(vector.dot(solver.eigenvectors().col(0))), 1.0f, 1e-3f);
  }
  float small[49] = {};
  float value, vector[7];
  EXPECT_EQ(lapacklite_positive_definite_minimum_eigenvalue_vector(7, small, &value, vector), -1);
}

TEST(YabelVectors, DistancesWithStrides) {
  const float a[4] = {0, 9, 3, 9}, b[2] = {0, 4}, c[2] = {3, 3}, d[2] = {4, 0};
  float out[2];
  Yabel_vpythg(a, 2, b, 1, c, 1, d, 1, out, 1, 2);
  EXPECT_FLOAT_EQ(out[0], 5.0f);
  EXPECT_FLOAT_EQ(out[1], 4.0f);
}

TEST(YabelVectors, IndexSortBothOrders) {
  const float keys[6] = {0.5f, 0.1f, 0.9f, 0.3f, 0.7f, 0.2f};
  float temp[6];
  uint64_t indices[6] = {0, 1, 2, 3, 4, 5};
  Yabel_vsorti(keys, indices, temp, 6, -1);
  const uint64_t descending[6] = {2, 4, 0, 3, 5, 1};
  EXPECT_TRUE(std::equal(indices, indices + 6, descending));
  Yabel_vsorti(keys, indices, temp, 6, 1);
  const uint64_t ascending[6] = {1, 5, 3, 0, 4, 2};
  EXPECT_TRUE(std::equal(indices, indices + 6, ascending));
}

}  // namespace
}  // namespace irisk
