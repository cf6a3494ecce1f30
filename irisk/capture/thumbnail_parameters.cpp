#include "irisk/capture/thumbnail_parameters.h"

#include <algorithm>

#include "base/arithmetic.h"
#include "irisk/records/frame_metadata.h"

namespace irisk {
namespace {

constexpr double kUnity = 4096.0;  // 1.0 in 4.12
constexpr uint16_t kFullScale = 0xFFFF;
constexpr float kKneeLow = 0.6f;
constexpr float kKneeHigh = 0.999f;
constexpr float kKneeSpan = 0.399f;

float ExposureRatio(const sThumbnailInputs& in) {
  if (in.secondExposure == 0 || in.secondAnalogGain == 0) {
    return kThumbnailRatioWithoutSecond;
  }
  const double main = static_cast<double>(in.exposure) * in.analogGain;
  return static_cast<float>(main / (static_cast<double>(in.secondExposure) * in.secondAnalogGain));
}

/// The clip value, but no more than the headroom that the exposure ratio gives the blend.
uint16_t ClipGain(const sThumbnailInputs& in, float ratio) {
  const double headroom =
      (static_cast<double>(in.ratioWeight) * std::max(ratio - 1.0, 0.0) + 1.0) * kUnity;
  // A weight that leaves no headroom (or is not a number) gives a clip gain of 0.
  const double limited = headroom > 0.0 ? std::min(headroom, double{kFullScale}) : 0.0;
  return std::min(in.clipValue, static_cast<uint16_t>(limited));
}

/// Where the blend rolls off, in proportion to where the clip gain lies between 1.0 and the clip
/// value: 0.999 at 1.0, 0.6 at the clip value, and no further out than those two.
float Knee(uint16_t clipValue, uint16_t clipGain) {
  if (clipValue == kUnity) {
    return kKneeHigh;
  }
  const double v = clipValue / kUnity;
  const double knee = (v - clipGain / kUnity) / (v - 1.0) * kKneeSpan + kKneeLow;
  return std::clamp(static_cast<float>(knee), kKneeLow, kKneeHigh);
}

float Scale(double gain, uint16_t clipGain) {
  return clipGain == 0 ? 0.0f : static_cast<float>(gain / clipGain);
}

/// The largest input that a gain of `gain` (4.12, whole steps only) takes no further than full
/// scale.
uint16_t PreClipLimit(uint16_t gain) {
  return static_cast<uint16_t>(kFullScale / std::max(1u, gain / 4096u));
}

}  // namespace

sThumbnailInputs ThumbnailInputsOf(const sMetaData& record, float ratioWeight) {
  // The exposure record's second set of white-balance gains is the frame's raw gains.
  const uint16_t* raw = record.ae.wbCalGain[1];
  sThumbnailInputs in{};
  std::copy_n(record.wbGain, 4, in.wbGain);
  in.exposure = record.ae.exposureClocks;
  in.analogGain = record.ae.analogGain;
  in.secondExposure = record.ae.sifrExposureClocks;
  in.secondAnalogGain = record.ae.sifrAnalogGain;
  in.ratioWeight = ratioWeight;
  in.clipValue = record.ae.wbGainMaxRatio;
  in.blackLevel = record.blackLevel16;
  in.preClipGain[0] = raw[0];
  in.preClipGain[1] = raw[3];
  return in;
}

sMetaThumbnailGeometry ThumbnailGeometry(uint32_t imageWidth, uint32_t rawHeight, uint32_t h,
                                         uint32_t v) {
  sMetaThumbnailGeometry geometry{};
  geometry.thumbImageWidth = static_cast<uint16_t>(imageWidth);
  geometry.thumbRawHeight = static_cast<uint16_t>(rawHeight);
  geometry.thumbHeight = static_cast<uint16_t>(base::DivideOrZero(rawHeight, v));
  geometry.thumbWidth = static_cast<uint16_t>(base::DivideOrZero(imageWidth, h));
  geometry.thumbDownscaleH = h;
  geometry.thumbDownscaleV = v;
  return geometry;
}

void ThumbnailParametersCompute(const sThumbnailInputs& in, bool keepClipGain,
                                sThumbnailParameters* params) {
  params->thumbWhiteCode = kThumbnailWhiteCode;
  params->thumbConstGain = kThumbnailConstGain;
  params->thumbBlackLevel = in.blackLevel;
  params->thumbBlackGain = in.blackLevel >= kFullScale
                               ? 0.0f
                               : static_cast<float>(kFullScale) / (kFullScale - in.blackLevel);
  params->thumbExposureRatio = ExposureRatio(in);
  params->thumbRatioWeight = in.ratioWeight;
  if (!keepClipGain) {
    params->thumbClipGain = ClipGain(in, params->thumbExposureRatio);
  }
  const uint16_t clip = params->thumbClipGain;
  params->thumbKnee = Knee(in.clipValue, clip);
  params->thumbColourScale0 = Scale(in.wbGain[0], clip);
  params->thumbColourScaleMid = Scale((in.wbGain[1] + in.wbGain[2]) * 0.5, clip);
  params->thumbColourScale3 = Scale(in.wbGain[3], clip);
  // Of the second set only the red and the blue limits are below full scale.
  std::fill_n(params->preClipFirst, kThumbnailPreClips, kFullScale);
  std::fill_n(params->preClipSecond, kThumbnailPreClips, kFullScale);
  params->preClipSecond[0] = PreClipLimit(in.preClipGain[0]);
  params->preClipSecond[kThumbnailPreClips - 1] = PreClipLimit(in.preClipGain[1]);
}

}  // namespace irisk
