// The controller of one HEVC stream.
#pragma once

#include <array>

#include "vexo/abi/commands.h"
#include "vexo/codec/CVEXOCommonController.h"
#include "vexo/codec/hevc/mcpu_blocks.h"
#include "vexo/dpb/CHevcReferenceSets.h"
#include "vexo/dpb/H265VideoEncoderDPB.h"
#include "vexo/registers/hevc.h"
#include "vexo/registers/transcode.h"
#include "vexo/stitching/stitching.h"

namespace vexo {

class CHevcPipeDma;
struct sThresholdSet;
class HEVC_RPS;
class CLrmeProgram;
struct sCodedLrmeStats;

/// The host's settings that only HEVC has. The initialisers are the defaults.
struct sHevcSettings {
  bool no_bipred;
  bool enable_tmvp;
  uint32_t numFPCPUCand;
  uint32_t visible_offx;
  uint32_t visible_offy;
  uint32_t visible_width;
  uint32_t visible_height;
  uint32_t sao_enb_config = 0xFFFF;
  uint32_t sao_rdd_off_offset_luma;
  uint32_t sao_rdd_off_offset_chroma;
  uint32_t sao_eo_bo_offset_config = 0xFFFFFFFF;
  uint32_t split_mode;
  sHevcFwTuning hevcFwTuning;
  uint32_t long_term_ref;
  uint32_t max_num_ref_frames;
  bool bEnableWeightedPred;
  bool useStitchingTask;
  uint8_t lrmeModeBits;
  uint8_t hostOptionB;
  bool hostOptionD;
  bool bQpHintMode;
  bool realTime;

  // With `slice_encoding_mode` the controller cuts frames into runs and slices itself.
  bool slice_encoding_mode;
  uint32_t contextHeightMB;
  uint8_t sliceContextOfRow[VEXOVIDEOENCODER_MAX_NUMBER_OF_SLICES_SUPPORTED_BY_VEXO];

  // For the reset between passes.
  sCRCInitParams rateControlParams;
  sCFrameTypeInitParams frameTypeParams;
};

/// What one frame leaves for the next. Every pass starts from the initialisers.
struct sHevcHistory {
  static constexpr float kInitialDeringStrength = 9;

  sHevcReferenceChoice referenceChoice;

  // Of the frame that the pipe had last.
  eFrameType previousFrameType;
  uint32_t previousEffortMode;
  uint8_t previousList0Count;

  // For rate control's next decision.
  uint32_t activityHint;
  int32_t qpHint;

  // From its last.
  uint32_t curMinQp;
  uint32_t curMaxQp;
  uint32_t blockCount8x8;
  int32_t activityEstimate;

  int32_t ultraFlatMbDeltaQP = -144;  // sixteenths of a QP step
  float deringStrength = kInitialDeringStrength;
  int32_t prevLowerDeltaQP;
  uint32_t hevc_md5_lambda;
  uint32_t hevc_bef_lambda;
  uint16_t befRowLimit[256];
  uint16_t smoothedRowLimit[256];
  bool smoothRowLimit;
  bool splitFlags[2];  // never set by this firmware; the pipe's words follow them

  /// The reconstruction micro-CPU's memory of this stream while another stream has the pipe.
  uint32_t rcrContext[3264 / sizeof(uint32_t)];

  // What the QP modulation of one frame leaves for the next.
  int32_t ringingActivity_ = 100;
  SliceType previousSliceType_ = kSliceI;
  uint32_t firstFrameQp_;
  uint8_t flatAreaQp_;
  int32_t activityClass_;
  int32_t staticAreaQp_;
  /// The reconstruction micro-CPU's counts of the frame before: two rates, a share and a step.
  uint32_t blockCounts_[4];
  uint32_t rcrRatio_;
  uint32_t runIntraCount_;
  uint32_t sebSmoothed_[5];  // the entropy micro-CPU's words, averaged over the frames
  uint32_t staticWords_[2];  // handed to the motion and reconstruction micro-CPUs
  bool featureOptions_[3];   // never set by this firmware; the feature words carry them
  bool blockSsdNoSwap_;
  struct sStaticDelivery {
    uint32_t frameCounter;  // P frames since the last fresh map
    bool intraFlag;         // the frame before was intra
    bool mapSent;
    std::array<uint32_t, 3> borderLeft;  // bit y: row y of the map's first column
    std::array<uint32_t, 3> borderRight;
  } staticDelivery_;
};

/// The decisions of one frame's QP modulation, between the steps that make them.
struct sQpModFrame {
  bool first;  // the stream's first frame
  bool rcReset;
  uint32_t motionClass;   // 0 to 7
  uint32_t activity;      // the frame's, for the thresholds
  int32_t lastThreshold;  // index of the last valid falling threshold; -1 for none
  int32_t lastThresholdValue;
  uint32_t reachQp;     // the lowest QP that the thresholds reach
  uint32_t shareClass;  // of the flat areas
  bool storedThresholds;
};

/// The pipe run that is being programmed.
struct sHevcRun {
  bool lastFrame;
  bool isLastPInGop;
  bool reducedP;           // a P frame that keeps most registers of the one before
  bool intraContinuation;  // an all-intra stream that keeps its tuning
  uint32_t lambdaRow;
  uint16_t roundingOffset1;  // chosen with the mode decision's words, also for the RCR's
  uint16_t roundingOffset2;
  uint32_t weightedSlots;  // whose weights have been programmed
};

struct hevc_XcConfig_CtxMemory_t {
  uint32_t words[reg::transcode::kHevcContextWords];
};

class CHEVCController : public CVEXOCommonController, private sHevcSettings, private sHevcHistory {
 public:
  /// The room for this object in a client buffer, and what it needs behind that.
  static constexpr size_t kObjectBytes = 0x81B30;
  static constexpr int32_t kClientBufferSize = 36536;

