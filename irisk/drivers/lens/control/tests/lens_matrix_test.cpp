// Matrix products and transposes judged against a plain product of the same numbers in Eigen,
// and the refusals judged by the log and the untouched result.
#include <gtest/gtest.h>

#define EIGEN_DONT_VECTORIZE  // Eigen's prefetch intrinsics do not build under the sanitizers' -O1
#include <Eigen/Dense>
#include <string>

#include "irisk/drivers/lens/control/lens_matrix.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

// One product is run through the double and the float routine and compared entry by entry. The
// Eigen matrices are declared row-major because the matrix structs hold their numbers row by row,
// so index i means the same entry on both sides. The first entry is 1·2 - 2·0.5 - 3.5·4 + 0.25·8 =
// -11.
TEST(LensMatrix, ProductsMatchAPlainProduct) {
  Eigen::Matrix<double, 3, 4, Eigen::RowMajor> a;
  Eigen::Matrix<double, 4, 2, Eigen::RowMajor> b;
  a << 1, -2, 3.5, 0.25, 4, 0, -1, 2, 0.5, 6, 7, -3;
  b << 2, -1, 0.5, 3, -4, 1, 8, 0.125;
  const Eigen::Matrix<double, 3, 2, Eigen::RowMajor> expected = a * b;

  double c[6] = {};
  dMatrix A{3, 4, a.data()}, B{4, 2, b.data()}, C{3, 2, c};
  dMatrixMult(&A, &B, &C);
  // The inputs are small binary fractions, so the casts to float lose nothing.
  float af[12], bf[8], cf[6] = {};
  for (int i = 0; i < 12; ++i) {
    af[i] = static_cast<float>(a.data()[i]);
  }
  for (int i = 0; i < 8; ++i) {
    bf[i] = static_cast<float>(b.data()[i]);
  }
  sMatrix Af{3, 4, af}, Bf{4, 2, bf}, Cf{3, 2, cf};
  MatrixMult(&Af, &Bf, &Cf);
  for (int i = 0; i < 6; ++i) {
    EXPECT_DOUBLE_EQ(c[i], expected.data()[i]) << i;
    EXPECT_FLOAT_EQ(cf[i], static_cast<float>(expected.data()[i])) << i;
  }
}

TEST(LensMatrix, MismatchedOrMissingMatricesLeaveTheResult) {
  vrm::CNativeRig rig;
  float a[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9}, b[3] = {1, 1, 1}, c[3] = {7, 7, 7};
  // A 3 x 3 by 3 x 1 product needs a 3 x 1 result. C has the right number of elements in the wrong
  // shape, so comparing element counts would not catch it.
  sMatrix A{3, 3, a}, B{3, 1, b}, C{1, 3, c};
  // Empties the log, so that the search below sees only what the next call writes.
  vrm::CNativeRig::LogTake();
  MatrixMult(&A, &B, &C);
  EXPECT_NE(vrm::CNativeRig::LogTake().find("ERROR: Matrix size not match! 3 x 3, 3 x 1, 1 x 3"),
            std::string::npos);
  EXPECT_EQ(c[0], 7);
  MatrixMult(&A, nullptr, &C);
  EXPECT_NE(vrm::CNativeRig::LogTake().find("ERROR: NULL input!"), std::string::npos);

  sMatrix D{3, 1, c};
  MatrixAdd(&A, &B, &D, 1);
  EXPECT_NE(vrm::CNativeRig::LogTake().find("MatrixAdd: ERROR unbalanced col number!"),
            std::string::npos);
  // B and D agree here; only the result's row count is off, so the target's shape has to be
  // checked too.
  sMatrix E{2, 1, c};
  MatrixAdd(&B, &D, &E, 1);
  EXPECT_NE(vrm::CNativeRig::LogTake().find("MatrixAdd: ERROR unbalanced row number!"),
            std::string::npos);
  // C, D and E all share this array, so a write to its last element by any of the refused calls
  // would show.
  EXPECT_EQ(c[2], 7);
}

// Each entry is a sum over no terms, so the old 1 to 6 must be overwritten with zeros. The null
// data pointers are valid here, since there is no element to read.
TEST(LensMatrix, AnInnerSizeOfZeroGivesZeros) {
  float c[6] = {1, 2, 3, 4, 5, 6};
  sMatrix A{2, 0, nullptr}, B{0, 3, nullptr}, C{2, 3, c};
  MatrixMult(&A, &B, &C);
  for (float v : c) {
    EXPECT_EQ(v, 0.0f);
  }
}

TEST(LensMatrix, AddsAndSubtracts) {
  float a[4] = {1, 2, 3, 4}, b[4] = {0.5f, -1, 2, 8}, c[4] = {};
  sMatrix A{2, 2, a}, B{2, 2, b}, C{2, 2, c};
  // The last argument is the sign given to B: -1 yields 1 - 0.5 = 0.5 and 4 - 8 = -4, while +1
  // below yields 2 - 1 = 1.
  MatrixAdd(&A, &B, &C, -1);
  EXPECT_FLOAT_EQ(c[0], 0.5f);
  EXPECT_FLOAT_EQ(c[3], -4.0f);
  MatrixAdd(&A, &B, &C, 1);
  EXPECT_FLOAT_EQ(c[1], 1.0f);
}

TEST(LensMatrix, RotateTransposes) {
  float column[3] = {1, 2, 3}, row[3] = {};
  // The destination starts as 0 x 0 and takes its shape from the call, but its storage must
  // already have room for the three values.
  sMatrix src{3, 1, column}, dst{0, 0, row};
  MatrixRotate(&dst, &src, 90);
  EXPECT_EQ(dst.rows, 1);
  EXPECT_EQ(dst.columns, 3);
  EXPECT_EQ(row[2], 3.0f);

  // A rotation's transpose is its inverse: R R^T = I.
  const float angle = 0.3f;
  float r[9] = {std::cos(angle), -std::sin(angle), 0, std::sin(angle), std::cos(angle), 0, 0, 0, 1};
  float rt[9] = {}, product[9] = {};
  sMatrix R{3, 3, r}, Rt{3, 3, rt}, P{3, 3, product};
  MatrixRotate(&Rt, &R, 90);
  MatrixMult(&R, &Rt, &P);
  for (int i = 0; i < 9; ++i) {
    // Indices 0, 4 and 8 are the diagonal. Had the rotation been copied without transposing, the
    // first entry would be cos 0.6, about 0.825, instead of 1.
    EXPECT_NEAR(product[i], i % 4 == 0 ? 1.0f : 0.0f, 1e-6f) << i;
  }
}

}  // namespace
}  // namespace irisk
