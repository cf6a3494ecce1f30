// The CPU side of the attention network's input: from the face's box the crop-and-resize order
// that the vision pipe executes and the window over which it measures the crop, from the measured
// mean and deviation the gain and offset that normalise the crop, and the quarter turns that set
// the crop upright before the network sees it. It also keeps the attention networks' tensor
// descriptions, which the post-processing takes over.
#pragma once

#include <cstdint>

#include "base/layout.h"
#include "irisk/faces/detector/fd_post_proc.h"
#include "irisk/faces/detector/fd_results.h"
#include "irisk/faces/detector/fw_detector_buffer.h"

namespace irisk {

inline constexpr uint32_t kAdMaxInputs = 7;
inline constexpr uint32_t kAdMaxOutputs = 2;
inline constexpr uint32_t kAdTensorNameBytes = 64;

/// The tensors of the attention and landmark networks.
struct FwDetectorAdPreProcParams {
  uint32_t inputCount;
  char inputNames[kAdMaxInputs][kAdTensorNameBytes];
  FwDetectorNetOutputDesc inputs[kAdMaxInputs];
  uint32_t attentionOutputCount;
  char attentionOutputNames[kAdMaxOutputs][kAdTensorNameBytes];
  FwDetectorNetOutputDesc attentionOutputs[kAdMaxOutputs];
  char landmarkInputName[kAdTensorNameBytes];
  FwDetectorNetOutputDesc landmarkInput;
  uint32_t landmarkOutputCount;
  char landmarkOutputNames[kAdMaxOutputs][kAdTensorNameBytes];
  FwDetectorNetOutputDesc landmarkOutputs[kAdMaxOutputs];
};
ASSERT_OFFSET(FwDetectorAdPreProcParams, inputs, 452);
ASSERT_OFFSET(FwDetectorAdPreProcParams, attentionOutputCount, 620);
ASSERT_OFFSET(FwDetectorAdPreProcParams, attentionOutputs, 752);
ASSERT_OFFSET(FwDetectorAdPreProcParams, landmarkInput, 864);
ASSERT_OFFSET(FwDetectorAdPreProcParams, landmarkOutputCount, 888);
ASSERT_OFFSET(FwDetectorAdPreProcParams, landmarkOutputs, 1020);
ASSERT_SIZE(FwDetectorAdPreProcParams, 1068);

/// The attention pre-processing configuration, a fixed byte image built into the firmware.
struct FwDetectorMtPreProcConfig {
  char version[8];
  uint8_t allowAspectRatioChange;  // 1: the two axes scale independently
  uint8_t uprightEnable;           // 0: the crop is copied as it is
  uint8_t reserved0[2];
  uint32_t imageHeight;  // the full-resolution image
  uint32_t imageWidth;
  uint32_t downsizedHeight;  // the downscaled image
  uint32_t downsizedWidth;
  uint32_t outputHeight;  // the crop
  uint32_t outputWidth;
  float inputMin;  // the normalised value mapped to 0
  float inputMax;  // the normalised value mapped to the top of the format's range
  uint8_t reserved1[56];
  FwDetectorAdPreProcParams params;
};
ASSERT_OFFSET(FwDetectorMtPreProcConfig, imageHeight, 12);
ASSERT_OFFSET(FwDetectorMtPreProcConfig, inputMin, 36);
ASSERT_OFFSET(FwDetectorMtPreProcConfig, params, 100);
ASSERT_SIZE(FwDetectorMtPreProcConfig, 1168);

/// One crop-and-resize order for the vision pipe.
struct FwDetectorCropResizeCfg {
  int32_t srcX;  // eighths of a source pixel
  int32_t srcY;
  uint32_t stepX;  // source step per destination pixel, 16.16
  uint32_t stepY;
  uint32_t scaleX;  // 16.16
  uint32_t scaleY;
  uint32_t dstX;  // destination pixels
  uint32_t dstY;
  uint32_t dstWidth;
  uint32_t dstHeight;
  uint8_t upscaleX;  // 1 when that axis is enlarged
  uint8_t upscaleY;
};

/// The vision pipe's statistics window over the crop, in destination pixels.
struct FwDetectorAdPreProcMmsCfg {
  uint32_t x;
  uint32_t y;
  uint32_t width;
  uint32_t height;
  uint32_t range;  // low half the smallest, high half the largest value counted
};

/// The value range the statistics count: 0 to 4095.
inline constexpr uint32_t kAdMmsRange = 0x0FFF0000;

/// The normalisation v = base + ((s + offset) x gain + 2048) >> 12, clipped to [low, high].
struct FwDetectorAdPreProcGocCfg {
  uint16_t gain;  // 4.12
  int32_t offset;
  int32_t base;
  uint16_t low;
  uint16_t high;
};

class FwDetectorMtPreProc {
 public:
  virtual ~FwDetectorMtPreProc() = default;
  virtual bool processBuffers(const sCIspFwDetectorFace& face, FwDetectorBuffer* buffers,
                              uint32_t count) = 0;

  /// Copies the configuration. False for platform 0, an empty input range or no input.
  bool start(const FwDetectorMtPreProcConfig& config, SysPlatformId platform);
  /// The tensor descriptions of the configuration.
  bool getParams(FwDetectorAdPreProcParams& params) const;

  /// The crop of `box` and its statistics window. `fullResolution` says whether the crop is taken
  /// from the full-resolution image (true) or from the downscaled one.
  bool generateCropResizeMmsCfgs(const sCIspFwDetectorBoundingBox& box, bool& fullResolution,
                                 FwDetectorCropResizeCfg& crop,
                                 FwDetectorAdPreProcMmsCfg& window) const;
  /// A square around the box, its two axes scaled independently onto the whole output.
  bool generateCropResizeCfg(const sCIspFwDetectorBoundingBox& box, bool& fullResolution,
                             FwDetectorCropResizeCfg& crop) const;
  /// The same square at one scale, the part inside the image placed where it falls.
  bool generateCropResizeCfgNoAspectRatioChange(const sCIspFwDetectorBoundingBox& box,
                                                bool& fullResolution,
                                                FwDetectorCropResizeCfg& crop) const;

  /// Mean and deviation of 14-bit samples from the statistics of their 12-bit values.
  static void computeMeanStddev(uint32_t count, uint64_t sum, uint64_t sumOfSquares, float& mean,
                                float& deviation);
  void generateGocParam(float mean, float deviation, uint32_t pixelFormat,
                        FwDetectorAdPreProcGocCfg& goc) const;
  /// Turns the 16-bit crop upright for a face of `orientation`. An orientation outside 1 to 4 is
  /// refused (false, destination untouched) unless turning is disabled, when it is copied.
  bool rotateUpright(const FwDetectorBuffer& source, uint32_t orientation,
                     FwDetectorBuffer& destination) const;

  const FwDetectorMtPreProcConfig& config() const { return config_; }

 protected:
  FwDetectorMtPreProcConfig config_{};
};

/// The pre-processing that the attention container creates.
class FwDetectorMtPreProcAdSimple : public FwDetectorMtPreProc {
 public:
  FwDetectorMtPreProcAdSimple() = default;
  bool processBuffers(const sCIspFwDetectorFace& face, FwDetectorBuffer* buffers,
                      uint32_t count) override;
};

}  // namespace irisk
