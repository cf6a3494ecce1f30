/*
 * Turns the list positions that rate control picks for a frame into reference addresses and
 * reordering hints, then gives the frame's reconstruction its place in the list. ManageDPBBuffer
 * runs these steps, and their order is binding: positions and hints describe the list as it stood
 * before the frame, so PlaceFrame comes last. A frame that restarts the list skips them. The
 * constructor bounds the number of references by level and picture size, and fixes how far chroma
 * lies behind luma.
 */
#include "vexo/dpb/H264VideoEncoderDPB.h"

#include <algorithm>

#include "base/bits.h"
#include "base/scope_exit.h"
#include "vexo/ratecontrol/CRateModel.h"
#include "vrm/log/CLogger.h"

namespace vexo {
namespace {

using base::AlignUp;
using vrm::CLogger;

/// frame_num counts modulo this.
constexpr uint32_t kFrameNumPeriod = 65535;

struct sLevelLimit {
  uint8_t level_idc;
  uint32_t MaxDpbMbs;
};

constexpr sLevelLimit kLevelLimits[] = {
    {10, 396},   {11, 900},    {12, 2376},   {13, 2376},   {20, 2376},  {21, 4752},
    {22, 8100},  {30, 8100},   {31, 18000},  {32, 20480},  {40, 32768}, {41, 32768},
    {42, 34816}, {50, 110400}, {51, 184320}, {52, 184320},
};
// A level code without a row gets this bound whatever the picture size.
constexpr uint32_t kUnknownLevelReferences = 2;

uint32_t MaxReferences(const sDpbConfig& config, uint32_t level_idc) {
  const auto* limit = std::ranges::find(kLevelLimits, level_idc, &sLevelLimit::level_idc);
  if (limit == std::ranges::end(kLevelLimits)) {
    return kUnknownLevelReferences;
  }
  // Partial blocks at the right and bottom do not count: 1920x1080 gives 120 * 67 = 8040, and
  // level code 40 then allows 32768 / 8040 = 4 references.
  const uint32_t frameMbs = (config.width >> 4) * (config.height >> 4);
  // This return also keeps a block count of 0 away from the division below. At level code 10 the
  // threshold is 396 / 16 = 24 blocks; a picture of 25 goes on and gets 396 / 25 = 15.
  if (frameMbs <= limit->MaxDpbMbs / VEXOVIDEOENCODER_MaxDpbSize) {
    return VEXOVIDEOENCODER_MaxDpbSize;
  }
  return limit->MaxDpbMbs / frameMbs;
}

// Position 1 is where the second entry of list 0 sits by default, so it needs no move.
bool IsBeyondSecond(uint32_t index) { return index != kNoReference && index > 1; }

}  // namespace

H264VideoEncoderDPB::H264VideoEncoderDPB(const sDpbConfig& config, uint32_t profile_idc,
                                         uint32_t level_idc)
    : CVEXOCommonDPB(config, MaxReferences(config, level_idc), ChromaOffsets(config), profile_idc,
                     level_idc) {}

CVEXOCommonDPB::sChromaOffsets H264VideoEncoderDPB::ChromaOffsets(const sDpbConfig& config) {
  if (config.compressedLayout) {
    const uint32_t rowsOf8 = (config.height >> 3) + 1;
    return {CompressedPlaneBytes((config.width >> 4) * rowsOf8 * config.compressedUnit),
            CompressedHeaderBytes(config.width, base::DivideRoundingUp(rowsOf8, 8))};
  }
  // 200x100 rounds up to 13 x 7 blocks: 256 * 91 = 23296 bytes, aligned to 23552. The extension
  // plane aligns each block row first, 832 to 896, and then the total, 6272 to 6400.
  const uint32_t mbColumns = base::DivideRoundingUp(config.width, 16);
  const uint32_t mbRows = base::DivideRoundingUp(config.height, 16);
  return {AlignUp(256 * mbColumns * mbRows, 512),
          AlignUp(AlignUp(64 * mbColumns, 128) * mbRows, 256)};
}

H264VideoEncoderDPB::sChoice H264VideoEncoderDPB::AskRateControl(const sManageDPBParams& frame) {
  CRateModel& rateControl = *frame.rateControl;
  RCFrameInfo info = DescribeFrame(frame);
  rateControl.calcFPSinstantaneous(&info, frame.fpsFrameNumber);

  sChoice choice;
  int reason = 0;
  choice.nonReference = rateControl.getIsThisFrameMarkedAsNonReference(&info, &reason);
  // Set before the index queries, which read the same info.
  info.keepAnchorState = choice.nonReference;
  choice.l0a = rateControl.getFrameIndexReferenceFrameL00(&info);
  choice.l0b = rateControl.getFrameIndexReferenceFrameL01(&info);
  choice.l1 = rateControl.getFrameIndexReferenceFrameL10(&info);
  rateControl.setRateControlFrameInfo(&info, frame.frameInfo);

  // Rate control is queried for these frames too, and only its answers are dropped. Position 0
  // stays because TakeReferences insists on a first reference.
  if (UsesNoReference(frame.frameInfo->frameType)) {
    choice.l0a = 0;
    choice.l0b = choice.l1 = kNoReference;
  }
  // The check can correct l0a alone; an l0b or l1 without an entry fails later, in TakeReferences.
  if (frame.intraPeriod != 1) {
    DPBSanityCheck(&choice.nonReference, &choice.l0a, *frame.frameInfo);
  }
  return choice;
}

bool H264VideoEncoderDPB::TakeReferences(const sChoice& choice,
                                         ReferenceFrameInfoData* info) const {
  // A P or B frame always has a first reference; the other two may be left out.
  const auto take = [this](uint32_t index, sReference* reference, const char* error,
                           bool optional = true) {
    *reference = {};
    if (optional && index == kNoReference) {
      return true;
    }
    const sEntry* entry = DPBGetFrameRequested(index);
    if (entry == nullptr) {
      Fail(error);
      return false;
    }
    *reference = {entry->addresses, entry->frameNumber};
    return true;
  };
  return take(choice.l0a, &info->lists[kList0][0], "ref == NULL 2", false) &&
         take(choice.l0b, &info->lists[kList0][1], "m_refL1 == NULL 2") &&
         take(choice.l1, &info->lists[kList1][0], "m_refL1 == NULL 3");
}

bool H264VideoEncoderDPB::DeriveReorderHints(const sChoice& choice, eFrameType type,
                                             ReferenceFrameInfoData* info) const {
  const bool moveSecond = IsBeyondSecond(choice.l0b);
  // Position 0 with l0b at 2 can be expressed, while l0a at 1 with l0b at 2 fails the frame.
  if (choice.l0a != 0 && moveSecond) {
    CLogger::Print(
        "DPBBuffer ERROR: IndexReferenceFrameToBeUsed %d && IndexReferenceFrameToBeUsedL1 %d -> "
        "not yet supported...\n",
        choice.l0a, choice.l0b);
    return false;
  }

  // Each hint counts back from the picture before it in the list, the first from this frame.
  uint32_t predicted = m_ctx.FrameNumberFromIDR;
  const auto derive = [&](const char* name, uint32_t index, sReorderHint* hint) {
    // The index is used unchecked, so TakeReferences must have found an entry at this position
    // first.
    const sEntry& entry = m_ctx.list[index];
    if (entry.reference_type != Short_term) {
      CLogger::Print("DPBBuffer ERROR: %s PictureTypeToReorder Invalid (%x)-> cannot be\n", name,
                     entry.reference_type);
      return false;
    }
    *hint = {Short_term, predicted % kFrameNumPeriod - entry.frame_num % kFrameNumPeriod - 1};
    predicted = entry.frame_num;
    return true;
  };

  std::ranges::fill(info->reorder, sReorderHint{});
  // Moving the second entry needs a hint for the first as well, even at position 0, since the
  // second hint counts from the first.
  const bool moveFirst = moveSecond || (choice.l0a != 0 && !IsBFrame(type));
  return (!moveFirst || derive("L0a", choice.l0a, &info->reorder[0])) &&
         (!moveSecond || derive("L0b", choice.l0b, &info->reorder[1]));
}

uint32_t H264VideoEncoderDPB::ManageDPBBuffer(const sManageDPBParams& frame) {
  // Runs on every return, so a frame that fails still advances the count.
  const base::ScopeExit countFrame([this] { ++m_ctx.FrameNumberFromIDR; });
  if (frame.frameInfo == nullptr) {
    return Fail("CurrentFrameSettings == NULL");
  }
  const sChoice choice = AskRateControl(frame);
  ReferenceFrameInfoData* const info = frame.referenceInfo;

  if (RestartsList(frame.frameInfo->frameType)) {
    RestartList(frame);
    // Nothing is predicted from it, but the frame names a buffer other than its own.
    info->lists[kList0][0] = {m_ctx.list[1].addresses, 0};
    setRefPointers(frame.pPicParams, *info);
    return kNoReference;
  }

  TakeLrmeSet(info);
  // Any failure leaves before setRefPointers, and returns the same value as a frame that restarts
  // the list.
  if (!TakeReferences(choice, info) ||
      !DeriveReorderHints(choice, frame.frameInfo->frameType, info) ||
      PlaceFrame(frame, choice.nonReference) == nullptr) {
    return kNoReference;
  }
  setRefPointers(frame.pPicParams, *info);
  return choice.l0a;
}

}  // namespace vexo
