// Converter inverses against numpy's, and the matrix helpers that they are built from.

#include <gtest/gtest.h>

#include <vector>

#include "irisk/algo/tests/reference_values.h"
#include "irisk/records/coefficients/AlgoMiscWexa.h"
#include "irisk/records/matrix.h"

namespace irisk {
namespace {

void ExpectWithinOne(const int16_t* actual, const int16_t* expected) {
  for (int e = 0; e < 9; ++e) {
    EXPECT_NEAR(actual[e], expected[e], 1) << "element " << e;
  }
}

TEST(ColourConverters, InversesMatchTheReference) {
  AlgoMiscWexa calculator;
  for (const auto& c : reference::kConverters) {
    SCOPED_TRACE(c.name);
    int16_t sbm[9];
    int16_t csc1[9];
    int16_t csc2[9];
    EXPECT_TRUE(calculator.CalcSBMwMixCSCCoeffs(c.matrix, sbm));
    EXPECT_TRUE(calculator.CalcMBNRCSC1Coeffs(c.matrix, csc1));
    EXPECT_TRUE(calculator.CalcMBNRCSC2Coeffs(c.matrix, c.gains, csc2));
    ExpectWithinOne(sbm, c.inverse);
    ExpectWithinOne(csc1, c.inverse);
    ExpectWithinOne(csc2, c.inverseWithGains);
  }
}

// The block keeps the converter it has when the one to undo cannot be undone.
TEST(ColourConverters, SingularMatrixLeavesTheOutputAlone) {
  AlgoMiscWexa calculator;
  const int16_t singular[9] = {4096, 2048, 0, 8192, 4096, 0, 0, 0, 4096};
  const int16_t zero[9] = {};
  const uint16_t noGains[4] = {};
  int16_t out[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  const std::vector<int16_t> before(out, out + 9);
  EXPECT_FALSE(calculator.CalcSBMwMixCSCCoeffs(singular, out));
  EXPECT_FALSE(calculator.CalcMBNRCSC1Coeffs(zero, out));
  EXPECT_FALSE(calculator.CalcMBNRCSC2Coeffs(reference::kConverters[1].matrix, noGains, out));
  EXPECT_EQ(std::vector<int16_t>(out, out + 9), before);
}

TEST(ColourConverters, OffsetsOfTheUndoingConverterAreSwappedAndNegated) {
  AlgoMiscWexa calculator;
  const int in[3] = {16, -128, 2147483647};
  const int out[3] = {-64, 0, -2147483647 - 1};
  int newIn[3];
  int newOut[3];
  calculator.CalcSBMwMixCSCOffset(in, out, newIn, newOut);
  EXPECT_EQ(std::vector<int>(newIn, newIn + 3), (std::vector<int>{64, 0, -2147483647 - 1}));
  EXPECT_EQ(std::vector<int>(newOut, newOut + 3), (std::vector<int>{-16, 128, -2147483647}));
}

TEST(MatrixHelpers, MultiplyGivesTheProductAndLeavesBTransposed) {
  const float a[6] = {1, 2, 3, 4, 5, 6};  // 2 x 3
  float b[9] = {1, 0, 2, 0, 1, 0, 3, 0, 1};
  float c[6];
  MatrixMultiply(a, 2, 3, b, 3, 3, c);
  EXPECT_EQ(std::vector<float>(c, c + 6), (std::vector<float>{10, 2, 5, 22, 5, 14}));
  EXPECT_EQ(std::vector<float>(b, b + 9), (std::vector<float>{1, 0, 3, 0, 1, 0, 2, 0, 1}));

  float zeros[6] = {7, 7, 7, 7, 7, 7};
  MatrixMultiply(a, 2, 0, b, 3, 3, zeros);
  EXPECT_EQ(std::vector<float>(zeros, zeros + 6), std::vector<float>(6, 0));

  float wide[6] = {1, 2, 3, 4, 5, 6};  // 2 x 3: not square, not supported
  float untouched[4] = {7, 7, 7, 7};
  MatrixMultiply(a, 2, 3, wide, 2, 3, untouched);
  EXPECT_EQ(std::vector<float>(untouched, untouched + 4), std::vector<float>(4, 7));
  EXPECT_EQ(std::vector<float>(wide, wide + 6), (std::vector<float>{1, 2, 3, 4, 5, 6}));
}

TEST(MatrixHelpers, DiagonalTransposeAndInverse) {
  const float v[3] = {2, 3, 4};
  float d[9];
  MatrixDiag(v, 3, d);
  EXPECT_EQ(std::vector<float>(d, d + 9), (std::vector<float>{2, 0, 0, 0, 3, 0, 0, 0, 4}));

  float m[4] = {1, 2, 3, 4};
  Transpose(m, 2, 2);
  EXPECT_EQ(std::vector<float>(m, m + 4), (std::vector<float>{1, 3, 2, 4}));
  float r[6] = {1, 2, 3, 4, 5, 6};
  Transpose(r, 2, 3);
  EXPECT_EQ(std::vector<float>(r, r + 6), (std::vector<float>{1, 2, 3, 4, 5, 6}));

  const float rotation[9] = {0, -1, 0, 1, 0, 0, 0, 0, 2};
  float inverse[9];
  ASSERT_TRUE(Get3x3MatrixInverse(rotation, inverse));
  EXPECT_EQ(std::vector<float>(inverse, inverse + 9),
            (std::vector<float>{0, 1, 0, -1, 0, 0, 0, 0, 0.5f}));
}

}  // namespace
}  // namespace irisk
