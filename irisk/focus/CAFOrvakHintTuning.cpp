// Retuning of the focus-hint detector before each evaluation. The thresholds follow the scene:
// the focus-now mode the host asked for, the brightness and exposure level, whether the phase
// detection still reports a change, the zoom and the analogue gain (a noisy frame moves its focus
// measures more, so its bands widen), and the camera's role when several cameras focus together.

#include <algorithm>
#include <cmath>

#include "irisk/bases/CSensorTuningParam.h"
#include "irisk/focus/CAFOrvak.h"
#include "irisk/records/frame_metadata.h"
#include "irisk/services/CTuningParamService.h"
#include "vrm/core/CEnvironment.h"

namespace irisk {
namespace {

// At this brightness (8.8, integer part) and above a scene counts as bright.
constexpr uint32_t kBrightScene = 238;
// The exposure levels between which the focus-now widths blend linearly.
constexpr uint32_t kLevelDark = 5;
constexpr uint32_t kLevelBright = 16;

bool FocusNowMode(int32_t mode) { return mode == 1 || mode == 2; }

uint32_t PlatformId() {
  const vrm::CEnvironment* environment = vrm::CEnvironment::instance;
  return environment != nullptr ? environment->PlatformId() : 0;
}

/// The working values that the tunings write last.
struct sHintWorking {
  float motionLimit = 0.02f;
  float scanAngleLimit = 0.088f;
  uint32_t tuningCount = 15;
};

/// The thresholds of the first two generations' rows.
struct sHintRow {
  double width;  // band widths, hundredths of a standard deviation
  uint64_t floor;
  float fraction;
  float stablePct;
  uint32_t triggerFrames;
};

void ApplyRow(sCAFCameraFocusState& s, const sHintRow& r) {
  const uint64_t width = static_cast<uint64_t>(r.width);
  s.bandLowPct = s.bandHighPct = width;
  s.auxBandLowPct = s.auxBandHighPct = static_cast<float>(r.width);
  s.bandFloorPct = r.floor;
  s.auxBandFloorPct = static_cast<float>(r.floor);
  s.hintWeightFraction = r.fraction;
  s.fsStablePct = s.auxStablePct = r.stablePct;
  s.hintTriggerFrames = r.triggerFrames;
}

/// Blends from `dark` below level 5 to `bright` from level 16 on.
double LevelBlend(uint32_t level, double dark, double bright) {
  if (level < kLevelDark) {
    return dark;
  }
  if (level >= kLevelBright) {
    return bright;
  }
  return (bright - dark) / 10.0 * level + bright - 15.0 * (bright - dark) / 10.0;
}

}  // namespace

int CAFOrvak::QueryGainCap(const sMetaData* meta, uint32_t* cap) const {
  *cap = 256;
  CTuningParamService* service = CTuningParamService::instance;
  CSensorTuningParam* tuning =
      service != nullptr ? service->TuningParamsByID(meta->tuningId) : nullptr;
  if (tuning == nullptr) {
    return -1;
  }
  uint32_t tuned = 256;
  const int result = tuning->MaxGainCap(meta->focus.gainCapSelector, &tuned);
  if (result == 0) {
    *cap = tuned;
  }
  return result;
}

float CAFOrvak::HintZoomRatio(const sMetaData* meta) {
  const double w = meta->exposure.imageWidth;
  const double h = meta->exposure.imageHeight;
  // The scaled sides are kept in 16 bits, as the statistics carry them.
  const double sh = static_cast<uint16_t>(h * meta->exposure.frameScaleY / 1000.0);
  const double sw = static_cast<uint16_t>(w * meta->exposure.frameScaleX / 1000.0);
  const double z = std::sqrt(w * w + h * h) / std::sqrt(sh * sh + sw * sw);
  return std::isfinite(z) && z >= 0.0 && z < 11.0 ? static_cast<float>(z) : 1.0f;
}

int CAFOrvak::UpdateFocusHintTuningV1(uint64_t channel, const sMetaData* meta,
                                      sCAFCameraFocusState* state) {
  sCAFCameraFocusState& s = *state;
  const int32_t mode = s.focusNowRecord.mode;
  const bool nowMode = FocusNowMode(mode);
  const uint32_t level = meta->focus.aeLevel;
  const bool slaveCamera = multiCamFocusEnable != 0 && channel == 1;

  s.hintSettleLimit = 1;
  s.hintWarmupFrames = 7;
  sHintWorking working;
  uint32_t sizePct = 80;
  double bandFactor = 2.0;
  uint32_t triggerMult = 2;
  double width = 300.0;
  if (!nowMode) {
    if (slaveCamera) {
      sizePct = s.masterCam == 0 && s.objectRoleChanged != 0 ? 98 : 80;
      if (s.masterCam == 0) {
        triggerMult = s.objectRoleChanged != 0 ? 1 : 2;
        bandFactor = s.objectRoleChanged != 0 ? 0.95 : 2.0;
      }
    }
  } else {
    const double base = hintProfileFlag != 0 ? 650.0 : level < 3 ? 250.0 : 325.0;
    width = LevelBlend(level, base, 450.0);
    sizePct = 98;
    bandFactor = level <= 2 || hintProfileFlag != 0 ? 1.0 : 1.75;
  }
  s.objectSizeMatchPct = sizePct;
  s.singleBandFactor = bandFactor;
  s.singleTriggerMult = triggerMult;
  s.objectPosStablePct = 20.0f;

  // Zoomed in, the same scene change moves the measures more.
  const float z = HintZoomRatio(meta);
  float widen;
  if (slaveCamera) {
    widen = z > 5.0f ? 1.1f : z < 2.5f ? 1.0f : 0.04f * z + 0.9f;
  } else {
    widen = z > 10.0f ? 1.1f : z < 5.0f ? 1.0f : 0.02f * z + 0.9f;
  }
  s.bandWidenFs = widen;
  s.bandWidenAux = widen * (nowMode ? 7.0f : 5.0f);

  uint32_t cap = 256;
  const int result = QueryGainCap(meta, &cap);
  if (nowMode) {
    const uint32_t total =
        static_cast<uint32_t>(static_cast<double>(meta->focus.aeGain0) * meta->focus.aeGain1 *
                              meta->focus.aeGain2 / 65536.0);
    const float g = static_cast<float>(
                        std::min<uint32_t>(total, std::max<uint32_t>(cap, meta->focus.gainLimit))) /
                    256.0f;
    s.bandWidenFs *= g > 120.0f ? 1.6f : g < 64.0f ? 1.0f : 0.010714286f * g + 0.31428576f;
    s.bandWidenAux *= g > 120.0f ? 1.2f : g < 64.0f ? 1.0f : 0.0035714295f * g + 0.77142847f;
  }

  if (mode != 0 && !nowMode) {
    return result;  // other modes keep their thresholds
  }
  const uint32_t b = meta->focus.aeBrightness / 256u;
  const bool changing = s.pdafResult.forced != 0;
  const bool dim = b < kBrightScene && s.focusNowRecord.endWithWait != 0;
  if (mode == 0) {
    ApplyRow(s, {300.0, 85, 0.666f, 7.0f, 5});
    working.tuningCount = changing ? 15 : 1;
  } else if (dim && level > 15) {
    ApplyRow(s, {450.0, 85, 0.666f, 7.0f, b * 15 / 30});
  } else if (changing && dim) {
    const float fraction = hintProfileFlag != 0 ? 0.66f : level > 5 ? 0.4f : 0.35f;
    ApplyRow(s, {width, 90, fraction, 2.5f, b * 9 / 30});
  } else if (changing) {
    ApplyRow(s, {300.0, 85, 0.666f, 7.0f, std::max<uint32_t>(b * 30 / kBrightScene, 5)});
  } else if (!dim) {
    const uint32_t platform = PlatformId();
    const bool wide = channel != 1 && platform >= 80 && platform <= 83;
    ApplyRow(s, {wide ? 750.0 : 240.0, 85, 0.5f, 10.0f, 5});
    s.hintSettleLimit = 0;
    s.hintWarmupFrames = 5;
    working = {0.007f, 0.066f, 0};
  } else {
    const float fraction = hintProfileFlag != 0 ? 0.66f : level > 5 ? 0.55f : 0.45f;
    ApplyRow(s, {width, 95, fraction, 1.5f, b * 7 / 30});
    working.tuningCount = 0;
  }
  s.hintTuningCount = working.tuningCount;
  s.scanAngleLimit = working.scanAngleLimit;
  s.motionLimit = working.motionLimit;
  return result;
}

int CAFOrvak::UpdateFocusHintTuningV3(uint64_t channel, const sMetaData* meta,
                                      sCAFCameraFocusState* state) {
  sCAFCameraFocusState& s = *state;
  const int32_t mode = s.focusNowRecord.mode;
  const bool nowMode = FocusNowMode(mode);
  const uint32_t level = meta->focus.aeLevel;
  s.hintSettleLimit = 1;
  s.hintWarmupFrames = 7;
  s.objectSizeMatchPct = 80;
  s.singleBandFactor = 2.0;
  s.objectPosStablePct = 20.0f;
  s.singleTriggerMult = 2;
  uint32_t cap = 256;
  const int result = QueryGainCap(meta, &cap);
  s.bandLowPct = s.bandHighPct = 300;
  s.auxBandLowPct = s.auxBandHighPct = 300.0f;
  s.bandFloorPct = 85;
  s.auxBandFloorPct = 85.0f;
  s.auxStablePct = 7.0f;
  if (mode != 0 && !nowMode) {
    return result;
  }

  // The blur measures' bands in standard deviations: the second camera's are set apart from the
  // others', and dim focus-now scenes scale them with the exposure level.
  const bool second = channel == 1;
  const uint32_t b = meta->focus.aeBrightness / 256u;
  const bool changing = s.pdafResult.forced != 0;
  const bool dim = b < kBrightScene && s.focusNowRecord.endWithWait != 0;
  const double h = hintProfileFlag != 0 ? 3.25 : 4.0;
  const double f = LevelBlend(level, h, 3.0);
  double beK = second ? 3.0 : 2.0;
  double shK = second ? 10.0 : 9.0;
  double shFloor = second ? 0.5 : 0.7;
  float blurStablePct = 11.0f;
  uint32_t triggerFrames = 5;
  if (mode == 0) {
    blurStablePct = 20.0f;
  } else if (dim && level > 15) {
    beK = 3.0;
    shK = second ? 9.99 : 13.5;
    triggerFrames = b * 15 / 30;
  } else if (dim) {
    beK = f;
    shK = second ? f * 3.33 : f * 4.5;
    if (changing) {
      shFloor = second ? 0.55 : 0.75;
      blurStablePct = 4.0f;
      triggerFrames = b * 9 / 30;
    } else {
      shFloor = second ? 0.6 : 0.8;
      blurStablePct = 2.5f;
      triggerFrames = b * 7 / 30;
    }
  } else if (!changing && !second) {
    const uint32_t platform = PlatformId();
    if ((platform == 7 || platform == 8) && b < kBrightScene) {
      blurStablePct = 20.0f;
    }
  }
  s.beBandLowK = s.beBandHighK = beK;
  s.shBandLowK = s.shBandHighK = shK;
  s.shBandFloorFactor = shFloor;
  s.fsStablePct = 7.0f;
  s.beStablePct = s.sh1StablePct = s.sh2StablePct = blurStablePct;
  s.hintTriggerFrames = triggerFrames;
  s.hintWeightFraction = 0.666f;
  s.hintTuningCount = changing ? 15 : 0;
  s.scanAngleLimit = 0.088f;
  s.motionLimit = 0.02f;
  return result;
}

}  // namespace irisk
