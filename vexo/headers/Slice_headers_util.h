// Fills the slice-header record of a frame from its stage context: the syntax values, and the
// scaling factors and reference ids that the pipe needs beyond them.
#pragma once

#include <cstdint>

#include "vexo/abi/h264_headers.h"
#include "vexo/abi/hevc_headers.h"
#include "vexo/abi/types.h"

namespace vexo {

struct sCommonParams;

struct SlicePerFrameFields {
  eFrameType frameType;
  uint32_t temporalId;
  uint8_t qp;
  uint32_t frameNumber;
  bool nonReference;
};

SlicePerFrameFields PerFrameFields(const sCommonParams& params, uint32_t ctx, bool useRateQp);

/// The references in one list of a context, less one.
int32_t LastReference(const sCommonParams& params, uint32_t ctx, uint32_t list);

/// False, after logging why, when a record is null or the frame type has no slice type.
bool CanPrepareSlice(const void* pic, const void* slice, const SlicePerFrameFields* fields);

template <typename Picture, typename SliceRecord>
bool OverridesReferenceCounts(const Picture& pic, const SliceRecord& slice) {
  const uint32_t lastL0 = slice.num_ref_idx_l0_active_minus1;
  const uint32_t lastL1 = slice.num_ref_idx_l1_active_minus1;
  return lastL0 != pic.num_ref_idx_l0_default_active_minus1 ||
         (slice.slice_type == kSliceB && lastL1 != pic.num_ref_idx_l1_default_active_minus1);
}

/// `keepCounters` is for a second preparation of the same frame. Returns 1 without `pEncParams`.
int VEXO_H264_PrepareSliceHeader(sCommonParams* pEncParams, H264_SEQUENCE_HEADER_PARAMS* seq,
                                 const H264_PICTURE_HEADER_PARAMS* pic,
                                 H264_SLICE_HEADER_PARAMS* slice, uint32_t ctx, int keepCounters);

int prepareSliceHeaderForFW(sCommonParams* params, const H264_PICTURE_HEADER_PARAMS* pic,
                            H264_SLICE_HEADER_PARAMS* slice, SlicePerFrameFields* fields,
                            uint32_t ctx, int keepCounters);

/// Pictures are ordered by POC with `usePicOrderCnt`, else by frame number. A B picture whose POC
/// is below `raslLimit` leads the last random access point. Returns 1 without `pEncParams`.
int VEXO_HEVC_PrepareSliceHeader(sCommonParams* pEncParams, HEVC_SEQUENCE_HEADER_PARAMS* seq,
                                 HEVC_PICTURE_HEADER_PARAMS* pic, HEVC_SLICE_HEADER_PARAMS* slice,
                                 uint32_t ctx, bool usePicOrderCnt, bool intraAsTrail,
                                 int raslLimit);

int prepareHevcSliceHeaderForFW(sCommonParams* params, const HEVC_SEQUENCE_HEADER_PARAMS* seq,
                                const HEVC_PICTURE_HEADER_PARAMS* pic,
                                HEVC_SLICE_HEADER_PARAMS* slice, SlicePerFrameFields* fields,
                                uint32_t ctx, bool usePicOrderCnt, bool intraAsTrail,
                                int raslLimit);

/// Narrows the ids of the active references to 2 bits, keeping equal ones equal.
void constrain_mb_ref_id_map_bitdepth_bslice(sCommonParams* params,
                                             HEVC_SLICE_HEADER_PARAMS* slice);

/// Sets the two fields that the reference picture set depends on. `mode` is a HIERARCHICAL_MODE.
void VEXO_HEVC_Update_POClsb_SliceType(sCommonParams* params, HEVC_SLICE_HEADER_PARAMS* slice,
                                       uint32_t mode, int maxPocLsb, uint32_t ctx);

}  // namespace vexo
