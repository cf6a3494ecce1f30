// The tracker node behind the handle: its copy of the configuration and the work areas that one
// frame's steps share. Private to the tracker; the scene filter sees only trk_interface.h. All of
// it runs on the scene filter's task, one call at a time, and allocates only in init.
#pragma once

#include <cstdint>

#include "irisk/scene/tracker/trk_records.h"

namespace irisk {

/// Status words of the tracker's calls.
inline constexpr int32_t kAcTrkOk = 0;
inline constexpr int32_t kAcTrkBadArgument = -4;
inline constexpr int32_t kAcTrkBadState = -7;
inline constexpr int32_t kAcTrkBadLength = -8;

inline constexpr uint32_t kAcTrkReportCapacity = 21;  // entries of the handle's object list

class AcTrkNode {
 public:
  /// Checks and takes `config` (the built-in one when null), allocates the association scratch and
  /// makes `state` ready. Flags bit 0: detection-association-only mode.
  int32_t init(const AcTrkNodeConfig* config, uint32_t flags, AcTrkNodeState& state);
  /// Frees the association scratch.
  void releaseBuffers();

  int32_t getParams(const AcTrkNodeState& state, AcTrkParams& params) const;
  /// The per-slot views of the caller's four buffers, or -4 with nothing written when a buffer is
  /// missing or smaller than `params` asks.
  int32_t setUpNetBuffers(const AcTrkNetBufferPointers& pointers, const AcTrkParams& params,
                          AcTrkNetBuffers& buffers) const;

  /// Cleans up the detections of a detection frame, associates them with the tracks and makes the
  /// template and search crop jobs of every track.
  int32_t preProcess(uint32_t width, uint32_t height, const AcInputPyramidInfo& pyramid,
                     const AcFace* detections, uint32_t detectionCount, uint32_t flags,
                     AcTrkNodeState& state, const AcTrkNetBuffers* views,
                     AcTrkNetInputCropControls& controls);
  /// Gives the new and refreshed tracks the lowest free slots, or every track a new one in `full`.
  void reassignTrackIndsForFullTrackingMode(AcTrkObject* tracks, uint32_t newborn,
                                            uint32_t refreshed, uint32_t count, bool full) const;
  /// Places the search crop of every followed track; returns the highest slot with a job + 1.
  uint32_t genInstCropResizeCfgs(uint32_t width, uint32_t height, const AcInputPyramidInfo& pyramid,
                                 uint32_t flags, AcTrkObject* tracks, uint32_t newborn,
                                 uint32_t refreshed, uint32_t count, AcCropResizeCfg* jobs,
                                 uint32_t jobCount) const;

  /// Moves every followed track by its score map, drops lost and overlapping tracks and reports the
  /// rest into `out`. `count` holds the capacity of `out` on entry and the reported number after.
  int32_t postProcess(const BmBuffer* scoreMaps, uint32_t outputs, AcTrkNodeState& state,
                      AcFace* out, uint32_t& count);

  const AcTrkNodeConfig& config() const { return config_; }
  void setUseLowThresholds(bool use) { useLowThresholds_ = use; }
  bool useLowThresholds() const { return useLowThresholds_; }

 private:
  // The steps of one track's post-processing.
  void convertScoreMap(const BmBuffer& view);
  bool trackLost(AcTrkObject& track, uint32_t frameCounter, float peak, float divergence) const;
  void blendWindow(const AcTrkObject& track);
  float measureDivergence(AcTrkObject& track, uint32_t peakRow, uint32_t peakCol) const;
  bool yieldsToNewborn(const AcFace& moved) const;
  void collectReferenceRects(const AcTrkNodeState& state);
  void rescoreDetections(AcFace* detections, uint32_t count) const;

  uint32_t responseRows() const;

  uint8_t* assocScratch_;
  uint32_t assocScratchBytes_;
  float responseMap_[kAcTrkMaxScales * kAcTrkMaxScoreMapSize * kAcTrkMaxScoreMapSize];
  BmBuffer responseView_;
  BmBuffer referenceView_;
  AcTrkNodeConfig config_;
  AcDetRect referenceRects_[kAcTrkMaxTracks];
  uint32_t referenceRectCount_;
  bool useLowThresholds_;
};

/// What AcTrkCreate gives the caller, who treats it as opaque.
struct AcTrkHandle {
  AcTrkNode* node;
  AcTrkParams params;
  AcTrkNetBuffers netBuffers;  // the views that post-processing reads
  uint32_t objectCount;
  AcFace objects[kAcTrkReportCapacity];  // the gathered detections, then the reported tracks
};

}  // namespace irisk
