// The finger-occlusion detector "FOD": it compares the colour statistics of two cameras that look
// at the same scene and reports a high score when they disagree far more than their exposures
// explain, as when a finger covers part of one lens.
//
// Frames come in pairs, whatever their camera: the first accepted frame opens a pair, the next one
// closes it. Each camera's block statistics are resampled onto a 4 x 4 grid over the part of the
// scene that both see (camera 0 is cropped to the field of view of camera 1), log-encoded, and the
// two grids are compared once the exposure ratio between the cameras is within 3 % of the
// synchronised ratio that the controller gives. The result goes out on the channel's output as an
// `sFODResult`.
//
// Six channels, one input and one output each; all work runs on the filter's task, and the
// controller reaches it through the proxies below. SetSyncExposureRatio alone is a plain store
// from the controller's task.
#pragma once

#include <atomic>
#include <cstdint>

#include "irisk/abi/rect.h"
#include "irisk/records/fod_result.h"
#include "vrm/io/CMultiFilter.h"

namespace irisk {

struct sColourBlockStats;
struct sMetaData;

class FOD : public vrm::CMultiFilter {
 public:
  static constexpr uint64_t kStackSize = 2048;
  static constexpr unsigned kPlaneEntries = 768;  // statistics blocks that one camera's planes hold
  static constexpr unsigned kGrid = 4;            // the compared grid is kGrid x kGrid
  static constexpr unsigned kChannels = 4;        // statistics channels
  static constexpr float kDefaultSyncRatio = 2.8286f;
  /// The largest output grid that Resize2 takes, on either axis.
  static constexpr unsigned kMaxResizeOutput = 16;

  enum : int32_t { kCmdEnable = 0, kCmdEnableGet = 1 };

  FOD(const char* name, vrm::CObject* parent, int priority, uint64_t channels);
  ~FOD() override;

  // The proxies; each waits until the filter's task has run the command.
  int Enable(bool enable);
  int EnableGet(bool* enable);
  /// The exposure ratio (second camera to first) that the two cameras are synchronised to.
  void SetSyncExposureRatio(float ratio) { syncRatio_.store(ratio, std::memory_order_relaxed); }
  float SyncExposureRatio() const { return syncRatio_.load(std::memory_order_relaxed); }

  /// Area-weighted resampling of the sub-rectangle of `src` (srcColumns x srcRows, row by row)
  /// that `corners` give in fractions of it (top left, top right, bottom left, bottom right; each
  /// clamped to [0, 1] in place), into `dst` (outRows x outColumns), which the caller clears. 1
  /// when done; 0, with nothing written, when the corners are no axis-aligned rectangle or an
  /// output cell would be smaller than one source cell.
  static int Resize2(const float* src, uint16_t srcColumns, uint16_t srcRows, uint16_t outRows,
                     uint16_t outColumns, float* dst, float corners[4][2]);
  /// How far the first camera's grids (b) lie from the second's (a): three colour channels each,
  /// normalised by the fourth, after a one-row shift where that matches better and with each
  /// channel's mean removed. Changes the grids. 0 when a pointer is null.
  static unsigned OcclusionDetection(float* b0, float* b1, float* b2, float* b3, float* a0,
                                     float* a1, float* a2, float* a3, unsigned char columns,
                                     unsigned char rows);

  void Info() const override;

 protected:
  void ChannelStopped(uint64_t channel) override;
  void BufferProcessor(uint64_t input, uint64_t count, vrm::CBuffer** buffers, uint64_t length,
                       void* payload) override;
  int CmdProcessor(uint64_t type, uint64_t length, uint64_t room, void* arguments) override;

 private:
  using Grid = float[kGrid * kGrid];
  /// One camera's side of a pair: its copied statistics, its grids and its exposure.
  struct sCamera {
    float planes[kChannels][kPlaneEntries];
    Grid grid[kChannels];
    double gainProduct;
    uint64_t exposure;
  };

  void ResultPost(uint64_t channel, const sFODResult& result);
  bool WindowUpdate(uint64_t channel, const sColourBlockStats& stats, const sMetaData& meta);
  bool CropCorners(const sMetaData& meta, float corners[4][2]) const;
  bool CameraTake(const sColourBlockStats& stats, const uint8_t* plane, uint32_t planeLength,
                  const sMetaData& meta, sCamera& camera);
  void PairClose(uint64_t channel, const sMetaData& meta, uint32_t counter);
  void GridsClear();

  uint8_t enable_ = 0;
  uint16_t windowWidth_ = 0;  // of the last statistics window, for information
  uint16_t windowHeight_ = 0;
  uint8_t pairHalf_ = 0;           // 1 while the first frame of a pair is held
  sCamera second_{};               // camera index not 0
  sCamera first_{};                // camera index 0
  sFloatRect* windows_ = nullptr;  // each channel's statistics window, normalised
  uint64_t windowCount_ = 0;
  // The pairing record.
  int8_t previousTag_ = -1;  // none
  uint32_t resetCounter_ = 0;
  float lastScore_ = 0;
  uint8_t lastLevel_ = 0;
  uint8_t resultValid_ = 0;
  std::atomic<float> syncRatio_{kDefaultSyncRatio};
};

}  // namespace irisk
