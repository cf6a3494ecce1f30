// The half of a stream's controller that both codecs share: its task and commands, its life from
// init to reset, the frame-type query, and the common steps of each stage.
//
// No lock guards it. The flow controller has one command per stage in flight, and only the
// static-area task shares EncCommParams, through the two semaphores and the bitmap queue.
#pragma once

#include <new>
#include <optional>

#include "vexo/codec/CClientBuffer.h"
#include "vexo/codec/CVEXOControllerBase.h"
#include "vexo/codec/sCommonParams.h"
#include "vexo/codec/stage_commands.h"
#include "vexo/dpb/CVEXOCommonDPB.h"
#include "vexo/headers/WriteBits.h"
#include "vexo/headers/pps_list.h"
#include "vexo/pipe/CFrameProgram.h"
#include "vexo/ratecontrol/AdaptiveB.h"
#include "vexo/ratecontrol/CFrameType.h"
#include "vexo/ratecontrol/CMultiPassControl.h"
#include "vexo/ratecontrol/CRateControl.h"
#include "vexo/ratecontrol/MPQueue.h"
#include "vexo/registers/mcpu.h"
#include "vexo/staticarea/static_area_task.h"

namespace vexo {

struct CODED_DATA_HDR;
struct sHostStaticArea;
struct sCVexoCmdHeader;
namespace reg {
struct SearchEngine;
}  // namespace reg

/// What differs between the two controllers and is only data.
struct sCodecTraits {
  VEXO_VIDEO_CODEC_TYPE codec;
  const char* className;  // these two begin the trace lines
  const char* commonName;
};

class CVEXOCommonController : public CVEXOControllerBase {
 public:
  ~CVEXOCommonController() override;

  /// With `full`, every block of the encoder; otherwise only the common one.
  static void ProcessChipReset(bool full);

  void* GetCpmuBase() override { return cpmuBase_; }
  void CheckCreditStatus() override {}

  // What a debug build of the chip would add at each stage's end: its CRCs, the test that its DMA
  // has gone idle, its performance counters. This chip offers none of them to the firmware, and the
  // stages call these at the places where they would run.
  static void PrintPipeCRCs(uint32_t /*stage*/) {}
  static void PrintTranscodeCRCs(uint32_t /*stage*/) {}
  static void CheckDMAIdle() {}
  static void cpmuInit(void* /*base*/, uint32_t /*counter0*/, uint32_t /*counter1*/,
                       uint32_t /*counter2*/, uint32_t /*counter3*/) {}
  static void cpmuDumpCounters(void* /*base*/, uint32_t /*frame*/, uint32_t /*slice*/) {}

  void SetConfigAttributes(uint32_t attributeA, uint32_t attributeB) override;
  int Init(VEXO_VIDEO_CODEC_TYPE codec, sCVexoInitCmdInternalParams params, int wait,
           VEXO_FW_ERROR* status) override;
  VEXO_FW_ERROR ResetBetweenPasses(sCVexoInitCmdInternalParams params) override;
  void GetFrameType(VEXO_PICMGMT_PARAMS* pPicParams, uint32_t* lowDelay, uint16_t* temporalId,
                    uint16_t* level, uint32_t* anchor) override;
  int StartLRME(sCmdInformation* info, int wait) override;
  int LRMEDone(sCmdInformation* info, int wait) override;
  int StartPipe(sCmdInformation* info, int wait) override;
  int PipeDone(sCmdInformation* info, int wait) override;
  int StartTranscode(sCmdInformation* info, int wait) override;
  int TranscodeDone(sCVexoTranscodeDoneInternal* done, int wait) override;
  int TranscodeError(int wait) override;
  int RateControlAccumulateBits(int wait) override;
  bool GetFrameDropStatus() override { return GetFrameDropStatusFlag(); }
  bool GetDataRateLimitModeFlag() override { return IsDataRateLimitMode(); }
  int Reset(int wait) override;
  using CVEXOControllerBase::Stop;
  int Stop(int stage) override;

 protected:
  static constexpr size_t kTaskStackBytes = 0x3000;
  static constexpr size_t kTaskStackAlignment = 4096;
  static constexpr size_t kRateControlBytes = 14056;

  CVEXOCommonController(const sCodecTraits& traits, const char* name, CObject* parent,
                        void* clientBuffer, int priority, int32_t clientBufferAvailableSize,
                        bool printEnabled);

  // What each codec supplies.

