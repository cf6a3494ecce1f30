// The face-weighted exposure's computation and the helpers that bring a frame's faces to it: the
// face-detection record of a channel, and the mapping of its rectangles onto the statistics grid.
#pragma once

#include <cstdint>

#include "irisk/exposure/ae_face_exposure.h"
#include "irisk/services/roi_records.h"

namespace irisk {

/// The face's status from frame to frame.
enum eFDStatus : uint16_t {
  FD_STATUS_INIT = 0,
  FD_STATUS_NEW = 1,
  FD_STATUS_TRACKED = 2,
  FD_STATUS_STABLE = 3,
  FD_STATUS_LOST = 4,
  FD_STATUS_FADING = 5,
};

/// Where the statistics area lies in the frame: its origin and size in statistics pixels, and
/// the scale (16.16, after the shift) from frame pixels to statistics pixels.
struct sFDStatsGeometry {
  int32_t x;
  int32_t y;
  uint32_t width;
  uint32_t height;
  uint8_t shiftX;
  uint8_t shiftY;
  uint32_t scaleX;
  uint32_t scaleY;
  bool skipSecondCrop;  // the faces are relative to processing window 0's crop only
};

/// What one frame's computation reads.
struct sFDComputeInputs {
  const uint32_t (*tileLuma)[32];
  const uint32_t (*tileWeights)[32];
  const uint16_t (*spatialWeights)[16];
  const uint32_t* histogram;   // 256 bins, bin 255 the saturated pixels; null when absent
  const uint32_t (*faces)[4];  // the engine's face rectangles on the statistics grid
  uint32_t faceCount;
  _sROIInfoNode* node;  // the frame's face-detection record; its rectangles are rewritten
  uint64_t eit;
  sFDStatsGeometry geometry;
  bool firstFrame;
  uint32_t nfSceneTarget;
  bool preflash;
  bool flash;  // a pre-flash or the main flash
  uint8_t bodyDetectionEnable;
  uint16_t luxLevel;
  uint8_t channel;
  float faceWeightMultiplier;
  uint32_t debugFlags;
};

/// The frame's AE average and target; `reset` (in and out) restarts the state and the tracker.
void computeExposureParameters(const sFDComputeInputs& in, sCAEFDExposureState* state,
                               sCAEFDExposureParameters* params, sFDAEExposureDebugParams* debug,
                               sCAEFDDeepShadowOutput* deepShadow, uint32_t* aeAverage,
                               uint32_t* aeTarget, int32_t prevTrimmedScale,
                               sNonFilterParameters* nonF, sBodyDebug* bodyDebug, bool* reset,
                               float* ltmFaceAdjustRatio);

inline constexpr unsigned kMotionRows = kFdMotionRows;
inline constexpr unsigned kMotionColumns = kFdMotionColumns;
using MotionGrid = float[kMotionRows][kMotionColumns];

/// The global motion between the last frame's coarse grid and this one's, in tiles per frame;
/// `previous` and `current` are work grids. `valid` is false without motion data, or when the
/// grid has no gradient along an axis (the motion is then 0).
void computeMotionParameters(const uint16_t* motionData, uint32_t motionCount,
                             sCAEFDExposureState* state, float* dx, float* dy, bool* valid,
                             MotionGrid& previous, MotionGrid& current);
/// Lucas-Kanade flow of each axis on its own: the displacement d with previous(x - d) close to
/// current(x). Returns 1; 0 when an axis has no gradient (the outputs are then 0).
int computeLKOF(float* outX, float* outY, const MotionGrid& previous, const MotionGrid& current,
                int32_t rows, int32_t cols);

/// The face-detection record of the frame for `channel`: of `requested` when not negative, else
/// of the master of a synchronised channel, else of the channel itself; its rectangles brought
/// into `channel`'s field of view. 0, or the failure (the node then zero-filled).
int getDpmNode(_sROIInfoNode* node, uint32_t channel, int32_t unused, int32_t requested,
               const float ratios[4]);
/// Maps a rectangle between the fields of view of two channels by their zoom ratios (0 to 1,
/// 1 to 0, 4 to 0 and 0 to 4).
void normalizeWindow(sFloatRect* rect, uint32_t from, uint32_t to, const float ratios[4]);
/// A rectangle of the frame onto the statistics area, as fractions of that area.
void MapObjectAbsoluteRectToStats(const sFDStatsGeometry& geometry, uint32_t channel,
                                  uint32_t frame, const sFloatRect& in, sFloatRect* out);

}  // namespace irisk
