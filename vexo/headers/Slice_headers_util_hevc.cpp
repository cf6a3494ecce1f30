// Preparing an HEVC slice record, with the tables from which the pipe predicts motion vectors.

#include <algorithm>
#include <bit>
#include <optional>

#include "base/bits.h"
#include "vexo/codec/sCommonParams.h"
#include "vexo/headers/Hevc_headers.h"
#include "vexo/headers/Slice_headers_util.h"
#include "vexo/headers/mv_scaling.h"
#include "vexo/ratecontrol/records.h"
#include "vrm/log/report.h"

namespace vexo {
namespace {

using vrm::CLogger;

constexpr uint32_t kReferenceIds = 4;
constexpr uint8_t kNoId = 0xFF;
constexpr sCollocatedPicture kNoPicture = {
    -1,
    {{-1, -1, -1, -1}, {-1, -1, -1, -1}},
    {{kNoId, kNoId, kNoId, kNoId}, {kNoId, kNoId, kNoId, kNoId}}};

enum eSliceKind : uint32_t { kKindIntra, kKindP, kKindB };

struct sListSizes {
  int32_t entries[2];
};

/// A picture's references as the pipe knows them.
struct sReferencesById {
  uint32_t packedIds = 0;
  std::optional<int32_t> distance[kReferenceIds];  // from the picture back to the reference
};

sListSizes ActiveEntries(const HEVC_SLICE_HEADER_PARAMS& slice) {
  const auto entries = [](int32_t last) {
    return std::clamp<int32_t>(last, -1, kMaxListReferences - 1) + 1;
  };
  return {
      {entries(slice.num_ref_idx_l0_active_minus1), entries(slice.num_ref_idx_l1_active_minus1)}};
}

sReferencesById ById(const sCollocatedPicture& picture, const sListSizes& sizes) {
  sReferencesById references;
  for (uint32_t list : {kList0, kList1}) {
    for (int32_t i = 0; i < sizes.entries[list]; ++i) {
      if (const uint8_t id = picture.referenceId[list][i]; id < kReferenceIds) {
        references.packedIds |= id << (8 * list + 2 * i);
        references.distance[id] =
            base::WrappingSubtract(picture.pictureOrder, picture.referenceOrder[list][i]);
      }
    }
  }
  return references;
}

/// Entries for references that there are not keep their values.
void FillScaleTable(uint16_t (&table)[kReferenceIds][kReferenceIds], const sReferencesById& from,
                    const sReferencesById& to, bool skipEqualDistances) {
  constexpr uint32_t kScaleBits = 13;
  for (uint32_t k = 0; k < kReferenceIds; ++k) {
    for (uint32_t j = 0; j < kReferenceIds; ++j) {
      const std::optional<int32_t>& known = from.distance[k];
      const std::optional<int32_t>& wanted = to.distance[j];
      if (known && wanted && !(skipEqualDistances && known == wanted)) {
        table[k][j] =
            std::clamp(MotionVectorScale(*wanted, *known), -4096, 4095) & base::LowBits(kScaleBits);
      }
    }
  }
}

uint32_t FindSlot(const sSliceHeaderState& state, int32_t pictureOrder) {
  return std::ranges::find(state.recent, pictureOrder, &sCollocatedPicture::pictureOrder) -
         state.recent;
}

/// The slots hold reference pictures only, since no other can be collocated; so they reach as far
/// back as the picture buffer does.
void Remember(sSliceHeaderState& state, const sCollocatedPicture& picture) {
  uint32_t slot = FindSlot(state, picture.pictureOrder);
  if (slot == sSliceHeaderState::kCollocatedSlots) {
    slot = state.nextSlot;
    state.nextSlot = (slot + 1) % sSliceHeaderState::kCollocatedSlots;
  }
  state.recent[slot] = picture;
}

void DescribeCollocated(const sSliceHeaderState& state, HEVC_SLICE_HEADER_PARAMS& slice,
                        const sCollocatedPicture& picture, const sReferencesById& references) {
  const bool fromL1 = slice.slice_type == kSliceB && !slice.collocated_from_l0_flag;
  const uint32_t k = FindSlot(state, picture.referenceOrder[fromL1 ? kList1 : kList0][0]);
  VRM_ASSERT(k < 4);
  sListSizes sizes = ActiveEntries(slice);
  for (int32_t& entries : sizes.entries) {
    --entries;
  }
  const sReferencesById collocated = ById(state.recent[k], sizes);
  slice.mvPrediction.collocatedRefIds = collocated.packedIds;
  FillScaleTable(slice.mvPrediction.collocatedMvScale, collocated, references, true);
}

/// Enters the active references in `picture`, and derives the pipe's tables from them.
void PredictMotion(sCommonParams& params, HEVC_SLICE_HEADER_PARAMS& slice, uint32_t ctx,
                   sCollocatedPicture& picture) {
  constrain_mb_ref_id_map_bitdepth_bslice(&params, &slice);
  const sListSizes sizes = ActiveEntries(slice);
  for (uint32_t list : {kList0, kList1}) {
    for (int32_t i = 0; i < sizes.entries[list]; ++i) {
      picture.referenceOrder[list][i] =
          params.contexts[ctx].referenceInfo.lists[list][i].pictureOrder;
      picture.referenceId[list][i] = params.sliceHeader.referenceIds[list][i];
    }
  }
  const sReferencesById references = ById(picture, sizes);
  slice.mvPrediction.refIds = references.packedIds;
  FillScaleTable(slice.mvPrediction.mvScale, references, references, false);
  if (slice.slice_temporal_mvp_enabled_flag) {
    DescribeCollocated(params.sliceHeader, slice, picture, references);
  }
}

eHevcNalUnitType SwitchingType(const SlicePerFrameFields& fields) {
  return fields.nonReference ? TSA_N : TSA_R;
}

void Setup_HEVC_P_Frame(sCommonParams& params, HEVC_SLICE_HEADER_PARAMS& slice,
                        const SlicePerFrameFields& fields, uint32_t ctx) {
  // In that hierarchy a picture of layer 1 may refer to its own layer, so it is no switching point.
  const bool trailing =
      fields.temporalId == 0 || (fields.temporalId == 1 && params.hierarchicalMode == kHierarchyB &&
                                 params.bHierarchicalRefs);
  slice.nal_unit_type = trailing ? TRAIL_R : SwitchingType(fields);
  slice.slice_type = kSliceP;
  slice.temporalId = fields.temporalId;
  slice.num_ref_idx_l0_active_minus1 = LastReference(params, ctx, kList0);
  params.sliceHeader.lastSliceKind = kKindP;
}

void Setup_HEVC_B_Frame(sCommonParams& params, HEVC_SLICE_HEADER_PARAMS& slice,
                        const SlicePerFrameFields& fields, uint32_t ctx, uint32_t raslLimit) {
  if (params.contexts[ctx].frameInfo.PicOrderCntVal < raslLimit) {
    slice.nal_unit_type = fields.nonReference ? RASL_N : RASL_R;
  } else {
    slice.nal_unit_type = fields.temporalId != 0 ? SwitchingType(fields) : TRAIL_R;
  }
  slice.slice_type = kSliceB;
  slice.temporalId = fields.temporalId;
  slice.num_ref_idx_l0_active_minus1 = LastReference(params, ctx, kList0);
  slice.num_ref_idx_l1_active_minus1 = LastReference(params, ctx, kList1);
  params.sliceHeader.lastSliceKind = kKindB;
}

void SetupIntraFrame(sSliceHeaderState& state, HEVC_SLICE_HEADER_PARAMS& slice,
                     const SlicePerFrameFields& fields, bool intraAsTrail) {
  slice.slice_type = kSliceI;
  state.lastSliceKind = kKindIntra;
  if (fields.frameType == kFrameI) {
    slice.nal_unit_type = intraAsTrail ? TRAIL_R : CRA_NUT;
    return;
  }
  slice.nal_unit_type = IDR_N_LP;
  slice.slice_pic_order_cnt_lsb = 0;
  state.pictureOrderBase = fields.frameNumber;
  std::ranges::fill(state.recent, kNoPicture);
}

}  // namespace

void constrain_mb_ref_id_map_bitdepth_bslice(sCommonParams* params,
                                             HEVC_SLICE_HEADER_PARAMS* slice) {
  sSliceHeaderState& state = params->sliceHeader;
  const sListSizes sizes = ActiveEntries(*slice);
  uint32_t* active[2 * kMaxListReferences];
  uint32_t count = 0;
  uint32_t used = 0;
  for (uint32_t list : {kList0, kList1}) {
    std::ranges::copy(state.referenceSequence[list], state.referenceIds[list]);
    for (int32_t i = 0; i < sizes.entries[list]; ++i) {
      uint32_t& id = state.referenceIds[list][i];
      active[count++] = &id;
      used |= id < kReferenceIds ? base::Bit(id) : 0;
    }
  }
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t wide = *active[i];
    if (wide < kReferenceIds) {
      continue;
    }
    // A fifth picture would have to share an id, but the picture buffer holds only four.
    const uint32_t narrow = std::countr_one(used) % kReferenceIds;
    used |= base::Bit(narrow);
    for (uint32_t j = i; j < count; ++j) {
      if (*active[j] == wide) {
        *active[j] = narrow;
      }
    }
  }
}

