// The multi-scale noise reduction's configuration as algorithm control reports it for a picture
// size and a number of levels: the geometry of each level's strips and planes. The image flow sizes
// its noise-reduction scales and the multi-scale back end's scratch from it.
#pragma once

#include <cstdint>

#include "base/layout.h"

namespace irisk {

inline constexpr unsigned kMsMbnrLevels = 6;       // levels 0 to 5
inline constexpr unsigned kMsMbnrSizedLevels = 5;  // levels 0 to 4 carry their dimensions

struct sMsMbnrM$ConfigInfo {
  uint8_t flags[kMsMbnrLevels - 1];
  uint8_t levelCount;
  uint16_t stripLines[kMsMbnrLevels];  // lines of a level's strip
  uint16_t reserved;
  uint32_t lineBytes[kMsMbnrLevels];  // bytes of a line of each level
  uint16_t height[kMsMbnrSizedLevels];
  uint16_t width[kMsMbnrSizedLevels];
  uint16_t deepestHalfHeight;  // half the height of the deepest level
  uint16_t reserved2;
};
ASSERT_OFFSET(sMsMbnrM$ConfigInfo, levelCount, 5);
ASSERT_OFFSET(sMsMbnrM$ConfigInfo, stripLines, 6);
ASSERT_OFFSET(sMsMbnrM$ConfigInfo, lineBytes, 20);
ASSERT_OFFSET(sMsMbnrM$ConfigInfo, height, 44);
ASSERT_OFFSET(sMsMbnrM$ConfigInfo, width, 54);
ASSERT_OFFSET(sMsMbnrM$ConfigInfo, deepestHalfHeight, 64);
ASSERT_SIZE(sMsMbnrM$ConfigInfo, 68);

}  // namespace irisk
