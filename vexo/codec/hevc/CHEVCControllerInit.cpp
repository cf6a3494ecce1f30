// From the host's init parameters to an HEVC stream that is ready for its first frame.
#include <algorithm>

#include "base/arithmetic.h"
#include "vexo/codec/hevc/CHEVCController.h"
#include "vexo/headers/Hevc_headers.h"
#include "vexo/pipe/CHevcPipeDma.h"

namespace vexo {
namespace {

using base::DivideRoundingUp;

// The largest picture with static areas, in macroblocks, with its rows rounded up to whole words.
constexpr uint32_t kMaxMapWidth = 256;
constexpr uint32_t kMaxMapMbs = 34560;

// A larger picture has a static-area map of half the resolution.
constexpr uint32_t kFullMapWidth = 1920;
constexpr uint32_t kFullMapHeight = 1088;

/// The slice map's 256 rows cover this many lines at one row of coding tree units each.
constexpr uint32_t kSliceMapLines = 8192;

constexpr uint32_t kHierarchicalBFrames = 3;

}  // namespace

VEXO_FW_ERROR CHEVCController::InitEncodingParameters(const sInitCmdInternal& cmd) {
  Print("+ CHEVCController::InitEncodingParameters \n");
  if (!TakeCommonSettings(cmd)) {
    return VEXO_FW_ERROR_BAD_PARAMETERS;
  }
  const auto& init = *reinterpret_cast<const sHevcInitParams*>(cmd.pInVideoParams);
  const VEXO_VIDEO_PARAMS& host = init.video;
  hevc_vps = init.VPSparams;
  hevc_sps = init.SPSparams;
  hevc_pps = init.PPSParams;
  hevc_rps = init.RPSparams;
  TakeHevcSettings(&host);
  TakeFirmwareTuning(host);
  DeriveFormat(host);
  DeriveGeometry();
  if (!TakeStaticAreaSettings(host.sRCParams)) {
    return VEXO_FW_ERROR_BAD_PARAMETERS;
  }
  TakeBuffers(cmd, CHevcPipeDma::kEntropyChannels);

  InitHevcRateControl(host);
  InitHevcFrameType(host);
  if (const VEXO_FW_ERROR status = PrepareStream(host); status != VEXO_FW_SUCCESS) {
    return status;
  }
  ppsWord_ = PpsWord();
  FinishCommonInit();
  if (slice_encoding_mode) {
    InitSliceContexts();
  }
  DebugInit(cmd);
  CHevcPipeDma::Preset(EncCommParams.bCompressedLayout);
  Print(" - CHEVCController::InitEncodingParameters\n");
  return VEXO_FW_SUCCESS;
}

void CHEVCController::TakeHevcSettings(const VEXO_VIDEO_PARAMS* pInVideoParams) {
  const VEXO_VIDEO_PARAMS& host = *pInVideoParams;
  EncCommParams.bLrmeStandAlone = host.bLrmeStandAlone;
  if (host.search_range == kSearchGlobalMotion || host.bLrmeStandAlone) {
    VRM_ASSERT(pInVideoParams->low_res_pipe_sync_mode);
    EncCommParams.bLrmeStatsExt = true;
  }
  EncCommParams.qpModOpt2 = host.sRCParams.qpModOpt2;
  EncCommParams.qpModOpt3 = host.sRCParams.qpModOpt3;
  std::ranges::transform(host.xcWorkBuffer, EncCommParams.xcWorkBuffer, base::Low32);
  EncCommParams.xcWorkBufferSize = host.xcWorkBufferSize;

  EncCommParams.gop_m = host.BFrames + 1;
  EncCommParams.refStructureMode = host.refStructureMode;
  EncCommParams.bHierarchicalRefs = host.bHierarchicalRefs;
  EncCommParams.bClosedGop = host.bClosedGOP;
  EncCommParams.numTemporalLayers = host.numTemporalLayers;
  if (host.numTemporalLayers != 0) {
    EncCommParams.numBTemporalLayers = host.numBTemporalLayers;
  }
  long_term_ref = host.long_term_ref;
  max_num_ref_frames = host.max_num_ref_frames;
  bEnableWeightedPred = host.bEnableWeightedPred != 0;
  useStitchingTask = host.useStitchingTask;
  slice_encoding_mode = host.slice_encoding_mode;
}

void CHEVCController::TakeFirmwareTuning(const VEXO_VIDEO_PARAMS& host) {
  no_bipred = host.no_bipred;
  enable_tmvp = host.enable_tmvp != 0;
  numFPCPUCand = host.numFPCPUCand;
  visible_offx = host.visible_offx;
  visible_offy = host.visible_offy;
  visible_width = host.visible_width;
  visible_height = host.visible_height;
  sao_enb_config = host.sao_enb_config;
  sao_rdd_off_offset_luma = host.sao_rdd_off_offset_luma;
  sao_rdd_off_offset_chroma = host.sao_rdd_off_offset_chroma;
  sao_eo_bo_offset_config = host.sao_eo_bo_offset_config;
  split_mode = host.split_mode;
  hevcFwTuning = host.hevcFwTuning;
  lrmeModeBits = host.lrmeModeBits;
  hostOptionB = host.hostOptionB;
  hostOptionD = host.hostOptionD;
  bQpHintMode = host.bQpHintMode;
  realTime = host.bRealTimeA || host.bRealTimeB;
  hevc_md5_lambda = hevc_bef_lambda = 0;
  std::ranges::fill(befRowLimit, 0);
  std::ranges::fill(smoothedRowLimit, 0);
  smoothRowLimit = false;
}

void CHEVCController::DeriveFormat(const VEXO_VIDEO_PARAMS& host) {
  EncCommParams.chroma_format = hevc_sps.chroma_format_idc;
  EncCommParams.input_chroma_format = InputChromaFormat(host.inputFormatWord);
  if (EncCommParams.input_chroma_format == kChromaAsCoded) {
    EncCommParams.input_chroma_format = EncCommParams.chroma_format;
  }
  VRM_ASSERT(EncCommParams.chroma_format <= EncCommParams.input_chroma_format);
  VRM_ASSERT(EncCommParams.input_chroma_format != kChromaAsCoded);

  EncCommParams.bit_depth = hevc_sps.bit_depth_luma_minus8 != 0 ? 10 : 8;
  EncCommParams.input_bit_depth = host.input_bitdepth;
  EncCommParams.max_qp_limit = 51 + 6 * (EncCommParams.bit_depth - 8);
  EncCommParams.qp_bd_offset = 6 * hevc_sps.bit_depth_luma_minus8;

  if (const uint32_t input = EncCommParams.input_chroma_format; input <= kChroma444) {
    constexpr uint32_t kNeighbourBytes[] = {0x100, 0x200, 0x200, 0x300};
    EncCommParams.source_format_code = SourceFormatCode(input, EncCommParams.input_bit_depth != 8);
    EncCommParams.chroma_nbr_factor = kNeighbourBytes[input];
  }
  EncCommParams.mb_chroma_stride =
      MBChromaStride(hevc_sps.chroma_format_idc, hevc_sps.separate_colour_plane_flag);
  EncCommParams.MaxPicOrderCntLsb =
      base::ShiftLeft(1u, hevc_sps.log2_max_pic_order_cnt_lsb_minus4 + 4);
}

void CHEVCController::DeriveGeometry() {
  sPictureFormat& format = EncCommParams;
  format.codedWidth = hevc_sps.pic_width_in_luma_samples;
  format.codedHeight = hevc_sps.pic_height_in_luma_samples;
  const uint32_t columns = DivideRoundingUp(format.codedWidth, 32);
  const uint32_t rows = DivideRoundingUp(format.codedHeight, 32);
  format.pic_width_in_mbs = 2 * columns;
  format.pic_height_in_mbs = 2 * rows;
  format.bWidthAtLeast192 = format.codedWidth >= 192;
  format.mbRowShift = format.height > kSliceMapLines ? 2 : 1;

  // The pipe takes two rows at a time, and leaves neighbours between each pair and the next.
  const uint32_t neighbours = (DivideRoundingUp(rows, 2) - 1) * columns;
  format.nbr_info_ctx_size = CHevcPipeDma::kNeighbourInfoBytes * neighbours;
  format.nbr_pixels_ctx_size = format.chroma_nbr_factor * neighbours;
}

bool CHEVCController::TakeStaticAreaSettings(const VEXO_FW_RC_PARAMS& rc) {
  if (rc.eStaticAreasLowQpSel != STATICAREAS_LOWQP_DISABLE) {
    EncCommParams.lowerDeltaQpMode = 0;
    EncCommParams.cycleIndex = 0;
    const uint64_t paddedColumns = base::AlignUp(EncCommParams.pic_width_in_mbs, 32);
    if (!rc.bEnableQPMod || paddedColumns > kMaxMapWidth ||
        paddedColumns * EncCommParams.pic_height_in_mbs > kMaxMapMbs) {
      return false;
    }
  }
  EncCommParams.bLowerQP4MbEn =
      EncCommParams.width > kFullMapWidth || EncCommParams.height > kFullMapHeight;
  return TakeAreaSettings(rc, EncCommParams.pic_width_in_mbs >> EncCommParams.bLowerQP4MbEn);
}

void CHEVCController::InitHevcRateControl(const VEXO_VIDEO_PARAMS& host) {
  sCRCInitParams& params = rateControlParams = CommonRateControlParams(host);
  if (EncCommParams.bMultiPassEnable || EncCommParams.ui32MultiPassMode != kMultiPassNone) {
    params.minQpSoftMode = params.maxQpSoftMode = 0;
  }
  params.allowFrameReordering = host.sRCParams.bAllowFrameReordering;
  params.hierarchicalB = params.allowFrameReordering && host.BFrames == kHierarchicalBFrames &&
                         EncCommParams.refStructureMode == 0;
  params.numTemporalLayers = host.numTemporalLayers;
  params.numBTemporalLayers = host.numBTemporalLayers;
  params.externalBitTarget = host.sRCParams.bExternalBitTarget;
  params.extraMinQp = bQpHintMode;
  params.realTime = realTime;
  EncCommParams.minQp = params.minQp;
  EncCommParams.maxQp = params.maxQp;
  if (!WantsRateControl()) {
    return;
  }

  CreateRateControl();
  Print("SoftMode %d, %d; Range: %d, %d; Limits %d, %d", params.minQpSoftMode, params.maxQpSoftMode,
        params.minQp, params.maxQp, params.minQp, params.maxQp);
  InitRateControl(params);
  if (hRateControl->Mode() == CRateModel::kModeLowBitRate) {
    EncCommParams.bFlatAreaAux = EncCommParams.configuredQpModulation.bFlatAreaAux = false;
  }
  EncCommParams.LowerDeltaQP = EncCommParams.rc_flag != VEXO_RC_OFF ? InitialLowerDeltaQp() : 0;
}

void CHEVCController::InitHevcFrameType(const VEXO_VIDEO_PARAMS& host) {
  EncCommParams.hierarchicalMode =
      hRateControl != nullptr ? hRateControl->getHierarchicalMode() : kHierarchyNone;
  if (frameType_.IsInitialised()) {
    return;
  }
  frameTypeParams = CommonFrameTypeParams(host);
  frameTypeParams.closedGop = host.bClosedGOP;
  frameTypeParams.numTemporalLayers = host.numTemporalLayers;
  frameTypeParams.numBTemporalLayers = host.numBTemporalLayers;
  frameTypeParams.patternMode = EncCommParams.hierarchicalMode;
  EncCommParams.adaptB_poc_delay = host.adaptB_poc_delay;
  InitFrameType(frameTypeParams, host.bEnableAdaptB);
  referenceSets_ = CHevcReferenceSets({.MaxPicOrderCntLsb = EncCommParams.MaxPicOrderCntLsb,
                                       .longTermPeriod = long_term_ref,
                                       .bHierarchicalRefs = EncCommParams.bHierarchicalRefs});
}

bool CHEVCController::CreateDpbs(const VEXO_VIDEO_PARAMS& host) {
  const auto create = [&](H265VideoEncoderDPB** dpb, bool pocMode, const char* shortage) {
    return CreateDpb(dpb, kDpbBytes, shortage, max_num_ref_frames, host, pocMode);
  };
  return create(&hHevcDPB, OrdersByPoc(), "clientBufferAvailableSize >= sizeof(*hHevcDPB)") &&
         (!EncCommParams.low_res_pipe_sync_mode ||
          create(&hHevcLrmeDPB, false, "clientBufferAvailableSize >= sizeof(*hHevcLrmeDPB)"));
}

bool CHEVCController::GenerateHeaders() {
  bitWriter_.restWriteBits(true);
  HEVC_RPS rps(&hevc_rps);
  hevc_sps.sps_video_parameter_set_id = hevc_vps.vps_video_parameter_set_id;
  if (HEVC_VPS(&hevc_vps, &bitWriter_).video_header_parameter_set_rbsp() == 0 ||
      HEVC_SPS(&hevc_sps, &bitWriter_).seq_parameter_set_rbsp(&rps) == 0) {
    return false;
  }

  // The first PPS uses the SPS's scaling lists; the others bring their own.
  HEVC_PPS pps(&hevc_pps, &bitWriter_);
  hevc_pps.pps_seq_parameter_set_id = hevc_sps.sps_seq_parameter_set_id;
  hevc_pps.pps_pic_parameter_set_id = EncCommParams.ppsIdList[0];
  hevc_pps.pps_scaling_list_data_present_flag = 0;
  Print("PPS Info: %d, %d, %d\n", EncCommParams.numPps, hevc_pps.pps_pic_parameter_set_id,
        hevc_pps.pps_seq_parameter_set_id);
  bool fits = pps.pic_parameter_set_rbsp() != 0;
  for (uint32_t i = 1; fits && i < EncCommParams.numPps; ++i) {
    hevc_pps.pps_pic_parameter_set_id = EncCommParams.ppsIdList[i];
    hevc_pps.pps_scaling_list_data_present_flag = 1;
    GenerateScalingListDataPPS();
    fits = pps.pic_parameter_set_rbsp() != 0;
    Print("pps 2 header_len bits = %d bytes = %d pps_pic_parameter_set_id = %d\n",
          hevc_pps.header_len, hevc_pps.header_len / 8, hevc_pps.pps_pic_parameter_set_id);
  }
  return fits;
}

VEXO_FW_ERROR CHEVCController::WriteHeaders(const VEXO_VIDEO_PARAMS& host) {
  if (!hevc_sps.bFWCreatesHeader != !hevc_pps.bFWCreatesHeader ||
      (hevc_sps.bFWCreatesHeader && !GenerateHeaders())) {
    return VEXO_FW_ERROR_BAD_PARAMETERS;
  }
  return DeliverHeaders(host, {{hevc_vps.header, hevc_vps.header_len},
                               {hevc_sps.header, hevc_sps.header_len},
                               {hevc_pps.header, hevc_pps.header_len}});
}

void CHEVCController::GetPicCropInfoFlag() {
  const HEVC_CONFORMANCE_WINDOW& window = hevc_sps.ConfWindowParams;
  const uint32_t format = hevc_sps.chroma_format_idc;
  const bool cropped = window.conformance_window_flag && format <= kChroma444;
  const sVisibleSize visible =
      ApplyCrop(cropped, hevc_sps.separate_colour_plane_flag ? +kChroma400 : format,
                window.conf_win_right_offset, window.conf_win_bottom_offset);

  sPictureFormat& picture = EncCommParams;
  picture.width_in_8px = cropped ? DivideRoundingUp(visible.width, 8) : visible.width / 8;
  picture.height_in_8px = cropped ? DivideRoundingUp(visible.height, 8) : visible.height / 8;
  picture.valid_mb_width = std::max<uint32_t>(visible.width / 16, 1);
  picture.valid_mb_height = std::max<uint32_t>(visible.height / 16, 1);
  picture.valid_mb_count = picture.valid_mb_width * picture.valid_mb_height;
  Print(
      "clipCropDebug: spsWidthHeight %d,%d spsCropRightBottom %d,%d validMBWidthHeight %d,%d "
      "originalMBWidthHeight %d,%d\n",
      picture.codedWidth, picture.codedHeight, window.conf_win_right_offset,
      window.conf_win_bottom_offset, picture.valid_mb_width, picture.valid_mb_height,
      picture.pic_width_in_mbs, picture.pic_height_in_mbs);
}

/// Each run is one slice, of a height that gives a frame two to four of them up to 4K.
void CHEVCController::InitSliceContexts() {
  const uint32_t mbRows = EncCommParams.pic_height_in_mbs;
  const uint32_t ctuRows = mbRows < 68 ? 10 : mbRows < 135 ? 20 : 30;
  contextHeightMB = 2 * ctuRows;
  for (uint32_t row = 0; row < sizeof(sliceContextOfRow); ++row) {
    sliceContextOfRow[row] = row / ctuRows;
  }
  Print("contextHeightMB = %d, pic_height_in_MB = %d \n", contextHeightMB, mbRows);
}

}  // namespace vexo
