// The focus sub-record of a frame's metadata, `sAFMetaData`. It has the layout of the focus
// request that the focus filter sends to the lens controller: the lens driver fills the request's
// bytes with what it applied, the focus engines add their results. 1160 bytes, no pointers.
//
// The two sides name some bytes each in their own words, and the names share the bytes. The
// handshake by which the focus filter steps only once the lens has carried out its last request
// is the lens driver's own bookkeeping: the filter's `status` is the request flags (a request
// asks for a move with them, and the lens driver ORs them into a frame's copy), its `request` the
// flags still pending there (cleared when the move completes), its `counter` the request's
// position code (which a frame's copy takes from the request once it is carried out), and
// `focusMovingOld` the frame's moving flag. The engine's `afLensPosition`, the position it
// reports, is the target that the lens driver moves to.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/layout.h"

namespace irisk {

struct sAFMetaData {
  uint8_t valid;  // set when a focus request was applied
  uint8_t reserved0[1];
  union {
    uint16_t requestFlags;  // accumulated per frame
    uint16_t status;
  };
  union {
    uint16_t pendingFlags;  // bits 0-2 cleared when the move completes
    uint16_t request;
  };
  union {
    uint16_t positionCode;  // written when the request completes
    uint16_t counter;
  };
  union {
    uint16_t targetPosition;  // the position that the frame reports, and the go-to position
    uint16_t afLensPosition;
  };
  uint16_t version;      // 3: the focus engine's record version
  uint8_t requestFlag;   // OR-ed in
  uint8_t carriedA;      // kept when the record is carried to the next frame
  uint8_t carriedB;      // also copied into lens-position records
  uint8_t soft;          // adds one frame and one frame period of settle time
  uint32_t requestKind;  // 4 adds one frame and one frame period of settle time
  uint32_t afOneShotState;
  uint32_t afPeakTrackingState;
  uint32_t afPdafState;
  float afPdafConfidence;
  float afPdafRawPos;
  float afPdafFilteredPos;
  uint16_t lensRecordValue;  // copied into lens-position records
  uint8_t reserved8[2];
  int16_t afPdafTargetPos;
  uint8_t afValid;
  uint8_t afDone;  // the mode finished this frame
  uint8_t afScanFinished;
  uint8_t afPdafFocusing;
  uint16_t afSearching;
  uint16_t afPeakTracking;
  uint16_t afPdafWaiting;
  uint16_t afPrevLensPosition;
  uint16_t afFirstScanPos;
  uint16_t largeMoveThreshold;
  uint16_t afSeparateWindowIndex;
  uint16_t afManual;
  uint8_t afRoiRestarted;
  uint8_t reserved1[1];
  union {
    uint8_t moving;  // frames-to-settle is not zero
    uint8_t focusMovingOld;
  };
  uint8_t pending;  // a move toward targetPosition is still delayed
  uint8_t reserved2[6];
  uint64_t afWindowScores[16];
  uint64_t afFilter2WindowScores[16];
  uint64_t afFilter3WindowScores[16];
  uint8_t afObjectBlocks[5][64];
  uint8_t afWindowWeights[16];
  uint64_t afSeparateScore;
  uint16_t referencePosition;  // for the large-move test
  uint16_t afRoiSnapshot[5];
  uint32_t afWindowWidth;
  uint32_t afStatus;
  uint32_t afFocusingMethod;
  uint32_t afLastFocusingMethod;
  uint32_t afManualState;
  uint32_t afManualRequestId;
  uint32_t focusMode;  // 4 and 8 count frames by rounding up for large moves
  int32_t afSlaveWindowID;
  int16_t fineStep;  // the lens controller's steps, lens-position units
  int16_t mediumStep;
  int16_t coarseStep;
  uint16_t lensReferencePosition;
  float stepScale;
  uint32_t tag;         // of the position; the applied tag once reached
  uint8_t hold;         // the request does not move the lens
  uint8_t lensRecordA;  // copied into lens-position records
  uint8_t lensRecordB;
  uint8_t reserved3[1];
  uint32_t afReserved;  // -1
  uint32_t afDebug[4];  // the focus filter's words after afReserved
  uint8_t reserved9[6];
  uint8_t flashFocusRequest[2];
  uint8_t reserved4[4];
  // What the generation-12 focus filter adds for the lens controller and the capture filter.
  uint8_t bAFDonePreflash;
  uint8_t cafEnabled;
  uint8_t pdafActive;
  uint8_t focusSuspended;
  uint8_t panning;
  uint8_t pdafDebugPresent;  // the phase-detection result carries its first debug area
  uint8_t bInFlash;
  uint8_t anyChannelBusy;
  uint16_t updateFlag;  // 1 when the focus method stepped, or none runs
  uint16_t channelBusy;
  // The search and statistics flags: NST, NSE, NPT, NJE, NTE, AFT, BMRTE, DFBE, zarvo and the
  // search-list-restored flag.
  uint8_t searchFlags[10];
  uint8_t cbafDebugPresent;
  uint8_t blurAfDebugPresent;
  uint8_t pdafTrailer[16];
  uint16_t pdafValue;
  uint16_t pdafFinal;
  int16_t lensStepDistance[3];
  uint8_t reserved5[2];
  uint32_t focusRect[4];  // x, y, width, height
  uint32_t focusNowMode;
  int16_t pyrAfWindowX[16];  // thousandths
  int16_t pyrAfWindowY[16];
  int16_t pyrAfWindowW[16];
  int16_t pyrAfWindowH[16];
  int16_t pyrAfFlags[3];  // fifteen windows, object window, window 15 overlaps
  uint8_t reserved6[2];
  uint32_t minWindowTop;  // thousandths, at most 1000
  int32_t singleAfRoiType;
  int16_t hostFocusRect[4];  // thousandths of the processing window
  uint32_t metaTag;
  // Set by the lens controller on the next frame's record: the object distance that this camera's
  // focus loop holds, and the logical focus position (0-255) that each channel's lens would take
  // for it, 0 for a channel without a lens driver.
  int32_t objectDistance;
  int16_t logicalFocusPosition[6];
  uint8_t reserved7[12];
};
// Fixed by the lens driver, which reads the focus request and this record by byte.
ASSERT_OFFSET(sAFMetaData, requestFlags, 2);
ASSERT_OFFSET(sAFMetaData, pendingFlags, 4);
ASSERT_OFFSET(sAFMetaData, positionCode, 6);
ASSERT_OFFSET(sAFMetaData, targetPosition, 8);
ASSERT_OFFSET(sAFMetaData, afLensPosition, 8);
ASSERT_OFFSET(sAFMetaData, counter, 6);
ASSERT_OFFSET(sAFMetaData, focusMovingOld, 72);
ASSERT_OFFSET(sAFMetaData, requestFlag, 12);
ASSERT_OFFSET(sAFMetaData, carriedA, 13);
ASSERT_OFFSET(sAFMetaData, carriedB, 14);
ASSERT_OFFSET(sAFMetaData, soft, 15);
ASSERT_OFFSET(sAFMetaData, requestKind, 16);
ASSERT_OFFSET(sAFMetaData, lensRecordValue, 44);
ASSERT_OFFSET(sAFMetaData, largeMoveThreshold, 64);
ASSERT_OFFSET(sAFMetaData, moving, 72);
ASSERT_OFFSET(sAFMetaData, pending, 73);
ASSERT_OFFSET(sAFMetaData, referencePosition, 808);
ASSERT_OFFSET(sAFMetaData, focusMode, 844);
ASSERT_OFFSET(sAFMetaData, tag, 864);
ASSERT_OFFSET(sAFMetaData, hold, 868);
ASSERT_OFFSET(sAFMetaData, lensRecordA, 869);
ASSERT_OFFSET(sAFMetaData, lensRecordB, 870);
// Ours.
ASSERT_OFFSET(sAFMetaData, version, 10);
ASSERT_OFFSET(sAFMetaData, afWindowScores, 80);
ASSERT_OFFSET(sAFMetaData, afObjectBlocks, 464);
ASSERT_OFFSET(sAFMetaData, afReserved, 872);
ASSERT_OFFSET(sAFMetaData, afDebug, 876);
ASSERT_OFFSET(sAFMetaData, bAFDonePreflash, 904);
ASSERT_OFFSET(sAFMetaData, pdafTrailer, 928);
ASSERT_OFFSET(sAFMetaData, focusRect, 956);
ASSERT_OFFSET(sAFMetaData, pyrAfWindowX, 976);
ASSERT_OFFSET(sAFMetaData, metaTag, 1128);
ASSERT_OFFSET(sAFMetaData, objectDistance, 1132);
ASSERT_SIZE(sAFMetaData, 1160);

/// What the lens controller's AF driver keeps in a frame's copy of the sub-record beside the
/// request's own fields, and the request's focus-window end row. Its bytes lie over fields that the
/// focus filter's output names otherwise (the phase-detection trailer and values, the step
/// distances, the first focus rectangle word and the window flags): in a frame's copy they are the
/// lens driver's. The reserved bytes that it names here are cleared when a frame's record starts.
struct sAFLensFields {
  uint8_t requestFields[872];
  uint8_t reservedCleared0;  // 0 in a new frame's record
  uint8_t reserved0[31];
  uint8_t reservedCleared1;
  uint8_t reserved1[3];
  int32_t reservedCleared2;  // -1 in a new frame's record
  uint16_t reservedCleared3;
  uint8_t reserved2[2];
  uint32_t restorePosition;  // the code restored at the start
  uint8_t reserved3[9];
  uint8_t reservedCleared4;
  uint8_t reserved4[12];
  uint16_t arrivalPosition;   // the lens position when the request arrived
  float sensitivity;          // µm per DAC code
  float lensEquationOffset;   // of the device's focus-position model
  float logicalReference[2];  // the device's two logical reference positions
  uint8_t reserved5[148];
  uint32_t focusWindowEndRow;  // request: thousandths of the image height
  uint8_t reserved6[40];
  int32_t hyperfocalPosition;  // logical focus position of the hyperfocal distance
  uint8_t reserved7[4];
};
ASSERT_OFFSET(sAFLensFields, reservedCleared0, 872);
ASSERT_OFFSET(sAFLensFields, reservedCleared1, 904);
ASSERT_OFFSET(sAFLensFields, reservedCleared2, 908);
ASSERT_OFFSET(sAFLensFields, reservedCleared3, 912);
ASSERT_OFFSET(sAFLensFields, restorePosition, 916);
ASSERT_OFFSET(sAFLensFields, reservedCleared4, 929);
ASSERT_OFFSET(sAFLensFields, arrivalPosition, 942);
ASSERT_OFFSET(sAFLensFields, sensitivity, 944);
ASSERT_OFFSET(sAFLensFields, lensEquationOffset, 948);
ASSERT_OFFSET(sAFLensFields, logicalReference, 952);
ASSERT_OFFSET(sAFLensFields, focusWindowEndRow, 1108);
ASSERT_OFFSET(sAFLensFields, hyperfocalPosition, 1152);
ASSERT_SIZE(sAFLensFields, sizeof(sAFMetaData));

/// A field of sAFLensFields in a sub-record, read and written by its offset there.
template <typename T>
T AFLensFieldGet(const sAFMetaData& af, size_t offset) {
  T value;
  std::memcpy(&value, reinterpret_cast<const uint8_t*>(&af) + offset, sizeof value);
  return value;
}
template <typename T>
void AFLensFieldPut(sAFMetaData& af, size_t offset, T value) {
  std::memcpy(reinterpret_cast<uint8_t*>(&af) + offset, &value, sizeof value);
}

}  // namespace irisk
