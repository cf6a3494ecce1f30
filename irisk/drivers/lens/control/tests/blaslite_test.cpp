// The matrix-vector kernels against a plain column-major product in Eigen.
#include <gtest/gtest.h>

#define EIGEN_DONT_VECTORIZE  // Eigen's prefetch intrinsics do not build under the sanitizers' -O1
#include <Eigen/Dense>

#include "irisk/drivers/lens/control/blaslite.h"

namespace irisk {
namespace {

// Checks one size in both directions with the same random matrix. Eigen stores its matrices by
// column unless told otherwise, so a.data() already has the layout the kernels read. The target
// vectors start from random values rather than zeros, so a kernel that overwrote its output
// instead of adding to it would fail.
template <int M, int N>
void CheckSize() {
  const Eigen::Matrix<float, M, N> a = Eigen::Matrix<float, M, N>::Random();
  const Eigen::Matrix<float, N, 1> x = Eigen::Matrix<float, N, 1>::Random();
  const Eigen::Matrix<float, M, 1> start = Eigen::Matrix<float, M, 1>::Random();
  Eigen::Matrix<float, M, 1> y = start;
  blaslite_matrix_vector_mul_add<M, N>(kBlasliteNoTranspose, a.data(), x.data(), y.data());
  EXPECT_LT((y - (start + a * x)).cwiseAbs().maxCoeff(), 1e-5f) << M << " x " << N;

  const Eigen::Matrix<float, M, 1> u = Eigen::Matrix<float, M, 1>::Random();
  const Eigen::Matrix<float, N, 1> startT = Eigen::Matrix<float, N, 1>::Random();
  Eigen::Matrix<float, N, 1> v = startT;
  // M and N still describe the matrix as stored, not its transpose: u has M entries and the result
  // N.
  blaslite_matrix_vector_mul_add<M, N>(kBlasliteTranspose, a.data(), u.data(), v.data());
  EXPECT_LT((v - (startT + a.transpose() * u)).cwiseAbs().maxCoeff(), 1e-5f) << M << " x " << N;
}

TEST(Blaslite, FixedSizesAddTheProductOrItsTranspose) {
  CheckSize<4, 4>();
  CheckSize<5, 5>();
  CheckSize<9, 9>();
  CheckSize<9, 2>();
  CheckSize<5, 2>();
  CheckSize<8, 2>();
  CheckSize<8, 8>();
  CheckSize<4, 2>();
  CheckSize<4, 3>();
  const Eigen::Matrix<float, 9, 1> a = Eigen::Matrix<float, 9, 1>::Random();
  const Eigen::Matrix<float, 9, 1> b = Eigen::Matrix<float, 9, 1>::Random();
  EXPECT_NEAR((blaslite_dot<9>(a.data(), b.data())), a.dot(b), 1e-5f);
  // A length of 2 on nine-element arrays: the entries after the second must not enter the sum.
  EXPECT_NEAR((blaslite_dot<2>(a.data(), b.data())), a.head<2>().dot(b.head<2>()), 1e-6f);
}

// Sizes that leave every tile's remainder, and none at all.
TEST(Blaslite, GeneralDoubleFormAtAnySize) {
  const int sizes[][2] = {{7, 5}, {1, 1}, {4, 4}, {2, 9}, {9, 3}, {6, 2}};
  for (const auto& s : sizes) {
    const int m = s[0], n = s[1];
    const Eigen::MatrixXd a = Eigen::MatrixXd::Random(m, n);
    const Eigen::VectorXd x = Eigen::VectorXd::Random(n), u = Eigen::VectorXd::Random(m);
    // Both results start at one, which again tells adding from overwriting.
    Eigen::VectorXd y = Eigen::VectorXd::Ones(m), v = Eigen::VectorXd::Ones(n);
    blaslite_matrix_vector_mul_add(kBlasliteNoTranspose, m, n, a.data(), x.data(), y.data());
    blaslite_matrix_vector_mul_add(kBlasliteTranspose, m, n, a.data(), u.data(), v.data());
    EXPECT_LT((y - (Eigen::VectorXd::Ones(m) + a * x)).cwiseAbs().maxCoeff(), 1e-12) << m << n;
    EXPECT_LT((v - (Eigen::VectorXd::Ones(n) + a.transpose() * u)).cwiseAbs().maxCoeff(), 1e-12);
  }
  // No rows, or a negative column count, must leave y alone. With its real size of 2 x 2 the
  // matrix has rows (1, 3) and (2, 4), so the product would add 4 and 6 and turn y into 7 and 10.
  double y[2] = {3, 4};
  const double a[4] = {1, 2, 3, 4}, x[2] = {1, 1};
  blaslite_matrix_vector_mul_add(kBlasliteNoTranspose, 0, 2, a, x, y);
  blaslite_matrix_vector_mul_add(kBlasliteNoTranspose, 2, -1, a, x, y);
  EXPECT_EQ(y[0], 3.0);
  EXPECT_EQ(y[1], 4.0);
}

}  // namespace
}  // namespace irisk
