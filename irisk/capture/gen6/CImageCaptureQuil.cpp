// The generation-6 capture filter's object: construction and its kernel objects, the filter task
// and its two auxiliary tasks, set-up and tear-down, and the small services that the rest of the
// filter calls.

#include "irisk/capture/gen6/CImageCaptureQuil.h"

#include <cstring>

#include "irisk/bases/CImageSensorDummy.h"
#include "irisk/bases/COisDevice.h"
#include "irisk/bases/CSensorTuningParam.h"
#include "irisk/bases/CStrobeDriver.h"
#include "irisk/bases/controller_trace.h"
#include "irisk/capture/CImageCaptureMultiQ.h"
#include "irisk/capture/capture_devices.h"
#include "irisk/capture/gen6/quil_buffers.h"
#include "irisk/drivers/board/CPowerSupply.h"
#include "irisk/drivers/board/CSystemConfigurator.h"
#include "irisk/drivers/frontend/CDMADrv.h"
#include "irisk/drivers/frontend/CISPTimer.h"
#include "irisk/exposure/ae_results.h"
#include "irisk/records/ae_metadata.h"
#include "irisk/services/CTuningParamService.h"
#include "vrm/buffers/CBuffer.h"
#include "vrm/containers/CFifo.h"
#include "vrm/core/CEnvironment.h"
#include "vrm/debug/CTimeProfiler.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"
#include "vrm/pools/CRTOSObjectPool.h"
#include "vrm/pools/CSignalPool.h"
#include "vrm/pools/CTaskPool.h"
#include "vrm/pools/CTimerPool.h"