  CHEVCController(const char* name, CObject* parent, void* clientBuffer, int priority,
                  int32_t clientBufferAvailableSize, bool printEnabled);
  ~CHEVCController() override;

  void SetStitchingPtrAndSemas(_sStitchingTaskParamType* params,
                               _sStitchingFlagsType* flags) override;

 private:
  static constexpr size_t kDpbBytes = 3048;

  // Life and init (CHEVCController.cpp, ...Init.cpp and ...Debug*.cpp).

  void SetCodecDefaults() override;
  VEXO_FW_ERROR InitEncodingParameters(const sInitCmdInternal& cmd) override;
  void FinishInit(const sInitCmdInternal& cmd) override;
  void ReleaseCodecObjects() override;
  void OptimalReset() override;
  sEncodeCmd MakeEncodeCmd(const sCmdInformation& info) const override;
  void TakeHevcSettings(const VEXO_VIDEO_PARAMS* pInVideoParams);
  void TakeFirmwareTuning(const VEXO_VIDEO_PARAMS& host);
  void DeriveFormat(const VEXO_VIDEO_PARAMS& host);
  void DeriveGeometry();
  bool TakeStaticAreaSettings(const VEXO_FW_RC_PARAMS& rc);
  void InitHevcRateControl(const VEXO_VIDEO_PARAMS& host);
  void InitHevcFrameType(const VEXO_VIDEO_PARAMS& host);
  bool CreateDpbs(const VEXO_VIDEO_PARAMS& host) override;
  bool GenerateHeaders();
  VEXO_FW_ERROR WriteHeaders(const VEXO_VIDEO_PARAMS& host) override;
  void GetPicCropInfoFlag() override;
  void InitSliceContexts();
  void GenerateScalingListDataPPS();
  void DebugInit(const sInitCmdInternal& cmd) const;
  void DebugEncode(uint32_t headerIndex, const VEXO_PICMGMT_PARAMS* pPicParams) const;

  // LRME (...Lrme.cpp and ...LrmeDone.cpp).

  void ProcessLRMEStart(const sEncodeCmd& cmd) override;
  void ProcessLRMEDone() override;
  void setLRME(const sEncodeCmd& cmd);
  void setStandAloneLRME(const sEncodeCmd& cmd);
  void ResetLrmeChannels(const CLrmeProgram& program, const sEncodeCmd& cmd);
  void PrepareLrmeFrame(const sEncodeCmd& cmd);
  void ManageLrmeDPB(VEXO_PICMGMT_PARAMS* pPicParams);
  void ContinueLrmeSlice();
  void KeepLowResReferences(const VEXO_PICMGMT_PARAMS& pic);
  void RestoreLowResReferences(VEXO_PICMGMT_PARAMS* pPicParams) const;
  static void StopScaledSource(const CLrmeProgram& program);
  uint32_t LrmePpsWord(uint32_t ppsId) const;
  void ProgramLrmeRun(const CLrmeProgram& program, const VEXO_PICMGMT_PARAMS& pic);
  void ChooseStatsSlots(const VEXO_PICMGMT_PARAMS& pic);
  void SetLrmeReferences(const CLrmeProgram& program);
  void SetLrmeWeights();
  /// The low-resolution lambda and mode words; the pipe writes them when the LRME runs with it.
  void SetLrmeLambdas() const;
  void SetLrmeMode(SliceType sliceType) const;
  void DeriveMotionAndWeights(HEVC_SLICE_HEADER_PARAMS* slice);
  bool IsWeighted(SliceType sliceType) const;
  void processLrmeResults() const;
  void CollectDataFromLrme() const;
  void CollectMotionHistogram(uint32_t slot, sCodedLrmeStats* out) const;

