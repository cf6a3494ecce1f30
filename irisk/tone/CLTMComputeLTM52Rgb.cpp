// The two global curves' last steps: the RGB curve (a display gamma pulled down at the frame's
// flare level, through fixed shaping curves, BT.709-encoded), the curve scaling it uses, and the
// conversion of both curves for hybrid log-gamma output.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

#include "base/arithmetic.h"
#include "irisk/tone/CLTMComputeLTM52.h"
#include "irisk/tone/ltm_math.h"

namespace irisk {

namespace {

constexpr unsigned kLast = kLtmGlobalNodes - 1;
// The grid's stored first step and its reciprocal: the look-ups take the table as evenly spaced
// by it, so the last entry is reached at 256 x 0.003906.
constexpr float kStep = 0.003906f;
constexpr float kStepsPerUnit = 1.0f / kStep;
constexpr float kTableEnd = 0.999936f;

// Looks up the 257-entry `table` at each of 257 non-decreasing values, into `out`; from the
// first value that reaches the end the rest take the last entry.
void TableSweep(const float* table, const float* values, float* out) {
  bool top = false;
  for (unsigned k = 0; k < kLtmGlobalNodes; ++k) {
    const float v = values[k];
    if (top || v >= kTableEnd) {
      top = true;
      out[k] = table[kLast];
    } else if (v <= 0.0f) {
      out[k] = table[0];
    } else {
      const float s = kStepsPerUnit * v;
      const int j = std::clamp(base::SaturatingCast<int>(std::ceil(s)) - 1, 0, 255);
      out[k] = table[j] + (s - static_cast<float>(j)) * (table[j + 1] - table[j]);
    }
  }
}

// The piecewise-linear function through (P[j], Q[j]), P non-decreasing, at the grid's inputs.
void PairSweep(const float* P, const float* Q, const float* x, float* out) {
  bool top = false;
  unsigned j = 1;
  for (unsigned k = 0; k < kLtmGlobalNodes; ++k) {
    if (top || x[k] >= P[kLast]) {
      top = true;
      out[k] = Q[kLast];
    } else if (x[k] <= P[0]) {
      out[k] = Q[0];
    } else {
      while (j < kLast && P[j] < x[k]) {
        ++j;
      }
      out[k] = Q[j - 1] + (x[k] - P[j - 1]) / (P[j] - P[j - 1]) * (Q[j] - Q[j - 1]);
    }
  }
}

// A 257-node curve on the grid at `at`, with the ends held.
float CurveAt(const float* curve, const float* x, float at) {
  if (at <= 0.0f) {
    return curve[0];
  }
  if (at >= 1.0f) {
    return curve[kLast];
  }
  unsigned j = 1;
  while (j < kLast && x[j] < at) {
    ++j;
  }
  return curve[j - 1] + (at - x[j - 1]) / (x[j] - x[j - 1]) * (curve[j] - curve[j - 1]);
}

// The curve turned by half a turn about (0.5, 0.5).
void Rotated(const float* curve, float* out) {
  for (unsigned i = 0; i < kLtmGlobalNodes; ++i) {
    out[i] = 1.0f - curve[kLast - i];
  }
}

}  // namespace

void CLTMComputeLTM52::makeScaleGTC(float* dst, const float* src, float knee, float strength) {
  const float* x = globalCurveInputs;
  if (knee == 0.0f) {
    std::memmove(dst, src, kLtmGlobalNodes * sizeof(float));
    return;
  }
  const float d = CurveAt(src, x, knee);
  // A knee at either end of the curve leaves nothing to scale around.
  if (!(d > 0.0f && d < 1.0f)) {
    std::memmove(dst, src, kLtmGlobalNodes * sizeof(float));
    return;
  }
  // The knee moves to g; above it a straight line to (1, 1), below it a quadratic toe that meets
  // the line with the same value and, where it can, the same slope.
  const float g = (1.0f - strength) * d;
  const float h = (1.0f - g) / (1.0f - d);
  const double inverseSquare = 1.0 / (static_cast<double>(d) * d);
  const double l = 2.0 * g * (static_cast<double>(d) * inverseSquare) - h;
  float a1;
  float a2;
  if (l < 0.0) {
    a1 = 0.0f;
    a2 = static_cast<float>(g * inverseSquare);
  } else {
    a1 = static_cast<float>(l);
    a2 = static_cast<float>(h / static_cast<double>(d) - g * inverseSquare);
  }
  const unsigned toeEnd =
      std::min(base::SaturatingCast<unsigned>(std::ceil(256.0f * knee)), kLtmGlobalNodes);
  for (unsigned i = 0; i < kLtmGlobalNodes; ++i) {
    const float y = src[i];
    if (i == 0) {
      dst[i] = 0.0f;
    } else if (i < toeEnd) {
      dst[i] = y * (a1 + a2 * y);
    } else {
      dst[i] = h * y + (1.0f - h);
    }
  }
}

void CLTMComputeLTM52::generateRGBToneCurve(sLtmComputeOutput* output, float flareIndex,
                                            float flareLevel, float, float pullDownBase, float,
                                            float curveGamma) {
  const float* x = globalCurveInputs;
  // The local curves' level at the flare: between their mean and their maximum, nearer the mean
  // when they agree.
  const float n = std::floor(flareIndex);
  const float f = flareIndex - n;
  const unsigned at = std::min(base::SaturatingCast<unsigned>(n), 63u);
  float max0 = 0.0f;
  float max1 = 0.0f;
  float sum0 = 0.0f;
  float sum1 = 0.0f;
  for (unsigned b = 0; b < kLtmBlocks; ++b) {
    max0 = std::max(max0, output->localCurves[b][at]);
    max1 = std::max(max1, output->localCurves[b][at + 1]);
    sum0 += output->localCurves[b][at];
    sum1 += output->localCurves[b][at + 1];
  }
  const float mean0 = sum0 / static_cast<float>(kLtmBlocks);
  const float mean1 = sum1 / static_cast<float>(kLtmBlocks);
  const float F = (1.0f - f) * max0 + f * max1;
  const float M = (1.0f - f) * mean0 + f * mean1;
  const float G = std::max(0.45f, std::min(1.0f, 30.0f * (F - M) - 0.5f));
  const float level = G * M + (1.0f - G) * F;
  const float u = CurveAt(output->globalCurve, x, level);
  float strength = pullDownBase;
  if (flareIndex > 0.0f) {
    const float e = std::max(1.0f, std::min(3.0f, std::min(64.0f * u / flareLevel, 30.0f * u)));
    strength = std::pow(pullDownBase, e);
  }

  float* v0 = Acquire(0, kLtmGlobalNodes);
  float* pulled = Acquire(1, kLtmGlobalNodes);
  float* S = Acquire(2, kLtmGlobalNodes);
  float* v3 = Acquire(3, kLtmGlobalNodes);
  if (v0 == nullptr || pulled == nullptr || S == nullptr || v3 == nullptr) {
    return;
  }
  const float exponent = 1.11f * curveGamma;
  for (unsigned i = 0; i < kLtmGlobalNodes; ++i) {
    v0[i] = std::pow(x[i], exponent);
  }
  makeScaleGTC(pulled, v0, u, strength);
  // Two shaping curves; the first one's inverse takes the curves onto the shaping scale, the
  // second brings the flare curve back.
  makeScaleGTC(v3, x, 0.4f, 0.28f);
  Rotated(v3, v0);
  PairSweep(v0, x, x, S);
  makeScaleGTC(v3, x, 0.6f, 0.12f);
  float* H2 = v0;
  Rotated(v3, H2);
  std::copy(output->globalCurve, output->globalCurve + kLtmGlobalNodes, v3);
  TableSweep(S, v3, output->globalCurve);
  TableSweep(S, pulled, output->globalCurveEncoded);
  PairSweep(S, output->globalCurveEncoded, x, v3);
  TableSweep(H2, v3, output->globalCurveEncoded);
  for (float& v : output->globalCurveEncoded) {
    v = ltm::EncodeBt709(v);
  }
  output->validFlags |= kLtmValidGains;
  std::fill(std::begin(scratchInUse), std::end(scratchInUse), 0);
}

void CLTMComputeLTM52::modifyGlobalCurvesForHLGEncoding(sLtmComputeOutput* output) {
  const float* x = globalCurveInputs;
  float* v0 = Acquire(0, kLtmGlobalNodes);
  if (v0 == nullptr) {
    return;
  }
  std::copy(output->globalCurve, output->globalCurve + kLtmGlobalNodes, v0);
  TableSweep(gpre, v0, output->globalCurve);
  float* encoded = output->globalCurveEncoded;
  for (unsigned k = 0; k < kLtmGlobalNodes; ++k) {
    encoded[k] = ltm::DecodeSrgb(encoded[k]);
  }
  TableSweep(gpre, encoded, v0);
  // The decoded curve, taken through the shaping table on both axes.
  encoded[0] = v0[0];
  unsigned c = 1;
  for (unsigned j = 1; j < kLast; ++j) {
    const float t = x[j];
    while (c < kLast && gpre[c] < t) {
      ++c;
    }
    const unsigned e = c - 1;
    encoded[j] = v0[e] + (t - gpre[e]) / (gpre[e + 1] - gpre[e]) * (v0[e + 1] - v0[e]);
  }
  encoded[kLast] = v0[kLast];
  for (unsigned k = 0; k < kLtmGlobalNodes; ++k) {
    encoded[k] = ltm::EncodeHlg(encoded[k]);
  }
  Release(0);
}

}  // namespace irisk
