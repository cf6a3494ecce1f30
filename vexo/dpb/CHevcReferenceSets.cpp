/*
 * Works out which earlier and later pictures an HEVC frame refers to or keeps, and writes them as
 * reference picture sets. For each picture BeginPicture comes first and fixes its order count;
 * SetRpsVars then chooses an SPS set and derives the long-term fields; calc_rps replaces that set
 * where needed and sorts the result into the lists of current and following pictures. EndPicture
 * comes last, since it may make the picture the long-term reference of those after it. The chosen
 * index, order count and last intra picture pass between these calls as members.
 */
#include "vexo/dpb/CHevcReferenceSets.h"

#include <algorithm>

#include "base/arithmetic.h"
#include "vrm/log/report.h"

namespace vexo {
namespace {

/// The derived variables cover this many pictures on each side.
constexpr uint32_t kDerivedPerSide = 4;

// The widest limit given to the picture searches, used where the frame itself sets no narrower
// one.
constexpr uint32_t kHierarchyLayers = 3;

/// The pictures before, or after, the current one.
struct sSide {
  // A reference into the record, so appending through a temporary sSide still updates the record's
  // own count.
  uint32_t& count;
  uint32_t* delta_poc_minus1;
  uint8_t* used_by_curr_pic_flag;
  int32_t sign;

