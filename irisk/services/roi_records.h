// The records of the region-of-interest service: what the face and scene detectors publish per
// frame, the display nodes that other producers leave for the debug overlay, and the saliency map.
// The detectors fill these byte for byte, so their layouts are fixed here. Rectangles are
// fractions of the frame (0 to 1); colours are overlay colour numbers.
#pragma once

#include <cstdint>

#include "base/layout.h"
#include "irisk/abi/rect.h"
#include "irisk/services/overlay_colours.h"

namespace irisk {

/// The kinds of ROI record; each has a ring per channel.
enum _eROIIndex : uint32_t {
  ROI_INDEX_0 = 0,          // drawn by the overlay
  ROI_INDEX_FD = 1,         // face-detection results, read by the control loops
  ROI_INDEX_FACE_META = 2,  // the face-detection metadata manager's faces
};
inline constexpr uint32_t kROIKinds = 3;

enum eDisplayID : uint32_t {
  DISPLAY_ID_AF_WINDOWS = 0,
  DISPLAY_ID_PDAF_OBJECTS = 1,
  DISPLAY_ID_FOCUS_ROI = 2,
  DISPLAY_ID_KEYPOINTS = 3,
  DISPLAY_ID_AE_TRACKING = 4,
};
inline constexpr uint32_t kROIDisplays = 5;
inline constexpr uint32_t kROISlots = 6;
inline constexpr uint32_t kROIItems = 16;
inline constexpr uint32_t kROIExtraItems = 10;
inline constexpr uint32_t kROIDisplayItems = 32;
inline constexpr uint32_t kSaliencyMapBytes = 4480;

/// One detected face (or other primary region). The second rectangle lies in `secondaryRect[0]`
/// under record layout 0 and in `secondaryRect[1]` otherwise.
struct _sROIItem {
  uint32_t id;
  sFloatRect rect;
  sFloatRect secondaryRect[2];
  uint8_t reserved0[2];
  uint8_t showSecondary;
  uint8_t reserved1;
  float score;  // below -200 the item is not drawn
  uint8_t reserved2[28];
  _eColor colour;
  _eColor secondaryColour;
  uint8_t isFace;
  uint8_t reserved3[3];
};
ASSERT_OFFSET(_sROIItem, rect, 4);
ASSERT_OFFSET(_sROIItem, secondaryRect, 20);
ASSERT_OFFSET(_sROIItem, showSecondary, 54);
ASSERT_OFFSET(_sROIItem, score, 56);
ASSERT_OFFSET(_sROIItem, colour, 88);
ASSERT_SIZE(_sROIItem, 100);

/// One detected object; drawn only as a secondary rectangle, placed by the record's layout.
struct _sROIItemObject {
  uint32_t id;
  uint32_t objectClass;
  sFloatRect rect[2];
  uint8_t showSecondary;
  uint8_t reserved0[3];
  float score;
  _eColor colour;
};
ASSERT_OFFSET(_sROIItemObject, rect, 8);
ASSERT_OFFSET(_sROIItemObject, showSecondary, 40);
ASSERT_OFFSET(_sROIItemObject, colour, 48);
ASSERT_SIZE(_sROIItemObject, 52);

struct _sROIInfoNode {
  uint8_t layout;  // where the items' second rectangles lie
  uint8_t reserved0[3];
  uint32_t ownerChannel;  // the channel the producer ran for
  uint64_t timeStamp;     // ISP time code of the frame
  uint32_t frameNumber;
  uint32_t itemCount;  // at most kROIItems are read
  int32_t selectedItem;
  uint32_t reserved1;
  uint32_t channel;  // the slot the record is filed under
  float reserved2[4];
  _sROIItem items[kROIItems];
  uint8_t reserved3[72];
  uint32_t selectedExtra;
  uint32_t extraCount;  // at most kROIExtraItems are read
  _sROIItemObject extras[kROIExtraItems];
  uint32_t reserved4;
};
ASSERT_OFFSET(_sROIInfoNode, ownerChannel, 4);
ASSERT_OFFSET(_sROIInfoNode, timeStamp, 8);
ASSERT_OFFSET(_sROIInfoNode, itemCount, 20);
ASSERT_OFFSET(_sROIInfoNode, channel, 32);
ASSERT_OFFSET(_sROIInfoNode, items, 52);
ASSERT_OFFSET(_sROIInfoNode, extraCount, 1728);
ASSERT_OFFSET(_sROIInfoNode, extras, 1732);
ASSERT_SIZE(_sROIInfoNode, 2256);

struct sROIDisplayItem {
  float x, y, width, height;
  _eColor colour;
};
ASSERT_SIZE(sROIDisplayItem, 20);

struct sROIDisplayNode {
  uint64_t timeStamp;  // ISP time code; 0 for an empty node
  uint64_t count;      // at most kROIDisplayItems are drawn
  sROIDisplayItem items[kROIDisplayItems];
};
ASSERT_OFFSET(sROIDisplayNode, items, 16);
ASSERT_SIZE(sROIDisplayNode, 656);

/// The scene detector's salient boxes and its map of saliency, one byte a cell, rows `mapStride`
/// bytes apart.
struct sROISaliencyNode {
  uint64_t timeStamp;
  uint32_t frameNumber;
  uint32_t channel;
  uint32_t reserved0;
  uint32_t boxCount;  // 0 to 2
  uint32_t id;
  sFloatRect boxes[2];
  float score;
  uint32_t reserved1;
  uint16_t mapWidth;
  uint16_t mapHeight;
  uint16_t mapStride;
  uint8_t mapValid;
  uint8_t reserved2;
  uint32_t reserved3;
  uint8_t map[kSaliencyMapBytes];
  uint8_t reserved4[640];
};
ASSERT_OFFSET(sROISaliencyNode, boxCount, 20);
ASSERT_OFFSET(sROISaliencyNode, boxes, 28);
ASSERT_OFFSET(sROISaliencyNode, mapWidth, 68);
ASSERT_OFFSET(sROISaliencyNode, mapValid, 74);
ASSERT_OFFSET(sROISaliencyNode, map, 80);
ASSERT_SIZE(sROISaliencyNode, 5200);

}  // namespace irisk
