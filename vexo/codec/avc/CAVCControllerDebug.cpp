// The dumps of an H.264 stream's parameters that the host's `verbose` word asks for.
#include "vexo/codec/CDump.h"
#include "vexo/codec/avc/CAVCController.h"

namespace vexo {
namespace {

using vrm::CLogger;

// Prints a stream's settings, buffer addresses and parameter sets as text, each group under its
// own bit of the `verbose` word. DebugInit tests the bits and calls the dump functions, which read
// their argument and change nothing. Plain members go through CDump under a shared prefix, and
// lines that need a legend or an index go straight to CLogger. FinishInit is what calls DebugInit,
// so the values are those that init has settled on.
constexpr CDump kSpsDump("SPSparams.", " ", "\n");

void DumpInitParams(const sCommonParams& params) {
  CLogger::Print("----VEXO_VERBOSE_INIT_PARAMS----\n");
  CDump("", ": ", "\n")
      .Fields({DUMP_FIELD(params, width),
               DUMP_FIELD(params, height),
               {"number of slices", params.slices_per_frame}});
  // The legends here and below are fixed text beside the raw value, so a change to what a value
  // means must be made in the string as well.
  CLogger::Print("rate control flag: %d(0: VEXO_RC_OFF, 1: VEXO_RC_ON, 2: VEXO_RC_FIXQP)\n",
                 params.rc_flag);
  CLogger::Print("skip mode: %d (0: normal, 1: natural skip, 2: adaptive)\n", params.skip_mode);
  CLogger::Print(
      "DCT coefficient cancellation mode: %d (0: normal, 1: natural skip, 2: adaptive)\n",
      params.qcoeff_cancel);
  // The value is a code and not a distance, and a larger code means a smaller window: 0 searches
  // 192 samples to each side and 2 only 64.
  CLogger::Print(
      "search range: %d(0 : +/-192H by +/-96V, 1 : +/-128H by +/-64V, 2 : +/-64H by +/-32V)\n",
      params.search_range);
  // A nonzero value means that the intra modes are off, although the member's name speaks of
  // enabling; InitPipePrograms logs the same flag as "Disabling Intra Modes".
  CLogger::Print(
      "Disable all intra modes in intra slices: %d(i.e., code macro-blocks in I slices as "
      "I_PCM).\n",
      params.enable_IPCM_in_IntraSlice);
}

// Takes just the address part of EncCommParams, to which the caller's argument converts.
void DumpBuffers(const sBufferAddresses& buffers) {
  CLogger::Print("----VEXO_VERBOSE_BUFFERS----\n");
  // These are the addresses that TakeTranscodeOutput compares with the host's when a frame has no
  // buffer of its own, so a mismatch there can be looked up here by index.
  for (uint32_t i = 0; i < kOutputBuffers; ++i) {
    CLogger::Print("p_apsCoded[%d]:%08x\n", i, buffers.bitstream_addr_dst[i]);
    CLogger::Print("p_apsCodedSize[%d]:0x%x\n", i, buffers.p_apsCodedSize[i]);
    CLogger::Print("p_apscoded_dataHeader[%d]:%08x\n", i, buffers.p_apscoded_dataHeader[i]);
  }
  // Prints the first address of each picture only.
  for (uint32_t i = 0; i < VEXOVIDEOENCODER_MaxDpbSize; ++i) {
    CLogger::Print("p_apsReconPictures[%d][0]:%08x\n", i, buffers.p_apsReconPictures[i][0]);
  }
  // The first index is the entropy buffer and the second the stage context, so a buffer's contexts
  // come out together.
  for (uint32_t i = 0; i < kEntropyBuffers; ++i) {
    for (uint32_t j = 0; j < kStageContexts; ++j) {
      CLogger::Print("p_apsCavlc[%d][%d]:%08x\n", i, j, buffers.encoder_addr_entropy[i][j]);
    }
  }
  CLogger::Print("p_apsSrcNbrInfo:%08x\n", buffers.encoder_addr_src_nbr_info);
  CLogger::Print("p_apsSrcNbrPixels:%08x\n", buffers.encoder_addr_src_nbr_pixels);
  CLogger::Print("p_apsSrcNbrData:%08x\n", buffers.encoder_addr_src_nbr_data);
}

void DumpSps(const H264_SEQUENCE_HEADER_PARAMS& sps) {
  kSpsDump.Heading("----SPS----");
  CLogger::Print("SPS header length:%d\n", sps.header_len);
  // Members are printed as stored, with their offset still taken off: a `bit_depth_luma_minus8` of
  // 2 is a depth of 10 bits.
  kSpsDump.Fields({
      DUMP_FIELD(sps, profile_idc),
      DUMP_FIELD(sps, level_idc),
      DUMP_FIELD(sps, constraint_set0_flag),
      DUMP_FIELD(sps, constraint_set1_flag),
      DUMP_FIELD(sps, constraint_set2_flag),
      DUMP_FIELD(sps, constraint_set3_flag),
      DUMP_FIELD(sps, constraint_set4_flag),
      DUMP_FIELD(sps, constraint_set5_flag),
      DUMP_FIELD(sps, seq_parameter_set_id),
      DUMP_FIELD(sps, chroma_format_idc),
      DUMP_FIELD(sps, separate_colour_plane_flag),
      DUMP_FIELD(sps, bit_depth_luma_minus8),
      DUMP_FIELD(sps, bit_depth_chroma_minus8),
      DUMP_FIELD(sps, qpprime_y_zero_transform_bypass_flag),
      DUMP_FIELD(sps, scaling_matrix),
      DUMP_FIELD(sps, seq_scaling_matrix_present_flag),
  });
  // `sizeof` serves as the element count, which holds only while an element is one byte; a wider
  // type would take the loop past the end.
  for (uint32_t i = 0; i < sizeof(sps.seq_scaling_list_present_flag); ++i) {
    kSpsDump.Elements(i, {DUMP_ELEMENT(sps, seq_scaling_list_present_flag, i)});
  }
  // A `pic_width_in_mbs_minus1` of 119 stands for 120 macroblocks, or 1920 luma samples.
  kSpsDump.Fields({
      DUMP_FIELD(sps, log2_max_frame_num_minus4),
      DUMP_FIELD(sps, pic_order_cnt_type),
      DUMP_FIELD(sps, log2_max_pic_order_cnt_lsb_minus4),
      DUMP_FIELD(sps, max_num_ref_frames),
      DUMP_FIELD(sps, gaps_in_frame_num_value_allowed_flag),
      DUMP_FIELD(sps, pic_width_in_mbs_minus1),
      DUMP_FIELD(sps, pic_height_in_map_units_minus1),
      DUMP_FIELD(sps, frame_mbs_only_flag),
      DUMP_FIELD(sps, direct_8x8_inference_flag),
  });
}

// The VUI members are printed even when `vui_parameters_present_flag` is 0, so read that line
// first.
void DumpDisplay(const H264_SEQUENCE_HEADER_PARAMS& sps) {
  kSpsDump.Heading("\n----VUI----");
  kSpsDump.Fields({
      DUMP_FIELD(sps, VUI.vui_parameters_present_flag),
      DUMP_FIELD(sps, VUI.video_format),
      DUMP_FIELD(sps, VUI.video_full_range_flag),
      DUMP_FIELD(sps, VUI.colour_primaries),
      DUMP_FIELD(sps, VUI.transfer_characteristics),
      DUMP_FIELD(sps, VUI.matrix_coefficients),
  });
  kSpsDump.Heading("\n----CropParams----");
  // The offsets are in crop units, not samples: in a frame-only 4:2:0 stream a bottom offset of 4
  // hides 8 rows. `frame_cropping_flag` is not among the lines, so a nonzero offset alone does not
  // show that a crop applies.
  kSpsDump.Under("").Fields({
      DUMP_FIELD(sps, CropParams.frame_crop_left_offset),
      DUMP_FIELD(sps, CropParams.frame_crop_right_offset),
      DUMP_FIELD(sps, CropParams.frame_crop_top_offset),
      DUMP_FIELD(sps, CropParams.frame_crop_bottom_offset),
  });
}

void DumpPps(const H264_PICTURE_HEADER_PARAMS& pps) {
  constexpr CDump kDump = kSpsDump.Under("PPSParams.");
  kDump.Heading("\n----PPS----");
  CLogger::Print("PPS header length:%d\n", pps.header_len);
  // A `pic_init_qp_minus26` of 0 means a starting QP of 26.
  kDump.Fields({
      DUMP_FIELD(pps, pic_parameter_set_id),
      DUMP_FIELD(pps, seq_parameter_set_id),
      DUMP_FIELD(pps, entropy_coding_mode_flag),
      DUMP_FIELD(pps, num_slice_groups_minus1),
      DUMP_FIELD(pps, num_ref_idx_l0_default_active_minus1),
      DUMP_FIELD(pps, num_ref_idx_l1_default_active_minus1),
      DUMP_FIELD(pps, weighted_pred_flag),
      DUMP_FIELD(pps, weighted_bipred_idc),
      DUMP_FIELD(pps, pic_init_qp_minus26),
      DUMP_FIELD(pps, pic_init_qs_minus26),
  });
  // One index serves both arrays, so the second must have at least as many elements as the first.
  for (uint32_t i = 0; i < std::ranges::size(pps.chroma_qp_index_offset); ++i) {
    kDump.Elements(i, {DUMP_ELEMENT(pps, chroma_qp_index_offset, i),
                       DUMP_ELEMENT(pps, second_chroma_qp_index_offset, i)});
  }
  kDump.Fields({
      DUMP_FIELD(pps, deblocking_filter_control_present_flag),
      DUMP_FIELD(pps, constrained_intra_pred_flag),
      DUMP_FIELD(pps, redundant_pic_cnt_present_flag),
      DUMP_FIELD(pps, transform_8x8_mode_flag),
      DUMP_FIELD(pps, pic_scaling_matrix_present_flag),
  });
}

}  // namespace

void CAVCController::DebugInit() const {
  // The bits are independent, and a host that sets several gets the dumps in this order.
  if (EncCommParams.verbose & VEXO_VERBOSE_INIT_PARAMS) {
    DumpInitParams(EncCommParams);
  }
  if (EncCommParams.verbose & VEXO_VERBOSE_BUFFERS) {
    DumpBuffers(EncCommParams);
  }
  if (EncCommParams.verbose & VEXO_VERBOSE_SPS_PPS) {
    CLogger::Print("----VEXO_VERBOSE_SPS_PPS----\n");
    DumpSps(avc_sps);
    DumpDisplay(avc_sps);
    DumpPps(avc_pps);
  }
}

}  // namespace vexo
