// The scene model: how much perceived contrast the frame's histogram holds between two curve
// nodes once the exposure gain is applied, sampled at 17 knees and interpolated to the curve grid;
// with the thumbnail's luma curve and the smoothing that both use.
#include <algorithm>
#include <cmath>

#include "irisk/tone/CLTMComputeLTM52.h"
#include "irisk/tone/ltm_math.h"

namespace irisk {

namespace {

// 2^-12: the knee exponent is 3 at unit gain and grows by a quarter for every doubling.
constexpr double kKneeBase = 0.0625 * 0.0625 * 0.0625;

}  // namespace

void CLTMComputeLTM52::KneeResponseAt(const float* x, unsigned count, float* out) const {
  unsigned k = 1;
  for (unsigned i = 0; i < count; ++i) {
    if (x[i] <= sceneKnees[0]) {
      out[i] = sceneKneeResponse[0];
      continue;
    }
    if (x[i] >= sceneKnees[kKnees - 1]) {
      out[i] = sceneKneeResponse[kKnees - 1];
      continue;
    }
    // The search goes forward from the knee found for the previous position of the sweep.
    while (k < kKnees - 1 && x[i] > sceneKnees[k]) {
      ++k;
    }
    const float t = (x[i] - sceneKnees[k - 1]) / (sceneKnees[k] - sceneKnees[k - 1]);
    out[i] = sceneKneeResponse[k - 1] + t * (sceneKneeResponse[k] - sceneKneeResponse[k - 1]);
  }
}

void CLTMComputeLTM52::calculateSceneModel(float A, float offset, float step, float gain,
                                           float gainClamped, float hdrLevel, bool hdr,
                                           const sLtmComputeInput* input,
                                           const float* thumbnailCurve, float* sceneSlopes,
                                           float* uniformSlopes, float* knees, float* kneeResponse,
                                           float responseGain) {
  // Knees at (k/16)^2 for unit gain; more gain spreads the upper ones over the extended range.
  const float exponent = static_cast<float>(
      3.0 * std::log(kKneeBase / static_cast<double>(gainClamped)) / std::log(kKneeBase));
  for (unsigned k = 0; k < kKnees; ++k) {
    const float u = static_cast<float>(k) / 16.0f;
    knees[k] = std::max(std::pow(u, exponent) * gainClamped, u * u);
  }

  const float* histogram = input->thumbnailHistogramScaled;
  if (hdr) {
    float* smoothed = Acquire(1, kLtmLocalBins);
    if (smoothed == nullptr) {
      return;
    }
    const float q =
        static_cast<float>(std::exp2(-0.435 * std::sqrt(static_cast<double>(hdrLevel)) - 1.3651));
    const float kernel[3] = {q, 1.0f - 2.0f * q, q};
    smoothHistogramMiddle(input->thumbnailHistogramScaled, smoothed, kLtmLocalBins, kernel, 4,
                          true);
    histogram = smoothed;
  }
  for (unsigned j = 0; j < kLtmLocalBins; ++j) {
    const float bin = histogram[j];
    if (!(bin > 0.0f)) {
      continue;
    }
    const float binLuminance = static_cast<float>(j + 1) * step + offset;
    for (unsigned k = 0; k < kKnees; ++k) {
      kneeResponse[k] += bin * ltm::ContrastResponse(knees[k] * A + offset, binLuminance);
    }
  }
  Release(1);
  const float scale = std::max(1.0f, responseGain);
  for (unsigned k = 0; k < kKnees; ++k) {
    kneeResponse[k] *= scale;
  }

  float* u = Acquire(0, kLtmLocalNodes);
  float* t = Acquire(1, kLtmLocalNodes);
  if (u == nullptr || t == nullptr) {
    return;
  }
  float x[kLtmLocalNodes];
  for (unsigned i = 0; i < kLtmLocalNodes; ++i) {
    x[i] = localCurveInputs[i];
  }
  KneeResponseAt(x, kLtmLocalNodes, u);
  for (unsigned i = 0; i < kLtmLocalBins; ++i) {
    uniformSlopes[i] = u[i + 1] - u[i];
  }
  for (unsigned i = 0; i < kLtmLocalNodes; ++i) {
    x[i] = localCurveInputs[i] * gain;
  }
  KneeResponseAt(x, kLtmLocalNodes, u);
  for (unsigned i = 0; i < kLtmLocalBins; ++i) {
    sceneSlopes[i] = u[i + 1] - u[i];
  }
  // The thumbnail may raise a slope, to three times its value at most, and never lowers one.
  for (unsigned i = 0; i < kLtmLocalNodes; ++i) {
    x[i] = thumbnailCurve[i] * gain;
  }
  KneeResponseAt(x, kLtmLocalNodes, u);
  for (unsigned i = 0; i < kLtmLocalBins; ++i) {
    t[i] = std::fabs(u[i + 1] - u[i]);
    sceneSlopes[i] = std::max(sceneSlopes[i], std::min(3.0f * sceneSlopes[i], t[i]));
  }
  Release(0);
  Release(1);
}

void CLTMComputeLTM52::smoothHistogramMiddle(const float* src, float* dst, int n,
                                             const float* kernel, int passes, bool keepMass) {
  float* other = Acquire(0, kScratchFloats);
  if (other == nullptr || n < 2) {
    return;
  }
  const float k0 = kernel[0];
  const float k1 = kernel[1];
  const float k2 = kernel[2];
  const float* in = src;
  float* out = dst;
  for (int pass = 0; pass < passes; ++pass) {
    for (int i = 1; i < n - 1; ++i) {
      out[i] = k0 * in[i - 1] + k1 * in[i] + k2 * in[i + 1];
    }
    if (keepMass) {
      out[0] = in[0] * (k0 + k1) + in[1] * k2;
      out[n - 1] = in[n - 1] * (k1 + k2) + in[n - 2] * k0;
    } else {
      out[0] = in[0];
      out[n - 1] = in[n - 1];
    }
    in = out;
    out = out == dst ? other : dst;
  }
  // `in` holds the last result: the source when no pass ran.
  if (in != dst) {
    std::copy(in, in + n, dst);
  }
  Release(0);
}

void CLTMComputeLTM52::calculateThumbnailLuma0(const sLtmComputeInput* input, const float* kernel,
                                               float* curve) {
  float* s = Acquire(1, kLtmLocalNodes);
  float* y = Acquire(2, kLtmLocalNodes);
  if (s == nullptr || y == nullptr) {
    return;
  }
  // The mean luma of each occupied bin against the bin's lower edge; bin 0 is left out.
  unsigned m = 1;
  for (unsigned b = 1; b < kLtmLocalBins; ++b) {
    const float h = input->thumbnailHistogram[b];
    if (h > 0.0f) {
      y[m] = input->thumbnailBinSum[b] / (h * 65535.0f);
      s[m] = static_cast<float>(b) / 64.0f;
      ++m;
    }
  }
  s[m] = 1.0f;
  y[m] = 1.0f;
  unsigned k = 1;
  for (unsigned j = 0; j < kLtmLocalNodes; ++j) {
    const float x = localCurveInputs[j];
    if (x <= s[0]) {
      curve[j] = y[0];
    } else if (x >= 1.0f) {
      curve[j] = 1.0f;
    } else {
      while (k < m && x > s[k]) {
        ++k;
      }
      curve[j] = y[k - 1] + (x - s[k - 1]) / (s[k] - s[k - 1]) * (y[k] - y[k - 1]);
    }
  }
  // Never above the identity.
  for (unsigned j = 0; j < kLtmLocalNodes; ++j) {
    y[j] = std::min(localCurveInputs[j], curve[j]);
  }
  smoothHistogramMiddle(y, curve, kLtmLocalNodes, kernel, 6, false);
  Release(1);
  Release(2);
}

}  // namespace irisk
