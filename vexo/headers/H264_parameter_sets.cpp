// The H.264 sequence and picture parameter sets.

#include <algorithm>
#include <span>

#include "vexo/headers/H264_headers.h"

namespace vexo {
namespace {

constexpr uint32_t kParameterSetRefIdc = 1;
constexpr uint32_t kNalSps = 7;
constexpr uint32_t kNalPps = 8;
constexpr uint32_t kMaxSliceGroups = 8;
constexpr uint32_t kLists4x4 = 6;
constexpr int32_t kFlatScale = 8;  // what the first entry of a scaling list is coded against

enum eSliceGroupMap : uint32_t {
  kMapInterleaved = 0,
  kMapForeground = 2,
  kMapBoxOut = 3,
  kMapRaster = 4,
  kMapWipe = 5,
  kMapExplicit = 6,
};

bool HasChromaFormat(uint32_t profile) {
  constexpr uint32_t kProfiles[] = {44, 83, 86, 100, 110, 118, 122, 128, 244};
  return std::ranges::count(kProfiles, profile) != 0;
}

uint32_t Lists8x8(uint32_t chromaFormat) { return chromaFormat == kChroma444 ? 6 : 2; }

void WriteScalingList(WriteBits& bits, std::span<uint16_t> list, bool useDefault) {
  if (useDefault) {
    bits.write_se(-kFlatScale);
    return;
  }
  int32_t lastScale = kFlatScale;
  bool ended = false;
  for (uint16_t& entry : list) {
    if (!ended) {
      bits.write_se(static_cast<int8_t>(entry - lastScale));
      ended = entry == 0;
    }
    if (ended) {
      entry = lastScale;
    }
    lastScale = entry;
  }
}

void WriteVideoSignal(WriteBits& bits, const H264_VUI_PARAMS& vui) {
  bits.write_u(vui.video_format, 3);
  bits.write_flag(vui.video_full_range_flag);
  if (bits.write_flag(vui.colour_description_present_flag)) {
    bits.write_u(vui.colour_primaries, 8);
    bits.write_u(vui.transfer_characteristics, 8);
    bits.write_u(vui.matrix_coefficients, 8);
  }
}

template <typename Record>
uint32_t Finish(WriteBits& bits, Record& record) {
  const uint32_t bytes = bits.FinishUnit(record.header);
  record.header_len = bytes * 8;
  return bytes;
}

}  // namespace

uint32_t SPS::seq_parameter_set_rbsp() {
  bits_.StartUnit();
  bits_.nal_header(kParameterSetRefIdc, kNalSps);
  bits_.write_u(sps_.profile_idc, 8);
  for (uint32_t flag :
       {sps_.constraint_set0_flag, sps_.constraint_set1_flag, sps_.constraint_set2_flag,
        sps_.constraint_set3_flag, sps_.constraint_set4_flag, sps_.constraint_set5_flag}) {
    bits_.write_flag(flag);
  }
  bits_.write_u(0, 2);  // reserved_zero_2bits
  bits_.write_u(sps_.level_idc, 8);
  bits_.write_ue(sps_.seq_parameter_set_id);
  if (HasChromaFormat(sps_.profile_idc)) {
    WriteHighProfileFields();
  }
  WritePictureOrder();
  bits_.write_ue(sps_.max_num_ref_frames);
  bits_.write_flag(sps_.gaps_in_frame_num_value_allowed_flag);
  WriteGeometry();
  if (bits_.write_flag(sps_.VUI.vui_parameters_present_flag)) {
    vui_parameters();
  }
  return Finish(bits_, sps_);
}

void SPS::WriteHighProfileFields() {
  bits_.write_ue(sps_.chroma_format_idc);
  if (sps_.chroma_format_idc == kChroma444) {
    bits_.write_flag(sps_.separate_colour_plane_flag);
  }
  bits_.write_ue(sps_.bit_depth_luma_minus8);
  bits_.write_ue(sps_.bit_depth_chroma_minus8);
  bits_.write_flag(sps_.qpprime_y_zero_transform_bypass_flag);
  if (!bits_.write_flag(sps_.seq_scaling_matrix_present_flag)) {
    return;
  }
  for (uint32_t i = 0; i < kLists4x4; ++i) {
    if (bits_.write_flag(sps_.seq_scaling_list_present_flag[i])) {
      WriteScalingList(bits_, sps_.ScalingList4x4[i], sps_.UseDefaultScalingMatrix4x4Flag[i]);
    }
  }
  for (uint32_t i = 0; i < Lists8x8(sps_.chroma_format_idc); ++i) {
    if (bits_.write_flag(sps_.seq_scaling_list_present_flag[kLists4x4 + i])) {
      WriteScalingList(bits_, sps_.ScalingList8x8[i], sps_.UseDefaultScalingMatrix8x8Flag[i]);
    }
  }
}

void SPS::WritePictureOrder() {
  bits_.write_ue(sps_.log2_max_frame_num_minus4);
  bits_.write_ue(sps_.pic_order_cnt_type);
  if (sps_.pic_order_cnt_type == 0) {
    bits_.write_ue(sps_.log2_max_pic_order_cnt_lsb_minus4);
  } else if (sps_.pic_order_cnt_type == 1) {
    bits_.write_flag(sps_.delta_pic_order_always_zero_flag);
    bits_.write_se(0);  // offset_for_non_ref_pic
    bits_.write_se(0);  // offset_for_top_to_bottom_field
    bits_.write_ue(0);  // num_ref_frames_in_pic_order_cnt_cycle
  }
}

void SPS::WriteGeometry() {
  bits_.write_ue(sps_.pic_width_in_mbs_minus1);
  bits_.write_ue(sps_.pic_height_in_map_units_minus1);
  if (!bits_.write_flag(sps_.frame_mbs_only_flag)) {
    bits_.write_flag(false);  // mb_adaptive_frame_field_flag
  }
  bits_.write_flag(sps_.direct_8x8_inference_flag);
  const H264_CROP_PARAMS& crop = sps_.CropParams;
  if (bits_.write_flag(crop.frame_cropping_flag)) {
    bits_.write_ue(crop.frame_crop_left_offset);
    bits_.write_ue(crop.frame_crop_right_offset);
    bits_.write_ue(crop.frame_crop_top_offset);
    bits_.write_ue(crop.frame_crop_bottom_offset);
  }
}

void SPS::vui_parameters() {
  const H264_VUI_PARAMS& vui = sps_.VUI;
  bits_.write_flag(vui.aspect_ratio_info_present_flag);
  bits_.write_flag(vui.overscan_info_present_flag);
  if (bits_.write_flag(vui.video_signal_type_present_flag)) {
    WriteVideoSignal(bits_, vui);
  }
  if (bits_.write_flag(vui.chroma_loc_info_present_flag)) {
    bits_.write_ue(vui.chroma_sample_loc_type_top_field);
    bits_.write_ue(vui.chroma_sample_loc_type_bottom_field);
  }
  bits_.write_flag(vui.timing_info_present_flag);
  bits_.write_flag(vui.nal_hrd_parameters_present_flag);
  bits_.write_flag(vui.vcl_hrd_parameters_present_flag);
  bits_.write_flag(vui.pic_struct_present_flag);
  if (bits_.write_flag(vui.bitstream_restriction_flag)) {
    bits_.write_flag(vui.motion_vectors_over_pic_boundaries_flag);
    bits_.write_ue(vui.max_bytes_per_pic_denom);
    bits_.write_ue(vui.max_bits_per_mb_denom);
    bits_.write_ue(vui.log2_max_mv_length_horizontal);
    bits_.write_ue(vui.log2_max_mv_length_vertical);
    bits_.write_ue(vui.max_num_reorder_frames);
    bits_.write_ue(vui.max_dec_frame_buffering);
  }
}

uint32_t PPS::pic_parameter_set_rbsp(SPS* sps) {
  if (pps_.num_slice_groups_minus1 >= kMaxSliceGroups) {
    return 0;
  }
  bits_.StartUnit();
  bits_.nal_header(kParameterSetRefIdc, kNalPps);
  bits_.write_ue(pps_.pic_parameter_set_id);
  bits_.write_ue(pps_.seq_parameter_set_id);
  bits_.write_flag(pps_.entropy_coding_mode_flag);
  bits_.write_flag(pps_.bottom_field_pic_order_in_frame_present_flag);
  bits_.write_ue(pps_.num_slice_groups_minus1);
  if (pps_.num_slice_groups_minus1 > 0) {
    WriteSliceGroups();
  }
  bits_.write_ue(pps_.num_ref_idx_l0_default_active_minus1);
  bits_.write_ue(pps_.num_ref_idx_l1_default_active_minus1);
  bits_.write_flag(pps_.weighted_pred_flag);
  bits_.write_u(pps_.weighted_bipred_idc, 2);
  bits_.write_se(pps_.pic_init_qp_minus26);
  bits_.write_se(pps_.pic_init_qs_minus26);
  bits_.write_se(pps_.chroma_qp_index_offset[0]);
  bits_.write_flag(pps_.deblocking_filter_control_present_flag);
  bits_.write_flag(pps_.constrained_intra_pred_flag);
  bits_.write_flag(pps_.redundant_pic_cnt_present_flag);
  if (pps_.transform_8x8_mode_flag || pps_.pic_scaling_matrix_present_flag ||
      pps_.second_chroma_qp_index_offset[0] != 0) {
    WriteHighProfileFields(sps->chroma_format_idc());
  }
  return Finish(bits_, pps_);
}

void PPS::WriteSliceGroups() {
  bits_.write_ue(pps_.slice_group_map_type);
  switch (pps_.slice_group_map_type) {
    case kMapInterleaved:
      for (uint32_t group = 0; group <= pps_.num_slice_groups_minus1; ++group) {
        bits_.write_ue(0);  // run_length_minus1
      }
      break;
    case kMapForeground:
      for (uint32_t group = 0; group < pps_.num_slice_groups_minus1; ++group) {
        bits_.write_ue(0);  // top_left
        bits_.write_ue(0);  // bottom_right
      }
      break;
    case kMapBoxOut:
    case kMapRaster:
    case kMapWipe:
      bits_.write_flag(false);  // slice_group_change_direction_flag
      bits_.write_ue(0);        // slice_group_change_rate_minus1
      break;
    case kMapExplicit:
      bits_.write_ue(0);  // pic_size_in_map_units_minus1
      break;
  }
}

void PPS::WriteHighProfileFields(uint32_t chromaFormat) {
  const bool transform8x8 = bits_.write_flag(pps_.transform_8x8_mode_flag);
  if (bits_.write_flag(pps_.pic_scaling_matrix_present_flag)) {
    // A clear pic_scaling_list_present_flag for each list.
    bits_.write_u(0, kLists4x4 + (transform8x8 ? Lists8x8(chromaFormat) : 0));
  }
  bits_.write_se(pps_.second_chroma_qp_index_offset[0]);
}

}  // namespace vexo
