// Tone allocation: a 64-bin histogram becomes a monotone curve by handing out the display's tone
// budget (the display model's scale) among the bins. Bins that hold much of the region get more
// output range; the bins above the region's peak and those of a reserve window are budgeted apart;
// the curve is the running sum of the shares, each share weighted by the scene model's slope.
#include <algorithm>
#include <cmath>
#include <iterator>

#include "base/arithmetic.h"
#include "irisk/tone/CLTMComputeLTM52.h"

namespace irisk {

namespace {

constexpr int kBins = kLtmLocalBins;

// Maps a cumulative curve (0-1) through the display response, pinning the ends at 0 and 1.
void MapToDisplay(const float* C, const float* P, float* curve) {
  enum { kBelow, kInside, kAbove } phase = kBelow;
  for (unsigned i = 0; i < kLtmLocalNodes; ++i) {
    if (phase == kBelow && C[i] > 0.0f) {
      phase = kInside;
    }
    if (phase == kInside && C[i] >= 1.0f) {
      phase = kAbove;
    }
    if (phase == kBelow) {
      curve[i] = P[0];
    } else if (phase == kAbove) {
      curve[i] = P[64];
    } else {
      const float s = 64.0f * C[i];
      // The running sum never falls, so a point inside lies in (0, 1); the clamp only keeps a
      // curve of negative weights on the table.
      const int j = std::clamp(base::SaturatingCast<int>(std::ceil(s)) - 1, 0, 63);
      const float f = s - static_cast<float>(j);
      curve[i] = P[j] + f * (P[j + 1] - P[j]);
    }
  }
  for (unsigned i = 0; i < kLtmLocalNodes - 1; ++i) {
    curve[i] = std::clamp(curve[i], 0.0f, 1.0f);
  }
  curve[0] = 0.0f;
  curve[64] = 1.0f;
}

}  // namespace

void CLTMComputeLTM52::allocateTone(float* toneCurve, float* toneAllocation, const float* histogram,
                                    const float* upperBound, const float* reserveWindow,
                                    const float* binWeights, const float* kernel,
                                    const float* displayResponse, float usedRange, float peakLevel,
                                    float shadowExponent, float gain, float reserveStrength,
                                    bool mapToDisplay) {
  const float B = displayModelScale;
  const float* w = binWeights;

  // Coverage: a bin holding its flat share of the region counts as fully covered.
  float H[kBins];
  for (int k = 0; k < kBins; ++k) {
    H[k] = std::min(1.0f, 64.0f * histogram[k]);
  }
  float S[kBins];
  smoothHistogramMiddle(H, S, kBins, kernel, 8, true);

  // Dark bins: the exponent runs from `shadowExponent` below 64/gain to 0.25 from three times it.
  const float s = 64.0f / gain;
  for (int k = 0; k < kBins; ++k) {
    const float t = std::min(1.0f, std::max(0.0f, static_cast<float>(k + 1) - s) / (2.0f * s));
    S[k] = std::pow(S[k], 0.25f * t + (1.0f - t) * shadowExponent);
  }

  // The bins above the region's peak.
  const float p = std::max(0.0f, std::min(64.0f * peakLevel, 64.0f));
  float W[kBins] = {};
  if (p < 64.0f) {
    const int first = base::SaturatingCast<int>(std::floor(p));
    W[first] = std::ceil(p) - p;
    for (int k = first + 1; k < kBins; ++k) {
      W[k] = 1.0f;
    }
  }
  float T[kBins] = {};
  if (peakLevel < 1.0f) {
    float D[kBins];
    for (int k = 0; k < kBins; ++k) {
      D[k] = std::min(S[k], W[k]);
    }
    scaleToFitRange(T, W, D, w, kBins, std::max(0.0f, B - usedRange));
  }

  // The reserve window gets a share of its own, at most half the budget. A window that weighs
  // nothing gets none.
  float A = 0.0f;
  if (reserveWindow != nullptr) {
    const float* V = reserveWindow;
    float sigma = 0.0f;
    for (int k = 0; k < kBins; ++k) {
      S[k] = std::max(S[k], V[k]);
      sigma += V[k] * w[k];
    }
    const float scale = sigma != 0.0f ? std::min(0.5f * B, sigma) / sigma * reserveStrength : 0.0f;
    float* X = Take(0, 0);
    for (int k = 0; k < kBins; ++k) {
      X[k] = V[k] * scale;
      T[k] = std::max(T[k], X[k]);
    }
    Release(0);
    for (int k = 0; k < kBins; ++k) {
      A += w[k] * T[k];
    }
  }

  // The main allocation fills what is left of the budget below each bin's ceiling.
  float E[kBins];
  for (int k = 0; k < kBins; ++k) {
    S[k] = std::max(0.0f, S[k] - T[k]);
    E[k] = std::max(0.0f, upperBound[k] - T[k]);
  }
  float U[kBins];
  scaleToFitRange(U, E, S, w, kBins, std::max(0.0f, B - A));

  float C[kLtmLocalNodes];
  C[0] = 0.0f;
  for (int k = 0; k < kBins; ++k) {
    C[k + 1] = C[k] + (T[k] + U[k]) * w[k];
  }
  for (float& c : C) {
    c = std::min(c, B);
  }

  if (toneAllocation != nullptr) {
    // A bin of no weight was given nothing.
    float* d = Take(3, kLtmLocalNodes);
    for (int k = 0; k < kBins; ++k) {
      d[k] = C[k + 1] - C[k];
      toneAllocation[k] = w[k] != 0.0f ? d[k] / w[k] : 0.0f;
    }
    Release(3);
  }
  if (toneCurve != nullptr) {
    for (float& c : C) {
      c /= B;
    }
    if (mapToDisplay && displayResponse != nullptr) {
      MapToDisplay(C, displayResponse, toneCurve);
    } else {
      std::copy(std::begin(C), std::end(C), toneCurve);
    }
  }
}

void CLTMComputeLTM52::scaleToFitRange(float* dst, const float* window, const float* initial,
                                       const float* weights, int count, float target) {
  const int n = std::clamp(count, 0, kBins);
  const float x = target;
  float A[kBins];
  float weightSum = 0.0f;
  float used = 0.0f;
  for (int k = 0; k < n; ++k) {
    A[k] = initial[k];
    weightSum += weights[k];
    used += weights[k] * A[k];
  }
  if (used > x) {
    // Too much already: shrink to fit.
    for (int k = 0; k < n; ++k) {
      A[k] = A[k] * x / used;
    }
    used = x;
  } else {
    // Raise toward the window as far as the target allows.
    float full = 0.0f;
    float Bk[kBins];
    for (int k = 0; k < n; ++k) {
      Bk[k] = std::max(window[k], A[k]);
      full += Bk[k] * weights[k];
    }
    if (full > used) {
      const float v = std::min(1.0f, (x - used) / (full - used));
      float* raise = Acquire(0, static_cast<unsigned>(n));
      if (raise != nullptr) {
        for (int k = 0; k < n; ++k) {
          raise[k] = Bk[k] - A[k];
          A[k] = A[k] + v * raise[k];
        }
        Release(0);
        used = used + v * (full - used);
      }
    }
  }
  if (std::fabs(static_cast<double>(x) - static_cast<double>(used)) < 1e-5) {
    std::copy(A, A + n, dst);
  } else if (weightSum < x) {
    // Even a full allocation is too small: every bin gets the same.
    for (int k = 0; k < n; ++k) {
      dst[k] = x / weightSum;
    }
  } else {
    // Then raise everything uniformly toward 1.
    const float N = std::min(1.0f, (x - used) / (weightSum - used));
    for (int k = 0; k < n; ++k) {
      dst[k] = A[k] + (1.0f - A[k]) * N;
    }
  }
}

}  // namespace irisk
