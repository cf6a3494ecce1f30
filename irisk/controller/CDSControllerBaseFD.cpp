// Face detection of a channel: its three states, and the crop and input size of the detector
// worked out from the preview crop.

#include <algorithm>

#include "base/arithmetic.h"
#include "irisk/bases/isp_utilities.h"
#include "irisk/controller/CDSControllerBase.h"
#include "irisk/flow/CImageFlow.h"

namespace irisk {
namespace {

constexpr uint32_t kFdDisabled = 0;
constexpr uint32_t kFdEnabled = 1;
constexpr uint32_t kFdStarted = 2;
constexpr uint32_t kFdKinds = 0b11;  // the detectors of the enable mask
constexpr uint32_t kMinFdSide = 128;
constexpr uint64_t kCacheLine = 64;

constexpr uint32_t Even(uint32_t value) { return value & ~1u; }

uint32_t EvenOf(double value) { return Even(base::SaturatingCast<uint32_t>(value)); }

}  // namespace

int CDSControllerBase::FDConfigGet(const sDSCChannelInfo* info,
                                   sCIspCmdChFaceDetectionConfigGet* reply) const {
  const uint64_t size = imageFlow != nullptr ? imageFlow->FDBufferOutputSize() : 0;
  reply->state = info->fdState;
  reply->maxFaces = info->fdMaxFaces;
  reply->faceLimit = info->fdFaceLimit;
  reply->bufferSize = static_cast<uint32_t>((size + kCacheLine - 1) & ~(kCacheLine - 1));
  return 0;
}

int CDSControllerBase::FDConfigSet(sDSCChannelInfo* info,
                                   const sCIspCmdChFaceDetectionConfigSet* payload) {
  info->fdFaceLimit = payload->faceLimit;
  return 0;
}

int CDSControllerBase::FDStart(sDSCChannelInfo* info) {
  if (info->fdState != kFdEnabled || imageFlow == nullptr) {
    return 0;
  }
  const auto channel = static_cast<uint32_t>(info->channel);
  if (imageFlow->FDStart(channel, info->fdFlags) == 0) {
    info->fdState = kFdStarted;
  }
  return 0;
}

int CDSControllerBase::FDStop(sDSCChannelInfo* info) {
  switch (info->fdState) {
    case kFdDisabled:
    case kFdEnabled:
      return 0;
    case kFdStarted:
      // A failed stop leaves the detector started, and the caller may try again.
      if (imageFlow != nullptr &&
          imageFlow->FDStop(static_cast<uint32_t>(info->channel), info->fdFlags) == 0) {
        info->fdState = kFdEnabled;
      }
      return 0;
    default:
      return -1;
  }
}

int CDSControllerBase::FDEnable(sDSCChannelInfo* info) {
  if (info->fdState != kFdDisabled) {
    return 0;
  }
  const auto channel = static_cast<uint32_t>(info->channel);
  if ((info->fdFlags & kFdKinds) != 0 && imageFlow != nullptr &&
      imageFlow->FDEnable(channel, info->fdFlags) == 0) {
    info->fdState = kFdEnabled;
  }
  return VisionRawResizeSwitch(info, true);
}

int CDSControllerBase::FDDisable(sDSCChannelInfo* info) {
  if (info->fdState == kFdDisabled) {
    return 0;
  }
  if (info->fdState != kFdEnabled) {
    return -1;
  }
  if (imageFlow != nullptr) {
    imageFlow->FDDisable(static_cast<uint32_t>(info->channel), info->fdFlags);
  }
  VisionRawResizeSwitch(info, false);
  info->fdState = kFdDisabled;
  return 0;
}

void CDSControllerBase::UpdateFDCrop(sDSCChannelInfo* info) const {
  const sCIspRect& crop = *info->activePreviewCrop;
  const sCIspRect& region = info->fdRegion;
  uint64_t x = crop.x + uint64_t{region.x} * crop.width / 1000;
  uint64_t y = crop.y + uint64_t{region.y} * crop.height / 1000;
  uint64_t w = uint64_t{region.width} * crop.width / 1000;
  uint64_t h = uint64_t{region.height} * crop.height / 1000;
  if (info->fdSource == 1) {
    // From the preview-scaler-1 crop onto output 1's size.
    const sCIspRect& source = info->previewCrops[1];
    const uint64_t outW = info->outputs[1].width;
    const uint64_t outH = info->outputs[1].height;
    const uint64_t cw = source.width;
    const uint64_t ch = source.height;
    x = base::DivideOrZero((x > source.x ? x - source.x : 0) * outW, cw);
    y = base::DivideOrZero((y > source.y ? y - source.y : 0) * outH, ch);
    w = base::DivideOrZero(std::min(w, cw) * outW, cw);
    h = base::DivideOrZero(std::min(h, ch) * outH, ch);
  }
  const uint32_t xAlign = ChipIDGet() == 4 ? 4 : 2;
  auto side = [](uint64_t value) {
    const auto even = static_cast<uint32_t>(std::min<uint64_t>(value, UINT32_MAX) & ~uint64_t{1});
    return even < 4 ? 2u : even;
  };
  info->fdCrop.x = static_cast<uint32_t>(x) / xAlign * xAlign;
  info->fdCrop.y = Even(static_cast<uint32_t>(y));
  info->fdCrop.width = side(w);
  info->fdCrop.height = side(h);
}

void CDSControllerBase::ComputeFDParam(const sDSCChannelInfo* info, sCIspRect* rect,
                                       uint32_t* outWidth, uint32_t* outHeight) const {
  uint32_t a = info->fdWidthTarget;
  uint32_t b = info->fdHeightTarget;

  // The width of a sensor pixel against its height, after binning and the processing scale.
  double k = info->binningH == 1 ? 2.0 : info->binningH == 2 ? 4.0 : 1.0;
  if (info->binningV == 2) {
    k *= 0.25;
  } else if (info->binningV == 1) {
    k *= 0.5;
  }
  if (info->binningShift != 0) {
    k *= 2.0;
  }
  if (info->bZoomLimitByFullRes != 0 && info->procWidth != 0 && info->procHeight != 0 &&
      info->fullResHeight != 0) {
    k *= (static_cast<double>(info->fullResWidth) / info->procWidth) /
         (static_cast<double>(info->fullResHeight) / info->procHeight);
  }
  const sCIspRect& crop = info->fdCrop;
  const double aspect = crop.height != 0 ? k * crop.width / crop.height : k;

  // The side that changes is made even, then lowered until the area is a multiple of 32.
  auto fit = [](uint32_t changed, uint32_t other) {
    changed = Even(changed);
    while (changed > 2 && ((uint64_t{changed} * other) & 0x1E) != 0) {
      changed -= 2;
    }
    return changed;
  };
  if (b != 0 && static_cast<double>(a) / b < aspect) {
    b = fit(EvenOf(aspect > 0 ? a / aspect : 0), a);
  } else {
    a = fit(EvenOf(aspect * b), b);
  }
  *outWidth = std::max(a, kMinFdSide);
  *outHeight = std::max(b, kMinFdSide);

  *rect = crop;
  rect->width = std::max(rect->width, *outWidth);
  rect->height = std::max(rect->height, *outHeight);
  const bool fromOutput = info->fdSource == 1;
  const uint32_t sourceW = fromOutput ? info->outputs[1].width : info->procWidth;
  const uint32_t sourceH = fromOutput ? info->outputs[1].height : info->procHeight;
  const double r = k > 0 ? static_cast<double>(*outWidth) / *outHeight / k : 0;
  if (r <= static_cast<double>(rect->width) / rect->height) {
    rect->width = std::min(EvenOf(r * rect->height), sourceW);
  } else {
    rect->height = std::min(EvenOf(rect->width / r), sourceH);
  }
  if (uint64_t{rect->x} + rect->width > sourceW) {
    rect->x = sourceW > rect->width ? sourceW - rect->width : 0;
  }
  if (uint64_t{rect->y} + rect->height > sourceH) {
    rect->y = sourceH > rect->height ? sourceH - rect->height : 0;
  }
}

}  // namespace irisk
