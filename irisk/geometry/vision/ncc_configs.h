// The engine records of one frame of the cross-correlation filter: the resolution-key pass that
// finds key points in the second vision image, and the correlation pass that looks for each
// point's 16 x 16 neighbourhood of the second image in a 36 x 36 window of the first.
//
// Point positions travel packed as x + 8192 y. A key point comes as bits 0-10 x, 11-21 y, in the
// vision image's pixels, a quarter of the frame's.
#pragma once

#include <cstdint>

#include "irisk/abi/general_process_operations.h"

namespace irisk::ncc {

inline constexpr uint32_t kMaxPoints = 475;
inline constexpr uint32_t kTemplateSize = 16;
inline constexpr uint32_t kWindowSize = 36;
/// The vision images' pixels are a quarter of the frame's in each direction.
inline constexpr int32_t kFrameScale = 4;
/// The smallest image in which the key pass can place its 40-pixel border.
inline constexpr uint32_t kKeyBorder = 40;

struct sPoint {
  uint32_t x;
  uint32_t y;
};

/// The key pass for a W x H image; false for an image too small for it.
bool ResKeyConfigFill(uint32_t width, uint32_t height,
                      sCIspGeneralProcessGCPrimConf_KostrelResKey* record);
/// The correlation pass for `count` points of a W x H image.
void NccConfigFill(const sPoint* points, uint32_t count, uint32_t width, uint32_t height,
                   sCIspGeneralProcessGCPrimConf_NCC* record);

sPoint UnpackKeyPoint(uint32_t packed);
/// Where the template and the search window of a point start, packed as x + 8192 y; both kept
/// inside the image.
uint32_t TemplatePosition(const sPoint& p, uint32_t width, uint32_t height);
uint32_t WindowPosition(const sPoint& p);

/// The first word of a match record: the horizontal search code in bits 16-31, the vertical in
/// 0-15, in half vision pixels from the window's corner. The matched point in frame pixels.
void Track(const sPoint& key, uint32_t matchWord, int32_t* keyX, int32_t* keyY, int32_t* matchX,
           int32_t* matchY);

}  // namespace irisk::ncc
