/*
 * Computes controller coefficients from physical parameters, mostly in double precision, and
 * narrows them to float at the end. The GetPlantRoots functions map continuous poles to discrete
 * ones and set the gain for unity at DC; their filled root structures are what the inverse
 * functions then need. The state-space, first-order and conversion functions stand alone. Nothing
 * is kept between calls.
 */
#include "irisk/drivers/lens/control/lens_design.h"

#include <cmath>

namespace irisk {
namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kPi = 3.141592653589793;
constexpr float kTwoPiFloat = 6.2831855f;

using C = CComplex;

// The gain that makes prod(z - zero) / prod(z - pole), times it, 1 at z = 1.
template <size_t N, size_t M>
double DcGain(const C (&poles)[N], const C (&zeros)[M], size_t zeroCount) {
  // Uses root - 1 instead of 1 - root, so the signs cancel only when poles and counted zeros are
  // equal in number; three poles with two zeros come out negative. Two poles at 0.5 with zeros at
  // -1 and 0 give 0.25 / 2 = 0.125. No counted zero may be 1.
  C numerator(1.0, 0.0);
  for (const C& p : poles) {
    numerator = numerator * (p - 1.0);
  }
  C denominator(1.0, 0.0);
  for (size_t i = 0; i < zeroCount; ++i) {
    denominator = denominator * (zeros[i] - 1.0);
  }
  return (numerator / denominator).GetReal();
}

// The terms that the exact discretisation of a resonance over one period is made of: with
// beta = sqrt(1 - zeta²) (imaginary when overdamped), the sine and cosine of beta w0 T, the decay
// e^{-zeta w0 T} and zeta S / beta.
struct sResonanceTerms {
  C beta, S, cosine, zetaSOverBeta;
  double E;
};
// zeta must not be exactly 1 (Q = 0.5), because beta is then 0 and divides S.
sResonanceTerms Terms(double w0, double zeta, double T) {
  sResonanceTerms t;
  t.beta = C::DoSqrt(1.0 - zeta * zeta);
  const C theta = t.beta * (w0 * T);
  t.S = C::DoSine(theta);
  t.cosine = C::DoCosine(theta);
  t.E = std::exp(-zeta * w0 * T);
  t.zetaSOverBeta = t.S * zeta / t.beta;
  return t;
}

}  // namespace

// The continuous poles are w0 (-zeta +- sqrt(zeta² - 1)). Q = 0.625 gives zeta = 0.8 and the pair
// w0 (-0.8 +- 0.6i); below Q = 0.5 both poles are real.
void GetPlantRoots(float f0, float Q, float T, sBiquadPoles* out) {
  const float zeta = 0.5f / Q;
  const float w0 = static_cast<float>(f0 * kTwoPi);
  const C r = C::DoSqrt(zeta * zeta - 1.0f);
  const C s1 = r * w0 + (-zeta * w0);
  const C s2 = C(0.0, 0.0) - r * w0 + (-zeta * w0);
  out->zeros[0] = C(-1.0, 0.0);
  out->zeros[1] = C(0.0, 0.0);
  out->poles[0] = C::DoExp(s1 * T);
  out->poles[1] = C::DoExp(s2 * T);
  out->gain = DcGain(out->poles, out->zeros, 2);
}

void GetPlantRootsZOH(float f0, float Q, float T, sBiquadPoles* out) {
  const double zeta = 0.5f / Q;
  const double w0 = f0 * kTwoPi;
  const C r = C::DoSqrt(zeta * zeta - 1.0);
  const C s1 = r * w0 + (-zeta * w0);
  const C s2 = C(0.0, 0.0) - r * w0 + (-zeta * w0);
  out->poles[0] = C::DoExp(s1 * T);
  out->poles[1] = C::DoExp(s2 * T);

  const sResonanceTerms t = Terms(w0, zeta, T);
  // N equals b1 = 1 - a11 of C2dReso2ndOrderModel, and the zero below is a22 - a12 b2 / N in that
  // function's terms, so the two must stay in step.
  const C N = C(1.0, 0.0) - (t.cosine + t.zetaSOverBeta) * t.E;
  // The hold's numerator b1 z + b2 has its zero at -b2 / b1.
  const C z1 = (t.cosine - t.zetaSOverBeta) * t.E -
               (t.S * t.E / (t.beta * w0)) * (t.S * (w0 * t.E) / t.beta) / N;
  out->zeros[0] = z1;
  out->zeros[1] = C(0.0, 0.0);
  out->gain = DcGain(out->poles, out->zeros, 2);
}

