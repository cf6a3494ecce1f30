// Which frames are references, and which earlier frames each one refers to. Indices count back from
// the most recent reference. The picture buffers ask once for each frame, in the order declared.
#pragma once

#include <cstdint>

#include "vexo/ratecontrol/CFrameClock.h"
#include "vexo/ratecontrol/records.h"

namespace vexo {

class CReferenceStructure {
 public:
  /// Also tells `nonRefAccumulator` of frames that the host may drop.
  bool getIsThisFrameMarkedAsNonReference(const RCFrameInfo* FrameSettings, int* nonRefAccumulator);

  uint32_t getFrameIndexReferenceFrameL00(const RCFrameInfo* frame);
  uint32_t getFrameIndexReferenceFrameL10(const RCFrameInfo* frame) const;

  // The further references, or kNoReference.
  uint32_t getFrameIndexReferenceFrameL01(const RCFrameInfo* frame) { return List0(*frame, 1); }
  uint32_t getFrameIndexReferenceFrameL02(const RCFrameInfo* frame) { return List0(*frame, 2); }
  uint32_t getFrameIndexReferenceFrameL03(const RCFrameInfo* frame) { return List0(*frame, 3); }
  uint32_t getFrameIndexReferenceFrameL11(const RCFrameInfo* frame) { return List1(*frame, 1); }
  uint32_t getFrameIndexReferenceFrameL12(const RCFrameInfo* frame) { return List1(*frame, 2); }
  uint32_t getFrameIndexReferenceFrameL13(const RCFrameInfo* frame) { return List1(*frame, 3); }

  HIERARCHICAL_MODE getHierarchicalMode() const { return hierarchicalMode; }

 protected:
  void ClearAnchors();
  void ClearSpacing();

  sCRCInitParams savedParams = {};
  HIERARCHICAL_MODE hierarchicalMode = kHierarchyNone;
  CFrameClock clock_;

 private:
  static constexpr uint32_t kSpacingLevels = 3;

  bool SpendCredit(const RCFrameInfo& frame, bool first);
  uint32_t List0(const RCFrameInfo& frame, uint32_t level);
  uint32_t List0OfB(uint32_t level) const;
  uint32_t List1(const RCFrameInfo& frame, uint32_t level) const;
  bool FollowsP() const { return lastAnchorType == kFrameP || lastAnchorType == kFrameB; }

  eFrameType lastAnchorType = kFrameI;  // kFrameB while a run of B frames follows a P frame
  uint32_t bRunCount = 0;
  uint32_t bRunSinceAnchor = 0;
  uint32_t spacingCount[kSpacingLevels] = {};  // P frames since the picture buffer was emptied
  float droppableCredit = 0;                   // frame intervals since the last reference
};

}  // namespace vexo
