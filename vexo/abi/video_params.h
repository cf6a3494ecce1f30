// The settings of one stream, as the host sends them in an init or reset command. Addresses are
// the hardware's; only their low 32 bits are used.
#pragma once

#include <cstdint>

#include "base/layout.h"
#include "vexo/abi/types.h"

namespace vexo {

/// A reconstruction buffer. Chroma follows luma in both planes.
struct sFrameBufferAddress {
  uint64_t msb;  // the main plane
  uint64_t lsb;  // the extension plane: the low bits of 10-bit video, or compression headers
};

/// Tuning that the H.264 micro-CPUs take as it stands.
struct sMcpuTable {
  uint8_t common[208];  // for intra estimation, mode decision and luma reconstruction
  uint8_t motionEstimation[1252];
};
ASSERT_SIZE(sMcpuTable, 1460);

/// Replaces the sample-adaptive-offset registers whose bit is set in `mask`.
struct sHevcFwTuning {
  uint32_t mask;
  uint32_t values[14];
};
ASSERT_SIZE(sHevcFwTuning, 60);

struct VEXO_FW_RC_PARAMS {
  uint32_t ui32Bitrate;                      // bits per second
  uint32_t ui32IdrPeriod;                    // frames; 1 = all intra
  uint32_t ui32MaxKeyFrameIntervalDuration;  // 100 us units; 0 = none
  uint8_t bAllowFrameReordering;
  uint32_t TotalNumberOfFrames;
  uint32_t ui32AverageNonDroppableFrameRate;
  uint32_t ui32ExpectedFrameRate;
  eRateControlFlag ui32RCFlag;
  uint8_t bEnableQPMod;
  uint8_t bEnableQPModChroma;
  uint8_t bEnableLamdaMod;
  uint8_t qpModOpt1;         // modulation by block activity
  uint8_t qpModOpt2;         // de-ringing scale
  uint8_t qpModOpt3;         // handed to the micro-CPUs
  uint8_t bCycleBufferMode;  // H.264: each frame leaves per-macroblock flags for the next
  uint8_t qpModOpt4;         // intra refresh, with the micro-CPUs' variant programs
  uint8_t bEnableQPModRefresh;
  uint8_t bUseCAVLCBits;  // account the pipe's estimate instead of waiting for the coded size
  uint8_t bUseFrameDrop;
  uint8_t bFlatAreaLowQpEn;
  uint8_t bFlatAreaAux;
  uint8_t bPerceptualQualityOptimization;
  uint8_t bLowerQP4MbEn;  // H.264: one static-area cell per 2 x 2 macroblocks
  eStaticAreasLowQp eStaticAreasLowQpSel;
  uint32_t RealTimeClient;
  uint32_t SoftMinQP;
  uint32_t SoftMaxQP;
  uint32_t ui32MinQpSoftMode;
  uint32_t ui32MaxQpSoftMode;
  uint32_t ME_FullPelLambda;  // the lambdas are factors in 1/1024
  uint32_t ME_SubPelLambda;
  uint32_t ME_LowResLambda;
  uint32_t MD_InterLambda;
  uint32_t MD_IntraLambda;
  uint32_t MD_IntraOffset;
  uint32_t usageMode;  // 1: H.264 slice headers are prepared one by one
  uint32_t ui32InitialQpI;
  uint32_t ui32InitialQpP;
  uint32_t ui32InitialQpB;
  sMcpuTable roiParams;
  int32_t RefSpacingP;
  int32_t RefSpacingB0;
  int32_t RefSpacingB1;
  uint32_t reserved;
  uint8_t bExternalBitTarget;
};
ASSERT_OFFSET(VEXO_FW_RC_PARAMS, TotalNumberOfFrames, 0x10);
ASSERT_OFFSET(VEXO_FW_RC_PARAMS, ui32RCFlag, 0x1C);
ASSERT_OFFSET(VEXO_FW_RC_PARAMS, bUseCAVLCBits, 0x29);
ASSERT_OFFSET(VEXO_FW_RC_PARAMS, eStaticAreasLowQpSel, 0x30);
ASSERT_OFFSET(VEXO_FW_RC_PARAMS, usageMode, 0x60);
ASSERT_OFFSET(VEXO_FW_RC_PARAMS, roiParams, 0x70);
ASSERT_OFFSET(VEXO_FW_RC_PARAMS, RefSpacingP, 0x624);
ASSERT_OFFSET(VEXO_FW_RC_PARAMS, bExternalBitTarget, 0x634);

/// Bits of `verbose`: which dumps the firmware logs.
enum eVerbose : uint32_t {
  VEXO_VERBOSE_SPS_PPS = 1u << 1,
  VEXO_VERBOSE_SLICE = 1u << 2,
  VEXO_VERBOSE_BUFFERS = 1u << 3,
  VEXO_VERBOSE_INIT_PARAMS = 1u << 4,
  VEXO_VERBOSE_TRANSCODE = 1u << 5,
  VEXO_VERBOSE_STATS = 1u << 7,
  VEXO_VERBOSE_RPS = 1u << 9,
};

constexpr eChromaFormat InputChromaFormat(uint32_t inputFormatWord) {
  return static_cast<eChromaFormat>((inputFormatWord >> 2) & 7);
}

/// 0 none, 1 full to video range, 2 video to full range, 3 custom.
constexpr uint32_t InputRangeConversion(uint32_t inputFormatWord) {
  return (inputFormatWord >> 5) & 3;
}

/// The part that both codecs share. The parameter-set records follow it in the command.
struct VEXO_VIDEO_PARAMS {
  uint32_t ui32Width;
  uint32_t ui32Height;
  uint32_t EnableSelStatsFlags;  // selects optional statistics
  uint8_t bEnableFwOverride;     // every frame brings per-block decisions
  uint8_t bEnableMBInputCtrl;    // not together with the former
  uint8_t bEnableContextSwitchInTheMiddleOfAFrame;
  uint8_t bDisableBinCountsInNALunitCheck;
  uint32_t MaxMvsPer2Mb;  // 0 = no limit
  uint32_t MaxSubMbRectSize;
  uint32_t BFrames;
  uint8_t bClosedGOP;
  uint8_t bEnableAdaptB;
  uint32_t LowDelay;