  virtual void SetCodecDefaults() = 0;
  virtual VEXO_FW_ERROR InitEncodingParameters(const sInitCmdInternal& cmd) = 0;
  /// Makes the picture buffers that rate control keeps. False when the stream allows none.
  virtual bool CreateDpbs(const VEXO_VIDEO_PARAMS& host) = 0;
  /// Writes the parameter sets, or takes the host's, and copies them into the host's buffer.
  virtual VEXO_FW_ERROR WriteHeaders(const VEXO_VIDEO_PARAMS& host) = 0;
  /// The visible size, from the sequence's crop window.
  virtual void GetPicCropInfoFlag() = 0;
  /// The end of an init command, whatever its result.
  virtual void FinishInit(const sInitCmdInternal& cmd) = 0;
  /// Before a clean reset, and at the end.
  virtual void ReleaseCodecObjects() = 0;
  /// Makes ready for the final pass without deriving anything anew.
  virtual void OptimalReset() = 0;

  /// Finds the parts of the host's command.
  virtual sEncodeCmd MakeEncodeCmd(const sCmdInformation& info) const = 0;
  virtual void ProcessLRMEStart(const sEncodeCmd& cmd) = 0;
  virtual void ProcessLRMEDone() = 0;
  virtual void ProcessPipeReset() = 0;
  /// Not 0 when the frame cannot be started.
  virtual int ProcessPipeStart(const sEncodeCmd& cmd) = 0;
  virtual void ProcessPipeDone() = 0;
  virtual void ProcessTranscodeReset() = 0;
  virtual void ProcessTranscodeStart(const sEncodeCmd& cmd) = 0;
  virtual void ProcessTranscodeDone(CVEXOControllerTranscodeDoneCmd* cmd) = 0;
  virtual void ProcessRateControlAccumulateBits() = 0;

  bool GetFrameDropStatusFlag() const { return frameDropped_; }
  struct sAccumulatedFrame {
    SliceType sliceType;
    uint32_t encodeCount;  // frames counted so far, this one included
    uint32_t context;      // whose frame record and pass record
    uint32_t width;        // luma samples
    uint32_t height;
  };
  void AccumulateFrameBits(const sAccumulatedFrame& frame, CVEXOCommonDPB* dpb,
                           CVEXOCommonDPB* second);
  /// Resets the transcode for the run of `cmd`. A frame's first run takes its output buffer; a
  /// later one starts at the next 64-byte boundary, and the filler is noted for the host.
  void PrepareTranscodeRun(const sEncodeCmd& cmd);
  void TakeTranscodeOutput(const VEXO_PICMGMT_PARAMS* pPicParams);
  /// What is left of the frame's buffer from where the next run writes.
  uint32_t OutputRoom() const {
    const uint32_t used = EncCommParams.curr_bitstream_addr_dst - EncCommParams.outputBufferStart;
    return used < EncCommParams.outputBufferSize ? EncCommParams.outputBufferSize - used : 0;
  }
  /// Adds the filler ahead of this run to the slice before it. False when that slice has no
  /// record.
  bool TakeFiller(CODED_DATA_HDR* header);
  /// The sizes of the slices that the run's positions mark out; the last takes the rest of the
  /// run. False when there were more slices than records.
  bool RecordSlices(CODED_DATA_HDR* header, const CVEXOControllerTranscodeDoneCmd& cmd);
  void PrintSlices(const CODED_DATA_HDR& header) const;
  /// Decides whether rate control dropped the pipe's frame, and lets the picture buffers (the
  /// second may be null) keep their state or forget the frame.
  void HandleDPBForFrameDrop(CVEXOCommonDPB* dpb, CVEXOCommonDPB* second);
  bool IsDataRateLimitMode() const {
    return EncCommParams.rc_flag != VEXO_RC_OFF && !EncCommParams.bUseCAVLCBits &&
           EncCommParams.bDataRateLimitMode;
  }

  // Init (CVEXOCommonControllerParameters.cpp and ...Objects.cpp).

