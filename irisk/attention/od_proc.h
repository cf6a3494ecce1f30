// Object detection on the whole downscaled frame, for frames without a face: the resize order
// that shrinks the frame to the network's input, and the score made of the network's 32 x 32 grid
// of "covered" cells, smoothed over time, from which the frame counts as obstructed.
#pragma once

#include <cstdint>

#include "base/layout.h"
#include "irisk/attention/ad_pre_proc.h"
#include "irisk/faces/detector/fd_decoder.h"
#include "irisk/faces/detector/fd_post_proc.h"
#include "irisk/faces/detector/fd_results.h"
#include "irisk/faces/detector/fw_detector_buffer.h"

namespace irisk {

struct FwDetectorOdPreProcConfig {
  char version[8];
  uint32_t imageHeight;  // the full-resolution image
  uint32_t imageWidth;
  uint32_t downsizedHeight;  // the image that the network's input is made from
  uint32_t downsizedWidth;
  char inputName[kAdTensorNameBytes];
  FwDetectorNetOutputDesc input;  // rows and width are the resize destination
};
ASSERT_OFFSET(FwDetectorOdPreProcConfig, inputName, 24);
ASSERT_SIZE(FwDetectorOdPreProcConfig, 112);

struct FwDetectorOdPostProcConfig {
  char version[8];  // copied into every result
  uint32_t imageHeight;
  uint32_t imageWidth;
  char outputName[kAdTensorNameBytes];
  FwDetectorNetOutputDesc output;
  float cellThreshold;   // probability from which a cell counts
  float scoreThreshold;  // score from which the frame counts as detected
  float inputMin;        // range of the quantised output
  float inputMax;
};
ASSERT_OFFSET(FwDetectorOdPostProcConfig, output, 80);
ASSERT_OFFSET(FwDetectorOdPostProcConfig, cellThreshold, 104);
ASSERT_SIZE(FwDetectorOdPostProcConfig, 120);

/// The start checks that the object-detection and feedback stages share: a known platform and a
/// full-resolution image of some size. Logs what fails.
bool fwDetectorStartChecks(SysPlatformId platform, uint32_t imageWidth, uint32_t imageHeight);

/// The grid of the object-detection output.
inline constexpr uint32_t kOdGrid = 32;

class FwDetectorOdPreProc {
 public:
  bool start(const FwDetectorOdPreProcConfig& config, SysPlatformId platform);
  /// The resize of the whole downscaled image onto the network's input.
  bool process(FwDetectorCropResizeCfg& crop) const;

  FwDetectorOdPreProcConfig config{};
  SysPlatformId platform = 0;
};

class FwDetectorOdPostProc {
 public:
  FwDetectorOdPostProc() = default;
  FwDetectorOdPostProc(const FwDetectorOdPostProc&) = delete;
  FwDetectorOdPostProc& operator=(const FwDetectorOdPostProc&) = delete;

  bool start(const FwDetectorOdPostProcConfig& config, bool singleFrameMode,
             SysPlatformId platform);
  /// The frame's verdict from the network output at ISP time `timeCode`; a null `data` means the
  /// output is absent (score -1.0). Always true.
  bool process(const FwDetectorBuffer& output, uint64_t timeCode,
               sCIspFwDetectorOdResults& results);
  /// The fraction of the output's cells whose probability reaches `cellThreshold`.
  float computeOdScore(const FwDetectorBuffer& output, float cellThreshold);

  FwDetectorOdPostProcConfig config{};
  FwDetectorBuffer probabilities;  // over `scratch`
  float scratch[kOdGrid * kOdGrid] = {};
  uint8_t singleFrameMode = 0;
  uint64_t lastTime = 0;  // ISP time of the previous smoothed frame; 0 none
  uint64_t elapsed = 0;
  FwDetectorDblExpFilter filter;  // the score over frames
  SysPlatformId platform = 0;
};

}  // namespace irisk
