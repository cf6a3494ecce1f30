// The factored covariance judged against a dense Kalman filter in double precision.

#include "lumo/motion/ud_covariance.h"

#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <random>

#include "lumo/motion/quaternion.h"

namespace lumo::motion {
namespace {

using Matrix = Eigen::Matrix3d;

// Widening float to double is exact, so a difference found against the reference comes from the
// single-precision code and not from this copy.
Matrix ToEigen(const sMat3& m) {
  Matrix out;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      out(i, j) = m.m[i][j];
    }
  }
  return out;
}

sMat3 FromEigen(const Matrix& m) {
  sMat3 out;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      out.m[i][j] = static_cast<float>(m(i, j));
    }
  }
  return out;
}

// Frobenius norm of the error over that of the reference, so one bound serves covariances of
// different size; `want` must not be zero.
double RelativeError(const sUdCovariance& ud, const Matrix& want) {
  return (ToEigen(UdToDense(ud)) - want).norm() / want.norm();
}

class UdCovariance : public testing::Test {
 protected:
  // A A^T has no negative eigenvalue, and the added 1e-3 on the diagonal keeps the matrix well
  // away from singular, so each D stays positive. The rounded matrix is returned, so that both
  // filters start from the same values.
  Matrix RandomCovariance() {
    std::uniform_real_distribution<double> u(-0.1, 0.1);
    Matrix a;
    for (int i = 0; i < 9; ++i) {
      a(i / 3, i % 3) = u(random_);
    }
    Matrix p = a * a.transpose() + 1e-3 * Matrix::Identity();
    // Mirror exactly in single precision, as the factorisation demands.
    sMat3 f = FromEigen(p);
    // Two neighbouring floats near 1e-3 lie about 1e-10 apart, far more than the 1e-16 that
    // UdFactorize tolerates, so in effect the halves must be equal.
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < i; ++j) {
        f.m[i][j] = f.m[j][i];
      }
    }
    return ToEigen(f);
  }
  sVec3 RandomVector(float scale) {
    std::uniform_real_distribution<float> u(-scale, scale);
    return {u(random_), u(random_), u(random_)};
  }

  // The fixture is built anew for each test, so each starts from the same seed and its draws don't
  // depend on which tests ran before.
  std::mt19937 random_{11};
};

TEST_F(UdCovariance, FactorsRebuildTheCovariance) {
  for (int i = 0; i < 50; ++i) {
    const Matrix p = RandomCovariance();
    sUdCovariance ud;
    ASSERT_TRUE(UdFactorize(FromEigen(p), ud).ok);
    EXPECT_LT(RelativeError(ud, p), 1e-5);
    EXPECT_NEAR(UdTrace(ud), p.trace(), 1e-5 * p.trace());
  }
}

TEST_F(UdCovariance, FactorisationRefusesWhatIsNoCovariance) {
  sMat3 asymmetric = sMat3::Identity();
  asymmetric.m[0][1] = 1e-3f;
  sUdCovariance ud;
  // m[0][1] is 1e-3 while m[1][0] stays 0. Index 3 is one past the last row, which tells asymmetry
  // from a bad factor.
  const sUdStatus skew = UdFactorize(asymmetric, ud);
  EXPECT_FALSE(skew.ok);
  EXPECT_EQ(skew.index, 3u);

  // Indefinite: the last diagonal is positive, but D[1] comes out negative.
  const sMat3 indefinite{{{1, 0, 0}, {0, 1, 2}, {0, 2, 1}}};
  // D[2] = 1 gives U[1][2] = 2 / 1 = 2, then D[1] = 1 - 2 * 2 * 1 = -3, so the walk from the last
  // column stops at index 1.
  const sUdStatus bad = UdFactorize(indefinite, ud);
  EXPECT_FALSE(bad.ok);
  EXPECT_EQ(bad.index, 1u);
}

TEST_F(UdCovariance, TimeUpdateIsPhiPPhiTransposePlusQ) {
  for (int i = 0; i < 50; ++i) {
    const Matrix p = RandomCovariance();
    const sMat3 phi = RotationMatrix(-RandomVector(0.5f));
    // Three different values, so that noise added to the wrong axis would show.
    const sVec3 q{1e-4f, 2e-5f, 3e-6f};
    sUdCovariance ud;
    ASSERT_TRUE(UdFactorize(FromEigen(p), ud).ok);
    ASSERT_TRUE(UdTimeUpdate(ud, phi, q).ok);
    const Matrix want = ToEigen(phi) * p * ToEigen(phi).transpose() +
                        Eigen::Vector3d(q.x, q.y, q.z).asDiagonal().toDenseMatrix();
    EXPECT_LT(RelativeError(ud, want), 1e-5);
  }
}

