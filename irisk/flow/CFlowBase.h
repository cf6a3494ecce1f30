// The flow filter: the stage that turns each frame request of algorithm control into ISP engine
// jobs and sends the processed buffers on. Per camera channel it keeps a record, a five-state
// machine, a queue of frame requests and the queues of jobs under way.
//
// Every command front posts a numbered command to the flow's own task and waits for it; the
// engine's completion callback only posts command 7 to the flow's own input 1, so all job state
// changes on the flow's task. The generation layer supplies set-up, start, job preparation and
// completion.
#pragma once

#include <cstdint>

#include "irisk/algo/CFlowControl.h"
#include "irisk/engine/engine_ids.h"
#include "irisk/records/flow_records.h"
#include "irisk/records/frame_extra_info.h"
#include "vrm/containers/CFifo.h"
#include "vrm/fsm/CFSM.h"
#include "vrm/io/CMultiFilter.h"
#include "vrm/io/vrmMsg.h"
#include "vrm/pools/pooled.h"

namespace irisk {

class CIspEngineClientWexa;

/// The flow's commands; the payload of each begins with the channel and a reserved word.
enum eFlowBaseCmd : int32_t {
  kFlowCmdSetupFlow = 0,
  kFlowCmdStartFlow = 1,
  kFlowCmdStopFlow = 2,
  kFlowCmdExitFlow = 3,
  kFlowCmdUpdateAlgData = 4,
  kFlowCmdSetIdentifier = 5,
  kFlowCmdUpdateInputConfig = 6,
  kFlowCmdJobDone = 7,
  kFlowCmdEnableDma = 8,
  kFlowCmdStatsBufferConfig = 9,
  kFlowCmdConfigOutStreamSelect = 10,
  kFlowCmdConfigOutStream = 11,
  kFlowCmdEnableSyncOutput = 12,
  kFlowCmdPropertyWrite = 13,
  kFlowCmdStartCTF = 14,
  kFlowCmdStopCTF = 15,
  kFlowCmdEnableOptionalPipeDst = 16,
  kFlowCmdEnableBEIF = 17,
  kFlowCmdConfigureMultiPassMultiStep = 18,
  kFlowCmdSetMsMBNRM$Config = 19,
  kFlowCmdSetPyramidConfig = 20,
  kFlowCmdSetVIODownScaleFactor = 21,
  kFlowCmdEnableTileGDC = 22,
  kFlowCmdSetFrameCompanionM$Config = 23,
  kFlowCmdSetStripConfig = 24,
  kFlowCmdSetVisProcDmaDstConfig = 26,
  kFlowCmdSetHueMapDmaDstConfig = 27,
};

/// Events of a channel's state machine.
enum eFlowChEvent : int {
  kFlowEvStarted = 0,
  kFlowEvStopped = 1,
  kFlowEvSetup = 2,
  kFlowEvStart = 3,
  kFlowEvStopPending = 4,
  kFlowEvStop = 5,
  kFlowEvExit = 6,
  kFlowEvLastJobDone = 7,
  kFlowEvStopTimedOut = 8,
};

enum eFlowChState : int {
  kFlowChOff = 0,
  kFlowChStarted = 1,
  kFlowChSetUp = 2,
  kFlowChRunning = 3,
  kFlowChStopping = 4,
};

/// Inputs and outputs of a channel's port.
enum eFlowBaseInput : uint32_t {
  FLOWBASE_INPUT_FRAME = 0,
  FLOWBASE_INPUT_JOB_DONE = 1,
  FLOWBASE_INPUT_STILL = 2,
};

inline constexpr uint32_t kFlowInputsPerChannel = 3;
inline constexpr uint32_t kFlowStepModes = 6;
inline constexpr uint32_t kFlowDmaGroups = 14;
inline constexpr uint16_t kNoFrameIdentifier = 0xFFFF;

/// `sFrameRequest::flags`.
namespace frame_request_flags {
inline constexpr uint8_t kKind2 = 1 << 0;
inline constexpr uint8_t kNoRawInput = 1 << 1;
inline constexpr uint8_t kMultiScale = 1 << 2;  // needs the RSM and multi-scale buffers
inline constexpr uint8_t kWait = 1 << 3;        // waits for earlier jobs of the channel
}  // namespace frame_request_flags

/// A frame request (or still input) held by the flow with its buffers.
struct sFrameRequest {
  uint32_t words[2];  // the request's first two words
  uint32_t channel;
  uint8_t flags;      // frame_request_flags
  void* description;  // the generation layer's pipeline description
  uint64_t bufferCount;
  vrm::CBuffer* buffers[vrm::vrmMsg::kMaxBuffers];
  sFrameExtraInfo extra;

