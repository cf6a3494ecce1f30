// The HEVC sequence and picture parameter sets. The SPS's reference picture sets are a record of
// their own.
#pragma once

#include <cstdint>

#include "base/layout.h"
#include "vexo/abi/hevc_video_parameter_set.h"

namespace vexo {

/// By size and matrix. The coefficients are the coded differences, in stream order.
struct HEVC_SCALING_LIST_DATA {
  int32_t scaling_list_dc_coef_minus8[2][6];  // for 16x16 and 32x32
  uint32_t scaling_list_pred_matrix_id_delta[4][6];
  uint8_t scaling_list_pred_mode_flag[4][6];
  int16_t scaling_list_delta_coef[4][6][64];
  uint8_t reserved[3072];
};

/// One set of values serves every sub-layer. A conforming stream needs a fixed picture rate, one
/// CPB, and neither VCL nor sub-picture parameters.
struct HEVC_HRD_PARAMS {
  uint8_t vui_hrd_parameters_present_flag;
  uint8_t nal_hrd_parameters_present_flag;
  uint8_t vcl_hrd_parameters_present_flag;
  uint8_t sub_pic_hrd_params_present_flag;
  uint8_t fixed_pic_rate_general_flag;
  uint32_t bit_rate_scale;
  uint32_t cpb_size_scale;
  uint32_t initial_cpb_removal_delay_length_minus1;
  uint32_t au_cpb_removal_delay_length_minus1;
  uint32_t dpb_output_delay_length_minus1;
  uint32_t elemental_duration_in_tc_minus1;
  uint32_t cpb_cnt_minus1;
  uint32_t bit_rate_value_minus1;
  uint32_t cpb_size_value_minus1;
};

struct HEVC_VUI_PARAMS {
  uint8_t vui_parameters_present_flag;
  uint8_t aspect_ratio_info_present_flag;
  uint32_t aspect_ratio_idc;
  uint32_t sar_width;
  uint32_t sar_height;
  uint8_t overscan_info_present_flag;  // written without what it announces: keep it clear
  uint8_t video_signal_type_present_flag;
  uint32_t video_format;
  uint32_t video_full_range_flag;
  uint32_t colour_description_present_flag;
  uint32_t colour_primaries;
  uint32_t transfer_characteristics;
  uint32_t matrix_coeffs;
  uint32_t chroma_loc_info_present_flag;
  uint32_t chroma_sample_loc_type_top_field;
  uint32_t chroma_sample_loc_type_bottom_field;
  uint8_t neutral_chroma_indication_flag;
  uint8_t field_seq_flag;
  uint8_t frame_field_info_present_flag;
  uint8_t default_display_window_flag;
  uint32_t def_disp_win_offsets[4];  // left, right, top, bottom
  uint8_t vui_timing_info_present_flag;
  uint32_t vui_num_units_in_tick;
  uint32_t vui_time_scale;
  uint8_t vui_poc_proportional_to_timing_flag;
  uint32_t vui_num_ticks_poc_diff_one_minus1;
  HEVC_HRD_PARAMS hrd;
  uint8_t cbr_flag;
  uint8_t bitstream_restriction_flag;
  uint8_t tiles_fixed_structure_flag;
  uint8_t motion_vectors_over_pic_boundaries_flag;
  uint8_t restricted_ref_pic_lists_flag;
  uint32_t min_spatial_segmentation_idc;
  uint32_t max_bytes_per_pic_denom;
  uint32_t max_bits_per_min_cu_denom;
  uint32_t log2_max_mv_length_horizontal;
  uint32_t log2_max_mv_length_vertical;
};

struct HEVC_CONFORMANCE_WINDOW {
  uint8_t conformance_window_flag;
  uint32_t conf_win_left_offset;
  uint32_t conf_win_right_offset;
  uint32_t conf_win_top_offset;
  uint32_t conf_win_bottom_offset;
};

struct HEVC_SEQUENCE_HEADER_PARAMS {
  uint32_t SizeOfStructure;
  uint32_t sps_video_parameter_set_id;
  uint32_t sps_max_sub_layers_minus1;
  uint8_t sps_temporal_id_nesting_flag;
  HEVC_PTL_PARAMS PTL;
  uint32_t sps_seq_parameter_set_id;
  uint32_t chroma_format_idc;
  uint32_t separate_colour_plane_flag;
  uint32_t pic_width_in_luma_samples;
  uint32_t pic_height_in_luma_samples;
  uint32_t picWidthInCtbsY;
  uint32_t picHeightInCtbsY;
  HEVC_CONFORMANCE_WINDOW ConfWindowParams;
  uint32_t bit_depth_luma_minus8;
  uint32_t bit_depth_chroma_minus8;
  uint32_t log2_max_pic_order_cnt_lsb_minus4;
  uint8_t sps_sub_layer_ordering_info_present_flag;
  uint32_t sps_max_dec_pic_buffering_minus1[7];
  uint32_t sps_max_num_reorder_pics[7];
  uint32_t sps_max_latency_increase_plus1[7];
  uint32_t log2_min_luma_coding_block_size_minus3;
  uint32_t log2_diff_max_min_luma_coding_block_size;
  uint32_t log2_min_transform_block_size_minus2;
  uint32_t log2_diff_max_min_transform_block_size;
  uint32_t max_transform_hierarchy_depth_inter;
  uint32_t max_transform_hierarchy_depth_intra;
  uint8_t scaling_list_enabled_flag;
  uint8_t sps_scaling_list_data_present_flag;
  HEVC_SCALING_LIST_DATA scaling_list_data;
  uint8_t amp_enabled_flag;
  uint8_t sample_adaptive_offset_enabled_flag;
  uint8_t pcm_enabled_flag;
  uint32_t pcm_sample_bit_depth_luma_minus1;
  uint32_t pcm_sample_bit_depth_chroma_minus1;
  uint32_t log2_min_pcm_luma_coding_block_size_minus3;
  uint32_t log2_diff_max_min_pcm_luma_coding_block_size;
  uint8_t pcm_loop_filter_disabled_flag;
  uint8_t reserved[135];
  uint8_t sps_temporal_mvp_enabled_flag;
  uint8_t strong_intra_smoothing_enabled_flag;
  HEVC_VUI_PARAMS VUI;
  uint8_t sps_extension_flag;  // no extension is ever written: keep it clear
  uint8_t bFWCreatesHeader;    // clear: the host has filled the next three itself
  uint32_t header_len;         // bits, with the start code
  uint8_t header[512];         // the NAL unit
  uint32_t epc;                // bits of start code and emulation prevention in it
};
ASSERT_OFFSET(HEVC_SEQUENCE_HEADER_PARAMS, sps_seq_parameter_set_id, 560);
ASSERT_OFFSET(HEVC_SEQUENCE_HEADER_PARAMS, scaling_list_data, 736);
ASSERT_OFFSET(HEVC_SEQUENCE_HEADER_PARAMS, amp_enabled_flag, 7048);
ASSERT_OFFSET(HEVC_SEQUENCE_HEADER_PARAMS, sps_temporal_mvp_enabled_flag, 7204);
ASSERT_OFFSET(HEVC_SEQUENCE_HEADER_PARAMS, VUI.hrd, 7304);
ASSERT_OFFSET(HEVC_SEQUENCE_HEADER_PARAMS, VUI.cbr_flag, 7348);
ASSERT_OFFSET(HEVC_SEQUENCE_HEADER_PARAMS, bFWCreatesHeader, 7377);
ASSERT_SIZE(HEVC_SEQUENCE_HEADER_PARAMS, 7900);

struct HEVC_PICTURE_HEADER_PARAMS {
  uint32_t SizeOfStructure;
  uint32_t pps_pic_parameter_set_id;
  uint32_t pps_seq_parameter_set_id;
  uint8_t dependent_slice_segments_enabled_flag;
  uint8_t output_flag_present_flag;
  uint32_t num_extra_slice_header_bits;  // must be 0
  uint8_t sign_data_hiding_enabled_flag;
  uint8_t cabac_init_present_flag;
  uint32_t num_ref_idx_l0_default_active_minus1;
  uint32_t num_ref_idx_l1_default_active_minus1;
  int32_t init_qp_minus26;
  uint8_t constrained_intra_pred_flag;
  uint8_t transform_skip_enabled_flag;  // 2 also forces it in the pipe
  uint8_t cu_qp_delta_enabled_flag;
  uint32_t diff_cu_qp_delta_depth;
  int32_t pps_cb_qp_offset[8];  // by position in the stream's list of PPS ids
  int32_t pps_cr_qp_offset[8];
  uint8_t pps_slice_chroma_qp_offsets_present_flag;
  uint8_t weighted_pred_flag;
  uint8_t weighted_bipred_flag;
  uint8_t transquant_bypass_enabled_flag;
  uint8_t tiles_enabled_flag;
  uint8_t entropy_coding_sync_enabled_flag;
  uint32_t num_tile_columns_minus1;
  uint32_t num_tile_rows_minus1;
  uint8_t uniform_spacing_flag;
  uint32_t column_width_minus1[256];
  uint32_t row_height_minus1[256];
  uint8_t loop_filter_across_tiles_enabled_flag;
  uint8_t pps_loop_filter_across_slices_enabled_flag;
  uint8_t deblocking_filter_control_present_flag;
  uint8_t deblocking_filter_override_enabled_flag;
  uint8_t pps_deblocking_filter_disabled_flag;
  int32_t pps_beta_offset_div2;
  int32_t pps_tc_offset_div2;
  uint8_t pps_scaling_list_data_present_flag;
  HEVC_SCALING_LIST_DATA scaling_list_data;
  uint8_t lists_modification_present_flag;
  uint8_t log2_parallel_merge_level_minus2;
  uint8_t slice_segment_header_extension_present_flag;
  uint8_t pps_extension_flag;
  uint8_t pps_range_extension_flag;
  uint8_t pps_multilayer_extension_flag;  // that extension is never written
  uint32_t pps_extension_6bits;
  uint32_t log2_max_transform_skip_block_size_minus2;
  uint8_t cross_component_prediction_enabled_flag;
  uint8_t chroma_qp_offset_list_enabled_flag;
  uint32_t diff_cu_chroma_qp_offset_depth;
  uint32_t chroma_qp_offset_list_len_minus1;
  int32_t cb_qp_offset_list[6];
  int32_t cr_qp_offset_list[6];
  uint32_t log2_sao_offset_scale_luma;
  uint32_t log2_sao_offset_scale_chroma;
  uint8_t bFWCreatesHeader;
  uint32_t header_len;   // bits of all the NAL units below; send 0 when the firmware writes them
  uint8_t header[1024];  // one for each PPS id of the stream
  uint32_t epc;          // of the last one
};
ASSERT_OFFSET(HEVC_PICTURE_HEADER_PARAMS, pps_cb_qp_offset, 44);
ASSERT_OFFSET(HEVC_PICTURE_HEADER_PARAMS, loop_filter_across_tiles_enabled_flag, 2176);
ASSERT_OFFSET(HEVC_PICTURE_HEADER_PARAMS, scaling_list_data, 2196);
ASSERT_OFFSET(HEVC_PICTURE_HEADER_PARAMS, lists_modification_present_flag, 8508);
ASSERT_OFFSET(HEVC_PICTURE_HEADER_PARAMS, header_len, 8596);
ASSERT_SIZE(HEVC_PICTURE_HEADER_PARAMS, 9628);

}  // namespace vexo