  /// False for settings that no stream can have.
  bool TakeCommonSettings(const sInitCmdInternal& cmd);
  void TakeBuffers(const sInitCmdInternal& cmd, uint32_t entropyBuffers);
  /// False when flat-area low QP is asked for together with what rules it out.
  bool TakeAreaSettings(const VEXO_FW_RC_PARAMS& rc, uint32_t mapWidthInCells);
  void TakeNeighbourBuffers(uint64_t info, uint64_t pixels);
  static uint32_t SourceFormatCode(uint32_t chromaFormat, bool deep);
  /// Sets the crop flags from an SPS's offsets, which count chroma samples of `chromaFormat`.
  sVisibleSize ApplyCrop(bool cropped, uint32_t chromaFormat, uint32_t right, uint32_t bottom);
  void CreateRateControl();
  sCRCInitParams CommonRateControlParams(const VEXO_VIDEO_PARAMS& host) const;
  void InitRateControl(const sCRCInitParams& params);
  bool WantsRateControl() const {
    return EncCommParams.rc_flag == VEXO_RC_ON || EncCommParams.rc_flag == VEXO_RC_FIXQP ||
           EncCommParams.bDataRateLimitMode;
  }
  int32_t InitialLowerDeltaQp() const;
  static sCFrameTypeInitParams CommonFrameTypeParams(const VEXO_VIDEO_PARAMS& host);
  void InitFrameType(const sCFrameTypeInitParams& params, bool adaptiveB);
  sDpbConfig DpbConfig() const;
  /// Makes a picture buffer unless there is one. False when the stream's settings allow none.
  template <typename Dpb>
  bool CreateDpb(Dpb** dpb, size_t bytes, const char* shortage, uint32_t references,
                 const VEXO_VIDEO_PARAMS& host, auto... arguments) {
    if (*dpb == nullptr && hRateControl != nullptr) {
      *dpb = new (memory_.Take(bytes, shortage)) Dpb(DpbConfig(), arguments...);
      if ((*dpb)->ProvideReferenceFrames(references, &host) != 0) {
        memory_.Destroy(dpb, bytes);
      }
    }
    return *dpb != nullptr;
  }
  /// Copies the parameter sets, one behind the other, into the host's buffer if they fit.
  VEXO_FW_ERROR DeliverHeaders(const VEXO_VIDEO_PARAMS& host,
                               std::initializer_list<sNalUnits> sets);
  /// Once the codec has taken its settings: the picture buffers (with rate control on), the
  /// encoder's identity, the parameter sets, and the visible size.
  VEXO_FW_ERROR PrepareStream(const VEXO_VIDEO_PARAMS& host);
  void FinishCommonInit();
  /// As rate control has seen it during the first pass, rounded.
  uint32_t MeasuredFrameRate() const;
  void ReleaseObjects();

  // LRME (CVEXOCommonControllerLrme.cpp).

  /// Returns whether the LRME is a stage of its own, and so has to be programmed now.
  bool BeginLrme(const sEncodeCmd& cmd);
  sRunPosition LrmePosition() const;
  void processLowResMeStats(uint32_t width, uint32_t height);
  void DeriveLumaStats();
  /// For an LRME that ran with the pipe.
  void CollectLrmePassStats();
  void FinishLrmeRun(const sRunPosition& position);
  void ReportLrme(const sRunPosition& position, uint32_t sliceNumber);
  void SendStageReport(eStageNotification stage, const sCVexoGetStatsDoneInternal& report);

  // Pipe start (CVEXOCommonControllerPipeStart.cpp and ...Reset.cpp).

  static void RecordFrame(sStageContext* context, VEXO_PICMGMT_PARAMS* pPicParams);
  void BeginPipeRun(const sEncodeCmd& cmd);
  void BeginFrameStatistics();
  void PrintRestart() const;
  sManageDPBParams DpbFrame(sStageContext* context, VEXO_PICMGMT_PARAMS* pPicParams,
                            uint32_t encodeOrder) const;
  void CountSlices(uint32_t blocks, uint32_t blocksPerSlice, const uint8_t* map, uint32_t lastRow);
  void TakeSplit(const sContextSplitParams& split);
  void TakeFrameBuffers(const sEncodeCmd& cmd);
  /// Notes which reconstruction buffers hold the first references. False when none of the frame's
  /// references is in any.
  bool FindReferenceBuffers(const VEXO_PICMGMT_PARAMS& pic,
                            uint32_t (&indices)[CWeightedPrediction::kRefSlots]) const;
  bool IsPerMbStatsLumaVarEnForCurFrame(bool force, uint32_t context) const;
  void TakeFirstPassSummaries(const VEXO_PICMGMT_PARAMS* pPicParams);
  /// The position of a PPS id in the stream's list; VEXO_MAX_NUMBER_OF_PPS when it is not there.
  uint32_t PpsIndexOf(uint32_t id) const;
  bool DrivesMcpus() const {
    return EncCommParams.fastSimFlags.useMcpu && !EncCommParams.fastSimFlags.for_fastSim;
  }
  void ResetPipeWithMcpusHalted();
  void StartMcpus(bool variant);
  /// For a fast simulation, which has no micro-CPU controller.
  static void RunMcpusDirectly(std::initializer_list<reg::mcpu::Kind> kinds);
  sProgramInputs ProgramInputs(const VEXO_PICMGMT_PARAMS* pPicParams) {
    return {EncCommParams, pPicParams, *this, configAttributes_};
  }
  // The steps of a pipe reset. Both codecs clear the same registers of a context, each in its own
  // order.
  void BeginPipeReset(bool withLrmeSource) const;
  static void ClearMotionEstimator();
  static void ClearSlotReferences(uint32_t slot, std::span<const base::Register32> referenceCopies);
  static void ClearReferenceReads(uint32_t slot);
  static void ClearLowResReads(uint32_t slot);
  static void ClearSearchReference(const reg::SearchEngine& engine, uint32_t slot);
  static void ResetLrmeWithPipe();
  /// For a large all-intra stream, which also has no LRME: the reconstruction's channels, then
  /// the scaled source's.
  void StopReconstruction(bool luma) const;
  static void StopScaledSourceForReset();
  void PulseTranscodeReset(uint32_t blockBit, uint32_t busBit,
                           std::initializer_list<base::Register32> byteCounters) const;