  vrm::CBuffer* Buffer(uint32_t n) const { return n < bufferCount ? buffers[n] : nullptr; }
};

/// A sub-job that waits in `ispJobQ` for earlier ones.
struct sIspJob {
  uint16_t frameIdentifier;
  uint32_t managerIndex;
  uint32_t tag;
  uint32_t source;
  uint32_t groupSource;  // the source itself alone, 36 in a group
  uint8_t lastOfJob;
  uint8_t deferred;
};

/// A buffer of the sync output, pairing the frames for the depth-processing consumer.
struct sSyncBuffer {
  enum eState : uint32_t { kEmpty, kFilling, kDropped, kComplete, kReleased };
  static constexpr uint32_t kBuffers = 4;
  class CFlowBase* owner;
  uint32_t channel;
  uint32_t state;
  uint32_t count;
  uint32_t pairId;
  vrm::CBuffer* buffers[kBuffers];
  uint8_t extra[kFramePayloadBytes];

  /// Takes one more reference to `buffer`, if there is room; the first one makes it filling.
  void Attach(vrm::CBuffer* buffer);
  void ReleaseAll();
};

class CFlowBase : public vrm::CMultiFilter, public CFlowControl {
 public:
  static inline uint32_t msFlowCnt = 0;
  /// The channel state machine, shared by every channel of every flow.
  static const vrm::sCFSMElem mFSMDefinition[];

  struct sChannelInfoBase {
    uint32_t pipelineMode;
    uint32_t channel;
    CIspEngineClientWexa* engineClient;
    uint32_t dataSource;
    eHemrikInterruptSource interruptSources[2];
    uint32_t interruptIds[2];
    sFlowBaseInputConfig input;
    uint32_t multiPassMode;
    uint32_t multiStepMode;
    uint32_t destinationEnables;
    uint8_t streamCount;
    uint8_t outputSelect[kFlowPasses];
    uint8_t maxPass[kFlowPasses];
    uint8_t maxStep[kFlowStepModes];
    uint16_t passIdentifier[kFlowPasses];
    uint16_t currentIdentifier;
    uint32_t seqNum;
    uint32_t frameDropped;
    uint32_t windowDrops;
    uint32_t firstCountedSeq;
    uint32_t jobPendingCnt;
    uint32_t jobDoneCnt;
    vrm::sFSM* fsm;
    vrm::CFifo* inFrameQ;   // sFrameRequest*
    vrm::CFifo* ispJobQ;    // sIspJob*
    vrm::CFifo* pplInfoQ;   // descriptions whose sub-jobs run
    vrm::CFifo* pplInfoQ2;  // descriptions that a later pass or step needs
    vrm::CFifo* dmaMgrQ;    // free DMA-manager slots
    uint16_t framesInFlightLimit;
    uint16_t queueLimit;
    uint16_t oppMissed;
    uint32_t framesInFlight;
    uint8_t mbnrConfig[68];
    sFlowBasePyramidConfig pyramid;
    uint16_t vioFactor;
    uint8_t vioLevel;
    uint16_t pyramidWidth;
    uint16_t pyramidHeight;
    uint8_t tileGdc[2];
    uint8_t propertySwitch;  // property 1; nothing reads it
    uint8_t outputSideSwitch;
    vrm::Semaphore frameRequestSemaphore;
  };

  CFlowBase(const char* name, vrm::CObject* parent, int priority, uint64_t inChannels,
            uint64_t outChannels, uint64_t inputsPerChannel, uint64_t outputsPerChannel,
            uint64_t poolsPerChannel, uint64_t signals);
  ~CFlowBase() override;

  /// Sets the object's level and the four sub-levels; returns the previous level.
  int DbgLevelSet(int level) override;
  void Info() const override;
  /// Posts under the flow's lock, so that fronts of several tasks post one at a time.
  int Cmd(vrm::sCIOObjectCmd* command, int timeout) override;
  using CMultiFilter::Cmd;

