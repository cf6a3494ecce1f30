// The camera geometry of the register producers: table interpolation, radial remapping, the
// radial-correction tables, and the degenerate pairs of the plane transfer.

#include "irisk/depth/depth_geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace irisk {
namespace {

MatrixNxPts Row(const std::vector<double>& values) {
  MatrixNxPts row(1, static_cast<uint32_t>(values.size()));
  for (size_t i = 0; i < values.size(); ++i) {
    row.data[i] = values[i];
  }
  return row;
}

TEST(DepthGeometry, InterpolationExtrapolatesAtBothEndsAndBisectsLongTables) {
  const MatrixNxPts x = Row({0, 1, 2, 4});
  const MatrixNxPts y = Row({0, 10, 30, 30});
  MatrixNxPts out;
  InterpLinear(x, y, Row({-1, 0.5, 2, 3, 4, 6}), out);
  ASSERT_EQ(out.cols, 6u);
  const double expected[6] = {-10, 5, 30, 30, 30, 30};
  for (int i = 0; i < 6; ++i) {
    EXPECT_DOUBLE_EQ(out.data[i], expected[i]) << i;
  }
  // 101 entries or more are searched by bisection; the answers are the linear search's.
  std::vector<double> xs(150);
  std::vector<double> ys(150);
  for (int i = 0; i < 150; ++i) {
    xs[i] = i * i * 0.01;
    ys[i] = std::sqrt(xs[i]);
  }
  MatrixNxPts queries = Row({0.0, 0.005, 1.0, 50.0, 100.0, 222.01, 300.0});
  InterpLinear(Row(xs), Row(ys), queries, out);
  EXPECT_DOUBLE_EQ(out.data[0], 0);
  EXPECT_NEAR(out.data[2], 1.0, 1e-12);   // an exact hit on entry 10
  EXPECT_NEAR(out.data[4], 10.0, 1e-12);  // entry 100
  EXPECT_NEAR(out.data[5], 14.9, 1e-12);  // the last entry
  EXPECT_GT(out.data[6], 14.9);           // beyond it, the last interval's slope
}

TEST(DepthGeometry, RadialRemapKeepsDirectionAndClampsBeyondTheLargestRadius) {
  double distorted[3] = {0, 1, 2};
  double ideal[3] = {0, 1.5, 4};
  MatrixNxPts p(2, 3);
  p.At(0, 0) = 0;  // the principal point stays
  p.At(1, 0) = 0;
  p.At(0, 1) = 0.6;  // radius 1: ideal 1.5
  p.At(1, 1) = 0.8;
  p.At(0, 2) = 3;  // radius 3 clamped to 2: ratio 2
  p.At(1, 2) = 0;
  RadialRemapPoints(p, distorted, ideal, 3, p, true, true, 2);
  EXPECT_EQ(p.At(0, 0), 0);
  EXPECT_EQ(p.At(1, 0), 0);
  EXPECT_DOUBLE_EQ(p.At(0, 1), 0.9);
  EXPECT_DOUBLE_EQ(p.At(1, 1), 1.2);
  EXPECT_DOUBLE_EQ(p.At(0, 2), 6);
}

TEST(DepthGeometry, IdentityTablesGiveZeroCorrectionAndNorm1024) {
  double zeroOne[2] = {0, 1};
  double same[256];
  for (int i = 0; i < 256; ++i) {
    same[i] = i * 0.01;
  }
  for (auto [count, ideal, distorted] :
       {std::tuple{2u, zeroOne, zeroOne}, std::tuple{256u, same, same}}) {
    double norm = 0;
    const MatrixNxPts lut = RegsUpdate_buildLUTForVaq3708(count, ideal, distorted, 64, 14, 0.002,
                                                          -1, 0.7, 11, false, &norm, 1, 1, 0);
    EXPECT_EQ(norm, 1024);
    for (uint32_t i = 0; i < lut.cols; ++i) {
      EXPECT_EQ(lut.data[i], 0);
    }
  }
}

TEST(DepthGeometry, CorrectionTableSamplesTheSquaredRadius) {
  // distorted = ideal (1 + c ideal): the relative correction at a radius r is about c r.
  constexpr double c = 0.2;
  double ideal[256];
  double distorted[256];
  for (int i = 0; i < 256; ++i) {
    ideal[i] = i / 255.0;
    distorted[i] = ideal[i] * (1 + c * ideal[i]);
  }
  const double pixelScale = 0.001;  // the last ideal radius is 1000 working pixels
  double norm = 0;
  const MatrixNxPts lut = RegsUpdate_buildLUTForVaq3708(256, ideal, distorted, 64, 14, pixelScale,
                                                        -1, 0.7, 11, false, &norm, 1, 1, 0);
  ASSERT_EQ(lut.cols, 64u);
  // g = 61 * 2^14; norm = floor(g / 1000^2 * 2^11).
  EXPECT_EQ(norm, 2046);
  const double m = norm / 2048;
  // Beyond the last radius the ratio of the last one holds.
  auto at = [&](double q) { return c * std::fmin(std::sqrt(q / m) * pixelScale, 1.0); };
  EXPECT_EQ(lut.data[0], 0);
  EXPECT_NEAR(lut.data[1], at(8192), 1e-5);
  EXPECT_NEAR(lut.data[3], at(24576), 1e-5);
  EXPECT_NEAR(lut.data[4], at(32768), 1e-5);
  EXPECT_NEAR(lut.data[63], at(61 * 16384), 1e-5);
  // Every entry is held within the limit.
  const MatrixNxPts strong = RegsUpdate_buildLUTForVaq3708(256, ideal, distorted, 76, 14, 0.0002,
                                                           -1, 0.05, 10, false, nullptr, 2, 2, 0);
  for (uint32_t i = 0; i < strong.cols; ++i) {
    EXPECT_LE(std::fabs(strong.data[i]), 0.05);
  }
}

CamParams Pinhole() {
  static double zeroOne[2] = {0, 1};
  CamParams cam;
  cam.f = 2;
  cam.cx = 0.8;
  cam.cy = 0.6;
  cam.pixelScale = 0.002;
  cam.numRadii = 2;
  cam.idealRadii = zeroOne;
  cam.distortedRadii = zeroOne;
  const double turn = 0.14;
  cam.R = Matrix3{{std::cos(turn), 0, std::sin(turn), 0, 1, 0, -std::sin(turn), 0, std::cos(turn)}};
  cam.T = Vector3{{5, -1, 2}};
  return cam;
}

TEST(DepthGeometry, ACameraWithItselfGivesIdentityAndNoEpipolarGeometry) {
  CamParams a = Pinhole();
  Matrix3 h;
  Matrix3 f;
  RegsUpdate_calcHomographyCoefficients(a, a, Vector3{{0, 0.1, 1}}, 500, h);
  RegsUpdate_CalcFundamentalMatrix(a, a, f);
  for (unsigned i = 0; i < 9; ++i) {
    EXPECT_NEAR(h.v[i], kIdentity3.v[i], 1e-12);
    EXPECT_EQ(f.v[i], 0);
  }
}

TEST(DepthGeometry, PlaneTransferWithoutDistortionIsTheHomography) {
  CamParams a = Pinhole();
  CamParams b = Pinhole();
  b.T = Vector3{{35, 0, 1}};
  b.f = 1.7;
  const Vector3 n{{0, 0.2, 0.98}};
  Matrix3 h;
  RegsUpdate_calcHomographyCoefficients(a, b, n, 800, h);
  for (auto [x, y] : {std::pair{10.0, 20.0}, std::pair{400.0, 300.0}, std::pair{250.0, 0.0}}) {
    double xB = 0;
    double yB = 0;
    RegsUpdate_ApplyHomographyBetweenCams(800, n, a, b, x, y, xB, yB);
    const double w = h(2, 0) * x + h(2, 1) * y + h(2, 2);
    EXPECT_NEAR(xB, (h(0, 0) * x + h(0, 1) * y + h(0, 2)) / w, 1e-9);
    EXPECT_NEAR(yB, (h(1, 0) * x + h(1, 1) * y + h(1, 2)) / w, 1e-9);
  }
}

TEST(DepthGeometry, MatrixProductsByScalarAndByVector) {
  const MatrixNxPts a = Row({1, 2, 3});
  const MatrixNxPts two = Row({2});
  const MatrixNxPts scaled = MatrixMultiply(two, a);
  EXPECT_EQ(scaled.cols, 3u);
  EXPECT_EQ(scaled.data[2], 6);
  const MatrixNxPts inner = MatrixMultiply(a, MatrixTranspose(a));
  ASSERT_EQ(inner.rows, 1);
  ASSERT_EQ(inner.cols, 1u);
  EXPECT_EQ(inner.data[0], 14);
  const MatrixNxPts byColumn = MatrixScaleByVector(a, Row({1, 10, 100}));
  EXPECT_EQ(byColumn.data[2], 300);
}

// A product whose inner sizes differ is refused with an empty matrix: a 1 x 3 by a 1 x 3 would
// otherwise read two rows that the second does not have.
TEST(DepthGeometry, AProductOfMismatchedShapesIsEmpty) {
  const MatrixNxPts a = Row({1, 2, 3});
  const MatrixNxPts b = Row({4, 5, 6});
  const MatrixNxPts product = MatrixMultiply(a, b);
  EXPECT_EQ(product.rows, 0);
  EXPECT_EQ(product.cols, 0u);
  EXPECT_EQ(product.data, nullptr);
}

TEST(DepthGeometry, CopiedCameraBorrowsTheTablesOfItsSource) {
  CamParams owner;
  AllocCamParams(owner);
  owner.idealRadii[3] = 7;
  CamParams copy;
  CopyCamParams(copy, owner);
  EXPECT_EQ(copy.idealRadii, owner.idealRadii);
  EXPECT_EQ(copy.numRadii, 256);
  FreeCamParams(owner);
  EXPECT_EQ(owner.idealRadii, nullptr);
  EXPECT_EQ(owner.numRadii, 256);
}

}  // namespace
}  // namespace irisk
