// The HEVC slice header of one frame, with how the frame is cut into slices and where the host
// wants each slice's header.
#pragma once

#include <cstdint>

#include "base/layout.h"
#include "vexo/abi/hevc_rps.h"
#include "vexo/abi/types.h"

namespace vexo {

inline constexpr uint32_t kMaxEntryPoints = 2048;

struct HEVC_REF_PIC_LIST_MOD {
  uint8_t ref_pic_list_modification_flag_l0;
  uint32_t list_entry_l0[15];
  uint8_t ref_pic_list_modification_flag_l1;
  uint32_t list_entry_l1[15];
};

/// Arrays are by list, then reference, then Cb and Cr. The header carries the luma offsets and the
/// deltas; the hardware takes the weights.
struct VEXO_PRED_WEIGHT_TABLE {
  uint8_t luma_log2_weight_denom;
  uint8_t chroma_log2_weight_denom;
  int8_t delta_chroma_log2_weight_denom;
  uint8_t luma_weight_flag[2][16];
  uint8_t chroma_weight_flag[2][16];
  int8_t luma_weight[2][16];
  int8_t luma_offset[2][16];
  int8_t chroma_weight[2][16][2];
  int16_t chroma_offset[2][16][2];
  int8_t delta_luma_weight[2][16];
  int8_t delta_chroma_weight[2][16][2];
  int16_t delta_chroma_offset_l0[16][2];
  int16_t delta_chroma_offset_l1[16][2];
};

/// What the pipe needs to predict motion vectors. It knows each reference by a 2-bit id.
struct sHevcMvPrediction {
  uint32_t refIds;            // entry k of list 0 at bit 2k, of list 1 at bit 8 + 2k
  uint32_t collocatedRefIds;  // the same for the collocated picture

  // Factors in 1/256, as 13-bit two's complement, that turn a vector to the reference with the
  // first id into one to the current picture's reference with the second.
  uint16_t mvScale[4][4];
  uint16_t collocatedMvScale[4][4];
  uint32_t hostTuning;  // goes to the pipe as it stands
};

struct HEVC_SLICE_HEADER_PARAMS {
  uint32_t SizeOfStructure;
  uint32_t nal_unit_type;
  uint8_t first_slice_segment_in_pic_flag;
  uint8_t no_output_of_prior_pics_flag;
  uint32_t slice_pic_parameter_set_id;
  uint8_t dependent_slice_segment_flag;
  uint32_t slice_segment_address;
  SliceType slice_type;
  uint8_t pic_output_flag;
  uint32_t colour_plane_id;
  uint32_t slice_pic_order_cnt_lsb;

  // Only logged: the header takes its reference picture set from HEVC_SLICE_RPS.
  uint8_t short_term_ref_pic_set_sps_flag;
  uint32_t short_term_ref_pic_set_idx;
  uint32_t num_long_term_sps;
  uint32_t num_long_term_pics;
  uint32_t lt_idx_sps[kMaxRpsPictures];
  uint32_t poc_lsb_lt[kMaxRpsPictures];
  uint8_t used_by_curr_pic_lt_flag[kMaxRpsPictures];
  uint8_t delta_poc_msb_present_flag[kMaxRpsPictures];
  uint32_t delta_poc_msb_cycle_lt[kMaxRpsPictures];

  uint8_t slice_temporal_mvp_enabled_flag;
  uint8_t slice_sao_luma_flag;
  uint8_t slice_sao_chroma_flag;
  uint8_t num_ref_idx_active_override_flag;
  int32_t num_ref_idx_l0_active_minus1;  // -1 for an empty list
  int32_t num_ref_idx_l1_active_minus1;
  HEVC_REF_PIC_LIST_MOD ref_pic_list_mod;
  uint8_t mvd_l1_zero_flag;
  uint8_t cabac_init_flag;
  uint8_t collocated_from_l0_flag;
  uint32_t collocated_ref_idx;
  VEXO_PRED_WEIGHT_TABLE wp;
  uint32_t five_minus_max_num_merge_cand;
  sHevcMvPrediction mvPrediction;
  int32_t slice_qp_delta;
  int32_t slice_cb_qp_offset;
  int32_t slice_cr_qp_offset;
  uint8_t cu_chroma_qp_offset_enabled_flag;
  uint8_t deblocking_filter_override_flag;
  uint8_t slice_deblocking_filter_disabled_flag;
  int32_t slice_beta_offset_div2;
  int32_t slice_tc_offset_div2;
  uint8_t slice_loop_filter_across_slices_enabled_flag;
  uint32_t num_entry_point_offsets;
  uint32_t offset_len_minus1;
  uint32_t slice_segment_header_extension_length;

  uint8_t slices_map_rows[256];   // the slice of each row of coding tree units
  uint32_t sliceMapPresent;       // the firmware sets it to 1 when the map has several slices
  uint32_t segmentRowPeriod;      // a segment starts every so many rows; 0 and all ones = none
  uint32_t sliceInsertionCtuNum;  // coding tree units in each slice; 0 = the map decides
  uint32_t lambdaRow;             // 0 to 2: rising weights of rate against distortion
  uint8_t bPrepared;
  uint64_t sliceHeaderAddress[VEXOVIDEOENCODER_MAX_NUMBER_OF_SLICES_SUPPORTED_BY_VEXO];
  uint32_t temporalId;

  // Working room. A new frame's record is copied only up to here.
  uint8_t header[1024];  // start code, NAL header and slice header
  uint32_t slice_segment_header_extension_data_byte[256];
  uint32_t entry_point_offset_minus1[kMaxEntryPoints];
  uint32_t entry_point_offset[kMaxEntryPoints];
};
ASSERT_OFFSET(HEVC_SLICE_HEADER_PARAMS, slice_temporal_mvp_enabled_flag, 280);
ASSERT_OFFSET(HEVC_SLICE_HEADER_PARAMS, wp, 428);
ASSERT_OFFSET(HEVC_SLICE_HEADER_PARAMS, wp.luma_offset, 527);
ASSERT_OFFSET(HEVC_SLICE_HEADER_PARAMS, wp.delta_luma_weight, 752);
ASSERT_OFFSET(HEVC_SLICE_HEADER_PARAMS, mvPrediction, 980);
ASSERT_OFFSET(HEVC_SLICE_HEADER_PARAMS, slice_qp_delta, 1056);
ASSERT_OFFSET(HEVC_SLICE_HEADER_PARAMS, slices_map_rows, 1096);
ASSERT_OFFSET(HEVC_SLICE_HEADER_PARAMS, sliceHeaderAddress, 1376);
ASSERT_OFFSET(HEVC_SLICE_HEADER_PARAMS, header, 0xD64);
ASSERT_OFFSET(HEVC_SLICE_HEADER_PARAMS, entry_point_offset, 13668);
ASSERT_SIZE(HEVC_SLICE_HEADER_PARAMS, 0x5568);

}  // namespace vexo
