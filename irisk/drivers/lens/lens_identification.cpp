// The calibrations' fits. The frequency analysis runs in single precision as the servo path
// does; the gel model and the interaction fit in double.

#include "irisk/drivers/lens/lens_identification.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <numbers>

#include "irisk/drivers/lens/control/blaslite.h"
#include "irisk/lapack/svd_os.h"

namespace irisk {

namespace {

constexpr int kPeakSearchEnd = 63;  // the peaks are looked for among the first 63 samples
constexpr float kLowestPeakLevel = -256000.0f;
constexpr float kHighestTroughLevel = 256000.0f;
constexpr int kSpectrumLength = 4096;  // the bins are 1000/4096 Hz apart
constexpr float kSamplePeriod = 0.001f;
constexpr float kPi = std::numbers::pi_v<float>;

/// The first index in [from, to] whose value exceeds every earlier one and `level`; 0 for none.
int FirstMaximum(const float* r, int from, int to, float level) {
  int index = 0;
  for (int i = from; i <= to; ++i) {
    if (r[i] > level) {
      level = r[i];
      index = i;
    }
  }
  return index;
}

int FirstMinimum(const float* r, int from, int to, float level) {
  int index = 0;
  for (int i = from; i <= to; ++i) {
    if (r[i] < level) {
      level = r[i];
      index = i;
    }
  }
  return index;
}

/// The vertex of the parabola through the samples around `peak`: its time in samples and value
/// (in whole units). False for a peak without a sample on each side or a flat top.
bool PeakVertex(const sLensStepResponse& step, int peak, float* time, float* value) {
  if (peak < 1 || peak + 1 > step.samples) {
    return false;
  }
  const float y0 = step.response[peak - 1] / 256.0f;
  const float y1 = step.response[peak] / 256.0f;
  const float y2 = step.response[peak + 1] / 256.0f;
  const float a = (y0 - 2.0f * y1 + y2) / 2.0f;
  const float b = (4.0f * y1 - y2 - 3.0f * y0) / 2.0f;
  if (a == 0.0f) {
    return false;
  }
  *time = static_cast<float>(peak) - b / (2.0f * a);
  *value = (4.0f * a * y0 - b * b) / (4.0f * a);
  return std::isfinite(*time) && std::isfinite(*value);
}

}  // namespace

bool LensStepNaturalFrequency(const sLensStepResponse& step, float* hz) {
  const float* r = step.response;
  const int last = std::min(kPeakSearchEnd, step.samples);
  const int first = FirstMaximum(r, 1, last, std::max(step.baseline, kLowestPeakLevel));
  if (first == 0) {
    return false;
  }
  const int trough = FirstMinimum(r, first, last, kHighestTroughLevel);
  const int second = FirstMaximum(r, std::max(trough, 1), last, kLowestPeakLevel);
  float t1 = 0.0f;
  float v1 = 0.0f;
  float t2 = 0.0f;
  float v2 = 0.0f;
  if (!PeakVertex(step, first, &t1, &v1) || !PeakVertex(step, second, &t2, &v2)) {
    return false;
  }
  const float over1 = 256.0f * v1 - step.final;
  const float over2 = 256.0f * v2 - step.final;
  if (over1 <= 0.0f || over2 <= 0.0f || t2 <= t1) {
    return false;
  }
  const float delta = std::log(over2 / over1);
  const float zeta = std::sqrt(delta * delta / (delta * delta + 4.0f * kPi * kPi));
  *hz = 1.0f / (std::sqrt(1.0f - zeta * zeta) * (t2 - t1) * kSamplePeriod);
  return std::isfinite(*hz) && *hz > 0.0f;
}

bool LensResonanceFind(const sLensStepResponse& step, const sLensResonanceWindow& window,
                       const sLensResonanceScratch& scratch, sLensResonance* out) {
  const float s = step.baseline / 256.0f + 100.0f;
  if (s == 0.0f || step.samples < 3 || window.bins < 2) {
    return false;
  }
  const int numerators = step.samples - 1;
  const int differences = step.samples - 2;
  for (int i = 0; i < numerators; ++i) {
    scratch.numerator[i] = 1.0f - (step.response[i + 1] / 256.0f + 100.0f) / s;
  }
  const float size = (step.final / 256.0f + 100.0f) / s - 1.0f;
  if (size == 0.0f || !std::isfinite(size)) {
    return false;
  }
  for (int i = 0; i < differences; ++i) {
    scratch.derivative[i] = scratch.numerator[i + 1] - scratch.numerator[i];
  }

  float largest = -1.0f;
  int e = 0;
  for (int j = 0; j < window.bins; ++j) {
    const int k = window.firstBin + j;
    float re = 0.0f;
    float im = 0.0f;
    for (int l = 0; l < differences; ++l) {
      // The phase taken modulo one turn in integers, so that late samples lose no precision.
      const int turn = ((k * (l + 1)) % kSpectrumLength + kSpectrumLength) % kSpectrumLength;
      const float angle = 2.0f * kPi * static_cast<float>(turn) / kSpectrumLength;
      re += scratch.derivative[l] * std::cos(angle);
      im -= scratch.derivative[l] * std::sin(angle);
    }
    scratch.re[j] = re;
    scratch.im[j] = im;
    scratch.gain[j] = std::sqrt(re * re + im * im);
    if (std::fabs(im) > largest) {
      largest = std::fabs(im);
      e = j;
    }
  }

  // The crossing of the real part from negative to positive lies between e and e + 1.
  const float* re = scratch.re;
  if (re[e] <= 0.0f) {
    while (e < window.searchEnd && e + 1 < window.bins && re[e + 1] <= 0.0f) {
      ++e;
    }
    if (e + 1 >= window.bins || re[e + 1] <= 0.0f) {
      return false;
    }
  } else {
    int below = e - 1;
    while (below >= 0 && !(re[below] < 0.0f)) {
      --below;
    }
    if (below < 0) {
      return false;
    }
    e = below;
  }
  const float u = -re[e] / (re[e + 1] - re[e]);
  out->hz = (static_cast<float>(window.firstBin + e) + u) * 1000.0f / kSpectrumLength;
  out->q = (scratch.gain[e] * (1.0f - u) + scratch.gain[e + 1] * u) / std::fabs(size);
  return std::isfinite(out->hz) && std::isfinite(out->q);
}

namespace {

// The starting covariance of the gel model's recursive least squares, as tuned for the focus
// actuators; it is not symmetric.
constexpr double kGelP0[4][4] = {
    {-782.38717373725, 1557.406991565868, 1787.351548577735, 1554.778901775566},
    {4157.355251890671, -4642.883214258104, 2577.401305783334, -3288.133121884382},
    {2922.073295595544, 3491.293058687771, 24313.24681249162, 2060.460880196088},
    {4594.92426392903, 4339.932477575505, -1077.729804658318, -4681.671536225793},
};

struct sGelPlant {
  double a[2][2];
  double b[2];
};

/// The nominal second-order plant at 1 ms with a zero-order hold; false for one that has none.
bool GelPlant(float hz, float q, sGelPlant* plant) {
  if (!(hz > 0.0f) || !(q > 0.5f) || !std::isfinite(hz) || !std::isfinite(q)) {
    return false;
  }
  constexpr double kT = 0.001;
  const double zeta = 0.5 / q;
  const double omega = 2.0 * std::numbers::pi * hz;
  const double s = std::sqrt(1.0 - zeta * zeta);
  const double decay = std::exp(-zeta * omega * kT);
  const double sine = std::sin(omega * s * kT);
  const double cosine = std::cos(omega * s * kT);
  plant->a[0][0] = decay * (zeta * sine + s * cosine) / s;
  plant->a[0][1] = decay * sine / (s * omega * kT);
  plant->a[1][0] = -decay * omega * sine * kT / s;
  plant->a[1][1] = decay * (s * cosine - zeta * sine) / s;
  plant->b[0] = 1.0 - plant->a[0][0];
  plant->b[1] = -plant->a[1][0];
  return true;
}

void GelStep(const sGelPlant& plant, double (&x)[2], double input) {
  const double x0 = plant.a[0][0] * x[0] + plant.a[0][1] * x[1] + plant.b[0] * input;
  const double x1 = plant.a[1][0] * x[0] + plant.a[1][1] * x[1] + plant.b[1] * input;
  x[0] = x0;
  x[1] = x1;
}

/// The recursive least squares of the gel model over the simulated responses.
void GelFit(const float* measured, const float* error, int count, double (&theta)[4]) {
  double p[4][4];
  std::copy(&kGelP0[0][0], &kGelP0[0][0] + 16, &p[0][0]);
  std::fill(std::begin(theta), std::end(theta), 0.0);
  const auto at = [](const float* v, int k) { return k >= 0 ? static_cast<double>(v[k]) : 0.0; };
  for (int k = 0; k + 1 < count; ++k) {
    const double phi[4] = {-at(measured, k - 1), at(error, k), at(error, k - 1), at(error, k - 2)};
    double pPhi[4] = {};  // P φ
    double phiP[4] = {};  // φᵀ P
    for (int i = 0; i < 4; ++i) {
      for (int j = 0; j < 4; ++j) {
        pPhi[i] += p[i][j] * phi[j];
        phiP[j] += phi[i] * p[i][j];
      }
    }
    double quadratic = 0.0;
    for (int i = 0; i < 4; ++i) {
      quadratic += phi[i] * pPhi[i];
    }
    const double den = static_cast<double>(static_cast<float>(quadratic)) + 1.0;
    for (int i = 0; i < 4; ++i) {
      for (int j = 0; j < 4; ++j) {
        p[i][j] -= pPhi[i] * phiP[j] / den;
      }
    }
    double prediction = 0.0;
    for (int i = 0; i < 4; ++i) {
      prediction += phi[i] * theta[i];
    }
    const double innovation = at(measured, k) - prediction;
    for (int i = 0; i < 4; ++i) {
      double gain = 0.0;
      for (int j = 0; j < 4; ++j) {
        gain += p[i][j] * phi[j];
      }
      theta[i] += gain * innovation;
    }
  }
}

}  // namespace

int AFPlantGelCal(const float* response, int count, float baseline, float final, float nominalHz,
                  float nominalQ, float* scratch, sLensGelModel* out) {
  *out = {};
  sGelPlant plant{};
  const double size = final / 256.0 - baseline / 256.0;
  if (!GelPlant(nominalHz, nominalQ, &plant) || size == 0.0 || count < 2) {
    return 1;
  }
  // A: the nominal plant driven by the measurement; B: the running sum of the ideal step's
  // response less the measurement.
  float* measured = scratch;
  float* error = scratch + count;
  double ideal[2] = {};
  double driven[2] = {};
  double sum = 0.0;
  for (int k = 0; k < count; ++k) {
    const double step = k == 0 ? 0.0 : 1.0;
    const double m = (response[k] / 256.0 - baseline / 256.0) / size;
    measured[k] = static_cast<float>(driven[0]);
    sum += ideal[0] - m;
    error[k] = static_cast<float>(sum);
    GelStep(plant, ideal, step);
    GelStep(plant, driven, m);
  }
  double theta[4];
  GelFit(measured, error, count, theta);

  const double d = theta[2] * theta[2] - 4.0 * theta[1] * theta[3];
  if (!(d >= 0.0) || theta[1] == 0.0) {
    return 1;
  }
  const double root = std::sqrt(d);
  const double zPlus = (-theta[2] + root) / (2.0 * theta[1]);
  const double zMinus = (-theta[2] - root) / (2.0 * theta[1]);
  const double smaller = std::min(zPlus, zMinus);
  const double larger = std::max(zPlus, zMinus);
  if (smaller == larger) {
    return 1;
  }
  out->zeros[0] = static_cast<float>(smaller);
  out->zeros[1] = static_cast<float>(larger);
  out->residues[0] = static_cast<float>((theta[0] + smaller) / (theta[1] * (smaller - larger)));
  out->residues[1] = static_cast<float>((theta[0] + larger) / (theta[1] * (larger - smaller)));
  for (float v : {out->zeros[0], out->zeros[1], out->residues[0], out->residues[1]}) {
    if (!std::isfinite(v)) {
      *out = {};
      return 1;
    }
  }
  return std::fabs(zPlus) > 1.0 || std::fabs(zMinus) > 1.0 ? 1 : 0;
}

void sLensRunningStat::Add(double value) {
  ++n;
  const double delta = value - mean;
  mean += delta / static_cast<double>(n);
  m2 += delta * (value - mean);
}

double sLensRunningStat::Deviation() const {
  return n == 0 ? 0.0 : std::sqrt(std::max(m2, 0.0) / static_cast<double>(n));
}

sLensFieldFitResult LensFieldFitAdd(sLensFieldFit fit, float gravityZ, float z, float sag,
                                    float neutral) {
  if (fit.count == 0) {
    fit.m[0] = fit.m[1] = fit.m[2] = 1.0f;
    fit.m[3] = 2.0f;
    fit.b[0] = sag / 2.0f + neutral;
    fit.b[1] = sag + neutral;
    fit.count = 2;
  }
  // The count may come back from the host at any value: the sum is taken without wrapping.
  const float n = static_cast<float>(fit.count);
  const float next = n + 1.0f;
  const float u = 1.0f - gravityZ;
  sLensFieldFitResult result{};
  sLensFieldFit& f = result.fit;
  f.m[0] = (fit.m[0] * n + 1.0f) / next;
  f.m[1] = (fit.m[1] * n + u) / next;
  f.m[2] = (fit.m[2] * n + u) / next;
  f.m[3] = (fit.m[3] * n + u * u) / next;
  f.b[0] = (fit.b[0] * n + z) / next;
  f.b[1] = (fit.b[1] * n + u * z) / next;
  f.count = fit.count == std::numeric_limits<uint32_t>::max() ? fit.count : fit.count + 1;
  float det = f.m[0] * f.m[3] - f.m[1] * f.m[2];
  if (std::fabs(det) < 1e-5f) {
    det = 1e-5f;
  }
  result.offset = (f.b[0] * f.m[3] - f.b[1] * f.m[1]) / det;
  result.halfSag = (f.b[1] * f.m[0] - f.b[0] * f.m[2]) / det;
  return result;
}

bool LensInteractionFit(const double (&x)[9], const double (&y)[9], const double (&z)[9],
                        double (&c)[6]) {
  constexpr int kN = 9;
  constexpr int kTerms = 6;
  std::fill(std::begin(c), std::end(c), 0.0);
  // Column-major: element (i, j) at i + 9 j; the last three columns are zero.
  double m[kN * kN] = {};
  for (int i = 0; i < kN; ++i) {
    const double terms[kTerms] = {1.0, x[i], x[i] * x[i], y[i], x[i] * y[i], y[i] * y[i]};
    for (int j = 0; j < kTerms; ++j) {
      m[i + kN * j] = terms[j];
    }
  }
  double u[kN * kN];
  double sigma[kN];
  double vt[kN * kN];
  if (svd_os(kN, m, u, sigma, vt) != 0) {
    return false;
  }
  // The zero columns give the three smallest singular values, which are dropped; a matrix whose
  // six terms do not stand apart gives a sixth that is nothing beside the first.
  if (!(sigma[kTerms - 1] > 1e-9 * sigma[0])) {
    return false;
  }
  double projected[kN] = {};
  blaslite_matrix_vector_mul_add(kBlasliteTranspose, kN, kN, u, z, projected);
  for (int i = 0; i < kN; ++i) {
    projected[i] = i < kTerms ? projected[i] / sigma[i] : 0.0;
  }
  double coefficients[kN] = {};
  blaslite_matrix_vector_mul_add(kBlasliteTranspose, kN, kN, vt, projected, coefficients);
  for (int j = 0; j < kTerms; ++j) {
    if (!std::isfinite(coefficients[j])) {
      std::fill(std::begin(c), std::end(c), 0.0);
      return false;
    }
    c[j] = coefficients[j];
  }
  return true;
}

}  // namespace irisk
