// The global tone curve: the identity in a normal frame. In an HDR frame a gamma curve whose
// shadows are replaced by a histogram-allocated curve; the scene and highlight slopes are then
// re-expressed in what remains after that curve, so that the block curves add only what it has
// not already done.
#include <algorithm>
#include <cmath>
#include <iterator>

#include "base/arithmetic.h"
#include "irisk/tone/CLTMComputeLTM52.h"
#include "irisk/tone/ltm_math.h"

namespace irisk {

namespace {

constexpr float kHdrKernel[3] = {0.28715f, 0.4257f, 0.28715f};

// The inverse display model at x, held at node 63 from 63/64 up.
float InverseLookup(const float* inverse, float x) {
  if (x <= 0.0f) {
    return inverse[0];
  }
  if (x >= 63.0f / 64.0f) {
    return inverse[63];
  }
  return ltm::GridValue65(inverse, x);
}

// Where the rising 65-node curve f reaches y, searched forward from *node (1 to 63).
float Invert(const float* f, float y, unsigned* node) {
  if (y <= f[0]) {
    return 0.0f;
  }
  if (y >= f[63]) {
    return 63.0f / 64.0f;
  }
  unsigned j = std::max(*node, 1u);
  while (j < 63 && y > f[j]) {
    ++j;
  }
  *node = j;
  return (static_cast<float>(j - 1) + (y - f[j - 1]) / (f[j] - f[j - 1])) / 64.0f;
}

// A 257-node curve at x, on the global grid, with the ends held.
float GlobalAt(const float* curve, const float* xs, float x) {
  if (x <= xs[0]) {
    return curve[0];
  }
  if (x >= xs[kLtmGlobalNodes - 1]) {
    return curve[kLtmGlobalNodes - 1];
  }
  unsigned j = 1;
  while (x > xs[j]) {
    ++j;
  }
  return curve[j - 1] + (x - xs[j - 1]) / (xs[j] - xs[j - 1]) * (curve[j] - curve[j - 1]);
}

// The running sum of the slopes, normalised to end at 1.
void NormalisedSum(const float* slopes, float* C) {
  C[0] = 0.0f;
  for (unsigned k = 0; k < kLtmLocalBins; ++k) {
    C[k + 1] = C[k] + slopes[k];
  }
  const float total = C[kLtmLocalBins];
  for (unsigned k = 0; k < kLtmLocalNodes; ++k) {
    C[k] /= total;
  }
}

}  // namespace

void CLTMComputeLTM52::calculateGlobalLUTandModifySceneModels(
    const sLtmComputeInput* input, float gain, float shadowLift, float flareStrength, bool hdr,
    sLtmComputeOutput* output, float* sceneSlopes, const float* uniformSlopes,
    float* highlightSlopes) {
  float* globalCurve = output->globalCurve;
  if (!hdr) {
    std::copy(std::begin(globalCurveInputs), std::end(globalCurveInputs), globalCurve);
    output->validFlags |= kLtmValidGlobalCurves;
    return;
  }

  // The shadows' own curve, allocated from the scaled thumbnail histogram below mid-grey.
  float* mask = Acquire(2, kLtmLocalBins);
  float* ones = Acquire(3, kLtmLocalBins);
  float* T = Acquire(1, kLtmLocalNodes);
  if (mask == nullptr || ones == nullptr || T == nullptr) {
    return;
  }
  for (unsigned k = 0; k < kLtmLocalBins; ++k) {
    mask[k] = k <= 10 ? 1.0f : (k == 11 ? 0.52f : 0.0f);
    ones[k] = 1.0f;
  }
  allocateTone(T, nullptr, input->thumbnailHistogramScaled, ones, mask, uniformSlopes, kHdrKernel,
               inverseDisplayModel, meanDisplayLuminance, meanPeakLuma, shadowLift, 1.0f,
               flareStrength, true);
  Release(2);
  Release(3);
  const float s = std::min(1.0f, 11.52f / gain);

  // The gamma: 1.2, eased down to 1.08 when the scene's first slope exceeds what the display
  // shows at 30 % of its input.
  const float T0 =
      displayModelScale * (displayModel[19] + 0.20000076f * (displayModel[20] - displayModel[19]));
  double ratio = 1.0;
  if (T0 < sceneSlopes[0]) {
    const float y1 = InverseLookup(inverseDisplayModel, s * T0 / displayModelScale);
    const float y2 =
        InverseLookup(inverseDisplayModel, s * T0 * T0 / (sceneSlopes[0] * displayModelScale));
    ratio = std::min(
        1.0, std::max(0.5, std::log(static_cast<double>(y1)) / std::log(static_cast<double>(y2))));
  }
  const float gamma = 1.2f * std::max(0.9f, static_cast<float>(ratio));
  for (unsigned i = 0; i < kLtmGlobalNodes; ++i) {
    globalCurve[i] = std::pow(globalCurveInputs[i], gamma);
  }

  // Where each node should land on the display, which input of the global curve gives that, and
  // what the display shows there: the ratio of the two rises rescales the slopes.
  float* C = Acquire(2, kLtmLocalNodes);
  float* D = Acquire(3, kLtmLocalNodes);
  float* F = Acquire(0, kLtmLocalNodes);
  if (C == nullptr || D == nullptr || F == nullptr) {
    return;
  }
  NormalisedSum(sceneSlopes, C);
  unsigned m = 1;
  for (unsigned j = 0; j < kLtmLocalNodes; ++j) {
    D[j] = ltm::GridLookup65(inverseDisplayModel, C[j]);
    if (D[j] <= globalCurve[0]) {
      F[j] = 0.0f;
    } else if (D[j] >= globalCurve[kLtmGlobalNodes - 1]) {
      F[j] = 1.0f;
    } else {
      while (m < kLtmGlobalNodes - 1 && D[j] > globalCurve[m]) {
        ++m;
      }
      const float t = (D[j] - globalCurve[m - 1]) / (globalCurve[m] - globalCurve[m - 1]);
      F[j] = globalCurveInputs[m - 1] + t * (globalCurveInputs[m] - globalCurveInputs[m - 1]);
    }
  }
  for (unsigned j = 0; j < kLtmLocalNodes; ++j) {
    D[j] = ltm::GridLookup65(displayModel, F[j]);
  }
  float* E = F;
  for (unsigned i = 0; i < kLtmLocalBins; ++i) {
    E[i] = (D[i + 1] - D[i]) / (C[i + 1] - C[i]);
    sceneSlopes[i] *= E[i];
    highlightSlopes[i] *= E[i];
  }
  NormalisedSum(sceneSlopes, C);
  Release(0);
  float* D2 = D;
  for (unsigned j = 0; j < kLtmLocalNodes; ++j) {
    D2[j] = ltm::GridLookup65(inverseDisplayModel, C[j]);
  }
  Release(2);

  // The shadows, up to at most half the input, follow the allocated curve, scaled to meet the
  // gamma curve where they end.
  const float v = ltm::GridValue65(D2, s / 64.0f);
  const unsigned k = base::SaturatingCast<unsigned>(std::floor(256.0f * std::min(v, 0.5f)));
  if (k > 0) {
    const float xk = static_cast<float>(k) / 256.0f;
    unsigned node = 1;
    const float w = Invert(D2, xk, &node);
    const float yk = GlobalAt(globalCurve, globalCurveInputs, xk);
    const float at = gain * w;
    const float zk = at <= 0.0f ? T[0] : (at >= 63.0f / 64.0f ? T[63] : ltm::GridValue65(T, at));
    node = 1;
    bool top = false;
    for (unsigned i = 0; i < k; ++i) {
      const float wi = Invert(D2, globalCurveInputs[i], &node);
      if (top || gain * wi >= 1.0f) {
        top = true;
        globalCurve[i] = T[64];
      } else if (wi <= 0.0f) {
        globalCurve[i] = T[0];
      } else {
        globalCurve[i] = ltm::GridLookup65(T, gain * wi);
      }
    }
    // A shadow curve that is 0 where it meets the gamma curve cannot be scaled to meet it.
    if (zk != 0.0f) {
      const float join = yk / zk;
      for (unsigned i = 0; i < k; ++i) {
        globalCurve[i] *= join;
      }
    }
  }
  Release(1);
  Release(3);
  output->validFlags |= kLtmValidGlobalCurves;
}

}  // namespace irisk
