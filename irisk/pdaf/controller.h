// The focus controller of a channel: from the scene's two defocus estimates it decides the focus
// status, the lens target, when focus is stable, when contrast focus must take over, and the
// lock-when-done scan.
#pragma once

#include <cstdint>

#include "irisk/pdaf/focus_output.h"
#include "irisk/pdaf/roi_types.h"
#include "irisk/records/pdaf/focus_tuning.h"

namespace irisk::PDAF {

class Controller {
 public:
  /// One row of the thresholds, two per intent.
  struct Params {
    int32_t intent;
    int32_t minLightLevel;  // the row serves frames at or above it
    int32_t confidenceEnter;
    int32_t confidenceAbort;
    int32_t tilesEnter;
    int32_t tilesAbort;
    uint8_t dutyCycleScans;
  };

  Controller();
  virtual ~Controller() = default;

  void reset();
  void setFocusingBehavior(uint64_t time, const FocusingBehavior& behaviour);
  /// One frame: `primary` tracks, `secondary` feeds the correlation flow. Times in ms.
  Output run(const FocusTuning& tuning, bool lockRequest, Intent intent, const FrameInfo& frame,
             const SceneDefocus& primary, const SceneDefocus& secondary, int tiles, uint64_t time);

  // The two steps of a run, then the correlation flow.
  void begin(const Params& params, const FocusTuning::Control& control, Intent intent,
             bool lockRequest, const FrameInfo& frame, const SceneDefocus& primary, int tiles,
             uint64_t time, Output& out);
  void update(const Params& params, Intent intent, const FrameInfo& frame,
              const SceneDefocus& primary, uint64_t time, Output& out);
  void correlationFlow(const FocusTuning::Control& control, Intent intent, const FrameInfo& frame,
                       const SceneDefocus& primary, const SceneDefocus& secondary, Output& out);

  uint8_t debugFlags;  // bit 6 the state log, bit 7 the correlation-flow log
  FocusingBehavior behaviour;
  uint64_t inFocusStartTime;  // 0: not in focus
  int32_t inFocusPosition;    // -1 after construction
  uint8_t fallbackInProgress;
  uint64_t dutyCycleCount;
  uint64_t dutyCycleLimit;
  uint64_t lockRequestTime;
  uint8_t lockYieldToFallback;
  uint8_t lockDidYieldToFallback;
  uint8_t lockCompleted;
  int32_t lockScanGoal;  // tiles
  int32_t lockScanRemaining;
  uint8_t forced;
  float filteredConfidence;  // -1: unset
  float filteredValidTiles;  // -1: unset
  float defocusHistory[15];
  uint32_t frameCounter;
  uint32_t triggerCount;
  float stableHistory[6];
  uint32_t stableCount;
  int32_t minConf;
  int32_t minValid;
  int32_t totalConf;
  int32_t totalValid;
  int32_t max;
  int32_t min;
  int32_t range;
  int32_t max_stable;
  int32_t min_stable;

 private:
  // The steps of an update after the fallback call: the focusing mode's own, then the frame's
  // end, which filters the confidence and judges it marginal.
  void LockWhenDoneUpdate(const FrameInfo& frame, bool useFallback, bool inFallback,
                          uint64_t inFocusDuration, uint64_t time, Output& out);
  /// The modes without a lock: continuous focus's stable flag and status, then the duty cycle,
  /// which holds the lens (true) while it runs.
  bool UnlockedModeUpdate(const FrameInfo& frame, bool dutyCycle, uint64_t inFocusDuration,
                          Output& out);
  void FrameEnd(const FrameInfo& frame, const SceneDefocus& primary, float confAbort,
                int32_t tilesAbort, bool inFallback, Output& out);
  void ClearCorrelationState();
  static void InitOutput(const FocusTuning::Control& control, const FrameInfo& frame, Output& out);
  static void BuildSweep(int lensPosition, bool up, Output& out);
  static void LogSweep(unsigned channel, Intent intent, const Output& out);
};

}  // namespace irisk::PDAF
