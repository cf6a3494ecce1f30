// The regions of interest of the phase-detection path: their types, the entries that the ROI
// manager holds, and the mini map of object likelihood that the pixel-engine setup weighs tiles
// with.
#pragma once

#include <cstdint>

#include "base/layout.h"
#include "irisk/records/pdaf_geometry.h"

namespace irisk::PDAF {

/// A region's type; its high nibble is the ROI category (0 default, 1 tap, 2 object).
enum RoiType : uint8_t {
  kRoiNotSet = 0x00,
  kRoiDefault = 0x0F,
  kRoiTap = 0x1F,
  kRoiHumanFace = 0x20,
  kRoiHuman = 0x21,
  kRoiPet = 0x22,
  kRoiSaliency = 0x23,
};

inline constexpr unsigned RoiCategory(uint8_t type) { return type >> 4; }

/// "NOTSET", "DEFAULT", "TAP", "HUMAN_FACE", "HUMAN", "PET", "SALIENCY"; "TAP" for any other.
const char* RoiTypeName(uint8_t type);

/// The focusing intent: 0 video, 1 photo.
enum Intent : uint32_t {
  kIntentVideo = 0,
  kIntentPhoto = 1,
};

/// A small map of object likelihood over the image, one byte a cell.
struct MiniMap {
  static constexpr uint32_t kDataBytes = 6144;

  uint64_t camera;
  uint64_t frame;  // the detection it came with
  Vector2 size;    // cells per row, rows
  uint64_t rowBytes;
  Rect rect;     // the sensor area that the map covers
  uint8_t low;   // the cell value that weighs 0
  uint8_t high;  // the cell value that weighs 255
  uint8_t data[kDataBytes];

  /// Stores a map, as many whole rows of it as fit here and in the `dataBytes` that `data`
  /// holds; a map without cells, or wider than its rows, leaves the map cleared.
  void set(uint64_t camera, uint64_t frame, Vector2 size, uint64_t rowBytes, Rect rect, uint8_t low,
           uint8_t high, const uint8_t* data, uint64_t dataBytes);
  /// Clears the header, and the cells too when `all`.
  void clear(bool all);
};

}  // namespace irisk::PDAF
