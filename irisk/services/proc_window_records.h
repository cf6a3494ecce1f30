// The geometry of a camera channel's pipeline, one frame at a time: which crop each stage takes
// of the grid before it, and the size each scaler makes of its crop. The processing-window
// service keeps these records, and maps rectangles between the grids ("domains") through them.
#pragma once

#include <cstdint>

#include "irisk/abi/rect.h"
#include "irisk/records/gdc_config.h"

namespace irisk {

/// A crop is a rectangle in the grid of the stage before it; x and y are read signed.
using sProcWindowRect = sBTRect;
using sProcWindowSize = sRectSize;

/// The crops of a record, and the grid each lies in.
enum eProcWindowCrop : uint32_t {
  PROC_WINDOW_CROP_RAW = 0,                 // raw frame window, in the sensor domain
  PROC_WINDOW_CROP_ISP_INPUT = 1,           // of the raw frame; includes the ISP input's origin
  PROC_WINDOW_CROP_FES = 2,                 // the FSCL's input, of the ISP input in FHS units
  PROC_WINDOW_CROP_SCL0 = 3,                // of the FSCL output
  PROC_WINDOW_CROP_SCL1 = 4,                // of the FSCL output, or of scaler 0's with the cascade
  PROC_WINDOW_CROP_CAPTURE = 5,             // of the FSCL output
  PROC_WINDOW_CROP_BES_VIRTUAL = 6,         // scaler 0's, in the virtual-crop space (size 5)
  PROC_WINDOW_CROP_YCC0 = 7,                // of the FSCL output; its size is size 6
  PROC_WINDOW_CROP_YCC1 = 8,                // of the FSCL output; its size is size 7
  PROC_WINDOW_CROP_SCL3 = 9,                // of the FSCL output
  PROC_WINDOW_CROP_SCL4 = 10,               // of the FSCL output or the virtual-crop space
  PROC_WINDOW_CROP_VISION_RES = 11,         // of the FSCL output, or of scaler 0's
  PROC_WINDOW_CROP_PDE = 12,                // of the vision resize output, or as crop 11
  PROC_WINDOW_CROP_VISION_RAW_RESIZE = 13,  // of the grid the vision paths take
  PROC_WINDOW_CROP_VISION_RAW_RESIZE2 = 14,  // of the raw-resize output (size 12)
  PROC_WINDOW_CROP_SCL0_OUTPUT = 15,         // of scaler 0's output (size 2)
};
inline constexpr unsigned kProcWindowCrops = 16;

/// The output sizes of a record.
enum eProcWindowSize : uint32_t {
  PROC_WINDOW_SIZE_SENSOR = 0,  // the extent of the sensor domain
  PROC_WINDOW_SIZE_FSCL_OUTPUT = 1,
  PROC_WINDOW_SIZE_SCL0 = 2,
  PROC_WINDOW_SIZE_SCL1 = 3,
  PROC_WINDOW_SIZE_CAPTURE = 4,
  PROC_WINDOW_SIZE_BES_VIRTUAL = 5,  // the virtual-crop space, centred in the FSCL output
  PROC_WINDOW_SIZE_YCC0 = 6,
  PROC_WINDOW_SIZE_YCC1 = 7,
  PROC_WINDOW_SIZE_SCL3 = 8,
  PROC_WINDOW_SIZE_SCL4 = 9,
  PROC_WINDOW_SIZE_VISION_RES = 10,
  PROC_WINDOW_SIZE_PDE = 11,
  PROC_WINDOW_SIZE_VISION_RAW_RESIZE = 12,
  PROC_WINDOW_SIZE_VISION_RAW_RESIZE2 = 13,
};
inline constexpr unsigned kProcWindowSizes = 14;

/// The grids that a rectangle can be mapped between. 15 is no grid: a rectangle from it is empty,
/// and one mapped to it comes out empty.
enum eProcWindowDomain : uint32_t {
  PROC_WINDOW_DOMAIN_SENSOR = 0,               // extent size 0
  PROC_WINDOW_DOMAIN_RAW = 1,                  // crop 0
  PROC_WINDOW_DOMAIN_ISP_INPUT = 2,            // the ISP input window inside crop 0
  PROC_WINDOW_DOMAIN_FHS = 3,                  // the ISP input, x and width by the FHS factor
  PROC_WINDOW_DOMAIN_FSCL_OUTPUT_SBS = 4,      // the FSCL output, halved under SBS
  PROC_WINDOW_DOMAIN_FSCL_OUTPUT = 5,          // size 1, made of crop 2
  PROC_WINDOW_DOMAIN_SCL0 = 6,                 // size 2, of crop 3 (or 6 in the virtual-crop space)
  PROC_WINDOW_DOMAIN_SCL1 = 7,                 // size 3, of crop 4
  PROC_WINDOW_DOMAIN_CAPTURE = 8,              // size 4, of crop 5
  PROC_WINDOW_DOMAIN_YCC0 = 9,                 // crop 7, unscaled
  PROC_WINDOW_DOMAIN_YCC1 = 10,                // crop 8, unscaled
  PROC_WINDOW_DOMAIN_SCL3 = 11,                // size 8, of crop 9
  PROC_WINDOW_DOMAIN_SCL4 = 12,                // size 9, of crop 10
  PROC_WINDOW_DOMAIN_VISION_RES = 13,          // size 10, of crop 11
  PROC_WINDOW_DOMAIN_PDE = 14,                 // size 11, of crop 12
  PROC_WINDOW_DOMAIN_VISION_RAW_RESIZE = 16,   // size 12, of crop 13
  PROC_WINDOW_DOMAIN_VISION_RAW_RESIZE2 = 17,  // size 13, of crop 14
};

/// How vision pipe 0 is fed; 1 routes the vision paths through scaler output 0.
enum eVisionPipe0Config : uint32_t {};
inline constexpr eVisionPipe0Config kVisionPipe0FromScaler0{1};

/// How the PDE path is fed: 0 behind the vision resize, 1 beside it, from the same grid.
enum ePDEPipelineConfig : uint32_t {};
inline constexpr ePDEPipelineConfig kPdeBehindVisionResize{0};
inline constexpr ePDEPipelineConfig kPdeBesideVisionResize{1};

/// The channel's lens; 2 is one whose distortion the mapping follows.
enum eLensType : uint32_t {};
inline constexpr eLensType kLensTypeDistorting{2};

/// One frame's geometry.
struct sProcWindowRectDatabase {
  uint32_t frameNumber;  // kProcWindowEmptyFrame: an empty ring entry
  sProcWindowRect crops[kProcWindowCrops];
  sProcWindowSize sizes[kProcWindowSizes];
  sFloatRect normalizedCrops[kProcWindowCrops];  // in the sensor's extent; 13 and 14 never made
  eVisionPipe0Config visionPipe0Config;
  ePDEPipelineConfig pdePipelineConfig;
  bool sbsEnable;            // the video path's SBS mode
  bool sbsStillEnable;       // the still path's
  bool fhsEnable;            // the ISP input at half horizontal resolution
  bool sbsFsclScale;         // under SBS, the FSCL scales only when this is set
  bool fsclEnable[2];        // video, still
  sBTRect ispInputCrop;      // its origin is added to crop 1
  bool auxSclCascadeEnable;  // scaler output 1 is fed from scaler output 0
  bool gdcEnable;            // distortion correction applied to this frame
  bool besVirtualCropEnable;
  bool gdcAppliedVideo;  // the mapping follows the lens distortion (video, still)
  bool gdcAppliedStill;
  float gdcStrengthVideo;  // percent
  float gdcStrengthStill;
};
inline constexpr uint32_t kProcWindowEmptyFrame = 0xFFFFFFFF;

/// The question and answer of the distortion model: a sensor-domain rectangle and its image.
struct sGdcMapInfo {
  uint32_t sensorWidth;
  uint32_t sensorHeight;
  uint16_t verticalShift;  // binning: 0 or 1
  uint16_t horizontalShift;
  float x;
  float y;
  float width;
  float height;
  uint8_t inverse;  // 1: from the corrected side back
  float resultX;    // whole numbers
  float resultY;
  float resultWidth;
  float resultHeight;
};

}  // namespace irisk
