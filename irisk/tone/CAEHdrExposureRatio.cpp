/*
 * Steers an HDR exposure ratio, or an exposure bias, frame by frame from how much of the picture
 * sits near or at the clip level. BuildEndHist gathers the histogram's top end into sums, and
 * Process then runs the search that searchMode picks. Unless held, forced or pinned, that search
 * turns the sums into a score and an up/down counter, and the value moves a small step when the
 * counter reaches a limit. The sums are consumed in place, so BuildEndHist has to run before
 * Process on each frame. PropertyWrite changes limits, hold and force between frames, and the
 * state carries over until Initialize.
 */
#include "irisk/tone/CAEHdrExposureRatio.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/arithmetic.h"
#include "irisk/records/frame_metadata.h"
#include "irisk/records/tone_curve.h"

namespace irisk {

namespace {

using base::ClampedCast;
using base::DivideOrZero;
using base::SaturatingCast;

// The ratio rises by 2 % a counted step and falls by 1 % a frame.
constexpr float kStepUp = 1.02f;
constexpr float kStepDown = 0.99f;
// Scene levels between these move the target ratio from the minimum to the maximum.
constexpr float kLuxLow = 500.0f;
constexpr float kLuxHigh = 1000.0f;

// Signed fixed point with eight fraction bits: 1.5 becomes 384.
int16_t Fixed88(float value) { return SaturatingCast<int16_t>(value * 256.0f); }

}  // namespace

CAEHdrExposureRatio::CAEHdrExposureRatio(const char* name, vrm::CObject* parent)
    : CObject(name, parent) {
  for (unsigned k = 0; k < kLadderSteps; ++k) {
    // 2^(k/8), to four decimals: 1.0, 1.0905, 1.1892, ..., 7.336, 8.0.
    biasLadder[k] = static_cast<float>(std::round(std::exp2(k / 8.0) * 10000.0) / 10000.0);
  }
}

void CAEHdrExposureRatio::Info() const { vrm::CObject::Info(); }

// With lastOutput at 0, any nonzero first result is reported as changed. firstRun makes the next
// search take its starting value from the frame's metadata.
void CAEHdrExposureRatio::Initialize() {
  lastOutput = 0;
  restartSmoothing = true;
  firstRun = true;
}

// Sums start from zero on every call, so a frame without statistics or curve scores as one with
// nothing near clipping.
void CAEHdrExposureRatio::BuildEndHist(const sRGBHistStats* stats,
                                       const sToneCurveMetaData* curve) {
  for (float& sum : sums) {
    sum = 0;
  }
  if (stats == nullptr || curve == nullptr) {
    return;
  }
  // The highest codes still below the clip level and below the level one code under it.
  auto below = [&](int from, uint32_t level) {
    for (int code = from; code >= 0; --code) {
      // Compares curve/65535 with level/255 by cross-multiplying, which avoids rounding. For level
      // 253 a code passes while its curve value is under 253 * 257 = 65021.
      if (uint64_t{curve->curve[code]} * 255 < uint64_t{level} * 65535) {
        return code;
      }
    }
    return 0;
  };
  // The search starts at 256, so the curve needs 257 entries. If even that entry is below the
  // level, j is 256 and the clip loop adds nothing, which keeps the histogram index within 255.
  const int j = below(256, endCode);
  const int k = below(j, endCode - 1u);
  for (int code = j; code <= 255; ++code) {
    sums[kClipR] += static_cast<float>(stats->red[code]);
    sums[kClipG] += static_cast<float>(stats->green[code]);
    sums[kClipB] += static_cast<float>(stats->blue[code]);
  }
  for (int code = k; code <= j - 2; ++code) {
    sums[kNearR] += static_cast<float>(stats->red[code]);
    sums[kNearG] += static_cast<float>(stats->green[code]);
    sums[kNearB] += static_cast<float>(stats->blue[code]);
  }
}

void CAEHdrExposureRatio::calcDirectionCounter(const sMetaData& meta) {
  const float width = meta.ae.frameRect[2];
  const float height = meta.ae.frameRect[3];
  if (width == 0 || height == 0) {
    return;  // no frame size, no fractions: the counter keeps its value
  }
  for (float& sum : sums) {
    // The fourth root lifts small shares of the frame: 0.0001 of the pixels gives 0.1. It
    // overwrites the counts, so a second pass without a new BuildEndHist would work on roots
    // instead of counts.
    sum = std::pow((sum / width) / height, 0.25f);
  }
  rawScore = weight[0] * sums[kNearR] + weight[1] * sums[kClipR] + weight[2] * sums[kNearG] +
             weight[3] * sums[kClipG] + weight[4] * sums[kNearB] + weight[5] * sums[kClipB] +
             offset;
  if (restartSmoothing) {
    smoothedScore = rawScore;
    restartSmoothing = false;
  } else {
    // The factor is the weight of the old score: 0 follows each frame at once, 1 never moves.
    smoothedScore = rawScore * (1 - smoothingFactor) + smoothingFactor * smoothedScore;
  }
  // Scores between the two bounds leave the counter alone. With a threshold of 0.35 and both
  // factors 1.03, it counts up from 0.3605 and down from about 0.3398.
  if (smoothedScore >= scoreThreshold * upFactor) {
    counter = static_cast<int16_t>(std::min<int>(counter + 1, upLimit));
  } else if (smoothedScore <= scoreThreshold / downFactor) {
    counter = static_cast<int16_t>(std::max<int>(counter - 1, -downLimit));
  }
}

void CAEHdrExposureRatio::SmoothingRestart() {
  smoothedScore = 0;
  counter = 0;
  restartSmoothing = true;
}

void CAEHdrExposureRatio::searchOptExposureRatio(const sMetaData& meta,
                                                 sAEHDRExposureOutputMeta* out) {
  out->kind = kSearchRatio;
  const float r0 = std::max(std::min(meta.ae.hdrRatio / 256.0f, maxRatio), minRatio);
  if (firstRun) {
    currentRatio = r0;
  }
  const float prev = currentRatio;
  // Two up-steps above the frame's own ratio: for 2.0 the limit is 2.0808. A remembered ratio
  // beyond it may not rise further and is reported as changed even if the output is the same.
  const float limit = r0 * kStepUp * kStepUp;
  float result;
  if (minRatio == maxRatio) {
    result = maxRatio;
    SmoothingRestart();
  } else if (forcePending && meta.tone.hdrMode != 5) {
    result = forcedValue;
    SmoothingRestart();
  } else if (hold) {
    result = prev;
  } else {
    calcDirectionCounter(meta);
    const float lux = meta.ae.luxLevel;
    // Linear between the two levels: with a range of 1 to 8, a level of 750 gives 4.5.
    const float target = lux >= kLuxHigh  ? maxRatio
                         : lux <= kLuxLow ? minRatio
                                          : minRatio + (maxRatio - minRatio) * (lux - kLuxLow) /
                                                           (kLuxHigh - kLuxLow);
    const float cur = currentRatio;
    const bool decreaseAllowed = meta.tone.hdrFlag[0] != 0 || meta.tone.hdrFlag[1] != 0;
    // A ratio above the target falls on every frame without waiting for the counter, and clearing
    // the counter makes a later rise collect its full count again.
    if (cur > target) {
      result = std::max(minRatio, kStepDown * cur);
      counter = 0;
    } else if (counter >= upLimit && target > cur && limit >= prev) {
      // The target caps the step: from 2.0 towards 2.03 the result is 2.03, not 2.04.
      result = std::min(target, kStepUp * cur);
      counter = 0;
    } else if (decreaseAllowed && counter <= -downLimit && cur > minRatio) {
      result = std::max(minRatio, kStepDown * cur);
      counter = 0;
    } else {
      result = cur;
    }
  }
  currentRatio = result;
  out->value = Fixed88(result);
  out->changed = static_cast<uint16_t>(out->value) != lastOutput || limit < prev ? 1 : 0;
  lastOutput = static_cast<uint16_t>(out->value);
}

void CAEHdrExposureRatio::BiasModelSelect() {
  static constexpr float kBiasWeights[6] = {-0.45963f, 0.3119f,   -0.062908f,
                                            0.87485f,  -0.18034f, 0.26814f};
  std::memcpy(weight, kBiasWeights, sizeof weight);
  offset = -0.029948f;
  scoreThreshold = 0.35f;
  smoothingFactor = 0;
  upFactor = 1.03f;
  downFactor = 1.03f;
  endCode = 253;
}

void CAEHdrExposureRatio::searchOptAEBais(const sMetaData& meta, sAEHDRExposureOutputMeta* out) {
  out->kind = kSearchBias;
  // Runs on every bias frame, so smoothing and threshold values set through PropertyWrite are
  // replaced here before the score is taken.
  BiasModelSelect();
  if (firstRun) {
    currentBias = std::clamp(meta.ae.exposureBiasSetting / 256.0f, minBias, maxBias);
    // The ladder step is the largest one at or below the bias, so the next step moves from it.
    ladderIndex = 0;
    // A bias of 1.5 lands on step 4 (1.4142), so the first move goes to 1.5422 or 1.2968.
    while (ladderIndex + 1 < kLadderSteps && biasLadder[ladderIndex + 1] <= currentBias) {
      ++ladderIndex;
    }
  }
  if (forcePending && meta.tone.hdrMode != 5) {
    currentBias = forcedValue;
    SmoothingRestart();
  } else if (!hold) {
    calcDirectionCounter(meta);
    if (counter >= upLimit && currentBias < maxBias && ladderIndex + 1 < kLadderSteps) {
      ++ladderIndex;
      counter = 0;
      currentBias = biasLadder[ladderIndex];
    } else if (counter <= -downLimit && currentBias > minBias && ladderIndex > 0) {
      --ladderIndex;
      counter = 0;
      currentBias = biasLadder[ladderIndex];
    }
  }
  out->value = Fixed88(currentBias);
  out->changed = static_cast<uint16_t>(out->value) != lastOutput ? 1 : 0;
  lastOutput = static_cast<uint16_t>(out->value);
}

int CAEHdrExposureRatio::Process(const sMetaData* meta, sAEHDRExposureOutputMeta* out) {
  if (meta == nullptr || out == nullptr) {
    return 0;
  }
  if (searchMode == kSearchRatio) {
    searchOptExposureRatio(*meta, out);
  } else if (searchMode == kSearchBias) {
    searchOptAEBais(*meta, out);
  }
  // Must be read before forcePending is cleared below: a frame with a force request does not
  // report hold.
  out->hold = hold && !forcePending ? 1 : 0;
  firstRun = false;
  // A force request lasts for one processed frame, whether or not the search used it.
  forcePending = false;
  out->smoothingFactor = Fixed88(smoothingFactor);
  out->smoothedScore = Fixed88(smoothedScore);
  out->scoreThreshold = Fixed88(scoreThreshold);
  return 0;
}

float CAEHdrExposureRatio::PropertyWrite(uint32_t id, uint32_t value) {
  // Ratios, factors and thresholds arrive in 256ths, so 384 means 1.5; the counter limits and the
  // search mode use the plain integer. The return is the value in effect after clamping.
  const float r = static_cast<float>(value) / 256.0f;
  switch (id) {
    case kHdrPropertyHold:
      hold = true;
      return 0;
    case kHdrPropertyRelease:
      hold = false;
      return 0;
    case kHdrPropertyForceUnity:
      forcePending = true;
      forcedValue = 1.0f;
      return 0;
    case kHdrPropertyUpLimit:
      upLimit = static_cast<int16_t>(value);
      return upLimit;
    case kHdrPropertyDownLimit:
      downLimit = static_cast<int16_t>(value);
      return downLimit;
    case kHdrPropertyMinRatio:
      // Each bound is clamped against the other to keep minimum <= maximum. To move a range of 1
      // to 2 up to 3 to 4, write the maximum first, or the minimum stops at 2.
      minRatio = std::clamp(r, 1.0f, maxRatio);
      return minRatio;
    case kHdrPropertyMaxRatio:
      maxRatio = std::clamp(r, minRatio, 8.0f);
      return maxRatio;
    case kHdrPropertySmoothing:
      smoothingFactor = std::min(1.0f, r);
      return smoothingFactor;
    case kHdrPropertyThreshold:
      scoreThreshold = std::min(1.0f, r);
      return scoreThreshold;
    case kHdrPropertyForce:
      forcePending = true;
      forcedValue = std::clamp(r, 1.0f, kMaxForced);
      return forcedValue;
    case kHdrPropertySearchMode:
      searchMode = value;
      return static_cast<float>(value);
    default:
      return 0;
  }
}

// Other ids leave the output untouched.
void CAEHdrExposureRatio::PropertyRead(uint32_t id, uint32_t* out) const {
  if (id == kHdrPropertyCurrentRatio) {
    *out = SaturatingCast<uint32_t>(currentRatio * 256.0f);
  }
}

}  // namespace irisk
