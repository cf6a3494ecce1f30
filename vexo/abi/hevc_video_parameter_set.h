// The HEVC video parameter set, and the profile, tier and level that it shares with the SPS.
#pragma once

#include <cstdint>

#include "base/layout.h"

namespace vexo {

inline constexpr uint32_t kMaxSubLayers = 8;
inline constexpr uint32_t kMaxVpsLayers = 2;  // that the extension has room to describe

struct HEVC_PTL_PARAMS {
  uint32_t general_profile_space;
  uint8_t general_tier_flag;
  uint32_t general_profile_idc;
  uint8_t general_profile_compatibility_flag[32];
  uint8_t general_source_flags[4];      // progressive, interlaced, non-packed, frame-only
  uint8_t general_constraint_flags[9];  // max_12bit to lower_bit_rate, of the range extensions
  uint32_t general_level_idc;
  uint8_t sub_layer_profile_present_flag[kMaxSubLayers];
  uint8_t sub_layer_level_present_flag[kMaxSubLayers];
  uint32_t sub_layer_profile_space[kMaxSubLayers];
  uint8_t sub_layer_tier_flag[kMaxSubLayers];
  uint32_t sub_layer_profile_idc[kMaxSubLayers];
  uint8_t sub_layer_profile_compatibility_flag[kMaxSubLayers][32];
  uint8_t sub_layer_source_flags[4][kMaxSubLayers];
  uint8_t sub_layer_constraint_flags[9][kMaxSubLayers];
  uint32_t sub_layer_level_idc[kMaxSubLayers];
};
ASSERT_OFFSET(HEVC_PTL_PARAMS, general_level_idc, 60);
ASSERT_OFFSET(HEVC_PTL_PARAMS, sub_layer_source_flags, 408);
ASSERT_SIZE(HEVC_PTL_PARAMS, 544);

struct HEVC_REP_FORMAT {
  uint16_t pic_width_vps_in_luma_samples;
  uint16_t pic_height_vps_in_luma_samples;
  uint8_t chroma_and_bit_depth_vps_present_flag;
  uint32_t chroma_format_vps_idc;
  uint8_t separate_colour_plane_vps_flag;
  uint32_t bit_depth_vps_luma_minus8;
  uint32_t bit_depth_vps_chroma_minus8;
  uint8_t conformance_window_vps_flag;
  uint32_t conf_win_vps_offsets[4];  // left, right, top, bottom
};

struct HEVC_VPS_EXTENSION {
  uint8_t splitting_flag;
  uint16_t scalability_mask;  // bit i is scalability_mask_flag[i]
  uint8_t dimension_id_len_minus1[16];
  uint8_t dimension_id[kMaxVpsLayers][16];
  uint8_t vps_nuh_layer_id_present_flag;
  uint8_t layer_id_in_nuh[kMaxVpsLayers];
  uint8_t view_id_len;
  uint8_t direct_dependency_flag[kMaxVpsLayers][kMaxVpsLayers];
  uint8_t num_add_layer_sets;
  uint8_t highest_layer_idx_plus1[2][kMaxVpsLayers];
  uint8_t vps_sub_layers_max_minus1_present_flag;
  uint8_t max_tid_ref_present_flag;
  uint8_t default_ref_layers_active_flag;
  uint8_t vps_num_profile_tier_level_minus1;
  uint8_t num_add_olss;
  uint8_t default_output_layer_idc;
  uint8_t vps_num_rep_formats_minus1;
  uint8_t max_one_active_ref_layer_flag;
  uint8_t vps_poc_lsb_aligned_flag;
  uint8_t reserved[4];
  uint8_t direct_dep_type_len_minus2;
  uint8_t default_direct_dependency_flag;
  uint8_t vps_non_vui_extension_length;
  uint8_t vps_vui_present_flag;
};

struct HEVC_VIDEO_HEADER_PARAMS {
  uint32_t SizeOfStructure;
  uint32_t vps_video_parameter_set_id;
  uint8_t vps_base_layer_internal_flag;
  uint8_t vps_base_layer_available_flag;
  uint32_t vps_max_layers_minus1;
  uint32_t vps_max_sub_layers_minus1;
  uint8_t vps_temporal_id_nesting_flag;
  HEVC_PTL_PARAMS PTL;
  uint8_t vps_sub_layer_ordering_info_present_flag;
  uint32_t vps_max_dec_pic_buffering_minus1[kMaxSubLayers];
  uint32_t vps_max_num_reorder_pics[kMaxSubLayers];
  uint32_t vps_max_latency_increase_plus1[kMaxSubLayers];
  uint32_t vps_max_layer_id;
  uint32_t vps_num_layer_sets_minus1;
  uint8_t layer_id_included_flag[1024][64];
  uint8_t vps_timing_info_present_flag;
  uint32_t vps_num_units_in_tick;
  uint32_t vps_time_scale;
  uint8_t vps_poc_proportional_to_timing_flag;
  uint32_t vps_num_ticks_poc_diff_one_minus1;
  uint32_t vps_num_hrd_parameters;  // announced, but never written: keep it 0
  uint32_t hrd_layer_set_idx[1024];
  uint8_t cprms_present_flag[1024];
  uint8_t vps_extension_flag;
  HEVC_VPS_EXTENSION extension;
  HEVC_REP_FORMAT repFormat;  // serves every rep_format()
  uint8_t bFWCreatesHeader;
  uint32_t header_len;  // bits, with the start code
  uint8_t header[256];  // the NAL unit
  uint32_t epc;         // bits of start code and emulation prevention in it
};
ASSERT_OFFSET(HEVC_VIDEO_HEADER_PARAMS, PTL, 24);
ASSERT_OFFSET(HEVC_VIDEO_HEADER_PARAMS, layer_id_included_flag[1], 740);
ASSERT_OFFSET(HEVC_VIDEO_HEADER_PARAMS, vps_timing_info_present_flag, 66212);
ASSERT_OFFSET(HEVC_VIDEO_HEADER_PARAMS, extension, 71358);
ASSERT_OFFSET(HEVC_VIDEO_HEADER_PARAMS, extension.num_add_layer_sets, 71418);
ASSERT_OFFSET(HEVC_VIDEO_HEADER_PARAMS, repFormat, 71440);
ASSERT_OFFSET(HEVC_VIDEO_HEADER_PARAMS, header_len, 71488);
ASSERT_SIZE(HEVC_VIDEO_HEADER_PARAMS, 71752);

}  // namespace vexo
