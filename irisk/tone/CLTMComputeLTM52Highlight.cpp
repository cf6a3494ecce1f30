// The highlight model (how much contrast the highlights deserve, by adaptation luminance and gain)
// and the flare estimate (how far the dark end of the histograms is lifted, and how strongly).
#include <algorithm>
#include <cmath>

#include "base/arithmetic.h"
#include "irisk/tone/CLTMComputeLTM52.h"

namespace irisk {

namespace {

// Nodes at (k/16)^2 with two coefficient columns; the adaptation luminance mixes them.
constexpr float kHighlightP[17] = {0,   10,  33,  58,  84,  111, 141, 183, 223,
                                   257, 287, 312, 334, 353, 369, 384, 396};
constexpr float kHighlightQ[17] = {0,   101, 262, 366, 409,  408,  375,  315, 234,
                                   149, 69,  -4,  -70, -129, -182, -229, -270};

// Where `target` is reached on the running sum `sums` (count + 1 values), as a level.
float LevelAt(const float* sums, const float* levels, int count, float target) {
  if (target <= sums[0]) {
    return levels[0];
  }
  if (target >= sums[count]) {
    return levels[count];
  }
  int l = 1;
  while (sums[l] < target) {
    ++l;
  }
  const float t = (target - sums[l - 1]) / (sums[l] - sums[l - 1]);
  return levels[l - 1] + t * (levels[l] - levels[l - 1]);
}

}  // namespace

void CLTMComputeLTM52::calculateHighlightSceneModel(float A, float baseWeight, float excessWeight,
                                                    float gain, float clippedFraction,
                                                    float* sceneSlopes, float* highlightSlopes) {
  const float h = (178.4236f / (A + 12.1314f) + 184.3381f) / 1024.0f;
  const float g = (-285.5299f / (A + 10.5532f) + 3.1761f) / 1024.0f;
  float node[kKnees];
  float position[kKnees];
  for (unsigned k = 0; k < kKnees; ++k) {
    node[k] = h * kHighlightP[k] + g * kHighlightQ[k];
    const float u = static_cast<float>(k) / 16.0f;
    position[k] = u * u;
  }
  float y[kLtmLocalNodes];
  for (unsigned i = 0; i < kLtmLocalNodes; ++i) {
    const float t = localCurveInputs[i] * gain * 0.125f;
    if (t >= 1.0f) {
      y[i] = std::pow(t, 0.25f) * node[16];
    } else if (t <= 0.0f) {
      y[i] = node[0];
    } else {
      unsigned k = 1;
      while (t > position[k]) {
        ++k;
      }
      const float f = (t - position[k - 1]) / (position[k] - position[k - 1]);
      y[i] = node[k - 1] + f * (node[k] - node[k - 1]);
    }
  }
  if (gain < 1.0f) {
    // Below unit gain the model bends towards u^3 times the value 7/11 of the way to node 6.
    const float p = node[5] + (node[6] - node[5]) * 0.6363636f;
    y[64] = p;
    for (unsigned i = 1; i < kLtmLocalNodes; ++i) {
      const float u = localCurveInputs[i];
      y[i] = (1.0f - u * u) * y[i] + u * u * u * p;
    }
  }

  float* r = Acquire(0, kLtmLocalNodes);
  if (r == nullptr) {
    return;
  }
  for (unsigned i = 0; i < kLtmLocalBins; ++i) {
    r[i] = y[i + 1] - y[i];
  }
  if (gain > 8.0f) {
    // Above a gain of 8 the tail is replaced by a falling power law that joins the head smoothly.
    const int j0 = std::max(1, base::SaturatingCast<int>(std::floor(8.0f / gain * 64.0f)));
    if (j0 < 64) {
      const float kappa = gain / 32.0f - 0.25f;
      for (int i = j0; i < 64; ++i) {
        const float d = kappa * static_cast<float>(i - j0 + 1) / static_cast<float>(64 - j0);
        r[i] = 0.285f / std::pow(d + 0.25f, 1.25f);
      }
      const float f = r[j0 - 1] / r[j0];
      for (int i = j0; i < 64; ++i) {
        r[i] *= f;
      }
    }
  }
  const double clipKeep = 1.0 - static_cast<double>(clippedFraction);
  const double excess = static_cast<double>(excessWeight);
  const double excessCapped = std::min(excess, 1.0);
  for (unsigned i = 0; i < kLtmLocalBins; ++i) {
    const double s = sceneSlopes[i];
    const double above = std::max(0.0, static_cast<double>(r[i]) - s);
    highlightSlopes[i] = static_cast<float>(above * excess + s * static_cast<double>(baseWeight));
    sceneSlopes[i] = static_cast<float>(s + above * excessCapped * clipKeep);
  }
  Release(0);
}

void CLTMComputeLTM52::calculateSceneFlare(const float* levels, const float* histograms, int n,
                                           const int* channels, float threshold, float maxBins,
                                           float* flare, float* strength, float* percentile) {
  // The 99th percentile of the reference channel decides how many dark bins are examined.
  float* G = Acquire(0, static_cast<unsigned>(n) + 1);
  if (G == nullptr) {
    return;
  }
  const float* reference = histograms + channels[3] * n;
  for (int k = 0; k < n; ++k) {
    G[k + 1] = G[k] + reference[k];
  }
  const float T = G[n] * 99.0f / 100.0f;
  float p = 0.0f;
  if (T > 0.0f) {
    int g = 1;
    while (g < n && G[g] < T) {
      ++g;
    }
    p = static_cast<float>(g - 1) + (T - G[g - 1]) / (G[g] - G[g - 1]);
  }
  Release(0);
  const float share = p / static_cast<float>(n);
  *percentile = share;
  const float wanted = std::max(1.0f, std::round(share * maxBins));
  const int count = std::min(84, base::SaturatingCast<int>(std::round(std::min(maxBins, wanted))));

  // Three running sums of the colour channels side by side in one vector.
  float* C = Acquire(0, kScratchFloats);
  float* E = Acquire(1, static_cast<unsigned>(count) + 1);
  float* F = nullptr;
  if (C == nullptr || E == nullptr) {
    return;
  }
  const int stride = count + 1;
  for (int c = 0; c < 3; ++c) {
    const float* bins = histograms + channels[c] * n;
    float* sum = C + c * stride;
    sum[0] = 0.0f;
    for (int k = 0; k < count; ++k) {
      sum[k + 1] = sum[k] + bins[k];
    }
  }
  for (int k = 1; k <= count; ++k) {
    E[k] = C[k] + C[stride + k] + C[2 * stride + k];
  }
  const float B = LevelAt(E, levels, count, threshold);
  F = Acquire(2, static_cast<unsigned>(count) + 1);
  if (F == nullptr) {
    return;
  }
  for (int k = 1; k <= count; ++k) {
    F[k] = F[k - 1] + E[k];
  }
  const float level = LevelAt(F, levels, count, threshold);
  *strength = B > 0.0f ? 0.85f * std::min(1.0f, level / B) : 0.0f;
  // In bins of a 64-bin scale.
  *flare = std::min(level * static_cast<float>(n), maxBins) / static_cast<float>(n / 64);
  Release(0);
  Release(1);
  Release(2);
}

}  // namespace irisk