  /// The first `words` of the sent static-area map to a micro-CPU's memory.
  void SendStaticMap(base::Register32 destination, uint32_t words) const;
  /// The host's static-area command for a frame of `blocks` macroblocks: with a map, the QP step
  /// of its flagged blocks. The map is made, or the last one sent again to `destination`.
  std::optional<int32_t> ApplyHostStaticMap(const sHostStaticArea& host, uint32_t blocks,
                                            base::Register32 destination, uint32_t words);

  /// After a pipe run: the next run starts at `nextRow`, or the frame is done and the next one
  /// starts at the top. The H.264 pipe does not keep the second variance sum.
  void FinishPipeRun(uint32_t nextRow, bool keepSecondSum);
  /// Keeps the pipe's two status words of the run that has just ended.
  void SavePipeStatus();

  /// Makes the QP look-up tables of the H.264 input micro-CPU for a frame of activity `scale`.
  static void generateQpLut(int32_t scale, int32_t* lut16, int32_t* lut8, uint32_t row,
                            uint32_t count16, uint32_t count8);
  uint32_t CalcAccumCPB0CntNMbs() const;
  static void DebugStats(const CODED_DATA_HDR* header);
  static uint32_t MBChromaStride(uint32_t chroma_format_idc, uint32_t separate_colour_plane_flag);

  const sCodecTraits& traits_;
  CClientBuffer memory_;
  sCommonParams EncCommParams{};
  CRateControl* hRateControl = nullptr;  // in `memory_`; a stream may have none
  CVEXOPipeMcpuControllerBase* hMcpuCtrl = nullptr;
  CFrameType frameType_;
  AdaptiveB adaptiveB_;
  CMultiPassControl multiPass_;
  WriteBits bitWriter_;
  sConfigAttributes configAttributes_{};
  bool frameDropped_ = false;
  uint32_t pipeStatus_[2] = {};  // of the last pipe run
  sStaticAreaTaskParams staticAreaTask_{};

 private:
  enum eCommand : int32_t {
    kCommandReset = 1,
    kCommandInit = 2,
    kCommandStartLrme = 3,
    kCommandStartPipe = 5,
    kCommandStartTranscode = 6,
    kCommandStop = 7,
    kCommandLrmeDone = 8,
    kCommandPipeDone = 10,
    kCommandTranscodeDone = 11,
    kCommandAccumulateBits = 12,
    kCommandTranscodeError = 13,
  };

  int CmdProcessor(uint64_t type, uint64_t length, uint64_t room, void* arguments) override;
  int RunCommand(uint64_t id, void* data);
  int Dispatch(eCommand id, int wait);
  template <typename Record>
  int Dispatch(eCommand id, Record* record, int wait);
  void ProcessStop(int stage);

  void SetDefaultParameters();
  void ProcessInit(sInitCmdInternal* cmd);
  static sInitCmdInternal MakeInitCmd(const sCVexoInitCmdInternalParams& params,
                                      const sCVexoCmdHeader& header,
                                      VEXO_VIDEO_PARAMS* pInVideoParams);
  VEXO_FW_ERROR CleanReset(const sInitCmdInternal& cmd);
  void StartStaticAreaTask();
  void StopStaticAreaTask();

  void ProcessFirstPassStats(const RCFrameInfo& info, const VEXO_PICMGMT_PARAMS* pPicParams);
  void FollowRateControl(const RCFrameInfo& info, bool transitionToPOnly);

  bool defaultsApplied_ = false;
  vrm::Task staticAreaThread_ = 0;
  LookAheadQueue lookAhead_;
  void* cpmuBase_ = nullptr;  // no counter block on this chip
  SceneRing scenes_;
};

}  // namespace vexo
