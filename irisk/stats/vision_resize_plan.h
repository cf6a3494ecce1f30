// How the vision block brings a crop of the raw frame down to the small output: the
// pre-processing subsampler halves it by a level in each direction (factor codes for two and more
// halvings), the resizer scales what is left. The levels come from the crop-to-output ratio; a
// width above 4096 is halved once more before anything else. One frame size of the infrared
// camera takes a fixed setting.
//
// Pure; any task may use it.
#pragma once

#include <cstdint>

#include "irisk/abi/rect.h"

namespace irisk {

/// What the frame and the filter's settings give the plan.
struct sVisionResizeInput {
  uint32_t width;  // of the raw frame
  uint32_t height;
  sBTRect crop;
  uint16_t outputWidth;  // never 0
  uint16_t outputHeight;
  bool altSubsample;       // the alternative levels, for frames of pixel type 0
  uint32_t pixelTypeWord;  // the frame's vision pixel type
};

/// The calls that the plan makes on the pre-processing stage and the resizer, with their values.
struct sVisionResizePlan {
  bool fixed;  // the infrared camera's fixed setting: the resizer takes its eight values as given
  uint8_t pixelType;    // PreProcessingConfig's first value
  uint8_t subsampling;  // and its second
  uint8_t levelX;       // halvings before the resizer
  uint8_t levelY;
  uint8_t factorX;  // the subsampler's factor codes
  uint8_t factorY;
  bool wide;           // the input is wider than 4096
  uint32_t srcWidth;   // the resizer's source
  uint32_t srcHeight;  // (13 bits each in the block)
  float x, y, w, h;    // the crop in the resizer's source
  bool enlargeX;       // the resizer's modes
  bool enlargeY;
  uint32_t fixedValues[8];  // start x, y, scale x, y, inverse x, y, output width, height
};

sVisionResizePlan VisionResizePlan(const sVisionResizeInput& input);

}  // namespace irisk
