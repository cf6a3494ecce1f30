/*
 * Works out how to scale the frame onto the network's input and turns the network's output into a
 * detected flag and a score. Each stage has to be started with its configuration before use; the
 * pre-processing then only computes from that, while the post-processing also carries a filter and
 * the last frame time from call to call. An output passes through dequantisation, sigmoid, cell
 * count and, outside single-frame mode, the filter before it meets the score threshold.
 */
#include "irisk/attention/od_proc.h"

#include <cmath>
#include <cstring>

#include "base/arithmetic.h"
#include "irisk/faces/detector/fd_decoder.h"
#include "vrm/log/report.h"

namespace irisk {
namespace {

constexpr float kFixedOne = 65536.0f;  // 16.16
/// Object-detection frames further apart than this restart the smoothing.
constexpr uint64_t kOdGapTicks = 600000;

uint32_t RoundUnsigned(float v) { return base::SaturatingCast<uint32_t>(std::round(v)); }

float Sigmoid(float v) { return 1.0f / (1.0f + std::exp(-v)); }

}  // namespace

bool fwDetectorStartChecks(SysPlatformId platform, uint32_t imageWidth, uint32_t imageHeight) {
  if (platform == 0) {
    VRM_LOG_ERROR("Unknown platform ID!\n");
    return false;
  }
  if (imageWidth == 0 || imageHeight == 0) {
    VRM_LOG_ERROR("Invalid original image width or height!\n");
    return false;
  }
  return true;
}

bool FwDetectorOdPreProc::start(const FwDetectorOdPreProcConfig& c, SysPlatformId id) {
  if (!fwDetectorStartChecks(id, c.imageWidth, c.imageHeight)) {
    return false;
  }
  if (c.downsizedWidth == 0 || c.downsizedHeight == 0) {
    VRM_LOG_ERROR("Invalid downsized image width or height!\n");
    return false;
  }
  if (c.input.width == 0 || c.input.rows == 0) {
    VRM_LOG_ERROR("Invalid dst image width or height!\n");
    return false;
  }
  // Stored only once the checks have passed, so a refused start keeps the earlier configuration.
  config = c;
  platform = id;
  return true;
}

bool FwDetectorOdPreProc::process(FwDetectorCropResizeCfg& crop) const {
  const float a =
      static_cast<float>(config.input.width) / static_cast<float>(config.downsizedWidth);
  const float b =
      static_cast<float>(config.input.rows) / static_cast<float>(config.downsizedHeight);
  if (a > 4.0f || b > 4.0f) {
    VRM_LOG_ERROR("Scaling factor over 4!\n");
    return false;
  }
  // Written as a negation so that NaN is refused too, as from 0 / 0 when `start` has not run.
  if (!(a >= 0.25f && b >= 0.25f)) {
    VRM_LOG_ERROR("Scaling factor less than 1/4!\n");
    return false;
  }
  // The steps go by the inverse of the scale: for a = 0.5 the first is 131072 (2.0) and its
  // counterpart 32768 (0.5). The last two flags are set for enlargement only.
  crop = {0,
          0,
          RoundUnsigned(kFixedOne / a),
          RoundUnsigned(kFixedOne / b),
          RoundUnsigned(kFixedOne * a),
          RoundUnsigned(kFixedOne * b),
          0,
          0,
          config.input.width,
          config.input.rows,
          a > 1.0f,
          b > 1.0f};
  return true;
}

bool FwDetectorOdPostProc::start(const FwDetectorOdPostProcConfig& c, bool single,
                                 SysPlatformId id) {
  if (!fwDetectorStartChecks(id, c.imageWidth, c.imageHeight)) {
    return false;
  }
  // A NaN limit fails this test just as an empty range does.
  if (!(c.inputMax > c.inputMin)) {
    VRM_LOG_ERROR("Invalid FwDetectorOdPostProc input range!\n");
    return false;
  }
  // The probabilities are worked out in a 32 x 32 scratch map.
  if (c.output.rows * c.output.channels > kOdGrid || c.output.width > kOdGrid) {
    VRM_LOG_ERROR("OD output larger than %u x %u is not supported!\n", kOdGrid, kOdGrid);
    return false;
  }
  config = c;
  platform = id;
  singleFrameMode = single;
  probabilities = fwDetectorFloatView(scratch, kOdGrid, kOdGrid);
  elapsed = 0;
  filter.state = 0;
  return true;
}

// Also leaves the cell probabilities in `probabilities` until the next call. With 256 of 1024
// cells at or over the threshold the score is 0.25.
float FwDetectorOdPostProc::computeOdScore(const FwDetectorBuffer& output, float cellThreshold) {
  const uint32_t rows = output.height < kOdGrid ? output.height : kOdGrid;
  const uint32_t cols = output.width < kOdGrid ? output.width : kOdGrid;
  if (rows == 0 || cols == 0) {
    return 0.0f;
  }
  // The quantised output is dequantised without an offset: q x (max - min) / 255.
  const float step = (config.inputMax - config.inputMin) / 255.0f;
  uint32_t count = 0;
  for (uint32_t r = 0; r < rows; ++r) {
    float* p = probabilities.Row<float>(r);
    for (uint32_t c = 0; c < cols; ++c) {
      // A quantised 0 is a logit of 0 and so a probability of 0.5, whatever the configured range.
      const float v = output.pixelFormat == kFwDetectorFloat
                          ? output.Row<const float>(r)[c]
                          : static_cast<float>(output.Row<const int8_t>(r)[c]) * step;
      p[c] = Sigmoid(v);
      count += p[c] >= cellThreshold ? 1 : 0;
    }
  }
  return static_cast<float>(count) / static_cast<float>(rows * cols);
}

bool FwDetectorOdPostProc::process(const FwDetectorBuffer& output, uint64_t now,
                                   sCIspFwDetectorOdResults& results) {
  std::memcpy(results.procName, config.version, sizeof results.procName);
  std::memcpy(results.libVersion, fwDetectorVersion(), sizeof results.libVersion);
  sCIspFwDetectorOdMetaData& meta = results.odMeta;
  meta.hasInput = output.data != nullptr;
  meta.param0 = config.cellThreshold;
  meta.param1 = config.scoreThreshold;
  meta.state = singleFrameMode;
  // Taken before the filter moves on, so it holds the state this frame starts from; `elapsed` is
  // still the previous value.
  meta.checkpoint = {lastTime, elapsed, filter.state, filter.level, filter.trend};
  // The filter and `lastTime` are left alone, so the next smoothed frame measures its gap across
  // the missing ones.
  if (output.data == nullptr) {
    results.detected = 0;
    results.score = -1.0f;
    return true;
  }
  float s = computeOdScore(output, config.cellThreshold);
  if (!singleFrameMode) {
    bool restart = false;
    elapsed = 0;
    if (lastTime != 0) {
      // The subtraction is unsigned: a time earlier than `lastTime` wraps to a huge gap and
      // restarts the smoothing as well.
      elapsed = now - lastTime;
      if (elapsed > kOdGapTicks) {
        elapsed = 0;
        restart = true;
      }
    }
    // The same double-exponential filter as the attention score's.
    if (restart) {
      filter.state = 0;
    }
    s = filter.filter(s);
    lastTime = now;
  }
  results.detected = s >= config.scoreThreshold;
  results.score = s;
  return true;
}

}  // namespace irisk
