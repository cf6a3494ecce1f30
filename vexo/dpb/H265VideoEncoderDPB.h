// The HEVC reference-picture buffer. It works as a sliding window from which rate control picks,
// or, in POC mode, keeps exactly the pictures that the frame's reference picture set names.
#pragma once

#include <span>

#include "vexo/dpb/CVEXOCommonDPB.h"

namespace vexo {

/// What the buffer tells the controller about the last frame, besides its addresses.
struct sHevcReferenceChoice {
  uint32_t frameNumber;
  uint32_t sequenceNumbers[2][kMaxListReferences];  // they tell the references apart
  int32_t framesSkipped;  // set once rate control has made a P frame a non-reference
  int32_t l0aPictureOrder;
  int32_t l1aPictureOrder;  // of the first list-1 entry, when the frame has one
};

struct H265ManageDPBBufferParams : sManageDPBParams {
  sHevcReferenceChoice* choice;
  int32_t PicOrderCntVal;

  // For POC mode.
  std::span<const int32_t> PocStCurrBefore;
  std::span<const int32_t> PocStCurrAfter;
  std::span<const int32_t> PocStFoll;
};

/// A picture that a search of the buffer has found.
struct sFoundPicture {
  static constexpr uint32_t kNone = 0xFFFFFFFF;

  uint32_t poc = kNone;
  uint32_t temporalId = 0;
  uint32_t hierarchyLayer = 0;

  explicit operator bool() const { return poc != kNone; }
};

class H265VideoEncoderDPB : public CVEXOCommonDPB {
 public:
  enum eDirection { kBackward, kForward };

  H265VideoEncoderDPB(const sDpbConfig& config, bool pocMode);

  /// Once for each frame, in encode order. Returns where in the list its first reference was. In
  /// `lrmeDpbMode` a separate LRME has the low-resolution pictures, and each list gets one entry.
  uint32_t ManageDPBBuffer(const H265ManageDPBBufferParams& frame, bool lrmeDpbMode);

  /// The same for the buffer of a separate LRME, which takes the nearest frames on either side.
  uint32_t ManageLrmeDPBBuffer(const H265ManageDPBBufferParams& frame, bool lowResFound[2]);

  // Both searches return the newest reference that fits, other than the one at `skippedPoc`.

  /// An I or P picture from `minPoc` on and before `curPoc`, up to temporal layer `maxTid`.
  sFoundPicture getValidRefPocForP(uint32_t curPoc, uint32_t maxTid, uint32_t minPoc,
                                   uint32_t skippedPoc = sFoundPicture::kNone) const;

  /// Any picture on one side of `curPoc` that lies below both limits.
  sFoundPicture getValidRefPoc(eDirection direction, uint32_t curPoc, uint32_t layerLimit,
                               uint32_t tidLimit, uint32_t skippedPoc = sFoundPicture::kNone) const;

 private:
  enum eUse { kPipe, kPipeAfterLrme, kLrme };

  /// Positions in the list.
  using Indices = uint32_t[2][kMaxListReferences];

  static sChromaOffsets ChromaOffsets(const sDpbConfig& config);

  uint32_t Manage(const H265ManageDPBBufferParams& frame, eUse use);
  bool Choose(const H265ManageDPBBufferParams& frame, eUse use, Indices& indices,
              bool* nonReference);
  bool ChooseByPoc(const H265ManageDPBBufferParams& frame, uint32_t perList, Indices& indices);
  bool KeepOnly(std::initializer_list<std::span<const int32_t>> lists);
  uint32_t PositionOf(int32_t poc) const;
  bool TakeReferences(const H265ManageDPBBufferParams& frame, const Indices& indices, eUse use);
  const sEntry* NearestLowRes(eDirection direction, const sPictureInfo& picture) const;
  sFoundPicture FindReference(uint32_t skippedPoc, auto fits) const;

  const bool pocMode_;
  uint32_t lastIdrFrameNumber_ = 0;
};

}  // namespace vexo