int prepareHevcSliceHeaderForFW(sCommonParams* params, const HEVC_SEQUENCE_HEADER_PARAMS* seq,
                                const HEVC_PICTURE_HEADER_PARAMS* pic,
                                HEVC_SLICE_HEADER_PARAMS* slice, SlicePerFrameFields* fields,
                                uint32_t ctx, bool usePicOrderCnt, bool intraAsTrail,
                                int raslLimit) {
  if (!CanPrepareSlice(pic, slice, fields)) {
    return 0;
  }
  sCollocatedPicture picture = kNoPicture;
  picture.pictureOrder =
      usePicOrderCnt ? params->contexts[ctx].frameInfo.PicOrderCntVal : fields->frameNumber;
  slice->slice_qp_delta = fields->qp - pic->init_qp_minus26 - 6 * seq->bit_depth_luma_minus8 - 26;
  slice->num_ref_idx_l0_active_minus1 = -1;
  slice->num_ref_idx_l1_active_minus1 = -1;

  const bool intra = IsIOrIdrFrame(fields->frameType);
  if (intra) {
    SetupIntraFrame(params->sliceHeader, *slice, *fields, intraAsTrail);
  } else if (fields->frameType == kFrameP) {
    Setup_HEVC_P_Frame(*params, *slice, *fields, ctx);
  } else {
    Setup_HEVC_B_Frame(*params, *slice, *fields, ctx, raslLimit);
  }
  if (!intra) {
    PredictMotion(*params, *slice, ctx, picture);
  }
  if (!fields->nonReference) {
    Remember(params->sliceHeader, picture);
  }
  slice->num_ref_idx_active_override_flag = OverridesReferenceCounts(*pic, *slice);
  params->sliceHeader.previousNonReference = fields->nonReference;
  return 0;
}

