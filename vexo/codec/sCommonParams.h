// The parameter block of one stream, `EncCommParams`: what both codecs derive from the host's init
// command, and what their stages hand on to each other. The initialisers are the defaults.
#pragma once

#include <cstdint>

#include "vexo/abi/picture_params.h"
#include "vexo/abi/types.h"
#include "vexo/abi/video_params.h"
#include "vexo/analysis/CWeightedPrediction.h"
#include "vexo/analysis/LowResMeStats.h"
#include "vexo/analysis/global_motion.h"
#include "vexo/analysis/regions.h"
#include "vexo/dpb/frame_records.h"
#include "vexo/headers/sSliceHeaderState.h"
#include "vexo/ratecontrol/records.h"
#include "vexo/registers/control.h"
#include "vexo/staticarea/static_area.h"

namespace vexo {

struct sPictureFormat {
  uint32_t width = 640;  // luma samples, as the host's video parameters give them
  uint32_t height = 480;
  uint32_t codedWidth;  // as the SPS gives them
  uint32_t codedHeight;
  uint32_t pic_width_in_mbs;  // HEVC rounds both to whole 32-sample units
  uint32_t pic_height_in_mbs;
  bool bWidthAtLeast192;
  uint32_t mbRowShift = 1;  // from a macroblock row to its row of the HEVC slice map

  // What the crop leaves.
  uint32_t valid_mb_width;
  uint32_t valid_mb_height;
  uint32_t valid_mb_count;  // HEVC, as are the next two
  uint32_t width_in_8px;
  uint32_t height_in_8px;
  uint32_t crop_enabled;
  uint32_t crop_flags;  // bit 0: the right edge cuts a macroblock; bit 1: the bottom edge does

  uint32_t chroma_format = kChroma420;
  uint32_t input_chroma_format = kChroma420;
  uint32_t inputFormatWord;
  uint32_t source_format_code;
  uint8_t pix_pck;
  uint8_t bit_depth = 8;
  uint8_t input_bit_depth;
  bool bCompressedLayout;
  uint8_t compressionParam;

  uint32_t chroma_nbr_factor;  // HEVC: neighbour-pixel bytes for each coding tree unit
  uint32_t mb_chroma_stride;
  uint32_t nbr_info_ctx_size;
  uint32_t nbr_pixels_ctx_size;
};

/// The stream's choice of tools, fixed at init unless a comment says otherwise.
struct sCodingTools {
  bool selStats0;
  bool selStats1;  // per-block statistics of every frame
  bool selStats2;
  bool selStats3;
  bool selStats4;   // per-block statistics of predicted frames
  bool selStats5;   // or only of those that are references
  bool selStats27;  // as selStats1

  bool bEnableFwOverride;
  bool bEnableMBInputCtrl;
  bool bEnableContextSwitchInTheMiddleOfAFrame;
  bool bDisableBinCountsInNALunitCheck;
  bool bLimitMvsPer2Mb;
  uint32_t MaxSubMbRectSize;
  bool bDisableIntra4x4;
  bool bDisableIntra8x8;
  bool bDisableIntra16x16;
  bool disable_skip_mode;
  bool disable_intra_mode;
  bool enable_IPCM_in_IntraSlice;
  bool bAvcAuxFlag;
  bool bSkipThrdEn;
  uint32_t mode_8x8_transform = 2;
  uint16_t skip_mode;
  uint16_t skip_coeff_cancel;
  uint16_t qcoeff_cancel;
  uint16_t rounding_offset_mode;

  uint16_t configuredSearchRange;
  uint16_t search_range;                           // of the current frame
  uint16_t lrme_search_range = kSearchRangeUnset;  // of the current frame
  bool low_res_pipe_sync_mode;
  bool bLargeIntraMode;  // all intra and too large to reconstruct: no LRME, no references
  bool bSecondBlockEnable;
  bool bSecondBlockAux;
  bool bLrmeStandAlone;
  bool bLrmeStatsExt;  // a frame's request for global motion sets it for good
  uint16_t lrmeFetchMode;
  bool bCycleBufferMode;
  bool bUsageMode1;

