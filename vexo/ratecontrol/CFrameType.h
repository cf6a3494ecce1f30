// Decides, in display order, what each frame becomes. I and IDR frames follow a schedule in time
// and one in frames; between them runs a pattern: plain runs of B frames, temporal layers, or
// hierarchical B frames. The final pass of a multi-pass encode looks ahead instead, and puts I
// frames on scene changes.
#pragma once

#include <cstdint>

#include "vexo/ratecontrol/AdaptiveB.h"
#include "vexo/ratecontrol/MPQueue.h"
#include "vexo/ratecontrol/records.h"

namespace vexo {

class CFrameType {
 public:
  void init(const sCFrameTypeInitParams* ctrl);
  bool IsInitialised() const { return initialised; }
  void Uninitialise() { initialised = false; }

  void UpdateFpsAndDuration(float fps, float duration);

  /// At the next I frame, layers of B frames become layers of P frames.
  void SetTransitionToPOnly(bool transition) { transitionToPOnly = transition; }

  // Both also set the frame's `framesSinceIrap`.
  FrameTypeDecision FrameType(RCFrameInfo* frame, uint32_t* lowDelayOut, AdaptiveB& adaptive,
                              bool multiPass);
  FrameTypeDecision FrameType(RCFrameInfo* frame, uint32_t* lowDelayOut,
                              const LookAheadQueue& queue, VEXO_VIDEO_CODEC_TYPE codec);

  /// 0 to 3, from the first pass's records up to the next scene.
  uint32_t LookAheadBFrames(const LookAheadQueue& queue, VEXO_VIDEO_CODEC_TYPE codec) const;

 private:
  static constexpr uint32_t kHintIdr = 2;
  static constexpr uint32_t kGroup = 4;  // frames from one P frame of a hierarchy to the next
  static constexpr uint32_t kLongestPattern = 8;

  /// When the last frame of a kind was, or should have been.
  struct sLastIntra {
    int64_t frame;
    int64_t pts;
  };
  struct sDue {
    bool intra;
    bool idr;
  };
  /// What is left of a planned run of the look-ahead decider.
  enum ePlan : uint8_t {
    kPlanNone,
    kPlanRefBThenBThenP,
    kPlanBThenP,
    kPlanP,
    kPlanRefBThenB,
    kPlanB,
    kPlanGroup,      // B, reference B, B, P
    kPlanOpenGroup,  // the same without the P frame
  };

  // CFrameType.cpp
  void Restart(RCFrameInfo& frame, AdaptiveB& adaptive);
  void SetKeyInterval(int32_t timeScale);
  void FollowTimeScale(int32_t timeScale);
  sDue WhatIsDue(const RCFrameInfo& frame, bool multiPass) const;
  void ApplyAdaptiveChange(uint32_t frameNumber, AdaptiveB& adaptive);
  uint32_t BCountInForce() const { return adaptive_ ? adaptiveBCount : params_.bFrames; }
  void StartRun();
  void DecidePlain(RCFrameInfo& frame, const sDue& due);
  void PlacePlainIntra(RCFrameInfo& frame, const sDue& due);
  void AdvanceSchedule(sLastIntra& last, const RCFrameInfo& frame, bool forced) const;
  FrameTypeDecision Decision() const;

  // CFrameTypeLayers.cpp
  void DecideLayered(RCFrameInfo& frame, const sDue& due, AdaptiveB& adaptive);
  uint32_t ChoosePeriod(uint32_t frameNumber, AdaptiveB& adaptive);
  uint32_t CountSinceIrap(const RCFrameInfo& frame) const;
  void PlaceByTime(RCFrameInfo& frame, const sDue& due, uint32_t count, uint32_t period);
  void PlaceByCounting(RCFrameInfo& frame, const sDue& due, uint32_t period);
  bool NeedsAnchorFirst(const sDue& due) const;
  void PlaceLayeredIntra(RCFrameInfo& frame, uint32_t count);
  eFrameType OddPositionType() const;
  void Place(eFrameType type);
  void TakeIdentifiers(uint32_t patternPosition);

  // CFrameTypeLookAhead.cpp
  void StartLookAhead(const _S_VEXO_MultiPassStats& record, HIERARCHICAL_MODE layerMode);
  void FollowPlan(uint32_t framesToIrap);
  void PlaceIrap(uint32_t frameNumber, const _S_VEXO_MultiPassStats& record);
  void ChooseBCount(const LookAheadQueue& queue, VEXO_VIDEO_CODEC_TYPE codec);
  bool IsGopOpen() const;
  void AlignPosition();
  void PlanRun(uint32_t framesToIrap, HIERARCHICAL_MODE layerMode);

  /// The frame after an I frame of a low-delay stream is a P frame. All streams share the flag.
  static inline bool anchorFollows = false;

  bool initialised = false;
  sCFrameTypeInitParams params_ = {};
  bool adaptive_ = false;
  HIERARCHICAL_MODE patternMode = kHierarchyNone;
  bool transitionToPOnly = false;

  int32_t lastTimeScale = 0;
  int64_t keyIntervalTicks = 0;
  int64_t keyIntervalTicksEarly = 0;  // a little less, against jitter
  double durationTicks = 0;
  uint32_t lastKeyRequest = 0;
  sLastIntra lastI_ = {};
  sLastIntra lastIdr_ = {};
  uint32_t lastIdrOrder_ = 0;  // where it really was
  int64_t nextNonDroppablePts = 0;

  // The current frame.
  eFrameType decidedType = kFrameNone;
  uint32_t typeHint = 0;
  bool anchorFlag = false;
  bool followsAnchor_ = false;
  uint16_t temporalId = 0;
  uint16_t level = 0;

  // The current run.
  bool inBRun = false;
  uint32_t bRemaining = 0;
  uint32_t bEmitted = 0;
  uint32_t adaptiveBCount = 0;
  uint32_t position = 0;        // in the pattern
  uint32_t positionCount = 0;   // frames since the last IDR frame, as are the next two
  uint32_t positionBase = 0;    // at the last I frame
  uint32_t positionAnchor = 0;  // at the last P frame of the lowest layers

  // The look-ahead decider.
  ePlan plan_ = kPlanNone;
  uint32_t next_irap_display_order = 0;
  uint32_t next_scene_display_order = 0;
  uint32_t scenePFrames_ = 0;
  uint32_t blocks8x8_ = 0;
};

}  // namespace vexo
