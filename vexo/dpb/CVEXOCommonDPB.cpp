/*
 * Keeps the host's picture buffers in one ordered list and turns each frame's place in it into the
 * addresses that its parameter record carries. ProvideReferenceFrames has to succeed first, since
 * it copies the host's addresses and builds the list. After that a frame goes through RestartList
 * or PlaceFrame, which record the chosen buffer in ReferenceFrameInfoData, and setRefPointers
 * later translates that record into plane addresses. The list, its counters and the low-resolution
 * set index sit together in m_ctx, so one struct copy saves or restores them. A separate path
 * folds the data-rate limits into the bit rate before rate control gets its description.
 */
#include "vexo/dpb/CVEXOCommonDPB.h"

#include <algorithm>

#include "base/arithmetic.h"
#include "base/bits.h"
#include "vrm/log/report.h"

namespace vexo {
namespace {

using base::Low32;
using vrm::CLogger;

constexpr float kWindowTicksPerSecond = 10000;
constexpr float kLongestWindowSeconds = 8;

/// Brings one data-rate limit into the frame record. Returns the rate that it allows, or a negative
/// number when the host has not set it.
float ConvertLimit(const VEXO_PICMGMT_RC_UPDATE_DATA& update, uint32_t limit,
                   _sVEXOFrameInfo* frameInfo) {
  float& bits = frameInfo->drlBudget[limit];
  float& window = frameInfo->drlWindow[limit];
  bits = 8.0f * static_cast<float>(update.dataRateLimitBytes[limit]);
  window = static_cast<float>(update.dataRateLimitWindow[limit]) / kWindowTicksPerSecond;
  // Both record fields are already written here, so an unset limit still leaves its converted
  // values behind; only the negative result tells the caller to ignore it.
  if (window <= 0 || bits == 0) {
    return -1;
  }
  // Budget and window shrink by the same factor, so the rate is unchanged. For example, 10,000,000
  // bytes over 100,000 ticks is 80,000,000 bits in 10 s; it becomes 64,000,000 bits in 8 s, still
  // 8,000,000 bits per second.
  if (window > kLongestWindowSeconds) {
    bits *= kLongestWindowSeconds / window;
    window = kLongestWindowSeconds;
  }
  return bits / window;
}

/// The first limit sets the frame's bit rate; the second can only lower it.
void ApplyDataRateLimits(VEXO_PICMGMT_RC_UPDATE_DATA* update, _sVEXOFrameInfo* frameInfo) {
  const float first = ConvertLimit(*update, 0, frameInfo);
  const float second = ConvertLimit(*update, 1, frameInfo);
  if (first >= 0) {
    update->bitRate = base::SaturatingCast<uint32_t>(first);
  }
  // Compared as double because a float cannot hold every 32-bit rate exactly. This runs after the
  // first limit, so it compares against the rate which that limit may just have set.
  if (second >= 0 && static_cast<double>(update->bitRate) > second) {
    update->bitRate = base::SaturatingCast<uint32_t>(second);
  }
}

}  // namespace

RCFrameInfo MakeRCFrameInfo(uint32_t frameNumber, eFrameType frameType, int64_t pts,
                            uint32_t timeScale, const VEXO_PICMGMT_RC_UPDATE_DATA& update) {
  // refCount and layerSkip keep their zero values here; DescribeFrame fills them in, as they
  // depend on the buffer's state and the frame before.
  RCFrameInfo info{};
  info.frameNumber = frameNumber;
  info.frameType = frameType;
  info.pts = pts;
  info.timeScale = timeScale;
  info.frameTypeHint = update.frameTypeHint;
  info.disposable = update.disposable;
  info.bitRate = update.bitRate;
  info.keyFrame = update.keyFrame;
  info.holdQp = update.holdQp;
  info.noHistory = update.rcReset;
  return info;
}

CVEXOCommonDPB::CVEXOCommonDPB(const sDpbConfig& config, uint32_t maxReferences,
                               sChromaOffsets chromaOffsets, uint32_t profile, uint32_t level)
    : config_(config),
      m_MaxDpbSizeForThisProfileAndLevel(maxReferences),
      chromaOffsets_(chromaOffsets),
      profile_(profile),
      level_(level) {}

uint32_t CVEXOCommonDPB::CompressedHeaderBytes(uint32_t width, uint32_t tileRows) {
  // Adding 128, then stepping back by one before aligning down, rounds the row up to a multiple of
  // 128. A width of 1920 gives 3968, then 3967, then 3840 bytes; 17 tile rows make 65280, which is
  // padded to 65536.
  const uint32_t rowBytes = base::AlignDown(base::AlignDown(2 * width + 128, 32) - 1, 128);
  return base::AlignUp(rowBytes * tileRows, 512);
}

uint32_t CVEXOCommonDPB::Fail(const char* message) {
  CLogger::Print("DPBBuffer ERROR: %s\n", message);
  return kNoReference;
}

uint32_t CVEXOCommonDPB::ProvideReferenceFrames(uint32_t references,
                                                const VEXO_VIDEO_PARAMS* pInVideoParams) {
  // All checks come before the first write, so a refused call leaves the earlier buffers and list
  // as they were.
  if (pInVideoParams == nullptr) {
    CLogger::Print("H264 DPB ERROR: pInVideoParams == NULL.\n");
    return kError;
  }
  if (references > m_MaxDpbSizeForThisProfileAndLevel) {
    CLogger::Print(
        "H264 DPB ERROR (%d): num_ref_frame (%d) > m_MaxDpbSizeForThisProfileAndLevel (%d)."
        "(P %d L %d) fail.\n",
        config_.dpbId, references, m_MaxDpbSizeForThisProfileAndLevel, profile_, level_);
    return kError;
  }
  if (references > VEXOVIDEOENCODER_MaxDpbSize) {
    CLogger::Print("H264 DPB ERROR: num_ref_frame (%d )> VEXOVIDEOENCODER_MaxDpbSize (%d)\n",
                   references, VEXOVIDEOENCODER_MaxDpbSize);
    return kError;
  }

  const VEXO_VIDEO_PARAMS& host = *pInVideoParams;
  // Must be set before the loop, because ListLength() is computed from it.
  num_ref_frame = references;
  for (uint32_t i = 0; i < ListLength(); ++i) {
    buffers_[i].luma = Low32(host.p_apsReconPictures[i].msb);
    buffers_[i].lumaLsb = Low32(host.p_apsReconPictures[i].lsb);
    buffers_[i].lowRes = Low32(host.p_apsLowResPictures[i]);
    buffers_[i].colocated = Low32(host.p_apsColocated[i]);
  }
  for (uint32_t set = 0; set < (config_.alternateLrmeSets ? 2 : 1); ++set) {
    std::ranges::transform(host.p_apsLowResResults[set], lrmeSets_[set], Low32);
  }
  srcNbrInfo_ = Low32(host.p_apsSrcNbrInfo);
  srcNbrPixels_ = Low32(host.p_apsSrcNbrPixels);
  srcNbrData_ = Low32(host.p_apsSrcNbrData);
  for (uint32_t i = 0; i < kEntropyBuffers; ++i) {
    std::ranges::transform(host.p_apsCavlc[i], cavlc_[i], Low32);
  }
  // The list holds copies of the addresses, so it has to be rebuilt once buffers_ has changed.
  ResetDPB();
  return 0;
}

void CVEXOCommonDPB::ResetDPB() {
  ResetList();
  m_ctx.lrmeSet = 0;
}

// Puts the entries back in the host's buffer order, all free. It leaves lrmeSet alone, so a
// restart in mid-stream does not disturb the alternation of the sets; only ResetDPB rewinds that.
void CVEXOCommonDPB::ResetList() {
  m_ctx.FrameNumberFromIDR = 0;
  m_ctx.shortTermCount = 0;
  for (uint32_t i = 0; i < ListLength(); ++i) {
    m_ctx.list[i] = {.addresses = buffers_[i],
                     .reference_type = Invalid,
                     .frame_num = 0,
                     .frameNumber = 0,
                     .sequenceNumber = 0,
                     .poc = -1,
                     .temporalId = kNoLayer,
                     .hierarchyLayer = kNoLayer,
                     .frameType = kFrameNone};
  }
}

void CVEXOCommonDPB::DPBContextBookkeeping(bool restore) {
  if (restore) {
    // There is a single saved state, and a restore undoes everything since the last save,
    // including list order and the choice of low-resolution set.
    m_ctx = saved_;
  } else {
    saved_ = m_ctx;
  }
}

RCFrameInfo CVEXOCommonDPB::DescribeFrame(const sManageDPBParams& frame) {
  _sVEXOFrameInfo& frameInfo = *frame.frameInfo;
  // Has to precede MakeRCFrameInfo, which copies the bit rate that the limits may change.
  ApplyDataRateLimits(frame.rcUpdate, &frameInfo);
  RCFrameInfo info = MakeRCFrameInfo(frameInfo.frameNumber, frameInfo.frameType, frameInfo.pts,
                                     frameInfo.timeScale, *frame.rcUpdate);
  info.refCount = frame.rcWord;
  // Uses the first frame number before a key frame replaces it, so a key frame is measured from
  // the key frame before. With a first frame of 100 and a period of 30, frames 101 and 131 give a
  // remainder of 1.
  info.layerSkip =
      base::RemainderOrSelf(frameInfo.frameNumber - m_iFirstFrameNumber, frame.intraPeriod) == 1;
  if (info.keyFrame) {
    m_iFirstFrameNumber = frameInfo.frameNumber;
  }
  VRM_ASSERT(frameInfo.frameNumber >= m_iFirstFrameNumber);
  return info;
}

void CVEXOCommonDPB::DPBSanityCheck(bool* IsThisFrameNonReference,
                                    uint32_t* IndexReferenceFrameToBeUsedL0a,
                                    const _sVEXOFrameInfo& frameInfo) const {
  // RestartList always makes its frame a reference, so the request could not be kept for such a
  // frame.
  if (*IsThisFrameNonReference && RestartsList(frameInfo.frameType)) {
    CLogger::Print(
        "DPB (%d) WARNING (frame %d): selected IsThisFrameNonReference but current frame is intra "
        "frame. will not honor it\n\n",
        config_.dpbId, frameInfo.frameNumber);
    *IsThisFrameNonReference = false;
  }
  const uint32_t index = *IndexReferenceFrameToBeUsedL0a;
  const uint32_t frames = m_ctx.FrameNumberFromIDR;
  // Until the list has filled, only as many references exist as frames since the restart. With 4
  // reference frames and a count of 2, index 2 falls back to 0. A count of zero skips this second
  // test.
  if (index >= num_ref_frame || (frames > 0 && index >= frames)) {
    CLogger::Print(
        "DPB (%d) WARNING (frame %d): frame index out of bound (IndexReferenceFrameToBeUsedL0a %d "
        "FrameNumberFromIDR %d num_ref_frame %d) -> default to 0\n\n",
        config_.dpbId, frameInfo.frameNumber, index, frames, num_ref_frame);
    *IndexReferenceFrameToBeUsedL0a = 0;
  }
}

// The bound takes in the free last entry, and reference_type is not examined, so a non-null result
// may still be an entry that holds no reference.
const CVEXOCommonDPB::sEntry* CVEXOCommonDPB::DPBGetFrameRequested(uint32_t index) const {
  if (index >= ListLength()) {
    CLogger::Print(
        "DPBGetFrameRequested ERROR: temp == NULL and i < IndexReferenceFrameToBeUsed -> cannot "
        "be\n");
    return nullptr;
  }
  return &m_ctx.list[index];
}

void CVEXOCommonDPB::MarkShortTerm(sEntry* entry) {
  entry->reference_type = Short_term;
  entry->frame_num = m_ctx.FrameNumberFromIDR;
  // The number is taken before the increment, so the first reference after a reset gets 0.
  entry->sequenceNumber = m_ctx.shortTermCount++;
}

CVEXOCommonDPB::sEntry& CVEXOCommonDPB::RestartList(const sManageDPBParams& frame) {
  ResetList();
  sEntry& m_rec = m_ctx.list[0];
  m_rec.frameNumber = frame.frameInfo->frameNumber;
  MarkShortTerm(&m_rec);

  ReferenceFrameInfoData& info = *frame.referenceInfo;
  // Clears what an earlier frame left in the record; setRefPointers then writes zero addresses for
  // these references.
  for (auto& list : info.lists) {
    std::ranges::fill(list, sReference{});
  }
  std::ranges::fill(info.reorder, sReorderHint{});
  info.recon = m_rec.addresses;
  info.nonReference = false;
  return m_rec;
}

CVEXOCommonDPB::sEntry* CVEXOCommonDPB::PlaceFrame(const sManageDPBParams& frame,
                                                   bool nonReference) {
  sEntry* const head = m_ctx.list;
  sEntry* const last = head + num_ref_frame;
  if (last->reference_type != Invalid) {
    Fail("m_rec->reference_type != Invalid");
    return nullptr;
  }
  last->frameNumber = frame.frameInfo->frameNumber;
  frame.referenceInfo->recon = last->addresses;
  frame.referenceInfo->nonReference = nonReference;
  // The entry stays Invalid and the list keeps its order, so the next frame is given this same
  // buffer again.
  if (nonReference) {
    return last;
  }

  // With two references, the order A, B, free C becomes C, A, B. The pointers keep their
  // positions, so `last` now means B, the oldest. In a full list B is marked free below, and as
  // its addresses stay, its buffer takes the next frame. In a list still filling, that position is
  // already free.
  std::rotate(head, last, last + 1);
  if (m_ctx.FrameNumberFromIDR >= num_ref_frame && m_ctx.shortTermCount != 0) {
    last->reference_type = Invalid;
    last->poc = -1;
    last->frameType = kFrameNone;
  }
  MarkShortTerm(head);
  return head;
}

void CVEXOCommonDPB::TakeLrmeSet(ReferenceFrameInfoData* info) {
  std::ranges::copy(lrmeSets_[m_ctx.lrmeSet], info->lowResResults);
  if (config_.alternateLrmeSets) {
    // Flips between 0 and 1 after the copy, so successive calls use sets 0, 1, 0. As the index is
    // part of m_ctx, a restored state goes back to the set of the dropped frame.
    m_ctx.lrmeSet ^= 1;
  }
}

// List entries carry no colocated address, so the luma address serves as the key to find it.
// Returns null when no buffer in use has that address.
const CVEXOCommonDPB::sFrameBuffer* CVEXOCommonDPB::FindBuffer(uint32_t luma) const {
  const sFrameBuffer* const end = buffers_ + ListLength();
  const sFrameBuffer* const found = std::ranges::find(buffers_, end, luma, &sFrameBuffer::luma);
  return found != end ? found : nullptr;
}

void CVEXOCommonDPB::setRefPointers(VEXO_PICMGMT_PARAMS* pPicParams,
                                    const ReferenceFrameInfoData& info) const {
  sReconBuffers& recon = pPicParams->sRecon;
  recon.Y_MSB = info.recon.luma;
  recon.UV_MSB = recon.Y_MSB + chromaOffsets_.main;
  recon.Y_LSB = info.recon.lumaLsb;
  recon.UV_LSB = recon.Y_LSB + chromaOffsets_.extension;
  if (const sFrameBuffer* buffer = FindBuffer(info.recon.luma)) {
    recon.Colocated = buffer->colocated;
  }

  for (const eList list : {kList0, kList1}) {
    sReferenceList& planes = pPicParams->sRef.lists[list];
    for (uint32_t i = 0; i < kMaxListReferences; ++i) {
      const sReference& reference = info.lists[list][i];
      // A luma address of zero marks an absent reference. Its other planes must be zero too, since
      // adding the chroma offset would yield an address that looks valid.
      const bool present = reference.luma != 0;
      planes.Y_MSB[i] = reference.luma;
      planes.UV_MSB[i] = present ? planes.Y_MSB[i] + chromaOffsets_.main : 0;
      planes.Y_LSB[i] = present ? reference.lumaLsb : 0;
      planes.UV_LSB[i] = present ? planes.Y_LSB[i] + chromaOffsets_.extension : 0;
      planes.Low_Res_Y[i] = reference.lowRes;
    }
  }
  if (const uint32_t luma = info.lists[kList1][0].luma; luma != 0) {
    if (const sFrameBuffer* buffer = FindBuffer(luma)) {
      pPicParams->sRef.Colocated_L1[0] = buffer->colocated;
    }
  }

  sExtraBuffers& extra = pPicParams->sExtraBuff;
  extra.SrcNbrInfo = srcNbrInfo_;
  extra.SrcNbrPixels = srcNbrPixels_;
  extra.SrcNbrData = srcNbrData_;
  for (uint32_t i = 0; i < kEntropyBuffers; ++i) {
    std::ranges::copy(cavlc_[i], extra.Cavlc[i]);
  }
  pPicParams->sLowResOutput.LowResSrcLumaScaled = info.recon.lowRes;
  // These were put in the record by TakeLrmeSet, which therefore has to run for the frame before
  // this method.
  std::ranges::copy(info.lowResResults, pPicParams->sLowResOutput.LowResResults);
}

}  // namespace vexo
