// The steps of the face-weighted exposure's computation and what one frame carries from step to
// step. The steps run in the order they are declared, once per face-metered frame, on the
// exposure filter's task; each reads what the steps before it left in the frame.
#pragma once

#include <cstdint>

#include "irisk/exposure/CAEAFEFDAssistWexa.h"
#include "irisk/exposure/ae_face_exposure.h"
#include "vrm/log/CLogger.h"

namespace irisk {

class CJolvekAETracking;

namespace fd_exposure {

/// Prints only with the face-exposure log switched on (bit 2 of the debug flags); the arguments
/// are then not even computed.
#define FD_EXPOSURE_LOG(frame, ...)   \
  do {                                \
    if ((frame).logs) {               \
      vrm::CLogger::Log(__VA_ARGS__); \
    }                                 \
  } while (0)

inline constexpr unsigned kSide = kFdTileSide;
inline constexpr unsigned kBins = kFdHistogramBins;

/// One frame of the computation: its inputs and records, and the values that pass between the
/// steps. Brightness on the 10-bit pseudo-luma scale, weights and blends in 1/1024.
struct sFDFrame {
  const sFDComputeInputs& in;
  sCAEFDExposureState* state;
  sCAEFDExposureParameters* params;
  sFDAEExposureDebugParams* debug;  // null: not kept
  sNonFilterParameters* nonF;
  uint32_t* bodyDebug;  // the body-debug words; null: not kept
  bool logs;
  int ch;
  CJolvekAETracking* tracker;  // null for a channel without one

  // The scene average over the trimmed tiles, and the exposure's change since the last frame.
  float sceneAverageExact = 0;
  int32_t sceneAverage = 0;
  float exposureChange = 1.0f;
  // The tracker's face: its average (extrapolated or cleared by the face's status), its area in
  // 1/256 tiles and the weight that the steps correct.
  int32_t faceAverage = 0;
  int32_t faceArea = 0;
  int32_t faceWeight = 0;
  // The histogram: its pixel count, the percentile bins and the scene key.
  const uint32_t* histogram = nullptr;
  uint32_t pixelCount = 0;
  int32_t lowBin = 0;
  int32_t centerBin = 0;
  int32_t highBin = 0;
  int32_t scale = 0;
  int32_t sceneTarget = 0;
  int32_t faceTarget = 0;
  int32_t intendedWeight = 0;
  // What the tracker holds.
  int faceCount = 0;
  int bodyCount = 0;
  int tracked = 0;
  // The blend and the two numbers the loop steers by.
  int32_t blendedFaceTarget = 0;
  int32_t blend = 0;
  int32_t aeAverage = 0;
  int32_t aeTarget = 0;

  void Body(unsigned word, uint32_t value) const {
    if (bodyDebug != nullptr) {
      bodyDebug[word] = value;
    }
  }
};

/// Clears the records, restarts the state and the tracker on a reset, sets the tracker's debug
/// switches.
void startOfFrame(sFDFrame& f, sBodyDebug* bodyDebug, bool reset);
/// The weighted mean of the tiles with both ends trimmed by weight, and the exposure's change.
void sceneAverage(sFDFrame& f);
/// The frame's faces and bodies into the tracker, and its face average and weight out of it.
void facesAndBodies(sFDFrame& f, sBodyDebug* bodyDebug, sCAEFDDeepShadowOutput* deepShadow);
/// The scene key from the histogram, and the scene target that it gives.
void sceneKeyAndTarget(sFDFrame& f, int32_t prevTrimmedScale);
/// The face weight corrected for a face that would settle too dark or too bright, and the weight
/// that the blend is asked for.
void darkAndBrightFace(sFDFrame& f);
/// The face's status from the tracker's count, the face average estimated while the face is away.
void faceStatus(sFDFrame& f);
/// The blend closes an eighth of the gap to the weight asked for, but on a first frame or a
/// reset, where it takes that weight at once.
void smoothingTheBlend(sFDFrame& f, bool reset);
/// The AE average and target as blends of scene and face, filtered and not.
void blend(sFDFrame& f);
/// Limits the AE average's change once the face is stable.
void changeLimit(sFDFrame& f, bool reset);
/// What the next frame needs of this one, and the debug record.
void stateUpdate(sFDFrame& f);
/// How much more than the exposure a doubled blend would brighten the face.
float toneMappingRatio(const sFDFrame& f);

}  // namespace fd_exposure
}  // namespace irisk