  void Append(uint32_t distance, bool used) const {
    delta_poc_minus1[count] = distance - 1;
    used_by_curr_pic_flag[count++] = used;
  }
  // Distances are chained, each measured from the entry before it, and must be at least 1 because
  // one less is stored. Going back from 8 to 5 the sign turns -3 into 3, and 2 is stored.
  void AppendAt(uint32_t fromPoc, uint32_t poc, bool used) const {
    Append(sign * (poc - fromPoc), used);
  }
};

sSide Before(HEVC_SHORT_TERM_RPS* rps) {
  return {rps->num_negative_pics, rps->delta_poc_s0_minus1, rps->used_by_curr_pic_s0_flag, -1};
}

sSide After(HEVC_SHORT_TERM_RPS* rps) {
  return {rps->num_positive_pics, rps->delta_poc_s1_minus1, rps->used_by_curr_pic_s1_flag, 1};
}

// Turns the chained distances into offsets from the current picture: stored values 0 and 2 on the
// earlier side become -1 and -4. It fills all four places whatever the count, so readers must stop
// at the number of pictures.
void DeriveSide(const sSide& side, uint8_t* UsedByCurrPic, int32_t* DeltaPoc) {
  uint32_t delta = 0;
  for (uint32_t i = 0; i < kDerivedPerSide; ++i) {
    delta += side.sign * (side.delta_poc_minus1[i] + 1);
    DeltaPoc[i] = delta;
    UsedByCurrPic[i] = side.used_by_curr_pic_flag[i];
  }
}

// Leaves out pictures whose order count is a multiple of the period, as these are held as
// long-term references. The next distance is measured from the last picture kept, so it spans the
// gap. From 10 with period 4, the pictures 9, 8 and 7 become 9 and 7, stored as 0 and 1.
void CopyWithoutLongTerm(const sSide& from, const sSide& to, uint32_t poc, uint32_t period) {
  VRM_ASSERT(from.count <= kMaxRpsPictures);
  uint32_t lastKept = poc;
  for (uint32_t i = 0; i < from.count; ++i) {
    poc += from.sign * (from.delta_poc_minus1[i] + 1);
    if (base::RemainderOrSelf(poc, period) != 0) {
      to.AppendAt(lastKept, poc, from.used_by_curr_pic_flag[i]);
      lastKept = poc;
    }
  }
}

uint32_t LongTermCount(const HEVC_SLICE_LONG_TERM_RPS& slice) {
  // Added in 64 bits, so that two large counts cannot wrap to a small sum and pass the assertion.
  const uint64_t count = uint64_t{slice.num_long_term_sps} + slice.num_long_term_pics;
  VRM_ASSERT(count <= kMaxRpsPictures);
  return count;
}

/// ITU-T H.265, 7-52.
void DeriveLongTerm(HEVC_SLICE_LONG_TERM_RPS* slice, const HEVC_SPS_LONG_TERM_RPS& sps) {
  for (uint32_t i = 0; i < LongTermCount(*slice); ++i) {
    slice->DeltaPocMsbCycleLt[i] = slice->delta_poc_msb_cycle_lt[i];
    // Cycles add up within each group, and the sum starts afresh at the first entry coded in the
    // slice. With two SPS entries and two slice entries, cycles of 1, 1, 3, 1 become 1, 2, 3, 4.
    if (i != 0 && i != slice->num_long_term_sps) {
      slice->DeltaPocMsbCycleLt[i] += slice->DeltaPocMsbCycleLt[i - 1];
    }
    if (i < slice->num_long_term_sps) {
      const uint32_t lt_idx_sps = slice->lt_idx_sps[i];
      VRM_ASSERT(lt_idx_sps < kMaxRpsPictures);
      slice->PocLsbLt[i] = sps.lt_ref_pic_poc_lsb_sps[lt_idx_sps];
      slice->UsedByCurrPicLt[i] = sps.used_by_curr_pic_lt_sps_flag[lt_idx_sps];
    } else {
      slice->PocLsbLt[i] = slice->poc_lsb_lt[i];
      slice->UsedByCurrPicLt[i] = slice->used_by_curr_pic_lt_flag[i];
    }
  }
}

// Decides whether a P picture's second picture is used by it or only kept. Layer 0 may use it in
// any hierarchical mode, layer 1 only in the two B modes.
bool MayUseTwoReferences(uint32_t layer, HIERARCHICAL_MODE mode) {
  return layer == 0 ? mode != kHierarchyNone
                    : layer == 1 && (mode == kHierarchyLayeredB || mode == kHierarchyB);
}

}  // namespace

template <typename T>
void sPocList<T>::Append(T value) {
  VRM_ASSERT(count < kMaxRpsPictures);
  values[count++] = value;
}

// Extends the coded low bits to a full order count by assuming that a jump of about half the
// period or more is a wrap. With period 16, going from 15 to 1 adds 16 to the high part, and going
// from 1 back to 15 takes it off. The locals are signed because both differences may be negative.
int32_t CHevcReferenceSets::BeginPicture(uint32_t slice_pic_order_cnt_lsb, bool intra,
                                         bool restartsOrder) {
  const int32_t lsb = restartsOrder ? 0 : slice_pic_order_cnt_lsb;
  const int32_t period = settings_.MaxPicOrderCntLsb;
  if (restartsOrder) {
    previousMsb_ = 0;
  } else if (previousLsb_ - lsb >= period / 2) {
    previousMsb_ += period;
  } else if (lsb - previousLsb_ > period / 2) {
    previousMsb_ -= period;
  }
  previousLsb_ = lsb;
  poc_ = previousMsb_ + lsb;
  if (intra) {
    // Keeps the value as passed, even when the order restarts at 0, because SetRpsVars subtracts
    // it from the frame's own slice_pic_order_cnt_lsb.
    lastIntraLsb_ = slice_pic_order_cnt_lsb;
  }
  return poc_;
}

void CHevcReferenceSets::EndPicture(uint32_t slice_pic_order_cnt_lsb) {
  // A period of 0 means no long-term pictures, and testing it first also avoids a division by
  // zero.
  if (settings_.longTermPeriod != 0 && slice_pic_order_cnt_lsb % settings_.longTermPeriod == 0) {
    longTermLsb_ = slice_pic_order_cnt_lsb;
  }
}

/// The SPS has one set for each place in the layer pattern, and then shorter ones for the first
/// pictures after an intra picture, which is `distance` back.
uint32_t CHevcReferenceSets::SpsSetIndex(uint32_t distance) const {
  const uint32_t layers = settings_.temporalLayers;
  VRM_ASSERT(layers >= 1 && layers <= (settings_.extendedLayers ? 5 : 3));
  const uint32_t place = distance % layers;
  const uint32_t cycle = distance / layers;
  switch (layers) {
    case 1:
      return distance <= 3 && !settings_.alwaysFirstSet ? distance : 0;
    case 2:
      if (place == 1) {
        // Two layers: distances 1 and 3 take sets 3 and 5, then odd ones settle on 1. Distances 2,
        // 4 and 6 take the sets of the same number, then even ones settle on 0.
        return cycle < 2 ? distance + 2 : 1;
      }
      return cycle < 4 ? distance : 0;
    case 3:
      if (place != 0) {
        // Three layers: distances 1 and 2 give sets 7 and 8, 4 and 5 give 4 and 5, and later
        // cycles 1 and 2. At place 0, distances 3, 6 and 9 give 9, 6 and 3, then 0.
        return cycle < 2 ? 6 + place - 3 * cycle : place;
      }
      return cycle >= 1 && cycle < 4 ? 12 - 3 * cycle : 0;
    case 4:
      if (place != 0) {
        // Four layers: the first cycle gives sets 5 to 7 and later ones 1 to 3. At place 0,
        // distances 4 and 8 give 8 and 4, then 0.
        return cycle == 0 ? 4 + place : place;
      }
      return cycle >= 1 && cycle < 3 ? 12 - 4 * cycle : 0;
    default:
      // The assertion leaves only five layers here. There are no shorter sets, and distances 1 to
      // 5 give sets 0 to 4.
      return distance == 0 ? 0 : (distance - 1) % layers;
  }
}

void CHevcReferenceSets::SetRpsVars(const sReferenceSetFrame& frame, HEVC_SLICE_RPS* slice,
                                    const HEVC_SPS_LONG_TERM_RPS& spsLongTerm) {
  const uint32_t distance = frame.slice_pic_order_cnt_lsb - lastIntraLsb_;
  const bool longTerm = settings_.longTermPeriod != 0;
  HEVC_SLICE_SHORT_TERM_RPS& shortTerm = slice->strps;

  // The slice may point at an SPS set only if calc_rps will not build one of its own for
  // hierarchy, skipped frames or a long-term picture.
  shortTerm.short_term_ref_pic_set_sps_flag =
      frame.hierarchicalMode == kHierarchyNone && frame.lastChoice.framesSkipped == 0 &&
      (distance == 0 || (!longTerm && !settings_.bHierarchicalRefs));
  if (frame.hierarchicalMode == kHierarchyNone) {
    selectedIndex_ = shortTerm.short_term_ref_pic_set_idx = SpsSetIndex(distance);
  }

  if (longTerm) {
    // The intra picture itself, at distance 0, has no long-term reference; each later one names
    // the picture that EndPicture last recorded.
    slice->ltrps.num_long_term_pics = distance != 0;
    slice->ltrps.poc_lsb_lt[0] = longTermLsb_;
    slice->ltrps.used_by_curr_pic_lt_flag[0] = 1;
  }
  // Must follow the assignments above, since it reads the count, low bits and flag they set.
  DeriveLongTerm(&slice->ltrps, spsLongTerm);
}

void CHevcReferenceSets::calc_rps(const sReferenceSetFrame& frame, HEVC_RPS_PARAMS* sps,
                                  HEVC_SLICE_RPS* slice) {
  // The long-term picture must not also stand in the short-term set, so the selected set is
  // filtered first and the slice gets the result.
  if (sps->ltrps.long_term_ref_pics_present_flag && frame.slice_type != kSliceI) {
    program_sh_rps_for_ltref(poc_, &sps->strps);
    slice->rps = sps->strps.rps[selectedIndex_];
  }

  const HEVC_SHORT_TERM_RPS* current = &sps->strps.rps[selectedIndex_];
  if (frame.hierarchicalMode != kHierarchyNone || settings_.bHierarchicalRefs) {
    program_sh_rps_hierarchical(frame, &slice->rps);
    current = &slice->rps;
  } else if (frame.lastChoice.framesSkipped != 0) {
    // After skipped frames the regular pattern no longer fits, so the set holds a single picture,
    // the one chosen as the first reference.
    slice->rps = {};
    Before(&slice->rps)
        .AppendAt(frame.slice_pic_order_cnt_lsb, frame.lastChoice.l0aPictureOrder, true);
    update_sps_rps_internal_variables(&slice->rps);
  }

  ListShortTerm(*current);
  ListLongTerm(slice->ltrps, frame.slice_pic_order_cnt_lsb);
  // Pictures kept only for later frames are not counted.
  NumPicTotalCurr = PocStCurrBefore.count + PocStCurrAfter.count + PocLtCurr.count;
}

void CHevcReferenceSets::ListShortTerm(const HEVC_SHORT_TERM_RPS& rps) {
  VRM_ASSERT(rps.NumNegativePics <= kMaxRpsPictures && rps.NumPositivePics <= kMaxRpsPictures);
  // The lists are members and would otherwise still hold the previous picture's entries. Both
  // sides share PocStFoll.
  PocStCurrBefore.count = PocStCurrAfter.count = PocStFoll.count = 0;
  for (uint32_t i = 0; i < rps.NumNegativePics; ++i) {
    (rps.UsedByCurrPicS0[i] ? PocStCurrBefore : PocStFoll).Append(poc_ + rps.DeltaPocS0[i]);
  }
  for (uint32_t i = 0; i < rps.NumPositivePics; ++i) {
    (rps.UsedByCurrPicS1[i] ? PocStCurrAfter : PocStFoll).Append(poc_ + rps.DeltaPocS1[i]);
  }
}

void CHevcReferenceSets::ListLongTerm(const HEVC_SLICE_LONG_TERM_RPS& longTerm, uint32_t pocLsb) {
  PocLtCurr.count = PocLtFoll.count = 0;
  for (uint32_t i = 0; i < LongTermCount(longTerm); ++i) {
    sLongTermPoc picture{longTerm.PocLsbLt[i], longTerm.delta_poc_msb_present_flag[i] != 0};
    if (picture.msbPresent) {
      // Without the high part the entry stays as low bits only. With period 16, current order
      // count 37 (low bits 5), low bits 4 and one cycle, this gives 4 + 37 - 5 - 16 = 20.
      picture.poc += poc_ - pocLsb - longTerm.DeltaPocMsbCycleLt[i] * settings_.MaxPicOrderCntLsb;
    }
    (longTerm.UsedByCurrPicLt[i] ? PocLtCurr : PocLtFoll).Append(picture);
  }
}

void CHevcReferenceSets::program_sh_rps_for_ltref(uint32_t poc, HEVC_SPS_SHORT_TERM_RPS* sps) {
  VRM_ASSERT(sps->num_short_term_ref_pic_sets <= kMaxSpsShortTermSets);
  // Taken as a copy, because the index may already name the slot that is cleared below. That slot
  // lies just after the counted SPS sets, and the count itself is not raised.
  HEVC_SHORT_TERM_RPS selected = sps->rps[selectedIndex_];
  selectedIndex_ = sps->num_short_term_ref_pic_sets;
  HEVC_SHORT_TERM_RPS* const cur_sh_rps = &sps->rps[selectedIndex_];
  *cur_sh_rps = {};
  CopyWithoutLongTerm(Before(&selected), Before(cur_sh_rps), poc, settings_.longTermPeriod);
  CopyWithoutLongTerm(After(&selected), After(cur_sh_rps), poc, settings_.longTermPeriod);

  // The long-term picture takes a buffer in any case.
  if (cur_sh_rps->num_negative_pics == selected.num_negative_pics &&
      cur_sh_rps->num_positive_pics == selected.num_positive_pics) {
    // Nothing was filtered out, so one short-term picture must give way. Lowering the count drops
    // the last one listed, from the earlier side if it has any.
    VRM_ASSERT(cur_sh_rps->num_negative_pics > 0 || cur_sh_rps->num_positive_pics > 0);
    --(cur_sh_rps->num_negative_pics > 0 ? Before(cur_sh_rps) : After(cur_sh_rps)).count;
  }
  update_sps_rps_internal_variables(cur_sh_rps);
}

void CHevcReferenceSets::program_sh_rps_hierarchical(const sReferenceSetFrame& frame,
                                                     HEVC_SHORT_TERM_RPS* rps) {
  *rps = {};
  const eFrameType type = frame.frameInfo.frameType;
  if (type == kFrameI || type == kFrameP) {
    BuildAnchorSet(frame, rps);
  } else if (type != kFrameIdr) {
    BuildBSide(frame, H265VideoEncoderDPB::kBackward, rps);
    BuildBSide(frame, H265VideoEncoderDPB::kForward, rps);
  }
  if (IsIOrIdrFrame(type)) {
    lastCraPoc_ = poc_;
  }
  update_sps_rps_internal_variables(rps);
}

/// A B picture uses the nearest picture of a lower layer. Unless that is near the bottom of the
/// hierarchy, it also keeps a still lower one for the pictures to come.
void CHevcReferenceSets::BuildBSide(const sReferenceSetFrame& frame,
                                    H265VideoEncoderDPB::eDirection direction,
                                    HEVC_SHORT_TERM_RPS* rps) const {
  const bool forward = direction == H265VideoEncoderDPB::kForward;
  const sSide side = forward ? After(rps) : Before(rps);
  const _sVEXOFrameInfo& info = frame.frameInfo;
  const uint32_t layerLimit = info.hierarchyLayer != 0 ? info.hierarchyLayer : kHierarchyLayers;
  const uint32_t tidLimit = forward ? kHierarchyLayers : std::max<uint32_t>(info.temporalId, 1);

  const sFoundPicture first = frame.dpb.getValidRefPoc(direction, poc_, layerLimit, tidLimit);
  if (!first) {
    return;
  }
  side.AppendAt(poc_, first.poc, true);
  // A first picture in layer 0 or 1 ends the search, but on the earlier side only if its temporal
  // layer is 0 as well.
  if (first.hierarchyLayer < 2 && (forward || first.temporalId == 0)) {
    return;
  }
  if (const sFoundPicture second = frame.dpb.getValidRefPoc(
          direction, poc_, first.hierarchyLayer, forward ? kHierarchyLayers : 1, first.poc)) {
    // Kept but not used by this picture, and measured from the first one: for picture 5 with 4 and
    // then 0, the stored distances are 0 and 3.
    side.AppendAt(first.poc, second.poc, false);
  }
}

/// An I picture keeps one earlier picture for the B pictures that lead it. A P picture takes one
/// from a lower temporal layer, and then one from the lowest.
void CHevcReferenceSets::BuildAnchorSet(const sReferenceSetFrame& frame,
                                        HEVC_SHORT_TERM_RPS* rps) const {
  const _sVEXOFrameInfo& info = frame.frameInfo;
  const bool predicted = info.frameType == kFrameP;
  const uint32_t lowestOwnLayer = settings_.layerOneRefersToItself ? 1 : 0;
  // One layer below the picture's own, except at the lowest layer that may refer to itself.
  // Temporal layer 0 therefore stays 0 instead of wrapping, and layer 1 stays 1 if
  // layerOneRefersToItself is set.
  const uint32_t maxTid = info.temporalId - (info.temporalId > lowestOwnLayer ? 1 : 0);

  const sFoundPicture first = frame.dpb.getValidRefPocForP(poc_, maxTid, lastCraPoc_);
  if (!first) {
    return;
  }
  Before(rps).AppendAt(poc_, first.poc, predicted);
  if (!predicted || (first.temporalId == 0 && frame.hierarchicalMode == kHierarchyLayeredP)) {
    return;
  }
  if (const sFoundPicture second = frame.dpb.getValidRefPocForP(poc_, 0, lastCraPoc_, first.poc)) {
    Before(rps).AppendAt(first.poc, second.poc,
                         MayUseTwoReferences(info.hierarchyLayer, frame.hierarchicalMode));
  }
}

// Must run after any change to the coded counts or distances, because ListShortTerm reads only the
// derived fields. It handles explicitly coded sets alone, hence the assertion.
void CHevcReferenceSets::update_sps_rps_internal_variables(HEVC_SHORT_TERM_RPS* ptr) {
  VRM_ASSERT(ptr->inter_ref_pic_set_prediction_flag == 0);
  ptr->NumNegativePics = ptr->num_negative_pics;
  ptr->NumPositivePics = ptr->num_positive_pics;
  ptr->NumDeltaPocs = ptr->NumNegativePics + ptr->NumPositivePics;
  DeriveSide(Before(ptr), ptr->UsedByCurrPicS0, ptr->DeltaPocS0);
  DeriveSide(After(ptr), ptr->UsedByCurrPicS1, ptr->DeltaPocS1);
}

}  // namespace vexo
