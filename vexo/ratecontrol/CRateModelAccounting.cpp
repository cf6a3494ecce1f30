// Taking in the result of a coded frame.

#include "base/arithmetic.h"
#include "vexo/ratecontrol/CMultiPassControl.h"
#include "vexo/ratecontrol/CRateModel.h"
#include "vrm/log/report.h"

namespace vexo {
namespace {

/// The coded size of a frame is known by the time that the pipe finishes the next but one.
constexpr int32_t kTranscodeLag = 2;

SliceType Simplified(SliceType type) { return type == kSliceP || type == kSliceB ? type : kSliceI; }

}  // namespace

// Each engine reports on its own, and the two counts meet in one slot of a ring indexed by encode
// order. The slot is reused after kHistory frames. For another engine nothing is written and the
// result is false.
bool CRateModel::StoreBits(uint32_t encodeOrder, const sCRCStatPerFrame& stats, Engine engine) {
  sFrameBits& slot = run_.history[(encodeOrder - clock_.frameOffset) % CFrameClock::kHistory];
  if (engine == kEnginePipe) {
    slot.pipe = stats.bitsFromCAVLC;
  } else if (engine == kEngineTranscode) {
    slot.transcode = stats.bitsFromTranscode;
  }
  return engine == kEnginePipe || engine == kEngineTranscode;
}

// Expects the state that DecideQp left for this same frame: frameQp and lastQscale are overwritten
// by the next decision.
void CRateModel::AccountFrame(const sFrameResult& result) {
  VRM_ASSERT_TEXT(result.displayOrder >= clock_.m_iFirstFrameNumber,
                  "display_order >= m_iFirstFrameNumber");
  if (rcModeActive == kModeOff || rcModeActive == kModeFixedQp) {
    return;
  }
  const sCRCStatPerFrame& stats = result.stats;
  const int32_t index = clock_.EncodeIndex(result.encodeOrder);
  const float time = HasTimeStamp()
                         ? static_cast<float>(frameInfo.pts) / frameInfo.timeScale
                         : static_cast<float>(clock_.DisplayIndex(result.displayOrder)) / frameRate;
  if (IsMultiPass()) {
    if (multiPass->PassMode() == kMultiPassConstantQp) {
      run_.qpModifier = multiPass->ConstantMode();
    }
  } else if (!drlEnabled) {
    run_.qpModifier = 0;
  } else {
    const uint32_t judged =
        savedParams.estimatedBitsMode ? EstimatedBits(stats) : stats.bitsFromTranscode;
    // A dropped frame still teaches the model, but it returns before CountBits and so adds nothing
    // to bitsProduced or to the record of the limits.
    if (ApplyLimits(result, judged, time)) {
      LearnFrom(result, judged);
      return;
    }
  }

  uint32_t bits = stats.bitsFromTranscode;
  int32_t correction = 0;
  if (stats.codingFlags == kCodingEstimatedCavlc || stats.codingFlags == kCodingEstimatedCabac) {
    // The correction comes first, so that the factor it refreshes already serves this frame's
    // estimate. What is charged now is kept in `accounted`, to be settled two frames later.
    correction = CorrectEarlierEstimate(index);
    bits = EstimatedBits(stats);
    run_.history[static_cast<uint32_t>(index) % CFrameClock::kHistory].accounted = bits;
  }
  CountBits(bits, index, time);
  LearnFrom(result, bits);
  if (IsMultiPass()) {
    multiPass->Accumulate({result.displayOrder, Simplified(result.sliceType), bits, correction});
  }
}

// Returns true when the frame is dropped.
bool CRateModel::ApplyLimits(const sFrameResult& result, uint32_t bits, float time) {
  run_.droppedFlag = run_.limits.Judge({.time = time,
                                        .encodeIndex = clock_.EncodeIndex(result.encodeOrder),
                                        .bits = static_cast<float>(bits),
                                        .intra = Simplified(result.sliceType) == kSliceI,
                                        .mayDrop = savedParams.frameDropEnabled,
                                        .qpAtCeiling = run_.frameQp >= run_.curMaxQp,
                                        .qpAtFloor = run_.qpFloor >= run_.frameQp,
                                        .targetBitRate = run_.targetBitRate,
                                        .bitsPerFrame = run_.targetBitRate / clock_.fpsEstimate,
                                        .bufferBits = BufferBits(),
                                        .frameRate = CurrentFrameRate()},
                                       &run_.qpModifier);
  if (run_.droppedFlag) {
    // After a drop the QP history steps back by one. With frames at 30 and 32 and a third at 35
    // that is dropped, frameQp returns to 32 and prevFrameQp to 30, which olderFrameQp had kept.
    run_.frameQp = run_.prevFrameQp;
    run_.prevFrameQp = run_.olderFrameQp;
  } else {
    run_.olderFrameQp = run_.prevFrameQp;
  }
  return run_.droppedFlag;
}

uint32_t CRateModel::EstimatedBits(const sCRCStatPerFrame& stats) const {
  return base::SaturatingCast<uint32_t>(run_.estimatedBitsFactor * stats.bitsFromCAVLC + 0.5);
}

int32_t CRateModel::CorrectEarlierEstimate(int32_t encodeIndex) {
  if (encodeIndex < kTranscodeLag) {
    return 0;
  }
  const sFrameBits& earlier = run_.history[(encodeIndex - kTranscodeLag) % CFrameClock::kHistory];
  // The factor moves halfway to the latest ratio: 1000 bits from the pipe that became 900 turn a
  // factor of 1 into 0.95. Without a pipe count it stays, which also avoids dividing by zero.
  if (earlier.pipe != 0) {
    run_.estimatedBitsFactor =
        0.5f * earlier.transcode / earlier.pipe + 0.5f * run_.estimatedBitsFactor;
  }
  // Negative when the estimate was too high: 950 charged for a frame of 900 bits takes 50 back out
  // of bitsProduced.
  const int32_t correction = earlier.transcode - earlier.accounted;
  run_.bitsProduced += correction;
  return correction;
}

void CRateModel::CountBits(uint32_t bits, int32_t encodeIndex, float time) {
  run_.bitsProduced += bits;
  if (IsMultiPass()) {
    return;
  }
  if (drlEnabled) {
    run_.limits.Record(bits, time);
  }
  if (externalBitTarget) {
    // This sum stands in for bit rate times time in Debt. It grows by one frame's share, shrunk by
    // the factor that ObserveFrame adapts.
    run_.externalTarget += run_.targetBitRate / clock_.fpsEstimate * run_.externalFactor;
  }
  // Part of the first I frame is free, or the stream would start with a dip in quality.
  if (encodeIndex == 0) {
    // With 8160 macroblocks the boundary is 11,424,000 bits per second. At 8,000,000, a first
    // frame of 300,000 bits is charged as 234,000. The product is taken in 64 bits so that it
    // cannot overflow for large pictures.
    run_.bitsProduced -= (run_.targetBitRate < uint64_t{1400} * mbCount ? 0.22f : 0.33f) * bits;
  }
}

void CRateModel::LearnFrom(const sFrameResult& result, uint32_t bits) {
  const int32_t displayIndex = clock_.DisplayIndex(result.displayOrder);
  // `now` and `ticksPerSecond` must share a unit, either stamps with their time scale or display
  // indexes with the frame rate, while `age` is in seconds.
  run_.model.Learn(
      {.type = Simplified(result.sliceType),
       .stats = result.stats,
       .bits = static_cast<float>(bits),
       .qscale = run_.lastQscale,
       .encodeIndex = clock_.EncodeIndex(result.encodeOrder),
       .now = HasTimeStamp() ? frameInfo.pts : displayIndex,
       .ticksPerSecond = static_cast<float>(HasTimeStamp() ? frameInfo.timeScale : frameRate),
       .age = HasTimeStamp() ? SecondsSinceBase(frameInfo.pts)
                             : static_cast<float>(displayIndex) / frameRate});
}

}  // namespace vexo
