// What the scene hands the focus controller, and what the controller hands the channel: the focus
// behaviour asked for, the scene's defocus summaries and the channel's per-frame output.
#pragma once

#include <cstdint>

#include "base/layout.h"
#include "irisk/pdaf/frame_info.h"
#include "irisk/records/pdaf_curves.h"
#include "irisk/records/pdaf_geometry.h"

namespace irisk::PDAF {

enum FocusingMode : uint32_t {
  kFocusingContinuous = 0,
  kFocusingLockWhenDone = 1,
};

enum FocusMethod : int32_t {
  kMethodNone = 0,
  kMethodPDAF = 1,
  kMethodCBAFOneShot = 2,
  kMethodCBAFPeakTracking = 3,
};

/// The focusing behaviour that the filter asks of a channel's controller.
struct FocusingBehavior {
  struct ContinuousMode {
    uint32_t minOnTargetDurationToBeStable;  // ms
  };
  struct LockWhenDoneMode {
    uint32_t timeLimit;        // ms
    uint32_t minScanCoverage;  // percent of a full scan
    uint32_t minOnTargetDurationToBeStable;
  };

  uint32_t focusingMode;  // FocusingMode
  int32_t focusMethods[2];
  uint8_t lensMotionSpeedHint;
  union {
    ContinuousMode continuousMode;
    LockWhenDoneMode lockWhenDoneMode;
  };

  /// Logs the behaviour.
  void print() const;
};

/// One defocus estimate of the scene.
struct SceneDefocus {
  uint8_t type;        // RoiType of the region it belongs to
  int32_t total;       // the tiles considered
  int32_t valid;       // the valid tile mass
  int32_t confidence;  // the sum of confidences
  float percentile;    // where the defocus lies in the accumulated histogram, 0 ... 100
  float defocus;
  uint32_t flareLevel;  // smoothed flare x 16
  uint8_t corrhisto;
};

/// The scene's in-focus region (56 bytes), copied verbatim into the output.
struct InFocusRoi {
  uint8_t type;  // RoiType of region 0
  uint8_t reserved[3];
  int32_t index;  // -1
  Rect regionRect;
  Rect inFocusRect;
  Rect third;  // always zero
};
ASSERT_SIZE(InFocusRoi, 56);

/// A channel's result of one frame.
struct Output {
  static constexpr int kSearchPositions = 32;

  int32_t status;  // 0 N/A, 1 NO_DATA, 2 TRACKING, 3 PENDING, 4 LOCKED
  FrameInfo frame;
  float curveAValue;
  int32_t focusPos;
  int32_t focusPosGoal;
  float targetPosition;
  int32_t curveBFloor;
  int32_t curveBValue;
  uint16_t controlWord;
  CurvePoint passThrough[8];
  uint32_t validTilePercent;
  uint32_t secondPercent;
  uint8_t focusStable;
  uint8_t forcedTrigger;
  uint8_t available;
  uint8_t searchPositions[kSearchPositions];  // terminated by 0 or 255
  int16_t searchPosCount;                     // entries with the terminator; 0: none
  uint8_t muteFocusHint;
  uint8_t marginalConfidence;
  uint32_t tileCount;
  uint8_t frameShiftMap;
  uint8_t pdResult;
  uint8_t correlationResult;
  uint8_t shiftMapResult;
  uint8_t averageWorkload;
  InFocusRoi inFocusRoi;
};

}  // namespace irisk::PDAF
