// Preparing a slice record: what both codecs share, and H.264.

#include "vexo/headers/Slice_headers_util.h"

#include <algorithm>

#include "vexo/codec/sCommonParams.h"
#include "vexo/headers/mv_scaling.h"
#include "vrm/log/CLogger.h"

namespace vexo {
namespace {

using vrm::CLogger;

constexpr uint32_t kNalSlice = 1;
constexpr uint32_t kNalIdrSlice = 5;
constexpr int16_t kList1ScaleFactor = 255;

uint8_t ConfiguredQp(const sCommonParams& params, eFrameType type) {
  if (IsIOrIdrFrame(type)) {
    return params.ui32InitialQpI;
  }
  return type == kFrameP ? params.ui32InitialQpP : IsBFrame(type) ? params.ui32InitialQpB : 0;
}

/// Two IDR pictures in a row must differ. Requested ones use a range of their own.
uint32_t NextIdrPicId(uint32_t previous, uint32_t frameNumber, bool requested) {
  if (frameNumber == 0) {
    return 0;
  }
  return requested ? 2 + (frameNumber & 1) : previous == 0;
}

/// For temporal direct prediction (8.4.1.2.3).
void Setup_B_Frame(const sCommonParams& params, H264_SLICE_HEADER_PARAMS& slice,
                   uint32_t frameNumber, uint32_t ctx) {
  const auto& lists = params.contexts[ctx].referenceInfo.lists;
  const uint32_t before = lists[kList0][0].pictureOrder;
  const uint32_t after = lists[kList1][0].pictureOrder;
  slice.slice_type = kSliceB;
  slice.num_ref_idx_l1_active_minus1 = LastReference(params, ctx, kList1);
  slice.DistScaleFactor[kList0][0] =
      std::clamp(MotionVectorScale(frameNumber - before, after - before), -1024, 1023);
}

void AdvanceCounters(sSliceHeaderState& state, H264_SLICE_HEADER_PARAMS& slice,
                     const SlicePerFrameFields& fields) {
  if (fields.frameType == kFrameIdr) {
    state.frameNumCounter = 0;
    state.pictureOrderBase = fields.frameNumber;
  } else if (!state.previousNonReference) {
    ++state.frameNumCounter;
  }
  slice.frame_num = state.frameNumCounter;
  state.previousNonReference = fields.nonReference;
}

}  // namespace

SlicePerFrameFields PerFrameFields(const sCommonParams& params, uint32_t ctx, bool useRateQp) {
  const sStageContext& context = params.contexts[ctx];
  const _sVEXOFrameInfo& frame = context.frameInfo;
  return {.frameType = frame.frameType,
          .temporalId = frame.temporalId,
          .qp = useRateQp ? params.QPY : ConfiguredQp(params, frame.frameType),
          .frameNumber = frame.frameNumber,
          .nonReference = context.referenceInfo.nonReference};
}

int32_t LastReference(const sCommonParams& params, uint32_t ctx, uint32_t list) {
  return std::ranges::count_if(params.contexts[ctx].referenceInfo.lists[list],
                               [](const sReference& reference) { return reference.luma != 0; }) -
         1;
}

bool CanPrepareSlice(const void* pic, const void* slice, const SlicePerFrameFields* fields) {
  const char* missing = !pic ? "pps" : !slice ? "slice_header" : !fields ? "s" : nullptr;
  if (missing != nullptr) {
    CLogger::Print("VEXO ERROR: prepareSliceHeaderForFW with %s = NULL \n", missing);
    return false;
  }
  const eFrameType type = fields->frameType;
  if (!IsIOrIdrFrame(type) && type != kFrameP && !IsBFrame(type)) {
    CLogger::Print("VEXO ERROR: prepareSliceHeaderForFW frametype not recognized\n");
    return false;
  }
  return true;
}

int prepareSliceHeaderForFW(sCommonParams* params, const H264_PICTURE_HEADER_PARAMS* pic,
                            H264_SLICE_HEADER_PARAMS* slice, SlicePerFrameFields* fields,
                            uint32_t ctx, int keepCounters) {
  if (!CanPrepareSlice(pic, slice, fields)) {
    return 0;
  }
  const bool idr = fields->frameType == kFrameIdr;
  const bool intra = IsIOrIdrFrame(fields->frameType);
  if (!keepCounters) {
    AdvanceCounters(params->sliceHeader, *slice, *fields);
  }
  slice->DistScaleFactor[kList1][0] = kList1ScaleFactor;
  slice->nal_ref_idc = intra || !fields->nonReference;
  slice->nal_unit_type = idr ? kNalIdrSlice : kNalSlice;
  slice->IdrPicFlag = idr;
  slice->pic_order_cnt_lsb = idr ? 0 : fields->frameNumber - params->sliceHeader.pictureOrderBase;
  slice->slice_qp_delta = fields->qp - pic->pic_init_qp_minus26 - 26;
  slice->slice_type = intra ? kSliceI : kSliceP;
  slice->num_ref_idx_l0_active_minus1 = intra ? -1 : LastReference(*params, ctx, kList0);
  slice->num_ref_idx_l1_active_minus1 = -1;
  if (IsBFrame(fields->frameType)) {
    Setup_B_Frame(*params, *slice, fields->frameNumber, ctx);
  }
  if (idr) {
    const VEXO_PICMGMT_RC_UPDATE_DATA* request = params->contexts[ctx].rcUpdate;
    slice->idr_pic_id =
        NextIdrPicId(slice->idr_pic_id, fields->frameNumber, request && request->keyFrame);
  }
  slice->num_ref_idx_active_override_flag = OverridesReferenceCounts(*pic, *slice);
  return 0;
}

int VEXO_H264_PrepareSliceHeader(sCommonParams* pEncParams, H264_SEQUENCE_HEADER_PARAMS*,
                                 const H264_PICTURE_HEADER_PARAMS* pic,
                                 H264_SLICE_HEADER_PARAMS* slice, uint32_t ctx, int keepCounters) {
  if (pEncParams == nullptr) {
    CLogger::Print("VEXO ERROR: VEXO_H264_PrepareSliceHeader pEncParams == NULL\n");
    return 1;
  }
  SlicePerFrameFields fields = PerFrameFields(*pEncParams, ctx, pEncParams->rc_flag == VEXO_RC_ON);
  prepareSliceHeaderForFW(pEncParams, pic, slice, &fields, ctx, keepCounters);
  if (slice == nullptr) {
    return 0;
  }
  slice->bFWCreatesHeader = true;
  pEncParams->sliceHeader.lastFrameNum = slice->frame_num;
  pEncParams->sliceHeader.lastIdrPicId = slice->idr_pic_id;
  return 0;
}

}  // namespace vexo