  // The command fronts.
  int SetupFlow(sFlowBaseSetupInfo* info, uint64_t channel) override = 0;
  int StartFlow(sFlowBaseStartInfo* info, uint64_t channel) override = 0;
  int StopFlow(uint64_t channel) override;
  int ExitFlow(uint64_t channel, bool release) override;
  int UpdateAlgData(sFlowBaseAlgDataInfo* info, unsigned word, unsigned* out,
                    uint64_t channel) override = 0;
  /// The per-pass identifier of `pass` and the current one := `identifier`; returns `seqNum`.
  int SetPassIdentifier(uint16_t identifier, uint32_t pass, uint64_t channel, uint32_t* seqNum);
  int UpdateInputConfig(const sFlowBaseInputConfig* config, uint64_t channel) override;
  int EnableDma(uint32_t group, uint32_t bit, bool on, uint64_t channel) override;
  int StatsBufferConfig(const sFlowBaseStatsBufferInfo* info, uint64_t which,
                        uint64_t channel) override = 0;
  int ConfigOutStreamSelect(uint32_t select, uint32_t pass, uint64_t channel, bool on,
                            bool toSink) override;
  int ConfigOutStream(uint32_t select, const sFlowBaseOutStrmConfig* configs, uint32_t n,
                      uint64_t channel) override;
  int EnableSyncOutput(bool on, uint64_t channel) override;
  virtual int PropertyWrite(uint64_t channel, uint32_t id, uint32_t value);
  int StartCTF(uint32_t format, uint32_t packType, bool first, bool second, uint16_t width,
               uint16_t height, uint64_t channel) override;
  int StopCTF(uint64_t channel, bool release) override;
  int EnableOptionalPipeDst(uint32_t flags, uint64_t channel) override;
  virtual int EnableBEIF(bool on, uint64_t channel);
  int ConfigureMultiPassMultiStep(uint32_t passMode, uint32_t maxPass, uint32_t stepMode,
                                  uint32_t maxStep, uint64_t channel) override;
  int SetMsMBNRM$Config(const uint8_t (&config)[68], uint64_t channel) override;
  int SetPyramidConfig(const sFlowBasePyramidConfig* config, uint64_t channel) override;
  int SetVIODownScaleFactor(uint16_t factor, uint64_t channel);
  int EnableTileGDC(bool first, bool second, uint64_t channel) override;
  int SetFrameCompanionM$Config(uint32_t word, uint32_t group, uint64_t channel) override;
  int SetStripConfig(const uint8_t (&config)[44], uint64_t channel) override;
  int SetVisProcDmaDstConfig(const sFlowBaseVisProcDmaDstConfigInfo*, uint64_t) override {
    return 0;
  }
  int SetHueMapDmaDstConfig(const sFlowBaseHueMapDmaDstConfigInfo*, uint64_t) override { return 0; }
  void QueueSignal() override;

  /// The engine's source-done callback; `context` is the flow. 1 for another flow's tag.
  static int IspEngineCallback(void* context, uint32_t status, eHemrikInterruptSource source,
                               uint32_t requestIndex, uint32_t tag);
  /// Completes a job that has no hardware work through the same path.
  int SendIspEngJobDoneAck(uint32_t tag);

  uint32_t FlowIndex() const { return flowIndex_; }
  const sChannelInfoBase* ChannelInfo(uint64_t channel) const { return channels_[channel]; }
  int ChannelState(uint64_t channel) const;
  /// Sends the sync buffers that are complete, in pairs, and the still inputs.
  void CheckSyncBufferQ();

 protected:
  /// A sub debug level: 0 to 2 the three sub-levels, 3 the drop-report level.
  int SubLevel(uint32_t n) const { return n < 3 ? subLevel_[n] : dropReportLevel_; }

  void Started() override;
  void Stopped() override;
  void ChannelStarted(uint64_t channel) override;
  void BufferProcessor(uint64_t pin, uint64_t count, vrm::CBuffer** buffers, uint64_t length,
                       void* payload) override;
  int CmdProcessor(uint64_t type, uint64_t length, uint64_t room, void* arguments) override;
  int SignalProcessor(vrm::Semaphore signal) override;
  virtual int ExtraSignalProcessor(vrm::Semaphore signal);
  virtual int ExtraCmdProcessor(uint64_t type, uint64_t channel, void* payload);

  // What the generation layer supplies.
  virtual int PrepareIspEngJob(uint64_t channel) = 0;
  virtual int ProcessIspEngJobDone(uint32_t tag) = 0;
  virtual void DropFrame(sFrameRequest* request) = 0;
  virtual void DumpHWRegisters(uint64_t channel, uint32_t start, uint32_t count,
                               uint32_t requestIndex, bool direct) = 0;
  virtual void DumpHWLutTables(uint64_t channel, uint32_t table, uint32_t start,
                               uint32_t count) = 0;
  virtual void* GetPplInfo(const sFrameExtraInfo* extra, uint64_t channel) = 0;
  /// Whether a description is the last pass and step of its frame.
  virtual bool IsLastPass(const void* description) const = 0;
  virtual int CmdSetupFlow(uint64_t channel, sFlowBaseSetupInfo* info) = 0;
  virtual int CmdExitFlow(uint64_t channel) = 0;
  virtual int CmdStartFlow(uint64_t channel, uint16_t identifier, uint16_t pass,
                           const sFlowBaseAlgDataBlock* block) = 0;
  virtual int CmdStopFlow(uint64_t channel) = 0;
  virtual int CmdUpdateAlgData(uint64_t channel, uint16_t identifier, uint16_t pass,
                               const sFlowBaseAlgDataBlock* block, uint32_t* word) = 0;
  virtual int CmdEnableDma(uint64_t channel, uint32_t group, uint32_t bit, bool on) = 0;
  virtual int CmdStatsBufferConfig(uint64_t channel, uint64_t which,
                                   const sFlowBaseStatsBufferInfo* info) = 0;
  virtual int CmdConfigOutStrm(uint64_t channel, uint32_t select,
                               const sFlowBaseOutStrmConfig* configs, uint32_t n) = 0;
  virtual int CmdConfigOutStreamSelect(uint64_t channel, uint32_t select, uint32_t pass, bool on,
                                       bool toSink) = 0;
  virtual int CmdStartCTF(uint64_t channel, uint32_t format, uint32_t packType, uint16_t width,
                          uint16_t height, bool first, bool second) = 0;
  virtual int CmdStopCTF(uint64_t channel, bool release) = 0;
  virtual int CmdEnableOptionalPipeDst(uint64_t channel, uint32_t flags);
  virtual int CmdEnableBEIF(uint64_t, bool) { return 0; }
  virtual int CmdSetVIODownScaleFactor(uint64_t channel, uint16_t factor);
  virtual int CmdSetFrameCompanionM$Config(uint64_t, uint32_t, uint32_t) { return 0; }
  virtual int CmdSetStripConfig(uint64_t, const uint8_t*) { return 0; }
  void CmdPropertyWrite(uint64_t channel, uint32_t id, uint32_t value);

