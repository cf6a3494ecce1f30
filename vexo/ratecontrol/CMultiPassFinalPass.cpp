// The final pass: a budget for the sequence, a bit rate for each class of complexity, and from its
// mix of classes a bit rate and a first quantiser for each scene.

#include <algorithm>

#include "base/arithmetic.h"
#include "vexo/ratecontrol/CMultiPassControl.h"
#include "vexo/ratecontrol/CRateModel.h"
#include "vexo/ratecontrol/qscale.h"

namespace vexo {
namespace {

using base::SaturatingCast;

constexpr float kFinestSceneQscale = 0.25209f;

// The first frame is what the rest is predicted from, so it is never coded very coarsely.
constexpr float kQscaleOfQp30 = 3.23816f;
constexpr float kQscaleOfQp36 = 8.65897f;

// If low exceeds high, low wins, where std::clamp would be undefined. A NaN value comes out as
// high when the bounds are in order.
float Within(float value, float low, float high) { return std::max(low, std::min(high, value)); }

}  // namespace

// Works out how much of each histogram bin belongs to each class. Borders lie halfway between
// neighbouring centres, so centres 1 and 3 meet at 2, and the last class is open-ended. The
// centres must ascend, and QuantizeCplxHist depends on the weights set here.
void CMultiPassControl::InitCplxHistQuant() {
  float classStart = 0;
  for (uint32_t c = 0; c < kComplexityClasses; ++c) {
    const float classEnd = c + 1 < kComplexityClasses
                               ? (seqSummary.classCentre[c] + seqSummary.classCentre[c + 1]) / 2
                               : 1e38f;
    for (uint32_t bin = 0; bin < kComplexityBins; ++bin) {
      // Negative when the bin lies wholly outside the class, which the next line turns into weight
      // 0. A border through the middle of a bin gives 0.5 to the class on either side.
      const float overlap = std::min(classEnd, (bin + 1) * kComplexityBinWidth) -
                            std::max(classStart, bin * kComplexityBinWidth);
      classWeight[bin][c] = std::max(0.0f, overlap / kComplexityBinWidth);
    }
    classStart = classEnd;
  }
}

CMultiPassControl::ClassCounts CMultiPassControl::QuantizeCplxHist(const Histogram& hist) const {
  ClassCounts counts;
  float carry = 0;
  for (uint32_t c = 0; c < kComplexityClasses; ++c) {
    float frames = 0;
    for (uint32_t bin = 0; bin < kComplexityBins; ++bin) {
      frames += classWeight[bin][c] * hist[bin];
    }
    // The difference between a class's frames and its rounded count is carried to the next class.
    // With 1.4 frames in each of the first two, the first gets 1 and the second 2, as 0.4 + 1.4 +
    // 0.5 is 2.3.
    counts[c] = SaturatingCast<uint32_t>(carry + frames + 0.5f);
    carry = frames - counts[c];
  }
  return counts;
}

// A lowest class of next to no complexity is black or frozen video, which needs no share.
CMultiPassControl::sClassMix CMultiPassControl::MixOf(const ClassCounts& counts) const {
  // When the lowest class is blank, its frames drop out of the mix and the others move down.
  // Counts 10, 20, 30, 40 then give 20, 30, 40 instead of 10, 50, 40, so the total can be smaller
  // than the number of frames.
  const bool blank = seqSummary.classCentre[0] < 0.3f;
  return {.low = static_cast<float>(blank ? counts[1] : counts[0]),
          .mid = static_cast<float>(blank ? counts[2] : counts[1] + counts[2]),
          .high = static_cast<float>(counts[3])};
}

CMultiPassControl::ClassCounts CMultiPassControl::ClassifySequence() {
  Histogram hist;
  for (uint32_t bin = 0; bin < kComplexityBins; ++bin) {
    hist[bin] = seqSummary.seqHist[bin];
  }
  const ClassCounts counts = QuantizeCplxHist(hist);
  for (uint32_t c = 0; c < kComplexityClasses; ++c) {
    seqSummary.seqClassCount[c] = counts[c];
  }
  return counts;
}

// The order matters: the class weights must exist before the sequence is classified, and
// PlanBudget must have set targetRate, maxSceneRate and seqBudget before the class rates are
// planned from them.
void CMultiPassControl::finalPassSequenceLevel() {
  FollowFrameRate();
  InitCplxHistQuant();
  const float seconds = seqSummary.seqFrames / lastFps;
  const float window =
      flags & kMultiPassShortWindow ? std::min(seconds / 2, kSequenceSeconds) : kSequenceSeconds;
  seqBucket.Init(
      {PlanBudget(seconds, window), lastFps, window, MpBucket::kFinestQscale, kMaxQscale, false});
  halfWindowFrames = SaturatingCast<uint32_t>(lastFps * window * 0.5f) + 1;
  // Taken before any frame is stepped in. PlanScene and BudgetCorrection measure overspending and
  // savings against this level, not against zero.
  seqInitialFullness = seqBucket.Fullness();

  MpFinalPassSceneBitrates(lastFps, true);
  sceneSummary.startDisplayOrder = kNoScene;
  Publish(curQscale);
}

// Returns the rate at which the sequence bucket drains.
uint32_t CMultiPassControl::PlanBudget(float seconds, float window) {
  const double bitRate = rc->TargetBitRate();
  targetRate = rc->TargetBitRate();
  maxSceneRate = SaturatingCast<uint32_t>(peakRateFactor * bitRate);
  seqBudget = SaturatingCast<int64_t>(seqSummary.seqFrames * bitRate / lastFps);
  if (!(flags & kMultiPassEndMargin)) {
    return targetRate;
  }
  constexpr double kLeastShare = 31.0 / 32;
  // Clips shorter than 30 seconds hold back proportionally less. At 8 Mbit/s, 120 seconds and a 20
  // second window, the reserve is 16 Mbit, and targetRate becomes (960 - 16) / 120, about 7.87
  // Mbit/s.
  const double reserve = std::min(window / 5, 30.0f) * bitRate / 2 * std::min(seconds / 30, 1.0f);
  targetRate =
      SaturatingCast<uint32_t>(std::max(bitRate * kLeastShare, (seqBudget - reserve) / seconds));
  // Holds back half a window of bits, but no more than 1/32 of the budget. In the same example
  // half a window is 80 Mbit and the limit 30, so the bucket drains at 930 / 120 = 7.75 Mbit/s.
  return SaturatingCast<uint32_t>(
      std::max(seqBudget * kLeastShare, seqBudget - window * bitRate / 2) / seconds);
}

void CMultiPassControl::finalPassSceneLevel() {
  FollowFrameRate();
  MpFinalPassUpdateSeqRcInfo();
  // Clears only the start. The scene's totals remain, since its bit rate is still to be planned
  // from them.
  sceneSummary.startDisplayOrder = kNoScene;
  // With no frames left in the sequence there is nothing to plan, so the present buckets and
  // quantiser stay in force.
  if (seqSummary.seqFrames != 0) {
    MpFinalPassSceneBitrates(lastFps, false);
    Publish(curQscale);
  }
}

// Takes the scene in sceneSummary off the sequence totals, so it must run once for each scene and
// before that summary is replaced.
void CMultiPassControl::MpFinalPassUpdateSeqRcInfo() {
  sSequenceSummary& sequence = seqSummary;
  const sFrameSummary& scene = sceneSummary;
  // The average has to be turned back into a sum while seqFrames still includes the scene. An
  // average of 10 over 100 frames, less a scene of 20 frames with sum 400, leaves 600 / 80 = 7.5.
  const double qscaleSum = double{sequence.seqAvgQscale} * sequence.seqFrames - scene.qscaleSum;
  sequence.seqScenes -= 1;
  sequence.seqFrames -= scene.frames;
  sequence.seqBits -= scene.bits;
  sequence.seqIFrames -= scene.iFrames;
  sequence.seqIBits -= scene.iBits;
  sequence.seqIQscaleSum -= scene.iQscaleSum;
  sequence.seqAvgQscale = sequence.seqFrames != 0 ? qscaleSum / sequence.seqFrames : 0;
  for (uint32_t bucket = 0; bucket < kBucketStates; ++bucket) {
    sequence.states[bucket].frames -= scene.stateFrames[kSummarySlotOfState[bucket]];
    sequence.states[bucket].bits -= scene.stateBits[kSummarySlotOfState[bucket]];
  }
  for (uint32_t bin = 0; bin < kComplexityBins; ++bin) {
    sequence.seqHist[bin] -= scene.complexityHistogram[bin];
  }
  // Called to refresh seqClassCount from the reduced histogram. The class weights and the class
  // rates are not planned again.
  ClassifySequence();
}

// Class rates are planned once, at the start of the sequence, and later scenes reuse them with
// their own mix.
void CMultiPassControl::MpFinalPassSceneBitrates(float fps, bool sequenceStart) {
  if (sequenceStart) {
    PlanClassRates(fps);
  }
  const uint32_t lowRateFrames = sceneSummary.stateFrames[kSummarySlotOfState[kBucketLowRate]];
  // One frame may be an exception: a scene of 10 with 9 low-rate frames qualifies, one with 8 does
  // not.
  if (lowRateFrames != 0 && lowRateFrames + 1 >= sceneSummary.frames) {
    // InitSceneBuckets derives the quantiser limits from curQscale, so it must be set first. In
    // the other branch PlanScene does that, as it is evaluated before the call.
    curQscale = kLowRateQscale;
    activeBucket = kBucketLowRate;
    InitSceneBuckets(rateLow, fps);
  } else {
    activeBucket = kBucketLong;
    InitSceneBuckets(PlanScene(fps), fps);
  }
  if (sequenceStart) {
    curQscale = curQscale > kQscaleOfQp36 ? kQscaleOfQp36 : std::min(curQscale, kQscaleOfQp30);
  }
  // Comes last, so that the long bucket's fullness matches the quantiser after the caps for a
  // first frame.
  longBucket.FillTo(curQscale);
}

// The more of the sequence a class makes up, the closer its rate must stay to the average.
void CMultiPassControl::PlanClassRates(float fps) {
  const sClassMix frames = MixOf(ClassifySequence());
  const float total = frames.Total();
  sClassMix share = {.low = 1, .mid = 0, .high = 0};
  float rate = targetRate / 2;
  if (total >= 2) {
    share = {frames.low / total, frames.mid / total, frames.high / total};
    const int64_t bits = seqBudget - seqBucket.Total() - seqSummary.states[kBucketLowRate].bits;
    rate = static_cast<float>(bits) / seqSummary.seqFrames * fps;
  }
  // Stays a tenth inside the limits allowed to scenes, leaving room for later correction. With
  // sceneRatioLow at 0.5 and a target of 4 Mbit/s, the floor is 2.2 Mbit/s.
  const auto attainable = [this](float wanted) {
    return Within(wanted, sceneRatioLow * 1.1f * targetRate, sceneRatioHigh * 0.9f * targetRate);
  };
  rate = attainable(rate);
  // Slides from shortRateFactor, when the class is absent, to 0.9, when it is the whole sequence.
  // The high factor slides likewise from peakRateFactor to 1.1.
  const float lowFactor = shortRateFactor + share.low * (0.9f - shortRateFactor);
  const float highFactor = peakRateFactor - share.high * (peakRateFactor - 1.1f);
  // Chosen so that the three rates, weighted by share, average to rate. Shares 0.25, 0.5, 0.25
  // with factors 0.8 and 1.6 give a divisor of 1.1, so a rate of 4 Mbit/s puts mid near 3.64.
  float mid = rate / (share.mid + share.low * lowFactor + share.high * highFactor);
  rateHigh = SaturatingCast<uint32_t>(highFactor * mid);
  if (rateHigh > maxSceneRate) {
    rateHigh = maxSceneRate;
    // Zero when neither the low nor the middle class has frames, in which case the divisor below
    // is 1.
    const float rest = frames.low + frames.mid;
    mid = attainable(rate - share.high * maxSceneRate) /
          (rest > 0 ? (frames.mid + lowFactor * frames.low) / rest : 1);
  }
  rateMid = SaturatingCast<uint32_t>(mid);
  rateLow = SaturatingCast<uint32_t>(lowFactor * mid);
}

// Only the middle rate is a parameter, so PlanScene can shift it for savings or debt while the low
// and high rates stay as planned.
float CMultiPassControl::SceneRateOf(const sClassMix& shares, float midRate) const {
  return shares.mid * midRate + shares.low * rateLow + shares.high * rateHigh;
}

// Sets the scene's first quantiser and returns its bit rate.
float CMultiPassControl::PlanScene(float fps) {
  Histogram hist;
  for (uint32_t bin = 0; bin < kComplexityBins; ++bin) {
    hist[bin] = sceneSummary.complexityHistogram[bin];
  }
  const sClassMix frames = MixOf(QuantizeCplxHist(hist));
  const float total = frames.Total();
  const bool partlyLowRate = sceneSummary.stateFrames[kSummarySlotOfState[kBucketLowRate]] != 0;
  // Too few classified frames, for instance because MixOf left out blank ones, make the scene
  // count as wholly low complexity. This also keeps total from being zero in the divisions.
  const sClassMix shares =
      total < (partlyLowRate ? 2 : 1)
          ? sClassMix{.low = 1, .mid = 0, .high = 0}
          : sClassMix{frames.low / total, frames.mid / total, frames.high / total};

  float rate = SceneRateOf(shares, rateMid);
  if (flags & kMultiPassSceneMixRate) {
    seqBucket.SetRate(SaturatingCast<uint32_t>(rate), fps);
  }
  float finer = 1;
  if (flags & kMultiPassSceneDeviation) {
    const uint32_t sceneFrames = sceneSummary.frames;
    // Positive when the sequence has spent less than planned. The difference is spread over the
    // scene or half a window, whichever is longer: 3,000,000 bits over 150 frames give 20,000 more
    // for each.
    const float spare = (seqInitialFullness - seqBucket.Fullness()) /
                        int64_t{std::max(sceneFrames, halfWindowFrames)};
    const float midBits = rateMid / fps;
    rate = SceneRateOf(shares, Within(std::max(midBits + spare, 1.0f) * fps,
                                      sceneRatioLow * targetRate, sceneRatioHigh * targetRate));
    if (midBits + 2 * spare > 0) {
      // Savings make the quantiser finer and debt makes it coarser. With midBits 100,000, a spare
      // of 20,000 gives 100 / 140, about 0.71, and a spare of -20,000 gives 100 / 60, about 1.67.
      finer = midBits / (midBits + 2 * spare);
    }
  }
  curQscale = SceneQscale(rate, fps) * finer;
  return rate;
}

// The bits that depend on the quantiser are inversely proportional to it. Headers do not depend on
// it in I frames, and only partly in the others.
float CMultiPassControl::SceneQscale(float sceneRate, float fps) const {
  const sFrameSummary& scene = sceneSummary;
  const int64_t bHeaderBits =
      static_cast<int32_t>(scene.headerBits - scene.iHeaderBits - scene.pHeaderBits);
  const int64_t fixedBits = scene.headerBits - scene.pHeaderBits / 2 - 2 * bHeaderBits / 3;
  const float averageQscale = scene.qscaleSum / scene.frames;
  const int64_t variableBits = scene.bits - fixedBits + ExtraIntraBits(averageQscale);
  const int64_t room =
      base::WrappingSubtract(SaturatingCast<int64_t>(scene.frames * sceneRate / fps), fixedBits);
  // The fixed bits alone use up the target, so no quantiser can meet it and the coarsest is
  // returned. This also keeps the divisor below positive.
  if (room <= 0) {
    return kMaxQscale;
  }
  // Scales the first pass's average: 800,000 variable bits with room for 400,000 at an average of
  // 4 give 8.
  return std::max(kFinestSceneQscale,
                  Bounded(static_cast<float>(variableBits) / room * averageQscale));
}

// The scene will start with an I frame, which it may not have had in the first pass.
int64_t CMultiPassControl::ExtraIntraBits(float averageQscale) const {
  const sFrameSummary& scene = sceneSummary;
  if (scene.frameSliceType == kSliceI) {
    return 0;
  }
  int64_t expected = 0;
  if (scene.iFrames != 0 && scene.iBits >= scene.iFrames) {
    expected = scene.iBits / scene.iFrames;
  } else if (seqSummary.seqIFrames != 0) {
    expected = SaturatingCast<uint32_t>(iCplxEstimate / averageQscale + iHeaderEstimate);
  }
  return expected > scene.frameBits ? expected - scene.frameBits : 0;
}

void CMultiPassControl::InitSceneBuckets(float sceneRate, float fps) {
  constexpr float kLeast = 0.75f, kMost = 1.25f;  // of the scene's rate
  const auto rate = [&](float share) { return SaturatingCast<uint32_t>(share * sceneRate); };
  if (flags & kMultiPassOneBucket) {
    // The bucket's length follows the scene's: 10 seconds give 10 * 0.5 * 3.3 = 16.5, within 0.5
    // to 30 seconds.
    const float seconds = Within(sceneSummary.frames / fps * (kMost - kLeast) * 3.3f, 0.5f, 30);
    longBucket.Init({rate(1), fps, seconds, std::max(kMinQscale, curQscale / kMost / 3),
                     Bounded(curQscale / kLeast * 3)});
  } else {
    // The long bucket stays between half and double the planned quantiser, while the short and
    // peak buckets, at 0.75 and 1.25 of the rate, may use the whole range.
    longBucket.Init({rate(1), fps, kLongSeconds, std::max(kMinQscale, curQscale / 2),
                     std::min(kMaxQscale, 2 * curQscale)});
    shortBucket.Init({rate(kLeast), fps, kShortSeconds, kMinQscale, kMaxQscale});
    peakBucket.Init({rate(kMost), fps, kPeakSeconds, kMinQscale, kMaxQscale});
  }
  seqBucket.SeedAverage(sceneRate / fps);
}

// The bits per frame that would bring the sequence back to its budget within half its window.
int64_t CMultiPassControl::BudgetCorrection() const {
  const int64_t excess = seqBucket.Fullness() - seqInitialFullness;
  const int64_t correction = base::DivideOrZero<int64_t>(excess, halfWindowFrames);
  if (!(flags & kMultiPassCorrectionGain)) {
    return correction;
  }
  // A rational stand-in for an exponential gain.
  const float x = std::min(3.0f * excess / seqBucket.Size(), 2.0f);
  // The gain is 1 with no excess, 19 / 7 or about 2.7 when the excess is a third of the bucket,
  // and at most 28 / 4 = 7. With savings it falls below 1, so overspending is corrected harder.
  return SaturatingCast<int32_t>(correction * ((x + 3) * (x + 3) + 3) / ((x - 3) * (x - 3) + 3));
}

// Plans before it accounts: a frame that opens the sequence or a scene is charged to the buckets
// just set up for it, not to the previous ones.
void CMultiPassControl::MpFinalPassAccumulate(const sCodedFrame& frame) {
  NoteFrame(frame);
  if (frame.displayOrder == 0) {
    finalPassSequenceLevel();
  } else if (IsSceneDue(frame.displayOrder)) {
    finalPassSceneLevel();
  }
  seqBucket.Step(frame.bits, frame.type, frame.correction);
  if (flags & kMultiPassOneBucket) {
    longBucket.Step(frame.bits, frame.type, frame.correction);
    // The correction enters before the quantiser is read, so that this frame's result already
    // reflects the state of the whole sequence.
    longBucket.Offset(BudgetCorrection());
    curQscale = Bounded(longBucket.Qscale());
  } else {
    Steer(frame, BudgetCorrection(), false);
  }
  Publish(curQscale);
}

}  // namespace vexo
