// The records in which the face, attention and object-detection post-processing hands its results
// from stage to stage and to the metadata manager. Several are copied in blocks into the host's
// metadata, so their layouts are fixed. Also the engagement text, the comparisons used when a
// frame's post-processing is repeated for a test, and the test-values file from which fixed face
// and attention results can stand in for the networks'.
#pragma once

#include <cstdint>

#include "base/layout.h"

namespace irisk {

/// One face. The first five words are those of a box, so a face goes wherever a box is expected.
struct sCIspFwDetectorFace {
  uint8_t selected;  // the frame's chosen face
  uint8_t reserved0[3];
  float x;  // in the face-detection image, 1104 wide and 1312 high
  float y;
  float width;
  float height;
  float score;
  uint32_t orientation;  // 1 upright, 2 beyond +45 degrees, 3 beyond -45, 4 beyond 135 either way
  float pose[3];         // about x, about y and in the image plane, degrees
  uint32_t aux40;
  float z;  // millimetres
  uint32_t trackWord;
  uint8_t isNew;  // the track restarted with this face
  uint8_t reserved1[3];
  uint8_t orig[28];  // `selected` to `orientation` before the landmark refinement
};
ASSERT_OFFSET(sCIspFwDetectorFace, x, 4);
ASSERT_OFFSET(sCIspFwDetectorFace, orientation, 24);
ASSERT_OFFSET(sCIspFwDetectorFace, pose, 28);
ASSERT_OFFSET(sCIspFwDetectorFace, z, 44);
ASSERT_OFFSET(sCIspFwDetectorFace, isNew, 52);
ASSERT_OFFSET(sCIspFwDetectorFace, orig, 56);
ASSERT_SIZE(sCIspFwDetectorFace, 84);

/// The bytes of a face from `selected` to `orientation`.
inline constexpr uint32_t kFwDetectorFaceHead = 28;

struct sCIspFwDetectorBoundingBox {
  uint32_t tag;
  float x;
  float y;
  float width;
  float height;
};
ASSERT_SIZE(sCIspFwDetectorBoundingBox, 20);

struct sCIspFwDetectorLandmark {
  float x;
  float y;
  float v;  // 1.0 when the point was found
};

/// Seven points in the network's channel order.
struct sCIspFwDetectorFacialLandmarks {
  sCIspFwDetectorLandmark points[7];
};
ASSERT_SIZE(sCIspFwDetectorFacialLandmarks, 84);

/// The double-exponential filter states of the decoder and the rest of its temporal state.
struct sCIspFwDetectorFilterCheckpoint {
  uint32_t state;
  float level;
  float trend;
};
ASSERT_SIZE(sCIspFwDetectorFilterCheckpoint, 12);

struct sCIspFwDetectorFdPostProcCheckpoint {
  uint8_t hasPrevious;
  uint8_t reserved0[3];
  uint8_t previousFace[28];
  uint64_t previousTime;
  uint64_t elapsed;
  sCIspFwDetectorFilterCheckpoint pose0;
  sCIspFwDetectorFilterCheckpoint pose1;
  sCIspFwDetectorFilterCheckpoint roll;
  sCIspFwDetectorFilterCheckpoint z;
};
ASSERT_OFFSET(sCIspFwDetectorFdPostProcCheckpoint, previousTime, 32);
ASSERT_OFFSET(sCIspFwDetectorFdPostProcCheckpoint, pose0, 48);
ASSERT_OFFSET(sCIspFwDetectorFdPostProcCheckpoint, z, 84);
ASSERT_SIZE(sCIspFwDetectorFdPostProcCheckpoint, 96);

/// The decoder's settings and state as they stood before a frame, carried with its results. The
/// checkpoint is not 8-byte aligned in this record, so the record is packed.
struct PACKED sCIspFwDetectorFDDMetaData {
  float selectThreshold;
  float candidateThreshold;
  uint8_t singleFrameMode;
  uint8_t reserved0[3];
  float ocDistanceScale;
  float ocDistanceOffset;
  sCIspFwDetectorFdPostProcCheckpoint checkpoint;
};
ASSERT_OFFSET(sCIspFwDetectorFDDMetaData, checkpoint, 20);
ASSERT_SIZE(sCIspFwDetectorFDDMetaData, 116);

inline constexpr uint32_t kFwDetectorMaxFaces = 16;

/// The face detector's output for one frame.
struct sCIspFwDetectorFDResults {
  char procName[8];    // the post-processing configuration's version
  char libVersion[8];  // the library's id
  sCIspFwDetectorFace faces[kFwDetectorMaxFaces];
  uint32_t numFaces;
  uint32_t numSelectable;  // faces that passed the selection tests
  sCIspFwDetectorFDDMetaData fddMeta;
};
ASSERT_OFFSET(sCIspFwDetectorFDResults, faces, 16);
ASSERT_OFFSET(sCIspFwDetectorFDResults, numFaces, 1360);
ASSERT_OFFSET(sCIspFwDetectorFDResults, fddMeta, 1368);
ASSERT_SIZE(sCIspFwDetectorFDResults, 1484);

/// The attention score's temporal filter as it stood before a frame.
struct sCIspFwDetectorAdPostProcCheckpoint {
  uint32_t filterState;  // 0 empty, 1 primed, 2 running
  float level;
  float trend;
  uint8_t reserved[24];
};
ASSERT_SIZE(sCIspFwDetectorAdPostProcCheckpoint, 36);

struct sCIspFwDetectorADMetaData {
  uint8_t hasMeta0;
  uint8_t hasMeta1;
  uint8_t reserved0[2];
  float attentionThreshold;
  sCIspFwDetectorAdPostProcCheckpoint checkpoint;
  uint32_t frameArg;
};
ASSERT_SIZE(sCIspFwDetectorADMetaData, 48);

/// The feedback stage's temporal state. Packed: its u64 fields are not 8-byte aligned in the host's
/// copy.
struct PACKED sCIspFwDetectorUxFeedbackProcCheckpoint {
  uint8_t haveLastFace;
  uint8_t reserved0[3];
  uint8_t lastFace[28];   // `selected` to `orientation` of the last face measured
  uint64_t lastFaceTime;  // depth time of that measurement
  uint32_t filterState;   // the distance filter: 0 none, 1 first value, 2 running
  float smoothed;
  float trend;
  float heldDistance;  // -1.0: none
  uint32_t heldStatus;
  uint64_t lastDistanceTime;
  uint64_t lastStatusTime;
};
ASSERT_OFFSET(sCIspFwDetectorUxFeedbackProcCheckpoint, lastFaceTime, 32);
ASSERT_OFFSET(sCIspFwDetectorUxFeedbackProcCheckpoint, lastDistanceTime, 60);
ASSERT_SIZE(sCIspFwDetectorUxFeedbackProcCheckpoint, 76);

/// The feedback stage's inputs and state as they stood before a frame.
struct PACKED sCIspFwDetectorUxFeedbackMetaData {
  uint8_t singleFrameMode;
  uint8_t reserved0[3];
  float minValidFraction;
  float distance;  // this frame's depth distance, -1.0 until one is measured; the log's z
  uint64_t depthTime;
  uint64_t now;
  uint32_t depthStatus;
  sCIspFwDetectorUxFeedbackProcCheckpoint checkpoint;
};
ASSERT_OFFSET(sCIspFwDetectorUxFeedbackMetaData, distance, 8);
ASSERT_OFFSET(sCIspFwDetectorUxFeedbackMetaData, depthTime, 12);
ASSERT_OFFSET(sCIspFwDetectorUxFeedbackMetaData, depthStatus, 28);
ASSERT_OFFSET(sCIspFwDetectorUxFeedbackMetaData, checkpoint, 32);
ASSERT_SIZE(sCIspFwDetectorUxFeedbackMetaData, 108);

/// The attention result of one face.
struct sCIspFwDetectorADResults {
  char procName[8];
  char libVersion[8];
  uint32_t faceId;  // index of the face in the face-detection section
  uint16_t cropX, cropY, cropWidth, cropHeight;
  uint8_t attentive;
  uint8_t reserved0[3];
  float attentionScore;
  uint8_t glasses;
  uint8_t reserved1[3];
  float glassesScore;
  uint8_t eyesClosed;
  uint8_t reserved2[3];
  float eyesClosedScore;
  uint32_t aux52;
  uint32_t aux56;
  float gazeScore;
  float angles[4];
  sCIspFwDetectorFacialLandmarks landmarks;
  uint8_t occluded;
  uint8_t reserved3[3];
  float grid[144];  // 12 x 12 occlusion values
  uint32_t loStatus;
  float occlusion[4];
  uint32_t present;  // the attention post-processing ran for `faceId`
  uint8_t engaged;
  uint8_t reserved4[3];
  uint32_t engagementStatus;
  uint32_t uxStatus;
  sCIspFwDetectorADMetaData adMeta;
  sCIspFwDetectorUxFeedbackMetaData uxMeta;
};
ASSERT_OFFSET(sCIspFwDetectorADResults, cropX, 20);
ASSERT_OFFSET(sCIspFwDetectorADResults, attentive, 28);
ASSERT_OFFSET(sCIspFwDetectorADResults, eyesClosedScore, 48);
ASSERT_OFFSET(sCIspFwDetectorADResults, gazeScore, 60);
ASSERT_OFFSET(sCIspFwDetectorADResults, landmarks, 80);
ASSERT_OFFSET(sCIspFwDetectorADResults, occluded, 164);
ASSERT_OFFSET(sCIspFwDetectorADResults, grid, 168);
ASSERT_OFFSET(sCIspFwDetectorADResults, loStatus, 744);
ASSERT_OFFSET(sCIspFwDetectorADResults, present, 764);
ASSERT_OFFSET(sCIspFwDetectorADResults, engagementStatus, 772);
ASSERT_OFFSET(sCIspFwDetectorADResults, adMeta, 780);
ASSERT_OFFSET(sCIspFwDetectorADResults, uxMeta, 828);
ASSERT_SIZE(sCIspFwDetectorADResults, 936);

struct PACKED sCIspFwDetectorOdPostProcCheckpoint {
  uint64_t lastTime;
  uint64_t elapsed;
  uint32_t filterState;
  float smoothed;
  float trend;
};
ASSERT_SIZE(sCIspFwDetectorOdPostProcCheckpoint, 28);

/// The object detector's settings and state; its checkpoint lies at byte 16, so it is packed.
struct PACKED sCIspFwDetectorOdMetaData {
  uint8_t hasInput;  // the network output was present
  uint8_t reserved0[3];
  float param0;   // cell threshold
  float param1;   // score threshold
  uint8_t state;  // single-frame mode
  uint8_t reserved1[3];
  sCIspFwDetectorOdPostProcCheckpoint checkpoint;
};
ASSERT_OFFSET(sCIspFwDetectorOdMetaData, checkpoint, 16);
ASSERT_SIZE(sCIspFwDetectorOdMetaData, 44);

struct sCIspFwDetectorOdResults {
  char procName[8];
  char libVersion[8];
  uint8_t detected;
  uint8_t reserved0[3];
  float score;
  sCIspFwDetectorOdMetaData odMeta;
};
ASSERT_OFFSET(sCIspFwDetectorOdResults, odMeta, 24);
ASSERT_SIZE(sCIspFwDetectorOdResults, 68);

/// The engagement status bits.
enum : uint32_t {
  kEngageNoFace = 0x1,
  kEngageClose = 0x2,
  kEngageTooFar = 0x4,
  kEngagePoseOfR = 0x8,
  kEngageNoAttn = 0x10,
  kEngageFaceOcc = 0x20,
  kEngageCamObs = 0x40,
  kEngageFaceFov = 0x80,
  kEngage3DObs = 0x100,
};

/// The text of the lowest set status bit: "Success" for none, "N/A" for bits above 0x100 only.
const char* qeltEngagementStatusStrRepFirstMatch(uint32_t status);

/// 0 when the results agree; else -2 (identity, attention or glasses), -3 (landmarks), -4
/// (occlusion flag) or -5 (occlusion grid), the first difference in that order.
int compareADResult(const sCIspFwDetectorADResults& a, const sCIspFwDetectorADResults& b,
                    int level);
/// -1 when `detected` differs, -2 when `score` differs, else 0.
int compareODResult(const sCIspFwDetectorOdResults& a, const sCIspFwDetectorOdResults& b,
                    int level);

/// Sink 0 logs, sink 1 prints, any other writes nothing.
void LogFDResult(const sCIspFwDetectorFace& face, int sink);
void LogADResult(const sCIspFwDetectorADResults& results, int sink);
void LogODResult(const sCIspFwDetectorOdResults& results, int sink);
void LogFDFrameProfile();

/// The test-values file's name on the host.
inline constexpr const char kFdadTestValuesFile[] = "fdad_test_values.txt";

/// A face from the file's "FD" section: 1 when one was read, else 0 and the face as it was.
int getDummyFDResult(sCIspFwDetectorFace* face);
/// The file's attention sections applied in order: 1 when the walk ends without failure; 0 without
/// the file, without memory to read it into, or at the first section that fails to parse (the
/// sections before it keep what they wrote).
int getDummyADResult(sCIspFwDetectorADResults* results);

/// The parsing of the file's text, apart from fetching it: the same answers as above.
int fwDetectorDummyFDFromText(const char* text, uint32_t length, sCIspFwDetectorFace* face);
int fwDetectorDummyADFromText(const char* text, uint32_t length, sCIspFwDetectorADResults* results);

}  // namespace irisk
