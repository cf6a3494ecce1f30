// Decoding of the detector network's quantised outputs into candidate boxes. For each feature
// level and anchor the search starts on the most pooled copy of the objectness map and descends
// into a cell's four children only while the cell passes the objectness threshold, so only the
// neighbourhoods of objects reach the finest map; there the classes are scored and a box, a roll
// and a yaw decoded. The caller owns every buffer; nothing is allocated. Not reentrant on one
// stack.
#pragma once

#include <cstdint>

#include "irisk/scene/nodes/scene_node_configs.h"
#include "irisk/scene/nodes/scene_records.h"

namespace irisk {

/// One cell of one objectness output waiting to be examined.
struct AcLocation {
  uint32_t objIndex;  // which objectness output, counted from 0 among them (slot - 24)
  uint32_t col;
  uint32_t row;
};

/// The decoder's work list, a bounded stack; a push onto a full stack is dropped.
struct AcLocationStack {
  AcLocation* entries;
  int32_t capacity;
  int32_t top;  // -1 when empty
};

/// A decoded box, converted in place into an AcDetRect by the node afterwards.
struct AcDetBboxCoderRect {
  float x0;  // corners as fractions of the network input, not clamped
  float y0;
  float x1;
  float y1;
  uint32_t classId;
  float score;  // class probability
  float roll;   // degrees; 0 unless a face from a square anchor
  float yaw;
  uint8_t squareAnchor;
  float sortKey;  // 1 - score plus the centre's distance from the anchor's, in anchor sizes
};

inline constexpr unsigned kAcDetClassViews = 12;  // two per level when every level is split
inline constexpr unsigned kAcDetObjViews = 18;

/// Views of one frame's outputs, each with its dequantisation factor.
struct AcDetOutputViews {
  BmBuffer cls[kAcDetClassViews];
  BmBuffer offsets[kAcDetMaxLevels];
  BmBuffer roll[kAcDetMaxLevels];
  BmBuffer yaw[kAcDetMaxLevels];
  BmBuffer obj[kAcDetObjViews];
  float clsScale[kAcDetClassViews];
  float offsetsScale[kAcDetMaxLevels];
  float rollScale[kAcDetMaxLevels];
  float yawScale[kAcDetMaxLevels];
  float objScale[kAcDetObjViews];
};

/// Decodes every level into `out` (at most `capacity` records) and returns the number written.
/// `scoreLogit` holds the logits of the active threshold table, and `lowThresholds` says which
/// table that is. The scratch views are float rows of one element per roll or yaw bin. The
/// configuration must keep a plain level's class channels to between one and six foreground
/// matches with none after the sixth, and have no split levels past a main class count of 6.
uint32_t acDetBboxCoderDecodeAll(const AcDetNodeConfig& config, const float* scoreLogit,
                                 const AcDetOutputViews& views, const float* anchorW,
                                 const float* anchorH, uint32_t numAnchors, bool lowThresholds,
                                 AcDetBboxCoderRect* out, uint32_t capacity,
                                 const BmBuffer& rollScratch, const BmBuffer& yawScratch,
                                 AcLocationStack* stack);

/// bmHeapsort comparison: 1 when the first record's sort key is greater, so that the sort orders
/// by ascending key, best first.
int acDetDecodeKeyCompare(const void* first, const void* second);

}  // namespace irisk
