// The engine's side of a flash capture: the flash-off store and the restore after the flash, the
// pre-flash analysis that predicts what the main flash adds, tile by tile, the main-flash exposure
// that brings the predicted frame to its target, the three frames that restore the ambient
// exposure, and the host's manual flash exposure.
//
// Brightness compared across frames of different exposures is normalised by each frame's EIT
// and binning, as the lux estimate is: Y(s, E, k) = (k / 256) x clock x (2^shift x s x mult) /
// (E x 100000).

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

#include "base/arithmetic.h"
#include "irisk/abi/fe_stats_view.h"
#include "irisk/bases/CSensorTuningParam.h"
#include "irisk/exposure/CAEAFE.h"
#include "irisk/exposure/ae_results.h"
#include "irisk/exposure/ae_weight_tables.h"
#include "irisk/records/flash_metadata.h"
#include "irisk/records/frame_metadata.h"
#include "irisk/services/CTuningParamService.h"

namespace irisk {

namespace {

using base::DivideOrZero;

constexpr uint8_t kRestoreKind = 101;  // 'e', the restore plan after a main flash
constexpr uint32_t kManualFlashLongestUs = 300'000;
constexpr uint32_t kFlashTimingA = 1000;
constexpr uint32_t kFlashTimingB = 3600;  // µs before the frame's end that the flash must leave
// `AdjustEITParams` and `ManualFlashExposureOverride` both keep this margin, so a change here
// moves both limits.
constexpr uint32_t kFlashFrameEndUs = 3600;

/// The weight cap of a flash-lit tile by the flash-off brightness: 16 below 100, 8 at 500, 1
/// from 1000 on.
uint32_t WeightCap(uint32_t m) {
  if (m <= 100) {
    return 16;
  }
  if (m <= 500) {
    // The negative product is shifted with rounding downwards, and adding it as unsigned wraps
    // round to a subtraction. For 300 the fraction is 128/256, the step is -4 and the cap is 12.
    return 16 + static_cast<uint32_t>((-8 * static_cast<int32_t>((m - 100) * 256 / 400)) >> 8);
  }
  if (m < 1000) {
    return 8 + static_cast<uint32_t>((-7 * static_cast<int32_t>((m - 500) * 256 / 500)) >> 8);
  }
  return 1;
}

/// Boosts of a dark pre-flash frame (g1) and of a face the pre-flash lights much (g2).
float LowLightBoost(float p, bool faces) {
  if (faces) {
    return p < 3 ? 1.3f : (p < 6 ? 1.3f - 0.3f * (p - 3) / 3 : 1.0f);
  }
  return p < 5 ? 1.3f : (p < 15 ? 1.3f - 0.3f * (p - 5) / 10 : 1.0f);
}
// The more the pre-flash lifts the face, the lower the factor: a rise of 15 gives 0.85, and from
// 20 on it stays at 0.7.
float FaceFlashDamping(float d) {
  return d < 10 ? 1.0f : (d < 20 ? 1.0f - 0.3f * (d - 10) / 10 : 0.7f);
}

}  // namespace

// Twice the EIT halves the result for the same tile value, which is what makes frames of different
// exposures comparable. `truncate` drops the fraction of the scaled value before the clock and
// binning are applied, and the result is capped at 65535.
float CAEAFE::NormalisedBrightness(float s, uint64_t eit, uint16_t binning, bool truncate) const {
  float scaled = std::ldexp(s, static_cast<int>(luxCalibrationShift & 31)) *
                 static_cast<float>(luxCalibration);
  if (truncate) {
    scaled = std::floor(scaled);
  }
  const float divisor = static_cast<float>(eit) * 100000.0f;
  // A frame with an EIT of zero reads as the highest brightness instead of dividing by zero.
  if (divisor == 0.0f) {
    return 65535.0f;
  }
  const float y =
      (static_cast<float>(binning) / 256.0f) * static_cast<float>(pixelClock) * scaled / divisor;
  return std::min(y, 65535.0f);
}

// Solves the relation of `NormalisedBrightness` for the EIT: the exposure at which a scene of
// brightness `y` would read `level`. Nothing is truncated here, and a `y` of zero gets a small
// fixed divisor, so the result is very large but finite.
float CAEAFE::LevelToEIT(float level, float y, uint16_t binning) const {
  const float scaled = std::ldexp(level, static_cast<int>(luxCalibrationShift & 31)) *
                       static_cast<float>(luxCalibration);
  const float divisor = y == 0.0f ? 0.1f : y * 100000.0f;
  return (static_cast<float>(binning) / 256.0f) * static_cast<float>(pixelClock) * scaled / divisor;
}

// The level in use starts equal to the requested one. The pre-flash analysis later changes only
// the level in use, so the request survives for the next analysis.
void CAEAFE::SetMainFlashParamsSet(const sAEMainFlashParams* params) {
  if (params == nullptr) {
    return;
  }
  mainFlashParams = *params;
  mainFlashLevel = mainFlashLevelInUse = params->level;
}

void CAEAFE::GetMainFlashParams(sAEMainFlashParams* params) const {
  if (params == nullptr) {
    return;
  }
  *params = mainFlashParams;
  // Reports the requested level, not the one that the analysis may have raised or lowered.
  params->level = mainFlashLevel;
}

// Only stores the request; `ManualFlashExposureOverride` applies it when its enable field is set.
void CAEAFE::SetManualFlashExposure(const sAEFlashManualExposure* manual) {
  if (manual != nullptr) {
    manualFlash = *manual;
  }
}

// Begins a flash capture. It has to run on the last frame before the pre-flash, because the tiles,
// brightness levels and face count kept here are the ambient half of every later comparison.
void CAEAFE::StoreAEParamsWithFlashOff() {
  // Taken before the constraints and the frame size change below, so that the snapshot describes
  // the exposure from before the capture.
  StoreAEParams(&flashOffParams);
  // The limits and the exposure in force are put back after the capture, as after a bracket.
  SetBracketingConstraints(0, 0);
  std::memcpy(flashOffTiles, tileLuma, sizeof flashOffTiles);
  flashOffParams.luxEstimate = luxEstimate;
  flashOffParams.restore = 0;
  flashOffBrightness[0] = static_cast<uint16_t>(flashOffParams.luxLevel);
  flashOffBrightness[1] = static_cast<uint16_t>(flashOffParams.luxLevelP25);
  flashOffBrightness[2] = static_cast<uint16_t>(flashOffParams.luxLevelP75);
  ++flashOffStoredFrames;
  slowSyncMotion[0] = motionParams[0];
  slowSyncMotion[1] = motionParams[1];
  const uint32_t faces = fdAEState != nullptr
                             ? static_cast<uint32_t>(std::max(fdAEState->descriptor.faceCount, 0))
                             : 0;
  // Both counts start equal. `SetFaceData` then raises only `preflashFaceCount`, and the
  // difference tells which frame found the face.
  flashOffFaceCount = preflashFaceCount = faces;
  const uint32_t lines = mainFlashParams.frameLength;
  uint32_t height = virtFrmHeight;
  uint32_t maxHeight = maxVirtFrmHeight;
  // A requested frame length between the current height and its maximum lowers only the maximum;
  // one at or below the height sets both. With a height of 2000 and a maximum of 4000, 3000 gives
  // 2000 and 3000, 1500 gives 1500 twice, and 5000 changes nothing.
  if (lines != 0 && lines > virtFrmHeight && lines < maxVirtFrmHeight) {
    maxHeight = lines;
  } else if (lines != 0 && lines <= virtFrmHeight) {
    height = maxHeight = lines;
  }
  if (height != virtFrmHeight || maxHeight != maxVirtFrmHeight) {
    SetVirtualFrameSize(0, height, maxHeight, 0);
    if (sifrState != 0) {
      sifrTurnoffDirty = 1;
    }
    Configure();
    // Tells `RestoreFlashOffAEParams` that the frame size was changed and has to be put back.
    flashFrameLengthMark = 1;
  } else {
    flashFrameLengthMark = 0;
  }
  ambientParamsStored = 0;
  slowSyncDecision = 0;
  // From here on `SetFaceData` and `fdAE` treat frames as pre-flash frames.
  flashOffParamsStored = 1;
}

// Has to run on the pre-flash frame, after the flash-off store and before `GetBrightnessDiff`,
// which reads both sets of tiles and parameters.
void CAEAFE::StoreAEParamsWithPreflash() {
  StoreAEParams(&preflashParams);
  // The analysis that follows compares this frame's tiles with the flash-off ones.
  std::memcpy(preflashTiles, tileLuma, sizeof preflashTiles);
}

// Ends a flash capture by putting back `p`, or the stored ambient exposure when `p` is null.
// Besides the exposure it undoes the frame-length change and clears the flash state that `fdAE`
// reads.
void CAEAFE::RestoreFlashOffAEParams(const sMetaData* meta, sAEMetaDataExt* ext,
                                     sCIspMetaDataSharedAE* host, const sFlashAEParams* p,
                                     sFlashMetaData* flashMeta) {
  EstimateCurrentBrightness();
  if (p != nullptr) {
    inputTargetBrightness = p->inputTargetBrightness;
    // Only a snapshot from another sensor configuration asks for a switch, and its binning factor
    // comes back with it; -1 means no switch.
    if (p->currentSensorConfig != currentSensorConfig) {
      restoreSensorConfig = static_cast<int32_t>(p->currentSensorConfig);
      binningFactor = p->binningFactor;
    } else {
      restoreSensorConfig = -1;
    }
  } else {
    p = &ambientParams;
    restoreSensorConfig = -1;
  }
  // An ambient exposure that was never stored is all zeros: the exposure in force stays then.
  if (p != &ambientParams || ambientParams.eit != 0) {
    RestoreAEParams(p);
  }
  if (ext != nullptr) {
    // These marks were set for the flash and its three-frame plan. Left standing, they would ask
    // for the flash or the bracket again.
    ext->ae.bracketing = 0;
    ext->ae.eitEntryCount = 0;
    ext->preflashDone = 0;
    ext->bracketedMainFlash = 0;
    ext->flashFire = 0;
    GetMetaData(meta, &ext->ae, host, flashMeta, nullptr);
    ext->flashOffBrightness[0] = static_cast<uint16_t>(p->luxLevel);
    ext->flashOffBrightness[1] = static_cast<uint16_t>(p->luxLevelP25);
    ext->flashOffBrightness[2] = static_cast<uint16_t>(p->luxLevelP75);
  }
  // The size is touched only if the flash-off store changed it, which spares the other captures a
  // reconfiguration.
  if (flashFrameLengthMark != 0) {
    SetVirtualFrameSize(0, p->virtFrmHeight, p->maxVirtFrmHeight, 0);
    Configure();
    flashFrameLengthMark = 0;
  }
  // With this cleared, and no flash-off store in force, `fdAE` returns to its filtered average and
  // target.
  mainFlashActive = 0;
  slowSyncDecision = 0;
}

float CAEAFE::FlashOffTileBrightness(unsigned row, unsigned column) const {
  return NormalisedBrightness(static_cast<float>(flashOffTiles[row][column]), flashOffParams.eit,
                              flashOffParams.binningFactor, true);
}

// Uses the pre-flash frame's own EIT and binning, as the flash-off counterpart uses its own, so
// the difference of the two is the light that the pre-flash added.
float CAEAFE::PreflashTileBrightness(unsigned row, unsigned column) const {
  return NormalisedBrightness(static_cast<float>(preflashTiles[row][column]), preflashParams.eit,
                              preflashParams.binningFactor, true);
}

// Used when the pre-flash is too bright for its tiles to be compared. The difference of the two
// levels, scaled by `r`, is what the main flash adds.
void CAEAFE::AnalyseSaturatedPreflash(float r) {
  // The flash's share is judged from the two frames' levels alone.
  const uint32_t b0 = flashOffParams.luxLevel;
  const uint32_t b1 = std::max(preflashParams.luxLevel, b0);
  // Works in 1/256 steps and adds up to one whole level for a nearly dark scene. With `b0` 8 and
  // `b1` 200 this is 51200 + 128; less the ambient 2048 it leaves 192.5, so an `r` of 4 adds 770
  // and predicts 778.
  const uint32_t big = b0 <= 15 ? b1 * 256 + (256 - 16 * b0) : b1 * 256;
  flashContribution = r * static_cast<float>(big - 256 * b0) / 256.0f;
  flashAmbientLux = static_cast<float>(b0);
  flashPreflashLux = static_cast<float>(big);
  flashPredicted = flashContribution + static_cast<float>(b0);
  mainFlashLevelInUse = mainFlashLevel;
}

// Takes two passes, because a tile's share needs the total of what the flash adds to the whole
// frame.
void CAEAFE::AnalyseFlashTiles(float r, unsigned rows, unsigned columns) {
  // Each tile's share of what the flash adds weighs it, within a cap that shrinks as the ambient
  // scene gets brighter.
  float sum = 0;
  for (unsigned row = 0; row < rows; ++row) {
    for (unsigned column = 0; column < columns; ++column) {
      const float a = FlashOffTileBrightness(row, column);
      // A tile that got darker under the pre-flash, through motion for instance, counts as gaining
      // nothing, so no share is negative.
      const float f = std::max(PreflashTileBrightness(row, column), a) - a;
      flashWork_[row][column] = f;
      // The ambient light stays and only the added part is scaled: 100 without flash and 150 with
      // the pre-flash at an `r` of 4 predict 300.
      predictedTiles_[row][column] = base::SaturatingCast<uint32_t>(a + r * f + 0.5f);
      sum += f;
    }
  }
  const uint32_t cap = WeightCap(flashOffParams.luxLevel & 0xFFFF);
  const uint32_t tiles = std::max(rows * columns, 1u);
  // The weight of one tile if all were equal. Each weight is held between `u` and `cap * u`: with
  // 256 tiles and a cap of 16, between 4 and 64. The weights therefore need not add up to 1024.
  const uint32_t u = 1024 / tiles;
  for (unsigned row = 0; row < rows; ++row) {
    for (unsigned column = 0; column < columns; ++column) {
      // When the flash adds nothing anywhere the shares are zero, and the lower bound gives every
      // tile the same weight.
      const uint32_t share =
          sum > 0 ? base::SaturatingCast<uint32_t>(flashWork_[row][column] * 1024.0f / sum) : 0;
      flashTileWeights_[row][column] = std::min(cap * u, std::max(u, share));
    }
  }
  flashAmbientLux = static_cast<float>(flashOffParams.luxLevel);
  flashPreflashLux = static_cast<float>(preflashParams.luxLevel);
  flashPredicted = static_cast<float>(ComputedWeightedSum(predictedTiles_, flashTileWeights_));
  mainFlashLevelInUse = mainFlashLevel;
}

// The rectangles are those the pre-flash left in `fdAEState`, laid over the flash-off tiles. The
// caller has to make sure that `fdAEState` exists.
void CAEAFE::RecalculateFlashOffFaceAverage() {
  // A face that only the pre-flash found is measured on the flash-off frame where it stands.
  sFlashAEParams& off = flashOffParams;
  const CFEStatsReader reader(stats, statsLength);
  int32_t originX = 0;
  int32_t originY = 0;
  int32_t tileW = 0;
  int32_t tileH = 0;
  if (reader.Valid()) {
    originX = reader.Header().tileOffsetX;
    originY = reader.Header().tileOffsetY;
    tileW = reader.Header().tileRegionWidth;
    tileH = reader.Header().tileRegionHeight;
  }
  uint32_t faceAverage = off.nonF.faceAverage;
  // The results go back into the flash-off snapshot, where `AnalyseFlashFaces` reads the face
  // average right afterwards.
  off.nonF.aeAverage = ReCalculateLODOffAverage(
      off.nonF.aeAverage, fdAEState->descriptor, flashOffTiles, originX, originY, tileW, tileH,
      kFdTileSide, kFdTileSide, fdAEState->params.maxBlend, &faceAverage);
  off.nonF.faceAverage = faceAverage;
}

void CAEAFE::AnalyseFlashFaces(sFlashAnalysis& analysis) {
  // The face and the frame, blended by the face's weight under the pre-flash.
  if (flashOffFaceCount == 0 && preflashFaceCount != 0 && fdAEState != nullptr) {
    // Must come before the averages are read below; otherwise the ambient face brightness would be
    // that of a frame in which no face was known.
    RecalculateFlashOffFaceAverage();
  }
  const sFlashAEParams& off = flashOffParams;
  const sFlashAEParams& pre = preflashParams;
  const float r = analysis.r;
  const auto y = [this](float s, const sFlashAEParams& q) {
    return NormalisedBrightness(s, q.eit, q.binningFactor, true);
  };
  const float fa = y(static_cast<float>(off.nonF.faceAverage), off);
  const float fp = y(static_cast<float>(pre.nonF.faceAverage), pre);
  const float wa = y(static_cast<float>(off.nonF.sceneAverage), off);
  const float wp = y(static_cast<float>(pre.nonF.sceneAverage), pre);
  const uint32_t n = pre.nonF.faceWeight;
  float& baseLevel = analysis.baseLevel;
  baseLevel = static_cast<float>(pre.nonF.aeTarget);
  float g1 = 1.0f;
  float g2 = 1.0f;
  // Without face weight only the scene averages count, and the slow-sync decision is told that
  // there are no faces.
  if (n == 0) {
    flashAmbientLux = wa;
    flashPreflashLux = std::max(wp, wa);
    flashPredicted = std::floor(wa + r * (flashPreflashLux - wa) + 0.5f);
    g1 = LowLightBoost(flashPreflashLux, false);
  } else {
    // The face counts five times its metering weight: an `n` of 100 gives 500 of 1024, and from
    // 205 on the face alone decides.
    const float w = static_cast<float>(std::min<uint32_t>(5 * n, 1024));
    const float fpMax = std::max(fp, fa);
    const float wpMax = std::max(wp, wa);
    flashAmbientLux = (fa * w + wa * (1024 - w)) / 1024;
    flashPreflashLux = (fpMax * w + wpMax * (1024 - w)) / 1024;
    // The face and the frame are each predicted from their own ambient and flash parts before they
    // are blended. A face at 20 that the pre-flash lifts to 60 is predicted at 180 for an `r` of
    // 4.
    const float facePredicted = std::floor(fa + r * (fpMax - fa) + 0.5f);
    const float framePredicted = std::floor(wa + r * (wpMax - wa) + 0.5f);
    flashPredicted = (facePredicted * w + framePredicted * (1024 - w)) / 1024;
    // The pre-flash hardly reached this face, so the level is held to the lowest scene target
    // rather than raised for a face that the flash cannot light.
    if (std::fabs(fa - fpMax) < 1.0f) {
      baseLevel = std::min(baseLevel, static_cast<float>(brightnessLevels[3]));
    }
    g1 = LowLightBoost(flashPreflashLux, true);
    g2 = FaceFlashDamping(fpMax - fa);
    analysis.faces = true;
    analysis.faceAmbient = fa;
    analysis.facePreflash = fpMax;
    analysis.faceWeight = static_cast<float>(n) / 1024.0f;
  }
  // The boosts may raise the level only up to `brightnessLevels[5]`: a target of 50 boosted by 1.3
  // is 65, which a limit of 60 cuts to 60.
  mainFlashLevelInUse =
      static_cast<uint32_t>(std::min(static_cast<float>(brightnessLevels[5]), g1 * g2 * baseLevel));
}

// Asks `GetSlowSyncParameters` whether a longer exposure should accompany the flash. True tells
// `GetBrightnessDiff` to stop, so the tile gains and `flashDominance` keep their earlier values;
// false lets it map the tiles.
bool CAEAFE::DecideSlowSyncFlash(const sFlashAnalysis& analysis) {
  const CTuningParamService* tuning = CTuningParamService::instance;
  CSensorTuningParam* params = tuning != nullptr && metaData != nullptr
                                   ? tuning->TuningParamsByID(metaData->tuningId)
                                   : nullptr;
  // Without tuning data or metadata the answer is no, and the prediction already made stands.
  slowSyncAllowed = params != nullptr && (params->IsSlowSyncEnabled(metaData) & 1) != 0;
  if (slowSyncAllowed == 0 || slowSyncFlashEnable == 0) {
    return false;
  }
  const float clock = static_cast<float>(pixelClock);
  const float delay =
      metaData != nullptr ? static_cast<float>(metaData->exposure.flashDelayUs) : 0.0f;
  float flash = 0;
  float exposure = 0;
  int32_t gain = 0;
  bool slowSync = false;
  float dominance = 0;
  float level = 0;
  float predicted = 0;
  const int32_t level0 = static_cast<int32_t>(analysis.baseLevel);
  // The times are passed in pixel clocks: the flash delay plus 4.6 ms, then the bounds of 16 ms
  // and 250 ms. At 100 MHz the bounds are 1,600,000 and 25,000,000 clocks.
  GetSlowSyncParameters(
      analysis.r, level0, level0, analysis.faces, analysis.faceAmbient, analysis.facePreflash,
      analysis.faceWeight, clock * (delay + 4600.0f) / 1e6f,
      static_cast<float>(mainFlashParams.maxExposure), clock * 16 / 1000, clock * 250 / 1000,
      &flash, &exposure, &gain, &slowSync, &dominance, &level, &predicted, &flashLTMAdjustment);
  slowSyncFlash = flash;
  slowSyncExposure = exposure;
  slowSyncGain = static_cast<uint32_t>(std::max(gain, 0));
  slowSyncDecision = slowSync ? 1 : 0;
  // A negative level also ends the analysis but leaves `slowSyncDecision` at 0, so the exposure is
  // then built the ordinary way from the earlier prediction.
  if (slowSync || level < 0) {
    return true;
  }
  // The refined prediction and level replace those of the analysis, and `AdjustParamsForMainFlash`
  // needs them as a pair because it divides one by the other.
  flashPredicted = predicted;
  mainFlashLevelInUse = static_cast<uint32_t>(static_cast<int32_t>(level));
  return false;
}

void CAEAFE::MapFlashTileGain(float r, unsigned rows, unsigned columns) {
  // How much of each tile the main flash will light.
  float weightSum = 0;
  float ambientSum = 0;
  float flashSum = 0;
  for (unsigned row = 0; row < rows; ++row) {
    for (unsigned column = 0; column < columns; ++column) {
      const float a = FlashOffTileBrightness(row, column);
      const float f = PreflashTileBrightness(row, column) - a;
      // A main flash that adds nothing to the tile, because the tile is no brighter under the
      // pre-flash or the main flash is not brighter than none, lights none of it.
      const float added = r * f;
      const float q = added > 0 ? a / added : 10000.0f;
      // This is the flash's part of the tile's final light in 1/1024. With an ambient 100 and an
      // added 200, `q` is 0.5 and the gain 683.
      flashTileGain[row][column] = base::SaturatingCast<uint16_t>(1024.0f / (q + 1.0f) + 0.5f);
      // The centre table covers only `kAECentreTiles` each way; tiles beyond it get a gain but do
      // not count in the average below.
      const float wt = row < kAECentreTiles && column < kAECentreTiles
                           ? static_cast<float>(centerWeightFDAE[row][column])
                           : 0.0f;
      weightSum += wt;
      ambientSum += wt * a;
      flashSum += wt * std::max(f, 0.0f);
    }
  }
  // The centre-weighted brightness expected under the main flash: the mean ambient light plus `r`
  // times the mean that the pre-flash added.
  flashDominance = weightSum > 0 ? ambientSum / weightSum + r * flashSum / weightSum : 0;
}

// Runs the pre-flash analysis in order: predict the brightness and level, let slow sync override
// them, then map the tiles. Both snapshots have to be stored first. The ratios are kept even when
// `enable` is false, since `AdjustEITParams` reads them.
void CAEAFE::GetBrightnessDiff(uint32_t r1, uint16_t r2, bool enable, uint8_t /*a*/, uint32_t /*b*/,
                               uint32_t tag) {
  flashMainToPreflashRatio = r1;
  flashRatio2 = r2;
  flashCount = static_cast<uint8_t>(r2 >> 8);
  if (!enable) {
    return;
  }
  flashLTMAdjustment = 1.0f;
  sFlashAnalysis analysis;
  // Both ratios have 8 fraction bits and multiply: 512 and 384 are 2.0 and 1.5, so `r` is 3.0.
  analysis.r = (static_cast<float>(r1) / 256.0f) * (static_cast<float>(r2) / 256.0f);
  analysis.baseLevel = static_cast<float>(mainFlashLevel);
  const unsigned rows = std::min<unsigned>(numTilesY, kAETileRows);
  const unsigned columns = std::min<unsigned>(numTilesX, kAETileColumns);
  // Saturation is checked before the metering mode, so it also overrides face metering. A limit of
  // 0xFFFFFFFF turns the check off.
  if (preflashSaturationLimit != 0xFFFFFFFF && preflashParams.luxLevel > preflashSaturationLimit) {
    AnalyseSaturatedPreflash(analysis.r);
  } else if (meteringMode != kAEMeteringFace) {
    AnalyseFlashTiles(analysis.r, rows, columns);
  } else {
    AnalyseFlashFaces(analysis);
  }

  std::memcpy(prevPreflashTiles, preflashTiles, sizeof prevPreflashTiles);
  flashAnalysisTag = tag;
  if (DecideSlowSyncFlash(analysis)) {
    return;
  }
  MapFlashTileGain(analysis.r, rows, columns);
}

void CAEAFE::GetMainFlashBrightnessInfo(uint32_t& predicted, uint32_t& flashPart) const {
  predicted = base::SaturatingCast<uint32_t>(flashPredicted);
  flashPart = base::SaturatingCast<uint32_t>(flashContribution);
}

// Averages the given tiles under the stored faces and blends the result into `value`, with a
// weight that grows with the faces' area. If the state or the tiles are missing, `value` is
// returned and `*faceAverage` is not written.
uint32_t CAEAFE::ReCalculateLODOffAverage(uint32_t value, const sCIspFDProcDescr& face,
                                          const uint32_t (*tiles)[kAETileColumns], int32_t originX,
                                          int32_t originY, int32_t tileWidth, int32_t tileHeight,
                                          int32_t cols, int32_t rows, int32_t maxBlend,
                                          uint32_t* faceAverage) {
  if (fdAEState == nullptr || tiles == nullptr) {
    return value;
  }
  const CFEStatsReader reader(stats, statsLength);
  int64_t sx = 0;
  int64_t sy = 0;
  if (reader.Valid()) {
    const auto& h = reader.Header();
    sx = static_cast<int64_t>(h.scaleX) >> (h.hShift & 31);
    sy = static_cast<int64_t>(h.scaleY) >> (h.vShift & 31);
  }
  const unsigned count =
      std::min<unsigned>(static_cast<unsigned>(std::max(face.faceCount, 0)), kFdMaxFaces);
  rows = std::clamp<int32_t>(rows, 0, kAETileRows);
  cols = std::clamp<int32_t>(cols, 0, kAETileColumns);
  int64_t s = 0;
  int64_t t = 0;
  for (int32_t i = 0; i < rows; ++i) {
    for (int32_t j = 0; j < cols; ++j) {
      int64_t v = 0;
      for (unsigned k = 0; k < count; ++k) {
        const sCIspFDRect& f = fdAEState->faces[k];
        const int64_t x = std::max<int64_t>(f.x, 0) * sx >> 16;
        const int64_t y = std::max<int64_t>(f.y, 0) * sy >> 16;
        const int64_t w = int64_t{f.width} * sx >> 16;
        const int64_t h = int64_t{f.height} * sy >> 16;
        // Positions are measured in units of 1/4096 of the statistics region, 256 to a tile, so
        // the face's edges can be clipped to each tile directly.
        const int64_t left = std::max<int64_t>(
            256 * j, DivideOrZero(std::max<int64_t>(x - originX, 0) * 4096, int64_t{tileWidth}));
        const int64_t right = std::min<int64_t>(
            256 * j + 256, DivideOrZero((x - originX + w) * 4096, int64_t{tileWidth}));
        const int64_t top = std::max<int64_t>(
            256 * i, DivideOrZero(std::max<int64_t>(y - originY, 0) * 4096, int64_t{tileHeight}));
        const int64_t bottom = std::min<int64_t>(
            256 * i + 256, DivideOrZero((y - originY + h) * 4096, int64_t{tileHeight}));
        // A fully covered tile adds 65536 >> 8, which is 256. Overlapping faces add up, so a tile
        // that two of them share counts twice.
        if (right > left && bottom > top) {
          v += ((bottom - top) * (right - left)) >> 8;
        }
      }
      s += v;
      t += v * tiles[i][j];
    }
  }
  // If no tile is covered the average is 0; the blend weight below is then 0 too, and `value`
  // comes back unchanged.
  const uint32_t g = s < 1 ? 0 : static_cast<uint32_t>(t / s);
  if (faceAverage != nullptr) {
    *faceAverage = g;
  }
  // The root makes the weight follow the faces' side length rather than their area. Sixteen full
  // tiles give an `s` of 4096, a root of 64 and a weight of 256 in 1024; a `value` of 100 and a
  // face average of 200 then give 125.
  const int64_t b = std::min<int64_t>(
      maxBlend, 4 * int64_t{sqrti(static_cast<uint32_t>(std::min<int64_t>(s, UINT32_MAX)))});
  return static_cast<uint32_t>((g * b + (1024 - b) * int64_t{value}) >> 10);
}

// Turns the analysis into the main-flash exposure in `currentUpdate`, either from the slow-sync
// result or by scaling the pre-flash exposure. It needs a finished `GetBrightnessDiff`.
void CAEAFE::AdjustParamsForMainFlash(sAEMetaDataExt* out) {
  const float clock = static_cast<float>(pixelClock);
  // The bias is neutral at 256: a level of 60 with a bias of 384 becomes 90.
  flashBiasedLevel = mainFlashLevelInUse * exposureBiasSetting / 256;
  flashTargetPreflash = NormalisedBrightness(static_cast<float>(flashBiasedLevel),
                                             preflashParams.eit, binningFactor, true);
  if (slowSyncDecision != 0) {
    EITUpdateParams& u = currentUpdate;
    u.digitalGain = 256;
    u.analogGain = static_cast<uint16_t>(std::min<uint32_t>(slowSyncGain, UINT16_MAX));
    u.exposure = base::SaturatingCast<uint32_t>(slowSyncExposure);
    // The frame is made long enough to hold the exposure, counted in lines of `virtFrmWidth`
    // clocks.
    u.vFrameSize = std::max(virtFrmHeight, base::DivideOrZero(u.exposure, virtFrmWidth));
    u.eit = ComputeEIT(u, evMinusFactor);
    if (out != nullptr) {
      out->flashFire = 1;
      out->flashTiming[0] = kFlashTimingA;
      out->flashTiming[1] = kFlashTimingB;
      out->flashDurationUs =
          base::SaturatingCast<uint32_t>(slowSyncFlash * 1e6f / std::max(clock, 1.0f));
      out->flashOverflow = 0;
    }
    // `AdjustEITParams`, which clears this in the other branch, does not run here; left set, the
    // mark would keep the engine in its pre-flash state.
    flashOffParamsStored = 0;
  } else {
    // How much light to keep, in 1/256: a target of 150 against a predicted 300 gives 128, half of
    // it. With nothing predicted the exposure stays as it was, and the factor is never 0.
    const uint32_t m =
        flashPredicted == 0.0f
            ? 256
            : std::max<uint32_t>(1, base::SaturatingCast<uint32_t>(
                                        flashTargetPreflash * 256.0f / flashPredicted + 0.5f));
    AdjustEITParams(out, m);
    if (out != nullptr) {
      out->flashTiming[0] = kFlashTimingA;
      out->flashTiming[1] = kFlashTimingB;
      // The low 16 bits hold the duration; anything in the upper half is reported as overflow.
      out->flashDurationUs = property10BValue & 0xFFFF;
      out->flashOverflow = (property10BValue >> 16) != 0;
    }
  }
  EITUpdateParams& u = currentUpdate;
  if (out != nullptr) {
    out->ae.flashLTMAdjustment = flashLTMAdjustment;
    out->ae.exposureTimeUs =
        static_cast<uint32_t>(uint64_t{u.exposure} * 1'000'000 / std::max<uint32_t>(pixelClock, 1));
  }
  // Set after `AdjustEITParams`, whose frame-end limit still reads the earlier values of
  // `sifrTurnOff` and `sifrSkip`.
  u.sifrTurnOff = slowSyncDecision != 0 || preflashParams.sifrSkip > 0;
  u.sifrSkip = 0;
  u.sifrAnalogGain = u.sifrDigitalGain = 256;
  u.sifrLines = sifrExtraLines;
  u.sifrExposure = 4 * virtFrmWidth;
  // Stays set until `RestoreFlashOffAEParams`, and meanwhile `fdAE` uses its non-filtered results.
  mainFlashActive = 1;
}

// Scales the pre-flash exposure by `level`/256 within the flash limits. Light lost to one limit is
// carried over into the remaining factor, so that another setting can make it up.
void CAEAFE::AdjustEITParams(sAEMetaDataExt* out, uint32_t level) {
  const sFlashAEParams& pre = preflashParams;
  uint64_t e = pre.exposure;
  uint64_t a = pre.analogGain;
  uint64_t d = pre.digitalGain;
  uint64_t m = level;
  if (out != nullptr) {
    out->flashLevel = 0;
  }
  restoreSensorConfig = -1;
  if ((currentSensorConfig == 1 || currentSensorConfig == 2) && contextSwitchMode != 3) {
    // A binned frame that the flash would light far beyond what binning is for goes back to the
    // full-resolution configuration.
    const uint64_t k = DivideOrZero(uint64_t{256}, uint64_t{configBinningFactor});
    const uint64_t lit = (uint64_t{flashMainToPreflashRatio} * flashRatio2 / 256) *
                         std::max<uint32_t>(pre.weightedBrightness, 1) / 256 * maxEIT;
    if (lit > currentUpdate.eit * 40 * k) {
      restoreSensorConfig = 0;
      binningFactor = 256;
      // The exposure grows by the binning that is given up: a factor of 64 makes `k` 4 and the
      // exposure four times as long, before the limits below apply.
      e *= k;
    }
  }
  const uint64_t eMax = mainFlashParams.maxExposure;
  // A gain limit of zero means none was given, and the pre-flash gain then serves as the limit.
  const uint64_t aMax = mainFlashParams.maxAnalogGain != 0 ? mainFlashParams.maxAnalogGain : a;
  uint64_t dMax = mainFlashParams.maxDigitalGain != 0 ? mainFlashParams.maxDigitalGain : d;
  // Cutting the exposure from 2000 to 1000 doubles `m`, from 256 to 512; the analogue gain below
  // is handled the same way.
  if (eMax != 0 && e > eMax) {
    m = DivideOrZero(m * e, eMax);
    e = eMax;
  }
  if (a > aMax) {
    m = DivideOrZero(m * a, aMax);
    a = aMax;
  }
  uint64_t g;
  if (d > dMax) {
    g = DivideOrZero(m * d, dMax);
    d = dMax;
  } else {
    g = m;
    dMax = d;
  }
  // Applied after the carry-over, so the floor holds for the total change and not just for the
  // requested one.
  g = std::max<uint64_t>(mainFlashParams.minGain, g);
  uint64_t analog = a;
  uint64_t digital = d;
  if (g > 256) {
    // The analogue gain takes the raise while it fits under `aMax`. With `a` 256 and `aMax` 1024,
    // a `g` of 512 gives 512, while 2048 stops at 1024.
    if (a < aMax && a != 0 && g < aMax * 256 / a) {
      analog = g * a / 256;
    } else {
      analog = std::max(a, aMax);
      bool done = false;
      if (a < aMax && a != 0) {
        g = DivideOrZero(g * 256, aMax * 256 / a);
        done = g <= 256;
      }
      if (!done) {
        digital = (d < dMax && d != 0 && g < dMax * 256 / d) ? d * g / 256 : dMax;
      }
    }
  } else if (g < 256) {
    // Less light than the pre-flash frame had: the digital gain gives way first, then the
    // analogue gain, then the integration time, and last the flash itself.
    uint64_t rest = g;  // 1/256 of what is still to take away
    digital = std::max<uint64_t>(256, d * rest / 256);
    // Each division removes what the gain just took, leaving the rest for the next step. With both
    // gains at 512 and a `g` of 64, the digital gain falls to 256 and the rest is 128; the
    // analogue gain falls to 256 and the rest is 256, so the exposure stays.
    rest = DivideOrZero(rest * d, digital);
    analog = std::max<uint64_t>(256, a * rest / 256);
    rest = DivideOrZero(rest * a, analog);
    const uint64_t shortest = uint64_t{mainFlashParams.minExposure} * virtFrmWidth;
    const uint64_t wanted = e * rest / 256;
    // The exposure stops at the shortest allowed one, but one that already lies below that is not
    // lengthened.
    const uint64_t exposure = std::max(wanted, std::min(shortest, e));
    rest = DivideOrZero(rest * e, exposure);
    e = exposure;
    // Whatever could not be taken away so far must come out of the flash's part. With a prediction
    // of 400, 300 of it flash, and a rest of 128, the level is (100 + 150) * 256 / 400 = 160.
    if (rest < 256 && out != nullptr && flashPredicted > 0) {
      const float lowered = (flashPredicted - flashContribution +
                             flashContribution * static_cast<float>(rest) / 256.0f) *
                            256.0f / flashPredicted;
      out->flashLevel = base::SaturatingCast<uint16_t>(lowered);
    }
  }
  EITUpdateParams& u = currentUpdate;
  u.exposure = static_cast<uint32_t>(std::min<uint64_t>(e, UINT32_MAX));
  u.analogGain = static_cast<uint16_t>(std::min<uint64_t>(analog, UINT16_MAX));
  u.digitalGain = static_cast<uint16_t>(std::min<uint64_t>(digital, UINT16_MAX));
  u.vFrameSize = std::max(pre.vFrameSize, virtFrmHeight);
  if (u.sifrTurnOff == 0 && u.sifrSkip == 0) {
    // The flash must end 3.6 ms before the frame does.
    const int64_t room = (static_cast<int64_t>(u.vFrameSize) - blankingLines) * virtFrmWidth -
                         static_cast<int64_t>(uint64_t{pixelClock} * kFlashFrameEndUs / 1'000'000);
    // At 100 MHz the margin is 360,000 clocks. A frame of 2000 lines of 5000 clocks with 20
    // blanking lines leaves room for 9,540,000. Light lost here is not made up by gain.
    if (room > 0 && u.exposure > room) {
      u.exposure = static_cast<uint32_t>(room);
    }
  }
  // Computed last, from the settings after all limits, so that the reported EIT matches the
  // exposure really requested.
  u.eit = ComputeEIT(u, evMinusFactor);
  u.updateMask = ae_update::kFull;
  if (out != nullptr) {
    out->ae.exposureClocks = u.exposure;
    out->ae.analogGain = u.analogGain;
    out->ae.sensorDigitalGain = u.digitalGain;
    out->ae.frameLengthLines = u.vFrameSize;
    out->ae.eit = u.eit;
  }
  flashOffParamsStored = 0;
}

// Writes a plan of three entries: the pre-flash exposure, the main-flash frame and the exposure to
// return to, which is `p` or the stored ambient one. It must run after `currentUpdate` and
// `ext->ae.flags` are final, since the middle entry copies them.
void CAEAFE::AddRestoreParamsForMainFlash(sAEMetaDataExt* ext, const sFlashAEParams* p) {
  if (ext == nullptr) {
    return;
  }
  const auto fill = [&](EITUpdateParams& slot, const sFlashAEParams& q, uint8_t index) {
    slot.vFrameSize = q.vFrameSize;
    slot.exposure = q.exposure;
    slot.analogGain = q.analogGain;
    slot.digitalGain = q.digitalGain;
    slot.sifrExposure = q.sifrExposure;
    slot.sifrAnalogGain = q.sifrAnalogGain;
    slot.sifrDigitalGain = q.sifrDigitalGain;
    slot.sifrLines = q.sifrLines;
    slot.sifrSkip = q.sifrSkip;
    slot.eit = q.eit;
    slot.frameStartEit = q.frameStartEit;
    slot.extraGain = q.extraGain;
    slot.updateMask = ae_update::kFull;
    slot.bracketKind = kRestoreKind;
    slot.bracketIndex = index;
  };
  EITUpdateParams& first = ext->primary[0];
  first = {};
  fill(first, preflashParams, 0);
  first.bracketRatio = 256;
  first.nextBracketRatio = 1;
  first.bracketFirst = 1;
  // Has to be derived before the next line clears the skip count it depends on.
  first.sifrTurnOff = first.sifrSkip > 0;
  first.sifrSkip = 0;
  // The main-flash frame as the result gives it, without the first request bit.
  EITUpdateParams& main = ext->primary[1];
  main = currentUpdate;
  main.updateMask = static_cast<uint16_t>(ext->ae.flags & ~1u);
  main.bracketKind = kRestoreKind;
  main.bracketIndex = 1;
  EITUpdateParams& last = ext->primary[2];
  last = {};
  fill(last, p != nullptr ? *p : ambientParams, 2);
  last.bracketLast = 1;
  for (EITUpdateParams* slot : {&first, &main, &last}) {
    slot->sifrLowLight = preflashParams.sifrLowLight;
  }
  ext->ae.eitEntryCount = 3;
  ext->ae.bracketMode = kRestoreKind;
  ext->ae.bracketing = 1;
}

// Replaces the computed exposure with the host's, so it has to run after
// `AdjustParamsForMainFlash`, which would otherwise overwrite it.
void CAEAFE::ManualFlashExposureOverride(sAEMetaDataExt* out) {
  if (manualFlash.enable == 0) {
    return;
  }
  manualFlash.exposureTime = std::min(manualFlash.exposureTime, kManualFlashLongestUs);
  // Converted in 64 bits, because microseconds times the pixel clock soon exceeds 32.
  const uint64_t ticks = uint64_t{manualFlash.exposureTime} * pixelClock / 1'000'000;
  EITUpdateParams& u = currentUpdate;
  uint64_t lines = blankingLines + DivideOrZero(ticks, uint64_t{virtFrmWidth});
  if (u.sifrTurnOff == 0 && u.sifrSkip == 0) {
    lines +=
        DivideOrZero(uint64_t{pixelClock} * kFlashFrameEndUs / 1'000'000, uint64_t{virtFrmWidth});
  }
  // The frame is only ever lengthened. At 100 MHz with 5000-clock lines, 10 ms needs 200 lines; 20
  // blanking lines and the 72-line margin make it 292.
  if (lines > u.vFrameSize) {
    u.vFrameSize = static_cast<uint32_t>(std::min<uint64_t>(lines, UINT32_MAX));
  }
  u.exposure = static_cast<uint32_t>(ticks);
  u.analogGain = manualFlash.analogGain;
  u.digitalGain = manualFlash.digitalGain;
  if (out != nullptr) {
    out->ae.exposureClocks = u.exposure;
    out->ae.analogGain = manualFlash.analogGain;
    out->ae.sensorDigitalGain = manualFlash.digitalGain;
    out->ae.frameLengthLines = u.vFrameSize;
    out->ae.exposureTimeUs = manualFlash.exposureTime;
    // The manual exposure does not ask for the flash itself, so any request or level set earlier
    // for this frame is withdrawn.
    out->flashFire = 0;
    out->flashLevel = 0;
  }
  mainFlashActive = 1;
}

}  // namespace irisk
