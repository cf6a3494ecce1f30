// The flow controller: the one consumer of the host's commands on "IO" and the one producer of
// notifications on "IO_T2H". Everything it owns is touched only by its own task, "VEXO".
#pragma once

#include <cstdint>
#include <span>

#include "vexo/abi/commands.h"
#include "vexo/abi/notifications.h"
#include "vexo/bases/CTrace.h"
#include "vexo/flow/CVEXOPriorityQueue.h"
#include "vexo/flow/encode_ring.h"
#include "vexo/isr/slice_queues.h"
#include "vexo/stitching/stitching.h"
#include "vrm/control/CHeartBeatController.h"
#include "vrm/pools/pooled.h"

namespace vrm {
struct sFSM;
struct vrmMsg;
}  // namespace vrm

namespace vexo {

class CConfigVexo;
class CVEXOPipeISRManagerBase;
class CVEXOPipeMcpuControllerBase;
class TunableManager;

class CFlowControllerBase : public vrm::CHeartBeatController, public CTrace {
 public:
  static constexpr uint64_t kStackSize = 0x30000;
  static constexpr uint32_t kCmdLogSize = 16;
  static constexpr uint32_t kNotificationRecords = 256;
  /// A codec controller's task runs this far behind the flow controller's.
  static constexpr int kCodecPriorityOffset = 15;

  CFlowControllerBase(const char* name, CObject* parent, int priority,
                      vrm::CChannelManager* ioManager, uint64_t ioIndex,
                      vrm::CChannelManager* t2hManager, uint64_t t2hIndex);
  ~CFlowControllerBase() override;

  const char* CmdStringGet(uint32_t id) const override;

  /// The client buffer that the host is expected to give each client stream: room for either codec.
  static constexpr uint32_t GetClientBufferSize() { return kClientBufferBytes; }
  static_assert(kClientBufferBytes >= kMinClientBufferBytes[VEXO_VIDEO_CODEC_AVC] &&
                kClientBufferBytes >= kMinClientBufferBytes[VEXO_VIDEO_CODEC_HEVC]);

  /// No command makes the controller verbose.
  using CTrace::Print;

  /// The states and events of the three stages' machines.
  enum eStageState : int { kStageIdle = 0, kStageRunning = 1, kStageGettingStats = 2 };
  enum eStageEvent : int { kEventStart = 0, kEventDone = 1, kEventStatsDone = 2 };

 protected:
  int CmdProcessor(void* message, uint32_t insize, uint32_t* outsize) override;
  void SignalProcessorSVEHeartBeat() override;
  int SignalProcessor(vrm::Semaphore signal) override;
  void NotificationProcessor(uint32_t clientIndex, const vrm::vrmMsg& message);

  /// `payload` holds the command's host word and, for SLICE_DONE, the slice number. Waits until
  /// the host has returned the record.
  void NotificationToHost(eCVexoCmdID id, uint32_t clientId, VEXO_FW_ERROR error,
                          const uint32_t payload[2]);

  // What the concrete controller of a chip supplies: its interrupt manager, over the wait list's
  // event signals, its micro-CPU controller, and its pipe clock gating.
  virtual CVEXOPipeISRManagerBase* PipeISRManagerCreate(
      const char* name, int priority, std::span<const vrm::Semaphore, kEventSignals> signals,
      _sStitchingFlagsType* flags) = 0;
  virtual CVEXOPipeMcpuControllerBase* McpuControllerCreate(const char* name, int priority) = 0;
  virtual void PipeISRManagerDelete(CVEXOPipeISRManagerBase* manager) = 0;
  virtual void McpuControllerDelete(CVEXOPipeMcpuControllerBase* controller) = 0;
  virtual void SetPipeClockGating(uint32_t address, bool enable) = 0;

  /// Ends the controller's tasks and its stages' machines, and then the objects that the concrete
  /// controller made. The concrete controller's destructor calls it; it may be called again.
  void Shut();

  // Pipe clock gating, which this chip does not allow.
  bool clockGatingAllowed = false;
  bool isClockGatingEnabled = false;

 private:
  struct sCmdLogRecord {
    uint32_t id;
    uint32_t reserved[3];
  };

  /// A command that the processor knows: its record's exact size and what runs it.
  struct sCommand {
    eCVexoCmdID id;
    uint32_t size;
    const char* recordName;  // for the assertion
    void (CFlowControllerBase::*handler)();
    bool answered;  // before it runs
  };
  static const sCommand kCommands[];

