// What the capture core keeps of a camera's zoom and processing windows: the zoom record that the
// frames take and one staged for the next streaming start, the windows and crops that each frame
// makes of it, the split phase-detection readout's switch, and the windows that the controller
// gives. All of it is used on the serving task.

#pragma once

#include <cstdint>

#include "irisk/abi/rect.h"
#include "irisk/records/zoom.h"

namespace irisk {

/// The capture core's zoom state; the core takes it in as a base.
struct sCaptureCoreZoomState {
 protected:
  // The zoom record that the frames take, and one staged whole for the next streaming start.
  sZoomParam zoom_ = {};
  sZoomParam zoomStaged_ = {};
  bool zoomPending_ = false;
  sCIspRect sensorWindow_ = {};  // what the sensor reads out
  sCIspRect ispInputCrop_ = {};  // the part of the window that holds the image region
  sCIspRect frontEndCrop_ = {};  // zero: the whole ISP input, in binned columns
  sCIspRect outputCrop_ = {};
  uint16_t outputSize_[2] = {};                // the front-end scaler's output
  sCIspRect zoomWindow_ = {0, 0, 1000, 1000};  // thousandths of the picture
  bool zoomWindowFromHost_ = false;            // a sensor window came since the windows were reset
  bool splitPdEnabled_ = false;
  uint64_t splitPdRequestTime_ = 0;  // time code of the last split-PD request
  uint32_t zoomSifrSkipRatio_ = 0;   // the ratio that the readout window was last computed for

  // The windows that the controller gives: the 1x front-end scaler crop, the FSCL window and its
  // output, and the processing windows by type.
  sBTRect fesCrop1x_ = {};
  sBTRect fsclRect_ = {};
  uint32_t fsclSize_ = 0;  // width in the low half, height in the high half
  struct sProcOutput {
    sBTRect rect;
    sRectSize size;
    sRectSize offset;
    sRectSize scaled;
    sRectSize final;
  };
  struct sProcWindows {
    sBTRect inputCrop;
    sRectSize inputSize;  // the active size
    sProcOutput outputs[3];
    sBTRect fesRect;
    sRectSize fesSize;
    sBTRect rects[2];  // types 5 and 6
  };
  sProcWindows procWindows_ = {};

 public:
  /// The record that the next frame takes, if one is pending.
  const sZoomParam* StagedZoom() const { return zoomPending_ ? &zoomStaged_ : nullptr; }
  /// The zoom record that the frames take part by part.
  const sZoomParam& ZoomRecord() const { return zoom_; }
  const sProcWindows& ProcWindows() const { return procWindows_; }
};

}  // namespace irisk
