// The dumps of an HEVC stream's parameters that the host's `verbose` word asks for.
#include "vexo/codec/CDump.h"
#include "vexo/codec/hevc/CHEVCController.h"

namespace vexo {
namespace {

using vrm::CLogger;

// The base dumper for host parameters. DumpFrameStructure derives prefixed variants from it with
// Under.
constexpr CDump kInitDump("", ": ", "");
constexpr CDump kSpsDump("SPSparams.", " ", "");
// Under replaces the prefix and keeps the other settings, which is why DumpVui has to spell out
// SPSparams.VUI. in full. PPS lines therefore start with PPSParams. alone but are laid out like
// the SPS lines.
constexpr CDump kPpsDump = kSpsDump.Under("PPSParams.");

// Shows the values as the host passed them, before the controller's own choices. For the settings
// that may end up different, DumpTakenParams later prints both values, so a mismatch should be
// looked up there.
void DumpVideoParams(const VEXO_VIDEO_PARAMS& host) {
  kInitDump.Fields({
      DUMP_FIELD(host, ui32Width),
      DUMP_FIELD(host, ui32Height),
      DUMP_FIELD(host, EnableSelStatsFlags),
      DUMP_FIELD(host, bEnableFwOverride),
      DUMP_FIELD(host, bEnableMBInputCtrl),
      DUMP_FIELD(host, bEnableContextSwitchInTheMiddleOfAFrame),
      DUMP_FIELD(host, bDisableBinCountsInNALunitCheck),
      DUMP_FIELD(host, MaxMvsPer2Mb),
      DUMP_FIELD(host, MaxSubMbRectSize),
      DUMP_FIELD(host, BFrames),
      DUMP_FIELD(host, LowDelay),
      DUMP_FIELD(host, verbose),
      DUMP_FIELD(host, bDisableIntra4x4),
      DUMP_FIELD(host, bDisableIntra8x8),
      DUMP_FIELD(host, bDisableIntra16x16),
      DUMP_FIELD(host, bRestrictInter4x4),
      DUMP_FIELD(host, search_range),
      DUMP_FIELD(host, disable_skip_mode),
      DUMP_FIELD(host, disable_intra_mode),
      DUMP_FIELD(host, enable_IPCM_in_IntraSlice),
      DUMP_FIELD(host, bSkipThrdEn),
      DUMP_FIELD(host, no_bipred),
      DUMP_FIELD(host, pix_pck),
      DUMP_FIELD(host, mode_8x8_transform),
      DUMP_FIELD(host, skip_mode),
      DUMP_FIELD(host, qcoeff_cancel),
      DUMP_FIELD(host, numFPCPUCand),
      DUMP_FIELD(host, visible_offx),
      DUMP_FIELD(host, visible_offy),
      DUMP_FIELD(host, visible_width),
      DUMP_FIELD(host, visible_height),
      DUMP_FIELD(host, sao_enb_config),
      DUMP_FIELD(host, sao_rdd_off_offset_luma),
      DUMP_FIELD(host, sao_rdd_off_offset_chroma),
      DUMP_FIELD(host, sao_eo_bo_offset_config),
      DUMP_FIELD(host, input_bitdepth),
      DUMP_FIELD(host, ltr_refidx),
      DUMP_FIELD(host, long_term_ref),
      DUMP_FIELD(host, max_num_ref_frames),
  });
}

// Continues the host listing with the nested rate-control block. bEnableQPMod and bEnableLamdaMod
// are worth checking when tuning looks wrong: when their counterparts in EncCommParams are set,
// SetMdFwParams does not write the QP or lambda registers.
void DumpRateParams(const VEXO_FW_RC_PARAMS& rc) {
  kInitDump.Fields({
      DUMP_FIELD(rc, ui32Bitrate),
      DUMP_FIELD(rc, ui32IdrPeriod),
      DUMP_FIELD(rc, bAllowFrameReordering),
      DUMP_FIELD(rc, TotalNumberOfFrames),
      DUMP_FIELD(rc, ui32AverageNonDroppableFrameRate),
      DUMP_FIELD(rc, ui32ExpectedFrameRate),
      DUMP_FIELD(rc, ui32RCFlag),
      DUMP_FIELD(rc, bEnableQPMod),
      DUMP_FIELD(rc, bEnableQPModChroma),
      DUMP_FIELD(rc, bEnableLamdaMod),
      DUMP_FIELD(rc, bEnableQPModRefresh),
      DUMP_FIELD(rc, bUseCAVLCBits),
      DUMP_FIELD(rc, bUseFrameDrop),
      DUMP_FIELD(rc, eStaticAreasLowQpSel),
      DUMP_FIELD(rc, RealTimeClient),
      DUMP_FIELD(rc, SoftMinQP),
      DUMP_FIELD(rc, ME_FullPelLambda),
      DUMP_FIELD(rc, ME_SubPelLambda),
      DUMP_FIELD(rc, ME_LowResLambda),
      DUMP_FIELD(rc, MD_InterLambda),
      DUMP_FIELD(rc, MD_IntraLambda),
      DUMP_FIELD(rc, MD_IntraOffset),
      DUMP_FIELD(rc, usageMode),
      DUMP_FIELD(rc, ui32InitialQpI),
      DUMP_FIELD(rc, ui32InitialQpP),
      DUMP_FIELD(rc, ui32InitialQpB),
  });
}

/// The host's value, and the one in effect.
void DumpTakenParams(const VEXO_VIDEO_PARAMS& host, const sHevcSettings& taken) {
  // Takes the label and the host's value from the same field macro as the other dumps, so the name
  // printed cannot drift from the member read. The caller must pair it with the matching member of
  // `taken`.
  const auto compare = [](const CDump::sField& given, int32_t inEffect) {
    // A host that asks for no_bipred = 1 while 0 is in effect gives "pInVideoParams->no_bipred 1,
    // 0".
    CLogger::Print("pInVideoParams->%s %d, %d", given.label, given.value, inEffect);
  };
  compare(DUMP_FIELD(host, enable_tmvp), taken.enable_tmvp);
  compare(DUMP_FIELD(host, numFPCPUCand), taken.numFPCPUCand);
  compare(DUMP_FIELD(host, no_bipred), taken.no_bipred);
  compare(DUMP_FIELD(host, slice_encoding_mode), taken.slice_encoding_mode);
  compare(DUMP_FIELD(host, sao_enb_config), taken.sao_enb_config);
  compare(DUMP_FIELD(host, sao_rdd_off_offset_luma), taken.sao_rdd_off_offset_luma);
  compare(DUMP_FIELD(host, sao_rdd_off_offset_chroma), taken.sao_rdd_off_offset_chroma);
  compare(DUMP_FIELD(host, sao_eo_bo_offset_config), taken.sao_eo_bo_offset_config);
  compare(DUMP_FIELD(host, split_mode), taken.split_mode);
}

// Groups the settings that shape the order of frames: B frames, temporal layers, GOP closing and
// reference spacing. BFrames and LowDelay appear here a second time, now with a prefix, so that
// the group can be read without going back to DumpVideoParams.
void DumpFrameStructure(const VEXO_VIDEO_PARAMS& host) {
  kInitDump.Under("pInVideoParams->")
      .Fields({
          DUMP_FIELD(host, bEnableAdaptB),
          DUMP_FIELD(host, BFrames),
          DUMP_FIELD(host, LowDelay),
          DUMP_FIELD(host, numTemporalLayers),
          DUMP_FIELD(host, numBTemporalLayers),
          DUMP_FIELD(host, bClosedGOP),
          DUMP_FIELD(host, adaptB_poc_delay),
      });
  // The spacings live in the rate-control block inside the host's video parameters, so they get a
  // prefix of their own.
  kInitDump.Under("pRCParams->")
      .Fields({
          DUMP_FIELD(host.sRCParams, RefSpacingP),
          DUMP_FIELD(host.sRCParams, RefSpacingB0),
          DUMP_FIELD(host.sRCParams, RefSpacingB1),
      });
}

// Prints the part of the SPS that fixes the picture's format: profile and level, size, cropping,
// bit depth and decoded-picture buffering. DumpSpsTools follows with the coding tools.
void DumpSpsFormat(const HEVC_SEQUENCE_HEADER_PARAMS& sps) {
  kSpsDump.Heading("----SPS----");
  kSpsDump.Fields({
      DUMP_FIELD(sps, SizeOfStructure),
      DUMP_FIELD(sps, sps_video_parameter_set_id),
      DUMP_FIELD(sps, sps_max_sub_layers_minus1),
      DUMP_FIELD(sps, sps_seq_parameter_set_id),
      DUMP_FIELD(sps, chroma_format_idc),
      DUMP_FIELD(sps, PTL.general_profile_idc),
  });
  // The level is printed by a separate call because its line uses another prefix than its
  // neighbours, which is also why the field list is split in two here.
  kSpsDump.Under("").Fields({DUMP_FIELD(sps.PTL, general_level_idc)});
  // Many fields hold the coded form, not the real value: bit_depth_luma_minus8 = 2 means 10 bits.
  // The cropping offsets count chroma units, so in 4:2:0 a 1080-row picture coded as 1088 rows has
  // a bottom offset of 4, which removes 8 luma rows.
  kSpsDump.Fields({
      DUMP_FIELD(sps, separate_colour_plane_flag),
      DUMP_FIELD(sps, pic_width_in_luma_samples),
      DUMP_FIELD(sps, pic_height_in_luma_samples),
      DUMP_FIELD(sps, picHeightInCtbsY),
      DUMP_FIELD(sps, picWidthInCtbsY),
      {"ConfWindowParamsconformance_window_flag", sps.ConfWindowParams.conformance_window_flag},
      DUMP_FIELD(sps, ConfWindowParams.conf_win_left_offset),
      DUMP_FIELD(sps, ConfWindowParams.conf_win_right_offset),
      DUMP_FIELD(sps, ConfWindowParams.conf_win_top_offset),
      DUMP_FIELD(sps, ConfWindowParams.conf_win_bottom_offset),
      DUMP_FIELD(sps, bit_depth_luma_minus8),
      DUMP_FIELD(sps, bit_depth_chroma_minus8),
      DUMP_FIELD(sps, log2_max_pic_order_cnt_lsb_minus4),
      DUMP_FIELD(sps, sps_sub_layer_ordering_info_present_flag),
      DUMP_FIELD(sps, log2_min_luma_coding_block_size_minus3),
  });
  // Only the first line of each group names the record.
  for (uint32_t i = 0; i < std::ranges::size(sps.sps_max_num_reorder_pics); ++i) {
    // The loop is bounded by the size of sps_max_num_reorder_pics, but i also indexes the other
    // two arrays, so they need at least as many entries.
    kSpsDump.Elements(i, {DUMP_ELEMENT(sps, sps_max_dec_pic_buffering_minus1, i)});
    kSpsDump.Under("").Elements(i, {DUMP_ELEMENT(sps, sps_max_num_reorder_pics, i),
                                    DUMP_ELEMENT(sps, sps_max_latency_increase_plus1, i)});
  }
}

// Takes the long-term reference set as a separate argument: it is part of the SPS syntax, but the
// controller keeps it in hevc_rps beside the short-term sets.
void DumpSpsTools(const HEVC_SEQUENCE_HEADER_PARAMS& sps, const HEVC_SPS_LONG_TERM_RPS& longTerm) {
  // The minimum coding block size was already printed with the format; here it stands next to the
  // difference it combines with. A minimum of 0 and a difference of 2 give a log2 size of 0 + 3 +
  // 2 = 5, that is, 32x32 coding tree blocks.
  kSpsDump.Fields({
      DUMP_FIELD(sps, log2_min_luma_coding_block_size_minus3),
      DUMP_FIELD(sps, log2_diff_max_min_luma_coding_block_size),
      DUMP_FIELD(sps, log2_min_transform_block_size_minus2),
      DUMP_FIELD(sps, log2_diff_max_min_transform_block_size),
      DUMP_FIELD(sps, max_transform_hierarchy_depth_inter),
      DUMP_FIELD(sps, max_transform_hierarchy_depth_intra),
      DUMP_FIELD(sps, scaling_list_enabled_flag),
      DUMP_FIELD(sps, sps_scaling_list_data_present_flag),
      DUMP_FIELD(sps, amp_enabled_flag),
      DUMP_FIELD(sps, sample_adaptive_offset_enabled_flag),
      DUMP_FIELD(sps, pcm_enabled_flag),
      DUMP_FIELD(sps, pcm_sample_bit_depth_luma_minus1),
      DUMP_FIELD(sps, pcm_sample_bit_depth_chroma_minus1),
      DUMP_FIELD(sps, log2_min_pcm_luma_coding_block_size_minus3),
      DUMP_FIELD(sps, log2_diff_max_min_pcm_luma_coding_block_size),
      DUMP_FIELD(sps, pcm_loop_filter_disabled_flag),
      DUMP_FIELD(longTerm, long_term_ref_pics_present_flag),
      DUMP_FIELD(longTerm, num_long_term_ref_pics_sps),
  });
  // Prints each slot up to kMaxRpsPictures, whereas DumpReferenceSets stops at
  // num_long_term_ref_pics_sps. Slots past that count are not part of the stream's set.
  for (uint32_t i = 0; i < kMaxRpsPictures; ++i) {
    kSpsDump.Elements(i, {DUMP_ELEMENT(longTerm, lt_ref_pic_poc_lsb_sps, i)});
    kSpsDump.Under("").Elements(i, {DUMP_ELEMENT(longTerm, used_by_curr_pic_lt_sps_flag, i)});
  }
  // The last three fields are not HEVC syntax elements; they travel in the same structure and are
  // listed with it.
  kSpsDump.Fields({
      DUMP_FIELD(sps, sps_temporal_mvp_enabled_flag),
      DUMP_FIELD(sps, strong_intra_smoothing_enabled_flag),
      DUMP_FIELD(sps, sps_extension_flag),
      DUMP_FIELD(sps, bFWCreatesHeader),
      DUMP_FIELD(sps, header_len),
      DUMP_FIELD(sps, epc),
  });
}

// Prints the VUI fields whether or not their presence flags are set, so each value has to be read
// together with its flag. For example, sar_width and sar_height count only when
// aspect_ratio_info_present_flag is 1 and aspect_ratio_idc is 255.
void DumpVui(const HEVC_VUI_PARAMS& vui) {
  // The binding goes by position, not by name. Reordering the members of def_disp_win_offsets
  // would still compile but would print the offsets under the wrong labels.
  const auto& [left, right, top, bottom] = vui.def_disp_win_offsets;
  kSpsDump.Heading("\n----VUI----");
  kSpsDump.Under("SPSparams.VUI.")
      .Fields({
          DUMP_FIELD(vui, vui_parameters_present_flag),
          DUMP_FIELD(vui, aspect_ratio_info_present_flag),
          DUMP_FIELD(vui, aspect_ratio_idc),
          DUMP_FIELD(vui, sar_width),
          DUMP_FIELD(vui, sar_height),
          DUMP_FIELD(vui, overscan_info_present_flag),
          DUMP_FIELD(vui, video_signal_type_present_flag),
          DUMP_FIELD(vui, video_format),
          DUMP_FIELD(vui, video_full_range_flag),
          DUMP_FIELD(vui, colour_description_present_flag),
          DUMP_FIELD(vui, colour_primaries),
          DUMP_FIELD(vui, transfer_characteristics),
          DUMP_FIELD(vui, matrix_coeffs),
          DUMP_FIELD(vui, chroma_loc_info_present_flag),
          DUMP_FIELD(vui, chroma_sample_loc_type_top_field),
          DUMP_FIELD(vui, chroma_sample_loc_type_bottom_field),
          DUMP_FIELD(vui, neutral_chroma_indication_flag),
          {"field_seq_flagg", vui.field_seq_flag},
          DUMP_FIELD(vui, frame_field_info_present_flag),
          DUMP_FIELD(vui, default_display_window_flag),
          DUMP_FIELD(vui, vui_timing_info_present_flag),
          DUMP_FIELD(vui, bitstream_restriction_flag),
          DUMP_FIELD(vui, tiles_fixed_structure_flag),
          DUMP_FIELD(vui, motion_vectors_over_pic_boundaries_flag),
          DUMP_FIELD(vui, restricted_ref_pic_lists_flag),
          DUMP_FIELD(vui, min_spatial_segmentation_idc),
          DUMP_FIELD(vui, max_bytes_per_pic_denom),
          DUMP_FIELD(vui, max_bits_per_min_cu_denom),
          DUMP_FIELD(vui, log2_max_mv_length_horizontal),
          DUMP_FIELD(vui, log2_max_mv_length_vertical),
          {"default_display_window.def_disp_win_bottom_offset", bottom},
          {"default_display_window.def_disp_win_top_offset", top},
          {"default_display_window.def_disp_win_right_offset", right},
          {"default_display_window.def_disp_win_left_offset", left},
      });
}

// Prints the first part of the PPS, up to the chroma QP offsets. init_qp_minus26 is relative: 4
// means a starting QP of 30, to which each slice adds its slice_qp_delta. SetMdRounding derives
// its offsets from the same two fields.
void DumpPpsQuantiser(const HEVC_PICTURE_HEADER_PARAMS& pps) {
  kPpsDump.Heading("\n----PPS----");
  kPpsDump.Fields({
      DUMP_FIELD(pps, SizeOfStructure),
      DUMP_FIELD(pps, pps_pic_parameter_set_id),
      DUMP_FIELD(pps, pps_seq_parameter_set_id),
      DUMP_FIELD(pps, dependent_slice_segments_enabled_flag),
      DUMP_FIELD(pps, output_flag_present_flag),
      DUMP_FIELD(pps, num_extra_slice_header_bits),
      DUMP_FIELD(pps, sign_data_hiding_enabled_flag),
      DUMP_FIELD(pps, cabac_init_present_flag),
      DUMP_FIELD(pps, num_ref_idx_l0_default_active_minus1),
      DUMP_FIELD(pps, num_ref_idx_l1_default_active_minus1),
      DUMP_FIELD(pps, init_qp_minus26),
      DUMP_FIELD(pps, constrained_intra_pred_flag),
      DUMP_FIELD(pps, transform_skip_enabled_flag),
      DUMP_FIELD(pps, cu_qp_delta_enabled_flag),
      DUMP_FIELD(pps, diff_cu_qp_delta_depth),
  });
  // The size of the Cb array bounds the loop and the Cr array is read with the same index, so both
  // need the same length.
  for (uint32_t i = 0; i < std::ranges::size(pps.pps_cb_qp_offset); ++i) {
    kPpsDump.Elements(
        i, {DUMP_ELEMENT(pps, pps_cb_qp_offset, i), DUMP_ELEMENT(pps, pps_cr_qp_offset, i)});
  }
}

// Prints the rest of the PPS: prediction weights, tiles, deblocking and the extension fields. Tile
// counts are coded minus one, so 0 columns and 0 rows mean a single tile.
// transquant_bypass_enabled_flag also steers the registers: SetMdFwParams clears the skip modes
// for it, and SetMdTuning writes the bypass modes.
void DumpPpsTools(const HEVC_PICTURE_HEADER_PARAMS& pps) {
  kPpsDump.Fields({
      DUMP_FIELD(pps, pps_slice_chroma_qp_offsets_present_flag),
      DUMP_FIELD(pps, weighted_pred_flag),
      DUMP_FIELD(pps, weighted_bipred_flag),
      DUMP_FIELD(pps, transquant_bypass_enabled_flag),
      DUMP_FIELD(pps, tiles_enabled_flag),
      DUMP_FIELD(pps, entropy_coding_sync_enabled_flag),
      DUMP_FIELD(pps, num_tile_columns_minus1),
      DUMP_FIELD(pps, num_tile_rows_minus1),
      DUMP_FIELD(pps, uniform_spacing_flag),
      DUMP_FIELD(pps, loop_filter_across_tiles_enabled_flag),
      DUMP_FIELD(pps, pps_loop_filter_across_slices_enabled_flag),
      DUMP_FIELD(pps, deblocking_filter_control_present_flag),
      DUMP_FIELD(pps, deblocking_filter_override_enabled_flag),
      DUMP_FIELD(pps, pps_deblocking_filter_disabled_flag),
      DUMP_FIELD(pps, pps_beta_offset_div2),
      DUMP_FIELD(pps, pps_tc_offset_div2),
      DUMP_FIELD(pps, pps_scaling_list_data_present_flag),
      DUMP_FIELD(pps, lists_modification_present_flag),
      DUMP_FIELD(pps, log2_parallel_merge_level_minus2),
      DUMP_FIELD(pps, slice_segment_header_extension_present_flag),
      DUMP_FIELD(pps, pps_extension_flag),
      DUMP_FIELD(pps, pps_extension_6bits),
      DUMP_FIELD(pps, log2_max_transform_skip_block_size_minus2),
      DUMP_FIELD(pps, cross_component_prediction_enabled_flag),
      DUMP_FIELD(pps, chroma_qp_offset_list_enabled_flag),
      DUMP_FIELD(pps, diff_cu_chroma_qp_offset_depth),
      DUMP_FIELD(pps, chroma_qp_offset_list_len_minus1),
      DUMP_FIELD(pps, log2_sao_offset_scale_luma),
      DUMP_FIELD(pps, log2_sao_offset_scale_chroma),
      DUMP_FIELD(pps, bFWCreatesHeader),
      DUMP_FIELD(pps, header_len),
      DUMP_FIELD(pps, epc),
  });
}

}  // namespace

// Prints the host's parameters beside the settings derived from them, then the parameter sets. It
// only reads state, so the parameter sets must be filled in before the call for their dump to mean
// anything.
void CHEVCController::DebugInit(const sInitCmdInternal& cmd) const {
  // Without host parameters the function stops here, whatever the verbose word says. That also
  // leaves out the SPS and PPS groups, although those come from the controller's own members.
  if (cmd.pInVideoParams == nullptr) {
    CLogger::Print("NULL video context!!!\n");
    return;
  }
  // The bits are taken from the controller's stored verbose word, not from the copy in the host's
  // structure, which is merely printed.
  if (EncCommParams.verbose & VEXO_VERBOSE_INIT_PARAMS) {
    const VEXO_VIDEO_PARAMS& host = *cmd.pInVideoParams;
    kInitDump.Heading("----VEXO_VERBOSE_INIT_PARAMS----");
    DumpVideoParams(host);
    DumpRateParams(host.sRCParams);
    // The controller itself is passed as the sHevcSettings argument, so the second value of each
    // pair is the one the encoder will use.
    DumpTakenParams(host, *this);
    DumpFrameStructure(host);
    // These values come from the controller, not from the host. MaxPicOrderCntLsb can be checked
    // against the SPS dump: log2_max_pic_order_cnt_lsb_minus4 = 4 corresponds to 2^(4 + 4) = 256.
    kInitDump.Fields({
        DUMP_FIELD(EncCommParams, hierarchicalMode),
        DUMP_FIELD(EncCommParams, MaxPicOrderCntLsb),
        DUMP_FIELD(*this, hevc_md5_lambda),
        DUMP_FIELD(*this, hevc_bef_lambda),
        DUMP_FIELD(EncCommParams, lowerDeltaQpMode),
        DUMP_FIELD(*this, ultraFlatMbDeltaQP),
    });
  }
  // The order matters for reading: each helper prints its lines under the last heading, so
  // DumpSpsTools has to follow DumpSpsFormat, and DumpPpsTools has to follow DumpPpsQuantiser.
  if (EncCommParams.verbose & VEXO_VERBOSE_SPS_PPS) {
    kSpsDump.Heading("----VEXO_VERBOSE_SPS_PPS----");
    DumpSpsFormat(hevc_sps);
    DumpSpsTools(hevc_sps, hevc_rps.ltrps);
    DumpVui(hevc_sps.VUI);
    DumpPpsQuantiser(hevc_pps);
    DumpPpsTools(hevc_pps);
  }
}

}  // namespace vexo