void GetPlantRootsWithInnerLoop(float f0, float Q, float c, float d, float T, sBicubePoles* out) {
  const float w0 = static_cast<float>(f0 * kTwoPi);
  // c must lie strictly between -1 and 1 for a positive, finite p; c = -0.5 gives 10000 * 0.5 /
  // 1.5, about 3333 rad/s.
  const float p = 10000.0f * (1.0f + c) / (1.0f - c);  // rad/s
  const float dScaled = static_cast<float>(1.325 * d);
  // (s² + (w0 / Q) s + w0²)(s + p) + 1.325 d w0² s = s³ + A s² + B s + Cc
  const double A = w0 / Q + p;
  const double B = w0 * w0 + (w0 / Q) * p + w0 * w0 * dScaled;
  const double Cc = w0 * w0 * p;

  // The discriminant on values scaled by 1/100, which keeps the cubes in range.
  const double b = B / 100.0;
  const double cc = Cc / 100.0;
  // Every term carries the factor 1/10000, which the multiplication by 100 after the square root
  // undoes.
  const double discriminant = A * A * b * b + 18.0 * A * b * cc - 4.0 * (A * A * A / 100.0) * cc -
                              4.0 * B * b * b - 27.0 * cc * cc;
  const C root = C::DoSqrt(-27.0 * discriminant) * 100.0;
  // Cardano's formula. For A = 6, B = 11, Cc = 6 (roots -1, -2, -3), delta0 = 3, delta1 = 0 and K
  // = 1.5 + 0.866i; K + delta0 / K is 3, so k = 0 gives s = -(6 + 3) / 3 = -3.
  const double delta0 = A * A - 3.0 * B;
  const double delta1 = 27.0 * Cc + 2.0 * A * A * A - 9.0 * A * B;
  const C K = C::DoPow((root + delta1) / 2.0, 1.0 / 3.0);
  const C xi(-0.5, std::sqrt(3.0) / 2.0);
  const C xiPowers[3] = {C(1.0, 0.0), xi, C::DoPow(xi, 2.0)};
  for (int k = 0; k < 3; ++k) {
    const C term = xiPowers[k] * K;
    const C s = C(0.0, 0.0) - (term + A + C(delta0, 0.0) / term) / 3.0;
    out->poles[k] = C::DoExp(s * T);
  }
  out->zeros[0] = C(std::exp(-static_cast<double>(p) * T), 0.0);
  out->zeros[1] = C(-1.0, 0.0);
  out->zeros[2] = C(0.0, 0.0);
  // The zero at the origin gives a factor 1 at DC; the sign makes the gain positive.
  out->gain = -DcGain(out->poles, out->zeros, 2);
}

// The gain must not be 0. The a terms are negated for a recursion that adds its feedback: model
// zeros at -1 and 0 give a1 = -1 and a2 = 0.
void GetInvQuadFilterCoeffs(sBiquadPoles roots, sBiquadCoeff* out) {
  const double g = 1.0 / roots.gain;
  const C* p = roots.poles;
  const C* z = roots.zeros;
  out->b0 = static_cast<float>(g);
  out->b1 = static_cast<float>(-g * (p[0] + p[1]).GetReal());
  out->b2 = static_cast<float>(g * (p[0] * p[1]).GetReal());
  out->a1 = static_cast<float>((z[0] + z[1]).GetReal());
  out->a2 = static_cast<float>(-(z[0] * z[1]).GetReal());
}

// The same scheme for three roots, with sums of products expanded: model zeros 0.5, -1 and 0 give
// a1 = -0.5, a2 = 0.5, a3 = 0.
void GetInvCubicFilterCoeffs(sBicubePoles roots, sBicubeCoeff* out) {
  const double g = 1.0 / roots.gain;
  const C* p = roots.poles;
  const C* z = roots.zeros;
  const float sum1 = static_cast<float>(-(p[0] + p[1] + p[2]).GetReal());
  const float sum2 = static_cast<float>((p[0] * p[1] + p[0] * p[2] + p[1] * p[2]).GetReal());
  const float sum3 = static_cast<float>(-(p[0] * p[1] * p[2]).GetReal());
  out->b0 = static_cast<float>(g);
  out->b1 = static_cast<float>(g * sum1);
  out->b2 = static_cast<float>(g * sum2);
  out->b3 = static_cast<float>(g * sum3);
  out->a1 = static_cast<float>((z[0] + z[1] + z[2]).GetReal());
  out->a2 = static_cast<float>(-(z[0] * z[1] + z[0] * z[2] + z[1] * z[2]).GetReal());
  out->a3 = static_cast<float>((z[0] * z[1] * z[2]).GetReal());
}

