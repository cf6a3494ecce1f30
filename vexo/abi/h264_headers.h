// The H.264 parameter sets and slice header as records. Fields named after a syntax element hold
// that element; the rest is how the firmware hands the finished bytes back.
#pragma once

#include <cstdint>

#include "base/layout.h"
#include "vexo/abi/types.h"

namespace vexo {

/// Entries in zig-zag order. The 4x4 lists are intra Y, Cb, Cr and then inter Y, Cb, Cr; the 8x8
/// lists alternate between intra and inter, as they are coded.
template <uint32_t kEntries>
using H264ScalingLists = uint16_t[6][kEntries];

/// The flags for aspect ratio, overscan, timing and HRD are written without what they announce, so
/// a conforming stream needs them clear.
struct H264_VUI_PARAMS {
  uint8_t vui_parameters_present_flag;
  uint8_t aspect_ratio_info_present_flag;
  uint8_t overscan_info_present_flag;
  uint8_t video_signal_type_present_flag;
  uint32_t video_format;
  uint32_t video_full_range_flag;
  uint8_t colour_description_present_flag;
  uint32_t colour_primaries;
  uint32_t transfer_characteristics;
  uint32_t matrix_coefficients;
  uint8_t chroma_loc_info_present_flag;
  uint32_t chroma_sample_loc_type_top_field;
  uint32_t chroma_sample_loc_type_bottom_field;
  uint8_t timing_info_present_flag;
  uint8_t nal_hrd_parameters_present_flag;
  uint8_t vcl_hrd_parameters_present_flag;
  uint8_t pic_struct_present_flag;
  uint8_t bitstream_restriction_flag;
  uint32_t motion_vectors_over_pic_boundaries_flag;
  uint32_t max_bytes_per_pic_denom;
  uint32_t max_bits_per_mb_denom;
  uint32_t log2_max_mv_length_horizontal;
  uint32_t log2_max_mv_length_vertical;
  uint32_t max_num_reorder_frames;
  uint32_t max_dec_frame_buffering;
};

struct H264_CROP_PARAMS {
  uint8_t frame_cropping_flag;
  uint32_t frame_crop_left_offset;
  uint32_t frame_crop_right_offset;
  uint32_t frame_crop_top_offset;
  uint32_t frame_crop_bottom_offset;
};

struct H264_SEQUENCE_HEADER_PARAMS {
  uint32_t SizeOfStructure;
  uint32_t profile_idc;
  uint32_t constraint_set0_flag;
  uint32_t constraint_set1_flag;
  uint32_t constraint_set2_flag;
  uint32_t constraint_set3_flag;
  uint32_t constraint_set4_flag;
  uint32_t constraint_set5_flag;
  uint32_t level_idc;
  uint32_t seq_parameter_set_id;
  uint32_t chroma_format_idc;
  uint32_t separate_colour_plane_flag;
  uint32_t bit_depth_luma_minus8;
  uint32_t bit_depth_chroma_minus8;
  uint8_t reserved0;
  uint8_t qpprime_y_zero_transform_bypass_flag;
  uint32_t scaling_matrix;  // the host's own choice of lists; only logged
  uint8_t seq_scaling_matrix_present_flag;
  uint8_t seq_scaling_list_present_flag[12];
  uint8_t UseDefaultScalingMatrix4x4Flag[6];
  uint8_t UseDefaultScalingMatrix8x8Flag[6];
  H264ScalingLists<16> ScalingList4x4;
  H264ScalingLists<64> ScalingList8x8;
  uint32_t log2_max_frame_num_minus4;
  uint32_t pic_order_cnt_type;
  uint32_t log2_max_pic_order_cnt_lsb_minus4;
  uint32_t delta_pic_order_always_zero_flag;
  uint32_t max_num_ref_frames;
  uint8_t gaps_in_frame_num_value_allowed_flag;
  uint32_t pic_width_in_mbs_minus1;
  uint32_t pic_height_in_map_units_minus1;
  uint32_t frame_mbs_only_flag;
  uint32_t direct_8x8_inference_flag;
  H264_VUI_PARAMS VUI;
  H264_CROP_PARAMS CropParams;
  uint8_t bFWCreatesHeader;  // clear: the host has filled the next two itself
  uint32_t header_len;       // bits, with the start code
  uint8_t header[512];       // the NAL unit
};
ASSERT_OFFSET(H264_SEQUENCE_HEADER_PARAMS, qpprime_y_zero_transform_bypass_flag, 57);
ASSERT_OFFSET(H264_SEQUENCE_HEADER_PARAMS, ScalingList4x4, 90);
ASSERT_OFFSET(H264_SEQUENCE_HEADER_PARAMS, log2_max_frame_num_minus4, 1052);
ASSERT_OFFSET(H264_SEQUENCE_HEADER_PARAMS, VUI, 1092);
ASSERT_OFFSET(H264_SEQUENCE_HEADER_PARAMS, VUI.timing_info_present_flag, 1132);
ASSERT_OFFSET(H264_SEQUENCE_HEADER_PARAMS, CropParams, 1168);
ASSERT_OFFSET(H264_SEQUENCE_HEADER_PARAMS, header_len, 1192);
ASSERT_SIZE(H264_SEQUENCE_HEADER_PARAMS, 1708);

struct H264_PICTURE_HEADER_PARAMS {
  uint32_t SizeOfStructure;
  uint32_t pic_parameter_set_id;
  uint32_t seq_parameter_set_id;
  uint32_t entropy_coding_mode_flag;
  uint8_t bottom_field_pic_order_in_frame_present_flag;
  uint32_t num_slice_groups_minus1;
  uint32_t slice_group_map_type;
  uint32_t num_ref_idx_l0_default_active_minus1;
  uint32_t num_ref_idx_l1_default_active_minus1;
  uint8_t weighted_pred_flag;
  uint32_t weighted_bipred_idc;
  int32_t pic_init_qp_minus26;
  int32_t pic_init_qs_minus26;
  int32_t chroma_qp_index_offset[8];  // by position in the stream's list of PPS ids
  uint8_t deblocking_filter_control_present_flag;
  uint8_t constrained_intra_pred_flag;
  uint8_t redundant_pic_cnt_present_flag;
  uint8_t transform_8x8_mode_flag;
  uint8_t pic_scaling_matrix_present_flag;
  int32_t second_chroma_qp_index_offset[8];
  uint8_t bFWCreatesHeader;
  uint32_t header_len;  // bits, with the start code
  uint8_t header[256];
};
ASSERT_OFFSET(H264_PICTURE_HEADER_PARAMS, chroma_qp_index_offset, 52);
ASSERT_OFFSET(H264_PICTURE_HEADER_PARAMS, second_chroma_qp_index_offset, 92);
ASSERT_OFFSET(H264_PICTURE_HEADER_PARAMS, header_len, 128);
ASSERT_SIZE(H264_PICTURE_HEADER_PARAMS, 388);

/// Operation 0 ends the list.
struct sH264MarkingOperation {
  uint32_t memory_management_control_operation;
  uint32_t difference_of_pic_nums_minus1;
  uint32_t long_term_pic_num;
  uint32_t long_term_frame_idx;
  uint32_t max_long_term_frame_idx_plus1;
};

/// Operation 3 ends the list.
struct sH264ListModification {
  uint32_t modification_of_pic_nums_idc;
  uint32_t abs_diff_pic_num_minus1;  // the low 16 bits
  uint32_t long_term_pic_num;
};

/// Arrays are by list, then reference, then Cb and Cr.
struct H264_PRED_WEIGHT_TABLE {
  uint8_t luma_log2_weight_denom;
  uint8_t chroma_log2_weight_denom;
  uint8_t luma_weight_flag[2][16];
  uint8_t chroma_weight_flag[2][16];
  int8_t luma_weight[2][16];
  int8_t luma_offset[2][16];
  int8_t chroma_weight[2][16][2];
  int8_t chroma_offset[2][16][2];
};

struct H264_SLICE_HEADER_PARAMS {
  uint32_t SizeOfStructure;
  uint32_t nal_ref_idc;
  uint32_t nal_unit_type;
  uint32_t first_mb_in_slice;
  SliceType slice_type;
  uint32_t pic_parameter_set_id;
  uint32_t colour_plane_id;
  uint32_t frame_num;
  uint8_t field_pic_flag;
  uint8_t bottom_field_flag;
  uint8_t IdrPicFlag;
  uint32_t idr_pic_id;
  uint32_t pic_order_cnt_lsb;
  int32_t delta_pic_order_cnt_bottom;
  int32_t delta_pic_order_cnt[2];
  uint32_t redundant_pic_cnt;
  uint8_t direct_spatial_mv_pred_flag;
  uint32_t num_ref_idx_active_override_flag;  // the firmware works it out
  int32_t num_ref_idx_l0_active_minus1;       // -1 for an empty list
  int32_t num_ref_idx_l1_active_minus1;
  uint32_t cabac_init_idc;
  int32_t slice_qp_delta;
  uint8_t sp_for_switch_flag;
  int32_t slice_qs_delta;
  uint32_t disable_deblocking_filter_idc;
  int32_t slice_alpha_c0_offset_div2;
  int32_t slice_beta_offset_div2;
  uint32_t reserved;
  int16_t DistScaleFactor[2][kMaxListReferences];  // for temporal direct prediction, by list
  uint8_t no_output_of_prior_pics_flag;
  uint8_t long_term_reference_flag;
  uint8_t adaptive_ref_pic_marking_mode_flag;
  sH264MarkingOperation markingOperations[17];
  uint8_t ref_pic_list_modification_flag[2];
  sH264ListModification listModifications[2][17];
  H264_PRED_WEIGHT_TABLE wp;
  uint8_t slices_map_rows[256];  // the slice of each macroblock row
  uint32_t sliceInsertionMbNum;  // macroblocks in each slice; 0 = the map decides
  uint8_t bFWCreatesHeader;      // preparing the record under rate control sets it too
  uint32_t header_len;           // bits
  uint8_t header[1024];          // from slice_type on, without emulation prevention
  uint32_t mcpuSliceWord;        // handed to the chroma and entropy micro-CPUs
};
ASSERT_OFFSET(H264_SLICE_HEADER_PARAMS, idr_pic_id, 36);
ASSERT_OFFSET(H264_SLICE_HEADER_PARAMS, slice_qp_delta, 80);
ASSERT_OFFSET(H264_SLICE_HEADER_PARAMS, DistScaleFactor, 108);
ASSERT_OFFSET(H264_SLICE_HEADER_PARAMS, ref_pic_list_modification_flag, 468);
ASSERT_OFFSET(H264_SLICE_HEADER_PARAMS, wp, 880);
ASSERT_OFFSET(H264_SLICE_HEADER_PARAMS, wp.chroma_weight, 1010);
ASSERT_OFFSET(H264_SLICE_HEADER_PARAMS, slices_map_rows, 0x472);
ASSERT_OFFSET(H264_SLICE_HEADER_PARAMS, bFWCreatesHeader, 0x578);
ASSERT_OFFSET(H264_SLICE_HEADER_PARAMS, header, 1408);
ASSERT_SIZE(H264_SLICE_HEADER_PARAMS, 0x984);

}  // namespace vexo
