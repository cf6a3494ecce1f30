// The controller of one H.264 stream.
#pragma once

#include "vexo/abi/commands.h"
#include "vexo/codec/CVEXOCommonController.h"
#include "vexo/codec/avc/mode_decision_table.h"
#include "vexo/dpb/H264VideoEncoderDPB.h"
#include "vexo/registers/transcode.h"
#include "vexo/utils/hardware.h"

namespace vexo {

class CAvcPipeDma;
class CLrmeProgram;

/// Built at init, and written to the pipe for every run.
struct sAvcRegisterPrograms {
  sRegisterValue scalingLists[7 * 16 + 7 * 64];
  sRegisterValue roundingI[15];
  sRegisterValue roundingP[15];  // also for B slices
  sRegisterValue coeffCancel[14 + 3 * 16 + 3 * 64];
};

/// A slice header for the entropy micro-CPU: NAL byte, first_mb_in_slice and the stored header,
/// escaped and aligned, each byte bit-reversed for its least-significant-bit-first reader.
struct sCavlcSliceHeader {
  uint32_t bits;
  uint8_t bytes[64];
};
static_assert(sizeof(sCavlcSliceHeader) == 68);
inline constexpr uint32_t VEXO_MAX_SLICEHEADERS_WALKAROUND = 16;

/// What the H.264 stages keep besides EncCommParams; a clean reset clears it too.
struct sAvcState {
  bool recon_luma_skip_mode;
  bool recon_chroma_skip_mode;
  uint32_t modeDecisionHostWord;  // handed to that micro-CPU
  sAvcRegisterPrograms programs;
  sModeDecisionTable modeDecisionTable;
  sCavlcSliceHeader cavlcSliceHeaders[VEXO_MAX_SLICEHEADERS_WALKAROUND];

  /// The start of the picture block as each context's run had it; the transcode needs it again.
  uint32_t pictureWords[kStageContexts][reg::transcode::avc::kPictureWordCount];

  // Of the frame in the pipe.
  sModeDecisionTable::eBlock modeBlock;
  uint32_t sliceInsertionMbNum;
  uint32_t mcpuSliceWord;
  uint32_t referenceBuffers[CWeightedPrediction::kRefSlots];
  int16_t DistScaleFactor[2][kMaxListReferences];

  // A separate LRME prepares each frame's slice header ahead of the pipe, in a copy.
  H264_SLICE_HEADER_PARAMS lrmeSlices[kStageContexts];
  SliceType lrmeSliceTypeRing[2];
  uint32_t lrmeSliceTypeIndex;  // the next to write
  uint32_t savedMvCount_;       // the mode-decision micro-CPU's, after each pipe run
  uint32_t intraState_[64];     // the intra micro-CPU's state where a run stopped inside a frame
  uint32_t frameBits_;          // the pipe's count for the frame, with the first parameter sets
  uint32_t accumulatedSliceTypeIndex;  // the next that rate control takes, in the same ring
};

class CAVCController : public CVEXOCommonController, private sAvcState {
 public:
  /// The room for this object in a client buffer, and what it needs behind that.
  static constexpr size_t kObjectBytes = 0x58600;
  static constexpr int32_t kClientBufferSize = 37160;

  CAVCController(const char* name, CObject* parent, void* clientBuffer, int priority,
                 int32_t clientBufferAvailableSize, bool printEnabled);
  ~CAVCController() override;

 private:
  static constexpr size_t kDpbBytes = 3360;

  // Life and init (CAVCController.cpp, ...Init.cpp and ...Debug.cpp).

  void SetCodecDefaults() override;
  VEXO_FW_ERROR InitEncodingParameters(const sInitCmdInternal& cmd) override;
  void FinishInit(const sInitCmdInternal& cmd) override;
  void ReleaseCodecObjects() override;
  void OptimalReset() override;
  sEncodeCmd MakeEncodeCmd(const sCmdInformation& info) const override;
  void TakeAvcSettings(const VEXO_VIDEO_PARAMS& host);
  void DeriveFormat();
  bool TakeStaticAreaSettings(const VEXO_FW_RC_PARAMS& rc);
  void InitAvcRateControl(const VEXO_VIDEO_PARAMS& host);
  void InitFlatMbLowQPParams(const VEXO_FW_RC_PARAMS* pRCParams);
  bool CreateDpbs(const VEXO_VIDEO_PARAMS& host) override;
  VEXO_FW_ERROR WriteHeaders(const VEXO_VIDEO_PARAMS& host) override;
  void GetPicCropInfoFlag() override;
  void InitPictureWords();
  void InitPipePrograms();
  void DebugInit() const;

  // The register programs.

  void InitCoeffCancelCostRegs();
  void SetRoundingOffsetRegs(uint32_t mode, bool keepAddresses);
  void InitScalingListRegs();

  // LRME (...Lrme.cpp).

  void ProcessLRMEStart(const sEncodeCmd& cmd) override;
  void ProcessLRMEDone() override;
  /// Programs a run and starts it. `cmd` is null when it goes with the pipe.
  void setLRME(const sEncodeCmd* cmd, VEXO_PICMGMT_PARAMS* pPicParams);
  void PrepareLrmeFrame(const sEncodeCmd& cmd);
  void SetLrmeReferences(const CLrmeProgram& program, const H264_SLICE_HEADER_PARAMS& slice,
                         const VEXO_PICMGMT_PARAMS* pPicParams);
  void SetLrmeGeometry(const CLrmeProgram& program);
  void SetLrmeTuning(SliceType sliceType) const;

