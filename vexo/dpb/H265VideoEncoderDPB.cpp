/*
 * Picks each frame's references from the picture list, by rate control's positions or by the POCs
 * that the frame names, and records the frame for later ones. Both public entry points lead to
 * Manage, whose eUse tells the pipe's buffer from that of a separate LRME. Choose settles the
 * positions, TakeReferences turns them into addresses, and PlaceFrame gives the frame its entry.
 * Positions hold only until the list is next rearranged, so KeepOnly must run before they are
 * looked up and PlaceFrame after they are used. The POC, layers and type that Manage stores in the
 * entry are what the searches for later frames compare.
 */
#include "vexo/dpb/H265VideoEncoderDPB.h"

#include <algorithm>

#include "base/bits.h"
#include "base/scope_exit.h"
#include "vexo/ratecontrol/CRateModel.h"
#include "vrm/log/CLogger.h"

namespace vexo {
namespace {

using base::AlignUp;

constexpr uint32_t kMaxReferences = 4;

/// How far ahead, in frames, the LRME looks for a low-resolution reference.
constexpr uint32_t kLowResLookAhead = 100;

bool IsAnchor(eFrameType type) { return IsIOrIdrFrame(type) || type == kFrameP; }

/// The queries advance the rate control's counters, so their order matters.
void ChooseByRateControl(CRateModel& rateControl, RCFrameInfo* info, uint32_t perList,
                         uint32_t (&indices)[2][kMaxListReferences]) {
  indices[kList0][0] = rateControl.getFrameIndexReferenceFrameL00(info);
  indices[kList1][0] = rateControl.getFrameIndexReferenceFrameL10(info);
  // With one entry for each list the further queries are not made, and those slots keep the
  // kNoReference that ChooseHeadOnly put there.
  if (perList > 1) {
    indices[kList0][1] = rateControl.getFrameIndexReferenceFrameL01(info);
    indices[kList0][2] = rateControl.getFrameIndexReferenceFrameL02(info);
    indices[kList0][3] = rateControl.getFrameIndexReferenceFrameL03(info);
    indices[kList1][1] = rateControl.getFrameIndexReferenceFrameL11(info);
    indices[kList1][2] = rateControl.getFrameIndexReferenceFrameL12(info);
    indices[kList1][3] = rateControl.getFrameIndexReferenceFrameL13(info);
  }
}

// Serves both as the starting state, which the choosers overwrite in part, and as the final answer
// for frames that use no reference.
void ChooseHeadOnly(uint32_t (&indices)[2][kMaxListReferences]) {
  for (auto& list : indices) {
    std::ranges::fill(list, kNoReference);
  }
  indices[kList0][0] = 0;
}

}  // namespace

H265VideoEncoderDPB::H265VideoEncoderDPB(const sDpbConfig& config, bool pocMode)
    : CVEXOCommonDPB(config, kMaxReferences, ChromaOffsets(config)), pocMode_(pocMode) {}

CVEXOCommonDPB::sChromaOffsets H265VideoEncoderDPB::ChromaOffsets(const sDpbConfig& config) {
  const uint32_t ctbRows = base::DivideRoundingUp(config.height, 32);
  if (config.compressedLayout) {
    // 100 lines make 4 rows of 32 and so 17 rows here; at one header row for eight of them, that
    // takes 3.
    const uint32_t rowsOf8 = 4 * ctbRows + 1;
    return {CompressedPlaneBytes((config.width >> 4) * rowsOf8 * config.compressedUnit),
            CompressedHeaderBytes(config.width, base::DivideRoundingUp(rowsOf8, 8))};
  }
  // 200x100 rounds up to 7 * 4 = 28 blocks of 32x32: 28672 bytes for the main plane and 7168 for
  // the extension plane, already a multiple of 512.
  const uint32_t ctbs = base::DivideRoundingUp(config.width, 32) * ctbRows;
  return {1024 * ctbs, AlignUp(256 * ctbs, 512)};
}

// Returns ListLength() when no entry has this POC. The reference type is not looked at, which
// KeepOnly relies on, having just cleared them all.
uint32_t H265VideoEncoderDPB::PositionOf(int32_t poc) const {
  return std::ranges::find(m_ctx.list, m_ctx.list + ListLength(), poc, &sEntry::poc) - m_ctx.list;
}

// Marks everything Invalid, marks the named pictures again, and then moves those to the front in
// their old order. A POC that is not in the list ends the work halfway: the marks have changed by
// then, but no entry has moved.
bool H265VideoEncoderDPB::KeepOnly(std::initializer_list<std::span<const int32_t>> lists) {
  const std::span entries(m_ctx.list, ListLength());
  for (sEntry& entry : entries) {
    entry.reference_type = Invalid;
  }
  for (const std::span<const int32_t> list : lists) {
    for (const int32_t poc : list) {
      const uint32_t position = PositionOf(poc);
      if (position == ListLength()) {
        vrm::CLogger::Print("DPBFindEntryFromPOC ERROR: finding entry for poc = %d temp == NULL\n",
                            poc);
        return false;
      }
      entries[position].reference_type = Short_term;
    }
  }

  auto entry = entries.begin();
  // Each pass judges the next entry of the old order. After a rotation that entry has slid into
  // the current place, so the iterator advances only past a kept one. If P1, IDR, free is to keep
  // just the IDR picture, the result is IDR, free, P1, with the dropped buffer at the end.
  // Counting passes, not testing for the end, stops the loop from circling through dropped
  // entries.
  for (uint32_t visited = 0; visited < num_ref_frame; ++visited) {
    if (entry->reference_type == Invalid) {
      std::rotate(entry, entry + 1, entries.end());
    } else {
      ++entry;
    }
  }
  return true;
}

bool H265VideoEncoderDPB::ChooseByPoc(const H265ManageDPBBufferParams& frame, uint32_t perList,
                                      Indices& indices) {
  // PocStCurrAfter counts only for B frames; for others, a picture named there alone is dropped.
  const std::span<const int32_t> lists[] = {
      frame.PocStCurrBefore,
      IsBFrame(frame.frameInfo->frameType) ? frame.PocStCurrAfter : std::span<const int32_t>()};
  // PocStFoll pictures are kept for later frames although this one does not refer to them. The
  // positions below are looked up afterwards because this call moves entries.
  if (!KeepOnly({frame.PocStFoll, lists[kList0], lists[kList1]})) {
    return false;
  }
  indices[kList0][0] = ListLength();  // an empty set, which the sanity check will warn of
  for (const eList list : {kList0, kList1}) {
    // A set longer than perList is cut here, but KeepOnly has kept all its pictures.
    for (uint32_t i = 0; i < std::min<size_t>(perList, lists[list].size()); ++i) {
      indices[list][i] = PositionOf(lists[list][i]);
    }
  }
  return true;
}

bool H265VideoEncoderDPB::TakeReferences(const H265ManageDPBBufferParams& frame,
                                         const Indices& indices, eUse use) {
  for (const eList list : {kList0, kList1}) {
    for (uint32_t i = 0; i < kMaxListReferences; ++i) {
      sReference& reference = frame.referenceInfo->lists[list][i];
      reference = {};
      if (indices[list][i] == kNoReference) {
        continue;
      }
      const sEntry* entry = DPBGetFrameRequested(indices[list][i]);
      if (entry == nullptr) {
        const char* const errors[2] = {i == 0 ? "ref == NULL 2" : "ref == NULL 4",
                                       use == kLrme ? "ref == NULL 6" : "ref == NULL 5"};
        Fail(errors[list]);
        return false;
      }
      reference = {entry->addresses, pocMode_ ? entry->poc : entry->frameNumber};
      // The separate LRME has the low-resolution pictures in this mode, so the pipe gets no
      // address for them.
      if (use == kPipeAfterLrme) {
        reference.lowRes = 0;
      }
      frame.choice->sequenceNumbers[list][i] = entry->sequenceNumber;
    }
  }
  // Frame numbers are made relative to the last IDR frame, so reference 33 after an IDR frame 30
  // gives 3. POCs are passed on as they are.
  const uint32_t base = pocMode_ ? 0 : lastIdrFrameNumber_;
  frame.choice->l0aPictureOrder = frame.referenceInfo->lists[kList0][0].pictureOrder - base;
  frame.choice->l1aPictureOrder = frame.referenceInfo->lists[kList1][0].pictureOrder - base;
  return true;
}

bool H265VideoEncoderDPB::Choose(const H265ManageDPBBufferParams& frame, eUse use, Indices& indices,
                                 bool* nonReference) {
  CRateModel& rateControl = *frame.rateControl;
  const eFrameType type = frame.frameInfo->frameType;
  RCFrameInfo info = DescribeFrame(frame);
  info.temporalId = frame.frameInfo->temporalId;
  ChooseHeadOnly(indices);

  if (frame.intraPeriod != 1) {
    rateControl.calcFPSinstantaneous(&info, frame.fpsFrameNumber);
    *nonReference =
        rateControl.getIsThisFrameMarkedAsNonReference(&info, &frame.choice->framesSkipped);
    // Must be set before the index queries in ChooseByRateControl, which are given the same info.
    info.keepAnchorState = *nonReference;
    // Recorded here so that TakeReferences, which runs later, can subtract it.
    if (type == kFrameIdr) {
      lastIdrFrameNumber_ = info.frameNumber;
    }
    const uint32_t perList = use == kPipe ? kMaxListReferences : 1;
    if (!pocMode_) {
      // An IDR frame in POC mode takes neither branch and keeps the default positions.
      ChooseByRateControl(rateControl, &info, perList, indices);
    } else if (type == kFrameI || type == kFrameP || IsBFrame(type)) {
      if (!ChooseByPoc(frame, perList, indices)) {
        return false;
      }
    }
  }
  rateControl.setRateControlFrameInfo(&info, frame.frameInfo);

  // Comes after the queries, so that rate control's counters advance for these frames as well.
  if (UsesNoReference(type)) {
    ChooseHeadOnly(indices);
  }
  if (frame.intraPeriod != 1) {
    DPBSanityCheck(nonReference, &indices[kList0][0], *frame.frameInfo);
  }
  return true;
}

uint32_t H265VideoEncoderDPB::Manage(const H265ManageDPBBufferParams& frame, eUse use) {
  const base::ScopeExit countFrame([this] { ++m_ctx.FrameNumberFromIDR; });
  if (frame.frameInfo == nullptr) {
    return Fail("CurrentFrameSettings == NULL");
  }
  const _sVEXOFrameInfo& frameInfo = *frame.frameInfo;
  ReferenceFrameInfoData& info = *frame.referenceInfo;
  // ManageLrmeDPBBuffer has put this address here, and TakeReferences clears every slot before
  // filling it, so it is saved now and put back below.
  const uint32_t nearestLowResL1 = info.lists[kList1][0].lowRes;

  Indices indices;
  bool nonReference = false;
  if (!Choose(frame, use, indices, &nonReference)) {
    return kNoReference;
  }
  frame.choice->frameNumber = frameInfo.frameNumber;
  // TakeReferences writes only the slots that have a reference; the others must read 0, not the
  // last frame's numbers.
  for (auto& list : frame.choice->sequenceNumbers) {
    std::ranges::fill(list, 0);
  }

  sEntry* m_rec = nullptr;
  if (RestartsList(frameInfo.frameType)) {
    m_rec = &RestartList(frame);
    // Makes the return value say that the frame has no reference.
    indices[kList0][0] = kNoReference;
  } else {
    TakeLrmeSet(&info);
    if (TakeReferences(frame, indices, use)) {
      m_rec = PlaceFrame(frame, nonReference);
    }
    // Only list 1 is restored; the first entry of list 0 keeps the low-resolution address of the
    // reference that Choose picked.
    if (use == kLrme) {
      info.lists[kList1][0].lowRes = nearestLowResL1;
    }
  }
  if (m_rec == nullptr) {
    return kNoReference;
  }
  m_rec->poc = frame.PicOrderCntVal;
  m_rec->temporalId = frameInfo.temporalId;
  m_rec->hierarchyLayer = frameInfo.hierarchyLayer;
  m_rec->frameType = frameInfo.frameType;
  setRefPointers(frame.pPicParams, info);
  return indices[kList0][0];
}

uint32_t H265VideoEncoderDPB::ManageDPBBuffer(const H265ManageDPBBufferParams& frame,
                                              bool lrmeDpbMode) {
  return Manage(frame, lrmeDpbMode ? kPipeAfterLrme : kPipe);
}

const CVEXOCommonDPB::sEntry* H265VideoEncoderDPB::NearestLowRes(
    eDirection direction, const sPictureInfo& picture) const {
  const eFrameType type = picture.frameType;
  // B frames may look both ways and P frames only backward; other types get nothing.
  if (!IsBFrame(type) && !(type == kFrameP && direction == kBackward)) {
    return nullptr;
  }
  const sEntry* nearest = nullptr;
  // A forward match must be less than 100 frames away, while a backward one may lie at any
  // distance.
  uint32_t nearestDistance = direction == kForward ? kLowResLookAhead : UINT32_MAX;
  for (const sEntry& entry : std::span(m_ctx.list, ListLength())) {
    // A kFrameRefB picture can serve a kFrameB frame but not another kFrameRefB.
    const bool usable =
        IsAnchor(entry.frameType) || (type == kFrameB && entry.frameType == kFrameRefB);
    const uint32_t earlier = direction == kForward ? picture.frameNumber : entry.frameNumber;
    const uint32_t later = direction == kForward ? entry.frameNumber : picture.frameNumber;
    // Testing the order first rules out the frame itself and keeps the unsigned difference from
    // wrapping. For picture 5, an entry 2 is 3 away backward, and an entry 8 is 3 away forward.
    if (usable && earlier < later && later - earlier < nearestDistance) {
      nearest = &entry;
      nearestDistance = later - earlier;
    }
  }
  return nearest;
}

uint32_t H265VideoEncoderDPB::ManageLrmeDPBBuffer(const H265ManageDPBBufferParams& frame,
                                                  bool lowResFound[2]) {
  for (const eList list : {kList0, kList1}) {
    // The search has to come before Manage, which adds the current frame to the list. It reads the
    // picture parameters' sFrameInfo, so the caller must have filled that in by now.
    const sEntry* entry =
        NearestLowRes(list == kList0 ? kBackward : kForward, frame.pPicParams->sFrameInfo);
    lowResFound[list] = entry != nullptr;
    frame.referenceInfo->lists[list][0].lowRes = entry != nullptr ? entry->addresses.lowRes : 0;
  }
  return Manage(frame, kLrme);
}

// Takes the first match in list order, not the nearest POC. Without a match, the default result
// tests as false.
sFoundPicture H265VideoEncoderDPB::FindReference(uint32_t skippedPoc, auto fits) const {
  for (const sEntry& entry : std::span(m_ctx.list, ListLength())) {
    const uint32_t poc = entry.poc;
    if (entry.reference_type == Short_term && poc != skippedPoc && fits(entry, poc)) {
      return {poc, entry.temporalId, entry.hierarchyLayer};
    }
  }
  return {};
}

sFoundPicture H265VideoEncoderDPB::getValidRefPocForP(uint32_t curPoc, uint32_t maxTid,
                                                      uint32_t minPoc, uint32_t skippedPoc) const {
  return FindReference(skippedPoc, [=](const sEntry& entry, uint32_t poc) {
    // minPoc and maxTid are inclusive but curPoc is not, so minPoc 3 with curPoc 3 finds nothing.
    return IsAnchor(entry.frameType) && minPoc <= poc && poc < curPoc && entry.temporalId <= maxTid;
  });
}

sFoundPicture H265VideoEncoderDPB::getValidRefPoc(eDirection direction, uint32_t curPoc,
                                                  uint32_t layerLimit, uint32_t tidLimit,
                                                  uint32_t skippedPoc) const {
  return FindReference(skippedPoc, [=](const sEntry& entry, uint32_t poc) {
    // Both limits are exclusive: a limit of 1 admits only layer 0, and a limit of 0 admits
    // nothing.
    return (direction == kForward ? poc > curPoc : poc < curPoc) &&
           entry.hierarchyLayer < layerLimit && entry.temporalId < tidLimit;
  });
}

}  // namespace vexo
