// The quaternion, matrix, warp-limit, panning and adaptive-filter helpers, judged by Eigen.

#include <gtest/gtest.h>

#include <Eigen/Geometry>
#include <cmath>
#include <random>

#include "irisk/records/GVSMath.h"

namespace irisk {
namespace {

// Eigen stores x, y, z, w but its four-number constructor takes w first, so both conversions name
// each component instead of copying memory.
Eigen::Quaterniond ToEigen(sQuaternion q) { return {q.w, q.x, q.y, q.z}; }
sQuaternion FromEigen(const Eigen::Quaterniond& q) { return {q.w(), q.x(), q.y(), q.z()}; }

// The axis may have any non-zero length, such as {1, 2, 3}; Eigen's AngleAxis needs a unit vector,
// hence the normalisation.
sQuaternion AxisAngle(double angle, const Eigen::Vector3d& axis) {
  return FromEigen(Eigen::Quaterniond(Eigen::AngleAxisd(angle, axis.normalized())));
}

// Four independent normal draws point in a uniformly random direction in four dimensions, so the
// normalised result favours no rotation. The generator comes by reference, so successive calls go
// on along its sequence.
sQuaternion RandomRotation(std::mt19937& random) {
  std::normal_distribution<double> normal;
  Eigen::Quaterniond q(normal(random), normal(random), normal(random), normal(random));
  return FromEigen(q.normalized());
}

// For unit quaternions the dot product is the cosine of half the angle between the rotations, so
// its distance from 1 is about angle²/8: a tolerance of 1e-12 lets 2.8e-6 rad pass, one of 1e-7
// about 9e-4 rad.
void ExpectSameRotation(sQuaternion a, const Eigen::Quaterniond& b, double tolerance) {
  // q and -q are the same rotation.
  EXPECT_NEAR(std::fabs(ToEigen(a).dot(b)), 1.0, tolerance);
}

// Components are compared with their signs, so a result of -q would fail here although it is the
// same rotation.
TEST(GVSQuaternions, HamiltonProductAndInverseAgreeWithEigen) {
  std::mt19937 random(7);
  for (int trial = 0; trial < 50; ++trial) {
    const sQuaternion a = RandomRotation(random), b = RandomRotation(random);
    const Eigen::Quaterniond product = ToEigen(a) * ToEigen(b);
    const sQuaternion ours = GVSMultiplyQuaternions(a, b);
    EXPECT_NEAR(ours.w, product.w(), 1e-12);
    EXPECT_NEAR(ours.x, product.x(), 1e-12);
    EXPECT_NEAR(ours.y, product.y(), 1e-12);
    EXPECT_NEAR(ours.z, product.z(), 1e-12);

    // The conjugate serves as the inverse because b has unit length. The order matters: b⁻¹·a is
    // the turn that, multiplied onto the right of b, gives a. The other order, a·b⁻¹, has the same
    // w, so only the check of z can tell the two apart.
    const Eigen::Quaterniond between = ToEigen(b).conjugate() * ToEigen(a);
    const sQuaternion inverse = GVSMultiplyByInverseOfQuaternion(a, b);
    EXPECT_NEAR(inverse.w, between.w(), 1e-12);
    EXPECT_NEAR(inverse.z, between.z(), 1e-12);

    const sQuaternion self = GVSMultiplyByInverseOfQuaternion(a, a);
    EXPECT_NEAR(self.w, 1.0, 1e-12);
    EXPECT_NEAR(std::hypot(self.x, self.y, self.z), 0.0, 1e-12);
  }
}

// The first raw product is 6j and comes back scaled to j. The second has a length of 1e-10 and
// must come back as it is, not blown up to length 1.
TEST(GVSQuaternions, ProductsRenormaliseButLeaveDegenerateNormsAlone) {
  const sQuaternion doubled = GVSMultiplyQuaternions({2, 0, 0, 0}, {0, 0, 3, 0});
  EXPECT_DOUBLE_EQ(doubled.y, 1.0);
  const sQuaternion tiny = GVSMultiplyQuaternions({1e-5, 0, 0, 0}, {1e-5, 0, 0, 0});
  EXPECT_DOUBLE_EQ(tiny.w, 1e-10);
}

TEST(GVSQuaternions, KnownRotationsAboutEachAxis) {
  const Eigen::Vector3d axes[3] = {Eigen::Vector3d::UnitX(), Eigen::Vector3d::UnitY(),
                                   Eigen::Vector3d::UnitZ()};
  for (const auto& axis : axes) {
    // A quarter turn is about (0.707, 0.707·axis), so its square is (0, axis), the half turn.
    const sQuaternion quarter = AxisAngle(M_PI / 2, axis);
    // Two quarter turns make a half turn; q·q⁻¹ is the identity.
    ExpectSameRotation(GVSMultiplyQuaternions(quarter, quarter),
                       Eigen::Quaterniond(Eigen::AngleAxisd(M_PI, axis)), 1e-12);
    // Negating the vector part inverts a unit quaternion. Checking w is enough, since at unit
    // length w = 1 leaves nothing for x, y and z.
    const sQuaternion back =
        GVSMultiplyQuaternions(quarter, {quarter.w, -quarter.x, -quarter.y, -quarter.z});
    EXPECT_NEAR(back.w, 1.0, 1e-12);

    // The matrix is that of the inverse rotation: Eigen's rotation matrix, transposed.
    double m[9];
    GVSRotationMatrixFromQuaternion(m, quarter);
    // The array is read row by row. For the quarter turn about z the first row of the transpose is
    // (0, 1, 0), so m[1] is 1 and m[3] is -1; an untransposed matrix would swap these signs.
    const Eigen::Matrix3d expected = ToEigen(quarter).toRotationMatrix().transpose();
    for (int e = 0; e < 9; ++e) {
      EXPECT_NEAR(m[e], expected(e / 3, e % 3), 1e-6) << e;
    }
  }
}

TEST(GVSQuaternions, FloatAndDoubleMatricesAgree) {
  std::mt19937 random(3);
  const sQuaternion q = RandomRotation(random);
  float f[9];
  double d[9];
  GVSRotationMatrixFromQuaternion(f, &q);
  GVSRotationMatrixFromQuaternion(d, q);
  const Eigen::Matrix3d expected = ToEigen(q).toRotationMatrix().transpose();
  for (int e = 0; e < 9; ++e) {
    // Exact equality on purpose: the double overload has to return values that a float can hold.
    // That is also why the comparison with Eigen allows 1e-6 and not 1e-12.
    EXPECT_EQ(static_cast<double>(f[e]), d[e]);
    EXPECT_NEAR(d[e], expected(e / 3, e % 3), 1e-6);
  }
}

TEST(GVSQuaternions, InterpolationEndsAndLimit) {
  std::mt19937 random(11);
  const sQuaternion q1 = RandomRotation(random);
  // The extra turn multiplies from the right, so q1 and q2 are exactly 0.4 rad apart whatever q1
  // is. With a maxCos of 0 that distance is not limited, and the ends come back as given.
  const sQuaternion q2 = GVSMultiplyQuaternions(q1, AxisAngle(0.4, {1, 2, 3}));
  ExpectSameRotation(GVSInterpolateQuaternionsByAngle(q1, q2, 0.0f, 0.0), ToEigen(q1), 1e-12);
  ExpectSameRotation(GVSInterpolateQuaternionsByAngle(q1, q2, 1.0f, 0.0), ToEigen(q2), 1e-12);
  // Halfway agrees with Eigen's slerp on the short arc.
  ExpectSameRotation(GVSInterpolateQuaternionsByAngle(q1, q2, 0.5f, 0.0),
                     ToEigen(q1).slerp(0.5, ToEigen(q2)), 1e-12);
  // A maxCos of cos(0.1) lets the step turn by 0.1 rad at most.
  const sQuaternion limited = GVSInterpolateQuaternionsByAngle(q1, q2, 1.0f, std::cos(0.1));
  // The step is q1⁻¹·limited, and its w is the cosine of half the angle, hence the factor 2: a
  // step of 0.1 rad has w = cos(0.05) ≈ 0.99875. Without the limit the step would be 0.4 rad.
  const sQuaternion step = GVSMultiplyByInverseOfQuaternion(limited, q1);
  EXPECT_NEAR(2 * std::acos(step.w), 0.1, 1e-6);
}

TEST(GVSQuaternions, EulerAnglesAndTheirPoles) {
  // Build from the three angles as the increment of the adaptive filter does, then take apart.
  const double first = 0.3, second = -0.2, third = 0.7;
  // Rotations do not commute, so the order y, z, x is part of the convention: the turn about x
  // acts first and the one about y last. Three different angles make a mix-up of the results
  // visible.
  const Eigen::Quaterniond q = Eigen::AngleAxisd(third, Eigen::Vector3d::UnitY()) *
                               Eigen::AngleAxisd(first, Eigen::Vector3d::UnitZ()) *
                               Eigen::AngleAxisd(second, Eigen::Vector3d::UnitX());
  const sEulerAngles angles = QuaternionToEulerAngle(FromEigen(q));
  EXPECT_NEAR(angles.attitude, first, 1e-12);
  EXPECT_NEAR(angles.bank, second, 1e-12);
  EXPECT_NEAR(angles.heading, third, 1e-12);

  // Above the pole the second angle is 0 and the third takes the whole turn about x.
  const sEulerAngles pole = QuaternionToEulerAngle(AxisAngle(M_PI / 2 + 0.05, {0, 0, 1}));
  // Here z·w = sin(π/2 + 0.05)/2 ≈ 0.49938, just above the limit of 0.499, so the angle is set to
  // exactly π/2 and not to the 1.62 rad that went in.
  EXPECT_DOUBLE_EQ(pole.attitude, M_PI / 2);
  EXPECT_DOUBLE_EQ(pole.bank, 0.0);
  // Exactly 0.499 takes the general formulas.
  const double w = std::sqrt(0.499), z = 0.499 / w;
  // Both w and z are about 0.7064, so the squared length is 0.998, slightly short of a unit
  // quaternion. The usual arcsine of 2·z·w is then about 1.508, below π/2 ≈ 1.571, which tells the
  // general branch from the pole branch.
  const sQuaternion edge{w, 0, 0, z};
  EXPECT_NEAR(edge.z * edge.w, 0.499, 1e-15);
  EXPECT_LT(QuaternionToEulerAngle(edge).attitude, M_PI / 2);
}

// M takes x to y, so a turn of 0.3 about x must become one of 0.3 about y. If M were read
// transposed the axis would be -y, and the comparison would fail.
TEST(GVSQuaternions, AlignTurnsTheAxisAndKeepsTheAngle) {
  const Eigen::Matrix3d turn = Eigen::AngleAxisd(M_PI / 2, Eigen::Vector3d::UnitZ()).matrix();
  double M[9];
  for (int e = 0; e < 9; ++e) {
    M[e] = turn(e / 3, e % 3);
  }
  const sQuaternion aligned = GVSAlignQuaternion(AxisAngle(0.3, {1, 0, 0}), M);
  ExpectSameRotation(aligned, Eigen::Quaterniond(Eigen::AngleAxisd(0.3, Eigen::Vector3d::UnitY())),
                     1e-7);
  // The identity has no axis to turn: its vector part has zero length. The result must still be w
  // = 1 exactly, with no trace of a division by that length.
  const sQuaternion identity = GVSAlignQuaternion(kQuaternionIdentity, M);
  EXPECT_EQ(identity.w, 1.0);
}

TEST(GVSMatrices, ProductAgreesWithEigen) {
  const float A[9] = {1, 2, 3, 4, 5, 6, 7, 8, 10}, B[9] = {-1, 0.5f, 2, 3, 1, 0, 0.25f, 4, -2};
  float out[9];
  GVSMatrix3x3Multiply(A, B, out);
  // Eigen's matrices are column-major by default, so the maps must name RowMajor to read the
  // arrays as the helper does. The operands do not commute: the first element is 5.75 for A·B but
  // 15 for B·A.
  const Eigen::Matrix3f expected =
      Eigen::Map<const Eigen::Matrix<float, 3, 3, Eigen::RowMajor>>(A) *
      Eigen::Map<const Eigen::Matrix<float, 3, 3, Eigen::RowMajor>>(B);
  for (int e = 0; e < 9; ++e) {
    EXPECT_FLOAT_EQ(out[e], expected(e / 3, e % 3));
  }
}

// The stated matrices: Rx and Rz turn the other way from the usual right-handed ones, Ry does not.
TEST(GVSMatrices, RotationFromAnglesHasMixedSigns) {
  const float a1 = 10, a2 = 20, a3 = 30;
  double out[9];
  RotationMatrixFromAngles(out, a1, a2, a3);
  // The product is formed in float and widened afterwards, so the expected angles carry the
  // rounding of single precision.
  auto radians = [](float degrees) { return static_cast<double>(degrees * 0.017453292f); };
  // The turn by a1 about x acts first and the one by a3 about z last. Three unequal angles show up
  // a swap in the order as well as a wrong sign.
  const Eigen::Matrix3d expected = (Eigen::AngleAxisd(-radians(a3), Eigen::Vector3d::UnitZ()) *
                                    Eigen::AngleAxisd(radians(a2), Eigen::Vector3d::UnitY()) *
                                    Eigen::AngleAxisd(-radians(a1), Eigen::Vector3d::UnitX()))
                                       .matrix();
  for (int e = 0; e < 9; ++e) {
    EXPECT_NEAR(out[e], expected(e / 3, e % 3), 1e-6) << e;
  }
  // One angle at a time, against the matrices written out.
  const float c = std::cos(0.5235988f), s = std::sin(0.5235988f);
  // Written row by row for 30°, with c ≈ 0.866 and s = 0.5. In rx and rz the positive sine stands
  // above the diagonal, in the usual matrices below it.
  const double rx[9] = {1, 0, 0, 0, c, s, 0, -s, c}, ry[9] = {c, 0, s, 0, 1, 0, -s, 0, c},
               rz[9] = {c, s, 0, -s, c, 0, 0, 0, 1};
  const struct {
    float a1, a2, a3;
    const double* matrix;
  } singles[] = {{30, 0, 0, rx}, {0, 30, 0, ry}, {0, 0, 30, rz}};
  for (const auto& single : singles) {
    RotationMatrixFromAngles(out, single.a1, single.a2, single.a3);
    for (int e = 0; e < 9; ++e) {
      EXPECT_NEAR(out[e], single.matrix[e], 1e-7) << e;
    }
  }
}

// Whether the four margin corners of the output map inside the admissible input box.
bool CornersInside(const float* H, int width, int height, int marginX, int marginY,
                   const sGvsRect& valid) {
  // Coordinates are those of pixel centres, counted from 0: a width of 1000 with a margin of 50
  // gives 50 and 949.
  const double xs[2] = {double(marginX), double(width - 1 - marginX)};
  const double ys[2] = {double(marginY), double(height - 1 - marginY)};
  for (double px : xs) {
    for (double py : ys) {
      // H takes an output pixel to the input. The division by the third coordinate carries the
      // perspective; for an affine H it is a division by 1.
      const double d = H[6] * px + H[7] * py + H[8];
      const double x = (H[0] * px + H[1] * py + H[2]) / d, y = (H[3] * px + H[4] * py + H[5]) / d;
      // For a valid width of 1000 starting at 0, x may run from 0.5 to 998.5. The slack of 1e-4
      // absorbs the float rounding of H, so that a blend lying exactly on the border still counts
      // as inside.
      if (x < valid.x + 0.5 - 1e-4 || x > valid.x + valid.width - 1.5 + 1e-4 ||
          y < valid.y + 0.5 - 1e-4 || y > valid.y + valid.height - 1.5 + 1e-4) {
        return false;
      }
    }
  }
  return true;
}

// A v of 1 gives the warp H and a v of 0 the reference S, the same meaning as the ratio that the
// limiter reports.
void Blend(const float* H, const float* S, double v, float* out) {
  for (int e = 0; e < 9; ++e) {
    out[e] = static_cast<float>(v * H[e] + (1 - v) * S[e]);
  }
}

TEST(GVSWarpLimit, TheBlendIsTheLargestThatKeepsTheCornersInside) {
  const int width = 1000, height = 1000, margin = 50;
  const sGvsRect valid{0, 0, 1000, 1000};
  const float zoom = 1.2f;
  const double s = 1 / zoom;
  // The reference zooms about the middle of the picture: with s = 0.8333 the offset is 83.25, and
  // 499.5 maps to itself. The margin corner at 50 lands near 124.9, well inside, so a blend with
  // enough of S always succeeds here.
  const float S[9] = {
      float(s), 0, float(999 * (1 - s) / 2), 0, float(s), float(999 * (1 - s) / 2), 0, 0, 1};
  // Stabilising warps that reach outside: a rotation, a shift, and one with perspective.
  const float warps[][9] = {
      {0.98f, -0.2f, 110, 0.2f, 0.98f, -90, 0, 0, 1},
      {0.85f, 0, 260, 0, 0.85f, -40, 0, 0, 1},
      {0.9f, 0.01f, 160, -0.02f, 0.9f, 50, -2e-4f, -1e-4f, 1},
  };
  for (const auto& warp : warps) {
    // The limiter replaces H by the blend in place, so it works on a copy and the original warp
    // stays available for the bisection.
    float H[9];
    std::copy(warp, warp + 9, H);
    // A warp that already fits would give a ratio of 1 and prove nothing. The second one, for
    // example, sends x = 949 to 1066.65, beyond 998.5.
    ASSERT_FALSE(CornersInside(H, width, height, margin, margin, valid));
    float ratio = -1;
    ASSERT_EQ(GVSFindBestPerspectiveTransform(H, width, height, margin, margin, &valid, false, zoom,
                                              &ratio),
              0);
    EXPECT_GT(ratio, 0.0f);
    EXPECT_LT(ratio, 1.0f);
    EXPECT_TRUE(CornersInside(H, width, height, margin, margin, valid));
    // Bisection on the blend, from outside: the largest ratio whose corners stay inside.
    double inside = 0, outside = 1;
    float trial[9];
    // Invariant: the blend at inside fits and the one at outside does not. Each step moves one of
    // the two to the middle, and 40 halvings leave a gap of about 1e-12.
    for (int step = 0; step < 40; ++step) {
      const double middle = (inside + outside) / 2;
      Blend(warp, S, middle, trial);
      (CornersInside(trial, width, height, margin, margin, valid) ? inside : outside) = middle;
    }
    // For the second warp the right edge decides: x = 949 goes to 1066.65 with H and to 874.08
    // with S, so the ratio is (998.5 - 874.08) / (1066.65 - 874.08) ≈ 0.646.
    EXPECT_NEAR(ratio, inside, 1e-4);
  }
}

TEST(GVSWarpLimit, InsideUntouchedAndImpossibleRefused) {
  const sGvsRect valid{0, 0, 1000, 1000};
  float H[9] = {0.9f, 0, 50, 0, 0.9f, 50, 0, 0, 1};
  const float before[9] = {0.9f, 0, 50, 0, 0.9f, 50, 0, 0, 1};
  float ratio = 0;
  // The corners at 10 and 989 map to 59 and 940.1, inside the box, so H must come back bit for
  // bit. Dropping the perspective changes nothing, as the last row is already 0, 0, 1.
  EXPECT_EQ(GVSFindBestPerspectiveTransform(H, 1000, 1000, 10, 10, &valid, true, 1.0f, &ratio), 0);
  EXPECT_EQ(ratio, 1.0f);
  EXPECT_TRUE(std::equal(H, H + 9, before));
  // The identity with no margins reaches the corners, half a pixel outside the box; no blend
  // with the identity reference can move them.
  float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  // No real ratio can be 7, so finding it afterwards shows that a refused call leaves the output
  // alone.
  ratio = 7;
  EXPECT_EQ(
      GVSFindBestPerspectiveTransform(identity, 1000, 1000, 0, 0, &valid, false, 1.0f, &ratio), -1);
  EXPECT_EQ(ratio, 7.0f);
  // Dropping the perspective rewrites the last row first.
  float perspective[9] = {1, 0, 100, 0, 1, 100, 1e-3f, 0, 1};
  // Only the rewritten row matters here, so the ratio pointer may be null and the return value is
  // not looked at.
  GVSFindBestPerspectiveTransform(perspective, 1000, 1000, 50, 50, &valid, true, 0.0f, nullptr);
  EXPECT_EQ(perspective[6], 0.0f);
}

// A small turn about y shifts the picture by focal·tan(theta) = 1500·0.002 ≈ 3 pixels, stored in
// second; a turn about x goes to first with the opposite sign.
TEST(GVSPanning, AYawGivesFocalTimesTangent) {
  const float focal = 1500.0f;
  const double theta = 0.002;
  sPanningRingBuffer ring{};
  GVSDetectPanningSimple(&ring, kQuaternionIdentity, AxisAngle(theta, {0, 1, 0}), focal, 0.5f);
  EXPECT_NEAR(ring.entries[0].second, focal * std::tan(theta), 1e-3);
  EXPECT_NEAR(ring.entries[0].first, 0.0, 1e-6);
  // The detector writes at writeIndex and raises count but does not move the index. That is the
  // caller's task, and without it the next call would overwrite entry 0.
  ring.writeIndex = 1;
  GVSDetectPanningSimple(&ring, kQuaternionIdentity, AxisAngle(theta, {1, 0, 0}), focal, 0.5f);
  EXPECT_NEAR(ring.entries[1].first, -focal * std::tan(theta), 1e-3);
  EXPECT_EQ(ring.count, 2);
}

TEST(GVSPanning, TenCallsAboveTheThresholdReportAndNineNever) {
  const float focal = 1000.0f;
  const double theta = std::atan(0.6 / focal);  // 0.6 pixel per call
  struct Case {
    double angle;
    int calls;
    bool reported;
  } cases[] = {{theta, 9, false},
               {theta, 10, true},
               {-theta, 10, true},
               {std::atan(0.4 / focal), 10, false}};
  for (const Case& c : cases) {
    sPanningRingBuffer ring{};
    sQuaternion previous = kQuaternionIdentity;
    bool panning = false;
    for (int call = 0; call < c.calls; ++call) {
      // Each orientation builds on the one before, so every call sees the same small turn, as in a
      // steady pan.
      const sQuaternion current = GVSMultiplyQuaternions(previous, AxisAngle(c.angle, {0, 1, 0}));
      panning = GVSDetectPanningSimple(&ring, previous, current, focal, 0.5f);
      // The ring holds ten entries, so before the tenth call there is too little history to report
      // a pan.
      if (call < 9) {
        EXPECT_FALSE(panning) << call;
      }
      ring.writeIndex = (ring.writeIndex + 1) % 10;
      previous = current;
    }
    EXPECT_EQ(panning, c.reported) << c.angle << " " << c.calls;
  }
  // A shake that changes sign is no pan, however large.
  sPanningRingBuffer ring{};
  bool panning = false;
  for (int call = 0; call < 10; ++call) {
    // Both signs move the picture by 10 pixels, twenty times the threshold, so size alone would
    // report a pan; only the changing direction speaks against it.
    panning = GVSDetectPanningSimple(&ring, kQuaternionIdentity,
                                     AxisAngle(call % 2 ? 0.01 : -0.01, {0, 1, 0}), focal, 0.5f);
    ring.writeIndex = (ring.writeIndex + 1) % 10;
  }
  EXPECT_FALSE(panning);
}

// Null parameters select the defaults. The loop then runs 200 samples of 0.005 towards a fixed
// device orientation and checks on each one that the bandwidth keeps its bounds and the error does
// not grow.
TEST(GVSAdaptiveFilter, DefaultsBoundsAndConvergence) {
  ABWC_WorkerStruct worker{};
  ASSERT_EQ(initAdaptiveBandwidthControllerWorkers(&worker, nullptr), 0);
  for (const ABWC_AxisWorker* axis : worker.axis) {
    EXPECT_FLOAT_EQ(axis->bandwidth, 0.6f);
    EXPECT_FLOAT_EQ(axis->parameters.angleThreshold, 0.02617994f);
  }
  // A large turn widens the bandwidth up to its maximum, never past it; the tracked orientation
  // closes in on the device's.
  const sQuaternion device = AxisAngle(0.5, {0, 1, 0});
  sQuaternion tracked = kQuaternionIdentity, residual{};
  double previousError = 1.0;
  for (int sample = 0; sample < 200; ++sample) {
    // The tracked orientation is read and updated in place, so each sample starts from the result
    // of the last one. The residual's w is the cosine of half the remaining angle, which makes 1 -
    // w a measure of the error.
    perAxisAdaptiveBandwidthController(device, &tracked, 0.005, &worker, &residual);
    for (const ABWC_AxisWorker* axis : worker.axis) {
      EXPECT_GE(axis->bandwidth, 0.6f);
      EXPECT_LE(axis->bandwidth, 15.0f);
    }
    EXPECT_LE(1.0 - residual.w, previousError + 1e-12);
    previousError = 1.0 - residual.w;
  }
  EXPECT_FLOAT_EQ(worker.axis[2]->bandwidth, 0.6f);  // narrowed again once the error is small
  EXPECT_LT(previousError, 1e-6);
  cleanAdaptiveBandwidthControllerWorkers(&worker);
  EXPECT_EQ(worker.axis[0], nullptr);
  // A null worker must be accepted, and the pointers of a cleaned one are null.
  cleanAdaptiveBandwidthControllerWorkers(nullptr);
}

// With a sample interval far above the time constant the filter jumps to the device, which shows
// that the increment undoes QuaternionToEulerAngle exactly.
TEST(GVSAdaptiveFilter, ALongStepLeavesNoResidual) {
  ABWC_WorkerStruct worker{};
  ASSERT_EQ(initAdaptiveBandwidthControllerWorkers(&worker, nullptr), 0);
  std::mt19937 random(5);
  for (int trial = 0; trial < 10; ++trial) {
    sQuaternion tracked = RandomRotation(random), residual{};
    // A turn of 0.3 rad keeps the angle about z far from its poles at ±π/2, where the
    // decomposition would lose one of the three angles.
    const sQuaternion device = GVSMultiplyQuaternions(tracked, AxisAngle(0.3, {0.2, -1, 0.5}));
    perAxisAdaptiveBandwidthController(device, &tracked, 1e9, &worker, &residual);
    EXPECT_NEAR(residual.w, 1.0, 1e-12);
  }
  cleanAdaptiveBandwidthControllerWorkers(&worker);
}

}  // namespace
}  // namespace irisk
