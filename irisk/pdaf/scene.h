// The scene of a channel: its three focus regions and, per measurement, the histograms of their
// tiles' defocus from which the controller's estimates come.
#pragma once

#include <cstddef>
#include <cstdint>

#include "irisk/pdaf/focus_output.h"
#include "irisk/pdaf/histogram.h"
#include "irisk/pdaf/region.h"

namespace irisk::PDAF {

class ROIManager;

/// What one measurement (0 the focus engine, 1 the correlation) says of the scene.
struct SceneInfo {
  static constexpr int kCategories = 3;  // default, tap, object

  int32_t lensPosition;  // at the last update; -1 after clear
  Histogram categoryAll[kCategories];
  Histogram categoryActive[kCategories];
  float objectWeight;  // 0 ... 1
  Histogram combinedAll;
  Histogram accumulatedAll;
  Histogram combinedActive;
  Histogram accumulatedActive;
  SceneDefocus defocus[3];  // at the scene percentile, at series 1's 60th, the larger
};

class Scene {
 public:
  static constexpr int kRegions = 3;

  Scene();
  virtual ~Scene() = default;

  void clear();
  void setRegion(int index, const Sensor& sensor, const Rect& clip, const Rect& rect, RoiType type,
                 bool reset);
  void setRegions(const Sensor& sensor, Intent intent, unsigned windowMode, const Rect& window,
                  ROIManager& roiManager, Rect& clipOut);
  /// The region whose next chunk the engine should process, or null.
  Region* getNextRegionToUpdate(const Rect& readout);
  void update(const FocusTuning& tuning, Intent intent, const Update& u, bool secondEstimate,
              bool lensOnly);
  void updateInFocusROI();
  void info(size_t channel) const;

  /// How one measurement's estimate is made.
  struct Flags {
    bool sparseRemoval;
    bool adaptive;
    bool useOffset;
  };
  /// The inputs of one estimate.
  struct Estimate {
    float percentile;  // negative: the weighted mean
    unsigned series;
    float pRef;
    float blend;
    float offset;
    uint32_t flare16;
    float fallback;
    uint8_t type;
  };

  /// Rebuilds measurement k's histograms and summaries from the regions' tiles.
  void updateInfo(Intent intent, const FrameInfo& frame, float zeroShift, uint32_t flare16,
                  float fallback, float percentile, const Flags& flags, unsigned k,
                  bool secondEstimate, SceneInfo& info);

  uint32_t debugFlags;
  Region regions[kRegions];
  SceneInfo sceneInfo[2];   // 0 the focus engine, 1 the correlation
  int32_t objectSize[4];    // tile counts x, y and their slow averages
  int32_t objectSizeRatio;  // 0 ... 256
  InFocusRoi inFocusRoi;
  int32_t accumulationWeight;  // -1 at construction

 private:
  static void Estimated(const SceneInfo& info, const Estimate& e, SceneDefocus& out);
};

}  // namespace irisk::PDAF
