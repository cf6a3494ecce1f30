// The generation-6 capture filter's main state machine: its table of 27 states and 127
// transitions, and the actions that the table names. Every action runs on the filter's task;
// events that an action posts are handled after it, in order.

#include <cinttypes>

#include "irisk/bases/CAutoFocusDevice.h"
#include "irisk/bases/CImageSensorDummy.h"
#include "irisk/bases/CSMBusController.h"
#include "irisk/bases/CStrobeDriver.h"
#include "irisk/bases/controller_trace.h"
#include "irisk/bases/isp_utilities.h"
#include "irisk/capture/CImageCaptureMultiQ.h"
#include "irisk/capture/gen6/CImageCaptureQuil.h"
#include "irisk/capture/gen6/quil_fsm_rows.h"
#include "irisk/drivers/board/CSystemConfigurator.h"
#include "irisk/drivers/frontend/CDMADrv.h"
#include "irisk/drivers/frontend/CISPTimer.h"
#include "irisk/drivers/frontend/CMipiCsi2.h"
#include "irisk/drivers/frontend/CSensorInterface.h"
#include "irisk/services/CLensService.h"
#include "vrm/containers/CFifo.h"
#include "vrm/core/CEnvironment.h"
#include "vrm/hw/CISRManager.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"

namespace irisk {

using namespace quil;

namespace {

enum eResetTrace : uint32_t {
  kTraceReset = 314,
  kTraceModuleInfo = 315,
  kTraceSensorReady = 316,
};

constexpr uint64_t kAFFlashFill = 0xDEADBEEFDEADBEEFull;
constexpr int kRawInputSettleTicks = 30;
constexpr uint32_t kRawInputDestinations = 50;
constexpr uint64_t kBusySourceLimitUs = 10000;
constexpr uint32_t kStrobeInterrupt = 14;
constexpr uint32_t kFocusParked = CDeviceDriver::kPowerStandby;  // the lens is parked

template <auto kMethod>
constexpr vrm::sCFSMElem State(auto id, const char* name) {
  return vrm::FSMState(id, name, vrm::FSMMethod<kMethod>);
}
constexpr vrm::sCFSMElem State(auto id, const char* name) { return vrm::FSMState(id, name); }

using Q = CImageCaptureQuil;

}  // namespace

// clang-format off
const vrm::sCFSMElem CImageCaptureQuil::icFSMDefinition[] = {
    vrm::FSMBegin("icFSMDefinition"),
    State(PowerDown, "PowerDown"),
    Go<&Q::FSMReset>(evSetup, ResetDone),

    State<&Q::FSMCmdMore>(ResetDone, "ResetDone"),
    Go<&Q::FSMTearDown>(evTearDown, PowerDown),
    Go<&Q::FSMEventQueueCmd>(evCommand, ResetDone),
    Go(evCommandDone, quil::Stopped),
    Go<&Q::FSMStart>(evStart, StreamIdle),

    State<&Q::FSMCmdProcessor>(quil::Stopped, "Stopped"),
    Go<&Q::FSMReset>(evReset, ResetDone),
    Go<&Q::FSMTearDown>(evTearDown, PowerDown),
    Go<&Q::FSMEventQueueCmd>(evCommand, quil::Stopped),
    Go(evFallingVsync, quil::Stopped),
    Go(evPrepTaskBusy, StopPending),
    Go<&Q::FSMStart>(evStart, StreamIdle),

    State(SifDmaInWait, "SifDmaInWait"),
    Go<&Q::FSMSifDMAInGO>(evSifDmaInGo, SifDmaIn),
    Go<&Q::FSMStopped>(evStop, quil::Stopped),

    State(SifDmaIn, "SifDmaIn"),
    Go(evRisingVsync, SifDmaIn),
    Go(evFallingVsync, SifDmaIn),
    Go(evSifDmaInRequest, SifDmaInWait),
    Go<&Q::FSMReProcesingDone>(evReprocessingDone, SifDmaIn),
    Go<&Q::FSMStopped>(evStop, quil::Stopped),

    State<&Q::FSMCmdProcessor>(StreamIdle, "StreamIdle"),
    Go(evSifDmaInRequest, SifDmaInWait),
    Go<&Q::FSMEventFVInIdle>(evStreamingStarted, ProcessFrame),
    Go(evStreamingStartFailed, StreamIdle),
    Go<&Q::FSMEventFVInIdle>(evFallingVsync, ProcessFrame),
    Go(evMipiError, MipiError),
    Go<&Q::FSMEventQueueCmd>(evCommand, StreamIdle),
    Go<&Q::FSMEventStopInIdle>(evStop, StopIdleFocus),
    Go(evErrorHold, ErrorHold),
    Go<&Q::FSMRisingVsync>(evRisingVsync, StreamIdle),

    State<&Q::FSMProcessOneFrame>(ProcessFrame, "ProcessFrame"),
    Go<&Q::FSMDMAModeGo>(evDMAModeGo, DMACapture),
    Go<&Q::FSMOTFModeGo>(evOTFModeGo, OTFArming),
    Go<&Q::FSMDMAOTFModeGo>(evDMAOTFModeGo, DMAOTFArming),
    Go<&Q::FSMStandbyModeGo>(evStandbyModeGo, FrameWait),
    Go<&Q::FSMSIFDMAModeGo>(evSIFDMAModeGo, DMACapture),
    Go<&Q::FSMSkipFrame>(evSkipFrameGo, FrameWait),

    State(OTFArming, "OTFArming"),
    Go<&Q::FSMEventQueueCmd>(evCommand, OTFArming),
    Go(evMipiError, MipiError),
    Go(evFocusSettled, OTFArming),
    Go<&Q::FSMStopping>(evStop, StopWaitAck),
    Go<&Q::FSMEventAckReady>(evAckReady, FrameWait),

    State(DMAOTFArming, "DMAOTFArming"),
    Go<&Q::FSMEventQueueCmd>(evCommand, DMAOTFArming),
    Go(evMipiError, MipiError),
    Go(evFocusSettled, DMAOTFArming),
    Go(evNoRawBuffer, OTFArming),
    Go<&Q::FSMStopping>(evStop, StopWaitAck),
    Go<&Q::FSMEventAckReadyDMA>(evAckReady, DMACapture),

    State(DMACapture, "DMACapture"),
    Go(evFrameDone, FrameDone),
    Go(evFrameComplete, FrameDone),
    Go(evMipiError, MipiError),
    Go<&Q::FSMEventFrameDoneTimeout>(evFrameDoneTimeout, MipiRecovery),
    Go(evErrorHold, ErrorHold),
    Go(evFallingVsync, DMACapture),
    Go(evFocusSettled, DMACapture),
    Go(evNoRawBuffer, FrameWait),
    Go<&Q::FSMEventQueueCmd>(evCommand, DMACapture),
    Go<&Q::FSMStopping>(evStop, Stopping),
    Go(evArmMissed, ArmRetryWait),
    Go(evArmMissedDMA, ArmRetryWaitDMA),
    Go<&Q::FSMRisingVsync>(evRisingVsync, DMACapture),

    State(FrameWait, "FrameWait"),
    Go(evFallingVsync, FrameDone),
    Go(evFocusSettled, FrameWait),
    Go<&Q::FSMEventQueueCmd>(evCommand, FrameWait),
    Go(evMipiError, MipiError),
    Go<&Q::FSMEventFrameDoneTimeout>(evFrameDoneTimeout, MipiRecovery),
    Go(evErrorHold, ErrorHold),
    Go<&Q::FSMStopping>(evStop, Stopping),
    Go(evArmMissed, ArmRetryWait),
    Go<&Q::FSMRisingVsync>(evRisingVsync, FrameWait),

    State(ArmRetryWait, "ArmRetryWait"),
    Go<&Q::FSMStopping>(evStop, StopWaitVsync),
    Go(evFallingVsync, FrameWait),

    State(ArmRetryWaitDMA, "ArmRetryWaitDMA"),
    Go<&Q::FSMStopping>(evStop, StopWaitVsync),
    Go(evFallingVsync, DMACapture),

    State(MipiError, "MipiError"),
    Go<&Q::FSMEventQueueCmd>(evCommand, MipiError),
    Go(evRisingVsync, MipiError),
    Go<&Q::FSMEventAckReadyMIPIError>(evAckReady, MipiError),
    Go<&Q::FSMEventMipiError>(evFallingVsync, MipiRecovery),
    Go<&Q::FSMEventFrameDoneTimeout>(evFrameDoneTimeout, MipiRecovery),
    Go(evErrorHold, ErrorHold),
    Go<&Q::FSMStopping>(evStop, Stopping),

    State(MipiRecovery, "MipiRecovery"),
    Go(evRisingVsync, MipiRecovery),
    Go<&Q::FSMEventAckReadyMIPIError>(evAckReady, MipiRecovery),
    Go<&Q::FSMEventMipiRecovery>(evFallingVsync, MipiRecovery),
    Go(evFrameDone, MipiRecovery),
    Go(evRecoveryDone, StreamIdle),
    Go<&Q::FSMEventQueueCmd>(evCommand, MipiRecovery),
    Go(evMipiError, MipiError),
    Go<&Q::FSMStopping>(evStop, Stopping),

    State(ErrorHold, "ErrorHold"),
    Go(evRisingVsync, ErrorHold),
    Go(evFallingVsync, ErrorHold),
    Go(evFrameDone, ErrorHold),
    Go(evRecoveryDone, StreamIdle),
    Go<&Q::FSMEventQueueCmd>(evCommand, ErrorHold),
    Go(evMipiError, MipiError),
    Go<&Q::FSMStopping>(evStop, Stopping),

    State<&Q::FSMOneFrameDone>(FrameDone, "FrameDone"),
    Go<&Q::FSMEventQueueAndExeCmd>(evCommand, FrameDone),
    Go<&Q::FSMEventExeCmd>(evContextSwitch, ContextSwitch),
    Go<&Q::FSMEventStopInIdle>(evStop, StopFinish),
    Go<&Q::FSMEventExeCmd>(evFrameComplete, ProcessFrame),
    Go<&Q::FSMEventExeCmd>(evFrameCompleteSideband, ProcessFrame),

    State<&Q::FSMCmdProcessor>(ContextSwitch, "ContextSwitch"),
    Go<&Q::FSMEventQueueCmd>(evCommand, ContextSwitch),
    Go(evRisingVsync, ContextSwitch),
    Go<&Q::FSMEventExeCmd>(evFallingVsync, ContextSwitch),
    Go<&Q::FSMStopping>(evStop, Stopping),
    Go<&Q::FSMEventExeCmd>(evContextSwitchDone, StreamIdle),

    State(StoppingFocus, "StoppingFocus"),
    Go<&Q::FSMRisingVsync>(evRisingVsync, StoppingFocus),
    Go<&Q::FSMEventStoppingFocusSettled>(evFrameComplete, StopFinish),
    Go<&Q::FSMEventStoppingFocusSettled>(evFocusSettled, StopFinish),
    // A lens that never settles would hold the stop for ever: the watchdog ends it.
    Go<&Q::FSMStopped>(evFrameDoneTimeout, quil::Stopped),


    State(StopFinish, "StopFinish"),
    Go<&Q::FSMRisingVsync>(evRisingVsync, StopFinish),
    Go<&Q::FSMStopped>(evFrameDoneTimeout, quil::Stopped),
    Go<&Q::FSMStopped>(evErrorHold, quil::Stopped),
    Go<&Q::FSMStopped>(evFrameComplete, quil::Stopped),
    Go<&Q::FSMStopped>(evFallingVsync, quil::Stopped),

    State(StopIdleFocus, "StopIdleFocus"),
    Go<&Q::FSMEventStoppingFocusSettled>(evFocusSettled, StopFinish),
    Go<&Q::FSMStopped>(evFrameDoneTimeout, quil::Stopped),

    // A frame end or an acknowledgement that never comes (a slave whose master has not started
    // it has no frame to end) would hold these stops for ever: the time-out aborts them, as it
    // aborts a stop that waits for its frame.
    State(StopWaitVsync, "StopWaitVsync"),
    Go<&Q::FSMEventStoppingAckReady>(evFallingVsync, StopIdleFocus),
    Go<&Q::FSMAbort>(evFrameDoneTimeout, quil::Stopped),

    State(StopWaitAck, "StopWaitAck"),
    Go<&Q::FSMEventStoppingAckReady>(evAckReady, StopIdleFocus),
    Go<&Q::FSMAbort>(evFrameDoneTimeout, quil::Stopped),

    State(StopPending, "StopPending"),
    Go<&Q::FSMStopped>(evStop, quil::Stopped),

    State(AbortWait, "AbortWait"),
    Go<&Q::FSMAbort>(evFrameDone, quil::Stopped),

    State(Stopping, "Stopping"),
    Go<&Q::FSMRisingVsync>(evRisingVsync, Stopping),
    Go<&Q::FSMAbort>(evFrameDoneTimeout, quil::Stopped),
    Go<&Q::FSMAbort>(evErrorHold, quil::Stopped),
    Go<&Q::FSMStoppedOTF>(evReplayStop, AbortWait),
    Go<&Q::FSMStopStreaming>(evFrameDone, StoppingFocus),
    Go<&Q::FSMStopStreaming>(evFrameComplete, StoppingFocus),
    Go<&Q::FSMStoppedOTF>(evFallingVsync, Stopping),
    Go(evFallingVsyncChannel3, StoppingChannel3),

    State(StoppingChannel3, "StoppingChannel3"),
    Go<&Q::FSMStoppedOTF>(evFallingVsync, StoppingChannel3),
    Go<&Q::FSMStopStreaming>(evFrameDone, StoppingFocus),
    vrm::FSMEnd(),
};
// clang-format on

int CImageCaptureQuil::Post(eEvent event) { return vrm::CFSM::PostCallback(fsm_, event); }

void CImageCaptureQuil::PostFallingVsync() {
  Post(channel_ == 3 && MainState() == Stopping ? evFallingVsyncChannel3 : evFallingVsync);
}

// Commands.

void CImageCaptureQuil::CmdRejected(void* context, int result) {
  auto* filter = static_cast<CImageCaptureQuil*>(context);
  if (result != 0 && filter->currentCmd_ != nullptr) {
    filter->currentCmd_->status = -1;
    filter->cmdRejected_ = true;
    filter->CmdEntryReturn(filter->currentCmd_);
  }
  filter->currentCmd_ = nullptr;
}

sQuilCmdEntry* CImageCaptureQuil::CmdEntryAcquire() {
  return static_cast<sQuilCmdEntry*>(cmdPool_->Get());
}

void CImageCaptureQuil::CmdEntryReturn(sQuilCmdEntry* entry) {
  if (entry != nullptr) {
    cmdPool_->Return(entry);
  }
}

uint64_t CImageCaptureQuil::RunQueueCount() const { return runQueue_->Count(); }
uint64_t CImageCaptureQuil::DeferredQueueCount() const { return deferredQueue_->Count(); }

void CImageCaptureQuil::CmdDeferredRelease() {
  // What the run queue has no room for stays held, in order, for the next trigger: a command is
  // never dropped once it was accepted.
  while (deferredQueue_->Count() != 0 && runQueue_->Count() < runQueue_->Capacity()) {
    runQueue_->Put(deferredQueue_->Get());
  }
}

int CImageCaptureQuil::CmdPost(sQuilCmdEntry* entry) {
  currentCmd_ = entry;
  cmdRejected_ = false;
  const int posted = vrm::CFSM::PostCallback(fsm_, evCommand, &CImageCaptureQuil::CmdRejected);
  if (posted != 0) {
    // The machine's ring was full: the entry never reached a state.
    CmdEntryReturn(entry);
    currentCmd_ = nullptr;
    return -1;
  }
  return cmdRejected_ ? -1 : 0;
}

void CImageCaptureQuil::CmdExecute(sQuilCmdEntry* entry) {
  entry->status = entry->handler != nullptr
                      ? entry->handler(this, entry->id, entry->length, entry->payload)
                      : 0;
  CmdEntryReturn(entry);
}

void CImageCaptureQuil::CmdRunQueueExecute() {
  while (void* entry = runQueue_->Get()) {
    CmdExecute(static_cast<sQuilCmdEntry*>(entry));
  }
}

int CImageCaptureQuil::FSMCmdMore(int) {
  if (void* entry = runQueue_->Get()) {
    CmdExecute(static_cast<sQuilCmdEntry*>(entry));
    Post(evCommandDone);
  }
  return 0;
}

int CImageCaptureQuil::FSMCmdProcessor(int) {
  CmdRunQueueExecute();
  return 0;
}

int CImageCaptureQuil::FSMEventExeCmd() {
  CmdRunQueueExecute();
  return 0;
}

int CImageCaptureQuil::FSMEventQueueCmd() {
  sQuilCmdEntry* entry = currentCmd_;
  if (entry == nullptr) {
    return -1;
  }
  vrm::CFifo* queue = entry->ApplyNow() ? runQueue_ : deferredQueue_;
  if (queue->Put(entry) != 0) {
    return -1;
  }
  // The queue holds it now; a later failure of this transition must not return it twice.
  currentCmd_ = nullptr;
  return 0;
}

int CImageCaptureQuil::FSMEventQueueAndExeCmd() {
  const int queued = FSMEventQueueCmd();
  if (queued == 0 && RawReplay()) {
    CmdRunQueueExecute();
  }
  return queued;
}

// Power-up, reset and tear-down.

int CImageCaptureQuil::FSMPowerUp() {
  metaCurrent_ = metaPrevious_ = nullptr;
  meta_ = nullptr;
  sensor_ = nullptr;
  devices_[kDeviceImageSensor] = nullptr;
  tuning_ = nullptr;
  focus_ = nullptr;
  ois_ = nullptr;
  strobe_ = nullptr;
  led_ = nullptr;
  serialNumber_ = nullptr;
  colorCal_ = nullptr;
  lscCal_ = nullptr;
  dpc_ = nullptr;
  displayAls_ = nullptr;
  cilCal_ = nullptr;
  descriptor_ = &descriptorRecord_;
  dummySensor_ = new CImageSensorDummy(CImageSensorDummy::kName, this);
  sidebandEvents_ = -1;
  outputFrames_ = 0xFFFFFFFF;
  dataPath_ = 3;
  droppedFrameBase_ = 0;
  return 0;
}

int CImageCaptureQuil::FSMTearDown() {
  SectionsClear();
  return 0;
}

void CImageCaptureQuil::ResetDiscovery() {
  auto* bus = static_cast<CSMBusController*>(devices_[kDeviceI2CController]);
  if (devicesDiscovered_ || bus == nullptr || !bus->SmbHwOK()) {
    return;
  }
  char name[kNameSize];
  if (nvStorage_ == nullptr) {
    NameAppend(name, "NVStorage");
    nvStorageStartIndex[channel_] = NVStorageDiscover(nvStorageStartIndex[channel_], name);
    nvStorageOfChannel[channel_] = nvStorage_;
  }
  if (sensor_ != nullptr) {
    if (sensor_->IsBootRequired() != 0) {
      SensorBootStart();
    }
    // The module's description comes first: what it says of the module's actuator and strobe
    // decides what the probes below look for. It is read once, until a sensor install drops it.
    if (!moduleRead_) {
      sensor_->ModuleInfoGet();
      moduleRead_ = true;
    }
    sensor_->GetBasicModuleInfo(&moduleFlags_[0], &moduleFlags_[1], &moduleType_, &moduleFlags_[2]);
    TraceEventMark(kTraceModuleInfo);
    devicesDiscovered_ = true;
    if (auto* interface = static_cast<CSensorInterface*>(devices_[kDeviceSensorInterface])) {
      interface->InputSet(static_cast<eImageSensorInterface>(sensor_->InterfaceType()), channel_);
    }
    SensorInfoRead();
    sensor_->AttachSema(static_cast<uint64_t>(Signal(kQuilSignalRisingVsync)),
                        static_cast<uint64_t>(Signal(kQuilSignalFallingVsync)),
                        static_cast<uint64_t>(Signal(kQuilSignalFrameDone)));
    if (CLensService* lens = CLensService::instance) {
      lens->SetSensorModuleInfo(static_cast<uint32_t>(channel_),
                                static_cast<uint32_t>(sensor_->IDGet()), sensorInfo_.module.lensId,
                                sensorInfo_.module.actuatorId, sensorInfo_.module.integrator);
    }
  }
  TraceEventMark(kTraceSensorReady);
  DevicesDiscover();
}

int CImageCaptureQuil::FSMReset() {
  TraceEventMark(kTraceReset);
  ResetDiscovery();
  if (!initialised_) {
    Initialization();
  }
  if (sensorBoot_ != kQuilTaskRunning) {
    sensorBoot_ = kQuilTaskIdle;
  }
  flashOwnsFocus_ = false;
  pauseState_ = kPauseStreaming;
  pauseStart_ = 0;
  pauseMinimum_ = 0;
  aeRequest_[0] = aeRequest_[1] = 1;
  flashAckPending_ = false;
  currentCmd_ = nullptr;
  raw_ = nullptr;
  metaCurrent_ = metaPrevious_ = nullptr;
  meta_ = nullptr;
  initialExposure_ = -1;
  ContextSwitchReset();
  lastAEUpdateRequest_ = 0;
  lastAEUpdateCounter_ = 1;
  hostMetaTimes_[0] = hostMetaTimes_[1] = 0;
  if (sensor_ != nullptr) {
    descriptor_->record = nullptr;
    CaptureDataReset();
  }
  ErrorCountsReport();
  return 0;
}

void CImageCaptureQuil::ErrorCountsReport() {
  uint32_t* const counts[] = {&sifErrors_,      &motionErrors_,    &lpdpErrors_,
                              &missedArmCount_, &projectorErrors_, &throttleEvents_};
  const char* const labels[] = {" sif", " motion", " lpdp", " missedArm", " proj", " Throttle"};
  bool any = false;
  for (const uint32_t* count : counts) {
    any = any || *count != 0;
  }
  if (any && DbgLevel() >= vrm::kDebugLevelError) {
    auto label = [&](int i) { return *counts[i] != 0 ? labels[i] : ""; };
    vrm::CLogger::Print("Err cnt not zero, ch %zu:%s %d,%s %d,%s %d,%s %d,%s %d,%s %d\n",
                        static_cast<size_t>(channel_), label(0), *counts[0], label(1), *counts[1],
                        label(2), *counts[2], label(3), *counts[3], label(4), *counts[4], label(5),
                        *counts[5]);
  }
  for (uint32_t* count : counts) {
    *count = 0;
  }
}

// Start and the frame loop.

int CImageCaptureQuil::FSMStart() {
  outputFrames_ = 0xFFFFFFFF;
  dataPath_ = 3;
  streaming_ = false;
  sensorStartPostponed_ = false;
  frameStarted_ = false;
  fvSeen_ = false;
  stopReady_ = false;
  raw_ = nullptr;
  metaCurrent_ = metaPrevious_ = nullptr;
  meta_ = nullptr;
  droppedFrames_ = 0;
  frameSkipCounter_ = 0;
  pendingUpdateSets_ = 0;
  ContextSwitchReset();
  sidebandEvents_ = -1;
  afFlashMarker_ = kAFFlashFill;
  if (focus_ != nullptr && ispTimers_[0] == nullptr) {
    if (CSystemConfigurator* configurator = CSystemConfigurator::instance) {
      ispTimers_[0] = configurator->ISPTimerGet();
    }
  }
  CDeviceDriver* thumbnail = nullptr;
  if (auto* interface = static_cast<CSensorInterface*>(devices_[kDeviceSensorInterface])) {
    interface->AttachFEP(channel_);
    thumbnail = interface->ThumbOutputDMAGet();
  }
  GetThumbOutputDMA(thumbnail);
  InterruptsRegister();
  InterruptsControl(false, -1);
  PendingControlFlush();
  if (sensor_ == nullptr) {
    Post(evStop);
    return 0;
  }
  InterruptsControl(false, sifIndex_);
  MetaBufferGet();
  if (RawReplay()) {
    ReplayDevicesDetach();
  }
  if (streamingMode_ == kStreamingRawInput5 || streamingMode_ == kStreamingRawInput6) {
    return 0;
  }
  CaptureDataStart(0, false);
  return 0;
}

void CImageCaptureQuil::ReplayDevicesDetach() {
  // Replay touches no device: each driver talks to the dummy bus, the strobe's line stays quiet
  // and the watchdog waits as long as the host takes.
  DummyBusesSet();
  if (strobe_ != nullptr) {
    if (vrm::CISRManager* interrupts = vrm::CISRManager::instance) {
      interrupts->Mask(kStrobeInterrupt);
    }
  }
  if (!replayDetached_) {
    multiplierBeforeReplay_ = stopTimeoutMultiplier_;
  }
  replayDetached_ = true;
  stopTimeoutMultiplier_ = kWatchdogReplay;
}

void CImageCaptureQuil::DevicesReattach() {
  // The next live capture needs the drivers on their own buses, the strobe's line heard and the
  // watchdog at the frame time it had.
  if (dummyBusesSet_) {
    for (CDeviceDriverPeripheral* device : {static_cast<CDeviceDriverPeripheral*>(sensor_),
                                            static_cast<CDeviceDriverPeripheral*>(focus_),
                                            static_cast<CDeviceDriverPeripheral*>(strobe_)}) {
      if (device != nullptr) {
        device->IOControllerRestore();
      }
    }
    dummyBusesSet_ = false;
  }
  if (replayDetached_) {
    if (strobe_ != nullptr) {
      if (vrm::CISRManager* interrupts = vrm::CISRManager::instance) {
        interrupts->Unmask(kStrobeInterrupt);
      }
    }
    stopTimeoutMultiplier_ = multiplierBeforeReplay_;
    replayDetached_ = false;
  }
}

int CImageCaptureQuil::FSMProcessOneFrame(int) {
  if (RawReplay()) {
    frameSkipInterval_ = 1;
  }
  NewFrameProcessing(streamingMode_);
  return 0;
}

int CImageCaptureQuil::FSMDMAModeGo() {
  DMAModeGo();
  return 0;
}

int CImageCaptureQuil::FSMDMAOTFModeGo() {
  DMAOTFModeGo();
  return 0;
}

int CImageCaptureQuil::FSMOTFModeGo() {
  OTFModeGo();
  return 0;
}

int CImageCaptureQuil::FSMStandbyModeGo() {
  StandbyModeGo();
  return 0;
}

int CImageCaptureQuil::FSMSIFDMAModeGo() {
  SifDMAModeGo();
  return 0;
}

int CImageCaptureQuil::FSMSkipFrame() {
  SkipOneFrameGo();
  return 0;
}

int CImageCaptureQuil::FSMEventAckReady() {
  ReadyToArm(false);
  return 0;
}

int CImageCaptureQuil::FSMEventAckReadyDMA() {
  ReadyToArm(true);
  return 0;
}

int CImageCaptureQuil::FSMOneFrameDone(int) {
  OneFrameDone();
  return 0;
}

int CImageCaptureQuil::FSMRisingVsync() {
  ProcessAtSOF();
  UpdateHostMetaData(hostMeta_);
  ComputeBLC();
  NoGelDetectionStep();
  if (boostModeRequest_) {
    TorviBoostModeProcess();
    boostModeRequest_ = false;
  }
  if (auto* mipi = static_cast<CMipiCsi2*>(devices_[kDeviceMipiReceiver]);
      mipi != nullptr && mipi->ErrorCheck() != 0 && (dataPath_ & 0x0F) != 0) {
    Post(evMipiError);
  }
  return 0;
}

int CImageCaptureQuil::FSMEventFVInIdle() {
  frameSkipCounter_ = 0;
  return 0;
}

// Errors and recovery.

int CImageCaptureQuil::FSMEventMipiError() {
  MipiErrorRecovery();
  return 0;
}

int CImageCaptureQuil::FSMEventFrameDoneTimeout() {
  if ((dataPath_ & 0x0F) != 0) {
    MipiErrorRecovery();
  }
  return 0;
}

int CImageCaptureQuil::FSMEventMipiRecovery() {
  if (recoveryFrames_ > 0 && --recoveryFrames_ == 0) {
    Post(evRecoveryDone);
  }
  return 0;
}

int CImageCaptureQuil::FSMEventAckReadyMIPIError() {
  SensorInterfaceGo(sifIndex_);
  return 0;
}

// Raw input.

int CImageCaptureQuil::FSMSifDMAInGO() {
  RawInputTrigger();
  CheckDestinations(kRawInputDestinations);
  if (auto* source = static_cast<CDMADrv*>(devices_[kDeviceSifDmaInput])) {
    source->Enable(true);
  }
  vrm::os::TaskDelay(kRawInputSettleTicks);
  Post(evReprocessingDone);
  return 0;
}

int CImageCaptureQuil::FSMReProcesingDone() {
  RawProcessingDone();
  return 0;
}

// Stop.

void CImageCaptureQuil::FocusParkOrSettle() {
  if (focus_ != nullptr) {
    StartMoveToPosition(0, true);
  } else {
    Post(evFocusSettled);
  }
}

int CImageCaptureQuil::FSMEventStopInIdle() {
  if (focus_ != nullptr && focus_->PowerStateGet() != kFocusParked) {
    StartMoveToPosition(0, true);
  } else {
    Post(evFocusSettled);
  }
  if (ois_ != nullptr) {
    OisStop();
  }
  StopDefer();
  return 0;
}

void CImageCaptureQuil::StopDefer() {
  // One stop is held at a time; a command that comes while one is held is answered at once, so
  // that neither waits for ever.
  if (!stopCommand_.IsEmpty()) {
    return;
  }
  stopCommand_ = CmdDeferringRequest();
}

void CImageCaptureQuil::PauseMinimumWait(const char* where) {
  const uint64_t now = IspTimeCodeGet();
  if (pauseStart_ == 0 || pauseMinimum_ == kPauseNoMinimum) {
    // A minimum that was already spent on a pause cut short is not waited out again.
    return;
  }
  const uint64_t end = pauseStart_ + uint64_t{pauseMinimum_} * 600;
  if (now >= end) {
    return;
  }
  vrm::CLogger::Print("%s %s: stream pause too short @ %llu - %llu, min %d uS\n", Name(), where,
                      static_cast<unsigned long long>(pauseStart_ / kTicksPerMicrosecond),
                      static_cast<unsigned long long>(now / kTicksPerMicrosecond),
                      pauseMinimum_ * 100);
  // Kernel ticks are milliseconds.
  vrm::os::TaskDelay(static_cast<int>((end - now + 5400) / 6000));
  pauseMinimum_ = kPauseNoMinimum;
}

int CImageCaptureQuil::FSMStopping() {
  oisRunning_ = false;
  if (ois_ != nullptr) {
    OisStop();
  }
  if (pauseState_ == kPausePaused) {
    vrm::CLogger::Print("sensor in pause state, restarting %llu\n",
                        static_cast<unsigned long long>(IspTimeCodeGet() / kTicksPerMicrosecond));
    PauseMinimumWait("FSMStopping");
    if (sensor_ != nullptr) {
      sensor_->StreamingStart();
    }
    UpdateCoolDownState();
  }
  pauseState_ = kPauseStreaming;
  projectorRunState_ = kProjectorStopRequested;
  if (!RawReplay()) {
    WatchdogRestart(2u * stopTimeoutMultiplier_);
  }
  StopDefer();
  // A slave whose start still waits for its master has no frame in flight to wait for: the stop
  // ends now, by the abort that a lost frame would take. A sensor's own streaming flag cannot
  // tell this, since some drivers keep a flag of their own and leave it clear while they stream.
  if (!RawReplay() && (sensor_ == nullptr || sensorStartPostponed_)) {
    Post(evFrameDoneTimeout);
  }
  return 0;
}

int CImageCaptureQuil::FSMStoppedOTF() {
  if (updates_->UpdateQueueSize() != 0 && DbgLevel() >= vrm::kDebugLevelWarning) {
    vrm::CLogger::Print("%s: #%d pending AE Updates at stop", Name(), updates_->UpdateQueueSize());
  }
  if (raw_ != nullptr && !stopReady_) {
    return 0;
  }
  if (auto* output = static_cast<CDMADrv*>(devices_[kDeviceRawDmaDestination])) {
    output->Enable(false);
  }
  Post(evFrameDone);
  return 0;
}

void CImageCaptureQuil::SifIdleWait() {
  const uint64_t start = IspTimeCodeGet();
  auto* interface = static_cast<CSensorInterface*>(devices_[kDeviceSensorInterface]);
  while (true) {
    if (CheckBusySource() == 0) {
      if (interface != nullptr) {
        interface->Enable(false, true);
      }
      return;
    }
    if ((IspTimeCodeGet() - start) / kTicksPerMicrosecond >= kBusySourceLimitUs) {
      VRM_ERROR("sif busysrc timeout");
      return;
    }
    vrm::os::TaskDelay(1);
  }
}

int CImageCaptureQuil::FSMStopStreaming() {
  if (raw_ != nullptr && streamingMode_ == kStreamingDma && metaCurrent_ != nullptr) {
    meta_->ae.frameMode = 1;
    CaptureDataSend(metaCurrent_);
  }
  BuffersRelease();
  TofFrameSeqCleanUp();
  SifIdleWait();
  stopReady_ = false;
  if (focus_ != nullptr) {
    FocusPositionRemember();
    StartMoveToPosition(0, true);
  } else {
    Post(evFocusSettled);
  }
  MachinePost(fsmCS_, kCSStop);
  MachinePost(fsmContexts_, kContextsStop);
  return 0;
}

int CImageCaptureQuil::FSMEventStoppingFocusSettled() {
  if (sensor_ != nullptr && sensor_->IsStreamingGet()) {
    WatchdogRestart(stopTimeoutMultiplier_);
    if ((sideband_ & kSidebandStreams) != 0) {
      Post(evFrameComplete);
    }
    return 0;
  }
  PostFallingVsync();
  return 0;
}

int CImageCaptureQuil::FSMEventStoppingAckReady() {
  SensorInterfaceGo(sifIndex_);
  if (focus_ != nullptr && focus_->PowerStateGet() != kFocusParked) {
    StartMoveToPosition(0, true);
  } else {
    Post(evFocusSettled);
  }
  return 0;
}

int CImageCaptureQuil::FSMStopped() {
  if (capturePrep_ == kQuilTaskRunning) {
    // The stream will not start once the preparation ends: its waiting start is answered now.
    DeferredStreamingStartCancel();
    Post(evPrepTaskBusy);
    vrm::CLogger::Print("%s CAPTURE_STOP: ic prep task still running! %d %llu\n", Name(),
                        static_cast<int>(capturePrep_),
                        static_cast<unsigned long long>(IspTimeCodeGet() / kTicksPerMicrosecond));
    return 0;
  }
  if (sensor_ != nullptr && streamingMode_ != kStreamingRawInput5 &&
      streamingMode_ != kStreamingRawInput6) {
    CaptureDataStop(false);
    if (focus_ != nullptr) {
      FocusDeinit();
    }
  }
  PendingControlFlush();
  MetaBufferRelease();
  if (sensor_ != nullptr) {
    InterruptsControl(true, sifIndex_);
  }
  InterruptsControl(true, -1);
  InterruptsUnregister();
  if (auto* interface = static_cast<CSensorInterface*>(devices_[kDeviceSensorInterface])) {
    interface->DettachFEP();
  }
  devices_[kDeviceThumbnailDma] = nullptr;
  if (ispTimers_[0] != nullptr) {
    ispTimers_[0]->Stop();
    if (CSystemConfigurator* configurator = CSystemConfigurator::instance) {
      configurator->ISPTimerReturn(ispTimers_[0]);
    }
    ispTimers_[0] = nullptr;
  }
  WatchdogStop();
  streaming_ = false;
  pauseState_ = kPauseStreaming;
  lastRisingVsync_ = 0;
  if (!stopCommand_.IsEmpty()) {
    CmdAcknowledge(stopCommand_, 0);
    stopCommand_ = {};
  }
  return 0;
}

int CImageCaptureQuil::FSMAbort() {
  if (DbgLevel() >= vrm::kDebugLevelError) {
    const uint64_t frequency = IspTimestampFrequency();
    vrm::CLogger::Print("%s Aborting @%f", Name(),
                        frequency != 0
                            ? static_cast<double>(IspTimeCodeGet()) / static_cast<double>(frequency)
                            : 0.0);
  }
  FSMStopStreaming();
  FSMStopped();
  return 0;
}

}  // namespace irisk