  // Pipe start (...PipeStart.cpp and ...Pipe.cpp).

  int ProcessPipeStart(const sEncodeCmd& cmd) override;
  void ProcessPipeReset() override;
  void ClearPipe();
  static void StopLoopFilters();
  void RcrFifoPush() const;
  void TakeRegions(const VEXO_PICMGMT_PARAMS* pPicParams);
  void PrepareFrame(const sEncodeCmd& cmd);
  void TakeSlices(const sEncodeCmd& cmd);
  /// Leaves out the record's working room.
  static void CopySlice(HEVC_SLICE_HEADER_PARAMS* to, const HEVC_SLICE_HEADER_PARAMS& from);
  static void NoteSliceMap(HEVC_SLICE_HEADER_PARAMS* slice);
  void ContinueFrame(const sEncodeCmd& cmd, uint32_t previousContext);
  void ChooseReferences(VEXO_PICMGMT_PARAMS* pPicParams);
  void DeriveReferenceSet();
  void ManageDPB(VEXO_PICMGMT_PARAMS* pPicParams);
  void PublishReferenceIds();
  void PrepareSliceHeader(uint32_t context);
  void CountActiveReferences();
  void ScheduleStaticAreaSamples();
  void ChooseSearchRange();
  void TakeResultBuffers(const VEXO_PICMGMT_PARAMS& pic);
  void ChooseQp(const VEXO_PICMGMT_PARAMS* pPicParams);
  void TakeHostQp();
  void LoadSliceTuning(const HEVC_SLICE_HEADER_PARAMS& slice);
  void ChooseShortcuts(const sEncodeCmd& cmd);
  void setPipe(VEXO_PICMGMT_PARAMS* pPicParams);
  void setPipe4PFrame(VEXO_PICMGMT_PARAMS* pPicParams);
  bool WantsColocated();
  void SetFrameConfig();
  void SetReferences(const CHevcPipeDma& dma);
  void SetReferenceWords(const sSlotReference& reference, bool twin);
  void SetRows();
  void SetFwParams();
  void SetWeights();
  void program_async_gmv_params() const;
  void SetSequenceWords(const VEXO_PICMGMT_PARAMS& pic);
  void SetSliceWords();
  void RunPipe(VEXO_PICMGMT_PARAMS* pPicParams);
  /// Without the chroma QP offsets, which go by the slice's PPS.
  uint32_t PpsWord() const;
  uint32_t ChromaOffsetBits(uint32_t ppsIndex) const;

  // The per-frame tuning of the pipe's blocks and micro-CPUs.

  void SetMdFwParams();
  void SetMdRounding(bool intra);
  /// By the host's effort word and its mode-decision options.
  void SetMdModes(uint32_t effort, uint32_t options);
  void SetMdTuning(const HEVC_SLICE_HEADER_PARAMS& slice);
  void SetMdSkipMode(uint32_t effort, bool intra);
  bool VisibleAreaDiffers() const;
  /// The luma matrices; only bit 3 of `mode` counts: set, they are written even on a reduced P.
  void SetMdScalingFwParams(uint32_t mode);
  void SetRcrScalingFwParams();
  void SetMeFwParams();
  void SetRcrFwParams();
  void SetBefFwParams();
  /// The host's overrides of the loop filter's rate-distortion words.
  void SetSaoRDDOffsetParams();
  void ConfigureMCPUs(VEXO_PICMGMT_PARAMS* pic);
  void ConfigureNoMCPUs();

  // The blocks of ConfigureMCPUs (...Mcpus.cpp), its QP modulation (...QpModulation.cpp) and its
  // static-area map (...StaticArea.cpp).

