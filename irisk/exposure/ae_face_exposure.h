// The records of the face-weighted exposure: the host's metering parameters, the state kept from
// frame to frame, the debug values that go to the host and the block that holds them per engine.
//
// Brightness values are on the engine's 10-bit pseudo-luma scale; weights and blends are in
// 1/1024 (1024 = the face alone).
#pragma once

#include <cstdint>

#include "base/layout.h"
#include "irisk/exposure/ae_update.h"
#include "irisk/records/face_descriptor.h"

namespace irisk {

inline constexpr unsigned kFdTileSide = 16;
inline constexpr unsigned kFdMaxFaces = 10;
inline constexpr unsigned kFdMotionRows = 24;
inline constexpr unsigned kFdMotionColumns = 32;
inline constexpr unsigned kFdHistogramBins = 256;

/// The host's face-metering parameters, twelve s16 in this order.
struct sCAEFDExposureParameters {
  int16_t sceneTarget;  // replaced on every face-metered frame by the lux-dependent one
  int16_t lowKeyGain;   // slope of the scene target below a scene-key scale of 1024
  int16_t highKeyGain;  // and above it
  int16_t minScale;     // bounds of the scene-key scale
  int16_t maxScale;
  int16_t darkTrim;    // weight share trimmed off the dark end of the tiles
  int16_t brightTrim;  // and off the bright end
  int16_t faceTarget;  // replaced on every face-metered frame
  int16_t maxBlend;
  int16_t lowPercentile;  // histogram percentiles in 1/1024 of the pixel count
  int16_t centerPercentile;
  int16_t highPercentile;
};
ASSERT_SIZE(sCAEFDExposureParameters, 24);

inline constexpr sCAEFDExposureParameters kFdParameterDefaults = {184, 614, 716, 512, 2048, 20,
                                                                  51,  225, 768, 10,  665,  972};

struct sCAEFDExposureState {
  uint32_t tileLumaCopy[kFdTileSide][kFdTileSide];
  uint32_t histogramCopy[kFdHistogramBins];  // kept only with bit 4 of the debug flags
  uint16_t frameID;
  uint16_t status;
  uint16_t faceSceneWeight;  // the smoothed blend
  uint16_t lastSceneAverage;
  float lastSceneAverageExact;
  uint16_t lastFaceAverage;
  uint16_t lastAeAverage;
  float lastAeAverageExact;
  uint16_t framesWithFaces;
  uint16_t framesWithoutFaces;
  uint64_t lastEIT;
  uint16_t motionGrid[kFdMotionRows][kFdMotionColumns];
  uint32_t motionFrameID;
};

/// Twelve words, cleared at the start of every computation; the host's exposure section holds
/// a copy.
struct sFDAEExposureDebugParams {
  uint32_t faceAverage;
  uint32_t intendedWeight;
  uint32_t histLowBin;
  uint32_t histCenterBin;
  uint32_t histHighBin;
  uint32_t sceneTarget;
  uint32_t trimmedScale;
  uint32_t blend;
  uint32_t aeAverage;
  uint32_t aeTarget;
  uint32_t loTiles;
  uint32_t hiTiles;
};
ASSERT_SIZE(sFDAEExposureDebugParams, 48);

/// The contrasts inside and outside the deep shadows that the tracker finds.
struct sCAEFDDeepShadowOutput {
  float inside;
  float outside;
};

inline constexpr unsigned kBodyDebugWords = 56;

struct sBodyDebug {
  uint32_t words[kBodyDebugWords];
};

struct sCIspFDRect {
  int32_t x;
  int32_t y;
  int32_t width;
  int32_t height;
};

/// What an engine keeps of the face-weighted exposure, in one zero-filled allocation.
struct sCAEFDBlock {
  sCAEFDExposureState state;
  sCAEFDExposureParameters params;
  sFDAEExposureDebugParams debug;
  sCIspFDProcDescr descriptor;  // the last face list's descriptor
  sCIspFDRect faces[kFdMaxFaces];
  uint16_t frameWidth;  // the descriptor's processing window
  uint16_t frameHeight;
  sBodyDebug bodyDebug;
};

/// floor(sqrt(x)), by bisection over [0, 65536).
uint32_t sqrti(uint32_t x);

}  // namespace irisk