  enum eStageFlag : uint32_t {
    kFlagLrme = 0,
    kFlagStandAlone = 3,
    kFlagPipe = 6,
    kFlagTranscode = 9,
    kStageFlags = 12,
  };

  // The host's commands (CFlowControllerCommands.cpp, ...ClientCommands.cpp).

  void ProcessConfig();
  void ProcessStart();
  void ProcessReset();
  void ProcessAvcInit() { ProcessInit(VEXO_VIDEO_CODEC_AVC); }
  void ProcessHevcInit() { ProcessInit(VEXO_VIDEO_CODEC_HEVC); }
  void ProcessInit(VEXO_VIDEO_CODEC_TYPE codec);
  void ProcessUninit() { ProcessCompletion(true); }
  void ProcessComplete() { ProcessCompletion(false); }
  void ProcessCompletion(bool uninit);
  void ProcessAvcEncode() { ProcessEncode(CVEXO_CMD_AVC_ENCODE); }
  void ProcessHevcEncode() { ProcessEncode(CVEXO_CMD_HEVC_ENCODE); }
  void ProcessLrmeStandAlone() { ProcessEncode(CVEXO_CMD_LRME_STANDALONE); }
  void ProcessEncode(eCVexoCmdID id);
  /// Copies the host's encode command into a buffer of the client's pool.
  void* CopyEncodeCommand(uint32_t clientIndex, eCVexoCmdID id);
  void ProcessFlush();
  void ProcessStop();
  void ProcessPowerDown();

  const sCVexoCmdHeader& Header() const { return *static_cast<const sCVexoCmdHeader*>(pCmd); }
  void Notify(eCVexoCmdID id, uint32_t clientId, VEXO_FW_ERROR error);
  void NotifyHostWord(eCVexoCmdID id, uint32_t clientId, VEXO_FW_ERROR error, uint32_t hostWord);

  // The queue processing (CFlowControllerQueue.cpp).

  void ProcessQueue();
  /// Takes the next command from the client queues, if it may go now.
  void TakeNextCommand();
  void RunReset(CVEXOClient* client);
  void RunInit(CVEXOClient* client, eCVexoCmdID id);
  /// False when the stop has to wait for the client's frames in the stages.
  bool RunStop(uint32_t clientId);
  /// Answers and takes out the client's frames that are in the ring but at no stage.
  void RetireClientRecords(uint32_t clientId, bool standAloneAnswers);
  void StartStages();
  bool MayStartLrme() const;
  bool MayStartPipe() const;
  bool MayStartTranscode() const;

  // The stage machines (CFlowControllerStages.cpp).

  void CreateStageMachines();
  void DeleteStageMachines();
  void PostEvent(vrm::sFSM* machine, eStageEvent event);
  int StartLRMEEvent();
  int StartPipeEvent();
  int StartTranscodeEvent();
  int LRMEDoneEvent();
  int PipeDoneEvent();
  int TranscodeDoneEvent();
  int GetLRMEStatsDoneEvent();
  int GetPipeStatsDoneEvent();
  int GetTranscodeStatsDoneEvent();
  void ProcessTranscodeError();
  /// The client of a stage's record, and its controller; null when it has gone.
  CVEXOClient* ClientOfRecord(const sCmdInformation* record, const char* action) const;
  void AdvanceCursor(sRingCursor* cursor, bool frameDone, const char* stage);
  bool StageIdle(vrm::sFSM* machine) const;

  // Frames (CFlowControllerFrames.cpp).

  void ProcessEncDone(sCmdInformation* record, const sCVexoGetStatsDoneInternal& report,
                      uint32_t context);
  void AnswerCompletionRequests(CVEXOClient* client, const char* where);
  void FlushQueueForClient(VEXO_VIDEO_CODEC_TYPE codec, uint32_t clientId);
  void HandleCmdQueueForFrameDrop(const sCmdInformation& record, uint32_t clientIndex);
  /// Marks a frame that was never coded in its coded-data header.
  static void MarkNotCoded(const sCmdInformation& record);
  static uint32_t FrameNumberOf(const sCmdInformation& record);
  /// The record is done with; it leaves the ring once those ahead of it have.
  void RetireRecord(sCmdInformation* record);
  /// The client's encode-command pool: null when it is empty, -1 for a buffer that cannot go back.
  void* aquireEncCmdBufFromPool(uint32_t uClientIndex);
  int releaseEncCmdBufBackToPool(uint32_t uClientIndex, void* pCmd);

