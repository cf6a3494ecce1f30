// The controller task of irisk. Every host command on "IO" enters CmdProcessor: the controller-wide
// ones are answered here, the channel commands become events of one state machine per stream, whose
// actions hand them to the product controller. Each message gets exactly one reply, posted when its
// last event has run: status 2 when the state took no transition, else the command's own status
// word when it set one, else 0 for success and 1 for failure.
//
// Everything here runs on the controller's task; other tasks reach it only through a stream's
// notification pipe.

#pragma once

#include <cstdint>

#include "irisk/abi/commands.h"
#include "irisk/controller/CCommandTable.h"
#include "vrm/control/CController.h"
#include "vrm/core/CHeapArray.h"
#include "vrm/log/CLogger.h"
#include "vrm/pools/pooled.h"

namespace vrm {
class CBufferPoolDynamicManagerSynch;
class CChannelManager;
class CPipe;
class CTimeProfiler;
struct sFSM;
struct vrmMsg;
}  // namespace vrm

namespace irisk {

struct sCIspCmdIpcEndpoint;
class CDSControllerBase;
class CMotionCaptureBase;
class CParallelTaskProc;
class CRPCClient;

class CDualStreamControllerBase : public vrm::CController {
 public:
  // States and events of the main machine.
  enum eMainState : int { kMainOff, kMainReady, kMainReadySpare, kMainStarted };
  enum eMainEvent : int { kMainStart, kMainStop, kMainReset, kMainPowerOn, kMainPowerOff };
  // States and events of a stream's machine.
  enum eChannelState : int {
    kChannelIdle,
    kChannelSetUp,
    kChannelConfigured,
    kChannelStandby,
    kChannelStreaming
  };
  enum eChannelEvent : int {
    kChannelStart,
    kChannelStop,
    kChannelStandbyEnter,
    kChannelReset,
    kChannelCommand,
    kChannelSetupCommand,
    kChannelSetupEvent,
    kChannelTearDownEvent,
  };

  static constexpr uint64_t kStackSize = 14336;
  static constexpr uint32_t kLogSize = 16;  // a power of two
  static constexpr uint32_t kMaxTargets = 6;

  /// The context of one stream's machine.
  struct sDSStreamSlot {
    uint32_t index = 0;
    vrm::sFSM* fsmChannel = nullptr;
    CDualStreamControllerBase* owner = nullptr;
    CDSControllerBase* productController = nullptr;
    vrm::CPipe* notificationPipe = nullptr;
    CParallelTaskProc* parallelTask = nullptr;
    vrm::Semaphore notificationSemaphore = 0;
  };

  CDualStreamControllerBase(const char* name, vrm::CObject* parent, int priority,
                            vrm::CChannelManager* io, uint64_t ioIndex, vrm::CChannelManager* ioT2H,
                            uint64_t ioT2HIndex, vrm::CChannelManager* bufH2T, uint64_t bufH2TIndex,
                            vrm::CChannelManager* bufT2H, uint64_t bufT2HIndex, bool sharedCached,
                            bool flagB, uint64_t streamCount, bool flagC);
  ~CDualStreamControllerBase() override;

  /// Powers on, or off, on the controller's task, and returns when it is done.
  void Setup();
  void TearDown();

  void Info() const override;
  /// Prints only while the host has printing switched on.
  int Print(const char* format, ...) const VRM_PRINTF(2, 3);

  uint64_t StreamCount() const { return streamCount_; }
  CDSControllerBase* ProductController() const { return productController_; }

  /// For the global commands' table: they need no target.
  bool CommandTargetPresent(eCommandTarget target, const sCommandCall& call) const;

 protected:
  /// Makes the product controller; null when none could be made.
  virtual CDSControllerBase* ControllerCreate(const char* name, int priority,
                                              vrm::CBufferPoolDynamicManagerSynch* pools,
                                              bool sharedCached, uint64_t streamCount) = 0;
  virtual void ControllerDelete(CDSControllerBase* controller) = 0;
  /// What ControllerCreate hands on to the channel controller besides its own arguments.
  bool PrintFlag() const { return print_; }
  bool FlagC() const { return flagC_; }

  int CmdProcessor(void* message, uint32_t length, uint32_t* replyLength) override;
  void CmdInternalProcessor(uint32_t command) override;
  int SignalProcessor(vrm::Semaphore signal) override;
  int NotificationProcessor(uint32_t stream, const vrm::vrmMsg& message);