  uint32_t ME_FullPelLambda;
  uint32_t ME_SubPelLambda;
  uint32_t ME_LowResLambda;
  uint32_t MD_InterLambda;
  uint32_t MD_IntraLambda;
  uint32_t MD_IntraOffset;

  uint32_t ppsIdList[VEXO_MAX_NUMBER_OF_PPS];
  uint32_t numPps;
  sMcpuTable roiParams;
};

/// The switches that a frame may override, and that are then restored.
struct sQpModulation {
  bool bEnableQPMod;
  bool qpModOpt1;
  bool qpModOpt2;
  bool qpModOpt3;
  bool bFlatAreaLowQpEn;
  bool bFlatAreaAux;
  bool bExtremeLumaQPModEn;
  eStaticAreasLowQp eStaticAreasLowQpSel;
};

struct sRateSettings {
  eRateControlFlag rc_flag;
  uint32_t idr_period;
  uint32_t ui32ExpectedFrameRate;
  uint32_t ui32InitialQpI = 26;
  uint32_t ui32InitialQpP = 26;
  uint32_t ui32InitialQpB = 26;
  uint32_t qp_bd_offset;  // a QP in here is the standard's plus this
  uint32_t max_qp_limit;
  uint32_t minQp;  // HEVC, as is the next
  uint32_t maxQp;
  bool bUseCAVLCBits;
  bool bUseFrameDrop;
  bool bDataRateLimitMode;
  bool RealTimeClient;
  uint32_t adaptB_poc_delay;

  uint32_t gop_m;                      // HEVC, as are the rest of this group
  HIERARCHICAL_MODE hierarchicalMode;  // each frame brings its own
  uint8_t refStructureMode;
  bool bHierarchicalRefs;
  bool bClosedGop;
  uint16_t numTemporalLayers;
  uint16_t numBTemporalLayers;
  uint32_t MaxPicOrderCntLsb;

  uint32_t max_frame_num = 16;  // H.264

  bool bMultiPassEnable;
  eMultiPassMode ui32MultiPassMode;
  int32_t iMultiPassParamA = -1;
  int32_t iMultiPassParamB = -1;
  int32_t iMultiPassParamC = -1;
  int32_t ui32MultiPassFlags = 0x210;

  sQpModulation configuredQpModulation;
  bool bEnableQPModChroma;
  bool bEnableLamdaMod;
  bool qpModOpt4;
  bool bEnableQPModRefresh;

  bool GathersPassStatistics() const {
    return bMultiPassEnable &&
           (ui32MultiPassMode == kMultiPassFirst || ui32MultiPassMode == kMultiPassConstantQp);
  }
  bool IsFinalPass() const { return bMultiPassEnable && ui32MultiPassMode == kMultiPassFinal; }
};

/// Hardware addresses of host buffers.
struct sBufferAddresses {
  // From the init command.
  uint32_t p_apsReconPictures[kMaxFrameBuffers][2];  // main and extension plane
  uint32_t bitstream_addr_dst[kOutputBuffers];
  uint32_t p_apsCodedSize[kOutputBuffers];
  uint32_t p_apscoded_dataHeader[kOutputBuffers];
  uint32_t p_apsCavlcSize[kEntropyBuffers][kStageContexts];
  uint32_t xcWorkBuffer[2];
  uint32_t xcWorkBufferSize;
  uint32_t cycleBuffer0;
  uint32_t cycleBuffer1;

  // From the init command at first, and then from each frame.
  uint32_t encoder_addr_entropy[kEntropyBuffers][kStageContexts];
  uint32_t encoder_addr_src_nbr_info;
  uint32_t encoder_addr_dst_nbr_info;
  uint32_t encoder_addr_src_nbr_pixels;
  uint32_t encoder_addr_dst_nbr_pixels;
  uint32_t encoder_addr_src_nbr_data;
  uint32_t encoder_addr_dst_nbr_data;

