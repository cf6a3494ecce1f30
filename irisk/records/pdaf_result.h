// The phase-detection result of one channel and frame, `CPDAFResult`: the payload of a buffer that
// the phase-detection filter posts to the contrast-focus filter. 30274 bytes, no pointers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/layout.h"
#include "irisk/records/pdaf_curves.h"

namespace irisk {

namespace PDAF {

/// What a result says about focus. TRACKING and PENDING move the lens; the others end a move.
enum Status : uint32_t {
  kStatusNotAvailable = 0,
  kStatusNoData = 1,
  kStatusTracking = 2,
  kStatusPending = 3,
  kStatusLocked = 4,
};

}  // namespace PDAF

inline constexpr unsigned kPdafBlendPoints = 8;
inline constexpr uint32_t kPdafResultBytes = 30274;

// Its length is not a multiple of 4, so the record is packed: copy a field out before taking its
// address.
struct PACKED CPDAFResult {
  uint64_t channel;
  uint32_t status;      // PDAF::Status
  uint32_t frameIndex;  // low 32 bits
  float curveAValue;    // the confidence weight; -1 marks an invalid result
  uint16_t focusPos;
  uint16_t focusPosGoal;  // where a move ends when the status ends it
  float targetPosition;   // the estimated in-focus lens position
  uint16_t curveBFloor;   // the smallest step of a move, 0 for none
  uint16_t curveBValue;   // the largest step of a move, 0 for none
  uint16_t controlWord;
  uint8_t reserved0[2];
  PDAF::CurvePoint passThrough[kPdafBlendPoints];  // blend factor over distance to the target
  uint16_t validTilePercent;
  uint16_t secondPercent;
  uint8_t focusStable;  // the lens has stayed on the target long enough
  uint8_t forcedTrigger;
  uint8_t searchPositions[32];  // lens positions suggested for a contrast search
  uint16_t searchPosCount;
  uint8_t forced;
  uint8_t marginalConfidence;
  uint8_t reserved1[2];
  uint8_t inFocusRoi[56];
  uint8_t debugRecord[25912];
  uint8_t focusMap[4144];
  int32_t regionRect[4];  // x, y, width, height
  uint16_t afeVerticalMode;
};
ASSERT_OFFSET(CPDAFResult, status, 8);
ASSERT_OFFSET(CPDAFResult, curveAValue, 16);
ASSERT_OFFSET(CPDAFResult, focusPosGoal, 22);
ASSERT_OFFSET(CPDAFResult, targetPosition, 24);
ASSERT_OFFSET(CPDAFResult, curveBFloor, 28);
ASSERT_OFFSET(CPDAFResult, controlWord, 32);
ASSERT_OFFSET(CPDAFResult, passThrough, 36);
ASSERT_OFFSET(CPDAFResult, focusStable, 104);
ASSERT_OFFSET(CPDAFResult, searchPositions, 106);
ASSERT_OFFSET(CPDAFResult, searchPosCount, 138);
ASSERT_OFFSET(CPDAFResult, forced, 140);
ASSERT_OFFSET(CPDAFResult, inFocusRoi, 144);
ASSERT_OFFSET(CPDAFResult, debugRecord, 200);
ASSERT_OFFSET(CPDAFResult, focusMap, 26112);
ASSERT_OFFSET(CPDAFResult, regionRect, 30256);
ASSERT_OFFSET(CPDAFResult, afeVerticalMode, 30272);
ASSERT_SIZE(CPDAFResult, kPdafResultBytes);

}  // namespace irisk