 private:
  struct sLogEntry {
    uint32_t id;
    uint64_t channel;  // the stream count for a controller-wide command
  };
  struct sCurrentCommand {
    uint32_t id = 0;
    uint32_t length = 0;
    uint32_t replyRoom = 0;
    sCIspCmdHeader* message = nullptr;
    uint32_t status = 0;  // the command's own, set by the channel layers
  };
  /// The host's clock value of CLOCK_SET, and the slots of MIRSK2_CLOCK_SET, whose pairs go to
  /// lumoClockPairing for the motion link.
  struct sHostClocks {
    uint64_t hostClock = ~uint64_t{0};
    uint8_t currentSlot = 0xFF;
    uint8_t previousSlot = 0;
    uint32_t lock = 0;
  };

  // Command entry (CDualStreamControllerBase.cpp).
  bool IsGlobal(uint32_t id) const;
  void GlobalCommand();
  void BypassCommand();
  void ChannelPath();
  /// False when the command has been answered already.
  bool ChannelTargetPost(uint32_t stream, bool last);
  void ReplyPost(uint32_t length);
  void ReplyPost() { ReplyPost(current_.replyRoom); }
  void Refuse(uint16_t status);
  sCommandCall Call() {
    return {current_.message, current_.length, &current_.replyRoom, &current_.status, false};
  }
  static void CmdQuickCallback(void* controller, int code);
  static void ChCmdQuickCallback(void* slot, int code);

  // The state machines' actions (CDualStreamControllerFSM.cpp).
  /// The main machine for a null slot, else the slot's.
  void MachineCreate(sDSStreamSlot* slot);
  void MachinesDelete();
  int PowerOnEvent();
  void RailsOfUnmappedStreamsOff() const;
  int ResetEvent();
  int StartEvent();
  int StopEvent();
  int PowerOffEvent();
  int ForcePowerOffEvent();
  void ProductDelete();
  static int ChannelCmd(void* slot);
  static int ChannelCmdInvalid(void* slot);
  static int ChannelSetup(void* slot);
  static int ChannelReset(void* slot);
  static int ChannelStartAction(void* slot);
  static int ChannelTearDown(void* slot);
  static int ChannelStopAction(void* slot);
  static int ChannelStandbyAction(void* slot);
  int ChannelCommandRun();

  // The controller-wide commands (CDualStreamControllerGlobal.cpp).
 public:
  int Start(const sCommandCall& call);
  int Stop(const sCommandCall& call);
  int Reset(const sCommandCall& call);
  int ConfigGet(const sCommandCall& call);
  int PrintEnable(const sCommandCall& call);
  int BuildInfo(const sCommandCall& call);
  int TimeProfileStart(const sCommandCall& call);
  int TimeProfileStop(const sCommandCall& call);
  int TimeProfileShow(const sCommandCall& call);
  int DmaInfoShow(const sCommandCall& call);
  int ClockSet(const sCommandCall& call);
  int Mirsk2ClockSet(const sCommandCall& call);
  int FrameCoalesceFreqSet(const sCommandCall& call);
  int FwRunMode(const sCommandCall& call);
  int GetBesPara(const sCommandCall& call);
  int PowerDown(const sCommandCall& call);
  int PmuBaseSet(const sCommandCall& call);
  int RpcCheck(const sCommandCall& call);
  int RpcEnable(const sCommandCall& call);
  int FlickerFreqSet(const sCommandCall& call);
  int PreviewFrameRateSet(const sCommandCall& call);
  int PlatformInfo(const sCommandCall& call);
  int ConfigGetExt(const sCommandCall& call);
  int PowerDeviceOn(const sCommandCall& call);
  int PowerDeviceOff(const sCommandCall& call);
  int EnrikControlSet(const sCommandCall& call);
  int TraceEnable(const sCommandCall& call);
  int StatsMasterSet(const sCommandCall& call);
  int StereoDepthEnable(const sCommandCall& call);
  int IspClockSet(const sCommandCall& call);
  int Suspend(const sCommandCall& call);
  int IpcEndpointSet(const sCommandCall& call);
  int IpcEndpointUnset(const sCommandCall& call);
  int SpmiRead(const sCommandCall& call);
  int SpmiWrite(const sCommandCall& call);
  int SpmiBaseSet(const sCommandCall& call);
  int DsidClearBaseSet(const sCommandCall& call);
  int MultiSessionCreate(const sCommandCall& call);
  int MultiCamSessionDestroy(const sCommandCall& call);
  int MultiCamZoom(const sCommandCall& call);
  int MultiCamSessionStatus(const sCommandCall& call);
  int MotionAccelerateSet(const sCommandCall& call);
  int MotionLumoInfoSet(const sCommandCall& call);
  int MotionLumoEndpointSet(const sCommandCall& call);
  int MotionDataRateSet(const sCommandCall& call);
  int MotionDataRateGet(const sCommandCall& call);

