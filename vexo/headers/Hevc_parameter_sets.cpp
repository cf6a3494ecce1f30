// The HEVC sequence and picture parameter sets, and the reference picture sets.

#include <algorithm>
#include <iterator>

#include "vexo/headers/hevc_unit.h"
#include "vrm/log/report.h"

namespace vexo {
namespace {

// Serialises the HEVC sequence and picture parameter sets from their records and keeps the state
// of the reference picture sets. Both parameter set writers check their table counts first and
// return 0 before writing, then emit the fields in syntax order and close the unit through
// FinishParameterSet. HEVC_RPS is shared between the SPS, which writes the common sets, and the
// slice header, which picks one of them or brings its own. For a slice, SelectSlice has to run
// before updateNumPocTotalCurr, since the latter counts within the set that CurrRpsIdx names.
constexpr uint32_t kExtendedSar = 255;

// Serves both the SPS and the PPS, which share this syntax. Matrices go out by size, then by
// index: six each for 4x4, 8x8 and 16x16, and numbers 0 and 3 for 32x32.
void WriteScalingListData(WriteBits& bits, const HEVC_SCALING_LIST_DATA& data) {
  constexpr uint32_t kSize4x4 = 0, kSize16x16 = 2, kSize32x32 = 3;
  for (uint32_t size = kSize4x4; size <= kSize32x32; ++size) {
    // The largest blocks have luma matrices only.
    for (uint32_t matrix = 0; matrix < 6; matrix += size == kSize32x32 ? 3 : 1) {
      // A 0 means that the matrix is taken from another one, so only the distance to that one
      // follows and the coefficients are skipped.
      if (!bits.write_flag(data.scaling_list_pred_mode_flag[size][matrix])) {
        bits.write_ue(data.scaling_list_pred_matrix_id_delta[size][matrix]);
        continue;
      }
      // Only 16x16 and 32x32 send a separate DC value, so that table starts at 16x16: size 2 uses
      // row 0 and size 3 row 1.
      if (size >= kSize16x16) {
        bits.write_se(data.scaling_list_dc_coef_minus8[size - kSize16x16][matrix]);
      }
      // Sizes above 8x8 still send 64 coefficients, which the decoder spreads over the larger
      // block.
      for (uint32_t i = 0; i < (size == kSize4x4 ? 16 : 64); ++i) {
        bits.write_se(data.scaling_list_delta_coef[size][matrix][i]);
      }
    }
  }
}

// A predicted set is written in a loop over the reference's entries, so the reference's count is
// the one to bound. An explicit set is bounded by its own two counts.
bool FitsItsTables(const HEVC_SHORT_TERM_RPS& set, const HEVC_SHORT_TERM_RPS& reference) {
  return set.inter_ref_pic_set_prediction_flag
             ? reference.NumDeltaPocs <= kMaxRpsPictures
             : set.num_negative_pics <= kMaxRpsPictures && set.num_positive_pics <= kMaxRpsPictures;
}

// Counts the flags that are not zero by subtracting the zeros, so any nonzero value counts as one:
// {1, 0, 1} with count 3 gives 3 - 1 = 2. The check comes first because `count` sets how far the
// scan reads.
template <typename Flag>
uint32_t CountSet(const Flag (&flags)[kMaxRpsPictures], uint64_t count) {
  VRM_ASSERT(count <= kMaxRpsPictures);
  return count - std::count(flags, flags + count, 0);
}

}  // namespace

bool HEVC_RPS::CountsFit() const {
  const HEVC_SPS_SHORT_TERM_RPS& sets = params->strps;
  // The number of sets is tested before all_of walks that many, so an oversized count cannot lead
  // the scan out of the table. With no sets, all_of is true.
  return sets.num_short_term_ref_pic_sets <= kMaxSpsShortTermSets &&
         params->ltrps.num_long_term_ref_pics_sps <= kMaxRpsPictures &&
         std::all_of(sets.rps, sets.rps + sets.num_short_term_ref_pic_sets,
                     [&](const auto& set) { return FitsItsTables(set, sets.rps[0]); });
}

void HEVC_RPS::short_term_ref_pic_set(int stRpsIdx, int numSets, int refSetIdx,
                                      WriteBits* bits) const {
  const HEVC_SHORT_TERM_RPS& set = params->strps.rps[stRpsIdx];
  const HEVC_SHORT_TERM_RPS& reference = params->strps.rps[refSetIdx];
  // Set 0 has no earlier set to be predicted from, so its flag is not written and the set takes
  // the explicit form below.
  if (stRpsIdx != 0 && bits->write_flag(set.inter_ref_pic_set_prediction_flag)) {
    VRM_ASSERT(reference.NumDeltaPocs <= kMaxRpsPictures);
    // An index equal to numSets marks the set that a slice header carries itself. Only there may
    // the reference be chosen; sets inside the SPS have indices below numSets and leave the field
    // out.
    if (stRpsIdx == numSets) {
      bits->write_ue(set.delta_idx_minus1);
    }
    bits->write_flag(set.delta_rps_sign);
    bits->write_ue(set.abs_delta_rps_minus1);
    for (uint32_t i = 0; i < reference.NumDeltaPocs; ++i) {
      // use_delta_flag is sent only for an entry that the current picture does not use; otherwise
      // the decoder infers 1.
      if (!bits->write_flag(set.used_by_curr_pic_flag[i])) {
        bits->write_flag(set.use_delta_flag[i]);
      }
    }
    return;
  }
  VRM_ASSERT(set.num_negative_pics <= kMaxRpsPictures && set.num_positive_pics <= kMaxRpsPictures);
  bits->write_ue(set.num_negative_pics);
  bits->write_ue(set.num_positive_pics);
  // Each distance is relative to the entry before it, less one. Values 0 and 1 therefore stand for
  // pictures at -1 and -1 - 2 = -3 in output order. The positive loop works the same way in the
  // other direction.
  for (uint32_t i = 0; i < set.num_negative_pics; ++i) {
    bits->write_ue(set.delta_poc_s0_minus1[i]);
    bits->write_flag(set.used_by_curr_pic_s0_flag[i]);
  }
  for (uint32_t i = 0; i < set.num_positive_pics; ++i) {
    bits->write_ue(set.delta_poc_s1_minus1[i]);
    bits->write_flag(set.used_by_curr_pic_s1_flag[i]);
  }
}

void HEVC_RPS::SelectSlice(const HEVC_SLICE_RPS& slice) {
  params->slice = slice;
  const bool fromSps = slice.strps.short_term_ref_pic_set_sps_flag;
  // A slice's own set goes into the slot right behind the SPS's sets: with 4 of them, 0 to 3 stay
  // untouched and the slot is 4. The slice header writer uses this same index to find it.
  CurrRpsIdx =
      fromSps ? slice.strps.short_term_ref_pic_set_idx : params->strps.num_short_term_ref_pic_sets;
  // The bound is inclusive since a full SPS table still needs one more slot for the slice's own
  // set. It is checked before the copy below writes there.
  VRM_ASSERT(CurrRpsIdx <= kMaxSpsShortTermSets);
  if (!fromSps) {
    params->strps.rps[CurrRpsIdx] = slice.rps;
  }
}

void HEVC_RPS::updateNumPocTotalCurr() {
  const HEVC_SHORT_TERM_RPS& set = params->strps.rps[CurrRpsIdx];
  const HEVC_SLICE_LONG_TERM_RPS& longTerm = params->slice.ltrps;
  // Counts the pictures that the current picture may refer to; the slice header takes the presence
  // of its list changes and their entry width from the total. It reads the derived UsedByCurrPic
  // arrays and Num fields, not the coded flags, so the record must have them filled in for
  // predicted sets too.
  NumPicTotalCurr = CountSet(set.UsedByCurrPicS0, set.NumNegativePics) +
                    CountSet(set.UsedByCurrPicS1, set.NumPositivePics) +
                    CountSet(longTerm.UsedByCurrPicLt,
                             uint64_t{longTerm.num_long_term_sps} + longTerm.num_long_term_pics);
}

uint32_t HEVC_SPS::seq_parameter_set_rbsp(HEVC_RPS* rps) {
  // The value is one less than the number of sub-layers and serves as the last index, so it must
  // be below the table size. Both tests precede the first write, so a refused record adds nothing
  // to the writer.
  if (sps_.sps_max_sub_layers_minus1 >= std::size(sps_.sps_max_num_reorder_pics) ||
      !rps->CountsFit()) {
    return 0;
  }
  StartParameterSet(bits_, SPS_NUT);
  bits_.write_u(sps_.sps_video_parameter_set_id, 4);
  bits_.write_u(sps_.sps_max_sub_layers_minus1, 3);
  bits_.write_flag(sps_.sps_temporal_id_nesting_flag);
  ptl_.ptl_parameters(&bits_, true, sps_.sps_max_sub_layers_minus1);
  bits_.write_ue(sps_.sps_seq_parameter_set_id);
  WritePictureFormat();
  bits_.write_ue(sps_.log2_max_pic_order_cnt_lsb_minus4);
  // With the flag off, one set of values stands for all sub-layers, which is why the helper takes
  // both the flag and the count.
  WriteSubLayerOrdering(bits_, sps_.sps_sub_layer_ordering_info_present_flag,
                        sps_.sps_max_sub_layers_minus1, sps_.sps_max_dec_pic_buffering_minus1,
                        sps_.sps_max_num_reorder_pics, sps_.sps_max_latency_increase_plus1);
  WriteCodingTools();
  WriteReferencePictureSets(*rps);
  bits_.write_flag(sps_.sps_temporal_mvp_enabled_flag);
  bits_.write_flag(sps_.strong_intra_smoothing_enabled_flag);
  if (bits_.write_flag(sps_.VUI.vui_parameters_present_flag)) {
    vui_parameters();
    VRM_ASSERT_TEXT(sps_.VUI.vui_parameters_present_flag,
                    "sps.VUI.vui_parameters_present_flag == true");
  }
  bits_.write_flag(sps_.sps_extension_flag);
  return FinishParameterSet(bits_, sps_);
}

void HEVC_SPS::WritePictureFormat() {
  bits_.write_ue(sps_.chroma_format_idc);
  // Only 4:4:4 can be coded as three separate planes; for other formats the decoder infers 0.
  if (sps_.chroma_format_idc == kChroma444) {
    bits_.write_flag(sps_.separate_colour_plane_flag);
  }
  bits_.write_ue(sps_.pic_width_in_luma_samples);
  bits_.write_ue(sps_.pic_height_in_luma_samples);
  // The offsets are written unscaled and count in chroma units. For 4:2:0, a coded height of 1088
  // with a bottom offset of 4 crops 8 luma rows and shows 1080.
  const HEVC_CONFORMANCE_WINDOW& window = sps_.ConfWindowParams;
  if (bits_.write_flag(window.conformance_window_flag)) {
    WriteUnsigned(bits_, {{window.conf_win_left_offset, window.conf_win_right_offset,
                           window.conf_win_top_offset, window.conf_win_bottom_offset}});
  }
  bits_.write_ue(sps_.bit_depth_luma_minus8);
  bits_.write_ue(sps_.bit_depth_chroma_minus8);
}

void HEVC_SPS::WriteCodingTools() {
  // Sizes go out as logarithms less their smallest legal value, and the maximum as a step above
  // the minimum. Coding blocks from 8x8 to 64x64 are 0 and 3.
  bits_.write_ue(sps_.log2_min_luma_coding_block_size_minus3);
  bits_.write_ue(sps_.log2_diff_max_min_luma_coding_block_size);
  bits_.write_ue(sps_.log2_min_transform_block_size_minus2);
  bits_.write_ue(sps_.log2_diff_max_min_transform_block_size);
  bits_.write_ue(sps_.max_transform_hierarchy_depth_inter);
  bits_.write_ue(sps_.max_transform_hierarchy_depth_intra);
  // The second flag exists only if the first is set. Lists that are enabled without data mean the
  // standard's default matrices, so nothing further is written.
  if (bits_.write_flag(sps_.scaling_list_enabled_flag) &&
      bits_.write_flag(sps_.sps_scaling_list_data_present_flag)) {
    write_scaling_list_data();
  }
  bits_.write_flag(sps_.amp_enabled_flag);
  bits_.write_flag(sps_.sample_adaptive_offset_enabled_flag);
  if (bits_.write_flag(sps_.pcm_enabled_flag)) {
    bits_.write_u(sps_.pcm_sample_bit_depth_luma_minus1, 4);
    bits_.write_u(sps_.pcm_sample_bit_depth_chroma_minus1, 4);
    bits_.write_ue(sps_.log2_min_pcm_luma_coding_block_size_minus3);
    bits_.write_ue(sps_.log2_diff_max_min_pcm_luma_coding_block_size);
    bits_.write_flag(sps_.pcm_loop_filter_disabled_flag);
  }
}

void HEVC_SPS::write_scaling_list_data() { WriteScalingListData(bits_, sps_.scaling_list_data); }

void HEVC_SPS::WriteReferencePictureSets(const HEVC_RPS& rps) {
  const uint32_t sets = rps.params->strps.num_short_term_ref_pic_sets;
  bits_.write_ue(sets);
  // `sets` is passed as numSets and `i` stays below it, so no set here is taken for a slice's own.
  for (uint32_t i = 0; i < sets; ++i) {
    rps.short_term_ref_pic_set(i, sets, 0, &bits_);
  }
  const HEVC_SPS_LONG_TERM_RPS& longTerm = rps.params->ltrps;
  if (bits_.write_flag(longTerm.long_term_ref_pics_present_flag)) {
    bits_.write_ue(longTerm.num_long_term_ref_pics_sps);
    for (uint32_t i = 0; i < longTerm.num_long_term_ref_pics_sps; ++i) {
      // The width has to equal that of the picture order count in slice headers, as these values
      // are compared with it: log2_max_pic_order_cnt_lsb_minus4 of 4 gives 8 bits.
      bits_.write_u(longTerm.lt_ref_pic_poc_lsb_sps[i], sps_.log2_max_pic_order_cnt_lsb_minus4 + 4);
      bits_.write_flag(longTerm.used_by_curr_pic_lt_sps_flag[i]);
    }
  }
}

void HEVC_SPS::WriteVideoSignal() {
  const HEVC_VUI_PARAMS& vui = sps_.VUI;
  if (bits_.write_flag(vui.video_signal_type_present_flag)) {
    bits_.write_u(vui.video_format, 3);
    bits_.write_flag(vui.video_full_range_flag);
    if (bits_.write_flag(vui.colour_description_present_flag)) {
      for (uint32_t code :
           {vui.colour_primaries, vui.transfer_characteristics, vui.matrix_coeffs}) {
        bits_.write_u(code, 8);
      }
    }
  }
  if (bits_.write_flag(vui.chroma_loc_info_present_flag)) {
    WriteUnsigned(
        bits_, {{vui.chroma_sample_loc_type_top_field, vui.chroma_sample_loc_type_bottom_field}});
  }
  bits_.write_flag(vui.neutral_chroma_indication_flag);
  bits_.write_flag(vui.field_seq_flag);
  bits_.write_flag(vui.frame_field_info_present_flag);
}

void HEVC_SPS::vui_parameters() {
  const HEVC_VUI_PARAMS& vui = sps_.VUI;
  if (bits_.write_flag(vui.aspect_ratio_info_present_flag)) {
    bits_.write_u(vui.aspect_ratio_idc, 8);
    // An explicit width and height follow only this code; the other codes name a ratio from the
    // standard's table.
    if (vui.aspect_ratio_idc == kExtendedSar) {
      bits_.write_u(vui.sar_width, 16);
      bits_.write_u(vui.sar_height, 16);
    }
  }
  bits_.write_flag(vui.overscan_info_present_flag);
  WriteVideoSignal();
  if (bits_.write_flag(vui.default_display_window_flag)) {
    WriteUnsigned(bits_, vui.def_disp_win_offsets);
  }
  if (bits_.write_flag(vui.vui_timing_info_present_flag)) {
    bits_.write_u(vui.vui_num_units_in_tick, 32);
    bits_.write_u(vui.vui_time_scale, 32);
    if (bits_.write_flag(vui.vui_poc_proportional_to_timing_flag)) {
      bits_.write_ue(vui.vui_num_ticks_poc_diff_one_minus1);
    }
    // This flag lies inside the timing block, so without timing information no HRD data can be
    // written.
    if (bits_.write_flag(vui.hrd.vui_hrd_parameters_present_flag)) {
      hrd_parameters(true, sps_.sps_max_sub_layers_minus1);
    }
  }
  if (bits_.write_flag(vui.bitstream_restriction_flag)) {
    bits_.write_flag(vui.tiles_fixed_structure_flag);
    bits_.write_flag(vui.motion_vectors_over_pic_boundaries_flag);
    bits_.write_flag(vui.restricted_ref_pic_lists_flag);
    WriteUnsigned(bits_, {{vui.min_spatial_segmentation_idc, vui.max_bytes_per_pic_denom,
                           vui.max_bits_per_min_cu_denom, vui.log2_max_mv_length_horizontal,
                           vui.log2_max_mv_length_vertical}});
  }
}

void HEVC_SPS::hrd_parameters(bool commonInfPresentFlag, uint32_t maxNumSubLayersMinus1) {
  if (!commonInfPresentFlag) {
    return;
  }
  const HEVC_HRD_PARAMS& hrd = sps_.VUI.hrd;
  // Both flags are written into locals first. Calling write_flag twice within one || would skip
  // the second flag whenever the first was 1.
  const bool nal = bits_.write_flag(hrd.nal_hrd_parameters_present_flag);
  const bool vcl = bits_.write_flag(hrd.vcl_hrd_parameters_present_flag);
  if (nal || vcl) {
    if (bits_.write_flag(hrd.sub_pic_hrd_params_present_flag)) {
      vrm::CLogger::Print("VEXO WARNING: sub_pic_cpb_params_present_flag not supported!!\n");
    }
    bits_.write_u(hrd.bit_rate_scale, 4);
    bits_.write_u(hrd.cpb_size_scale, 4);
    bits_.write_u(hrd.initial_cpb_removal_delay_length_minus1, 5);
    bits_.write_u(hrd.au_cpb_removal_delay_length_minus1, 5);
    bits_.write_u(hrd.dpb_output_delay_length_minus1, 5);
  }
  // The bound is inclusive, as the count is less one: 2 gives three passes. The record has one set
  // of values, which is repeated for each sub-layer.
  for (uint32_t layer = 0; layer <= maxNumSubLayersMinus1; ++layer) {
    bits_.write_flag(hrd.fixed_pic_rate_general_flag);
    bits_.write_ue(hrd.elemental_duration_in_tc_minus1);
    bits_.write_ue(hrd.cpb_cnt_minus1);
    if (nal) {
      bits_.write_ue(hrd.bit_rate_value_minus1);
      bits_.write_ue(hrd.cpb_size_value_minus1);
      bits_.write_flag(sps_.VUI.cbr_flag);
    }
  }
}

bool HEVC_PPS::CountsFit() const {
  // Uniform tiles are written without sizes, so the size tables are not read and their counts need
  // no limit here.
  const bool listsTiles = pps_.tiles_enabled_flag && !pps_.uniform_spacing_flag;
  // header_len is in bits and is where the new unit will start. The tile counts may equal their
  // table sizes because the last column and row are not listed, whereas the chroma list is read up
  // to and including its last index, hence the strict comparison.
  return pps_.header_len / 8 <= sizeof(pps_.header) &&
         (!listsTiles || (pps_.num_tile_columns_minus1 <= std::size(pps_.column_width_minus1) &&
                          pps_.num_tile_rows_minus1 <= std::size(pps_.row_height_minus1))) &&
         (!pps_.chroma_qp_offset_list_enabled_flag ||
          pps_.chroma_qp_offset_list_len_minus1 < std::size(pps_.cb_qp_offset_list));
}

uint32_t HEVC_PPS::pic_parameter_set_rbsp() {
  if (!CountsFit()) {
    return 0;
  }
  const HEVC_PICTURE_HEADER_PARAMS& pps = pps_;
  StartParameterSet(bits_, PPS_NUT);
  bits_.write_ue(pps.pps_pic_parameter_set_id);
  bits_.write_ue(pps.pps_seq_parameter_set_id);
  bits_.write_flag(pps.dependent_slice_segments_enabled_flag);
  bits_.write_flag(pps.output_flag_present_flag);
  bits_.write_u(pps.num_extra_slice_header_bits, 3);
  // HEVC_Slice::slice_header has no step that writes such extra bits, so any other value would
  // shift all fields that a decoder reads after them.
  VRM_ASSERT(pps.num_extra_slice_header_bits == 0);
  bits_.write_flag(pps.sign_data_hiding_enabled_flag);
  bits_.write_flag(pps.cabac_init_present_flag);
  bits_.write_ue(pps.num_ref_idx_l0_default_active_minus1);
  bits_.write_ue(pps.num_ref_idx_l1_default_active_minus1);
  bits_.write_se(pps.init_qp_minus26);
  bits_.write_flag(pps.constrained_intra_pred_flag);
  bits_.write_flag(pps.transform_skip_enabled_flag != 0);
  if (bits_.write_flag(pps.cu_qp_delta_enabled_flag)) {
    bits_.write_ue(pps.diff_cu_qp_delta_depth);
  }
  bits_.write_se(pps.pps_cb_qp_offset[0]);
  bits_.write_se(pps.pps_cr_qp_offset[0]);
  // The array holds the flags in syntax order, so it must not be rearranged. Tile details come
  // only after the last of them, although tiles_enabled_flag is the fifth.
  for (uint8_t flag : {pps.pps_slice_chroma_qp_offsets_present_flag, pps.weighted_pred_flag,
                       pps.weighted_bipred_flag, pps.transquant_bypass_enabled_flag,
                       pps.tiles_enabled_flag, pps.entropy_coding_sync_enabled_flag}) {
    bits_.write_flag(flag);
  }
  if (pps.tiles_enabled_flag) {
    WriteTiles();
  }
  WriteDeblocking();
  if (bits_.write_flag(pps.pps_scaling_list_data_present_flag)) {
    write_scaling_list_data();
  }
  bits_.write_flag(pps.lists_modification_present_flag);
  bits_.write_ue(pps.log2_parallel_merge_level_minus2);
  bits_.write_flag(pps.slice_segment_header_extension_present_flag);
  if (bits_.write_flag(pps.pps_extension_flag)) {
    // Kept in a local since the extension's body must wait until the remaining extension flags
    // have been written.
    const bool range = bits_.write_flag(pps.pps_range_extension_flag);
    bits_.write_flag(pps.pps_multilayer_extension_flag);
    bits_.write_u(pps.pps_extension_6bits, 6);
    if (range) {
      WriteRangeExtension();
    }
  }
  // The offset places this unit behind the bytes already in the record; CountsFit has made sure
  // that it lies within the array.
  return FinishParameterSet(bits_, pps_, pps.header_len / 8);
}

void HEVC_PPS::WriteTiles() {
  bits_.write_ue(pps_.num_tile_columns_minus1);
  bits_.write_ue(pps_.num_tile_rows_minus1);
  if (!bits_.write_flag(pps_.uniform_spacing_flag != 0)) {
    // Lists all columns but the last, whose width the decoder takes from what is left of the
    // picture. Three columns have num_tile_columns_minus1 2 and send two widths. Rows work alike.
    WriteUnsigned(bits_, {pps_.column_width_minus1, pps_.num_tile_columns_minus1});
    WriteUnsigned(bits_, {pps_.row_height_minus1, pps_.num_tile_rows_minus1});
  }
  bits_.write_flag(pps_.loop_filter_across_tiles_enabled_flag);
}

void HEVC_PPS::WriteDeblocking() {
  bits_.write_flag(pps_.pps_loop_filter_across_slices_enabled_flag);
  if (bits_.write_flag(pps_.deblocking_filter_control_present_flag)) {
    bits_.write_flag(pps_.deblocking_filter_override_enabled_flag);
    // The two offsets are of use only while the filter runs, so a set disable flag ends the block.
    if (!bits_.write_flag(pps_.pps_deblocking_filter_disabled_flag)) {
      bits_.write_se(pps_.pps_beta_offset_div2);
      bits_.write_se(pps_.pps_tc_offset_div2);
    }
  }
}

void HEVC_PPS::write_scaling_list_data() { WriteScalingListData(bits_, pps_.scaling_list_data); }

void HEVC_PPS::WriteRangeExtension() {
  // The size limit is absent when transform skip is off, and writing it anyway would shift the
  // rest of the extension.
  if (pps_.transform_skip_enabled_flag) {
    bits_.write_ue(pps_.log2_max_transform_skip_block_size_minus2);
  }
  bits_.write_flag(pps_.cross_component_prediction_enabled_flag);
  if (bits_.write_flag(pps_.chroma_qp_offset_list_enabled_flag)) {
    bits_.write_ue(pps_.diff_cu_chroma_qp_offset_depth);
    bits_.write_ue(pps_.chroma_qp_offset_list_len_minus1);
    // Runs through the last index, so 0 still sends one pair. Cb and Cr offsets alternate per
    // entry.
    for (uint32_t i = 0; i <= pps_.chroma_qp_offset_list_len_minus1; ++i) {
      bits_.write_se(pps_.cb_qp_offset_list[i]);
      bits_.write_se(pps_.cr_qp_offset_list[i]);
    }
  }
  bits_.write_ue(pps_.log2_sao_offset_scale_luma);
  bits_.write_ue(pps_.log2_sao_offset_scale_chroma);
}

}  // namespace vexo
