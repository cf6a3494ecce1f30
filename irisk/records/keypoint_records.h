// The vision keypoint detector's loop: what the detector reports for a frame, and the
// configuration record that the keypoint filter hands on for the next frame.
//
// The two are tied by the configuration sequence: a record carries sequence n, the detector
// reports the sequence its frame was detected with, and only a frame of the current sequence
// moves the configuration on.
#pragma once

#include <cstdint>

#include "base/layout.h"

namespace irisk {

inline constexpr unsigned kKeypointBlocks = 25;  // a 5 x 5 grid, row by row
inline constexpr unsigned kKeypointGrid = 5;
inline constexpr unsigned kKeypointMaxKeys = 4096;
/// The detector's key array starts at most this far behind its header.
inline constexpr uint32_t kKeypointMaxKeyOffset = 16448;

/// The configuration for the next frame: the payload of a keypoint output buffer.
struct sKeypointConfigRecord {
  uint32_t sequence;
  uint16_t thresholds[kKeypointBlocks];          // for the next frame
  uint16_t previousThresholds[kKeypointBlocks];  // as the detector reported them
  uint8_t nextResponseShift;
  uint8_t nextKeyOutShift;
  uint8_t currentResponseShift;
  uint8_t currentKeyOutShift;
};
ASSERT_OFFSET(sKeypointConfigRecord, thresholds, 4);
ASSERT_OFFSET(sKeypointConfigRecord, previousThresholds, 54);
ASSERT_OFFSET(sKeypointConfigRecord, nextResponseShift, 104);
ASSERT_SIZE(sKeypointConfigRecord, 108);

/// The header of the detector's output for one frame; its keys follow at `keyArrayOffset` bytes
/// behind the header, one word each (keypoint_word).
struct sVisionKeypointOutput {
  uint32_t reserved0;
  uint32_t clipCount;  // responses that saturated
  uint32_t keyCount;
  uint16_t blockKeyCounts[kKeypointBlocks];
  uint16_t blockThresholds[kKeypointBlocks];
  uint16_t startX;
  uint16_t startY;
  uint16_t blockWidth;
  uint16_t blockHeight;
  uint8_t responseShift;
  uint8_t keyOutShift;
  uint8_t keySizeShift;  // a key's box has the side 16 >> keySizeShift
  uint8_t reserved1;
  uint32_t sequence;  // the configuration the frame was detected with
  uint32_t keyArrayOffset;
};
ASSERT_OFFSET(sVisionKeypointOutput, clipCount, 4);
ASSERT_OFFSET(sVisionKeypointOutput, keyCount, 8);
ASSERT_OFFSET(sVisionKeypointOutput, blockKeyCounts, 12);
ASSERT_OFFSET(sVisionKeypointOutput, blockThresholds, 62);
ASSERT_OFFSET(sVisionKeypointOutput, startX, 112);
ASSERT_OFFSET(sVisionKeypointOutput, blockWidth, 116);
ASSERT_OFFSET(sVisionKeypointOutput, responseShift, 120);
ASSERT_OFFSET(sVisionKeypointOutput, keySizeShift, 122);
ASSERT_OFFSET(sVisionKeypointOutput, sequence, 124);
ASSERT_OFFSET(sVisionKeypointOutput, keyArrayOffset, 128);
ASSERT_SIZE(sVisionKeypointOutput, 132);

/// A key word: x in bits 0-10, y in 11-21, the sign in bit 22, the magnitude (0-511) in 23-31.
namespace keypoint_word {
constexpr uint32_t X(uint32_t key) { return key & 0x7FF; }
constexpr uint32_t Y(uint32_t key) { return (key >> 11) & 0x7FF; }
constexpr bool Negative(uint32_t key) { return ((key >> 22) & 1) != 0; }
constexpr uint32_t Magnitude(uint32_t key) { return key >> 23; }
constexpr uint32_t Make(uint32_t x, uint32_t y, bool negative, uint32_t magnitude) {
  return (x & 0x7FF) | (y & 0x7FF) << 11 | uint32_t{negative} << 22 | magnitude << 23;
}
}  // namespace keypoint_word

}  // namespace irisk