  using sFrameBlocks = hevc_blocks::sFrameBlocks;
  uint32_t FirstFeatureWord(const VEXO_PICMGMT_PARAMS& pic) const;
  uint32_t SecondFeatureWord(const VEXO_PICMGMT_PARAMS& pic) const;
  void FillSliceFields(sFrameBlocks* blocks);
  void SetInputConversion();
  void SetRangeConversion() const;
  void FillMbInputArea(const VEXO_PICMGMT_PARAMS& pic, sFrameBlocks* blocks);
  void FillMotionBlock(const VEXO_PICMGMT_PARAMS& pic, sFrameBlocks* blocks);
  void FillOtherBlocks(const VEXO_PICMGMT_PARAMS& pic, const sQpModFrame& frame,
                       sFrameBlocks* blocks);
  void SwapBlockSsdContext(const VEXO_PICMGMT_PARAMS& pic);
  bool IsFirstFrame(const VEXO_PICMGMT_PARAMS& pic) const;
  uint32_t HighestQp() const;
  sQpModFrame BeginQpModulation(const VEXO_PICMGMT_PARAMS& pic, sFrameBlocks* blocks);
  void TakeFrameActivity(const VEXO_PICMGMT_PARAMS& pic, sQpModFrame* frame, sFrameBlocks* blocks);
  uint32_t MotionClass() const;
  void SetActivityThresholds(sQpModFrame* frame, sFrameBlocks* blocks);
  void WriteThresholdRegisters(const sThresholdSet& set, uint32_t n, uint32_t m, int64_t k) const;
  void SetFlatAreas(sQpModFrame* frame, sFrameBlocks* blocks);
  void SetFlatStep(const sQpModFrame& frame, int32_t minQ, sFrameBlocks* blocks);
  void SetDeringing(sQpModFrame* frame, sFrameBlocks* blocks);
  void SetDeringScale(uint32_t ringClass, sFrameBlocks* blocks);
  void SetStaticAndRegions(const VEXO_PICMGMT_PARAMS& pic, sFrameBlocks* blocks);
  void WriteStaticBorder(const sFrameBlocks& blocks);
  uint32_t StaticMapWords() const;
  void SendStaticMap() const;
  void DeliverLowerQpMap(const VEXO_PICMGMT_PARAMS& pic, sQpModFrame* frame, sFrameBlocks* blocks);
  void DeliverHostMap(const VEXO_PICMGMT_PARAMS& pic, sFrameBlocks* blocks);
  uint32_t ChooseDelivery(const sQpModFrame& frame) const;
  /// How far below the P frames the B frames' QP may go, from what each type has cost lately.
  uint32_t BQpFloorClass() const;
  void DeliverOwnMap(const VEXO_PICMGMT_PARAMS& pic, const sQpModFrame& frame,
                     sFrameBlocks* blocks);
  void DeliverFreshMap(sFrameBlocks* blocks);
  void HoldMap(sFrameBlocks* blocks);
  void UpdateStaticArea(CODED_DATA_HDR* header, uint32_t lowQpCoded);
  int32_t LowerQpCeiling() const;
  void SampleStillBlocks(CODED_DATA_HDR* header);

  // Pipe done (...PipeDone.cpp).

  void StitchColocatedData();
  void CollectDataFromCpus(bool frameDone);
  void SetIdentity(CODED_DATA_HDR* header) const;
  void UpdateUltraFlatDelta(uint32_t a, uint32_t b);
  void TakeRowLimits();
  void SmoothSebWords(const uint32_t* w, const sStageContext& context);
  void FeedPipeBits(const uint32_t* w, const uint32_t* rcr);
  void CollectPipeStatistics();

  // Pipe done and transcode.

  void ProcessPipeDone() override;
  void ProcessRateControlAccumulateBits() override;
  void ProcessTranscodeReset() override;
  void ProcessTranscodeStart(const sEncodeCmd& cmd) override;
  void ProcessTranscodeDone(CVEXOControllerTranscodeDoneCmd* cmd) override;
  /// Rows of coding tree units that the transcode context's run codes.
  uint32_t RunCtuRows() const;
  /// The rows of the slice that starts at row `j` of the run.
  uint32_t SliceRows(const HEVC_SLICE_HEADER_PARAMS& slice, uint32_t firstCtuRow, uint32_t j,
                     uint32_t rows, uint32_t sliceId) const;
  /// The slices (segments) that start in the transcode context's run: their first rows, counted
  /// from the run's first, and their row counts.
  uint32_t RunSlices(uint32_t* firstRows, uint32_t* rowCounts, uint32_t room) const;
  /// Where the run's slices start in its output, from the bytes of its rows.
  void FindSlicePositions(CVEXOControllerTranscodeDoneCmd* cmd) const;
  bool EnginePiecesFit(const CVEXOControllerTranscodeDoneCmd& cmd) const;
  void CountTranscodedFrame(const sStageContext& context);
  void ReportTranscode(uint32_t rowsDone, VEXO_FW_ERROR error);
  /// False when a slice had no record. Without `join` the engines' pieces stay where they are.
  bool CollectDataFromTranscode(CVEXOControllerTranscodeDoneCmd* cmd, bool join);
  void JoinEnginePieces(const CVEXOControllerTranscodeDoneCmd& cmd);
  /// False when the PIO DMA failed.
  bool StitchWithDma(const CVEXOControllerTranscodeDoneCmd& cmd);
  void StitchWithCpu(const CVEXOControllerTranscodeDoneCmd& cmd) const;
  /// One header for each slice segment that starts in the run; returns their bytes less the start
  /// codes.
  uint32_t WriteSliceHeadersHevc(CVEXOControllerTranscodeDoneCmd* cmd);
  uint32_t WriteSliceHeadersByMap(const CVEXOControllerTranscodeDoneCmd& cmd,
                                  CODED_DATA_HDR* header, HEVC_RPS* rps);
  uint32_t WriteSliceHeadersBySize(const CVEXOControllerTranscodeDoneCmd& cmd,
                                   CODED_DATA_HDR* header, HEVC_RPS* rps);
  /// Writes the header of slice record `index`, starting at coding tree unit `address`.
  uint32_t WriteSliceHeader(uint32_t index, uint32_t address, std::span<const uint32_t> entries,
                            uint32_t offsetLenMinus1, bool continuesSlice, CODED_DATA_HDR* header,
                            HEVC_RPS* rps);
  void SetTranscodeCommon();
  void SetTranscode(uint32_t xc_index);
  void SetTranscodeOutput(uint32_t xc_index);
  void SetTranscodeRows(uint32_t xc_index);
  void SetTranscodeSliceWord(uint32_t xc_index);
  /// The arithmetic coder's state of engine `slot`, which a continued run starts from.
  static void SaveXcContext(hevc_XcConfig_CtxMemory_t* mem, uint32_t slot);
  static void RestoreXcContext(const hevc_XcConfig_CtxMemory_t* mem, uint32_t slot);

