// The arithmetic of a frame's thumbnail, which the sensor interface makes from the frame's two
// exposures: the geometry of the reduction and the parameters of the blend. The long exposure
// clips first; the clip gain says how far above 1.0 the blended signal may reach before it is
// clipped, the knee where the blend starts to roll off, and the colour scales are the white
// balance relative to that clip. Pure functions, safe in any context.
#pragma once

#include <cstdint>

#include "irisk/records/frame_metadata_groups.h"

namespace irisk {

struct sMetaData;

/// The white code and the constant gain that every thumbnail carries.
inline constexpr uint16_t kThumbnailWhiteCode = 0xDEFF;
inline constexpr float kThumbnailConstGain = 1.1479846f;
/// The exposure ratio of a frame whose second exposure or gain is 0.
inline constexpr float kThumbnailRatioWithoutSecond = 63.0f;
inline constexpr uint32_t kThumbnailPreClips = 4;

/// What the parameters of one frame are worked from.
struct sThumbnailInputs {
  uint16_t wbGain[4];         // R, Gr, Gb, B in 4.12
  uint32_t exposure;          // the main exposure, pixel clocks
  uint16_t analogGain;        // 8.8
  uint32_t secondExposure;    // the second readout's
  uint16_t secondAnalogGain;  // 8.8
  float ratioWeight;          // how much of the exposure ratio's headroom the clip gain takes
  uint16_t clipValue;         // the white balance's clip value, 4.12
  uint16_t blackLevel;        // 16-bit scale
  uint16_t preClipGain[2];    // the red and blue gains that the pre-clip limits guard, 4.12
};

/// The parameters of one frame's thumbnail, and the pre-clip limits programmed with them.
struct sThumbnailParameters {
  float thumbColourScale0;
  float thumbColourScaleMid;  // of the two greens
  float thumbColourScale3;
  float thumbExposureRatio;
  float thumbRatioWeight;
  uint16_t thumbClipGain;  // 4.12
  float thumbKnee;         // 0.6 to 0.999
  uint16_t thumbWhiteCode;
  float thumbConstGain;
  uint16_t thumbBlackLevel;
  float thumbBlackGain;
  uint16_t preClipFirst[kThumbnailPreClips];
  uint16_t preClipSecond[kThumbnailPreClips];
};

/// The inputs that a frame's record holds: its white balance, its two exposures, its black level
/// and the white balance's clip value and raw red and blue gains. The ratio weight is the
/// caller's.
sThumbnailInputs ThumbnailInputsOf(const sMetaData& record, float ratioWeight);

/// The geometry of an image of `imageWidth` x `rawHeight` reduced by `h` and `v`.
sMetaThumbnailGeometry ThumbnailGeometry(uint32_t imageWidth, uint32_t rawHeight, uint32_t h,
                                         uint32_t v);

/// Works `params` out of `in`. With `keepClipGain` (a replayed frame) the clip gain already in
/// `params` stands and the rest is worked from it.
void ThumbnailParametersCompute(const sThumbnailInputs& in, bool keepClipGain,
                                sThumbnailParameters* params);

}  // namespace irisk