TEST_F(UdCovariance, ScalarUpdatesMatchTheDenseKalmanFilter) {
  for (int i = 0; i < 50; ++i) {
    Matrix p = RandomCovariance();
    const sVec3 g = Normalized(RandomVector(1));
    const sMat3 h = CrossMatrix(g);
    const sVec3 r{2e-3f, 5e-4f, 1e-2f};
    const sVec3 residual = RandomVector(0.05f);
    sUdCovariance ud;
    ASSERT_TRUE(UdFactorize(FromEigen(p), ud).ok);
    sVec3 correction;
    ASSERT_TRUE(UdScalarUpdates(ud, h, r, residual, correction).ok);

    // One scalar measurement after another, each against the residual as given.
    Eigen::Vector3d want = Eigen::Vector3d::Zero();
    const Matrix hd = ToEigen(h);
    // The gain uses P as the earlier rows left it, and P shrinks before the next row, as in the
    // sequential update under test.
    for (int row = 0; row < 3; ++row) {
      const Eigen::Vector3d hi = hd.row(row).transpose();
      const double s = hi.dot(p * hi) + r[row];
      const Eigen::Vector3d k = p * hi / s;
      want += k * residual[row];
      p = (Matrix::Identity() - k * hi.transpose()) * p;
    }
    EXPECT_LT(RelativeError(ud, p), 1e-4);
    for (int axis = 0; axis < 3; ++axis) {
      EXPECT_NEAR(correction[axis], want[axis], 1e-5 + 1e-4 * want.norm());
    }
  }
}

TEST_F(UdCovariance, StaysWithTheDenseFilterOverAMinuteOfGyroAndGravitySteps) {
  // 100 Hz of turning with the process noise of a gyro, and a gravity measurement every step.
  Matrix p = Eigen::Vector3d(0.0109, 0.0109, 0.0005).asDiagonal();
  sUdCovariance ud;
  ASSERT_TRUE(UdFactorize(FromEigen(p), ud).ok);
  sQuat attitude;
  for (int step = 0; step < 6000; ++step) {
    const sVec3 rate = RandomVector(2);
    const float dt = 0.01f;
    const sMat3 phi = RotationMatrix(-(rate * dt));
    const sVec3 q{dt * 1.0966228e-8f + dt * dt * 1e-6f, dt * 1.0966228e-8f + dt * dt * 1e-6f,
                  dt * 1.0966228e-8f + dt * dt * 1e-6f};
    ASSERT_TRUE(UdTimeUpdate(ud, phi, q).ok);
    p = ToEigen(phi) * p * ToEigen(phi).transpose() +
        Eigen::Vector3d(q.x, q.y, q.z).asDiagonal().toDenseMatrix();
    attitude = Product(FromRotationVector(rate * dt), attitude);

    const sMat3 h = CrossMatrix(PredictedGravity(attitude));
    const sVec3 r{0.01f, 0.01f, 0.01f};
    sVec3 correction;
    // With zero residuals the correction is zero, so only the covariance is compared here.
    ASSERT_TRUE(UdScalarUpdates(ud, h, r, {}, correction).ok);
    const Matrix hd = ToEigen(h);
    for (int row = 0; row < 3; ++row) {
      const Eigen::Vector3d hi = hd.row(row).transpose();
      const Eigen::Vector3d k = p * hi / (hi.dot(p * hi) + r[row]);
      p = (Matrix::Identity() - k * hi.transpose()) * p;
      // Averaging with the transpose removes the asymmetry that rounding leaves in the dense form,
      // so that it doesn't build up over 6000 steps.
      p = (p + p.transpose()) / 2;
    }
    if (step % 500 == 0) {
      ASSERT_LT(RelativeError(ud, p), 2e-3) << "step " << step;
    }
  }
  EXPECT_LT(RelativeError(ud, p), 2e-3);
  // The factors still describe a covariance.
  EXPECT_GT(ud.covD.x, 0);
  EXPECT_GT(ud.covD.y, 0);
  EXPECT_GT(ud.covD.z, 0);
}

TEST_F(UdCovariance, ANonPositiveInnovationFailsWithNoCorrection) {
  sUdCovariance ud;  // D = 0
  // Starts non-zero, so that the zeros below prove the call cleared it.
  sVec3 correction{1, 1, 1};
  // Row 0 gives f = (1, 0, 0) and e = D f = 0, so alpha = 0 + 1 * 0 = 0 and the first measurement
  // fails.
  const sUdStatus status = UdScalarUpdates(ud, sMat3::Identity(), {0, 0, 0}, {1, 2, 3}, correction);
  EXPECT_FALSE(status.ok);
  EXPECT_EQ(status.index, 0u);
  EXPECT_EQ(correction.x, 0.0f);
  EXPECT_EQ(correction.z, 0.0f);
}

TEST_F(UdCovariance, TimeUpdateWithoutAnyVarianceFailsAtTheLastRow) {
  sUdCovariance ud;
  // W is [I | I] and all six weights are zero, so the row handled first, row 2, already sums to 0.
  const sUdStatus status = UdTimeUpdate(ud, sMat3::Identity(), {});
  EXPECT_FALSE(status.ok);
  EXPECT_EQ(status.index, 2u);
}

}  // namespace
}  // namespace lumo::motion