  static void HeartBeatTask(void* semaphore);

  sCmdLogRecord* cmdLog = nullptr;
  uint32_t cmdLogCount = 0;
  uint32_t cmdLogSize = kCmdLogSize;

  // From CONFIG.
  bool for_fastSim = false;
  bool useMcpu = true;
  bool isLrmeOverlapEnabled = true;
  uint32_t pmgrAddr = 0;
  uint32_t configAttributeA = 0;
  uint32_t configAttributeB = 0;

  // The command being processed.
  uint32_t currCmdID = 0;
  uint32_t currInSize = 0;
  uint32_t currOutSize = 0;
  void* pCmd = nullptr;

  vrm::CChannelManager* ioChannelManager;
  uint64_t ioChannelIndex;
  vrm::CChannelManager* t2hChannelManager;
  uint64_t t2hChannelIndex;

  uCVexoNotification* notificationBuffer = nullptr;  // in shared memory
  uint32_t notificationIndex = 0;

  CVEXOPriorityQueue hClientQueue;
  CConfigVexo* mDrvConfig = nullptr;
  CVEXOPipeISRManagerBase* hVexoPipeISRManager = nullptr;
  CVEXOPipeMcpuControllerBase* hMcpuCtrl = nullptr;  // with the micro-CPUs driven
  _sStitchingFlagsType StitchingFlags = {};
  TunableManager* mTunableManager = nullptr;

  // The stitching task and what it shares with the HEVC controllers.
  vrm::CPooledSemaphore signalArrayExtn[2];  // the task's wake-up, and its answer
  vrm::CPooledResource StitchingTaskParamsLock;
  _sStitchingTaskParamType StitchingTaskParams = {};
  vrm::Task stitchingTask = 0;

  // The frames in flight.
  sEncodeRing hEncCmdQueue;
  sRingCursor currLRMECmd;
  sRingCursor currPipeEncCmd;
  sRingCursor currTranscodeEncCmd;
  uint32_t lrmeStartCount = 0;
  uint32_t pipeStartCount = 0;
  uint32_t transcodeStartCount = 0;
  sCVexoGetStatsDoneInternal lrmeStatsDone = {};
  sCVexoGetStatsDoneInternal pipeStatsDone = {};
  sCVexoGetStatsDoneInternal transcodeStatsDone = {};
  uint32_t stageDoneFlags[kStageFlags] = {};
  uint32_t lrmeContextId = 1;
  uint32_t pipeContextId = 1;
  uint32_t transcodeContextId = 1;
  uint32_t standAloneContextId = 1;
  uint32_t lastPipeClientId = kInvalidClientId;
  bool lastLrmeWasStandAlone = false;
  vrm::sFSM* fsmLrme = nullptr;
  vrm::sFSM* fsmPipe = nullptr;
  vrm::sFSM* fsmTranscode = nullptr;

  // What the entropy engines reported on the transcode's run.
  uint32_t slicePositions_[kSlicePositions] = {};
  uint32_t sizeQueue_[kSizeWords] = {};

  bool shut_ = false;
  vrm::Task heartBeatTask = 0;
  vrm::Semaphore heartBeatSemaphore = 0;  // the controller's, which the heartbeat task signals
  uint32_t heartBeatCounter = 1;
  // The stages' start counts at the last heartbeat.
  uint32_t lrmeSnapshot = 0;
  uint32_t pipeSnapshot = 0;
  uint32_t transcodeSnapshot = 0;
};

/// The concrete flow controller of this chip.
class CFlowController : public CFlowControllerBase {
 public:
  using CFlowControllerBase::CFlowControllerBase;
  ~CFlowController() override { Shut(); }

 protected:
  CVEXOPipeISRManagerBase* PipeISRManagerCreate(
      const char* name, int priority, std::span<const vrm::Semaphore, kEventSignals> signals,
      _sStitchingFlagsType* flags) override;
  CVEXOPipeMcpuControllerBase* McpuControllerCreate(const char* name, int priority) override;
  void PipeISRManagerDelete(CVEXOPipeISRManagerBase* manager) override;
  void McpuControllerDelete(CVEXOPipeMcpuControllerBase* controller) override;
  void SetPipeClockGating(uint32_t address, bool enable) override;
};

}  // namespace vexo