  HEVC_SLICE_HEADER_PARAMS& PipeSlice() {
    return hevc_slice_header_params[EncCommParams.pipe_context_id];
  }
  const HEVC_SLICE_HEADER_PARAMS& PipeSlice() const {
    return hevc_slice_header_params[EncCommParams.pipe_context_id];
  }
  HEVC_SLICE_HEADER_PARAMS& LrmeSlice() {
    return hevc_slice_header_params[EncCommParams.lrme_context_id];
  }
  /// With the bit depth's offset, like QPY.
  uint32_t SliceQp(const HEVC_SLICE_HEADER_PARAMS& slice) const {
    return 26 + EncCommParams.qp_bd_offset + hevc_pps.init_qp_minus26 + slice.slice_qp_delta;
  }
  /// Whether slices carry reference picture sets made from the buffer's contents.
  bool OrdersByPoc() const {
    return EncCommParams.hierarchicalMode != kHierarchyNone || EncCommParams.bHierarchicalRefs;
  }
  /// 10-bit hybrid log-gamma video.
  bool IsHlg() const {
    return EncCommParams.bit_depth > 8 && hevc_sps.VUI.transfer_characteristics == kTransferHlg;
  }
  static constexpr uint32_t kTransferHlg = 18;

  /// The stream whose `rcrContext` the reconstruction micro-CPU holds.
  static inline uint32_t g_LastBlkSSDClientID = kInvalidClientID;
  static inline uint32_t* g_LastBlkSSDBuffer = nullptr;

  HEVC_VIDEO_HEADER_PARAMS hevc_vps{};
  HEVC_SEQUENCE_HEADER_PARAMS hevc_sps{};
  HEVC_PICTURE_HEADER_PARAMS hevc_pps{};
  HEVC_RPS_PARAMS hevc_rps{};
  HEVC_SLICE_HEADER_PARAMS hevc_slice_header_params[kStageContexts] = {};
  HEVC_SLICE_RPS sliceRps_[kStageContexts] = {};
  uint32_t ppsWord_ = 0;
  // The low-resolution references of the frame in the LRME, as its first run found them.
  uint64_t lrmeLowResReferences_[2][kMaxListReferences] = {};
  uint32_t sliceTuning_[reg::hevc::picture::kSliceTuningWords] = {};
  sHevcRun run_{};
  CHevcReferenceSets referenceSets_;
  H265VideoEncoderDPB* hHevcDPB = nullptr;
  H265VideoEncoderDPB* hHevcLrmeDPB = nullptr;
  bool rcrContextCleared = false;
  // Saved when a row period starts, for a run that continues the frame there.
  hevc_XcConfig_CtxMemory_t xcSavedContext_{};
  uint32_t xcSavedSliceWord_ = 0;
  _sStitchingTaskParamType* stitchingParams_ = nullptr;
  _sStitchingFlagsType* stitchingFlags_ = nullptr;
  hevc_blocks::sFrameBlocks mcpuBlocks_;
};

}  // namespace vexo