// b1 = 1 - a11 and b2 = -a21, so under a constant input u the state (u, 0) stays where it is.
void C2dReso2ndOrderModel(float f0, float zeta, float T, sStateSpace2nd* out) {
  const double w0 = f0 * kTwoPi;
  const double z = zeta;
  const sResonanceTerms t = Terms(w0, z, T);
  out->a11 = static_cast<float>(((t.cosine + t.zetaSOverBeta) * t.E).GetReal());
  out->a12 = static_cast<float>((t.S * t.E / (t.beta * w0)).GetReal());
  out->a21 = static_cast<float>((t.S * (-t.E * w0) / t.beta).GetReal());
  out->a22 = static_cast<float>(((t.cosine - t.zetaSOverBeta) * t.E).GetReal());
  out->b1 = static_cast<float>(((t.beta - (t.beta * t.cosine + t.S * z) * t.E) / t.beta).GetReal());
  out->b2 = static_cast<float>((t.S * (w0 * w0 * t.E) / (t.beta * w0)).GetReal());
}

// The gain at DC is 2b / (1 - a) = K. With 2 tau = 3T, b = K / 4 and a = 0.5.
void GetFirstOrderLPFTustinFilterCoeffs(float fc, float K, float T, sLpf1TustinCoeff* out) {
  const float tau = static_cast<float>(0.5 / (kPi * fc));
  out->b = K * T / (2.0f * tau + T);
  out->a = (2.0f * tau - T) / (2.0f * tau + T);
}

// K is the gain at the highest frequency, 2k / (1 + p); at DC the gain is 0. With 2 tau = 3T, k =
// 0.75 K and p = 0.5.
void GetAntidampingLeadFilterCoeffs(float K, float tau, float T, sLeadCoeff* out) {
  out->k = 2.0f * K * tau / (2.0f * tau + T);
  out->p = (2.0f * tau - T) / (2.0f * tau + T);
}

void GetInvILLeadFilterCoeffs(float k1, float p1, float T1, float T2, sLeadCoeff* out) {
  // The continuous equivalent K0 s / (s - sigma), by the inverse bilinear map.
  const float sigma = static_cast<float>((2.0 / T1) * (p1 - 1.0) / (p1 + 1.0));
  const float K0 = 2.0f * k1 / (p1 + 1.0f);
  // The pole moves by the exponential map, not the bilinear one: p1 = 0.5 at T1 = 200 µs gives
  // sigma = -3333, and at T2 = 100 µs p = e^-0.333 = 0.717. The gain is therefore matched
  // separately, as H / M at 1 Hz.
  const float p = static_cast<float>(std::exp(static_cast<double>(sigma) * T2));
  const C jw(0.0, kTwoPiFloat);
  const double H = (jw * K0 / (jw - sigma)).GetAbs();
  const C z = C::DoExp(C(0.0, kTwoPiFloat * static_cast<double>(T2)));
  const double M = ((z - 1.0) / (z - p)).GetAbs();
  out->k = static_cast<float>(H / M);
  out->p = p;
}

// Half the logarithm of the squared modulus is ln |z|, so no square root is needed; z must not be
// 0.
void GetAnalogFromDiscreteComplex(CComplex z, float T, CComplex* s) {
  const double re = z.GetReal();
  const double im = z.GetImaginary();
  s->SetReal(static_cast<float>(std::log(re * re + im * im) * 0.5 / T));
  s->SetImaginary(static_cast<float>(std::atan(im / re) / T));
}

// The sine is |re| / |s|, hence Q = |s| / (2 |re|): s = -0.8 + 0.6i gives 0.625. A real nonzero
// pole gives 0.5, one on the imaginary axis infinity.
void GetFandQFromContinuousPole(CComplex s, float* f, float* Q) {
  const float re = static_cast<float>(s.GetReal());
  const float im = static_cast<float>(s.GetImaginary());
  *f = static_cast<float>(std::sqrt(re * re + im * im) / kTwoPi);
  *Q = static_cast<float>(0.5 / std::sin(std::atan(std::fabs(re) / std::fabs(im))));
}

void CopyBiquadCoeffsFromTFNumDen(float* num, float* den, sBiquadCoeff* out) {
  if (std::fabs(den[0]) > 0.0f) {
    const float g = 1.0f / den[0];
    *out = {num[0] * g, num[1] * g, num[2] * g, -den[1] * g, -den[2] * g};
  } else if (std::fabs(den[1]) > 0.0f) {
    // num[0] is not read here, so the shift is exact only when it is 0. num {0, 2, 1} over den {0,
    // 2, -1} gives b0 = 1, b1 = 0.5, a1 = 0.5.
    const float g = 1.0f / den[1];
    *out = {num[1] * g, num[2] * g, 0.0f, -den[2] * g, 0.0f};
  }
}

}  // namespace irisk