int VEXO_HEVC_PrepareSliceHeader(sCommonParams* pEncParams, HEVC_SEQUENCE_HEADER_PARAMS* seq,
                                 HEVC_PICTURE_HEADER_PARAMS* pic, HEVC_SLICE_HEADER_PARAMS* slice,
                                 uint32_t ctx, bool usePicOrderCnt, bool intraAsTrail,
                                 int raslLimit) {
  if (pEncParams == nullptr) {
    CLogger::Print("VEXO ERROR: VEXO_HEVC_PrepareSliceHeader pEncParams == NULL\n");
    return 1;
  }
  SlicePerFrameFields fields = PerFrameFields(*pEncParams, ctx, pEncParams->rc_flag != VEXO_RC_OFF);
  prepareHevcSliceHeaderForFW(pEncParams, seq, pic, slice, &fields, ctx, usePicOrderCnt,
                              intraAsTrail, raslLimit);
  if (slice != nullptr) {
    slice->bPrepared = true;
  }
  return 0;
}

void VEXO_HEVC_Update_POClsb_SliceType(sCommonParams* params, HEVC_SLICE_HEADER_PARAMS* slice,
                                       uint32_t mode, int maxPocLsb, uint32_t ctx) {
  _sVEXOFrameInfo& frame = params->contexts[ctx].frameInfo;
  if (frame.frameType == kFrameIdr || frame.frameNumber == 0) {
    slice->slice_pic_order_cnt_lsb = 0;
    frame.PicOrderCntVal = 0;
  } else if (mode != kHierarchyNone) {
    slice->slice_pic_order_cnt_lsb = frame.PicOrderCntVal & (maxPocLsb - 1);
  } else {
    slice->slice_pic_order_cnt_lsb = frame.frameNumber - params->sliceHeader.pictureOrderBase;
  }

  if (IsIOrIdrFrame(frame.frameType)) {
    slice->slice_type = kSliceI;
  } else if (frame.frameType == kFrameP) {
    slice->slice_type = kSliceP;
  } else if (IsBFrame(frame.frameType)) {
    slice->slice_type = kSliceB;
  } else {
    CLogger::Print("VEXO ERROR: VEXO_HEVC_Update_POClsb_SliceType frametype not recognized\n");
  }
}

}  // namespace vexo
