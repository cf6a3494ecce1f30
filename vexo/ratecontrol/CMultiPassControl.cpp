// What all passes share, and the first pass.

#include "vexo/ratecontrol/CMultiPassControl.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "base/arithmetic.h"
#include "vexo/ratecontrol/CRateModel.h"
#include "vexo/ratecontrol/qscale.h"

namespace vexo {
namespace {

constexpr float kStartQscale = 1.889f;
constexpr float kLowRateBitsPerMb = 0.61728394f;
constexpr float kQpStep = 1.12235f;
constexpr uint32_t kFramesBeforeSwitching = 15;

/// From the exponent and the top eight bits of the mantissa. Scenes are classed by this value, so
/// both passes must get exactly the same one.
float CoarseLog10(float x) {
  // Adding 0.5 takes the middle of each mantissa step, and 3.321928 is the base-2 logarithm of 10.
  // For 1000 the exponent is 9 and the mantissa bits are 244, which gives about 3.0004.
  const uint32_t bits = std::bit_cast<uint32_t>(x);
  const int32_t exponent = static_cast<int32_t>(bits >> 23 & 0xFF) - 127;
  return (exponent + std::log2(1 + ((bits >> 15 & 0xFF) + 0.5f) / 256)) / 3.321928f;
}

}  // namespace

// Needs Attach first, as the rate and picture parameters come from rc. The short bucket runs at
// 0.7 of the bit rate and the peak bucket at 2, 4 or 5 times it, so 4 Mbit/s gives about 2.8 and,
// without a peak flag, 8 Mbit/s.
void CMultiPassControl::Initialize(eMultiPassMode mode, int32_t qp, int32_t quantiserMode,
                                   uint32_t options) {
  const _MultiPassControlRCParams params = rc->getNeededRCParamsByMultipass();
  passMode = mode;
  constantQp = qp;
  constantMode = quantiserMode;
  flags = options;
  const bool narrow = flags & kMultiPassNarrowScenes;
  sceneRatioLow = narrow ? 0.9f : 0.5f;
  sceneRatioHigh = narrow ? 1.1f : 2;
  peakRateFactor = flags & kMultiPassPeakTimes5 ? 5 : flags & kMultiPassPeakTimes4 ? 4 : 2;
  lastFps = params.fps;
  // The rate below which the low-rate state applies: 30 frames per second of 8160 macroblocks give
  // about 151111 bits per second.
  lowRateBits = params.fps * params.mbCount * kLowRateBitsPerMb;
  curQscale = kStartQscale;
  avgRate = 0;
  activeBucket = kBucketLong;

  const auto init = [&](MpBucket& bucket, float rateShare, float seconds) {
    bucket.Init({base::SaturatingCast<uint32_t>(double{rateShare} * params.bitRate), params.fps,
                 seconds, kMinQscale, kMaxQscale});
  };
  init(seqBucket, 1, kSequenceSeconds);
  init(longBucket, 1, kLongSeconds);
  init(shortBucket, shortRateFactor, kShortSeconds);
  init(peakBucket, peakRateFactor, kPeakSeconds);
  seqInitialFullness = seqBucket.Fullness();
  longBucket.FillTo(curQscale);

  if (passMode == kMultiPassConstantQp) {
    PublishConstantQp();
  } else {
    Publish(curQscale);
  }
}

void CMultiPassControl::Publish(float qscale) {
  rc->QpUpdateByMultipass(TupleFor(qscale, rc->getNeededRCParamsByMultipass().qpBdOffset));
}

void CMultiPassControl::PublishConstantQp() {
  rc->QpUpdateByMultipass(
      {static_cast<int16_t>(constantQp), static_cast<uint16_t>(constantMode), 1});
}

float CMultiPassControl::Bounded(float qscale) {
  // The order of arguments matters: a NaN fails the comparison in std::min, so kMaxQscale comes
  // out instead of the NaN.
  return std::max(kMinQscale, std::min(kMaxQscale, qscale));
}

void CMultiPassControl::TranslateQpOffset(int32_t level) {
  constexpr int32_t kMiddle = kQscaleEntries / 2;
  // curQscale stays as it is, so offsets do not add up from call to call.
  Publish(Bounded(curQscale * QscaleAt(kMiddle + level) / QscaleAt(kMiddle)));
}

void CMultiPassControl::FollowFrameRate() {
  const float fps = rc->getNeededRCParamsByMultipass().fps;
  if (fps != lastFps) {
    lastFps = fps;
    for (MpBucket* bucket : {&seqBucket, &longBucket, &shortBucket, &peakBucket}) {
      // The bucket keeps its bit rate; the new frame rate changes the share of one frame.
      bucket->SetRate(bucket->Rate(), fps);
    }
  }
}

void CMultiPassControl::NoteFrame(const sCodedFrame& frame) {
  FollowFrameRate();
  complexityPow = rc->Complexity().complexityPow;
  rateFactor = rc->Complexity().rateFactor;
  frameBits = frame.bits;
  bitsCorrection = frame.correction;
  // Taken before Steer replaces curQscale, so that the record tells the quantiser in force for
  // this frame and not the next one's.
  frameQscale = curQscale;
  // The small addend keeps the argument above zero, and the lower bound keeps the histogram index
  // in Summarise from going negative.
  cplxLog = std::max(0.0f, CoarseLog10(complexityPow + 0.01f));
}

void CMultiPassControl::Accumulate(const sCodedFrame& frame) {
  if (passMode == kMultiPassConstantQp) {
    MpConstantQpAccumulate(frame);
  } else if (passMode == kMultiPassFirst) {
    MpFirstPassAccumulate(frame);
  } else if (passMode == kMultiPassFinal) {
    MpFinalPassAccumulate(frame);
  }
}

float CMultiPassControl::MpConstantQpAccumulate(const sCodedFrame& frame) {
  NoteFrame(frame);
  PublishConstantQp();
  return cplxLog;
}

void CMultiPassControl::MpFirstPassAccumulate(const sCodedFrame& frame) {
  NoteFrame(frame);
  // Stepped before Steer, which reads the average rate from this bucket. The state cannot change
  // until the bucket has counted 15 frames, as an average over fewer says little.
  seqBucket.Step(frame.bits, frame.type, frame.correction);
  Steer(frame, 0, seqBucket.Count() < kFramesBeforeSwitching);
  Publish(curQscale);
}

// `correction` leans on the buckets, in bits per frame. The short and peak buckets take it only
// when it pushes the way that they are there for.
void CMultiPassControl::Steer(const sCodedFrame& frame, int64_t correction, bool holdState) {
  // In the low-rate state the quantiser is fixed, and the long bucket stands still until that
  // state ends.
  if (activeBucket != kBucketLowRate) {
    longBucket.Step(frame.bits, frame.type, frame.correction);
    longBucket.Offset(correction);
  }
  if (activeBucket == kBucketShort) {
    shortBucket.Step(frame.bits, frame.type, frame.correction);
    shortBucket.Offset(std::min<int64_t>(correction, 0));
  } else if (activeBucket == kBucketPeak) {
    peakBucket.Offset(std::max<int64_t>(correction, 0));
    peakBucket.Step(frame.bits, frame.type, frame.correction);
  }
  avgRate = seqBucket.AverageRate();
  // The state in force until now decides this quantiser. A state chosen below first takes effect
  // with the next frame.
  curQscale = Bounded(SteeringQscale());

  const eBucketState next = holdState ? activeBucket : NextState();
  if (next != activeBucket && next == kBucketShort) {
    // The short bucket may only lower the quantiser from here, and the peak bucket only raise it.
    // At curQscale 4 the short one gets the range 1 to 4 and starts near 3.56; the peak one gets 4
    // to 16 and starts near 4.49.
    shortBucket.SetRange(curQscale / 4, curQscale);
    shortBucket.FillTo(curQscale / kQpStep);
  } else if (next != activeBucket && next == kBucketPeak) {
    peakBucket.SetRange(curQscale, 4 * curQscale);
    peakBucket.FillTo(curQscale * kQpStep);
  }
  activeBucket = next;
}

float CMultiPassControl::SteeringQscale() const {
  switch (activeBucket) {
    case kBucketShort:
      return shortBucket.Qscale();
    case kBucketPeak:
      return peakBucket.Qscale();
    case kBucketLowRate:
      return kLowRateQscale;
    default:
      return longBucket.Qscale();
  }
}

// The short bucket serves as long as it asks for a finer quantiser than the long one, and the peak
// bucket as long as it asks for a coarser one. Once that ends, or the bucket overflows or
// underflows respectively, control returns to the long bucket.
eBucketState CMultiPassControl::NextState() {
  const bool shortOverflowed = shortBucket.TakeState() == MpBucket::kOverflowed;
  const bool peakUnderflowed = peakBucket.TakeState() == MpBucket::kUnderflowed;
  const bool frugal = avgRate <= shortBucket.Rate();
  const bool hungry = avgRate >= peakBucket.Rate();
  switch (activeBucket) {
    case kBucketShort:
      // The low-rate state is entered from here alone, and it takes precedence over the peak
      // state.
      if (avgRate <= lowRateBits || hungry) {
        return avgRate <= lowRateBits ? kBucketLowRate : kBucketPeak;
      }
      return shortBucket.Qscale() < longBucket.Qscale() && !shortOverflowed ? kBucketShort
                                                                            : kBucketLong;
    case kBucketPeak:
      if (frugal) {
        return kBucketShort;
      }
      return peakBucket.Qscale() <= longBucket.Qscale() || peakUnderflowed ? kBucketLong
                                                                           : kBucketPeak;
    case kBucketLowRate:
      // The margin stops the state from flickering: entered at or below 150000 bits per second, it
      // is left only above 168000.
      return avgRate > 1.12f * lowRateBits ? kBucketShort : kBucketLowRate;
    default:
      return frugal ? kBucketShort : hungry ? kBucketPeak : kBucketLong;
  }
}

void CMultiPassControl::QueueFirstPassRecords(const _S_VEXO_MultiPassStats* records, uint32_t count,
                                              uint32_t frameNumber, LookAheadQueue& queue,
                                              SceneRing& scenes) {
  // An empty record is numbered beyond every frame, so it stops this too.
  while (queue.Count() > 0 && queue.Head().displayOrder < frameNumber) {
    queue.Pop();
  }
  for (uint32_t i = 0; i < count; ++i) {
    _S_VEXO_MultiPassStats& record = queue.Push(records[i]);
    // Only the stream's first frame has display order 0; the host pads beyond the end with zeros.
    const bool streamStart = frameNumber == 0 && i == 0;
    if (!streamStart && record.displayOrder == 0) {
      // The mark goes into the queued copy, which the final pass reads later. A padded record's
      // summary is not passed on as a scene.
      record.displayOrder = kEmptyPassRecord;
    } else if (record.summary.summaryValid != 0) {
      scenes.Push(record.summary);
    }
    FirstPassStatsLookahead(&record);
  }
}

void CMultiPassControl::FirstPassStatsLookahead(const _S_VEXO_MultiPassStats* record) {
  constexpr float iSmoothWeight = 0.66f;
  if (record->displayOrder == kEmptyPassRecord || record->sliceType != kSliceI) {
    return;
  }
  const float weight = intraSeen_ ? iSmoothWeight : 1;
  const float complexity = record->frameQscale * (record->frameBits - record->headerBits);
  iCplxEstimate += weight * (complexity - iCplxEstimate);
  iHeaderEstimate += weight * (record->headerBits - iHeaderEstimate);
  intraSeen_ = true;
}

void CMultiPassControl::DescribeFrame(_S_VEXO_MultiPassStats* record) const {
  const uint64_t headerCount = record->entropy.headerCount;
  record->frameBits = frameBits;
  // Splits the bits in proportion to the entropy counts: 10000 bits with counts of 200 and 800
  // give 2000 header bits. The 64-bit count keeps the product from overflowing.
  record->headerBits =
      base::DivideOrZero(frameBits * headerCount, headerCount + record->entropy.residualCount);
  record->bitsCorrection = bitsCorrection;
  record->frameQscale = record->currentQscale = frameQscale;
  // Must follow the header bits and the quantiser, as Summarise copies header bits from the
  // record.
  Summarise(record);
  uint32_t slot = 0;
  for (const MpBucket* bucket : {&seqBucket, &longBucket, &shortBucket, &peakBucket}) {
    record->bucketFill[slot++] = bucket->FillRatio();
  }
  record->avgRate = avgRate;
  record->complexityPow = complexityPow;
  record->rateFactor = rateFactor;
  record->cplxLog = cplxLog;
  record->activeBucket = activeBucket;
  record->recordSize = sizeof(*record);
}

// Builds the summary of a scene one frame long, so sums, minimum and maximum all equal the frame's
// own values.
void CMultiPassControl::Summarise(_S_VEXO_MultiPassStats* record) const {
  sFrameSummary summary = {};
  // A code of 8 means blocks of 256 samples, anything else 1024. At 1920x1080 that is 8100 or 2025
  // blocks.
  const uint32_t blockSamples = record->blockSizeCode == 8 ? 256 : 1024;
  const uint32_t blocks = record->width * record->height / blockSamples;
  summary.startDisplayOrder = record->displayOrder;
  summary.averageBlockSum = blocks != 0 ? static_cast<float>(record->sumA) / blocks : 0;
  summary.frames = 1;
  summary.bits = summary.frameBits = frameBits;
  summary.headerBits = record->headerBits;
  summary.qscaleSum = summary.minQscale = summary.maxQscale = summary.frameQscale = frameQscale;
  summary.frameSliceType = record->sliceType;
  if (record->sliceType == kSliceI) {
    summary.iFrames = 1;
    summary.iBits = frameBits;
    summary.iHeaderBits = record->headerBits;
    summary.iQscaleSum = frameQscale;
  } else if (record->sliceType == kSliceP) {
    summary.pHeaderBits = record->headerBits;
  }
  summary.entropyWords[0] = record->entropy.words[0];
  summary.entropyWords[1] = record->entropy.words[1];

  const uint32_t slot = kSummarySlotOfState[activeBucket];
  summary.stateFrames[slot] = 1;
  summary.stateBits[slot] = frameBits;
  summary.stateQscaleSum[slot] = frameQscale;
  summary.complexityPow = complexityPow;
  summary.rateFactor = rateFactor;
  // Complexities beyond the histogram fall into its last bin. The count and the sum of logarithms
  // go to the same bin, so that its mean can be recovered from them.
  const uint32_t bin =
      std::min(base::SaturatingCast<uint32_t>(cplxLog / kComplexityBinWidth), kComplexityBins - 1);
  summary.complexityHistogram[bin] = 1;
  summary.complexityLogSum[bin] = cplxLog;
  record->summary = summary;
}

}  // namespace vexo
