// The schedule of I frames, and the plain pattern.

#include "vexo/ratecontrol/CFrameType.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "base/arithmetic.h"
#include "vrm/log/report.h"

namespace vexo {
namespace {

using base::SaturatingCast;
using base::WrappingSubtract;

constexpr uint32_t kNoPeriod = 0xFFFFFFFF;
constexpr uint32_t kShortStreamFrames = 40;

}  // namespace

void CFrameType::init(const sCFrameTypeInitParams* ctrl) {
  VRM_ASSERT(ctrl->numTemporalLayers <= HEVC_VEXO2_MAX_TLAYER);
  *this = {};
  params_ = *ctrl;
  patternMode = ctrl->patternMode;
  initialised = true;
}

void CFrameType::UpdateFpsAndDuration(float, float duration) { durationTicks = duration; }

FrameTypeDecision CFrameType::FrameType(RCFrameInfo* frame, uint32_t* lowDelayOut,
                                        AdaptiveB& adaptive, bool multiPass) {
  *lowDelayOut = params_.lowDelay;
  adaptive_ = adaptive.IsEnabled();
  followsAnchor_ = std::exchange(anchorFlag, false);
  if (frame->keyFrame) {
    lastKeyRequest = frame->frameNumber;
  }
  if (frame->frameNumber == 0 || frame->keyFrame) {
    Restart(*frame, adaptive);
    return Decision();
  }
  if (frame->frameNumber == lastKeyRequest + 1) {
    anchorFollows = true;
  }
  typeHint = frame->frameTypeHint;
  FollowTimeScale(frame->timeScale);
  const sDue due = WhatIsDue(*frame, multiPass);
  if (patternMode != kHierarchyNone) {
    DecideLayered(*frame, due, adaptive);
    return Decision();
  }
  if (params_.bFrames != 0) {
    ApplyAdaptiveChange(frame->frameNumber, adaptive);
  }
  DecidePlain(*frame, due);
  frame->framesSinceIrap = frame->frameNumber - lastIdrOrder_;
  return Decision();
}

FrameTypeDecision CFrameType::Decision() const {
  return {decidedType, temporalId, level, anchorFlag, patternMode, 0};
}

void CFrameType::Restart(RCFrameInfo& frame, AdaptiveB& adaptive) {
  Place(kFrameIdr);
  typeHint = 0;
  if (adaptive_) {
    adaptive.SetCurrent(adaptiveBCount);
  }
  SetKeyInterval(frame.timeScale);
  if (!params_.closedGop && params_.idrPeriod == kNoPeriod && params_.frameRate != 0 &&
      frame.timeScale != 0) {
    // An open GOP's I frames take the place of the P frame that ends a group.
    durationTicks = static_cast<double>(frame.timeScale) / params_.frameRate;
    const double groups = std::trunc((keyIntervalTicksEarly / durationTicks + 3) / kGroup);
    keyIntervalTicksEarly = SaturatingCast<int64_t>(durationTicks * (kGroup * groups + 0.5));
  }
  lastI_ = lastIdr_ = {frame.frameNumber, frame.pts};
  lastIdrOrder_ = frame.frameNumber;
  nextNonDroppablePts = frame.pts;
  position = positionCount = positionBase = positionAnchor = 0;
  temporalId = level = 0;
  frame.framesSinceIrap = 0;
}

void CFrameType::SetKeyInterval(int32_t timeScale) {
  lastTimeScale = timeScale;
  keyIntervalTicks =
      SaturatingCast<int64_t>(static_cast<float>(params_.keyFrameInterval) * timeScale / 10000);
  keyIntervalTicksEarly = keyIntervalTicks - keyIntervalTicks / 2000;
}

void CFrameType::FollowTimeScale(int32_t timeScale) {
  if (timeScale == lastTimeScale || timeScale == 0) {
    return;
  }
  const double ratio = static_cast<double>(timeScale) / lastTimeScale;
  for (sLastIntra* last : {&lastI_, &lastIdr_}) {
    last->pts = lastTimeScale != 0 ? SaturatingCast<int64_t>(last->pts * ratio) : 0;
  }
  SetKeyInterval(timeScale);
}

CFrameType::sDue CFrameType::WhatIsDue(const RCFrameInfo& frame, bool multiPass) const {
  // A pattern with reordered frames needs one frame's notice, to close its group.
  const bool notice =
      (patternMode == kHierarchyLayeredB || patternMode == kHierarchyB) && !multiPass;
  const bool timed = params_.keyFrameInterval != 0 && frame.pts != 0 && frame.timeScale != 0;
  const auto isDue = [&](const sLastIntra& last, bool earlyByCount) {
    const double ticks = keyIntervalTicksEarly - (notice ? durationTicks : 0);
    return (timed && WrappingSubtract(frame.pts, last.pts) >= ticks) ||
           frame.frameNumber - last.frame >= int64_t{params_.idrPeriod} - earlyByCount;
  };
  const bool shortStream = params_.totalFrames != 0 && params_.totalFrames < kShortStreamFrames;
  const bool scheduled = !(shortStream || frame.holdQp) || params_.idrPeriod < 2;
  return {.intra = typeHint != 0 || (scheduled && isDue(lastI_, notice && params_.closedGop)),
          .idr = typeHint == kHintIdr || isDue(lastIdr_, notice)};
}

void CFrameType::ApplyAdaptiveChange(uint32_t frameNumber, AdaptiveB& adaptive) {
  if (const std::optional<uint32_t> count = adaptive.TakeChange(frameNumber)) {
    // A temporal layer needs at least one B frame to fill it.
    const bool oneLayer = patternMode != kHierarchyNone && params_.numTemporalLayers == 1;
    adaptiveBCount = std::max<uint32_t>(*count, oneLayer);
    if (adaptiveBCount >= bEmitted) {
      bRemaining = adaptiveBCount - bEmitted;
    }
  }
}

void CFrameType::StartRun() {
  bRemaining = BCountInForce();
  bEmitted = 0;
}

void CFrameType::Place(eFrameType type) {
  decidedType = type;
  inBRun = IsBFrame(type);
  if (inBRun) {
    bRemaining -= bRemaining > 0;
    ++bEmitted;
  } else {
    StartRun();
  }
  if (IsIOrIdrFrame(type)) {
    anchorFollows = true;
  }
}

void CFrameType::DecidePlain(RCFrameInfo& frame, const sDue& due) {
  if (params_.bFrames == 0) {
    if (due.intra) {
      PlacePlainIntra(frame, due);
    } else {
      decidedType = params_.lowDelay && !std::exchange(anchorFollows, false) ? kFrameB : kFrameP;
    }
    return;
  }
  const bool midRun = bRemaining > 0 && bRemaining < BCountInForce();
  if (midRun || !due.intra) {
    Place(bRemaining > 0 ? kFrameB : kFrameP);
  } else if (inBRun && typeHint == 0 && (due.idr || params_.closedGop)) {
    // The B frames could not refer to an IDR frame, so it waits for one more frame.
    Place(kFrameP);
    anchorFlag = true;
  } else {
    PlacePlainIntra(frame, due);
  }
}

void CFrameType::PlacePlainIntra(RCFrameInfo& frame, const sDue& due) {
  Place(due.idr ? kFrameIdr : kFrameI);
  AdvanceSchedule(lastI_, frame, typeHint != 0);
  if (due.idr) {
    AdvanceSchedule(lastIdr_, frame, typeHint == kHintIdr);
    lastIdrOrder_ = frame.frameNumber;
  }
}

// A late frame does not shift the schedule; a forced or early one does. So does one so late that
// the schedule, moved on by one period, would still be due: it would place an I frame on every
// frame until it had caught up.
void CFrameType::AdvanceSchedule(sLastIntra& last, const RCFrameInfo& frame, bool forced) const {
  const int64_t period = params_.idrPeriod;
  const int64_t frames = frame.frameNumber - last.frame;
  last.frame = forced || frames < period || frames - period >= period ? frame.frameNumber
                                                                      : last.frame + period;
  const int64_t ticks = WrappingSubtract(frame.pts, last.pts);
  const bool late =
      ticks >= keyIntervalTicksEarly && ticks - keyIntervalTicks < keyIntervalTicksEarly;
  last.pts = !forced && late ? base::WrappingAdd(last.pts, keyIntervalTicks) : frame.pts;
}

}  // namespace vexo