  // Pipe start (...PipeStart.cpp and ...Pipe.cpp).

  int ProcessPipeStart(const sEncodeCmd& cmd) override;
  void ProcessPipeReset() override;
  bool PrepareFrame(const sEncodeCmd& cmd);
  void CountAvcSlices(const H264_SLICE_HEADER_PARAMS& slice);
  void ChooseReferences(VEXO_PICMGMT_PARAMS* pPicParams);
  uint32_t SliceQp(const H264_SLICE_HEADER_PARAMS& slice) const;
  void TakeFrameTuning(const VEXO_PICMGMT_RC_UPDATE_DATA& update);
  void ChooseQp(const VEXO_PICMGMT_PARAMS* pPicParams);
  void setPipe(VEXO_PICMGMT_PARAMS* pPicParams);
  void SetFrameConfig();
  void SetReferences(const CAvcPipeDma& dma);
  uint32_t RowsOfRun();
  uint32_t SetRows();
  void SetQuantiser();
  void SetMotionSlice(bool colocated);
  void SetWeights();
  void SetPictureBlock(uint32_t rows, bool colocated);
  void SetModes();
  void SetReconstruction();
  void SetDeblocking();
  void StartLrmeWithPipe(const CAvcPipeDma& dma, VEXO_PICMGMT_PARAMS* pPicParams);
  void RunPipe(VEXO_PICMGMT_PARAMS* pPicParams);
  uint32_t SpsWord() const;
  uint32_t PpsWord(uint32_t ppsIndex) const;
  uint32_t& PictureWord(uint32_t context, base::Register32 reg);
  void ConfigureMCPUs(VEXO_PICMGMT_PARAMS* pic);
  struct sMcpuBlocks;
  uint32_t FirstFeatureWord() const;
  uint32_t SecondFeatureWord(const VEXO_PICMGMT_PARAMS& pic) const;
  void InsertRestartSlice(sMcpuBlocks* b);
  void DeliverLowerQpMap(const VEXO_PICMGMT_PARAMS& pic, sMcpuBlocks* b);
  /// Waits for the static-area task's map and takes `words` of it as the one to send.
  void TakeTaskMap(uint32_t words);
  void TakeFrameActivity(const VEXO_PICMGMT_PARAMS& pic, sMcpuBlocks* b);
  void SetQpLookUp(sMcpuBlocks* b);
  void SetFlatAreaValues(const int32_t* falling, sMcpuBlocks* b);
  void FillAvcBlocks(const VEXO_PICMGMT_PARAMS& pic, sMcpuBlocks* b);
  void WriteAvcBlocks(const sMcpuBlocks& b);

  // The frame's slice header for the entropy engine and its micro-CPU (...SliceHeaders.cpp).

  /// The stored header in `out` (`length` bytes of room); returns its length in bits.
  uint32_t GetSliceHeaderForFW(uint8_t* out, uint32_t* nalByteOut, uint32_t length);
  /// One header for each slice of the frame; returns how many.
  uint32_t prepSlicHeaderForCavlc();
  uint8_t NalHeaderByte() const;

  // Pipe done and transcode.

  void ProcessPipeDone() override;
  void ProcessRateControlAccumulateBits() override;
  void ProcessTranscodeReset() override;
  void ProcessTranscodeStart(const sEncodeCmd& cmd) override;
  void ProcessTranscodeDone(CVEXOControllerTranscodeDoneCmd* cmd) override;
  /// Whether the run has finished the frame, and the zero words that the bins of a finished one
  /// ask for.
  void CheckBinCount(uint32_t rows, sStageContext* context);
  void FeedTranscodeBits(uint32_t zeroWords);

  // Pipe done (...PipeDone.cpp).

  void KeepCycleRecord() const;
  void StitchColocatedData() const;
  void CollectDataFromCpus(bool frameDone);
  void TakeReconStatistics(const uint32_t* r, CODED_DATA_HDR* h) const;
  void TakeCavlcStatistics(const uint32_t* c, CODED_DATA_HDR* h) const;
  void FeedPipeBits(const uint32_t* c);
  void AdaptFlatAreas(const uint32_t* r, const uint32_t* c);

  // The static-area low QP after a pipe run (...StaticArea.cpp).

  void UpdateStaticArea(CODED_DATA_HDR* h, uint32_t coded);
  /// `state` is the map mode that the motion micro-CPU had for the frame.
  void QueueStillBlocks(CODED_DATA_HDR* h, uint32_t state);
  void CountStillBlocks(CODED_DATA_HDR* h);
  void CountQueuedBitmap(const sCbp0FlagBuf& buffer);
  void AdvanceCycle();
  void AdvanceStaticPhase(uint32_t state);

  void SetTranscode();
  void SetTranscodeNeighbours(bool continued);
  void SetTranscodeEntropyInputs();

  H264_SEQUENCE_HEADER_PARAMS avc_sps{};
  H264_PICTURE_HEADER_PARAMS avc_pps{};
  H264_SLICE_HEADER_PARAMS* currSliceHeaderSlot = nullptr;  // inside the pipe's command
  H264VideoEncoderDPB* hAvcDPB = nullptr;
  H264VideoEncoderDPB* hAvcLrmeDPB = nullptr;
};

}  // namespace vexo
