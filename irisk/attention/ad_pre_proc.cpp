#include "irisk/attention/ad_pre_proc.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/arithmetic.h"
#include "vrm/log/report.h"

namespace irisk {
namespace {

// The crop is a square of this many times the box's larger side, centred on the box.
constexpr float kCropMargin = 1.33f;
constexpr float kMaxScale = 4.0f;
constexpr float kMinScale = 0.25f;
constexpr float kFixedOne = 65536.0f;  // 16.16

int32_t RoundSigned(float v) { return base::SaturatingCast<int32_t>(std::round(v)); }
uint32_t RoundUnsigned(float v) { return base::SaturatingCast<uint32_t>(std::round(v)); }

struct sSquare {
  float side;
  float cx;
  float cy;
};

sSquare SquareOf(const sCIspFwDetectorBoundingBox& box) {
  return {std::max(box.width, box.height) * kCropMargin, box.x + box.width / 2,
          box.y + box.height / 2};
}

void ErrorNullSource() {
  VRM_LOG_ERROR("Null source ROI, or source ROI completely out of bounds!\n");
}

}  // namespace

bool FwDetectorMtPreProc::start(const FwDetectorMtPreProcConfig& config, SysPlatformId platform) {
  config_ = FwDetectorMtPreProcConfig{};
  if (platform == 0) {
    VRM_LOG_ERROR("Unknown platform ID!\n");
    return false;
  }
  if (!(config.inputMax > config.inputMin)) {
    VRM_LOG_ERROR("Invalid input range in FwDetectorAdPreProcConfig!\n");
    return false;
  }
  if (config.params.inputCount == 0) {
    VRM_LOG_ERROR("Preprocessing must produce at least 1 buffer!\n");
    return false;
  }
  config_ = config;
  return true;
}

bool FwDetectorMtPreProc::getParams(FwDetectorAdPreProcParams& params) const {
  params = config_.params;
  return true;
}

bool FwDetectorMtPreProc::generateCropResizeMmsCfgs(const sCIspFwDetectorBoundingBox& box,
                                                    bool& fullResolution,
                                                    FwDetectorCropResizeCfg& crop,
                                                    FwDetectorAdPreProcMmsCfg& window) const {
  const bool ok = config_.allowAspectRatioChange
                      ? generateCropResizeCfg(box, fullResolution, crop)
                      : generateCropResizeCfgNoAspectRatioChange(box, fullResolution, crop);
  if (!ok) {
    VRM_LOG_ERROR("AD: generate cropResize config failed\n");
    return false;
  }
  window = {crop.dstX, crop.dstY, crop.dstWidth, crop.dstHeight, kAdMmsRange};
  return true;
}

bool FwDetectorMtPreProc::generateCropResizeCfg(const sCIspFwDetectorBoundingBox& box,
                                                bool& fullResolution,
                                                FwDetectorCropResizeCfg& crop) const {
  const sSquare sq = SquareOf(box);
  float left = std::max(sq.cx - sq.side / 2, 0.0f);
  float top = std::max(sq.cy - sq.side / 2, 0.0f);
  const float right = std::min(sq.cx + sq.side / 2, static_cast<float>(config_.imageWidth));
  const float bottom = std::min(sq.cy + sq.side / 2, static_cast<float>(config_.imageHeight));
  if (!(right > left && bottom > top)) {
    ErrorNullSource();
    return false;
  }
  float scaleX = static_cast<float>(config_.outputWidth) / std::max(right - left, 1.0f);
  float scaleY = static_cast<float>(config_.outputHeight) / std::max(bottom - top, 1.0f);
  if (scaleX > kMaxScale || scaleY > kMaxScale) {
    VRM_LOG_ERROR("Scaling factor over 4!\n");
    return false;
  }
  fullResolution = scaleX >= kMinScale && scaleY >= kMinScale;
  if (!fullResolution) {
    // Too much to shrink in one pass: take the crop from the downscaled image instead.
    const float ratio =
        static_cast<float>(config_.downsizedWidth) / static_cast<float>(config_.imageWidth);
    scaleX /= ratio;
    scaleY /= ratio;
    if (!(scaleX >= kMinScale && scaleX <= kMaxScale && scaleY >= kMinScale &&
          scaleY <= kMaxScale)) {
      VRM_LOG_ERROR("Scaling factor (%f, %f) out of bounds!\n", static_cast<double>(scaleX),
                    static_cast<double>(scaleY));
      return false;
    }
    left *= ratio;
    top *= ratio;
  }
  const bool upscale = scaleX > 1.0f || scaleY > 1.0f;
  crop = {RoundSigned(8 * left),
          RoundSigned(8 * top),
          RoundUnsigned(kFixedOne / scaleX),
          RoundUnsigned(kFixedOne / scaleY),
          RoundUnsigned(kFixedOne * scaleX),
          RoundUnsigned(kFixedOne * scaleY),
          0,
          0,
          config_.outputWidth,
          config_.outputHeight,
          upscale,
          upscale};
  return true;
}

bool FwDetectorMtPreProc::generateCropResizeCfgNoAspectRatioChange(
    const sCIspFwDetectorBoundingBox& box, bool& fullResolution,
    FwDetectorCropResizeCfg& crop) const {
  const sSquare sq = SquareOf(box);
  float side = sq.side;
  float scale = static_cast<float>(config_.outputWidth) / std::max(side, 1.0f);
  if (scale > kMaxScale) {
    VRM_LOG_ERROR("Scaling factor over 4!\n");
    return false;
  }
  fullResolution = scale >= kMinScale;
  float left0 = sq.cx - side / 2;
  float top0 = sq.cy - side / 2;
  float left = std::max(left0, 0.0f);
  float top = std::max(top0, 0.0f);
  float right = std::min(left0 + side, static_cast<float>(config_.imageWidth));
  float bottom = std::min(top0 + side, static_cast<float>(config_.imageHeight));
  if (!(right > left && bottom > top)) {
    ErrorNullSource();
    return false;
  }
  if (!fullResolution) {
    const float ratio =
        static_cast<float>(config_.downsizedWidth) / static_cast<float>(config_.imageWidth);
    scale /= ratio;
    if (!(scale >= kMinScale && scale <= kMaxScale)) {
      VRM_LOG_ERROR("Scaling factor (%f) out of bounds!\n", static_cast<double>(scale));
      return false;
    }
    for (float* v : {&side, &left0, &top0, &left, &top, &right, &bottom}) {
      *v *= ratio;
    }
  }
  crop.stepX = crop.stepY = RoundUnsigned(kFixedOne / scale);
  crop.scaleX = crop.scaleY = RoundUnsigned(kFixedOne * scale);
  crop.srcX = RoundSigned(8 * left);
  crop.srcY = RoundSigned(8 * top);
  // The part of the square inside the image lands where it lies in the square.
  const float outW = static_cast<float>(config_.outputWidth);
  const float outH = static_cast<float>(config_.outputHeight);
  const int32_t dstX = RoundSigned((left - left0) / side * outW);
  const int32_t dstY = RoundSigned((top - top0) / side * outH);
  if (!(dstX < static_cast<int32_t>(config_.outputWidth) &&
        dstY < static_cast<int32_t>(config_.outputHeight))) {
    VRM_LOG_ERROR("Destination ROI completely out of bounds!\n");
    return false;
  }
  const int32_t dstRight = RoundSigned((right - left0) / side * outW);
  const int32_t dstBottom = RoundSigned((bottom - top0) / side * outH);
  crop.dstX = static_cast<uint32_t>(dstX);
  crop.dstY = static_cast<uint32_t>(dstY);
  crop.dstWidth = dstRight - dstX < 1
                      ? 1
                      : std::min<uint32_t>(config_.outputWidth - crop.dstX, dstRight - dstX);
  crop.dstHeight = dstBottom - dstY < 1
                       ? 1
                       : std::min<uint32_t>(config_.outputHeight - crop.dstY, dstBottom - dstY);
  crop.upscaleX = crop.upscaleY = scale > 1.0f;
  return true;
}

void FwDetectorMtPreProc::computeMeanStddev(uint32_t count, uint64_t sum, uint64_t sumOfSquares,
                                            float& mean, float& deviation) {
  // The statistics count 12-bit values while the crop holds 14-bit samples: hence the 4.
  constexpr float kTiny = 1e-7f;
  if (count >= 2) {
    const float m = static_cast<float>(sum) / static_cast<float>(count);
    const float variance = static_cast<float>(sumOfSquares) / static_cast<float>(count - 1) - m * m;
    deviation = 4 * std::sqrt(std::max(variance, 0.0f));
    mean = 4 * m;
  } else if (count == 1) {
    mean = 4 * static_cast<float>(sum);
    deviation = kTiny;
  } else {
    mean = 0.0f;
    deviation = kTiny;
  }
}

void FwDetectorMtPreProc::generateGocParam(float mean, float deviation, uint32_t pixelFormat,
                                           FwDetectorAdPreProcGocCfg& goc) const {
  const float range = pixelFormat == kFwDetectorUnsigned8 ? 255.0f
                      : pixelFormat == kFwDetector14In16  ? 16320.0f
                                                          : 65280.0f;
  const float span = config_.inputMax - config_.inputMin;
  const float gain = std::min(range / (span * deviation) * 4096.0f, 65535.0f);
  goc.gain = base::ClampedCast<uint16_t>(gain, 0, 65535, 65535);
  goc.offset = RoundSigned(-mean);
  goc.base = RoundSigned(range * -config_.inputMin / span);
  goc.low = 0;
  goc.high = pixelFormat == kFwDetectorUnsigned8 ? 255
             : pixelFormat == kFwDetector14In16  ? 0x3FFF
                                                 : 0xFFFF;
}

bool FwDetectorMtPreProc::rotateUpright(const FwDetectorBuffer& source, uint32_t orientation,
                                        FwDetectorBuffer& destination) const {
  const uint32_t h = source.height;
  const uint32_t w = source.width;
  auto src = [&](uint32_t r, uint32_t c) { return source.Row<const uint16_t>(r)[c]; };
  if (orientation == 1 || !config_.uprightEnable) {
    for (uint32_t r = 0; r < destination.height; ++r) {
      std::memcpy(destination.Row<uint16_t>(r), source.Row<const uint16_t>(r),
                  destination.width * sizeof(uint16_t));
    }
    return true;
  }
  if (orientation < 2 || orientation > 4) {
    // Which way is up is unknown, and the network would see the crop of another frame.
    VRM_LOG_ERROR("AD: no upright turn for face orientation %u!\n", orientation);
    return false;
  }
  for (uint32_t r = 0; r < destination.height; ++r) {
    uint16_t* out = destination.Row<uint16_t>(r);
    for (uint32_t c = 0; c < destination.width; ++c) {
      switch (orientation) {
        case 2:  // a quarter turn clockwise
          out[c] = src(h - 1 - c, r);
          break;
        case 3:  // a quarter turn anticlockwise
          out[c] = src(c, w - 1 - r);
          break;
        default:  // a half turn
          out[c] = src(h - 1 - r, w - 1 - c);
          break;
      }
    }
  }
  return true;
}

bool FwDetectorMtPreProcAdSimple::processBuffers(const sCIspFwDetectorFace&, FwDetectorBuffer*,
                                                 uint32_t) {
  return true;
}

}  // namespace irisk
