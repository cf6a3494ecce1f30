// The layered patterns. Eight frames make the longest:
//
//   position  0  1  2  3  4  5  6  7
//   level     0  3  2  3  1  3  2  3
//   type      P  B  B' B  P  B  B' B     (B' is a reference; P layers have P throughout)

#include <algorithm>

#include "base/arithmetic.h"
#include "vexo/ratecontrol/CFrameType.h"

namespace vexo {
namespace {

using base::SaturatingCast;

/// By the number of layers above the base, and position. Further layers stay empty.
constexpr uint16_t kTemporalIds[][8] = {
    {0, 0, 0, 0, 0, 0, 0, 0},
    {0, 1, 0, 1, 0, 1, 0, 1},
    {0, 2, 1, 2, 0, 2, 1, 2},
    {0, 3, 2, 3, 1, 3, 2, 3},
};
// Last row of the table. Larger layer counts share it, and level is read from it whatever the
// stream's own count.
constexpr uint16_t kMostLayers = 3;

}  // namespace

// temporalId depends on the number of layers, level does not: position 6 with one layer gives
// temporalId 0 and level 2. Positions past the eight columns, which a P pattern of more than three
// layers reaches, are treated as position 0.
void CFrameType::TakeIdentifiers(uint32_t patternPosition) {
  const uint32_t column = patternPosition < kLongestPattern ? patternPosition : 0;
  temporalId = kTemporalIds[std::min(params_.numTemporalLayers, kMostLayers)][column];
  level = kTemporalIds[kMostLayers][column];
}

void CFrameType::DecideLayered(RCFrameInfo& frame, const sDue& due, AdaptiveB& adaptive) {
  const uint32_t period = ChoosePeriod(frame.frameNumber, adaptive);
  if (params_.frameRate != kNotGiven && params_.frameRate != 0) {
    if (frame.timeScale != 0) {
      durationTicks = static_cast<double>(frame.timeScale) / params_.frameRate;
    }
    // Placing by time needs a count that advances. A frame that rounds to the same count as the
    // one before would take its position again.
    if (const uint32_t count = CountSinceIrap(frame); count > positionCount) {
      PlaceByTime(frame, due, count, period);
      return;
    }
    params_.frameRate = kNotGiven;  // frames come faster than the host said they would
  } else if (frame.timeScale != 0 && frame.frameNumber <= period) {
    durationTicks =
        static_cast<double>(base::WrappingSubtract(frame.pts, lastI_.pts)) / frame.frameNumber;
  }
  PlaceByCounting(frame, due, period);
}

uint32_t CFrameType::ChoosePeriod(uint32_t frameNumber, AdaptiveB& adaptive) {
  const uint32_t layers = params_.numTemporalLayers;
  if (adaptive_) {
    // Here position is still that of the frame before. With one layer a change waits until it is
    // odd, so that the new pattern starts on an even position.
    if (layers == 0 || (layers == 1 && position % 2 != 0)) {
      ApplyAdaptiveChange(frameNumber, adaptive);
    }
    // A hierarchy that has begun is finished first.
    if (adaptiveBCount > 2 || adaptiveBCount < bRemaining) {
      patternMode = kHierarchyB;
      return layers < 2 ? kGroup : kLongestPattern;
    }
    patternMode = kHierarchyLayeredP;
  }
  return patternMode == kHierarchyLayeredP ? 1u << layers : kLongestPattern;
}

// Frames that the host left out count too, when time stamps show them.
uint32_t CFrameType::CountSinceIrap(const RCFrameInfo& frame) const {
  const sLastIntra& last = params_.closedGop ? lastIdr_ : lastI_;
  const uint32_t base = params_.closedGop ? 0 : positionBase;
  if (frame.timeScale == 0) {
    return base + frame.frameNumber - last.frame;
  }
  // Adding 0.5 rounds to the nearest frame despite jitter: 5010 ticks at 1000 per frame, from base
  // 16, give 21.51 and so 21.
  return SaturatingCast<uint32_t>(
      base + base::WrappingSubtract(frame.pts, last.pts) / durationTicks + 0.5);
}

// B frames shown before a scheduled IDR frame cannot refer to it in a closed GOP. The callers then
// place a P frame to end the run and set anchorFlag; the IDR frame has to wait until
// followsAnchor_ holds.
bool CFrameType::NeedsAnchorFirst(const sDue& due) const {
  return due.idr && typeHint == 0 && patternMode != kHierarchyLayeredP && params_.closedGop &&
         !followsAnchor_;
}

eFrameType CFrameType::OddPositionType() const {
  const bool b = patternMode != kHierarchyLayeredP || (adaptive_ && params_.numTemporalLayers == 1);
  return b ? kFrameB : kFrameP;
}

void CFrameType::PlaceLayeredIntra(RCFrameInfo& frame, uint32_t count) {
  const bool idr = params_.closedGop || typeHint == kHintIdr;
  Place(idr ? kFrameIdr : kFrameI);
  lastI_ = {frame.frameNumber, frame.pts};
  if (idr) {
    lastIdr_ = lastI_;
  }
  frame.framesSinceIrap = positionCount = positionBase = positionAnchor = idr ? 0 : count;
  position = 0;
  TakeIdentifiers(position);
  if (transitionToPOnly && patternMode != kHierarchyLayeredP) {
    patternMode = kHierarchyLayeredP;
    params_.numBTemporalLayers = 0;
  }
}

void CFrameType::PlaceByTime(RCFrameInfo& frame, const sDue& due, uint32_t count, uint32_t period) {
  const uint32_t layers = params_.numTemporalLayers;
  // Must be worked out before positionCount is overwritten. With the last anchor at 4 and the last
  // count 6, a frame at count 13 has passed (13 - 4) / 4 = 2 groups, and the anchor moves on to
  // 12.
  const uint32_t skippedGroups = count > positionCount + 1 ? (count - positionAnchor) / kGroup : 0;
  frame.framesSinceIrap = positionCount = count;
  position = adaptive_ && layers < 2 ? (position + 1) % period
                                     : (count - (params_.closedGop ? 0 : positionBase)) % period;
  TakeIdentifiers(position);

  if (due.intra && !NeedsAnchorFirst(due)) {
    PlaceLayeredIntra(frame, count);
  } else if (due.intra) {
    Place(kFrameP);
    anchorFlag = true;
    // Moves on to the start of the next group: positions 0 to 3 become 4, and 4 to 7 become 0.
    position = kGroup - (position & kGroup);
    TakeIdentifiers(position);
  } else if (skippedGroups > 0) {
    // The frame stands in for the P frame that was left out.
    Place(kFrameP);
    positionAnchor += kGroup * skippedGroups;
    TakeIdentifiers(skippedGroups > 2 ? 0 : position & kGroup);
  } else if (position >= kLongestPattern) {
    Place(kFrameP);
  } else if (position % 2 != 0) {
    Place(OddPositionType());
  } else if (position % kGroup == 0) {
    Place(kFrameP);
    positionAnchor = count;
  } else {
    const bool b = patternMode == kHierarchyB || params_.numBTemporalLayers > (layers == 1 ? 0 : 1);
    Place(b ? kFrameRefB : kFrameP);
  }
}

// Without a frame rate the base layer follows the non-droppable rate, and the pattern fills in.
void CFrameType::PlaceByCounting(RCFrameInfo& frame, const sDue& due, uint32_t period) {
  const bool timed = frame.timeScale != 0;
  const bool paced =
      timed && params_.nonDroppableFrameRate != kNotGiven && params_.nonDroppableFrameRate != 0;
  const double nonDroppableTicks =
      paced ? static_cast<double>(frame.timeScale) / params_.nonDroppableFrameRate : 0;
  // nextNonDroppablePts holds the slot of the latest base frame, not of the coming one. With 6000
  // ticks per slot and a slot at 0, a frame at 7000 is due and the slot becomes 6000, so lateness
  // does not add up. A negative wait means that time stamps went back, which also forces a base
  // frame.
  const int64_t waited = base::WrappingSubtract(frame.pts, nextNonDroppablePts);
  frame.framesSinceIrap = ++positionCount;
  position = (position + 1) % period;

  if (due.intra && !NeedsAnchorFirst(due)) {
    PlaceLayeredIntra(frame, positionCount);
    nextNonDroppablePts = timed ? frame.pts : frame.frameNumber;
  } else if (due.intra) {
    Place(kFrameP);
    anchorFlag = true;
    position = kGroup - (position & kGroup);
    TakeIdentifiers(position);
    temporalId = temporalId != 0;
  } else if (paced && (waited >= nonDroppableTicks || waited < 0)) {
    Place(kFrameP);
    anchorFlag = true;
    nextNonDroppablePts = SaturatingCast<int64_t>(nextNonDroppablePts + nonDroppableTicks);
    position = 0;
    TakeIdentifiers(position);
  } else {
    const bool anchor = position % kGroup == 0 || position >= kLongestPattern;
    const eFrameType middle = patternMode == kHierarchyLayeredP ? kFrameP : kFrameRefB;
    Place(anchor ? kFrameP : position % 2 != 0 ? OddPositionType() : middle);
    TakeIdentifiers(position);
    // Position 0 reached by counting alone is not a paced base frame. Level 1 gives it temporalId
    // 1 if there are layers, so it stays out of the base layer.
    if (timed && position == 0) {
      level = 1;
    }
    temporalId = timed ? std::min(params_.numTemporalLayers, level) : 0;
  }
}

}  // namespace vexo