  // From each frame. These stay at the start of their buffers over all runs of the frame.
  uint32_t encoder_addr_dst_colo;
  uint32_t encoder_addr_fw_data;
  uint32_t encoder_addr_mb_stats;
  uint32_t low_res_results_addr[kLowResResultBuffers];
  uint32_t lrme_stats_addr;
};

/// Which reference a slot of the motion search holds; the hardware takes the word as it stands.
union uMeRefIdxMapping {
  uint32_t all;
  struct {
    uint32_t List : 1;
    uint32_t : 15;
    uint32_t RefIdx : 4;
    uint32_t Window : 9;
    uint32_t : 1;
    uint32_t Valid : 1;
    uint32_t MeRamEn : 1;
  } f;
};

/// The slots of the motion search, and the control words of their DMA channels.
struct sReferenceSlots {
  uMeRefIdxMapping MERefIdxMapping[reg::kReferenceSlots];
  uint32_t refLumaDmaCtrl[reg::kReferenceSlots];
  uint32_t refLowResDmaCtrl[reg::kReferenceSlots];
  uint32_t refChromaDmaCtrl[reg::kReferenceSlots];
};

/// One run of one frame, from its LRME to its transcode.
struct sStageContext {
  _sVEXOFrameInfo frameInfo;
  ReferenceFrameInfoData referenceInfo;
  VEXO_PICMGMT_RC_UPDATE_DATA* rcUpdate;  // inside the frame's command
  uint32_t codedDataHeaderAddr;
  bool restart;  // the run continues a frame
  bool frame_done;
  bool force_context_stop;
  uint32_t runStartRow;  // macroblock rows
  uint32_t runRows;      // HEVC: macroblock rows that the transcode reported for the run
  uint32_t restartRow;   // HEVC, in rows of coding tree units; 0 = none
};

struct sLrmeState {
  static constexpr uint32_t kResultFrames = 4;

  uint32_t lrme_context_id;
  uint32_t lrme_row_init;  // where the next run starts
  uint32_t lrmeRowInitOfContext[kStageContexts];
  uint32_t lrmeFrameCount;
  uint32_t lrmeKeyFrameNumber;  // the frame that last asked for a key frame: the stream's "first"
  bool bGlobalMotion;           // the frame's request

  /// How far a separate LRME has filled each result buffer, by frame count; the pipe needs it.
  uint32_t lrmeResultByteCounts[kResultFrames][kLowResResultBuffers];

  LowResMeStats lowResMeStats;
  _globalMotionDetector_t globalMotion[kMotionHistograms];
  CWeightedPrediction weightedPrediction;
  uint32_t wpSlot;
  uint32_t wpRefSlots[CWeightedPrediction::kRefSlots];
};

struct sPipeState {
  sStageContext contexts[kStageContexts];
  uint32_t pipe_context_id;
  uint32_t result_context_id;  // of the LRME run whose results the pipe reads
  uint32_t transcode_context_id;

  uint32_t frame_num;            // frames of this pass that the pipe has done: the encode order
  uint32_t transcode_frame_num;  // and that the transcode has

  uint32_t encode_row_init;  // where the next run starts; 0 for a new frame
  uint32_t context_height_in_mb;
  bool force_context_stop;
  uint32_t splitHostTag;
  uint32_t reconProgress[2];  // where the last run left the compressed reconstruction

  // The transcode's output, over the runs of a frame.
  uint32_t curr_bitstream_addr_dst;  // where the next run writes
  uint32_t outputBufferStart;        // where the frame's buffer begins
  uint32_t outputBufferSize;         // of the frame's buffer
  uint32_t bytes_to_be_removed;      // filler ahead of a continued run, to keep it 64-byte aligned
  uint32_t runBytes;
  uint32_t earlierRunBytes;
  uint32_t lastSlicePosition;
  uint32_t binCount;                   // H.264
  uint32_t tmp_bitstream_addr_dst[2];  // HEVC: the engines' work buffers for this frame

  uint32_t slices_per_frame;
  uint32_t slice_count;
  uint32_t slicePPSIdIdx;
  uint8_t activeReferences[2];  // HEVC: in each list
  bool perMbStats[2];           // either makes the pipe write per-block statistics
  const sMcpuTable* mcpuTable;  // the stream's or the frame's

  uint8_t QPY = 26;
  uint8_t prevqp;
  sCRCStatPerFrame rcStatsParam;
  uint32_t intraBlockCount;  // of the last run; rate control discounts them
  bool firstIdrPending[2];   // [pipe, transcode]: the parameter sets' bits are still to be counted

