// The scene result of one frame: faces, objects, the salient region and its map, and the stages
// that filled them. The scene nodes fill it in turn, the metadata writer reads it, and its byte
// image goes into the result snapshots of the scene metadata's debug area, so its layout is the
// host's as well. Little-endian.
#pragma once

#include <cstdint>

#include "base/layout.h"

namespace irisk {

inline constexpr unsigned kAcMaxFaces = 10;
inline constexpr unsigned kAcMaxObjects = 10;
inline constexpr unsigned kAcMaxModels = 4;
inline constexpr unsigned kAcModelTextBytes = 20;  // a name, a version or the commit text
inline constexpr unsigned kAcSaliencyMapBytes = 4480;
inline constexpr uint16_t kAcSaliencyMapStride = 80;

/// Object classes as the result carries them.
inline constexpr uint32_t kAcClassFace = 0;
inline constexpr uint32_t kAcClassSalient = 6;     // the salient region
inline constexpr uint32_t kAcClassUnreported = 7;  // kept, but never reported to the host

/// Top-left corner and extent.
struct AcRect {
  float x;
  float y;
  float w;
  float h;
};
ASSERT_SIZE(AcRect, 16);

/// The stages that filled a result, in the order they ran ("det", "trk", "attr").
struct AcResultModelInfo {
  uint8_t numModels;                   // at most kAcMaxModels
  char commitHash[kAcModelTextBytes];  // NUL-terminated copy of AcCommitHash()
  char modelName[kAcMaxModels][kAcModelTextBytes];
  char modelVersion[kAcMaxModels][kAcModelTextBytes];  // the stage's configuration version text
  uint8_t reserved[32];                                // zero
};
ASSERT_OFFSET(AcResultModelInfo, commitHash, 1);
ASSERT_OFFSET(AcResultModelInfo, modelName, 21);
ASSERT_OFFSET(AcResultModelInfo, modelVersion, 101);
ASSERT_OFFSET(AcResultModelInfo, reserved, 181);
ASSERT_SIZE(AcResultModelInfo, 213);

/// A face, from the detector or as a track. Boxes are in the detector's reference space.
struct AcFace {
  uint32_t id;           // detection index + 1, or the track identifier
  uint32_t objectClass;  // kAcClassFace; kAcClassUnreported for the detector's class-0 boxes
  float x;
  float y;
  float w;
  float h;
  uint32_t confidence;  // 1 to 1000
  int32_t angle0;       // yaw, whole degrees
  int32_t angle1;       // roll, whole degrees
  int32_t smileScore;   // 1 to 100, -1 below the threshold, 0 when not computed
  int32_t leftEyeBlink;
  int32_t rightEyeBlink;
  AcRect eyeBox0;
  AcRect eyeBox1;
  uint8_t valid;       // written by the detector
  uint8_t smileValid;  // the attribute stage computed this face's attributes
  uint8_t leftEyeValid;
  uint8_t rightEyeValid;
  uint8_t isFace;  // the detector's box was of its face class (a square box)
  uint8_t reserved[3];
  uint32_t trackStatus;  // 1 for a track that existed before this frame's association
};
ASSERT_OFFSET(AcFace, confidence, 24);
ASSERT_OFFSET(AcFace, smileScore, 36);
ASSERT_OFFSET(AcFace, eyeBox0, 48);
ASSERT_OFFSET(AcFace, eyeBox1, 64);
ASSERT_OFFSET(AcFace, valid, 80);
ASSERT_OFFSET(AcFace, isFace, 84);
ASSERT_OFFSET(AcFace, trackStatus, 88);
ASSERT_SIZE(AcFace, 92);

/// Any other object; its first seven fields are those of AcFace.
struct AcObject {
  uint32_t id;
  uint32_t objectClass;  // 1-5 reportable classes, kAcClassSalient, kAcClassUnreported
  float x;
  float y;
  float w;
  float h;
  uint32_t confidence;  // 1 to 1000; for the salient region its score of 0 to 1000
  uint32_t trackStatus;
};
ASSERT_OFFSET(AcObject, confidence, 24);
ASSERT_OFFSET(AcObject, trackStatus, 28);
ASSERT_SIZE(AcObject, 32);

struct AcResult {
  AcResultModelInfo modelInfo;
  uint8_t reserved0[3];
  uint32_t frameCounter;  // the detector's run counter when it filled this result
  uint32_t numFaces;      // 0 to kAcMaxFaces
  AcFace faces[kAcMaxFaces];
  uint32_t numObjects;  // 0 to kAcMaxObjects
  AcObject objects[kAcMaxObjects];
  uint32_t numSaliencyObjects;  // 0 or 1
  AcObject saliencyObject;
  uint8_t saliencyMap[kAcSaliencyMapBytes];  // rows of saliencyMapStride bytes, 0 to 255
  uint16_t saliencyMapWidth;
  uint16_t saliencyMapHeight;
  uint16_t saliencyMapStride;  // kAcSaliencyMapStride
  uint8_t saliencyMapValid;    // 1 when the map was written
  uint8_t reserved1;
};
ASSERT_OFFSET(AcResult, frameCounter, 216);
ASSERT_OFFSET(AcResult, numFaces, 220);
ASSERT_OFFSET(AcResult, faces, 224);
ASSERT_OFFSET(AcResult, numObjects, 1144);
ASSERT_OFFSET(AcResult, objects, 1148);
ASSERT_OFFSET(AcResult, numSaliencyObjects, 1468);
ASSERT_OFFSET(AcResult, saliencyObject, 1472);
ASSERT_OFFSET(AcResult, saliencyMap, 1504);
ASSERT_OFFSET(AcResult, saliencyMapWidth, 5984);
ASSERT_OFFSET(AcResult, saliencyMapHeight, 5986);
ASSERT_OFFSET(AcResult, saliencyMapStride, 5988);
ASSERT_OFFSET(AcResult, saliencyMapValid, 5990);
ASSERT_SIZE(AcResult, 5992);

}  // namespace irisk