namespace irisk {
namespace {

enum eQuilTrace : uint32_t {
  kTracePowerOn = 323,
};

constexpr uint64_t kBootArgCapture = 16;
constexpr uint32_t kBootArgSifrBit = 1u << 2;
// Properties that a channel reset writes: the synchronisation mode back to free running, and the
// slave delay off.
constexpr uint32_t kPropertySyncMode = 1331;
constexpr uint32_t kPropertySyncModeFree = 2;
constexpr uint32_t kPropertySlaveDelay = 1344;

/// The start record that "Capture_start" reads.
struct sCapturePrepRecord {
  CImageCaptureQuil* filter;
  uint32_t rateOffset;
  bool restart;
};

}  // namespace

// Only stores the identity; the kernel objects are made in CommonInitialization, which the derived
// constructor calls, so that virtual calls there already reach the derived class. The interface
// index starts equal to the channel and can be changed later through SifIndexSet.
CImageCaptureQuil::CImageCaptureQuil(vrm::CObject* parent, const char* name, int priority,
                                     uint64_t channel)
    : CICBase(name, parent, priority, channel, 1, kExtraPools),
      channel_(channel),
      sifIndex_(static_cast<int32_t>(channel)) {
  // The channel indexes the per-channel static tables, which have six entries, so 0 to 5 are the
  // only valid values.
  VRM_ASSERT(channel < kChannels);
  sidebandControl_[0] = sidebandControl_[1] = 0;
}

// The order matters: the task dies first so that no handler runs while members go, then the
// initialised state is undone while the strobe and the tuning data still exist. The derived part
// is already gone here, so virtual calls resolve to this class's own versions.
CImageCaptureQuil::~CImageCaptureQuil() {
  if (taskExists_) {
    CmdTaskDie();
  }
  if (initialised_) {
    DeInitialization();
  }
  // DeInitialization also does this, but it is skipped when the filter was never initialised, so
  // the release has to accept a second call.
  TofRelease();
  vrm::SignalReturn(captureSemaphore_);
  // Once Run or WaitSignalsGet has handed the wait signals over, the serving task returns them,
  // and returning them here too would give them back twice. The capture semaphore is not among
  // them and is therefore returned in both cases.
  if (!signalsHandedOver_) {
    for (vrm::Semaphore& signal : signals_) {
      vrm::SignalReturn(signal);
      signal = 0;
    }
  }
  if (vrm::CTimerPool* timers = vrm::CTimerPool::instance) {
    timers->Return(watchdog_);
    timers->Return(secondTimer_);
  }
  delete manualRecord_;
  delete delayedFocus_;
  delete updates_;
  delete updates2_;
  delete shortResult_;
  // Each pool is deleted after the queue that holds its entries: this one after delayedFocus_, and
  // cmdPool_ after the run and deferred queues.
  delete delayedFocusPool_;
  delete runQueue_;
  delete deferredQueue_;
  delete cmdPool_;
  if (lock_ != 0 && vrm::CResourcePool::instance != nullptr) {
    vrm::CResourcePool::instance->Return(lock_);
  }
  if (fsm_ != nullptr && vrm::CFSM::instance != nullptr) {
    vrm::CFSM::instance->Delete(fsm_);
  }
  // The class is named because a destructor would call this version anyway; the strobe is deleted
  // only afterwards, as the projector is driven through it.
  CImageCaptureQuil::ProjectorRelease();
  delete strobe_;
  delete[] hostSections_;
  delete[] hostSideTable_;
  // The service's entry is removed only when it is this very object, since the channel may have
  // other parameters registered by now. It goes before the delete so that the service does not
  // keep a dangling pointer.
  if (tuning_ != nullptr) {
    if (CTuningParamService* service = CTuningParamService::instance;
        service != nullptr &&
        service->TuningParamsOfChannel(static_cast<uint32_t>(channel_)) == tuning_) {
      service->TuningParamUnregister(static_cast<uint32_t>(channel_));
    }
    delete tuning_;
  }
  SectionsClear();
  // The held sensor is deleted only when the filter owns it; otherwise the pointer is merely
  // borrowed.
  if (heldSensorOwned_) {
    delete heldSensor_;
  }
  delete dummySensor_;
}

// Makes what lives as long as the object: the main machine, lock, queues, pools, timers and
// signals. The secondary machines are made in Initialization instead, because they are remade
// whenever sensors are installed.
void CImageCaptureQuil::CommonInitialization() {
  streaming_ = false;
  sifErrors_ = motionErrors_ = lpdpErrors_ = projectorErrors_ = throttleEvents_ = 0;
  hostSideTable_ = new uint32_t[kHostMetaSideEntries]();
  // The trailing parentheses zero the table, so every section starts disabled with offset 0 until
  // HostMetadataSectionInit runs.
  hostSections_ = new sHostMetaSection[kHostMetaSections]();
  ProjectorReset();

  char name[kNameSize];
  NameAppend(name, "FSM");
  // The machine starts in PowerDown and carries this filter as the context of its actions.
  fsm_ = vrm::CFSM::instance->Create(icFSMDefinition, name, this, quil::PowerDown, kFsmRing,
                                     kFsmDebugLevel);
  VRM_ASSERT(fsm_ != nullptr);

  for (CDeviceDriver*& device : devices_) {
    device = nullptr;
  }
  // These stay null until Initialization creates the machines, so code that posts to them before
  // then must test the handle.
  fsmFlash_ = fsmFocus_ = fsmCS_ = fsmContexts_ = fsmOis_ = fsmAps_ = fsmReplay_ = nullptr;
  lock_ = vrm::CResourcePool::instance->Acquire();
  VRM_ASSERT(lock_ != 0);
  vrm::os::ResourceInit(lock_);
  floatParameters_[0] = floatParameters_[1] = 25.0f;
  stopTimeoutMultiplier_ = kWatchdogMultiplier;

  const vrm::CEnvironment* environment = vrm::CEnvironment::instance;
  uint32_t argument = 0;
  // True when there is no environment, when the argument cannot be read, or when bit 2 is clear.
  // For example, an argument of 0x4 gives false and a replay mode of 0, while 0x3 gives true and
  // 1.
  noSifr_ = !(environment != nullptr && environment->BootArg(kBootArgCapture, &argument) == 0 &&
              (argument & kBootArgSifrBit) != 0);
  // Replayed frames enter through the sensor-interface DMA path unless the boot argument asks for
  // the pixel format to be read before streaming; the host's command switches it.
  replay_.sifDmaMode = noSifr_ ? 1 : 0;
  // The discovery positions are static and outlive the object. They are cleared only at restart
  // count 0, so after a restart discovery resumes where it stood.
  if (environment == nullptr || environment->RestartCounter() == 0) {
    sensorStartIndex[channel_] = focusStartIndex[channel_] = strobeStartIndex[channel_] = 0;
    nvStorageStartIndex[channel_] = ledStartIndex[channel_] = 0;
    nvStorageOfChannel[channel_] = nullptr;
  }

  // The 12 entries are shared by two queues of 8 places each, so the pool runs out before both
  // queues can be full, and taking an entry can fail even though a queue has room.
  cmdPool_ = new vrm::CPool(kCommandEntries, sizeof(sQuilCmdEntry), alignof(sQuilCmdEntry));
  runQueue_ = new vrm::CFifo(kCommandQueueDepth);
  deferredQueue_ = new vrm::CFifo(kCommandQueueDepth);
  watchdog_ = vrm::CTimerPool::instance->Acquire();
  secondTimer_ = vrm::CTimerPool::instance->Acquire();
  VRM_ASSERT(watchdog_ != 0 && secondTimer_ != 0);
  std::memset(hostReport_, 0, sizeof hostReport_);
  for (vrm::Semaphore& signal : signals_) {
    signal = vrm::SignalAcquire();
  }
  captureSemaphore_ = vrm::SignalAcquire();
  // The pool and the queue have the same size, 8, so an entry taken from this pool finds room in
  // the queue.
  delayedFocusPool_ =
      new vrm::CPool(kDelayedFocusEntries, sizeof(sQuilDelayedFocus), alignof(sQuilDelayedFocus));
  delayedFocus_ = new vrm::CFifo(kDelayedFocusEntries);
  updates_ = new CImageCaptureAEMultiQ(kUpdateQueues, kUpdateQueueDepth);
  updates2_ = new CImageCaptureAEMultiQ(kUpdateQueues, kUpdateQueueDepth);

  vrm::CEnvironment::Release(buildRelease, sizeof buildRelease);
  vrm::CEnvironment::LinkTime(buildLinkTime, sizeof buildLinkTime);
  // The returned length is where the version is appended. A 10-character name leaves 22 of the 32
  // bytes for it; a length of 32 or more skips the version, as the unsigned subtraction would
  // otherwise wrap to a huge size.
  const size_t toolChain = vrm::CEnvironment::ToolChainName(buildToolChain, sizeof buildToolChain);
  if (toolChain < sizeof buildToolChain) {
    vrm::CEnvironment::ToolChainVersion(buildToolChain + toolChain,
                                        sizeof buildToolChain - toolChain);
  }
  vrm::CEnvironment::RepositoryInfo(buildRepository, sizeof buildRepository);

  frameSkipInterval_ = 1;
  zoomScale_[0] = zoomScale_[1] = 1024;
  zoomFactor_ = 256;
  zoomFactors_[0] = zoomFactors_[1] = 256;
  lscDefaultIndex_ = 255;
  useCapturePrepTask_ = true;
  dataPath_ = 1;
  oisRate_ = 1000;
  frameRequests_[0] = frameRequests_[1] = 0;
  sideband_ = kSidebandSifPath;
  for (float(&gains)[2] : scalerGains_) {
    gains[0] = 2.0f;
    gains[1] = 0.5f;
  }
  floodFrameParameter_ = -1;
  // Called directly rather than posted, and last, so that the queues, timers and signals exist
  // when the power-up action runs.
  FSMPowerUp();
}

void CImageCaptureQuil::Run() {
  // Both flags are set before the spawn, because the new task may run at once. They make the
  // destructor end the task and leave the wait signals to it.
  taskExists_ = true;
  signalsHandedOver_ = true;
  Spawn(kTaskStack, {signals_, static_cast<size_t>(kQuilSignals)});
  Setup();
}

// The way in for a wrapper that serves the filter on its own task, in place of Run. taskExists_
// stays false, so the destructor ends no task. Calling this is a transfer of ownership, not a mere
// query: afterwards the destructor no longer returns the signals.
const vrm::Semaphore* CImageCaptureQuil::WaitSignalsGet(uint32_t* count) const {
  *count = kQuilSignals;
  signalsHandedOver_ = true;
  return signals_;
}

// The rails come up first, then the devices are installed, and only then is the machine told, so
// that its set-up action finds the devices in place.
void CImageCaptureQuil::SetupExecute() {
  const auto channel = static_cast<uint32_t>(channel_);
  // Power is switched only when discovery is wanted and the rails are not already on; the wait
  // lets the hardware settle before the devices are probed.
  if (CPowerSupply* power = CPowerSupply::instance;
      power != nullptr && !power->SkipDeviceDiscovery() && !power->IsPowerOn(channel, kRailAll)) {
    power->TurnOnPower(channel, kRailAll);
    power->WaitHWReady();
  }
  TraceEventMark(kTracePowerOn);
  InstallDevices();
  Post(quil::evSetup);
  setfileInfo_[0] = setfileInfo_[1] = 0;
}

// The event is posted before the rails drop. Unlike set-up, the power-off is requested without
// asking for the present state of the rails.
void CImageCaptureQuil::TearDownExecute() {
  Post(quil::evTearDown);
  if (CPowerSupply* power = CPowerSupply::instance) {
    power->TurnOffPower(static_cast<uint32_t>(channel_), kRailAll);
  }
}

void CImageCaptureQuil::Started() { CICBase::Started(); }

// Pending control entries and the frame's buffers are given back before the base class completes
// the stop.
void CImageCaptureQuil::Stopped() {
  PendingControlFlush();
  MetaBufferRelease();
  CICBase::Stopped();
}

// Overwrites the machine handles without deleting what they held, so a second run needs
// DeInitialization in between; initialised_ records which of the two is due.
void CImageCaptureQuil::Initialization() {
  HostMetadataSectionInit();
  FocusMultistepReset();
  ispTimers_[0] = nullptr;
  static constexpr const char* kSuffixes[quil::kSecondaryMachines] = {
      "FSMFlash", "FSMFocus", "FSMCS", "FSMCSs", "FSMOis", "FSMAps", "FSMReplay"};
  // This list and the suffixes are both indexed by quil::eMachine and must keep its order. A new
  // machine also needs its handle in the list in DeInitialization.
  vrm::sFSM** const handles[quil::kSecondaryMachines] = {
      &fsmFlash_, &fsmFocus_, &fsmCS_, &fsmContexts_, &fsmOis_, &fsmAps_, &fsmReplay_};
  for (int machine = 0; machine < quil::kSecondaryMachines; ++machine) {
    char name[kNameSize];
    NameAppend(name, kSuffixes[machine]);
    // A machine without a table gets a null handle, which the posting helpers must take as "not
    // there".
    const vrm::sCFSMElem* table = SecondaryMachineTable(static_cast<quil::eMachine>(machine));
    *handles[machine] = table != nullptr ? vrm::CFSM::instance->Create(table, name, this, 0,
                                                                       kFsmRing, kFsmDebugLevel)
                                         : nullptr;
  }
  ContextSwitchRecordCreate();
  ProjectorReset();
  if (IsProjector()) {
    ProjectorInit();
  }
  if (sensor_ != nullptr && sensor_->IsTofKind()) {
    TofFrameSeqInit();
  }
  // Idle lets the next boot task start without its warning about an earlier boot.
  sensorBoot_ = kQuilTaskIdle;
  initialised_ = true;
}

// Clears each handle as it is released, so a repeated call finds nothing to delete. IsProjector
// reads the strobe, so this must run while strobe_ is still valid.
void CImageCaptureQuil::DeInitialization() {
  // The replay machine goes with the others: a sensor install runs the initialisation again,
  // which would otherwise make a second one each time.
  for (vrm::sFSM** machine :
       {&fsmFlash_, &fsmFocus_, &fsmCS_, &fsmContexts_, &fsmOis_, &fsmAps_, &fsmReplay_}) {
    if (*machine != nullptr) {
      vrm::CFSM::instance->Delete(*machine);
      *machine = nullptr;
    }
  }
  ContextSwitchRecordDelete();
  FocusMultistepDelete();
  ReplayRelease();
  TofRelease();
  for (CISPTimer*& timer : ispTimers_) {
    if (timer != nullptr) {
      // The timer is stopped before it is handed back, so that it does not go on firing for this
      // filter under its next user. The pointer is cleared even when no configurator exists to
      // take it.
      timer->Stop();
      if (CSystemConfigurator* configurator = CSystemConfigurator::instance) {
        configurator->ISPTimerReturn(timer);
      }
      timer = nullptr;
    }
  }
  if (IsProjector()) {
    ProjectorRelease();
  }
  initialised_ = false;
  floodFrameParameter_ = -1;
}

// Decided by the strobe's type, so the answer is false until a strobe is attached. Types 4 and 5
// count; a time-of-flight strobe, type 12, does not.
bool CImageCaptureQuil::IsProjector() const {
  if (strobe_ == nullptr) {
    return false;
  }
  const uint32_t kind = strobe_->GetLEDType();
  return kind == kStrobeProjector || kind == kStrobeProjectorAlt;
}

void CImageCaptureQuil::PendingControlFlush() {
  // Entries go back to their pool one at a time, since only 8 exist and any left behind would be
  // missing in the next stream.
  while (void* entry = delayedFocus_->Get()) {
    delayedFocusPool_->Return(entry);
  }
  // The count is reset together with the queues that it describes; a stale count would promise
  // update sets that have been flushed.
  pendingUpdateSets_ = 0;
  updates_->UpdateFlush();
  updates2_->UpdateFlush();
  frameLengths_.Flush();
}

void CImageCaptureQuil::MetaBufferRelease() {
  Drop(metaPrevious_);
  Drop(metaCurrent_);
  // A plain pointer to the current record, holding no reference of its own, so it is only cleared
  // once the record buffers are dropped.
  meta_ = nullptr;
  Drop(hrLtm_);
  // A pending shading update holds the current table once more.
  if (lsc_ != nullptr && lscPending_) {
    lsc_->Release();
  }
  Drop(lsc_);
  lscPending_ = false;
  Drop(lscApplied_);
  Drop(ltm_);
  Drop(misc_);
  Drop(ispJob_);
  Drop(afStatsA_);
  Drop(afStatsB_);
  Drop(hostMeta_);
}

void CImageCaptureQuil::SensorPowerOn() {
  if (CPowerSupply* power = CPowerSupply::instance) {
    power->TurnOnPower(static_cast<uint32_t>(channel_), kRailAll);
    power->WaitHWReady();
  }
  // Set even when there is no power supply object, so the flag says that power was requested, not
  // that a rail was measured.
  sensorPowered_ = true;
}

void CImageCaptureQuil::SensorPowerOff() {
  if (CPowerSupply* power = CPowerSupply::instance) {
    power->TurnOffPower(static_cast<uint32_t>(channel_), kRailAll);
  }
  sensorPowered_ = false;
}

void CImageCaptureQuil::FakeMipiErrCallBack(uint64_t, void* context) {
  auto* filter = static_cast<CImageCaptureQuil*>(context);
  // Only raises the same signal that a real receiver error uses, leaving the recovery to the
  // filter's task, because this runs as a timer callback.
  vrm::os::SemaphoreSignal(filter->Signal(kQuilSignalMipiError));
}

void CImageCaptureQuil::DMAInfo(uint64_t) {
  for (eDeviceType type : {kDeviceSifDmaInput, kDeviceRawDmaDestination}) {
    if (CDeviceDriver* driver = devices_[type]) {
      driver->Info();
    }
  }
}

CImageSensor* CImageCaptureQuil::ImageSensorGet(uint64_t) { return sensor_; }

// Free running is restored before the reset, so the channel does not come back still waiting on
// another camera's synchronisation. The sensor may be absent, hence the check.
void CImageCaptureQuil::ChannelReset(uint64_t channel) {
  PropertyWrite(channel, kPropertySyncMode, kPropertySyncModeFree);
  PropertyWrite(channel, kPropertySlaveDelay, 0);
  Reset(channel, true);
  if (sensor_ != nullptr) {
    sensor_->StreamInfoSet(0);
  }
}

void CImageCaptureQuil::SignalFlashAFDone(bool done) {
  // The flag is sticky: true followed by false stays true. It is kept even when the machine is
  // missing or in state 0, where no event is posted; otherwise a false result is posted too.
  flashAFDone_ = flashAFDone_ || done;
  if (fsmFlash_ != nullptr && vrm::CFSM::Get(fsmFlash_) != 0) {
    vrm::CFSM::PostCallback(fsmFlash_, quil::kFlashFocusResult);
  }
}

// The offset counts bytes from the payload's start. The caller must pass n below 63 and a section
// that is enabled, as neither is checked here.
uint8_t* CImageCaptureQuil::MetaDataOffsetGet(uint8_t* payload, uint32_t n) const {
  return payload + hostSections_[n].offset;
}

int CImageCaptureQuil::MainState() const { return vrm::CFSM::Get(fsm_); }

void CImageCaptureQuil::CapturePrepTask(void* argument) {
  // The record is copied at once, because its storage belongs to the filter and the next start
  // reuses it.
  const sCapturePrepRecord record = *static_cast<const sCapturePrepRecord*>(argument);
  CImageCaptureQuil* filter = record.filter;
  filter->CaptureDataStartExecute(record.rateOffset, record.restart);
  vrm::os::SemaphoreSignal(filter->Signal(kQuilSignalCapturePrepDone));
}

// Runs the start on its own task so that the filter's task stays free to serve signals; the end is
// reported through the preparation-done signal.
void CImageCaptureQuil::CapturePrepStart(uint32_t rateOffset, bool restart) {
  // The record lives in the filter, not on this stack, since the task may read it after this call
  // has returned. There is room for one, so a start must not be made while another is still being
  // picked up.
  auto* record = reinterpret_cast<sCapturePrepRecord*>(prepRecord_);
  static_assert(sizeof prepRecord_ >= sizeof(sCapturePrepRecord));
  *record = {this, rateOffset, restart};
  // Marked before the spawn; done afterwards, it could overwrite the state that follows from a
  // task that had already finished.
  capturePrep_ = kQuilTaskRunning;
  vrm::CTaskPool* tasks = vrm::CTaskPool::instance;
  tasks->Spawn("Capture_start", tasks->PriorityGet(0), kAuxTaskStack,
               &CImageCaptureQuil::CapturePrepTask, record);
}

void CImageCaptureQuil::SensorBootTask(void* argument) {
  auto* filter = static_cast<CImageCaptureQuil*>(argument);
  // An earlier boot is only reported: the sensor is booted again all the same, and the done signal
  // is raised as usual.
  if (filter->sensorBoot_ != kQuilTaskIdle) {
    vrm::CLogger::Print("%s WRN: sensor already booted! %x\n", filter->Name(),
                        static_cast<unsigned>(filter->sensorBoot_));
  }
  filter->sensorBoot_ = kQuilTaskRunning;
  SensorRailOnAndBoot(filter->sensor_, static_cast<uint32_t>(filter->channel_));
  vrm::os::SemaphoreSignal(filter->Signal(kQuilSignalSensorBootDone));
}

void CImageCaptureQuil::SensorBootStart() {
  vrm::CTaskPool* tasks = vrm::CTaskPool::instance;
  // One step below the spawning task: a larger number is a lower priority.
  tasks->Spawn("SensorBootTask", tasks->PriorityGet(0) + 1, kAuxTaskStack,
               &CImageCaptureQuil::SensorBootTask, this);
}

void CImageCaptureQuil::Info() const {
  CICBase::Info();
  InfoPrint("  Channel = %d SIF %d frameSkippingInterval %d\n", static_cast<int>(channel_),
            sifIndex_, frameSkipInterval_);
  InfoPrint("  Pending Updates = AE %d+%d\n", updates_->UpdateQueueSize(),
            updates2_->UpdateQueueSize());
  InfoPrint("  Delayed Updates = AF %d\n", static_cast<int>(delayedFocus_->Count()));
  InfoPrint("  missedArmCount = %d\n", static_cast<int>(missedArmCount_));
  InfoPrint("  Current configuration index = %d \n", static_cast<int>(configuration_));
  InfoPrint("  Output frames = %d, droppedFrames = %d\n", static_cast<int>(outputFrames_),
            static_cast<int>(droppedFrames_));
  InfoPrint("  lastAEUpdateRequest = 0x%x, lastAEUpdateCounter= %d\n", lastAEUpdateRequest_,
            static_cast<int>(lastAEUpdateCounter_));
  InfoPrint("  Config = w(%d), h(%d),  mode(%d)\n", width_, height_,
            static_cast<int>(streamingMode_));
  InfoPrint("  lscCounter %d, lscPending %d\n", static_cast<int>(lscCounter_), lscPending_ ? 1 : 0);
  InfoPrint("  ltmCounter %d\n", static_cast<int>(ltmCounter_));
  InfoPrint("  currSettingHRLTM %p, HRon %d\n", static_cast<const void*>(hrLtm_), hrOn_ ? 1 : 0);
  for (int section = 0; section < kHostMetaSections; ++section) {
    if (hostSections_[section].enabled != 0) {
      InfoPrint("  Meta data section %d enabled.\n", section);
    }
  }
  // Prints nothing for a device that is not installed. Each format must take a pointer and then a
  // string, in that order.
  auto device = [this](const char* format, eDeviceType type) {
    if (const CDeviceDriver* driver = devices_[type]) {
      InfoPrint(format, static_cast<const void*>(driver), driver->Name());
    }
  };
  device("  I2C = %p [%s]\n", kDeviceI2CController);
  device("  LPDP = %p [%s]\n", kDeviceLpdpReceiver);
  device("  MIPI driver = %p [%s]\n", kDeviceMipiReceiver);
  device("  Sensor controller = %p [%s]\n", kDeviceSensorInterface);
  device("  DMA out = %p [%s]\n", kDeviceRawDmaDestination);
  // The bracketed numbers below are the channel's discovery start indices, not the channel number.
  const size_t channel = static_cast<size_t>(channel_);
  if (sensor_ != nullptr) {
    InfoPrint("  Image sensor = %p [%zu] [%s]\n", static_cast<const void*>(sensor_),
              static_cast<size_t>(sensorStartIndex[channel]), sensor_->Name());
  }
  if (const CDeviceDriver* focus = devices_[kDeviceFocusActuator]) {
    InfoPrint("  Auto Focus = %p [%zu] [%s]\n", static_cast<const void*>(focus),
              static_cast<size_t>(focusStartIndex[channel]), focus->Name());
  }
  if (strobe_ != nullptr) {
    InfoPrint("  Strobe = %p [%zu] [%s]\n", static_cast<const void*>(strobe_),
              static_cast<size_t>(strobeStartIndex[channel]), strobe_->Name());
  }
  if (ois_ != nullptr) {
    static_cast<const CDeviceDriver*>(ois_)->Info();
  }
}

}  // namespace irisk