  void MarkFirstFrame() { firstIdrPending[0] = firstIdrPending[1] = true; }
  sStageContext& PipeContext() { return contexts[pipe_context_id]; }
  const sStageContext& PipeContext() const { return contexts[pipe_context_id]; }
  sStageContext& TranscodeContext() { return contexts[transcode_context_id]; }
  const sStageContext& TranscodeContext() const { return contexts[transcode_context_id]; }
};

/// What the QP modulation learns from one frame for the next.
struct sActivityState {
  int32_t avgVar;  // the host's figure, or -1
  uint32_t avg_var_filtered;
  uint32_t VarSum;
  uint32_t secondVarSum;
  uint32_t VarMax;
  uint32_t VarMin;
  uint32_t prev_frame_sum_of_variance;
  uint32_t prevSecondVarSum;
  uint32_t prevVarMax;
  uint32_t prevVarMin;

  bool bQpModRefresh;  // use the thresholds below instead of deriving them
  sQpModThresholds qpModThresholds;
  sRegionTable regions;

  int32_t flatAreaParamA;  // H.264: the QP limit of flat areas in intra frames
  int32_t flatAreaParamB;  // and in the others
  double avgQpDevThreshold;
  uint32_t MaxSSDYForFlatAreas;
  uint32_t BaseMaxSSDYForFlatAreas;
  int32_t FlatAreasDeltaQP;
  int32_t decFlatAreasDeltaQP;
  uint32_t FlatMBBits;
  uint32_t FlatMBCount;
  int32_t qpDeficits[3];  // of the last three frames, the newest first
};

/// When, in a cycle of frames, the bitmaps of still macroblocks are sampled.
struct sStaticAreaSchedule {
  bool bLowerQP4MbEn;  // one cell for 2 x 2 macroblocks
  uint32_t staticMapWordsPerRow;
  uint32_t lowerDeltaQpMode;
  int32_t LowerDeltaQP;
  uint32_t totalLowQPMB;
  uint32_t lowerMbQpFrmNum;     // H.264: the frames from one fresh map to the next
  uint32_t pipeDoneFrmNumWrap;  // H.264: where the pipe is in that phase, from 1
  uint32_t sampleCounter;
  uint32_t cycleIndex;
  uint32_t cycleSamples;  // H.264: bitmaps sampled in the cycle

  // H.264: the cycle follows the non-droppable frames. Where it is on, its bitmaps are sampled at
  // index `miniGopIrregular` and at two points later in the period.
  uint32_t miniGopActive;
  uint32_t miniGopSize = 3;  // the period
  uint32_t miniGopIrregular;
  uint32_t miniGopLayers;

  // HEVC.
  uint32_t ibPeriod;
  uint32_t ibStartIdx;
  uint32_t ibSampleTwo;
  uint32_t ibSampleThree;
  bool ibSamplesCoincide;
  int32_t mini_gop_qp_scale;
};

/// How the host's configuration command wants the hardware driven.
struct sFastSimFlags {
  bool for_fastSim;  // the micro-CPUs are neither held nor loaded, only told to run
  bool useMcpu;
};

/// Value-initialise it: what has no default is 0.
struct sCommonParams : sPictureFormat,
                       sCodingTools,
                       sQpModulation,
                       sRateSettings,
                       sBufferAddresses,
                       sReferenceSlots,
                       sLrmeState,
                       sPipeState,
                       sActivityState,
                       sStaticAreaSchedule {
  VEXO_VIDEO_CODEC_TYPE codec_type;
  uint32_t client_id;
  uint32_t verbose;          // eVerbose
  uint32_t cpmuCounters[4];  // the events that the performance counters count
  sFastSimFlags fastSimFlags;
  uint32_t hw_common_word;   // the encoder's identification register
  uint32_t header_len_bits;  // of the parameter sets together
  sSliceHeaderState sliceHeader;
  sStaticAreaState staticArea;

  bool IsHevc() const { return codec_type == VEXO_VIDEO_CODEC_HEVC; }
  sStageContext& LrmeContext() { return contexts[lrme_context_id]; }
  const sStageContext& LrmeContext() const { return contexts[lrme_context_id]; }
};

}  // namespace vexo
