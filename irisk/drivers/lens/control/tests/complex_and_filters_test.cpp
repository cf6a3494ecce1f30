// The complex class against the language's own complex numbers, and the filter steps against
// their transfer functions.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>

#include "irisk/drivers/lens/control/CComplex.h"
#include "irisk/drivers/lens/control/lens_filters.h"

namespace irisk {
namespace {

using std::complex;

complex<double> Std(const CComplex& z) { return {z.GetReal(), z.GetImaginary()}; }

void ExpectNear(const CComplex& got, complex<double> want, double tolerance) {
  EXPECT_NEAR(got.GetReal(), want.real(), tolerance);
  EXPECT_NEAR(got.GetImaginary(), want.imag(), tolerance);
}

TEST(LensComplex, ArithmeticAndFunctionsMatchTheStandardOnes) {
  const CComplex values[] = {{1.5, -2.0}, {-0.3, 0.7}, {2.0, 0.0}, {-1.0, -1e-3}, {0.0, 3.0}};
  for (const CComplex& a : values) {
    for (const CComplex& b : values) {
      ExpectNear(a + b, Std(a) + Std(b), 1e-12);
      ExpectNear(a - b, Std(a) - Std(b), 1e-12);
      ExpectNear(a * b, Std(a) * Std(b), 1e-12);
      ExpectNear(a / b, Std(a) / Std(b), 1e-12);
    }
    ExpectNear(a + 2.0, Std(a) + 2.0, 1e-12);
    ExpectNear(a / 4.0, Std(a) / 4.0, 1e-12);
    EXPECT_NEAR(a.GetAbs(), std::abs(Std(a)), 1e-12);
    // The angles go through single precision: a relative 1e-6 is what is left of them.
    const double scale = 1e-6 * (1.0 + std::abs(Std(a)));
    ExpectNear(CComplex::DoExp(a), std::exp(Std(a)), 1e-6 * std::abs(std::exp(Std(a))) + 1e-9);
    ExpectNear(CComplex::DoSine(a), std::sin(Std(a)), 1e-6 * std::abs(std::sin(Std(a))) + scale);
    ExpectNear(CComplex::DoCosine(a), std::cos(Std(a)), 1e-6 * std::abs(std::cos(Std(a))) + scale);
    // The principal branch.
    ExpectNear(CComplex::DoPow(a, 1.0 / 3.0), std::pow(Std(a), 1.0 / 3.0), 1e-6);
    ExpectNear(CComplex::DoPow(a, 2.0), std::pow(Std(a), 2.0), 1e-5 * std::norm(Std(a)));
  }
}

TEST(LensComplex, RootsOfRealNumbers) {
  ExpectNear(CComplex::DoSqrt(0.0), {0.0, 0.0}, 0.0);
  ExpectNear(CComplex::DoSqrt(-4.0), {0.0, 2.0}, 0.0);
  ExpectNear(CComplex::DoSqrt(2.25), {1.5, 0.0}, 0.0);
}

// Each step is its difference equation; judged by the impulse response of a known filter.
TEST(LensFilters, StepsFollowTheirTransferFunctions) {
  // (1 + z^-1)² / (1 - 0.5 z^-1): impulse response 1, 2.5, 2.25, 1.125, 0.5625 ...
  sBiquadFilter biquad{1, 2, 1, 0.5f, 0, 0, 0, 0, 0};
  const float expected[] = {1.0f, 2.5f, 2.25f, 1.125f, 0.5625f};
  for (int n = 0; n < 5; ++n) {
    EXPECT_FLOAT_EQ(CalculateBiquadFilter(n == 0 ? 1.0f : 0.0f, &biquad), expected[n]) << n;
  }
  // A pure three-sample delay, then a pole: y[n] = x[n - 3] + 0.25 y[n - 3].
  sBicubeFilter bicube{0, 0, 0, 1, 0, 0, 0.25f, 0, 0, 0, 0, 0, 0};
  float out[7];
  for (int n = 0; n < 7; ++n) {
    out[n] = CalculateBicubeFilter(n == 0 ? 1.0f : 0.0f, &bicube);
  }
  EXPECT_FLOAT_EQ(out[2], 0.0f);
  EXPECT_FLOAT_EQ(out[3], 1.0f);
  EXPECT_FLOAT_EQ(out[6], 0.25f);

  // k = 1, p = 0 is the first difference; after a reset the first output is k x.
  sLeadFilter lead{1, 0, 0, 0};
  EXPECT_FLOAT_EQ(CalculateLeadFilter(3.0f, &lead), 3.0f);
  EXPECT_FLOAT_EQ(CalculateLeadFilter(5.0f, &lead), 2.0f);
  lead.k = 2.0f;
  ResetLeadFilter(&lead);
  EXPECT_FLOAT_EQ(CalculateLeadFilter(5.0f, &lead), 10.0f);
  EXPECT_FLOAT_EQ(lead.k, 2.0f);

  // b (1 + z^-1) / (1 - a z^-1) with b = (1 - a) / 2 settles at 1 for a step.
  sLpf1Tustin lpf{0.05f, 0.9f, 0, 0};
  float y = 0.0f;
  for (int n = 0; n < 400; ++n) {
    y = CalculateLpf1Tustin(1.0f, &lpf);
  }
  EXPECT_NEAR(y, 1.0f, 1e-5f);
  ResetDOBLPFFilter(&lpf);
  EXPECT_EQ(lpf.x1, 0.0f);
  EXPECT_EQ(lpf.y1, 0.0f);
  EXPECT_FLOAT_EQ(lpf.a, 0.9f);

  ResetBiquadFilter(&biquad);
  ResetBicubeFilter(&bicube);
  EXPECT_EQ(biquad.y2, 0.0f);
  EXPECT_EQ(bicube.x3, 0.0f);
  EXPECT_EQ(bicube.a3, 0.25f);
}

}  // namespace
}  // namespace irisk
