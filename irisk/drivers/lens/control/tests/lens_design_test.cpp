// The design routines judged from outside: poles against the roots of the continuous plant,
// the zero-order hold and the state-space model against a matrix exponential, the Tustin designs
// against the bilinear transform's own figures, and DC gains by evaluating the models at z = 1.
#include <gtest/gtest.h>

#define EIGEN_DONT_VECTORIZE  // Eigen's prefetch intrinsics do not build under the sanitizers' -O1
#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <complex>
#include <unsupported/Eigen/MatrixFunctions>
#include <vector>

#include "irisk/drivers/lens/control/lens_design.h"

namespace irisk {
namespace {

using cd = std::complex<double>;
constexpr double kTwoPi = 6.283185307179586;

cd Std(const CComplex& z) { return {z.GetReal(), z.GetImaginary()}; }

/// Each of `got` lies within `tolerance` of a distinct member of `want`.
void ExpectSameSet(std::vector<cd> got, std::vector<cd> want, double tolerance) {
  ASSERT_EQ(got.size(), want.size());
  for (const cd& g : got) {
    auto nearest = std::min_element(want.begin(), want.end(), [&](const cd& a, const cd& b) {
      return std::abs(a - g) < std::abs(b - g);
    });
    EXPECT_LT(std::abs(*nearest - g), tolerance) << g;
    want.erase(nearest);
  }
}

/// The continuous resonance's state matrices, exactly discretised by a matrix exponential.
struct Discrete {
  Eigen::Matrix2d a;
  Eigen::Vector2d b;
};
Discrete Exact(double f0, double zeta, double T) {
  const double w = f0 * kTwoPi;
  Eigen::Matrix3d m = Eigen::Matrix3d::Zero();
  m(0, 1) = 1.0;
  m(1, 0) = -w * w;
  m(1, 1) = -2.0 * zeta * w;
  m(1, 2) = w * w;
  const Eigen::Matrix3d e = (m * T).exp();
  return {e.topLeftCorner<2, 2>(), e.topRightCorner<2, 1>()};
}

struct sPlant {
  float f0, Q, T;
};
constexpr sPlant kPlants[] = {
    {100.0f, 10.0f, 1.0f / 8000},
    {60.0f, 40.0f, 1.0f / 1000},
    {75.0f, 0.8f, 1.0f / 1000},
    {55.0f, 0.3f, 1.0f / 2000},  // overdamped: real poles
};

TEST(LensDesign, PlantPolesAreTheMappedRootsWithUnitDcGain) {
  for (const sPlant& p : kPlants) {
    const double w = p.f0 * kTwoPi, zeta = 0.5 / p.Q;
    const cd r = std::sqrt(cd(zeta * zeta - 1.0));
    const std::vector<cd> want = {std::exp((-zeta * w + w * r) * double(p.T)),
                                  std::exp((-zeta * w - w * r) * double(p.T))};
    sBiquadPoles roots{};
    GetPlantRoots(p.f0, p.Q, p.T, &roots);
    ExpectSameSet({Std(roots.poles[0]), Std(roots.poles[1])}, want, 1e-5);
    EXPECT_EQ(Std(roots.zeros[0]), cd(-1.0, 0.0));
    EXPECT_EQ(Std(roots.zeros[1]), cd(0.0, 0.0));
    for (const CComplex& pole : roots.poles) {
      EXPECT_LT(pole.GetAbs(), 1.0);
    }
    // k (z + 1) z / ((z - p1)(z - p2)) at z = 1.
    const cd dc = roots.gain * 2.0 / ((1.0 - Std(roots.poles[0])) * (1.0 - Std(roots.poles[1])));
    EXPECT_NEAR(dc.real(), 1.0, 1e-9);
    EXPECT_NEAR(dc.imag(), 0.0, 1e-9);

    // Its inverse filter passes DC unchanged.
    sBiquadCoeff inverse{};
    GetInvQuadFilterCoeffs(roots, &inverse);
    const double inverseDc =
        (inverse.b0 + inverse.b1 + inverse.b2) / (1.0 - inverse.a1 - inverse.a2);
    EXPECT_NEAR(inverseDc, 1.0, 1e-4);
  }
}

TEST(LensDesign, ZeroOrderHoldMatchesTheMatrixExponential) {
  for (const sPlant& p : kPlants) {
    const double zeta = 0.5f / p.Q;
    const Discrete d = Exact(p.f0, zeta, p.T);
    // x1 = c (zI - A)^-1 b with c = (1, 0): numerator b1 z + b2.
    const double b1 = d.b(0);
    const double b2 = d.a(0, 1) * d.b(1) - d.a(1, 1) * d.b(0);
    sBiquadPoles roots{};
    GetPlantRootsZOH(p.f0, p.Q, p.T, &roots);
    // The hold's zero comes out of a difference of nearly equal terms, in which the single
    // precision of the angles' sines shows.
    EXPECT_NEAR(roots.zeros[0].GetReal(), -b2 / b1, 1e-4) << p.f0 << " " << p.Q;
    EXPECT_NEAR(roots.zeros[0].GetImaginary(), 0.0, 1e-9);
    Eigen::EigenSolver<Eigen::Matrix2d> eigen(d.a);
    ExpectSameSet({Std(roots.poles[0]), Std(roots.poles[1])},
                  {eigen.eigenvalues()(0), eigen.eigenvalues()(1)}, 1e-5);

    sStateSpace2nd model{};
    C2dReso2ndOrderModel(p.f0, static_cast<float>(zeta), p.T, &model);
    const double scale = std::max(1.0, d.a.cwiseAbs().maxCoeff());
    EXPECT_NEAR(model.a11, d.a(0, 0), 1e-5 * scale);
    EXPECT_NEAR(model.a12, d.a(0, 1), 1e-7);
    EXPECT_NEAR(model.a21, d.a(1, 0), 1e-5 * scale);
    EXPECT_NEAR(model.a22, d.a(1, 1), 1e-5 * scale);
    EXPECT_NEAR(model.b1, d.b(0), 1e-5);
    EXPECT_NEAR(model.b2, d.b(1), 1e-5 * std::max(1.0, std::abs(d.b(1))));
  }
}

TEST(LensDesign, InnerLoopPolesAreTheCubicsRoots) {
  const struct {
    float f0, Q, c, d, T;
  } cases[] = {{80.0f, 2.0f, 0.5f, 1.0f, 1.0f / 8000},
               {60.0f, 0.7f, 0.0f, 0.5f, 1.0f / 8000},
               {90.0f, 10.0f, -0.5095f, 6.0f, 1.0f / 1000}};
  for (const auto& c : cases) {
    // (s² + (w/Q) s + w²)(s + p) + 1.325 d w² s, through its companion matrix.
    const double w = c.f0 * kTwoPi;
    const double p = 10000.0 * (1.0 + c.c) / (1.0 - c.c);
    const double A = w / c.Q + p, B = w * w + w / c.Q * p + 1.325 * c.d * w * w, C = w * w * p;
    Eigen::Matrix3d companion;
    companion << -A, -B, -C, 1, 0, 0, 0, 1, 0;
    Eigen::EigenSolver<Eigen::Matrix3d> eigen(companion);
    std::vector<cd> want;
    for (int k = 0; k < 3; ++k) {
      want.push_back(std::exp(eigen.eigenvalues()(k) * double(c.T)));
    }
    sBicubePoles roots{};
    GetPlantRootsWithInnerLoop(c.f0, c.Q, c.c, c.d, c.T, &roots);
    ExpectSameSet({Std(roots.poles[0]), Std(roots.poles[1]), Std(roots.poles[2])}, want, 1e-4);
    EXPECT_NEAR(roots.zeros[0].GetReal(), std::exp(-p * c.T), 1e-6);
    EXPECT_EQ(Std(roots.zeros[1]), cd(-1.0, 0.0));
    // k (z - e^{-pT})(z + 1) z / prod(z - p_k) is 1 at DC.
    cd dc = roots.gain * (1.0 - Std(roots.zeros[0])) * 2.0;
    for (const CComplex& pole : roots.poles) {
      dc /= 1.0 - Std(pole);
    }
    EXPECT_NEAR(dc.real(), 1.0, 1e-6);

    sBicubeCoeff inverse{};
    GetInvCubicFilterCoeffs(roots, &inverse);
    const double inverseDc = (inverse.b0 + inverse.b1 + inverse.b2 + inverse.b3) /
                             (1.0 - inverse.a1 - inverse.a2 - inverse.a3);
    EXPECT_NEAR(inverseDc, 1.0, 1e-3);
  }
}

cd Response(float b0, float b1, float a1, double f, double T) {
  const cd zInverse = std::exp(cd(0.0, -kTwoPi * f * T));
  return (double(b0) + double(b1) * zInverse) / (1.0 - double(a1) * zInverse);
}

// The bilinear transform keeps the DC gain and puts the analog corner at the prewarped one.
TEST(LensDesign, TustinFiltersKeepTheirGainsAndCorner) {
  const float T = 1.0f / 1000, fc = 30.0f, K = 2.5f;
  sLpf1TustinCoeff lpf{};
  GetFirstOrderLPFTustinFilterCoeffs(fc, K, T, &lpf);
  EXPECT_NEAR(std::abs(Response(lpf.b, lpf.b, lpf.a, 0.0, T)), K, 1e-5);
  const double corner = std::atan(kTwoPi * fc * T / 2.0) / (kTwoPi / 2.0 * T);
  EXPECT_NEAR(std::abs(Response(lpf.b, lpf.b, lpf.a, corner, T)), K / std::sqrt(2.0), 1e-4);

  // The wash-out blocks DC and passes K at the Nyquist frequency.
  sLeadCoeff lead{};
  GetAntidampingLeadFilterCoeffs(K, 0.01f, T, &lead);
  EXPECT_NEAR(std::abs(Response(lead.k, -lead.k, lead.p, 0.0, T)), 0.0, 1e-6);
  EXPECT_NEAR(std::abs(Response(lead.k, -lead.k, lead.p, 500.0, T)), K, 1e-4);
}

// A lead moved to a new period has the old one's magnitude at 1 Hz.
TEST(LensDesign, MovingALeadKeepsItsGainAtOneHertz) {
  const float k1 = 0.8f, p1 = 0.95f, T1 = 1.0f / 1000, T2 = 1.0f / 8000;
  sLeadCoeff moved{};
  GetInvILLeadFilterCoeffs(k1, p1, T1, T2, &moved);
  const double before = std::abs(Response(k1, -k1, p1, 1.0, T1));
  EXPECT_NEAR(std::abs(Response(moved.k, -moved.k, moved.p, 1.0, T2)), before, 1e-3 * before);
  EXPECT_GT(moved.p, p1);  // the same continuous pole, sampled eight times as often
  EXPECT_LT(moved.p, 1.0f);
}

TEST(LensDesign, ContinuousPolesGiveBackFrequencyAndQ) {
  for (const sPlant& p : kPlants) {
    if (p.Q < 0.5f) {
      continue;  // real poles have no resonance to give back
    }
    sBiquadPoles roots{};
    GetPlantRoots(p.f0, p.Q, p.T, &roots);
    CComplex s;
    GetAnalogFromDiscreteComplex(roots.poles[0], p.T, &s);
    float f = 0, Q = 0;
    GetFandQFromContinuousPole(s, &f, &Q);
    EXPECT_NEAR(f, p.f0, 1e-3f * p.f0);
    EXPECT_NEAR(Q, p.Q, 1e-3f * p.Q);
  }
}

TEST(LensDesign, TransferFunctionsAreNormalised) {
  float num[3] = {5, 4, 2}, den[3] = {0, 2, 1};
  sBiquadCoeff out{9, 9, 9, 9, 9};
  CopyBiquadCoeffsFromTFNumDen(num, den, &out);
  EXPECT_FLOAT_EQ(out.b0, 2.0f);
  EXPECT_FLOAT_EQ(out.b1, 1.0f);
  EXPECT_FLOAT_EQ(out.b2, 0.0f);
  EXPECT_FLOAT_EQ(out.a1, -0.5f);
  EXPECT_FLOAT_EQ(out.a2, 0.0f);

  float den2[3] = {4, 2, -1};
  CopyBiquadCoeffsFromTFNumDen(num, den2, &out);
  EXPECT_FLOAT_EQ(out.b0, 1.25f);
  EXPECT_FLOAT_EQ(out.a1, -0.5f);
  EXPECT_FLOAT_EQ(out.a2, 0.25f);

  float none[3] = {0, 0, 1};
  sBiquadCoeff untouched{9, 9, 9, 9, 9};
  CopyBiquadCoeffsFromTFNumDen(num, none, &untouched);
  EXPECT_FLOAT_EQ(untouched.b0, 9.0f);
  EXPECT_FLOAT_EQ(untouched.a2, 9.0f);
}

}  // namespace
}  // namespace irisk