  sFrameBufferAddress p_apsReconPictures[kMaxFrameBuffers];
  uint64_t p_apsLowResPictures[kMaxFrameBuffers];
  uint64_t p_apsLowResResults[2][kLowResResultBuffers];  // the second set in the separate mode
  uint8_t reserved0[0x80];
  uint64_t p_apsCoded[kOutputBuffers];
  uint32_t p_apsCodedSize[kOutputBuffers];
  uint64_t xcWorkBuffer[2];  // HEVC: one for each entropy engine
  uint32_t xcWorkBufferSize;
  uint64_t p_apscoded_dataHeader[kOutputBuffers];
  uint8_t reserved1[0x3C18];
  uint64_t p_apsColocated[kMaxFrameBuffers];
  uint64_t cycleBuffer0;
  uint64_t cycleBuffer1;
  uint64_t p_apsSrcNbrInfo;
  uint64_t p_apsSrcNbrPixels;
  uint64_t p_apsSrcNbrData;
  uint64_t p_apsCavlc[kEntropyBuffers][kStageContexts];  // between pipe and transcode
  uint8_t reserved2[0x40];
  uint32_t p_apsCavlcSize[kEntropyBuffers][kStageContexts];
  uint8_t reserved3[0x20];
  uint64_t headerBufferAddr;  // receives the parameter sets
  uint32_t headerBufferSize;
  uint32_t verbose;  // eVerbose

