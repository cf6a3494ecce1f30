// The settings that both codecs take from the host's video parameters in the same way.
#include <algorithm>

#include "vexo/codec/CVEXOCommonController.h"

namespace vexo {
namespace {

using base::Bit;
using base::Low32;

constexpr int32_t kDefaultMultiPassParamC = 6;
constexpr int32_t kDefaultMultiPassFlags = kMultiPassSceneDeviation | kMultiPassPeakTimes4;

/// An all-intra picture with a longer side than this is not reconstructed.
constexpr uint32_t kLargestReconstructedSide = 4096;

/// A limit above this many motion vectors for two macroblocks can never be met.
constexpr uint32_t kMostMvsLimited = 16;

void TakeMultiPass(const VEXO_VIDEO_PARAMS& host, sRateSettings* settings) {
  settings->bMultiPassEnable = host.bMultiPassEnable;
  settings->ui32MultiPassMode = host.ui32MultiPassMode;
  settings->iMultiPassParamA = host.iMultiPassParamA;
  settings->iMultiPassParamB = host.iMultiPassParamB;
  settings->iMultiPassParamC =
      host.iMultiPassParamC < 0 ? kDefaultMultiPassParamC : host.iMultiPassParamC;
  settings->ui32MultiPassFlags =
      host.ui32MultiPassFlags < 0 ? kDefaultMultiPassFlags : host.ui32MultiPassFlags;
  if (host.bMultiPassEnable && host.ui32MultiPassMode == kMultiPassFirst &&
      host.iMultiPassParamA >= 0 && host.iMultiPassParamB >= 0) {
    settings->ui32MultiPassMode = kMultiPassConstantQp;
  }
}

void TakeRateSettings(const VEXO_VIDEO_PARAMS& host, sRateSettings* settings) {
  const VEXO_FW_RC_PARAMS& rc = host.sRCParams;
  settings->rc_flag = rc.ui32RCFlag;
  settings->idr_period = rc.ui32IdrPeriod;
  settings->ui32ExpectedFrameRate = rc.ui32ExpectedFrameRate;
  settings->ui32InitialQpI = rc.ui32InitialQpI;
  settings->ui32InitialQpP = rc.ui32InitialQpP;
  settings->ui32InitialQpB = rc.ui32InitialQpB;
  settings->bUseCAVLCBits = rc.bUseCAVLCBits;
  settings->bUseFrameDrop = rc.bUseFrameDrop;
  settings->bDataRateLimitMode = host.bDataRateLimitMode;
  settings->RealTimeClient = rc.RealTimeClient != 0;
  settings->bEnableQPModChroma = rc.bEnableQPModChroma;
  settings->bEnableLamdaMod = rc.bEnableLamdaMod;
  settings->qpModOpt4 = rc.qpModOpt4;
  settings->bEnableQPModRefresh = rc.bEnableQPModRefresh;
}

void TakeStatisticsSelection(uint32_t flags, sCodingTools* tools) {
  tools->selStats0 = flags & Bit(0);
  tools->selStats1 = flags & Bit(1);
  tools->selStats2 = flags & Bit(2);
  tools->selStats3 = flags & Bit(3);
  tools->selStats4 = flags & Bit(4);
  tools->selStats5 = flags & Bit(5);
  tools->selStats27 = flags & Bit(27);
}

void TakeModes(const VEXO_VIDEO_PARAMS& host, sCodingTools* tools) {
  if (host.MaxMvsPer2Mb != 0) {
    tools->bLimitMvsPer2Mb = host.MaxMvsPer2Mb <= kMostMvsLimited;
  }
  tools->bDisableIntra4x4 = host.bDisableIntra4x4;
  tools->bDisableIntra8x8 = host.bDisableIntra8x8;
  tools->bDisableIntra16x16 = host.bDisableIntra16x16;
  tools->disable_skip_mode = host.disable_skip_mode;
  tools->disable_intra_mode = host.disable_intra_mode;
  tools->enable_IPCM_in_IntraSlice = host.enable_IPCM_in_IntraSlice;
  tools->bSkipThrdEn = host.bSkipThrdEn;
  tools->mode_8x8_transform = host.mode_8x8_transform;
  tools->skip_mode = host.skip_mode;
  tools->qcoeff_cancel = host.qcoeff_cancel;
  tools->rounding_offset_mode = host.rounding_offset_mode;
  tools->configuredSearchRange = tools->search_range = host.search_range;

  const VEXO_FW_RC_PARAMS& rc = host.sRCParams;
  tools->ME_FullPelLambda = rc.ME_FullPelLambda;
  tools->ME_SubPelLambda = rc.ME_SubPelLambda;
  tools->ME_LowResLambda = rc.ME_LowResLambda;
  tools->MD_InterLambda = rc.MD_InterLambda;
  tools->MD_IntraLambda = rc.MD_IntraLambda;
  tools->MD_IntraOffset = rc.MD_IntraOffset;
  tools->roiParams = rc.roiParams;
}

void TakePipeSettings(const VEXO_VIDEO_PARAMS& host, sCodingTools* tools) {
  tools->bEnableFwOverride = host.bEnableFwOverride;
  tools->bEnableMBInputCtrl = host.bEnableMBInputCtrl;
  tools->bEnableContextSwitchInTheMiddleOfAFrame = host.bEnableContextSwitchInTheMiddleOfAFrame;
  tools->bDisableBinCountsInNALunitCheck = host.bDisableBinCountsInNALunitCheck;
  tools->low_res_pipe_sync_mode = host.low_res_pipe_sync_mode;
  tools->bLargeIntraMode = host.sRCParams.ui32IdrPeriod == 1 &&
                           std::max(host.ui32Width, host.ui32Height) > kLargestReconstructedSide;
  tools->bSecondBlockEnable = host.bSecondBlockEnable;
  tools->bSecondBlockAux = host.bSecondBlockAux;
  tools->lrmeFetchMode = host.lrmeFetchMode;
  tools->bUsageMode1 = host.sRCParams.usageMode == 1;
  std::ranges::copy(host.ppsIdList, tools->ppsIdList);
  tools->numPps = host.numPps;
}

void TakePictureFormat(const VEXO_VIDEO_PARAMS& host, sPictureFormat* format) {
  format->width = host.ui32Width;
  format->height = host.ui32Height;
  format->inputFormatWord = host.inputFormatWord;
  format->pix_pck = host.pix_pck;
  format->bCompressedLayout = host.bCompressedLayout;
  format->compressionParam = host.compressionParam;
}

}  // namespace

bool CVEXOCommonController::TakeCommonSettings(const sInitCmdInternal& cmd) {
  const VEXO_VIDEO_PARAMS* const pInVideoParams = cmd.pInVideoParams;
  if (pInVideoParams == nullptr) {
    vrm::CLogger::Print("NULL video context!!!\n");
    return false;
  }
  VRM_ASSERT_TEXT(
      !pInVideoParams->bEnableFwOverride || !pInVideoParams->bEnableMBInputCtrl,
      "(pInVideoParams->bEnableFwOverride==0) || (pInVideoParams->bEnableMBInputCtrl==0)");
  const VEXO_VIDEO_PARAMS& host = *pInVideoParams;

  EncCommParams.client_id = cmd.client_id;
  EncCommParams.fastSimFlags = cmd.fastSimFlags;
  EncCommParams.verbose = host.verbose;
  TakeMultiPass(host, &EncCommParams);
  TakeRateSettings(host, &EncCommParams);
  TakeStatisticsSelection(host.EnableSelStatsFlags, &EncCommParams);
  TakeModes(host, &EncCommParams);
  TakePipeSettings(host, &EncCommParams);
  TakePictureFormat(host, &EncCommParams);

  EncCommParams.bEnableQPMod = host.sRCParams.bEnableQPMod;
  EncCommParams.qpModOpt1 = host.sRCParams.qpModOpt1;
  EncCommParams.eStaticAreasLowQpSel = host.sRCParams.eStaticAreasLowQpSel;
  EncCommParams.mcpuTable = &EncCommParams.roiParams;
  EncCommParams.prev_frame_sum_of_variance = 0;
  EncCommParams.prevSecondVarSum = EncCommParams.prevVarMax = EncCommParams.prevVarMin = 0;
  EncCommParams.MarkFirstFrame();
  return host.numPps <= VEXO_MAX_NUMBER_OF_PPS;
}

bool CVEXOCommonController::TakeAreaSettings(const VEXO_FW_RC_PARAMS& rc,
                                             uint32_t mapWidthInCells) {
  EncCommParams.staticMapWordsPerRow = base::DivideRoundingUp(mapWidthInCells, 32);
  EncCommParams.bFlatAreaLowQpEn = rc.bFlatAreaLowQpEn;
  EncCommParams.bFlatAreaAux = rc.bFlatAreaLowQpEn && rc.bFlatAreaAux && EncCommParams.IsHevc();
  EncCommParams.bExtremeLumaQPModEn = rc.bFlatAreaLowQpEn && rc.bPerceptualQualityOptimization;
  EncCommParams.configuredQpModulation = EncCommParams;
  return !rc.bFlatAreaLowQpEn ||
         (rc.ui32RCFlag == VEXO_RC_ON && rc.bEnableQPMod && !rc.bEnableQPModRefresh);
}

void CVEXOCommonController::TakeBuffers(const sInitCmdInternal& cmd, uint32_t entropyBuffers) {
  const VEXO_VIDEO_PARAMS& host = *cmd.pInVideoParams;
  sBufferAddresses& buffers = EncCommParams;
  for (uint32_t i = 0; i < kMaxFrameBuffers; ++i) {
    buffers.p_apsReconPictures[i][0] = Low32(host.p_apsReconPictures[i].msb);
    buffers.p_apsReconPictures[i][1] = Low32(host.p_apsReconPictures[i].lsb);
  }
  std::ranges::transform(host.p_apsCoded, buffers.bitstream_addr_dst, Low32);
  std::ranges::copy(host.p_apsCodedSize, buffers.p_apsCodedSize);
  std::ranges::transform(host.p_apscoded_dataHeader, buffers.p_apscoded_dataHeader, Low32);

  // Without overlap the pipe never writes while the transcode reads, so the contexts share.
  for (uint32_t i = 0; i < entropyBuffers; ++i) {
    for (uint32_t context = 0; context < kStageContexts; ++context) {
      const uint32_t own = cmd.isOverlapEnabled ? context : 0;
      buffers.encoder_addr_entropy[i][context] = Low32(host.p_apsCavlc[i][own]);
      buffers.p_apsCavlcSize[i][context] = host.p_apsCavlcSize[i][own];
    }
  }
  TakeNeighbourBuffers(host.p_apsSrcNbrInfo, host.p_apsSrcNbrPixels);
  buffers.encoder_addr_src_nbr_data = buffers.encoder_addr_dst_nbr_data =
      Low32(host.p_apsSrcNbrData);
}

void CVEXOCommonController::TakeNeighbourBuffers(uint64_t info, uint64_t pixels) {
  EncCommParams.encoder_addr_src_nbr_info = EncCommParams.encoder_addr_dst_nbr_info = Low32(info);
  EncCommParams.encoder_addr_src_nbr_pixels = EncCommParams.encoder_addr_dst_nbr_pixels =
      Low32(pixels);
}

sVisibleSize CVEXOCommonController::ApplyCrop(bool cropped, uint32_t chromaFormat, uint32_t right,
                                              uint32_t bottom) {
  const uint32_t unitX = chromaFormat == kChroma420 || chromaFormat == kChroma422 ? 2 : 1;
  const uint32_t unitY = chromaFormat == kChroma420 ? 2 : 1;
  const uint32_t columns = cropped ? unitX * right : 0;
  const uint32_t lines = cropped ? unitY * bottom : 0;
  EncCommParams.crop_enabled = cropped;
  EncCommParams.crop_flags = (columns % 16 != 0 ? Bit(0) : 0) | (lines % 16 != 0 ? Bit(1) : 0);
  return {EncCommParams.codedWidth - columns, EncCommParams.codedHeight - lines};
}

uint32_t CVEXOCommonController::MBChromaStride(uint32_t chroma_format_idc,
                                               uint32_t separate_colour_plane_flag) {
  constexpr uint32_t kSamples[] = {0, 8 * 8, 8 * 16, 16 * 16};
  return chroma_format_idc <= kChroma444 && separate_colour_plane_flag != 1
             ? kSamples[chroma_format_idc]
             : 0;
}

uint32_t CVEXOCommonController::SourceFormatCode(uint32_t chromaFormat, bool deep) {
  constexpr uint32_t k420 = 0x14;
  constexpr uint32_t k422 = 0x12;
  constexpr uint32_t k444 = 0x16;
  return (chromaFormat == kChroma422 ? k422 : chromaFormat == kChroma444 ? k444 : k420) + deep;
}

}  // namespace vexo
