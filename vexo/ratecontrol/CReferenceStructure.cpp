#include "vexo/ratecontrol/CReferenceStructure.h"

#include <algorithm>

#include "vrm/log/report.h"

namespace vexo {

void CReferenceStructure::ClearAnchors() {
  lastAnchorType = kFrameI;
  bRunCount = 0;
  bRunSinceAnchor = 0;
}

void CReferenceStructure::ClearSpacing() {
  std::ranges::fill(spacingCount, 0);
  droppableCredit = 0;
}

bool CReferenceStructure::getIsThisFrameMarkedAsNonReference(const RCFrameInfo* FrameSettings,
                                                             int* nonRefAccumulator) {
  if (FrameSettings == nullptr) {
    return false;
  }
  const RCFrameInfo& frame = *FrameSettings;
  uint32_t& m_iFirstFrameNumber = clock_.m_iFirstFrameNumber;
  if (frame.keyFrame) {
    m_iFirstFrameNumber = frame.frameNumber;
  }
  VRM_ASSERT(FrameSettings->frameNumber >= m_iFirstFrameNumber);

  if (hierarchicalMode != kHierarchyNone) {
    return frame.frameType == kFrameB;
  }
  if (frame.frameType == kFrameP && frame.disposable && !savedParams.hierarchicalB) {
    *nonRefAccumulator = 1;
    return true;
  }
  const bool first = frame.frameNumber == m_iFirstFrameNumber;
  const bool timed = frame.timeScale != 0 && (first || frame.pts != 0);
  if (!timed || savedParams.nonDroppableFrameRate == kNotGiven) {
    if (frame.frameType == kFrameIdr) {
      *nonRefAccumulator = 0;
    }
    return frame.frameType == kFrameB && !savedParams.lowDelay;
  }
  const bool nonReference = SpendCredit(frame, first);
  *nonRefAccumulator |= nonReference;
  return nonReference;
}

// Time earns credit, and each reference spends as many frame intervals as lie between two frames at
// the non-droppable rate. Returns true for a frame that cannot afford to be one.
bool CReferenceStructure::SpendCredit(const RCFrameInfo& frame, bool first) {
  const uint32_t rate = savedParams.nonDroppableFrameRate;
  if (clock_.fpsEstimate - rate < 1 || (!first && clock_.durationAvg <= 0)) {
    droppableCredit = 0;
    return false;
  }
  const float price = clock_.fpsEstimate / rate;
  const float earned = clock_.fpsEstimate * clock_.durationInst / frame.timeScale;
  if (IsIOrIdrFrame(frame.frameType)) {
    droppableCredit =
        first ? droppableCredit + 1
              : (frame.keyFrame ? 1 : earned) + (rate == 1 ? 0 : droppableCredit - price);
    return false;
  }
  const bool reference = frame.frameType != kFrameB && rate != 1 && droppableCredit >= price;
  droppableCredit = earned + droppableCredit - (reference ? price : 0);
  return !reference;
}

uint32_t CReferenceStructure::getFrameIndexReferenceFrameL00(const RCFrameInfo* frame) {
  const bool advance = !frame->keepAnchorState;
  if (frame->frameType != kFrameB) {
    if (advance) {
      lastAnchorType = frame->frameType;
    }
    if (frame->frameType == kFrameIdr) {
      bRunCount = 0;
    }
    bRunSinceAnchor = 0;
    return 0;
  }
  if (advance && lastAnchorType == kFrameB) {
    ++bRunCount;
    ++bRunSinceAnchor;
  } else if (advance && lastAnchorType == kFrameP) {
    lastAnchorType = kFrameB;
    bRunCount = 1;
  }
  // With reordering, the newest reference lies in the future.
  return !savedParams.lowDelay && FollowsP();
}

uint32_t CReferenceStructure::getFrameIndexReferenceFrameL10(const RCFrameInfo* frame) const {
  return frame->frameType == kFrameB ? savedParams.lowDelay && FollowsP() : kNoReference;
}

uint32_t CReferenceStructure::List0(const RCFrameInfo& frame, uint32_t level) {
  uint32_t& count = spacingCount[level - 1];
  switch (frame.frameType) {
    case kFrameP:
      return ++count > level && savedParams.refSpacingP > level ? level : kNoReference;
    case kFrameIdr:
    case kFrameIntraRestart:
      count = 0;
      return kNoReference;
    case kFrameB:
      return List0OfB(level);
    default:
      return count > level ? level : kNoReference;
  }
}

uint32_t CReferenceStructure::List0OfB(uint32_t level) const {
  const uint32_t spacing = savedParams.refSpacingB0;
  const uint32_t count = spacingCount[level == 2 ? 1 : 0];
  if (spacing <= level || count < level) {
    return kNoReference;
  }
  switch (level) {
    case 1:
      return count == 1 ? 0 : 2;
    case 2:
      return count < spacing ? 0 : 3;
    default:
      return count < spacing ? count - 3 : 3;
  }
}

uint32_t CReferenceStructure::List1(const RCFrameInfo& frame, uint32_t level) const {
  if (frame.frameType != kFrameB || savedParams.refSpacingB1 <= level ||
      spacingCount[level - 1] < level) {
    return kNoReference;
  }
  return lastAnchorType == kFrameP   ? level
         : lastAnchorType == kFrameB ? bRunSinceAnchor + level
                                     : 0;
}

}  // namespace vexo
