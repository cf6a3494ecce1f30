// The face decoder: from the candidate faces of one network pass to the frame's face set. It
// suppresses overlapping candidates, selects the frame's face and smooths that face over time with
// double-exponential filters. Also the two geometric routines of the library (the area of a box
// inside a circle, the face box regressed from landmarks) and the comparators it sorts with.
#pragma once

#include <cstdint>

#include "irisk/faces/detector/fd_results.h"
#include "irisk/faces/detector/fw_detector_buffer.h"

namespace irisk {

/// The library's identifier.
const char* fwDetectorVersion();

/// Time-code ticks between two faces beyond which the track restarts.
inline constexpr uint64_t kFdTrackGap = 600000;

/// Scalar double-exponential smoothing.
struct FwDetectorDblExpFilter {
  float alpha = 0.5f;
  float beta = 0.5f;
  uint32_t state = 0;  // 0 empty, 1 one sample, 2 running
  float level = 0.0f;
  float trend = 0.0f;

  float filter(float x);
};

/// The same on angles in degrees: a sample is unwrapped towards the level, and the output
/// wrapped into [rangeLow, rangeLow + 360).
struct FwDetectorDblExpTemporalDegreeAngleFilter : FwDetectorDblExpFilter {
  float rangeLow = -180.0f;

  float filter(float x);
};

/// The field-of-view circle, in infrared-image pixels; a radius of 0 or less restricts nothing.
struct sCIspFwDetectorFdFov {
  float centerX;
  float centerY;
  float radius;
};
ASSERT_SIZE(sCIspFwDetectorFdFov, 12);

enum eCIspFwDetectorFdSensitivity : uint32_t {
  kFdSensitivityNormal = 0,
  kFdSensitivitySecondSelection = 1,  // a second selection when nothing passes the first
};

class FwDetectorFdDecoder {
 public:
  /// Suppresses, selects and smooths the `count` candidates (sorted in place) into `results`.
  /// `buffer` is not read. `usedThreshold` gets the selection threshold that decided.
  bool process(const FwDetectorBuffer& buffer, sCIspFwDetectorFace* candidates, uint32_t count,
               uint64_t timeStamp, uint32_t sensitivity, sCIspFwDetectorFDResults* results,
               float* usedThreshold);

  /// The first face that passes the selection tests, or `count` for none; `numSelectable`
  /// counts the faces that pass.
  uint32_t selectFace(const sCIspFwDetectorFace* faces, uint32_t count, float threshold,
                      uint32_t* numSelectable) const;

  /// Clears the track: no previous face, no elapsed time, empty filters.
  void clearTemporalState();
  void saveCheckpoint(sCIspFwDetectorFdPostProcCheckpoint* checkpoint) const;
  void loadCheckpoint(const sCIspFwDetectorFdPostProcCheckpoint& checkpoint);

  uint32_t imageWidth = 0;
  uint32_t imageHeight = 0;
  float selectThreshold = 0.0f;
  float sensitiveSelectThreshold = 0.0f;
  float candidateThreshold = 0.0f;
  uint32_t* keptIndices = nullptr;  // room for 16, in the post-processor's state memory
  bool singleFrameMode = false;
  sCIspFwDetectorFdFov fov = {};
  bool hasPrevious = false;
  uint8_t previousFace[kFwDetectorFaceHead] = {};
  uint64_t previousTime = 0;
  uint64_t elapsed = 0;
  FwDetectorDblExpFilter pose0Filter;
  FwDetectorDblExpFilter pose1Filter;
  FwDetectorDblExpTemporalDegreeAngleFilter rollFilter;
  FwDetectorDblExpFilter zFilter;
};

/// True when two boxes overlap by the decoder's rule: centres apart by at most the summed widths
/// over 1.5 across and half the summed heights down.
bool fwDetectorFacesOverlap(float x1, float y1, float w1, float h1, float x2, float y2, float w2,
                            float h2);

/// The orientation class of an in-plane angle in degrees.
uint32_t fwDetectorOrientationOf(float angle);

/// The area of the box [x, x + width] x [y, y + height] inside the circle.
float fwDetectorRectCircleIntersectArea(float x, float y, float width, float height, float centerX,
                                        float centerY, float radius);

/// A face box regressed from seven landmarks (14 floats, x then y), blended with the given box by
/// how far `score` stands above `scoreFloor`. False, with the box untouched, for a landmark block
/// of another size, a floor outside (0, 1), landmarks in one point, or a blend that keeps the box.
bool fwDetectorFaceBBoxRegress(const float* landmarks, uint32_t byteCount, float score,
                               float scoreFloor, float* x, float* y, float* width, float* height);

/// The comparators handed to the sort: with them it puts the highest score, or the largest value,
/// first.
int FdFaceScoreLess(const void* a, const void* b);
int FdDepthLess(const void* a, const void* b);

}  // namespace irisk
