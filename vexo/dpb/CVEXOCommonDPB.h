// The reference-picture buffer of a stream. The host owns the picture memory; this decides, frame
// by frame, which buffer takes the reconstruction and which ones are read as references.
//
// The list holds every buffer once: the references first, the newest at the head, and then the
// free ones. The last is always free, and takes the next frame.
#pragma once

#include <cstdint>

#include "base/bits.h"
#include "vexo/abi/picture_params.h"
#include "vexo/abi/video_params.h"
#include "vexo/dpb/frame_records.h"
#include "vexo/ratecontrol/records.h"

namespace vexo {

class CRateModel;

struct sDpbConfig {
  uint32_t width;
  uint32_t height;
  uint32_t dpbId;          // for the log
  bool alternateLrmeSets;  // the LRME of a frame overlaps the pipe of the one before
  bool compressedLayout;
  uint32_t compressedUnit;  // the bit depth
};

/// One frame to place.
struct sManageDPBParams {
  CRateModel* rateControl;
  _sVEXOFrameInfo* frameInfo;
  VEXO_PICMGMT_RC_UPDATE_DATA* rcUpdate;
  ReferenceFrameInfoData* referenceInfo;
  VEXO_PICMGMT_PARAMS* pPicParams;
  uint32_t intraPeriod;     // 1 = every frame is intra
  uint32_t rcWord;          // the intra blocks of the frame before
  uint32_t fpsFrameNumber;  // in encode order
};

/// The frame as rate control wants to hear of it.
RCFrameInfo MakeRCFrameInfo(uint32_t frameNumber, eFrameType frameType, int64_t pts,
                            uint32_t timeScale, const VEXO_PICMGMT_RC_UPDATE_DATA& update);

/// The size of a compressed luma plane of `units` x 16 bytes.
constexpr uint32_t CompressedPlaneBytes(uint32_t units) {
  return base::AlignUp((units & 0x1FFFFFF) << 4, 512);
}

class CVEXOCommonDPB {
 public:
  static constexpr uint32_t kError = 0xE00002BC;

  virtual ~CVEXOCommonDPB() = default;

  /// Takes `num_ref_frame` + 1 of the host's buffers. 0, or kError when the level allows fewer.
  uint32_t ProvideReferenceFrames(uint32_t num_ref_frame, const VEXO_VIDEO_PARAMS* pInVideoParams);

  /// Forgets all references.
  void ResetDPB();

  /// Saves the state after a frame that is kept, or restores it after one that is dropped.
  void DPBContextBookkeeping(bool restore);

 protected:
  static constexpr uint16_t kNoLayer = 0xFFFF;

  struct sEntry {
    sPictureAddresses addresses;
    eReferenceType reference_type;
    uint32_t frame_num;  // frames since the IDR frame
    uint32_t frameNumber;

    // HEVC.
    uint32_t sequenceNumber;  // references since the IDR frame
    int32_t poc;
    uint16_t temporalId;
    uint16_t hierarchyLayer;
    eFrameType frameType;
  };

  /// All that changes from frame to frame.
  struct sContext {
    sEntry list[kMaxFrameBuffers];
    uint32_t FrameNumberFromIDR;
    uint32_t shortTermCount;
    uint32_t lrmeSet;
  };

  /// How far chroma lies behind luma in each plane.
  struct sChromaOffsets {
    uint32_t main;
    uint32_t extension;
  };

  CVEXOCommonDPB(const sDpbConfig& config, uint32_t maxReferences, sChromaOffsets chromaOffsets,
                 uint32_t profile = 0, uint32_t level = 0);

  static bool UsesNoReference(eFrameType type) { return RestartsList(type) || IsOpenIntra(type); }
  static bool RestartsList(eFrameType type) {
    return type == kFrameIdr || type == kFrameIntraRestart;
  }
  static bool IsOpenIntra(eFrameType type) { return type == kFrameI || type == kFrameIntra; }

  /// The size of the compression headers of a luma plane, for `tileRows` rows of 64 lines.
  static uint32_t CompressedHeaderBytes(uint32_t width, uint32_t tileRows);

  /// Logs the message and returns kNoReference.
  static uint32_t Fail(const char* message);

  /// Also applies the frame's data-rate limits to its records.
  RCFrameInfo DescribeFrame(const sManageDPBParams& frame);

  /// Turns requests that cannot be met into defaults, with a warning.
  void DPBSanityCheck(bool* IsThisFrameNonReference, uint32_t* IndexReferenceFrameToBeUsedL0a,
                      const _sVEXOFrameInfo& frameInfo) const;

  /// Null, after a log line, beyond the end of the list.
  const sEntry* DPBGetFrameRequested(uint32_t index) const;

  /// Empties the list and makes the frame its only reference.
  sEntry& RestartList(const sManageDPBParams& frame);

  /// Gives the frame the last buffer and, if it is a reference, moves that to the head and drops
  /// the oldest reference of a full list. Null, after a log line, if the buffer is not free.
  sEntry* PlaceFrame(const sManageDPBParams& frame, bool nonReference);

  void TakeLrmeSet(ReferenceFrameInfoData* info);

  /// Writes the chosen buffers into the frame's own record.
  void setRefPointers(VEXO_PICMGMT_PARAMS* pPicParams, const ReferenceFrameInfoData& info) const;

  uint32_t ListLength() const { return num_ref_frame + 1; }

  sContext m_ctx{};
  uint32_t num_ref_frame = 0;

 private:
  struct sFrameBuffer : sPictureAddresses {
    uint32_t colocated;
  };

  void ResetList();
  void MarkShortTerm(sEntry* entry);
  const sFrameBuffer* FindBuffer(uint32_t luma) const;

  const sDpbConfig config_;
  const uint32_t m_MaxDpbSizeForThisProfileAndLevel;
  const sChromaOffsets chromaOffsets_;
  const uint32_t profile_;
  const uint32_t level_;
  uint32_t m_iFirstFrameNumber = 0;
  sContext saved_{};

  // The host's buffers.
  sFrameBuffer buffers_[kMaxFrameBuffers] = {};
  uint32_t lrmeSets_[2][kLowResResultBuffers] = {};
  uint32_t srcNbrInfo_ = 0;
  uint32_t srcNbrPixels_ = 0;
  uint32_t srcNbrData_ = 0;
  uint32_t cavlc_[kEntropyBuffers][kStageContexts] = {};
};

}  // namespace vexo
