#include "vexo/ratecontrol/MpBucket.h"

#include <algorithm>
#include <utility>

#include "base/arithmetic.h"
#include "vexo/ratecontrol/qscale.h"

namespace vexo {
namespace {

constexpr float kNarrowestRange = MpBucket::kFinestQscale;
constexpr uint32_t windowP = 4;

/// Kept well inside 64 bits, so that sums of a few cannot overflow.
int64_t ToFixed(double bits) {
  constexpr int64_t kLimit = int64_t{1} << 60;
  return std::clamp(base::SaturatingCast<int64_t>(bits * 65536), -kLimit, kLimit);
}

}  // namespace

void MpBucket::Init(const sShape& shape) {
  *this = {};
  clip_ = shape.clip;
  SetRate(shape.rate, shape.fps);
  size = ToFixed(static_cast<double>(shape.seconds) * shape.rate);
  fullness = size / 2;
  windowI = std::clamp(base::SaturatingCast<uint32_t>(fps + 0.5f), 1u, kMaxSpread);
  smoothedBits = bitsPerFrame >> kFractionBits;
  adaptWeight = 0.99f;
  SetRange(shape.lo, shape.hi);
}

void MpBucket::SetRate(uint32_t bitRate, float frameRate) {
  rate = bitRate;
  fps = frameRate;
  bitsPerFrame = ToFixed(static_cast<double>(rate) / fps);
  smoothWeight = 2 / (fps + 1);
}

void MpBucket::SetRange(float low, float high) {
  if (high - low < kNarrowestRange) {
    const float bottom = std::min(low, high) - kNarrowestRange / 2;
    high = std::max(low, high) + kNarrowestRange / 2;
    low = bottom;
    if (low <= kFinestQscale) {
      low = kFinestQscale;
      high = low + kNarrowestRange;
    } else if (high >= kMaxQscale) {
      high = kMaxQscale;
      low = high - kNarrowestRange;
    }
  }
  r = high * Size() / (high - low);
  lor = low * r;
}

void MpBucket::FillTo(float qscale) { fullness = ToFixed(r - lor / qscale); }

void MpBucket::SeedAverage(float frameBits) {
  smoothedBits = frameBits;
  adaptWeight = smoothWeight;
}

void MpBucket::Step(uint32_t bits, SliceType type, int32_t correction) {
  const uint32_t poured = Spread(bits, type);
  Fill(poured);
  smoothedBits = (1 - adaptWeight) * smoothedBits + adaptWeight * poured;
  adaptWeight = (adaptWeight + smoothWeight) / 2;
  total += bits;
  ++count;
  Drain(correction);
}

uint32_t MpBucket::Spread(uint32_t bits, SliceType type) {
  const uint32_t frames = type == kSliceI ? windowI : type == kSliceP ? windowP : 1;
  ending_[(count + frames - 1) % kMaxSpread] += bits / frames;
  const uint32_t poured = inflow_ + bits / frames;
  inflow_ = poured - std::exchange(ending_[count % kMaxSpread], 0);
  return poured;
}

void MpBucket::Fill(uint32_t bits) {
  Offset(bits);
  if (fullness >= size) {
    state = kOverflowed;
    fullness = clip_ ? size : fullness;
  }
}

void MpBucket::Drain(int32_t correction) {
  Offset(correction);
  fullness -= bitsPerFrame;
  if (fullness <= 0) {
    state = kUnderflowed;
    fullness = clip_ ? 0 : fullness;
  }
}

void MpBucket::Offset(int64_t bits) { fullness += bits << kFractionBits; }

float MpBucket::Qscale() const {
  const float level = std::clamp<int64_t>(fullness, 0, size) >> kFractionBits;
  return r > level ? std::clamp(lor / (r - level), kFinestQscale, kMaxQscale) : 2;
}

MpBucket::eState MpBucket::TakeState() { return std::exchange(state, kNormal); }

float MpBucket::FillRatio() const { return size != 0 ? static_cast<float>(fullness) / size : 0; }

}  // namespace vexo
