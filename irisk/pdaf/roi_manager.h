// The ROI manager of a channel: the default and tap regions and the detected objects of the
// frame, tracked from frame to frame, from which it chooses the regions that the scene tiles.
#pragma once

#include <cstdint>

#include "irisk/pdaf/roi_types.h"
#include "irisk/records/pdaf/focus_tuning.h"
#include "irisk/records/pdaf_geometry.h"

namespace irisk::PDAF {

class ROIManager {
 public:
  static constexpr int kMaxObjects = 10;

  struct Roi {
    uint8_t type;  // RoiType
    Rect rect;     // sensor pixels
    float detectionScore;
    uint8_t eligible;
  };

  struct Object {
    uint8_t type;  // 0 ends the list
    Rect rect;
    float detectionScore;
    uint8_t eligible;
    int32_t score;  // tracking score
    uint8_t selected;
    uint8_t excluded;
  };

  ROIManager();
  virtual ~ROIManager() = default;

  /// This frame's objects; n = 0 clears the list.
  void setObjects(int n, const Roi* rois);
  void applyObjectSizeConstraint(const FocusTuning& tuning);
  /// The prioritised regions (at most maxRois) and the sensor window to read.
  int get(const FocusTuning& tuning, unsigned windowMode, const Rect& window, int maxRois, Roi* out,
          Rect& clipOut);
  Roi getDefault(Vector2 minSize, Vector2 maxSize, const Rect& window) const;

  uint64_t channel;
  uint32_t reserved;
  uint32_t intent;  // 1 at construction
  Roi defaultRoi;   // type 0x0F
  Roi userRoi;      // type 0x1F
  Object objects[kMaxObjects];
  uint32_t enabledKinds;  // bit k: object kind k
  Rect visibleRect;
  MiniMap miniMap;
};

}  // namespace irisk::PDAF
