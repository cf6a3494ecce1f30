// From the host's init parameters to an H.264 stream that is ready for its first frame.
#include <algorithm>

#include "base/arithmetic.h"
#include "vexo/codec/avc/CAVCController.h"
#include "vexo/headers/H264_headers.h"
#include "vexo/pipe/motion_search.h"

namespace vexo {
namespace {

using base::DivideRoundingUp;

// The largest static-area map, in cells, with its rows rounded up to whole words.
constexpr uint32_t kMaxMapWidth = 128;
// Equals 128 columns by 90 rows: 2048x1440 samples at one macroblock per cell, or 4096x2880 when a
// cell covers two by two.
constexpr uint32_t kMaxMapCells = 11520;

// Flat areas are given a lower QP only when there are bits to spare for it.
constexpr double kFlatAreaMinBpp = 0.11;
constexpr double kFlatAreaFullBpp = 0.15;

}  // namespace

// The order matters. The parameter sets are copied before DeriveFormat reads them, and the
// static-area map is sized from the macroblock counts that DeriveFormat sets. A failure returns at
// once and leaves the settings taken so far in place, so the stream must not be used after it.
VEXO_FW_ERROR CAVCController::InitEncodingParameters(const sInitCmdInternal& cmd) {
  Print(" + CAVCController::InitAvcEncodingParameters \n");
  if (!TakeCommonSettings(cmd)) {
    return VEXO_FW_ERROR_BAD_PARAMETERS;
  }
  const auto& init = *reinterpret_cast<const sAvcInitParams*>(cmd.pInVideoParams);
  const VEXO_VIDEO_PARAMS& host = init.video;
  avc_sps = init.SPSparams;
  avc_pps = init.PPSParams;
  TakeAvcSettings(host);
  DeriveFormat();
  if (!TakeStaticAreaSettings(host.sRCParams)) {
    return VEXO_FW_ERROR_BAD_PARAMETERS;
  }
  TakeBuffers(cmd, kEntropyBuffers);

  if (WantsRateControl()) {
    InitAvcRateControl(host);
  }
  InitFlatMbLowQPParams(&host.sRCParams);
  // A frame-type decision that is already running keeps its state and its delay when init comes
  // again.
  if (!frameType_.IsInitialised()) {
    EncCommParams.adaptB_poc_delay = host.adaptB_poc_delay;
    InitFrameType(CommonFrameTypeParams(host), host.bEnableAdaptB);
  }
  if (const VEXO_FW_ERROR status = PrepareStream(host); status != VEXO_FW_SUCCESS) {
    return status;
  }
  InitPictureWords();
  InitPipePrograms();
  FinishCommonInit();
  Print(" - CAVCController::InitEncodingParameters\n");
  return VEXO_FW_SUCCESS;
}

void CAVCController::TakeAvcSettings(const VEXO_VIDEO_PARAMS& host) {
  // This can only switch `selStats0` on, and the next line can only switch `selStats5` off, which
  // happens when `selStats4` is set.
  EncCommParams.selStats0 |= host.bEnableAdaptB != 0;
  EncCommParams.selStats5 &= !EncCommParams.selStats4;
  EncCommParams.MaxSubMbRectSize = host.MaxSubMbRectSize;
  EncCommParams.bAvcAuxFlag = host.bAvcAuxFlag;
  EncCommParams.skip_coeff_cancel = host.skip_coeff_cancel;
  // The upper half of this picture's address field carries a separate word for the mode-decision
  // micro-CPU.
  modeDecisionHostWord = base::High32(host.p_apsReconPictures[14].lsb);
  // H.264 reads the second-block switch as a 16-bit word, which takes in the byte behind it.
  EncCommParams.bSecondBlockEnable = host.bSecondBlockEnable != 0 || host.bSecondBlockAux != 0;
  if (EncCommParams.bUsageMode1) {
    std::ranges::fill(cavlcSliceHeaders, sCavlcSliceHeader{});
  }

  EncCommParams.bCycleBufferMode = host.sRCParams.bCycleBufferMode;
  if (EncCommParams.bCycleBufferMode) {
    // Cycle buffers and the static-area low QP exclude each other.
    VRM_ASSERT(EncCommParams.eStaticAreasLowQpSel == STATICAREAS_LOWQP_DISABLE);
    EncCommParams.cycleBuffer0 = base::Low32(host.cycleBuffer0);
    EncCommParams.cycleBuffer1 = base::Low32(host.cycleBuffer1);
    // Only the low 32 bits are kept and tested, so an address of 0x100000000 would count as
    // missing.
    VRM_ASSERT(EncCommParams.cycleBuffer0);
    VRM_ASSERT(EncCommParams.cycleBuffer1);
  }
}

// Everything here comes from the SPS. For 1920x1080 the SPS holds 119 and 67, which gives 120 by
// 68 macroblocks, a coded size of 1920x1088 and neighbour contexts of 7680 and 122880 bytes. The
// 16384-byte floor applies up to 16 columns.
void CAVCController::DeriveFormat() {
  const bool deep = avc_sps.bit_depth_luma_minus8 != 0;
  const uint32_t columns = avc_sps.pic_width_in_mbs_minus1 + 1;
  sPictureFormat& format = EncCommParams;
  format.chroma_format = format.input_chroma_format = avc_sps.chroma_format_idc;
  // Any nonzero luma depth offset is taken as 10 bits.
  format.bit_depth = deep ? 10 : 8;
  format.source_format_code = SourceFormatCode(avc_sps.chroma_format_idc, deep);

  format.pic_width_in_mbs = columns;
  // Map units are macroblock rows only in a frame-only stream.
  format.pic_height_in_mbs = avc_sps.pic_height_in_map_units_minus1 + 1;
  format.codedWidth = 16 * columns;
  format.codedHeight = 16 * format.pic_height_in_mbs;
  format.bWidthAtLeast192 = format.codedWidth >= 192;

  format.nbr_info_ctx_size = 64 * columns;
  format.nbr_pixels_ctx_size = std::max<uint32_t>(1024 * columns, 16384);
  format.mb_chroma_stride =
      MBChromaStride(avc_sps.chroma_format_idc, avc_sps.separate_colour_plane_flag);

  EncCommParams.max_qp_limit = kAvcQpCount - 1;
  // A stored 0 gives 16 frame numbers, and a stored 4 gives 256.
  EncCommParams.max_frame_num = base::ShiftLeft(1u, avc_sps.log2_max_frame_num_minus4 + 4);
}

// Returns false when the map would not fit. At one macroblock per cell, 1920x1088 pads 120 columns
// to 128 and needs 128 * 68 = 8704 cells, which fits. 3840x2160 has 240 columns and is refused,
// but with two-by-two cells it comes to the same 8704.
bool CAVCController::TakeStaticAreaSettings(const VEXO_FW_RC_PARAMS& rc) {
  EncCommParams.bLowerQP4MbEn = rc.bLowerQP4MbEn;
  const uint32_t cellSide = rc.bLowerQP4MbEn ? 2 : 1;
  const uint32_t columns = DivideRoundingUp(EncCommParams.pic_width_in_mbs, cellSide);
  const uint32_t rows = DivideRoundingUp(EncCommParams.pic_height_in_mbs, cellSide);

  if (rc.eStaticAreasLowQpSel != STATICAREAS_LOWQP_DISABLE) {
    // Rows are padded to whole 32-bit words, and the 64-bit type keeps the product from
    // overflowing.
    const uint64_t paddedColumns = base::AlignUp(columns, 32);
    if (!rc.bEnableQPMod || paddedColumns > kMaxMapWidth || paddedColumns * rows > kMaxMapCells) {
      return false;
    }
    if (rc.eStaticAreasLowQpSel == STATICAREAS_LOWQP_INLINE) {
      // The stream's own counts call a block still when two of the period's bitmaps had no
      // residual, as the static-area task and an HEVC stream's fresh maps do.
      EncCommParams.lowerDeltaQpMode = 2;
    }
    if (rc.eStaticAreasLowQpSel != STATICAREAS_LOWQP_HOST &&
        rc.ui32AverageNonDroppableFrameRate < rc.ui32ExpectedFrameRate) {
      // Whole frames per non-droppable one: 60 over 30 gives 2 and two layers, 60 over 15 gives 4
      // and three. 60 over 20 gives 3, which also gets three layers but is marked irregular.
      const uint32_t ratio =
          base::DivideOrZero(rc.ui32ExpectedFrameRate, rc.ui32AverageNonDroppableFrameRate);
      EncCommParams.miniGopActive = 1;
      EncCommParams.miniGopSize = ratio;
      EncCommParams.miniGopIrregular = ratio != 2 && ratio != 4;
      EncCommParams.miniGopLayers = ratio == 2 ? 2 : 3;
    }
  }
  return TakeAreaSettings(rc, columns);
}

void CAVCController::InitAvcRateControl(const VEXO_VIDEO_PARAMS& host) {
  CreateRateControl();
  sCRCInitParams params = CommonRateControlParams(host);
  // Any nonzero entropy mode, that is CABAC, asks for the discount.
  params.estimatedBitsDiscount = avc_pps.entropy_coding_mode_flag != 0;
  Print("laDebug: cqp %d enableStaticAreasLowQP %d", params.constantQp, params.staticAreasLowQp);
  InitRateControl(params);
  // The lower-QP delta applies only while rate control is on; with a fixed QP or none it is 0.
  EncCommParams.LowerDeltaQP = EncCommParams.rc_flag == VEXO_RC_ON ? InitialLowerDeltaQp() : 0;
}

// Sets the flat-area limits from the bits per sample. 12 Mbit/s at 1920x1088, 4:2:0 and 30 frames
// a second gives 12000000 / 94003200, about 0.128, which lies in the middle band.
void CAVCController::InitFlatMbLowQPParams(const VEXO_FW_RC_PARAMS* pRCParams) {
  sActivityState& state = EncCommParams;
  const auto set = [&state](int32_t intraLimit, int32_t interLimit, double threshold) {
    state.flatAreaParamA = intraLimit;
    state.flatAreaParamB = interLimit;
    state.avgQpDevThreshold = threshold;
  };
  set(0, 0, 51.0);
  if (EncCommParams.bFlatAreaLowQpEn) {
    constexpr double kSamplesPerPixel[] = {1.0, 1.5, 2.0, 3.0};
    // The rate is a divisor below.
    VRM_ASSERT(pRCParams->ui32ExpectedFrameRate > 0);
    const double samples =
        kSamplesPerPixel[std::min<uint32_t>(avc_sps.chroma_format_idc, kChroma444)] *
        EncCommParams.codedWidth * EncCommParams.codedHeight;
    const double bpp = pRCParams->ui32Bitrate / (samples * pRCParams->ui32ExpectedFrameRate);
    Print("flatAreaDebug init: bpp %.4f bitrate %d framerate %d\n", bpp, pRCParams->ui32Bitrate,
          pRCParams->ui32ExpectedFrameRate);
    // With too few bits the feature is switched off for the stream, yet the limits are still set.
    if (bpp < kFlatAreaMinBpp) {
      EncCommParams.bFlatAreaLowQpEn = false;
      set(16, 19, 6.0);
    } else if (bpp < kFlatAreaFullBpp) {
      // The threshold climbs in a line from 10.8 towards 14.0: 0.128 is about 0.44 of the way and
      // gives 12.2. At 0.15 it steps up to 16.0.
      const double way = (bpp - kFlatAreaMinBpp) / (kFlatAreaFullBpp - kFlatAreaMinBpp);
      set(14, 17, 10.8 + way * (14.0 - 10.8));
    } else {
      set(13, 16, 16.0);
    }
  }
  // Cleared whether or not the feature is on, so no counts from an earlier init remain.
  state.MaxSSDYForFlatAreas = state.BaseMaxSSDYForFlatAreas = 0;
  state.FlatAreasDeltaQP = state.decFlatAreasDeltaQP = 0;
  state.FlatMBBits = state.FlatMBCount = 0;
  std::ranges::fill(state.qpDeficits, 0);
}

// The pipe and the LRME each get their own picture buffer with the same settings. If the first
// cannot be created, the second is not tried.
bool CAVCController::CreateDpbs(const VEXO_VIDEO_PARAMS& host) {
  const auto create = [&](H264VideoEncoderDPB** dpb, const char* shortage) {
    return CreateDpb(dpb, kDpbBytes, shortage, avc_sps.max_num_ref_frames, host,
                     avc_sps.profile_idc, avc_sps.level_idc);
  };
  return create(&hAvcDPB, "clientBufferAvailableSize >= sizeof(*hAvcDPB)") &&
         create(&hAvcLrmeDPB, "clientBufferAvailableSize >= sizeof(*hAvcLrmeDPB)");
}

VEXO_FW_ERROR CAVCController::WriteHeaders(const VEXO_VIDEO_PARAMS& host) {
  // The negations compare the flags as truth values, so 1 and 2 agree. Either the firmware writes
  // both headers or the host supplies both.
  if (!avc_sps.bFWCreatesHeader != !avc_pps.bFWCreatesHeader) {
    return VEXO_FW_ERROR_BAD_PARAMETERS;
  }
  if (avc_sps.bFWCreatesHeader) {
    bitWriter_.restWriteBits(true);
    SPS sps(&avc_sps, &bitWriter_);
    PPS pps(&avc_pps, &bitWriter_);
    // Both go through one bit writer, SPS first, and the PPS is written with the SPS at hand. A
    // length of 0 means failure.
    if (sps.seq_parameter_set_rbsp() == 0 || pps.pic_parameter_set_rbsp(&sps) == 0) {
      return VEXO_FW_ERROR_BAD_PARAMETERS;
    }
  }
  return DeliverHeaders(
      host, {{avc_sps.header, avc_sps.header_len}, {avc_pps.header, avc_pps.header_len}});
}

void CAVCController::GetPicCropInfoFlag() {
  const H264_CROP_PARAMS& crop = avc_sps.CropParams;
  const uint32_t format = avc_sps.chroma_format_idc;
  // Monochrome and separately coded planes count as uncropped, even if the flag is set.
  const bool cropped = crop.frame_cropping_flag && format != kChroma400 && format <= kChroma444 &&
                       !avc_sps.separate_colour_plane_flag;
  const sVisibleSize visible =
      ApplyCrop(cropped, format, crop.frame_crop_right_offset, crop.frame_crop_bottom_offset);
  // Rounded up so that a partly visible macroblock counts: 1080 visible rows give 68, and 1072
  // give 67.
  EncCommParams.valid_mb_width = DivideRoundingUp(visible.width, 16);
  EncCommParams.valid_mb_height = DivideRoundingUp(visible.height, 16);
}

void CAVCController::InitPictureWords() {
  namespace picture = reg::avc::picture;
  // Each stage context gets its own copy of the words, so all must be filled before the first run.
  for (uint32_t context = 0; context < kStageContexts; ++context) {
    PictureWord(context, picture::kPictureSize) =
        NarrowPictureSizeWord(EncCommParams.codedWidth, EncCommParams.codedHeight);
    PictureWord(context, picture::kSps) = SpsWord();
    PictureWord(context, picture::kPps) = PpsWord(0);
  }
}

void CAVCController::InitPipePrograms() {
  // Bit 0 is luma and bit 1 chroma: 1 skips luma alone, 2 chroma alone and 3 both.
  recon_luma_skip_mode = EncCommParams.skip_mode & base::Bit(0);
  recon_chroma_skip_mode = EncCommParams.skip_mode & base::Bit(1);
  InitCoeffCancelCostRegs();
  SetRoundingOffsetRegs(EncCommParams.rounding_offset_mode, false);
  InitScalingListRegs();
  if (EncCommParams.enable_IPCM_in_IntraSlice) {
    Print("Disabling Intra Modes!!!!!!!!!!!!!\n");
  }
  // Narrows the defaults that SetCodecDefaults put in the table, so it must come after them and
  // after the settings are taken.
  modeDecisionTable.Restrict(EncCommParams);
}

}  // namespace vexo
