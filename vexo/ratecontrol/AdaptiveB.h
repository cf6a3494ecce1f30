// Learns from the coded frames how many B frames a run should have: fewer when there is much
// motion, or when many blocks are badly predicted.
#pragma once

#include <cstdint>
#include <optional>

#include "vexo/abi/types.h"

namespace vexo {

class AdaptiveB {
 public:
  struct sFrameStats {
    SliceType sliceType;
    uint32_t markedBlocks;  // coded intra
    uint32_t totalBlocks;
    int32_t sumA;  // of the horizontal motion of `sampleBlocks`
    int32_t sumB;  // and of the vertical
    uint32_t sampleBlocks;
    uint32_t stillBlocks;
    uint32_t order;     // in display order
    uint32_t refOrder;  // HEVC: of the first reference
  };

  void Init(uint32_t maxBFrames, uint32_t adaptBPocDelay, bool enable, VEXO_VIDEO_CODEC_TYPE type);
  void UpdateStats(const sFrameStats& stats);

  bool IsEnabled() const { return enabled; }
  void SetCurrent(uint32_t bFrames) { currentB = bFrames; }

  /// The newest count that is due at a frame, if any. Changes wait a few frames, so that the result
  /// does not depend on how far the hardware has got.
  std::optional<uint32_t> TakeChange(uint32_t frameNumber);

 private:
  static constexpr uint32_t kMaxDelay = 5;
  static constexpr uint32_t kChanges = 8;
  static constexpr uint32_t kMotionHistory = 4;

  struct sMotion {
    uint32_t x;
    uint32_t y;
    uint32_t blocks;
  };
  /// Percentages of marked blocks, the newest first; -1 for none.
  struct sMetrics {
    int8_t p[2] = {-1, -1};
    int8_t b[3] = {-1, -1, -1};
    int8_t pMetricMin = -1;
    int8_t bMetricMin = -1;
  };
  struct sChange {
    uint32_t order;
    uint32_t bFrames;
  };

  uint32_t Distance(const sFrameStats& stats);
  sMotion AverageMotion(const sFrameStats& stats, uint32_t distance);
  uint32_t ChooseForHevc(const sFrameStats& stats, const sMotion& motion) const;
  void QueueChange(uint32_t order);

  bool enabled = false;
  VEXO_VIDEO_CODEC_TYPE codec = VEXO_VIDEO_CODEC_AVC;
  uint32_t maxB = 0;
  uint32_t currentB = 0;
  uint32_t changeDelay = kMaxDelay;
  uint32_t lastAnchorOrder = 0;
  uint32_t prevAnchorOrder = 0;
  sMetrics metrics_;
  sMotion history_[kMotionHistory] = {};
  sChange changes_[kChanges] = {};
  uint32_t changesRead_ = 0;
  uint32_t changesWritten_ = 0;
};

/// How hard a stretch of video is to predict.
struct sPredictability {
  uint32_t motionX;  // per block and frame
  uint32_t motionY;
  int32_t pMetric;  // percent of badly predicted blocks in P frames
  int32_t bMetric;  // and in B frames
};

/// 0 to 3.
uint32_t BFramesForAvc(const sPredictability& video);

/// Whether a hierarchy of three B frames still pays.
bool KeepsHierarchyForHevc(const sPredictability& video);

}  // namespace vexo