  uint8_t bDisableIntra4x4;
  uint8_t bDisableIntra8x8;
  uint8_t bDisableIntra16x16;
  uint8_t bRestrictInter4x4;
  eSearchRange search_range;
  uint8_t disable_skip_mode;
  uint8_t disable_intra_mode;
  uint8_t enable_IPCM_in_IntraSlice;
  uint8_t bAvcAuxFlag;
  uint8_t bSkipThrdEn;
  uint8_t no_bipred;
  uint8_t pix_pck;                 // how source samples are packed
  uint8_t low_res_pipe_sync_mode;  // the LRME runs as a stage of its own, ahead of the pipe
  uint8_t bSecondBlockEnable;      // use the second motion-search block too
  uint8_t bSecondBlockAux;         // reload the micro-CPU programs for every frame
  uint32_t mode_8x8_transform;     // 0 only 4x4, 1 only 8x8, 2 both
  uint16_t skip_mode;              // 0 normal, 1 natural skip, 2 adaptive
  uint16_t skip_coeff_cancel;
  uint16_t qcoeff_cancel;
  uint32_t enable_tmvp;
  uint32_t numFPCPUCand;
  uint32_t visible_offx;
  uint32_t visible_offy;
  uint32_t visible_width;  // 0 = the coded size
  uint32_t visible_height;
  uint32_t sao_enb_config;
  uint32_t sao_rdd_off_offset_luma;
  uint32_t sao_rdd_off_offset_chroma;
  uint32_t sao_eo_bo_offset_config;
  uint32_t input_bitdepth;
  uint32_t ltr_refidx;
  uint32_t long_term_ref;       // period of long-term references; 0 = none
  uint32_t max_num_ref_frames;  // HEVC; H.264 takes its SPS's
  uint32_t rounding_offset_mode;
  uint32_t split_mode;
  uint32_t bEnableWeightedPred;
  uint32_t refStructureMode;  // 0 lets three B frames form a hierarchy
  sHevcFwTuning hevcFwTuning;
  uint8_t reserved4;
  uint8_t bCompressedLayout;  // of the reference pictures
  uint8_t compressionParam;
  uint8_t useStitchingTask;  // HEVC: join the engines' output while they still run
  uint32_t ppsIdList[VEXO_MAX_NUMBER_OF_PPS];
  uint32_t numPps;
  uint8_t slice_encoding_mode;  // HEVC: code frames in several runs and notify after each
  uint32_t inputFormatWord;     // see InputChromaFormat and InputRangeConversion
  uint16_t numTemporalLayers;
  uint16_t numBTemporalLayers;
  uint8_t bHierarchicalRefs;  // each slice carries its own reference picture set
  uint8_t bLrmeStandAlone;
  uint8_t lrmeModeBits;
  uint8_t hostOptionB;
  uint16_t lrmeFetchMode;  // bits 0-1 for luma, the rest for chroma
  uint8_t reserved5[10];
  uint8_t xc_pipe_sync_mode;
  uint8_t reserved6;
  uint8_t bDataRateLimitMode;
  uint8_t bQpHintMode;
  uint8_t reserved7[0x18];
  uint8_t bRealTimeA;
  uint8_t bRealTimeB;
  uint32_t adaptB_poc_delay;
  uint8_t bMultiPassEnable;
  eMultiPassMode ui32MultiPassMode;
  int32_t iMultiPassParamA;    // constant QP of a first pass; negative = none
  int32_t iMultiPassParamB;    // its quantiser mode; negative = none
  int32_t iMultiPassParamC;    // negative = default
  int32_t ui32MultiPassFlags;  // negative = default
  uint8_t hostOptionD;

  VEXO_FW_RC_PARAMS sRCParams;
};
ASSERT_OFFSET(VEXO_VIDEO_PARAMS, LowDelay, 0x20);
ASSERT_OFFSET(VEXO_VIDEO_PARAMS, p_apsReconPictures, 0x28);
ASSERT_OFFSET(VEXO_VIDEO_PARAMS, p_apsLowResResults, 0x1C0);
ASSERT_OFFSET(VEXO_VIDEO_PARAMS, p_apsCoded, 0x2C0);
ASSERT_OFFSET(VEXO_VIDEO_PARAMS, xcWorkBuffer, 0x300);
ASSERT_OFFSET(VEXO_VIDEO_PARAMS, p_apscoded_dataHeader, 0x318);
ASSERT_OFFSET(VEXO_VIDEO_PARAMS, p_apsColocated, 0x3F58);
ASSERT_OFFSET(VEXO_VIDEO_PARAMS, p_apsCavlc, 0x4008);
ASSERT_OFFSET(VEXO_VIDEO_PARAMS, p_apsCavlcSize, 0x4088);
ASSERT_OFFSET(VEXO_VIDEO_PARAMS, headerBufferAddr, 0x40C8);
ASSERT_OFFSET(VEXO_VIDEO_PARAMS, search_range, 0x40DC);
ASSERT_OFFSET(VEXO_VIDEO_PARAMS, low_res_pipe_sync_mode, 0x40E5);
ASSERT_OFFSET(VEXO_VIDEO_PARAMS, enable_tmvp, 0x40F4);
ASSERT_OFFSET(VEXO_VIDEO_PARAMS, input_bitdepth, 0x411C);
ASSERT_OFFSET(VEXO_VIDEO_PARAMS, hevcFwTuning, 0x413C);
ASSERT_OFFSET(VEXO_VIDEO_PARAMS, ppsIdList, 0x417C);
ASSERT_OFFSET(VEXO_VIDEO_PARAMS, inputFormatWord, 0x41A8);
ASSERT_OFFSET(VEXO_VIDEO_PARAMS, lrmeFetchMode, 0x41B4);
ASSERT_OFFSET(VEXO_VIDEO_PARAMS, xc_pipe_sync_mode, 0x41C0);
ASSERT_OFFSET(VEXO_VIDEO_PARAMS, bRealTimeA, 0x41DC);
ASSERT_OFFSET(VEXO_VIDEO_PARAMS, ui32MultiPassMode, 0x41E8);
ASSERT_OFFSET(VEXO_VIDEO_PARAMS, hostOptionD, 0x41FC);
ASSERT_OFFSET(VEXO_VIDEO_PARAMS, sRCParams, 0x4200);
ASSERT_SIZE(VEXO_VIDEO_PARAMS, 0x4838);

}  // namespace vexo