  void InitChannelInfoBase(uint64_t index, sChannelInfoBase* record);
  void UnInitChannelInfoBase(sChannelInfoBase* record);
  void Post(uint64_t channel, int event);
  bool IsReadyToPrepare(sChannelInfoBase& record);
  bool ShouldOutputPreivewStrm(uint64_t channel, uint32_t frame, float rate) const;

  // The sync output.
  sSyncBuffer* GetSyncBuffer(const sFrameExtraInfo* extra, uint64_t channel);
  void StopOutputSync(uint64_t channel);
  /// A sync buffer is given up while frames may still point at it: they let go of it.
  virtual void SyncBufferForget(const sSyncBuffer* /*sync*/) {}

  /// Takes a request reference; null when all are out.
  sFrameRequest* RequestGet();
  void RequestReturn(sFrameRequest* request);
  sIspJob* JobGet();
  void JobReturn(sIspJob* job);
  /// Releases every buffer of the request.
  static void RequestBuffersRelease(sFrameRequest* request);
  /// Takes the oldest queued request out and drops it; false when none is queued.
  bool DropOldest(sChannelInfoBase& record);
  uint32_t DescriptionsQueued() const;
  /// Posts a buffers message to an output of the channel without waiting; false when refused
  /// or unbound, the buffers then being the caller's.
  bool PostOutput(uint64_t channel, uint32_t output, std::span<vrm::CBuffer* const> buffers,
                  const void* payload, size_t length);
  bool OutputBound(uint64_t channel, uint32_t output) const;
  vrm::CBufferPool* ChannelPool(uint64_t channel, uint32_t pool) const;
  /// Runs the completions that could not be posted to input 1; true when there were any.
  bool LateCompletionsRun();

  vrm::CHeapArray<sChannelInfoBase*> channels_;
  const uint64_t channelCount_;
  vrm::CPool* jobPool_ = nullptr;
  vrm::CPool* requestPool_ = nullptr;
  vrm::CPool* stillPool_ = nullptr;
  vrm::CPool* syncPool_ = nullptr;
  vrm::CFifo* syncFifo_ = nullptr;  // sSyncBuffer*
  vrm::CFifo* stillQ_ = nullptr;    // sFrameRequest*
  uint32_t flowIndex_;
  int subLevel_[3];
  uint16_t dropReportLevel_;
  uint16_t property_ = 0;
  uint8_t runningMask_ = 0;
  uint8_t pairSkip_ = 0;
  uint8_t syncOutput_ = 0;
  uint64_t lastOutputChannel_ = 0;
  uint32_t nextSyncId_ = 0;
  vrm::Semaphore wakeUp_;
  vrm::CPooledResource lock_;
  // Completions whose post to input 1 failed wait here for the task: one for each DMA-manager
  // slot a channel can have out, so that none is lost.
  vrm::CPooledResource lateLock_;
  vrm::CHeapArray<uint32_t> lateTags_;
  uint64_t lateCount_ = 0;

 private:
  void FrameRequestProcess(uint64_t channel, uint64_t count, vrm::CBuffer** buffers,
                           const sFrameExtraInfo& extra);
  void DropWindowCheck(sChannelInfoBase& record, uint32_t frame, uint64_t count,
                       vrm::CBuffer** buffers);
  int InlineCmd(uint64_t type, sChannelInfoBase& record, uint64_t channel, uint8_t* payload);
  bool SyncForward(sFrameRequest* entry, const char* text);
};

}  // namespace irisk