 private:
  int StandardLine() const;
  int SpmiTransfer(const sCommandCall& call, bool write);
  void RingsPrint(const sCIspCmdIpcEndpoint& message) const;
  /// The product controller's link to the always-on processor; null without one.
  CMotionCaptureBase* MotionLink() const;
  void DestroySession();
  /// The session commands rebuild the pipe tables and reset the statistics blocks that streaming
  /// channels use: they are answered "not accepted" while any channel streams or is paused in
  /// standby.
  bool SessionChangeRefused();

  // Suspend and resume (CDualStreamControllerSuspend.cpp).
  static void SuspendWrapper(void* context, int direction);
  void SuspendHook(int direction);
  void SuspendSteps();
  void LinksSuspend();
  void ResumeSteps();
  void Progress(uint32_t code) const;
  /// The suspend resets every channel to its initial values and turns the sensors' rails off,
  /// which no stream survives: the streams that run, or are paused in standby, are stopped first,
  /// as a host's stop would stop them, and once the resume is done the host hears of each that its
  /// frames stopped, so that it sets the channel up and starts it again.
  void StreamsStopForSuspend();
  void StreamsReportAfterResume();

  sLogEntry* log_ = nullptr;
  uint32_t logCount_ = 0;
  void* commandBlock_ = nullptr;  // host-shared, unused
  CRPCClient* rpcClient_ = nullptr;
  bool print_ = false;
  bool flagC_;
  vrm::sFSM* fsmMain_ = nullptr;
  vrm::CBufferPoolDynamicManagerSynch* poolManager_ = nullptr;
  bool sharedCached_;
  bool flagB_;
  uint64_t streamCount_;
  CDSControllerBase* productController_ = nullptr;
  sCurrentCommand current_;
  bool answered_ = false;  // the current command has had its reply
  vrm::CHeapArray<sDSStreamSlot> slots_;
  vrm::CHeapArray<vrm::Semaphore> semaphores_;
  vrm::CChannelManager* bufH2T_;
  uint64_t bufH2TIndex_;
  vrm::CChannelManager* bufT2H_;
  uint64_t bufT2HIndex_;
  vrm::CChannelManager* ioT2H_;
  uint64_t ioT2HIndex_;
  uint32_t requestedMask_ = 0;
  uint32_t startedMask_ = 0;
  // The streams that the suspend stopped, to report at the resume.
  uint32_t suspendedStreams_ = 0;
  // The product controller's set-up has run and awaits its tear-down. Kept apart from the started
  // mask: a start that found no sensor on any named stream still builds the back end.
  bool setUp_ = false;
  vrm::CTimeProfiler* profiler_ = nullptr;
  vrm::Semaphore synchronous_ = 0;
  sHostClocks clocks_;
};

/// The controller of this image.
class CDualStreamController : public CDualStreamControllerBase {
 public:
  CDualStreamController(const char* name, vrm::CObject* parent, int priority,
                        vrm::CChannelManager* io, uint64_t ioIndex, vrm::CChannelManager* ioT2H,
                        uint64_t ioT2HIndex, vrm::CChannelManager* bufH2T, uint64_t bufH2TIndex,
                        vrm::CChannelManager* bufT2H, uint64_t bufT2HIndex, bool sharedCached,
                        bool flagB, uint64_t streamCount, bool flagC);
  ~CDualStreamController() override;

  const char* CmdStringGet(uint32_t id) const override;

 protected:
  CDSControllerBase* ControllerCreate(const char* name, int priority,
                                      vrm::CBufferPoolDynamicManagerSynch* pools, bool sharedCached,
                                      uint64_t streamCount) override;
  void ControllerDelete(CDSControllerBase* controller) override;
};

}  // namespace irisk
