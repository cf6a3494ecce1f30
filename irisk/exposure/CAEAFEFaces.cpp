// The engine's side of the face-weighted exposure: the host's metering parameters and face-weight
// multiplier, the frame's face list, and the per-frame entry that prepares the lux-dependent
// targets and hands the frame to the computation. Also the integer square root that the face
// weights are taken through.

#include <algorithm>
#include <cstring>

#include "irisk/abi/fe_stats_view.h"
#include "irisk/exposure/CAEAFE.h"
#include "irisk/exposure/CAEAFEFDAssistWexa.h"
#include "irisk/records/frame_metadata.h"
#include "irisk/services/CClassifierService.h"

namespace irisk {

// Binary search that keeps lo * lo <= x < hi * hi, so the result is the root rounded down: 10
// gives 3 and 0 gives 0. The upper bound starts at 65536 because its square, 2^32, is above every
// 32-bit input.
uint32_t sqrti(uint32_t x) {
  uint32_t lo = 0;
  uint32_t hi = 65536;
  while (lo + 1 < hi) {
    const uint32_t mid = (lo + hi) / 2;
    if (uint64_t{mid} * mid > x) {
      hi = mid;
    } else {
      lo = mid;
    }
  }
  return lo;
}

// Replaces the whole parameter block. `fdAE` writes `sceneTarget` and `faceTarget` into the same
// block on every frame, so values passed here for those two last only until its next run.
bool CAEAFE::SetFDMeteringParams(const sCAEFDExposureParameters* params) {
  if (fdAEState == nullptr || params == nullptr) {
    return false;
  }
  fdAEState->params = *params;
  return true;
}

bool CAEAFE::GetFDMeteringParams(sCAEFDExposureParameters* params) const {
  if (fdAEState == nullptr || params == nullptr) {
    return false;
  }
  *params = fdAEState->params;
  return true;
}

// The multiplier comes in sixteenths, so 16 means 1.0 and 24 means 1.5.
void CAEAFE::SetFdaeWeightMultiplier(int32_t multiplier) {
  fdaeWeightMultiplier = static_cast<float>(multiplier) * 0.0625f;
}

// Stores the host's face list for `fdAE` and for the flash analysis. A negative count is taken as
// none, and a missing descriptor leaves the earlier list in place.
void CAEAFE::SetFaceData(const sCIspFDProcDescr* descriptor, const sCIspFDProcFaceDescr* faces,
                         sCIspMetaDataSharedAE* /*host*/) {
  if (fdAEState == nullptr || descriptor == nullptr) {
    return;
  }
  const uint32_t count = static_cast<uint32_t>(std::max(descriptor->faceCount, 0));
  if (flashOffParamsStored != 0) {
    // During a pre-flash a shrinking face list does not replace the one it started with.
    if (count < preflashFaceCount) {
      return;
    }
    // The count can only grow while the flash-off store is in force, which is how
    // `AnalyseFlashFaces` notices a face that only the pre-flash found.
    preflashFaceCount = count;
  }
  fdAEState->descriptor = *descriptor;
  // This count is not limited to `kFdMaxFaces`, while the array below is. Code that walks `faces`
  // by the descriptor's count has to limit it again, as `fdAE` does.
  fdFaceCount = count;
  if (count == 0 || faces == nullptr) {
    return;
  }
  fdAEState->frameWidth = static_cast<uint16_t>(descriptor->width);
  fdAEState->frameHeight = static_cast<uint16_t>(descriptor->height);
  const uint32_t kept = std::min(count, kFdMaxFaces);
  for (uint32_t i = 0; i < kept; ++i) {
    fdAEState->faces[i] = {faces[i].x, faces[i].y, static_cast<int32_t>(faces[i].width),
                           static_cast<int32_t>(faces[i].height)};
  }
}

// Interpolates the target between three lux knots, `brightnessLevels[0..2]`, whose targets are
// `[3..5]`; outside the knots the end targets hold. With knots 100, 300, 600 and targets 40, 50,
// 60, lux 200 gives a fraction of 128/256 and a target of 45.
uint32_t CAEAFE::FaceSceneTarget(uint32_t lux) const {
  const int32_t l = static_cast<int32_t>(lux);
  const int32_t* b = nullptr;
  int32_t levels[6];
  for (unsigned i = 0; i < 6; ++i) {
    levels[i] = brightnessLevels[i];
  }
  b = levels;
  if (l <= b[0]) {
    return static_cast<uint32_t>(b[3]);
  }
  if (l >= b[2]) {
    return static_cast<uint32_t>(b[5]);
  }
  const int i = b[1] >= l ? 1 : 2;
  const int32_t span = b[i] - b[i - 1];
  const int32_t fraction = span != 0 ? ((l - b[i - 1]) * 256) / span : 0;
  return static_cast<uint32_t>(b[2 + i] + (((b[3 + i] - b[2 + i]) * fraction) >> 8));
}

uint32_t CAEAFE::fdAE(bool /*restart*/, const AETileGrid& tiles, const AETileGrid& weights,
                      const uint16_t (&spatial)[kAECentreTiles][kAECentreTiles],
                      const uint16_t* /*motion*/, uint32_t /*motionCount*/, uint32_t* average,
                      uint32_t target, bool* resetFlag) {
  if (fdAEState == nullptr || average == nullptr || resetFlag == nullptr) {
    return target;
  }
  sCAEFDBlock& block = *fdAEState;
  // The cap keeps the later cast of this value to 16 bits from wrapping.
  const uint32_t lux = std::min<uint32_t>(luxLevel, 65535);
  const int32_t b4 = brightnessLevels[4];
  const int32_t b5 = brightnessLevels[5];

  // The scene's target by lux, and the unsmoothed one that a flash frame steers by.
  const uint32_t sceneTarget = FaceSceneTarget(lux);
  block.params.sceneTarget = static_cast<int16_t>(sceneTarget);
  // The base moves from `b4` at 300 lux to `b5` at 600: with 50 and 60, lux 450 gives 55.
  int32_t base = b5;
  if (lux <= 299) {
    base = b4;
  } else if (lux <= 599) {
    base = b4 + (b5 - b4) * (static_cast<int32_t>(lux) - 300) / 300;
  }
  // Many nearly saturated tiles before the flash raise the target under it, up to 1.5 times.
  float s = 0;
  // Each flash-off tile counts from 0 at 700 to 1 at 900, so a tile at 800 adds one half. The sum
  // is thus a soft count of bright tiles.
  for (unsigned r = 0; r < std::min<unsigned>(numTilesY, kAETileRows); ++r) {
    for (unsigned c = 0; c < std::min<unsigned>(numTilesX, kAETileColumns); ++c) {
      const float v = static_cast<float>(flashOffTiles[r][c]);
      s += v < 700 ? 0.0f : (v > 899 ? 1.0f : (v - 700) / 200);
    }
  }
  // The pieces join without a step: 4 tiles give 1.0, 12 give 1.3 and 30 give 1.5.
  float f = 1.5f;
  if (numTilesX == 0 || numTilesY == 0 || s < 4) {
    f = 1.0f;
  } else if (s < 12) {
    f = 1 + (s - 4) * 0.3f * 0.125f;
  } else if (s < 30) {
    f = 1.3f + (s - 12) * 0.2f / 18;
  }
  // The raised target may not pass 1.2 times `b5`. With `b5` 60, a base of 55 and a factor of 1.5,
  // 82 is cut to 72.
  const uint32_t nfSceneTarget = static_cast<uint32_t>(
      std::min(1.2f * static_cast<float>(b5),
               static_cast<float>(static_cast<uint32_t>(f * static_cast<float>(base)))));
  // Below the top lux knot a face aims at 1.75 times the scene target, at most 225: a scene target
  // of 40 gives 70.
  block.params.faceTarget = static_cast<int16_t>(
      lux < static_cast<uint32_t>(brightnessLevels[2])
          ? static_cast<int32_t>(
                std::min(225.0f, static_cast<float>(sceneTarget + (sceneTarget * 192 >> 8))))
          : 225);

  // The stored faces on the statistics grid, for the debug lines.
  const CFEStatsReader reader(stats, statsLength);
  // Without valid statistics the geometry stays zero, so both scales are zero and the scaled
  // rectangles collapse to nothing.
  sFDStatsGeometry geometry = {};
  if (reader.Valid()) {
    const _FE_3A_Stats_Wexa& h = reader.Header();
    geometry = {h.tileOffsetX,      h.tileOffsetY, h.tileRegionWidth,
                h.tileRegionHeight, h.hShift,      h.vShift,
                h.scaleX,           h.scaleY,      false};
  }
  const uint32_t sx = geometry.scaleX >> (geometry.shiftX & 31);
  const uint32_t sy = geometry.scaleY >> (geometry.shiftY & 31);
  const uint32_t stored = std::min<uint32_t>(
      static_cast<uint32_t>(std::max(block.descriptor.faceCount, 0)), kFdMaxFaces);
  for (uint32_t i = 0; i < stored; ++i) {
    const sCIspFDRect& r = block.faces[i];
    scaledFaces[i][0] = static_cast<uint32_t>(std::max(r.x, 0)) * sx >> 16;
    scaledFaces[i][1] = static_cast<uint32_t>(r.y) * sy >> 16;
    scaledFaces[i][2] = static_cast<uint32_t>(r.width) * sx >> 16;
    scaledFaces[i][3] = static_cast<uint32_t>(r.height) * sy >> 16;
  }

  // The frame's faces and bodies.
  const uint8_t channel = metaData != nullptr ? metaData->channel : 0;
  const float* ratios = metaData != nullptr ? metaData->exposure.fovScale : nullptr;
  const float noZoom[4] = {1, 1, 1, 1};
  // The two -1 arguments include the requested channel, so the record comes from the channel's
  // master or the channel itself. Without metadata, channel 0 and equal zoom ratios are used.
  if (getDpmNode(&roiNode_, channel, -1, -1, ratios != nullptr ? ratios : noZoom) != 0) {
    std::memset(static_cast<void*>(&roiNode_), 0, sizeof roiNode_);
  }

  stageDetectValid = 0;
  if (stageDetectEnable != 0 && CClassifierService::instance != nullptr) {
    float lowest = 0;
    float highest = 0;
    float confidence = 0;
    bool fresh = false;
    const bool answered = CClassifierService::instance->GetSceneClassConfidenceforAE(
        channel, &lowest, &highest, &confidence, &fresh);
    // An answer counts only for channels 0 and 1. Otherwise `stageConfidence` keeps its last
    // value, so it has to be read together with `stageDetectValid`.
    stageDetectValid = answered && channel <= 1;
    if (stageDetectValid != 0) {
      stageConfidence = confidence;
    }
    if (fresh) {
      stageResultFrameID = block.state.frameID;
    }
  }

  // The luma histogram, when the statistics carry one.
  const uint32_t* histogram = nullptr;
  if (reader.Valid()) {
    const auto area = reader.MainPart(eFEStatsMainPart::kHistogram);
    // An area too short for the full table leaves the pointer null, which the computation takes as
    // no histogram; `fdHistogram` then still holds an older frame's bins.
    if (area.size() >= sizeof fdHistogram) {
      std::memcpy(fdHistogram, area.data(), sizeof fdHistogram);
      histogram = fdHistogram;
    }
  }

  // The flash-off store marks the pre-flash phase. It is cleared once the main-flash exposure is
  // set, and `mainFlashActive` then carries the flash state on until the restore.
  const bool preflash = flashOffParamsStored != 0;
  const bool flash = preflash || mainFlashActive != 0;
  const bool suppressed = metaData != nullptr && metaData->exposure.faceOutputSuppress != 0;
  sFDComputeInputs in = {};
  in.tileLuma = tiles;
  in.tileWeights = weights;
  in.spatialWeights = spatial;
  in.histogram = histogram;
  in.faces = scaledFaces;
  // Suppression hides only the engine's own rectangles; the detection record in `in.node` is still
  // handed over.
  in.faceCount = suppressed ? 0 : stored;
  in.node = &roiNode_;
  in.eit = frameStartEIT;
  in.geometry = geometry;
  in.geometry.skipSecondCrop = metaData != nullptr && metaData->exposure.faceCropReference != 0;
  in.firstFrame = firstFrame != 0;
  in.nfSceneTarget = nfSceneTarget;
  in.preflash = preflash;
  in.flash = flash;
  in.bodyDetectionEnable = static_cast<uint8_t>(bodyDetectionEnable != 0);
  in.luxLevel = static_cast<uint16_t>(lux);
  in.channel = channel;
  in.faceWeightMultiplier = activeFdaeWeightMultiplier;
  in.debugFlags = debugFlags;
  uint32_t localTarget = target;
  computeExposureParameters(in, &block.state, &block.params, &block.debug, &deepShadow, average,
                            &localTarget, prevTrimmedScale, &nonF, &block.bodyDebug, resetFlag,
                            &ltmFaceAdjustRatio);
  std::memcpy(fdAEDebugParam, &block.debug, sizeof fdAEDebugParam);
  // Kept for the next call, which passes it in as the previous scale.
  prevTrimmedScale = static_cast<int32_t>(block.debug.trimmedScale);
  // A flash frame steers by the non-filtered average and target, since the smoothed ones would lag
  // behind the sudden change in light.
  if (flash) {
    *average = nonF.aeAverage;
    localTarget = nonF.aeTarget;
    ltmFaceAdjustRatio = flashLTMEnable != 0 ? flashLTMAdjustment : 1.0f;
  }
  // In sensor configuration 1 the faces may lower the caller's target but not raise it.
  return currentSensorConfig == 1 ? std::min(localTarget, target) : localTarget;
}

}  // namespace irisk
