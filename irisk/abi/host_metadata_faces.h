// The host metadata's face-detection and attention sections: the face detector's summaries and
// records of up to 16 faces with its settings and times, and the attention filter's result of one
// face with the object detector's.
#pragma once

#include <cstdint>

#include "base/layout.h"

namespace irisk {

inline constexpr unsigned kHostMetaFaceRecords = 16;

/// One face of the face-detection section, as the detector summarises it.
struct sCIspMetaDataSharedFDDCNFace {
  uint32_t flags;  // bit 0 the frame's face, bits 1-4 its orientation, bit 5 a new track
  float pose[3];   // degrees: about x, about y, in the image plane
  float z;         // distance, millimetres
  float x;         // the box in the face-detection image's pixels
  float y;
  float width;
  float height;
  float score;
  uint32_t aux;  // not the detector's
};
ASSERT_OFFSET(sCIspMetaDataSharedFDDCNFace, z, 16);
ASSERT_OFFSET(sCIspMetaDataSharedFDDCNFace, score, 36);
ASSERT_SIZE(sCIspMetaDataSharedFDDCNFace, 44);

inline constexpr uint32_t kFDDCNFaceSelected = 1u << 0;
inline constexpr uint32_t kFDDCNFaceOrientationShift = 1;
inline constexpr uint32_t kFDDCNFaceOrientationMask = 0xFu << 1;
inline constexpr uint32_t kFDDCNFaceIsNew = 1u << 5;

/// The detector's own record of one face, beside its summary.
struct sCIspMetaDataSharedFDDCNFaceRecord {
  uint32_t trackWord;
  float x;  // the box as the landmark refinement left it
  float y;
  float width;
  float height;
  uint8_t reserved0[6];
  uint8_t refined;  // 1 once the refined box has been written for this face
  uint8_t reserved1[489];
};
ASSERT_OFFSET(sCIspMetaDataSharedFDDCNFaceRecord, refined, 26);
ASSERT_SIZE(sCIspMetaDataSharedFDDCNFaceRecord, 516);

/// The section's header word: low 16 bits the version, then these.
inline constexpr uint32_t kFDDCNVersion = 16;
inline constexpr uint32_t kFDDCNResultsPresent = 1u << 16;
inline constexpr uint32_t kFDDCNDepthFrame = 1u << 17;
/// The section's result flags.
inline constexpr uint32_t kFDDCNResultDone = 1;
inline constexpr uint32_t kFDDCNResultDepth = 2;
inline constexpr uint32_t kFDDCNResultRefined = 4;

/// Section 35, face detection. The decoder's settings and state (116 bytes) lie at an offset that
/// is not 8-byte aligned, and so do the 64-bit times: they are kept as bytes and words.
struct sCIspMetaDataSharedFDDCN {
  uint32_t header;
  uint16_t faceCount;  // faces that passed the selection tests
  uint16_t reserved0;
  sCIspMetaDataSharedFDDCNFace faces[kHostMetaFaceRecords];
  sCIspMetaDataSharedFDDCNFaceRecord records[kHostMetaFaceRecords];
  char procName[8];
  uint8_t reserved8976[12];
  char libVersion[19];
  uint8_t reserved9007;
  uint8_t fddMeta[116];
  uint8_t reserved9124[128];
  uint32_t postProcTime[2];  // low word first
  uint32_t numFaces;
  uint32_t resultFlags;
  uint32_t zero;
  uint32_t writtenTime[2];  // time counter in µs when written
  uint32_t outputPath[2];   // time counter in µs at channel start: the output path's identifier
  float fov[3];             // centre x, centre y, radius
  uint32_t arrivalTime[2];
  uint32_t doneTime[2];
  uint32_t networkTime[2];
  uint32_t report9324;
  uint32_t reserved9328;
  uint32_t report9332[2];
  uint8_t reserved9340[692];
};
ASSERT_OFFSET(sCIspMetaDataSharedFDDCN, faceCount, 4);
ASSERT_OFFSET(sCIspMetaDataSharedFDDCN, faces, 8);
ASSERT_OFFSET(sCIspMetaDataSharedFDDCN, records, 712);
ASSERT_OFFSET(sCIspMetaDataSharedFDDCN, procName, 8968);
ASSERT_OFFSET(sCIspMetaDataSharedFDDCN, libVersion, 8988);
ASSERT_OFFSET(sCIspMetaDataSharedFDDCN, fddMeta, 9008);
ASSERT_OFFSET(sCIspMetaDataSharedFDDCN, postProcTime, 9252);
ASSERT_OFFSET(sCIspMetaDataSharedFDDCN, numFaces, 9260);
ASSERT_OFFSET(sCIspMetaDataSharedFDDCN, resultFlags, 9264);
ASSERT_OFFSET(sCIspMetaDataSharedFDDCN, writtenTime, 9272);
ASSERT_OFFSET(sCIspMetaDataSharedFDDCN, outputPath, 9280);
ASSERT_OFFSET(sCIspMetaDataSharedFDDCN, fov, 9288);
ASSERT_OFFSET(sCIspMetaDataSharedFDDCN, arrivalTime, 9300);
ASSERT_OFFSET(sCIspMetaDataSharedFDDCN, networkTime, 9316);
ASSERT_OFFSET(sCIspMetaDataSharedFDDCN, report9324, 9324);
ASSERT_OFFSET(sCIspMetaDataSharedFDDCN, report9332, 9332);
ASSERT_SIZE(sCIspMetaDataSharedFDDCN, 10032);

/// The attention section's flags.
inline constexpr uint16_t kAttnWritten = 1u << 0;
inline constexpr uint16_t kAttnEngaged = 1u << 1;
inline constexpr uint16_t kAttnObjectDetected = 1u << 2;
inline constexpr uint16_t kAttnDepthOnly = 1u << 4;  // a depth frame updated the section
inline constexpr uint16_t kAttnSkipped = 1u << 5;    // the attention output was ignored
inline constexpr uint32_t kAttnFaceAttentive = 1u << 0;
inline constexpr uint32_t kAttnFaceOccluded = 1u << 1;
inline constexpr uint32_t kAttnFaceGlasses = 1u << 2;
inline constexpr uint16_t kAttnVersion = 22;

/// Section 40, attention and object detection. The records copied in whole are kept as bytes,
/// since their places here do not suit their alignment.
struct sCIspMetaDataSharedAttention {
  uint16_t version;
  uint16_t flags;
  uint32_t present;
  uint32_t engagementStatus;
  uint32_t faceFlags;
  float attentionScore;
  float grid[144];
  uint32_t faceId;
  float glassesScore;
  uint16_t cropX, cropY, cropWidth, cropHeight;
  float angles[4];
  uint8_t landmarks[84];
  uint8_t reserved712[12];
  char procName[8];
  uint8_t reserved732[12];
  char libVersion[19];
  uint8_t reserved763;
  uint8_t adMeta[48];
  uint8_t reserved812[160];
  uint32_t frameFlags[2];  // low half first
  uint32_t loStatus;
  uint8_t reserved984[60];
  uint32_t arrivalTime[2];  // ISP time code of the frame's arrival, low half first
  uint32_t writtenTime[2];  // when the results were written
  uint32_t networkTime[2];  // ticks from the first network call to the last completion
  uint32_t uxStatus;        // also 256 when a depth frame of depth mode 0 arrived
  float gazeScore;
  float eyesClosedScore;
  uint32_t frameArg;          // the post-processing mode word
  uint32_t depthFrameNumber;  // the host frame number of the depth map held
  uint8_t uxMeta[108];
  float odScore;
  uint8_t odMeta[44];
  char odProcName[8];
  uint8_t reserved1252[12];
  char odLibVersion[8];
  uint8_t reserved1272[516];
};
ASSERT_OFFSET(sCIspMetaDataSharedAttention, grid, 20);
ASSERT_OFFSET(sCIspMetaDataSharedAttention, faceId, 596);
ASSERT_OFFSET(sCIspMetaDataSharedAttention, cropX, 604);
ASSERT_OFFSET(sCIspMetaDataSharedAttention, angles, 612);
ASSERT_OFFSET(sCIspMetaDataSharedAttention, landmarks, 628);
ASSERT_OFFSET(sCIspMetaDataSharedAttention, procName, 724);
ASSERT_OFFSET(sCIspMetaDataSharedAttention, libVersion, 744);
ASSERT_OFFSET(sCIspMetaDataSharedAttention, adMeta, 764);
ASSERT_OFFSET(sCIspMetaDataSharedAttention, frameFlags, 972);
ASSERT_OFFSET(sCIspMetaDataSharedAttention, loStatus, 980);
ASSERT_OFFSET(sCIspMetaDataSharedAttention, arrivalTime, 1044);
ASSERT_OFFSET(sCIspMetaDataSharedAttention, networkTime, 1060);
ASSERT_OFFSET(sCIspMetaDataSharedAttention, uxStatus, 1068);
ASSERT_OFFSET(sCIspMetaDataSharedAttention, gazeScore, 1072);
ASSERT_OFFSET(sCIspMetaDataSharedAttention, depthFrameNumber, 1084);
ASSERT_OFFSET(sCIspMetaDataSharedAttention, uxMeta, 1088);
ASSERT_OFFSET(sCIspMetaDataSharedAttention, odScore, 1196);
ASSERT_OFFSET(sCIspMetaDataSharedAttention, odMeta, 1200);
ASSERT_OFFSET(sCIspMetaDataSharedAttention, odProcName, 1244);
ASSERT_OFFSET(sCIspMetaDataSharedAttention, odLibVersion, 1264);
ASSERT_SIZE(sCIspMetaDataSharedAttention, 1788);

/// Bit 8 of the frame description's `attentionFlags` (bit 0 of its byte 0x27B): the frame is
/// marked for the infrared exposure, which then takes strobe type 6 for every doublet.
inline constexpr uint16_t kHostMetaIRPattern6Mark = 0x0100;

}  // namespace irisk
