// The three curves of the highlight-recovery stage, on the normalised signal 0..1 with 4096 = 1.0.
// Above `level` the signal is taken to be near clipping: the recovery weight rises there from 0
// to 1, the input blend falls from 1 to 0, and the soft clip bends the signal smoothly into the
// top of the range.

#include <algorithm>
#include <cmath>
#include <numbers>

#include "base/arithmetic.h"
#include "irisk/records/coefficients/AlgoMiscWexa.h"

namespace irisk {
namespace {

constexpr int kRecoveryEntries = 17;
constexpr int kBlendEntries = 129;
constexpr int kSoftClipBlock = 65;
constexpr int kSoftClipBlocks = 5;
constexpr float kQ12 = 4096;

// The soft-clip slopes divide by 1 - level; a level outside [0, 0.999], NaN included, is held
// inside it.
float SoftClipLevel(float level) {
  if (!(level >= 0)) {
    return 0;
  }
  return std::min(level, 0.999f);
}

uint16_t RoundUpQ12(float w) { return base::SaturatingCast<uint16_t>(kQ12 * w + 0.5f); }

}  // namespace

void AlgoMiscWexa::weightlum(float* in, float* out, float hi, float lo, int count) {
  lo = std::min(lo, hi);
  const float e = (hi - lo) / 2;
  const float mid = (lo + hi) / 2;
  for (int i = 0; i < count; ++i) {
    const float v = std::min(in[i], hi);
    in[i] = v;
    if (v <= lo) {
      out[i] = 0;
    } else if (v <= mid) {
      const double t = (v - lo) / e;
      out[i] = static_cast<float>(0.5 * (t * t));
    } else {
      const double t = (hi - v) / e;
      out[i] = static_cast<float>(1 - 0.5 * (t * t));
    }
  }
}

void AlgoMiscWexa::quadra(const float* in, float* out, float x0, float x1, float y0, float y1,
                          float d0, float d1, int count) {
  const float s = (y1 - y0) / (x1 - x0);
  for (int i = 0; i < count; ++i) {
    const float t = (in[i] - x0) / (x1 - x0);
    const float tt = t * (1 - t);
    out[i] = y0 + (y1 - y0) * (s * t * t + d0 * tt) / (s + (d0 + d1 - 2 * s) * tt);
  }
}

namespace {

// The smooth step from `level` to 1 on the inputs 0, 1 / (kCount - 1), ..., 1.
template <int kCount>
void StepFromLevel(AlgoMiscWexa& calculator, float level, float (&w)[kCount]) {
  float in[kCount];
  for (int k = 0; k < kCount; ++k) {
    in[k] = k / static_cast<float>(kCount - 1);
  }
  calculator.weightlum(in, w, 1, level, kCount);
}

}  // namespace

void AlgoMiscWexa::CalcHRrcvLUT(uint16_t* lut, float level) {
  float w[kRecoveryEntries];
  StepFromLevel(*this, level, w);
  for (int k = 0; k < kRecoveryEntries; ++k) {
    lut[k] = RoundUpQ12(w[k]);
  }
}

void AlgoMiscWexa::CalcHRInBlendLUT(uint16_t* lut, float level) {
  float w[kBlendEntries];
  StepFromLevel(*this, level, w);
  for (int k = 0; k < kBlendEntries; ++k) {
    const float blend = (1 - w[k]) * kQ12;
    lut[k] = base::SaturatingCast<uint16_t>(blend > 0 ? blend + 0.5f : blend - 0.5f);
  }
}

// Five blocks of 65 entries on the inputs 0, 1/64, ..., 1, each a rational quadratic from (0, 0)
// to (1, 1). The first starts with slope (1 - level) / (2 - level); block n (1-4) starts with
// (2^n - level) / (1 - level) and ends exp(-(2^(n+1) - 2)) times as steep.
void AlgoMiscWexa::CalcHRSoftClipLUT(uint16_t* lut, float level) {
  level = SoftClipLevel(level);
  float in[kSoftClipBlock];
  for (int k = 0; k < kSoftClipBlock; ++k) {
    in[k] = k / 64.0f;
  }
  for (int n = 0; n < kSoftClipBlocks; ++n) {
    float d0;
    float d1;
    if (n == 0) {
      d0 = (1 - level) / (2 - level);
      d1 = std::numbers::e_v<float> * d0;
    } else {
      d0 = (std::ldexp(1.0f, n) - level) / (1 - level);
      d1 = std::exp(-(std::ldexp(1.0f, n + 1) - 2)) * d0;
    }
    float y[kSoftClipBlock];
    quadra(in, y, 0, 1, 0, 1, d0, d1, kSoftClipBlock);
    for (int k = 0; k < kSoftClipBlock; ++k) {
      lut[kSoftClipBlock * n + k] = RoundUpQ12(y[k]);
    }
  }
}

}  // namespace irisk
