// The last stage of every attention frame: how far the chosen face is by the latest depth map
// (the median of a grid over the face's middle, smoothed over time), the depth sensor's status
// held for a while, the depth and obstruction bits of the engagement status, and the one hint
// (`uxStatus`) that the host shows the user. Its state before the frame travels in the results.
#pragma once

#include <cstdint>

#include "irisk/faces/detector/fd_decoder.h"
#include "irisk/faces/detector/fd_post_proc.h"
#include "irisk/faces/detector/fd_results.h"
#include "irisk/faces/detector/fw_detector_buffer.h"

namespace irisk {

struct FwDetectorUxFeedbackProcConfig {
  uint32_t imageHeight;
  uint32_t imageWidth;
  uint16_t depthMin;  // accepted depth values, after dropping the samples' three low bits
  uint16_t depthMax;
  float minValidFraction;  // share of the grid's samples that must be accepted
};
static_assert(sizeof(FwDetectorUxFeedbackProcConfig) == 16);

/// The depth frame's status word: 0 none.
enum FwDetectorFpdStatus : uint32_t {
  kFpdStatusNone = 0,
  kFpdStatusDepthMode1 = 1,
  kFpdStatusOther = 2,  // a depth mode other than 1; held, it marks the face unmeasurable
};

/// `uxStatus` codes.
enum : uint32_t {
  kUxNone = 0,
  kUxClose = 2,
  kUxTooFar = 4,
  kUxCameraObstructed = 64,
  kUxPose = 1024,
  kUxLowerFaceOccluded = 2048,
};

/// Engagement-status bits that this stage adds.
inline constexpr uint32_t kEngageDepthStatusHeld = 0x200;

/// The grid of depth samples across the face's middle.
inline constexpr uint32_t kUxGrid = 28;
/// Time-code ticks after which a held distance or status expires, and beyond which a depth map
/// is too old to measure.
inline constexpr uint64_t kUxHoldTicks = 3000000;
inline constexpr uint64_t kUxDepthAgeTicks = 600000;

class FwDetectorUxFeedbackProc {
 public:
  FwDetectorUxFeedbackProc() = default;
  FwDetectorUxFeedbackProc(const FwDetectorUxFeedbackProc&) = delete;
  FwDetectorUxFeedbackProc& operator=(const FwDetectorUxFeedbackProc&) = delete;

  bool start(const FwDetectorUxFeedbackProcConfig& config, bool singleFrameMode,
             SysPlatformId platform);
  /// One frame: `depth` shows 16-bit samples (null `data`: no depth map), `depthTime` and `now`
  /// are ISP time codes, `status` the depth frame's status. Always true.
  bool process(const FwDetectorBuffer& depth, uint64_t depthTime, uint64_t now, uint32_t status,
               const sCIspFwDetectorFace& face, const sCIspFwDetectorOdResults& od,
               sCIspFwDetectorADResults& results);
  /// The median accepted depth across the box's middle, or 0 when too few samples are accepted.
  float computeDepthDistance(const FwDetectorBuffer& depth, const sCIspFwDetectorFace& box);

  uint32_t imageWidth = 0;
  uint32_t imageHeight = 0;
  uint16_t depthMin = 0;
  uint16_t depthMax = 0;
  float minValidFraction = 0.0f;
  uint8_t singleFrameMode = 0;
  uint8_t haveLastFace = 0;
  uint8_t lastFace[kFwDetectorFaceHead] = {};  // `selected` to `orientation` of the last face
  uint64_t lastFaceTime = 0;                   // depth time of that measurement
  FwDetectorDblExpFilter distanceFilter;
  float heldDistance = -1.0f;  // -1.0: none
  uint32_t heldStatus = 0;
  uint64_t lastDistanceTime = 0;
  uint64_t lastStatusTime = 0;
  SysPlatformId platform = 0;
  uint16_t samples[2 * kUxGrid * kUxGrid] = {};

 private:
  /// The distance through the temporal filter, which restarts when the face moved or the last
  /// measurement is old.
  float smoothDistance(float d, uint64_t depthTime, const sCIspFwDetectorFace& face);
  static uint32_t pickHint(float d, const sCIspFwDetectorFace& face,
                           const sCIspFwDetectorOdResults& od,
                           const sCIspFwDetectorADResults& results);
};

}  // namespace irisk
