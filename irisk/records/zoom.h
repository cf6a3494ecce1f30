// The zoom record that the controller builds for a capture filter, and the multi-camera form that
// hands one record to each camera of a synchronised group.
//
// The record is made of eight parts, each with its change flag: the capture filter copies a
// flagged part into its pending zoom state for the next frame, or, with `wholeRecord` set, stages
// the whole record for the next streaming start.
#pragma once

#include <cstdint>

#include "base/layout.h"
#include "irisk/abi/rect.h"

namespace irisk {

/// The parts of `sZoomParam`, by the index of their change flag.
enum eZoomParamPart : uint8_t {
  kZoomPartSensorCrop = 0,     // `sensorCrop`: the sensor's readout window
  kZoomPartFrontEndCrop = 1,   // `frontEndCrop`: the capture filter's output crop
  kZoomPartFesCrop = 2,        // `fesCrop` and the FES output size
  kZoomPartBesCrops = 3,       // `besCrops`, `previewCrop2` and `residualCrops`
  kZoomPartYccCrops = 4,       // `yccCrop` and `previewCrop4`
  kZoomPartFaceDetection = 5,  // `fdWindow` and `fdParams`
  kZoomPartCascadeSizes = 6,   // copied without a pending flag
  kZoomPartCascadeCrops = 7,   // likewise
  kZoomPartCount = 8,
};

struct sZoomSize {
  uint32_t width;
  uint32_t height;
};

struct sZoomParam {
  // The controller sets flag 0 when the sensor crop may change and flag 5 when the face-detection
  // parameters are valid; flags 1-4 are always set, 6 and 7 only with the auxiliary-scaler
  // cascade.
  uint8_t partChanged[kZoomPartCount];
  // The controller writes its cascade-present byte here (1 with the cascade); the capture core
  // reads the byte as its split phase-detection zoom flag, which it acts on only on chip 9.
  uint8_t splitPdZoom;
  uint8_t reserved0[3];
  sCIspRect sensorCrop;
  sCIspRect frontEndCrop;
  sCIspRect fesCrop;
  // Sizes of at most 16 bits, each in a 32-bit word: the capture core takes the low halves.
  uint32_t fesOutputWidth;
  uint32_t fesOutputHeight;
  sCIspRect besCrops[2];  // outputs 0 and 1
  sCIspRect previewCrop2;
  // With the cascade, output 1 is cropped from output 0's scaled image: the scaled sizes of
  // outputs 0 and 1 and the capture output's size, then the inner crops of outputs 0 and 1 and
  // {0, 0, capture output size}. Zero without the cascade.
  sZoomSize cascadeScaledSizes[3];
  sCIspRect cascadeInnerCrops[3];
  sCIspRect yccCrop;
  sCIspRect previewCrop4;
  sBTRect fdWindow;
  uint32_t fdParams[2];
  sCIspRect residualCrops[3];  // outputs 0, 1 and 2 (capture): the part the residual factor keeps
  // Set: the capture filter stages the whole record for the next streaming start instead of
  // applying it part by part. The controller writes the low bit of its apply flag here.
  uint8_t wholeRecord;
  uint8_t yccZoom;  // the channel's YCC-zoom byte; the capture core keeps it beside the record
  uint16_t pendingOutputFactors[2];  // 1/1024; carried into the frame's metadata
  uint16_t reserved1;
  uint32_t sequence;  // the channel's zoom sequence number; carried into the frame's metadata
};
ASSERT_OFFSET(sZoomParam, splitPdZoom, 8);
ASSERT_OFFSET(sZoomParam, sensorCrop, 12);
ASSERT_OFFSET(sZoomParam, frontEndCrop, 28);
ASSERT_OFFSET(sZoomParam, fesCrop, 44);
ASSERT_OFFSET(sZoomParam, fesOutputWidth, 60);
ASSERT_OFFSET(sZoomParam, besCrops, 68);
ASSERT_OFFSET(sZoomParam, cascadeScaledSizes, 116);
ASSERT_OFFSET(sZoomParam, cascadeInnerCrops, 140);
ASSERT_OFFSET(sZoomParam, yccCrop, 188);
ASSERT_OFFSET(sZoomParam, fdWindow, 220);
ASSERT_OFFSET(sZoomParam, fdParams, 236);
ASSERT_OFFSET(sZoomParam, residualCrops, 244);
ASSERT_OFFSET(sZoomParam, wholeRecord, 292);
ASSERT_OFFSET(sZoomParam, yccZoom, 293);
ASSERT_OFFSET(sZoomParam, pendingOutputFactors, 294);
ASSERT_OFFSET(sZoomParam, sequence, 300);
ASSERT_SIZE(sZoomParam, 304);

/// One camera's entry of a synchronised zoom; the command carries up to four.
struct sMultiCamZoomCmdParam {
  uint8_t channel;
  uint8_t reserved[3];
  sZoomParam zoom;
};
ASSERT_OFFSET(sMultiCamZoomCmdParam, zoom, 4);
ASSERT_SIZE(sMultiCamZoomCmdParam, 308);

inline constexpr unsigned kMultiCamZoomEntries = 4;

}  // namespace irisk
