// The scene detector's metadata buffer, which travels to the host as a channel's face-detection
// metadata: the faces, objects and salient region of one frame in the output window's pixels and
// in thousandths of the sensor frame, and, when replay output is on, a debug area with the
// frame's pyramid levels, snapshots of the result and the tracker's state, from which the frame
// can be replayed offline. Little-endian.
#pragma once

#include <cstdint>

#include "base/layout.h"
#include "irisk/abi/scene_result.h"

namespace irisk {

inline constexpr uint32_t kJolvekMetaVersion = 0x20080000;
inline constexpr uint32_t kJolvekMetaVersionOld = 0x10080000;  // also read back
inline constexpr uint32_t kJolvekMetaBytes = 12672;
inline constexpr uint32_t kJolvekDebugBytes = 3006592;
inline constexpr uint32_t kJolvekMetaFaces = 32;
inline constexpr uint32_t kJolvekMetaObjects = 10;

/// A box in the output window's pixels.
struct sJolvekRect {
  int32_t x;
  int32_t y;
  uint32_t w;
  uint32_t h;
};
ASSERT_SIZE(sJolvekRect, 16);

/// A box in thousandths of the sensor frame.
struct sJolvekRectNorm {
  uint16_t x;
  uint16_t y;
  uint16_t w;
  uint16_t h;
};
ASSERT_SIZE(sJolvekRectNorm, 8);

struct sJolvekFace {
  sJolvekRect box;
  sJolvekRect eyeBox0;
  sJolvekRect eyeBox1;
  sJolvekRectNorm boxNorm;
  sJolvekRectNorm eyeBox0Norm;
  sJolvekRectNorm eyeBox1Norm;
  uint16_t isFace;
  uint16_t smileScore;  // low 16 bits
  int32_t blink;        // the mean of the two eyes, rounded toward zero
  int32_t leftEyeBlink;
  int32_t rightEyeBlink;
  int32_t angle1;
  int32_t angle0;
  uint32_t confidence;
  uint32_t id;
};
ASSERT_OFFSET(sJolvekFace, boxNorm, 48);
ASSERT_OFFSET(sJolvekFace, isFace, 72);
ASSERT_OFFSET(sJolvekFace, blink, 76);
ASSERT_OFFSET(sJolvekFace, confidence, 96);
ASSERT_SIZE(sJolvekFace, 104);

struct sJolvekObject {
  sJolvekRect box;
  sJolvekRectNorm boxNorm;
  uint32_t confidence;
  uint32_t id;
  uint32_t objectClass;  // 1 to 5
  uint32_t trackStatus;
};
ASSERT_SIZE(sJolvekObject, 40);

struct sJolvekMeta {
  uint32_t version;  // kJolvekMetaVersion
  uint32_t frameNumber;
  uint32_t timeStamp[2];  // the frame's 64-bit time stamp, low half first
  uint32_t outputWidth;   // of processing window 9
  uint32_t outputHeight;
  uint32_t numFaces;  // face records written
  uint32_t marker3300;
  int32_t markerMinusOne;
  uint32_t smileValid;  // a written face has it
  uint32_t leftEyeValid;
  uint32_t rightEyeValid;
  uint32_t debugOffset;  // kJolvekMetaBytes with the debug area, else 0
  sJolvekFace faces[kJolvekMetaFaces];
  sJolvekFace rawFaces[kJolvekMetaFaces];  // the first 48 bytes in the detector's own space
  float scale;                             // output pixels per detector pixel
  uint32_t trackStatus[kJolvekMetaFaces];  // per result face
  AcResultModelInfo modelInfo;
  uint8_t reserved0[43];
  uint32_t numObjects;
  sJolvekObject objects[kJolvekMetaObjects];
  uint32_t salientValid;
  sJolvekRect salient;
  sJolvekRectNorm salientNorm;
  uint32_t salientScore;
  uint32_t salientId;
  uint32_t marker6;
  uint32_t salientTrackStatus;
  uint16_t saliencyMapWidth;
  uint16_t saliencyMapHeight;
  uint16_t saliencyMapStride;
  uint8_t saliencyMapValid;
  uint8_t reserved1;
  uint8_t saliencyMap[kAcSaliencyMapBytes];  // only when valid
  uint8_t reserved2[640];
};
ASSERT_OFFSET(sJolvekMeta, faces, 52);
ASSERT_OFFSET(sJolvekMeta, rawFaces, 3380);
ASSERT_OFFSET(sJolvekMeta, scale, 6708);
ASSERT_OFFSET(sJolvekMeta, trackStatus, 6712);
ASSERT_OFFSET(sJolvekMeta, modelInfo, 6840);
ASSERT_OFFSET(sJolvekMeta, numObjects, 7096);
ASSERT_OFFSET(sJolvekMeta, objects, 7100);
ASSERT_OFFSET(sJolvekMeta, salientValid, 7500);
ASSERT_OFFSET(sJolvekMeta, salientNorm, 7520);
ASSERT_OFFSET(sJolvekMeta, salientScore, 7528);
ASSERT_OFFSET(sJolvekMeta, saliencyMapWidth, 7544);
ASSERT_OFFSET(sJolvekMeta, saliencyMapValid, 7550);
ASSERT_OFFSET(sJolvekMeta, saliencyMap, 7552);
ASSERT_SIZE(sJolvekMeta, kJolvekMetaBytes);

// The debug area, at kJolvekMetaBytes: a header and five sections.

inline constexpr uint32_t kJolvekDebugSections = 24;
inline constexpr uint32_t kJolvekDebugLevels = 3;
inline constexpr uint32_t kJolvekSectionSnapshots = 3;
inline constexpr uint32_t kJolvekSectionTrkState = 4;

struct sJolvekDebugHeader {
  uint8_t replayWritten;  // the three level sections hold this frame
  uint8_t reserved0[3];
  uint32_t size;  // kJolvekDebugBytes
  struct {
    uint32_t size;    // rounded up to 64
    uint32_t offset;  // from the area's start; 0 for an absent section
  } sections[kJolvekDebugSections];
  uint8_t reserved1[56];
};
ASSERT_OFFSET(sJolvekDebugHeader, sections, 8);
ASSERT_SIZE(sJolvekDebugHeader, 256);

/// Where a level section keeps its images and its plane block, and how large its image regions
/// are.
struct sJolvekLevelLayout {
  uint32_t chromaAt;
  uint32_t infoAt;
  uint32_t lumaRegion;
  uint32_t chromaRegion;
};
inline constexpr sJolvekLevelLayout kJolvekLevels[kJolvekDebugLevels] = {
    {1310720, 1966080, 1310720, 655360},
    {327680, 491520, 327680, 163840},
    {87040, 130560, 87040, 43520},
};

/// A level's plane information block.
struct sJolvekPlaneInfo {
  uint32_t lumaWidth;
  uint32_t lumaRows;
  uint32_t lumaStride;
  uint32_t reserved0;  // never written; readers ignore it
  uint32_t chromaWidth;
  uint32_t chromaRows;  // (luma rows + 1) / 2
  uint32_t chromaStride;
  uint32_t reserved1;
};
ASSERT_SIZE(sJolvekPlaneInfo, 32);

/// The result snapshots section: six flags, then snapshot k at 6 + 8192 k.
inline constexpr uint32_t kJolvekSnapshots = 6;
inline constexpr uint32_t kJolvekSnapshotStride = 8192;

/// The tracker's state section: the regions of its state one after the other.
inline constexpr uint32_t kJolvekTrkStateRegions = 8;
inline constexpr uint32_t kJolvekTrkStateBytes = 368640;
struct sCIspJolvekDebugTrkExtState {
  uint32_t count;  // at most 8
  struct {
    uint32_t offset;  // from the end of this head
    uint32_t size;
  } regions[kJolvekTrkStateRegions];
};
ASSERT_SIZE(sCIspJolvekDebugTrkExtState, 68);

}  // namespace irisk
