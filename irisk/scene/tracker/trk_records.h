// The tracker's records: the state that the caller owns and that is saved and restored whole
// between frames (so its layout is fixed, little-endian), the track inside it, the parameters the
// caller sizes its network buffers by, the network views and the crop jobs that one frame's
// pre-processing hands back, and the per-frame control record of the scene filter.
#pragma once

#include <cstdint>

#include "base/layout.h"
#include "irisk/abi/scene_result.h"
#include "irisk/scene/nodes/scene_node_configs.h"
#include "irisk/scene/nodes/scene_records.h"

namespace irisk {

inline constexpr unsigned kAcTrkMaxTracks = 10;  // tracks and network slots
inline constexpr unsigned kAcTrkMaxScales = 3;
inline constexpr unsigned kAcTrkMaxScoreMapSize = 23;  // smScoreMapSize stays below 24
inline constexpr unsigned kAcTrkReferenceMapEntries = 625;

/// The state word. The test for ready or pre-processed is (state | 8) ==
/// kAcTrkNodeState_PreProcessed.
inline constexpr uint32_t kAcTrkNodeState_Ready = 0x721C1;
inline constexpr uint32_t kAcTrkNodeState_PreProcessed = 0x721C9;
inline constexpr uint32_t kAcTrkNodeState_Created = 0x721CC;
inline constexpr uint32_t kAcTrkNodeStateVersion = 1;

/// Pre-processing flags, as preProcessFlags keeps them.
inline constexpr uint32_t kAcTrkNodePreProcessFlag_InitWithDetResults = 1u << 0;
inline constexpr uint32_t kAcTrkNodePreProcessFlag_TrackAll = 1u << 1;

/// The work value of a track within one step.
inline constexpr int32_t kAcTrkStatusActive = 0;
inline constexpr int32_t kAcTrkStatusKept = 1;  // kept without a match
inline constexpr int32_t kAcTrkStatusRemove = 2;

/// One track. Boxes and crops are in image pixels of the frame the boxes refer to.
struct AcTrkObject {
  AcFace face;              // id: track identifier; confidence: the last matched detection's
  uint32_t missCount;       // detection frames in a row without a matching detection
  uint32_t lostFrameCount;  // tracked frames in a row judged bad
  uint32_t age;             // pre-processing steps since birth (1 on that frame); saturates
  float exemplarX;          // the square template crop
  float exemplarY;
  float exemplarW;
  float exemplarH;
  float contextRatio;  // template margin as a fraction of w + h
  float instanceX;     // the search crop, clamped into the image
  float instanceY;
  float instanceW;
  float instanceH;
  float padLeft;  // how far the unclamped search crop reached past the image's left edge
  float padTop;
  int32_t status;  // kAcTrkStatus*
  int32_t slot;    // network slot of the kernel and the score map, -1 until given
  float minPeak;   // lowest acceptable peak score
  float peakMax;   // highest peak score since the reference was taken
  float referenceMap[kAcTrkReferenceMapEntries];  // row stride smScoreMapSize
  uint32_t referencePeakCol;
  uint32_t referencePeakRow;
  float referenceDivergence;  // -1 until taken
};
ASSERT_OFFSET(AcTrkObject, missCount, 92);
ASSERT_OFFSET(AcTrkObject, age, 100);
ASSERT_OFFSET(AcTrkObject, exemplarX, 104);
ASSERT_OFFSET(AcTrkObject, contextRatio, 120);
ASSERT_OFFSET(AcTrkObject, instanceX, 124);
ASSERT_OFFSET(AcTrkObject, padLeft, 140);
ASSERT_OFFSET(AcTrkObject, status, 148);
ASSERT_OFFSET(AcTrkObject, slot, 152);
ASSERT_OFFSET(AcTrkObject, minPeak, 156);
ASSERT_OFFSET(AcTrkObject, peakMax, 160);
ASSERT_OFFSET(AcTrkObject, referenceMap, 164);
ASSERT_OFFSET(AcTrkObject, referencePeakCol, 2664);
ASSERT_OFFSET(AcTrkObject, referencePeakRow, 2668);
ASSERT_OFFSET(AcTrkObject, referenceDivergence, 2672);
ASSERT_SIZE(AcTrkObject, 2676);

/// Everything the tracker keeps between frames besides the templates' images and kernels. The
/// caller owns it and zero-fills it before AcTrkCreate.
struct AcTrkNodeState {
  uint32_t version;                     // kAcTrkNodeStateVersion
  uint32_t state;                       // kAcTrkNodeState_*
  AcTrkObject tracks[kAcTrkMaxTracks];  // 0 .. trackCount - 1 live
  uint32_t trackCount;
  uint32_t nextTrackId;                    // given to the next newborn track; only counts up
  uint32_t frameCounter;                   // frames since the last detection frame
  uint8_t instanceValid[kAcTrkMaxTracks];  // per slot: a search crop was made last pre-processing
  uint8_t padding0[2];
  uint32_t preProcessFlags;
  uint8_t forceDetection;  // too many tracks: the next frame detects and renumbers the slots
  uint8_t padding1[3];
};
ASSERT_OFFSET(AcTrkNodeState, state, 4);
ASSERT_OFFSET(AcTrkNodeState, tracks, 8);
ASSERT_OFFSET(AcTrkNodeState, trackCount, 26768);
ASSERT_OFFSET(AcTrkNodeState, nextTrackId, 26772);
ASSERT_OFFSET(AcTrkNodeState, frameCounter, 26776);
ASSERT_OFFSET(AcTrkNodeState, instanceValid, 26780);
ASSERT_OFFSET(AcTrkNodeState, preProcessFlags, 26792);
ASSERT_OFFSET(AcTrkNodeState, forceDetection, 26796);
ASSERT_SIZE(AcTrkNodeState, 26800);

/// What the caller sizes and names the tracker's networks and buffers by. The buffer sizes count
/// two bytes per kernel and score-map element.
struct AcTrkParams {
  uint32_t maxResultCount;
  uint32_t maxTrackCount;
  uint32_t instanceWidth;
  uint32_t instanceHeight;
  uint32_t instanceChannels;
  uint32_t instanceBytes;
  uint32_t exemplarWidth;
  uint32_t exemplarHeight;
  uint32_t exemplarChannels;
  uint32_t exemplarBytes;
  uint32_t scoreMapWidth;
  uint32_t scoreMapHeight;
  uint32_t numScales;
  uint32_t scoreMapBytes;
  uint32_t scoreMapDataType;
  uint32_t kernelWidth;
  uint32_t kernelHeight;
  uint32_t kernelChannels;
  uint32_t kernelBytes;
  uint32_t kernelDataType;
  float detFrameOverlapThreshold;
  float sameClassOverlapThreshold;
  float crossClassOverlapThreshold;
  char instanceInputName[kAcTensorNameBytes];
  char kernelInputName[kAcTensorNameBytes];
  char reservedName0[kAcTensorNameBytes];
  char procedureNames1[kAcTrkProcedures][kAcTensorNameBytes];  // first maxTrackCount entries
  char reservedName1[kAcTensorNameBytes];
  char procedureNames2[kAcTrkProcedures][kAcTensorNameBytes];
};

/// One network buffer of the caller's.
struct AcTrkNetBufferPointer {
  uint64_t base;  // 0: absent
  uint32_t size;  // bytes
};

/// The four buffers, in this order: instance images, exemplar images, kernels, score maps.
struct AcTrkNetBufferPointers {
  AcTrkNetBufferPointer instanceImages;
  AcTrkNetBufferPointer exemplarImages;
  AcTrkNetBufferPointer kernels;
  AcTrkNetBufferPointer scoreMaps;
};

/// Per network slot, the tensor of each buffer.
struct AcTrkNetBuffers {
  BmBuffer instanceImages[kAcTrkMaxTracks];
  BmBuffer exemplarImages[kAcTrkMaxTracks];
  BmBuffer kernels[kAcTrkMaxTracks];
  BmBuffer scoreMaps[kAcTrkMaxTracks];
};
ASSERT_SIZE(AcTrkNetBuffers, 960);

/// One frame's crop jobs, indexed by network slot.
struct AcTrkNetInputCropControls {
  AcCropResizeCfg instanceCfgs[kAcTrkMaxTracks];
  uint32_t instanceCount;  // highest slot with a search crop + 1
  AcCropResizeCfg exemplarCfgs[kAcTrkMaxTracks];
  uint32_t exemplarCount;  // highest slot with a template crop + 1
};

/// The scene filter's per-frame control of the tracker.
struct AcTrkControl {
  uint32_t width;  // the image size the boxes refer to
  uint32_t height;
  AcInputPyramidInfo pyramidInfo;
  uint32_t orientation;
  uint8_t restart;             // clear the tracks before this frame
  uint8_t initWithDetResults;  // seed the tracks from this frame's detections
  uint8_t trackAllInstances;   // a search crop for the new and refreshed tracks too
};

struct AcTrkDetScheduleInfo {
  uint8_t runDetector;
};

inline constexpr unsigned kAcTrkMaxExtStateRegions = 8;

/// The memory that holds the tracker's state between frames.
struct AcTrkExtStateRegions {
  uint32_t count;
  struct {
    uint64_t address;
    uint32_t size;
  } regions[kAcTrkMaxExtStateRegions];
};

}  // namespace irisk
