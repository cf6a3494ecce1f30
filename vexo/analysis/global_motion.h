// Finds a pan in the low-resolution motion histogram, so that the full search can follow it.
#pragma once

#include <cstdint>

#include "vexo/analysis/LowResMeStats.h"

namespace vexo {

struct _globalMotionDetector_t {
  struct Peak {
    int16_t x;  // low-resolution samples
    int16_t y;
    uint32_t count;
  };

  // The caller's: the picture in whole macroblocks' worth of samples, and an eSearchRange.
  int32_t width;
  int32_t height;
  uint32_t rangeMode;

  // From the statistics.
  int32_t horizontalSum;
  int32_t verticalSum;
  uint32_t zeroMotionCount;
  Peak peaks[kMotionPeaks];

  // The result: a vector that lies inside the moved window, and the move in steps of 16.
  int16_t predictorY;
  int16_t predictorX;
  int16_t windowY;
  int16_t windowX;
};

/// Unpacks the motion histogram of reference slot 0 or 1.
void load_parameters(_globalMotionDetector_t* detector, const LowResMeStats& stats, uint32_t slot);

/// Fills in the result. Motion that too little of the picture shares counts as none.
void get_global_mv_params(_globalMotionDetector_t* detector);

}  // namespace vexo
