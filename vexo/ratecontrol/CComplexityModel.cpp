#include "vexo/ratecontrol/CComplexityModel.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "base/arithmetic.h"

namespace vexo {
namespace {

float Blend(float old, float sample, float weight) { return (1 - weight) * old + weight * sample; }

// One less than 0.15f in the last place, so that its complement is 0.85f exactly.
constexpr float kSettledWeight = 0.14999998f;
constexpr uint32_t kSettledFrames = 6;

}  // namespace

void CComplexityModel::Init(uint32_t mbCount, uint32_t frameRate, uint32_t bFrames, bool allIntra) {
  *this = {};
  mbCount_ = mbCount;
  allIntra_ = allIntra;
  typeTotal[kSliceP] = base::DivideOrZero(bFrames + frameRate, bFrames + 1);
  typeTotal[kSliceB] = frameRate - typeTotal[kSliceP];
  typeTotal[kSliceI] = 1;
}

void CComplexityModel::Learn(const sFrame& frame) {
  lastComplexity = calculateComplexity(cplxCount++, frame.type, frame.stats);
  CountType(frame);
  if (!IsTrustworthy()) {
    complexityPow = lastComplexity;
    return;
  }
  const float root = std::sqrt(lastComplexity);
  complexityPow = root * std::sqrt(root);
  LearnTypeFactor(frame);
  MixRateFactor(frame);
}

float CComplexityModel::calculateComplexity(uint32_t count, SliceType type,
                                            const sCRCStatPerFrame& stats) {
  if (count <= 1) {
    // The first frame is intra, so it says little about those that follow.
    intraSatd_ = {};
    interSatd_ = {};
  }
  const bool outlier = count > 1 && type == kSliceI && !allIntra_;
  intraSatd_.Add(outlier ? intraSatd_.Value() : stats.complexityA);
  interSatd_.Add(outlier ? interSatd_.Value() : stats.complexityB);
  smoothed_.Add((intraSatd_.Value() + interSatd_.Value()) / mbCount_);
  return smoothed_.Value();
}

uint32_t CComplexityModel::RecentFrames(SliceType type) const {
  return std::accumulate(typeCount[type], typeCount[type] + kWindows, 0u);
}

void CComplexityModel::CountType(const sFrame& frame) {
  constexpr float kWindowSeconds = 0.96f;
  if (frame.encodeIndex == 0) {
    typeWindowStart = frame.now;
  }
  if (base::WrappingSubtract(frame.now, typeWindowStart) / frame.ticksPerSecond > kWindowSeconds) {
    typeWindowStart = frame.now;
    typeWindow = (typeWindow + 1) % kWindows;
    for (SliceType type : {kSliceP, kSliceB, kSliceI}) {
      typeTotal[type] = RecentFrames(type);
      typeCount[type][typeWindow] = 0;
    }
  }
  ++typeCount[frame.type][typeWindow];
}

void CComplexityModel::LearnTypeFactor(const sFrame& frame) {
  const uint32_t seen = RecentFrames(frame.type);
  float weight;
  if (frame.type == kSliceI) {
    weight = seen > 2 || frame.age >= 1 ? kSettledWeight : 0.5f;
  } else {
    weight = seen >= kSettledFrames ? kSettledWeight : seen != 1 ? 0.7f : 1;
  }
  float& factor = typeRateFactor[frame.type];
  factor = Blend(factor, frame.qscale * frame.bits / complexityPow, weight);
}

void CComplexityModel::MixRateFactor(const sFrame& frame) {
  float mixed = typeRateFactor[kSliceI];
  if (frame.encodeIndex == 0) {
    rateFactor = mixed;
    return;
  }
  if (!allIntra_ && typeTotal[kSliceP] + typeTotal[kSliceB] > 0) {
    mixed = std::inner_product(typeRateFactor, typeRateFactor + kTypes, typeTotal, 0.0f) /
            std::accumulate(typeTotal, typeTotal + kTypes, 0u);
  }
  const bool settled = static_cast<uint32_t>(frame.encodeIndex) >= kSettledFrames;
  rateFactor = Blend(rateFactor, mixed,
                     settled                 ? kSettledWeight
                     : frame.type == kSliceI ? 0.5f
                                             : 0.7f);
}

}  // namespace vexo
