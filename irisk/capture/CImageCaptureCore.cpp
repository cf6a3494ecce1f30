// The capture core's object, its kernel objects, its life cycle and its signal handling.

#include "irisk/capture/CImageCaptureCore.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "base/arithmetic.h"
#include "irisk/bases/CImageSensorDummy.h"
#include "irisk/bases/COisDevice.h"
#include "irisk/bases/CSensorTuningParam.h"
#include "irisk/bases/CStrobeDriver.h"
#include "irisk/capture/capture_devices.h"
#include "irisk/capture/tof/CTofSequencer.h"
#include "irisk/controller/CRPCClient.h"
#include "irisk/controller/controller_trace.h"
#include "irisk/drivers/board/CPowerSupply.h"
#include "irisk/drivers/board/CSystemConfigurator.h"
#include "irisk/drivers/board/TunableManager.h"
#include "irisk/drivers/board/connectivity.h"
#include "irisk/drivers/board/isp_utilities.h"
#include "irisk/drivers/buses/CSMBusController.h"
#include "irisk/drivers/frontend/CDMADrv.h"
#include "irisk/drivers/frontend/CMipiCsi2.h"
#include "irisk/drivers/frontend/CSensorInterface.h"
#include "irisk/services/CLensService.h"
#include "irisk/services/CTuningParamService.h"
#include "vrm/bsp/heap.h"
#include "vrm/buffers/CBuffer.h"
#include "vrm/core/CEnvironment.h"
#include "vrm/debug/CTimeProfiler.h"
#include "vrm/fsm/CFSM.h"
#include "vrm/hw/CISRManager.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"
#include "vrm/pools/CSignalPool.h"
#include "vrm/pools/CTaskPool.h"
#include "vrm/pools/CTimerPool.h"

namespace irisk {
namespace {

constexpr int kExtraPools = CImageCaptureCore::kPools - 1;
constexpr uint64_t kOwnStack = 6144;
constexpr uint64_t kAuxStack = 1536;
constexpr int kCommandBlocks = 12;
// The command's record (at most 184 bytes), its handler and its handle behind the queue's entry.
constexpr uint64_t kCommandBlockBytes =
    vrm::CMsgQueue::EntrySize(sizeof(CImageCaptureCore::sCmdBlock));
constexpr int kCommandQueueDepth = 8;
constexpr int kCommandSetBlocks = 8;
constexpr uint64_t kCommandSetBlockBytes = 1176;
constexpr int kUpdateKinds = 9;
constexpr int kUpdateDepth = 64;

enum eCoreTrace : uint32_t {
  kTraceCreated = 322,
  kTracePowerOn = 323,
  kTraceReset = 314,
  kTraceSensorFound = 315,
  kTraceSensorReady = 316,
};

}  // namespace

CImageCaptureCore::CImageCaptureCore(const char* name, vrm::CObject* parent, int priority,
                                     uint64_t channel, bool run)
    : CICBase(name, parent, priority, channel, 1, kExtraPools),
      channel_(channel),
      run_(run),
      sifIndex_(static_cast<int32_t>(channel)) {
  VRM_ASSERT(channel < kChannels);
  CommonInitialization();
  if (run_) {
    Run();
  }
  TraceEventMark(kTraceCreated);
}

CImageCaptureCore::~CImageCaptureCore() {
  if (run_) {
    CmdTaskDie();
  }
  if (initialised_) {
    DeInitialization();
  }
  OwnedDeviceDelete(devices_[kDeviceStrobe], &strobeOwned_);
  OwnedDeviceDelete(devices_[kDeviceFocusActuator], &focusOwned_);
  OwnedDeviceDelete(nvStorage_, &nvStorageOwned_);
  if (temporaryHeap_ != nullptr) {
    vrm::VrmFree(temporaryHeap_);
    temporaryHeap_ = nullptr;
  }
  vrm::CTimerPool::instance->Return(generalTimer_);
  vrm::CTimerPool::instance->Return(watchdog_);
  vrm::SignalReturn(spareSemaphore_);
  vrm::SignalReturn(metaSemaphore_);
  delete updates_;
  delete repeatUpdates_;
  ScriptTablesFree();
  delete[] controlTable_;
  delete[] lut_;
  delete projectorLock_;
  delete commandSetPool_;
  delete commandQueues_[0];
  delete commandQueues_[1];
  delete commandPool_;
  if (tuning_ != nullptr) {
    if (CTuningParamService* service = CTuningParamService::instance;
        service != nullptr &&
        service->TuningParamsOfChannel(static_cast<uint32_t>(channel_)) == tuning_) {
      service->TuningParamUnregister(static_cast<uint32_t>(channel_));
    }
    delete tuning_;
  }
  // The sensor that discovery or a fake-sensor install made is the core's own.
  if (installedSensor_ != nullptr && installedOwned_) {
    delete installedSensor_;
  }
  delete dummySensor_;
}

void CImageCaptureCore::CommonInitialization() {
  const vrm::CEnvironment* environment = vrm::CEnvironment::instance;
  if (environment == nullptr || environment->RestartCounter() == 0) {
    for (uint32_t* table : {sensorDiscoverIndex, fakeSensorDiscoverIndex, autoFocusDiscoverIndex,
                            strobeDiscoverIndex, nvStorageDiscoverIndex}) {
      table[channel_] = 0;
    }
  }
  vrm::CEnvironment::Release(fwVersion, sizeof fwVersion);
  vrm::CEnvironment::LinkTime(fwLinkedTime, sizeof fwLinkedTime);
  const size_t name = vrm::CEnvironment::ToolChainName(fwToolChain, sizeof fwToolChain);
  vrm::CEnvironment::ToolChainVersion(fwToolChain + name, sizeof fwToolChain - name);
  vrm::CEnvironment::RepositoryInfo(fwRepositories, sizeof fwRepositories);
  constexpr uint64_t kBootArgCapture = 16;
  constexpr uint32_t kReplaySofBit = 1u << 2;
  uint32_t argument = 0;
  replayOfSof_ = environment != nullptr && environment->BootArg(kBootArgCapture, &argument) == 0 &&
                         (argument & kReplaySofBit) != 0
                     ? 0
                     : 1;
  // The list semaphores go to the serving task, which returns them when it ends; the two private
  // ones are the core's.
  for (uint32_t role = 0; role < kCaptureSignals; ++role) {
    signals_[role] = vrm::SignalAcquire();
    signalList_[role] = signals_[role];
  }
  spareSemaphore_ = vrm::SignalAcquire();
  metaSemaphore_ = vrm::SignalAcquire();
  generalTimer_ = vrm::CTimerPool::instance->Acquire();
  watchdog_ = vrm::CTimerPool::instance->Acquire();
  VRM_ASSERT(generalTimer_ != 0 && watchdog_ != 0);
  commandPool_ = new vrm::CPool(kCommandBlocks, kCommandBlockBytes, 1);
  commandQueues_[0] = new vrm::CMsgQueue(commandPool_, this, kCommandQueueDepth);
  commandQueues_[1] = new vrm::CMsgQueue(commandPool_, this, kCommandQueueDepth);
  commandSetPool_ = new vrm::CPool(kCommandSetBlocks, kCommandSetBlockBytes, 1);
  updates_ = new CImageCaptureAEMultiQ(kUpdateKinds, kUpdateDepth);
  repeatUpdates_ = new CImageCaptureAEMultiQ(kUpdateKinds, kUpdateDepth);
  ProcessPowerUp();
}

void CImageCaptureCore::Run() {
  run_ = true;
  int count = 0;
  const vrm::Semaphore* list = SignalListGet(&count);
  vrm::Semaphore compact[kSignalSlots];
  int used = 0;
  for (int i = 0; i < count; ++i) {
    if (list[i] != 0) {
      compact[used++] = list[i];
    }
  }
  Spawn(kOwnStack, {compact, static_cast<size_t>(used)});
  Setup();
}

const vrm::Semaphore* CImageCaptureCore::SignalListGet(int* count) const {
  *count = kSignalSlots;
  return signalList_;
}

void CImageCaptureCore::AttachDevice(eDeviceType type, CDeviceDriver* driver) {
  if (type >= kDeviceTypes || devices_[type] == driver) {
    return;
  }
  // A driver from outside replaces one that discovery made: that one goes.
  if (type == kDeviceStrobe) {
    OwnedDeviceDelete(devices_[type], &strobeOwned_);
  } else if (type == kDeviceFocusActuator) {
    OwnedDeviceDelete(devices_[type], &focusOwned_);
  }
  devices_[type] = driver;
}

void CImageCaptureCore::OwnedDeviceDelete(CDeviceDriver* device, bool* owned) {
  if (device == nullptr) {
    *owned = false;
    return;
  }
  for (CDeviceDriver*& slot : devices_) {
    if (slot == device) {
      slot = nullptr;
    }
  }
  if (nvStorage_ == device) {
    nvStorage_ = nullptr;
  }
  if (ois_ != nullptr && static_cast<CDeviceDriver*>(ois_) == device) {
    ois_ = nullptr;
  }
  // Discovery registered it with the power supply; one from outside is its maker's business.
  if (*owned) {
    if (CPowerSupply* power = CPowerSupply::instance) {
      power->DeviceForget(device);
    }
    delete device;
  }
  *owned = false;
}

int CImageCaptureCore::CameraIndex() const {
  constexpr int kCamera[kChannels] = {0, 1, -1, -1, 2, 3};
  return kCamera[channel_];
}

CImageSensor* CImageCaptureCore::Sensor() const {
  return static_cast<CImageSensor*>(devices_[kDeviceImageSensor]);
}

bool CImageCaptureCore::IsSimulated() const {
  const CImageSensor* sensor = Sensor();
  return sensor != nullptr && sensor->IsSimulated();
}

const sCICSessionEntry& CImageCaptureCore::SessionEntry() {
  sessionEntry.channel = static_cast<uint32_t>(channel_);
  sessionEntry.configuration = static_cast<uint8_t>(configuration_);
  sessionEntry.frameCount = frameNumber_;
  sessionEntry.frameSkipInterval = frameSkip_;
  return sessionEntry;
}

namespace {

/// Keeps `command` in the first free place of `waiters`; false when there is none.
template <size_t N>
bool Keep(vrm::sDeferredCmd (&waiters)[N], const vrm::sDeferredCmd& command) {
  for (vrm::sDeferredCmd& waiter : waiters) {
    if (waiter.IsEmpty()) {
      waiter = command;
      return true;
    }
  }
  return false;
}

}  // namespace

void CImageCaptureCore::BootWaitAdd(const vrm::sDeferredCmd& command) {
  if (!Keep(bootWaiters_, command)) {
    vrm::sDeferredCmd late = command;
    Answer(late, -1);
  }
}

void CImageCaptureCore::PrepWaitAdd(const vrm::sDeferredCmd& command) {
  if (!Keep(prepWaiters_, command)) {
    vrm::sDeferredCmd late = command;
    Answer(late, -1);
  }
}

void CImageCaptureCore::StopWaitAdd() {
  const vrm::sDeferredCmd command = DeferCurrent();
  if (!Keep(stopCommands_, command)) {
    vrm::sDeferredCmd late = command;
    Answer(late, -1);
  }
}

void CImageCaptureCore::Answer(vrm::sDeferredCmd& command, int status) {
  if (!command.IsEmpty()) {
    CmdAcknowledge(command, status);
    command = {};
  }
}

void CImageCaptureCore::Refuse(int status) {
  vrm::sDeferredCmd command = DeferCurrent();
  Answer(command, status);
}

void CImageCaptureCore::SetupExecute() {
  CPowerSupply* power = CPowerSupply::instance;
  const auto channel = static_cast<uint32_t>(channel_);
  if (power != nullptr && !power->SkipDeviceDiscovery() && !power->IsPowerOn(channel, kRailAll)) {
    power->TurnOnPower(channel, kRailAll);
    power->WaitHWReady();
  }
  TraceEventMark(kTracePowerOn);
  InstallDevices();
  ProcessReset();
  setfileMainVersion[channel_] = 0;
  setfileSubVersion[channel_] = 0;
  CImageSensor* sensor = Sensor();
  if (sensor == nullptr || temporaryHeap_ != nullptr) {
    return;
  }
  // A sensor that streams extra data needs a block for it while it runs.
  const sSensorStreamInfo* info = sensor->StreamInfoGet(configuration_);
  const connectivity* link = CSystemConfigurator::ConnectivitiesGet(channel);
  if (info != nullptr && info->bytes != 0 && info->enabled != 0 && link != nullptr &&
      link->lpdpLink != -1) {
    temporaryHeap_ = vrm::VrmMalloc(info->bytes);
    vrm::CLogger::Print("%s: sensor %s %x - Temparary heap mem allocated - %p, size %u\n", Name(),
                        sensor->Name(), static_cast<unsigned>(sensor->IDGet()), temporaryHeap_,
                        static_cast<unsigned>(info->bytes));
  }
}

void CImageCaptureCore::TearDownExecute() {
  ProcessTearDown();
  if (CPowerSupply* power = CPowerSupply::instance) {
    power->TurnOffPower(static_cast<uint32_t>(channel_), kRailAll);
  }
  if (temporaryHeap_ != nullptr) {
    vrm::VrmFree(temporaryHeap_);
    temporaryHeap_ = nullptr;
  }
}

vrm::sFSM* CImageCaptureCore::MachineCreate(const vrm::sCFSMElem* table, char (&name)[kMachineName],
                                            const char* suffix, int initial) {
  if (vrm::CFSM::instance == nullptr) {
    return nullptr;
  }
  std::snprintf(name, sizeof name, "%s%s", Name(), suffix);
  constexpr uint64_t kRing = 32;
  return vrm::CFSM::instance->Create(table, name, this, initial, kRing);
}

void CImageCaptureCore::MachineDelete(vrm::sFSM** machine) {
  if (*machine != nullptr && vrm::CFSM::instance != nullptr) {
    vrm::CFSM::instance->Delete(*machine);
  }
  *machine = nullptr;
}

int CImageCaptureCore::MachineState(const vrm::sFSM* machine) {
  return machine != nullptr ? vrm::CFSM::Get(machine) : -1;
}

void CImageCaptureCore::MachineEvent(vrm::sFSM* machine, int event) {
  if (machine != nullptr) {
    vrm::CFSM::PostCallback(machine, event);
  }
}

void CImageCaptureCore::Initialization() {
  HostMetadataSectionInit();
  ProjectorReset();
  ProjectorInit();
  TofAttach();
  FlashMachineCreate();
  ReplayMachineCreate();
  if (bootTask_ == 0) {
    sensorBoot_ = kTaskIdle;
  }
  initialised_ = true;
}

void CImageCaptureCore::DeInitialization() {
  ProjectorTimerReturn();
  if (Projector() != nullptr) {
    ProjectorRelease();
  }
  TofRelease();
  FlashMachineDelete();
  ReplayMachineDelete();
  initialised_ = false;
}

void CImageCaptureCore::Stopped() {
  PendingControlFlush();
  MetaBufferRelease();
}

void CImageCaptureCore::PendingControlFlush() {
  updates_->UpdateFlush();
  repeatUpdates_->UpdateFlush();
}

void CImageCaptureCore::ProcessPowerUp() {
  for (CDeviceDriver*& device : devices_) {
    device = nullptr;
  }
  metaCurrent_ = metaPrevious_ = metaNext_ = raw_ = rawLeftover_ = nullptr;
  dummySensor_ = new CImageSensorDummy(CImageSensorDummy::kName, this);
  rvsyncCount_ = rvsyncProcessed_ = -1;
  startupFrames_ = kStartupFrames;
}

void CImageCaptureCore::ProcessTearDown() {}

void CImageCaptureCore::SensorBootTask(void* argument) {
  auto* core = static_cast<CImageCaptureCore*>(argument);
  if (core->bootPrior_ != kTaskIdle) {
    vrm::CLogger::Print("%s WRN: sensor already booted! %x\n", core->Name(),
                        static_cast<unsigned>(core->bootPrior_));
  }
  core->sensorBoot_ = kTaskRunning;
  SensorRailOnAndBoot(core->Sensor(), static_cast<uint32_t>(core->channel_));
  core->bootTask_ = 0;
  vrm::os::SemaphoreSignal(core->Signal(kSignalSensorBootDone));
}

int CImageCaptureCore::EventExeCmd(void* argument) {
  auto* core = static_cast<CImageCaptureCore*>(argument);
  while (vrm::CMsgQueue::sEntry* entry = core->commandQueues_[0]->GetCmd()) {
    entry->callback(core, entry->value, entry->length, entry->Payload());
    core->commandPool_->Return(entry);
  }
  return 0;
}

void CImageCaptureCore::Info() const {
  CICBase::Info();
  InfoPrint("  channel = %zu, sensor interface = %d, capture state = %u, streaming = %d\n",
            static_cast<size_t>(channel_), sifIndex_, static_cast<unsigned>(captureState_),
            streaming_ ? 1 : 0);
  InfoPrint("  rvsync = %d/%d, frame = %d, not captured = %u, rate = 0x%x\n", rvsyncCount_,
            rvsyncProcessed_, frameNumber_, notCaptured_, frameRate_);
  InfoPrint("  Channel = %d SIF %d frameSkippingInterval %d\n", static_cast<int>(channel_),
            sifIndex_, frameSkip_);
  InfoPrint("  Pending Updates = AE %d+%d\n", updates_->UpdateQueueSize(),
            repeatUpdates_->UpdateQueueSize());
  InfoPrint("  missedArmCount = %d\n", static_cast<int>(missedArm_));
  InfoPrint("  Current configuration index = %d \n", static_cast<int>(configuration_));
  InfoPrint("  Output frames = %d, droppedFrames = %d\n", frameNumber_,
            static_cast<int>(notCaptured_));
  InfoPrint("  lastAEUpdateRequest = 0x%x, lastAEUpdateCounter= %d\n", aeFlagsSeen_,
            static_cast<int>(nextFrameNumber_));
  InfoPrint("  Config = w(%d), h(%d),  mode(%d)\n", outputWidth_, outputHeight_,
            static_cast<int>(captureMode_));
  InfoPrint("  lscCounter %d, lscPending %d\n", lscSentOnce_ ? 1 : 0, lscNew_ ? 1 : 0);
  InfoPrint("  ltmCounter %d\n", ltm_ != nullptr ? 1 : 0);
  InfoPrint("  currSettingHRLTM %p, HRon %d\n", static_cast<void*>(hrLtm_),
            hrLtm_ != nullptr ? 1 : 0);
  for (unsigned section = 0; section < kHostMetaSections; ++section) {
    if (HostSectionPresent(section)) {
      InfoPrint("  Meta data section %d enabled.\n", static_cast<int>(section));
    }
  }
  auto device = [this](const char* format, eDeviceType type) {
    if (CDeviceDriver* driver = devices_[type]) {
      InfoPrint(format, static_cast<void*>(driver), driver->Name());
    }
  };
  auto indexed = [this](const char* format, eDeviceType type, const uint32_t* index) {
    if (CDeviceDriver* driver = devices_[type]) {
      InfoPrint(format, static_cast<void*>(driver), static_cast<size_t>(index[channel_]),
                driver->Name());
    }
  };
  device("  I2C = %p [%s]\n", kDeviceI2CController);
  device("  LPDP = %p [%s]\n", kDeviceLpdpReceiver);
  device("  MIPI driver = %p [%s]\n", kDeviceMipiReceiver);
  device("  Sensor controller = %p [%s]\n", kDeviceSensorInterface);
  device("  DMA out = %p [%s]\n", kDeviceRawDmaDestination);
  indexed("  Image sensor = %p [%zu] [%s]\n", kDeviceImageSensor, sensorDiscoverIndex);
  indexed("  Auto Focus = %p [%zu] [%s]\n", kDeviceFocusActuator, autoFocusDiscoverIndex);
  indexed("  Strobe = %p [%zu] [%s]\n", kDeviceStrobe, strobeDiscoverIndex);
}

void CImageCaptureCore::ProcessReset() {
  TraceEventMark(kTraceReset);
  auto* bus = static_cast<CSMBusController*>(devices_[kDeviceI2CController]);
  CImageSensor* sensor = Sensor();
  if (!discovered_ && bus != nullptr && bus->SmbHwOK() && sensor != nullptr) {
    if (sensor->IsBootRequired() != 0) {
      // The boot counts as running from here: a start that the wrapper handles before the boot
      // task first runs must still wait for it.
      bootPrior_ = sensorBoot_;
      sensorBoot_ = kTaskRunning;
      constexpr uint64_t kBootStack = 1536;
      const int priority = vrm::CTaskPool::instance->PriorityGet(0) + 1;
      bootTask_ = vrm::CTaskPool::instance->Spawn("SensorBootTask", priority, kBootStack,
                                                  &CImageCaptureCore::SensorBootTask, this);
    }
    sensor->ModuleInfoGet();
    TraceEventMark(kTraceSensorFound);
    discovered_ = true;
    if (auto* interface = static_cast<CSensorInterface*>(devices_[kDeviceSensorInterface])) {
      interface->InputSet(static_cast<eImageSensorInterface>(sensor->InterfaceType()), channel_);
    }
    SensorInfoRefresh();
    moduleRead_ = true;
    const sCImageSensorInfo& info = sensorInfo_;
    maxAnalogGain_ = std::max<uint16_t>(info.maxAnalogGain, 256);
    sensor->AttachSema(static_cast<uint64_t>(Signal(kSignalRVSync)),
                       static_cast<uint64_t>(Signal(kSignalFrameDone)),
                       static_cast<uint64_t>(Signal(kSignalStartOfFrame)));
    if (CLensService* lens = CLensService::instance) {
      lens->SetSensorModuleInfo(static_cast<uint32_t>(channel_),
                                static_cast<uint32_t>(sensor->IDGet()), info.module.lensId,
                                info.module.actuatorId, info.module.integrator);
    }
    TraceEventMark(kTraceSensorReady);
  }
  DevicesDiscover();
  if (!initialised_) {
    Initialization();
  }
  if (bootTask_ == 0) {
    sensorBoot_ = kTaskIdle;
  }
  captureStart_ = kTaskIdle;
  startExposureLines_ = previousExposureLines_ = -1;
  startFrameRate_ = 0;
  startExposureMode_ = 0;
  startAnalogGain_ = 256;
  raw_ = rawLeftover_ = nullptr;
  if (sensor != nullptr) {
    request_ = {};
    CaptureDataReset();
  }
  const uint32_t counts[] = {sifErrors_, motionErrors_,    lpdpErrors_,
                             missedArm_, projectorErrors_, throttleErrors_};
  const char* const labels[] = {" sif", " motion", " lpdp", " missedArm", " proj", " Throttle"};
  bool any = false;
  for (uint32_t count : counts) {
    any = any || count != 0;
  }
  if (any && DbgLevel() >= vrm::kDebugLevelWarning) {
    auto label = [&](int i) { return counts[i] != 0 ? labels[i] : ""; };
    VRM_LOG_WARNING("Err cnt not zero, ch %zu:%s %d,%s %d,%s %d,%s %d,%s %d,%s %d\n",
                    static_cast<size_t>(channel_), label(0), counts[0], label(1), counts[1],
                    label(2), counts[2], label(3), counts[3], label(4), counts[4], label(5),
                    counts[5]);
  }
  sifErrors_ = motionErrors_ = lpdpErrors_ = missedArm_ = projectorErrors_ = throttleErrors_ = 0;
}

void CImageCaptureCore::ProcessStart() {
  rvsyncCount_ = rvsyncProcessed_ = -1;
  frameNumber_ = 0;
  notCaptured_ = 0;
  metaCurrent_ = nullptr;
  meta_ = nullptr;
  raw_ = nullptr;
  armed_ = false;
  armAllowed_ = true;
  startupFrames_ = kStartupFrames;
  captureState_ = kCaptureStarted;
  auto* interface = static_cast<CSensorInterface*>(devices_[kDeviceSensorInterface]);
  if (sifIndex_ != -1 && interface != nullptr) {
    interface->AttachFEP(channel_);
  }
  InterruptsRegister();
  InterruptsControl(false, -1);
  if (Sensor() == nullptr) {
    ProcessStopped();
    // Nothing is prepared, so a streaming start is not taken, and nothing runs to stop.
    captureStart_ = kTaskIdle;
    captureState_ = kCaptureStopped;
    return;
  }
  InterruptsControl(false, sifIndex_);
  MetaBufferGet();
  if (IsReplaying()) {
    ReplayDevicesDetach();
  }
  PendingControlFlush();
  if (captureMode_ != kStreamingRawInput5 && captureMode_ != kStreamingRawInput6) {
    CaptureDataStart(0, false);
  }
}

void CImageCaptureCore::ReplayDevicesDetach() {
  // The frames come from the host: the camera's drivers must not reach their devices meanwhile,
  // nor the projector's line interrupt the capture, and the watchdog waits as long as the host.
  if (CSystemConfigurator* configurator = CSystemConfigurator::instance) {
    if (CSMBusController* dummy = configurator->DummyInstanceGet()) {
      for (CDeviceDriver* device : {devices_[kDeviceImageSensor], devices_[kDeviceFocusActuator],
                                    static_cast<CDeviceDriver*>(Projector())}) {
        if (device != nullptr) {
          static_cast<CDeviceDriverPeripheral*>(device)->IOControllerSet(dummy);
        }
      }
      replayDetached_ = true;
    }
  }
  if (vrm::CISRManager* platform = vrm::CISRManager::instance) {
    constexpr int kProjectorLine = 14;
    platform->ExtIntMask(kProjectorLine);
    platform->Mask(kProjectorLine);
  }
  if (!replayLimit_) {
    limitBeforeReplay_ = frameCountLimit_;
    replayLimit_ = true;
  }
  constexpr int32_t kReplayFrameLimit = 0xFFFF;
  frameCountLimit_ = kReplayFrameLimit;
}

void CImageCaptureCore::ReplayDevicesAttach() {
  // Once the replay's capture has stopped the drivers go back to their own buses, and the live
  // frames to the watchdog they had, so that the camera streams again as before.
  if (replayDetached_) {
    for (CDeviceDriver* device : {devices_[kDeviceImageSensor], devices_[kDeviceFocusActuator],
                                  static_cast<CDeviceDriver*>(Projector())}) {
      if (device != nullptr) {
        static_cast<CDeviceDriverPeripheral*>(device)->IOControllerRestore();
      }
    }
    replayDetached_ = false;
  }
  if (replayLimit_) {
    frameCountLimit_ = limitBeforeReplay_;
    replayLimit_ = false;
  }
}

void CImageCaptureCore::WatchdogStart(int64_t frames) {
  vrm::os::TimerStop(watchdog_);
  if (frameRate_ == 0 || frames < 0) {
    return;
  }
  const int64_t period = base::DivideOrZero(int64_t{256000}, int64_t{frameRate_});
  const int64_t span = frames * period;
  constexpr int64_t kLongest = INT32_MAX;
  vrm::os::TimerStart(watchdog_, static_cast<int>(span > kLongest ? kLongest : span), 0,
                      Signal(kSignalFrameDoneTimeout));
}

void CImageCaptureCore::ProcessStopping() {
  if (pauseState_ == 4) {
    const uint64_t now = IspTimeCodeGet();
    vrm::CLogger::Print("sensor in pause state, restarting %llu\n",
                        static_cast<unsigned long long>(now / 6));
    const uint64_t earliest = pauseStart_ + uint64_t{pauseMinimum_} * 600;
    if (pauseMinimum_ != 0xFFFF && now < earliest) {
      vrm::CLogger::Print("%s %s: stream pause too short @ %llu - %llu, min %d uS\n", Name(),
                          "ProcessStopping", static_cast<unsigned long long>(pauseStart_ / 6),
                          static_cast<unsigned long long>(now / 6), pauseMinimum_ * 100);
      ISP_delay(0, static_cast<int>((earliest - now + 5400) / 6000));
    }
    if (CImageSensor* sensor = Sensor()) {
      sensor->StreamingStart();
    }
    UpdateCoolDownState();
  }
  pauseState_ = 0;
  projectorRun_ = kProjectorStopRequested;  // the next frame's check stops the projector
  if (tof_ != nullptr) {
    // The time-of-flight sensor is given the sync that ends its last frame; while it stops,
    // however long that takes, the watchdog stays quiet.
    tof_->TofOnFakeFSyncTimer();
    vrm::os::TimerStop(watchdog_);
  } else if (frameRate_ != 0 && frameCountLimit_ != kNoLimit) {
    WatchdogStart(2 * int64_t{frameCountLimit_});
  }
  StopWaitAdd();
}

void CImageCaptureCore::ProcessStoppedOTF() {
  if (updates_->UpdateQueueSize() != 0 && DbgLevel() >= vrm::kDebugLevelWarning) {
    VRM_LOG_WARNING("%s: #%d pending AE Updates at stop", Name(), updates_->UpdateQueueSize());
  }
  if (raw_ != nullptr && !rawDone_) {
    return;
  }
  if (auto* dma = static_cast<CDMADrv*>(devices_[kDeviceRawDmaDestination])) {
    dma->Enable(false);
  }
  StopStreaming();
}

void CImageCaptureCore::StopStreaming() {
  if (captureMode_ == kStreamingDma && raw_ != nullptr && metaCurrent_ != nullptr) {
    meta_->captureCore.captureType = kStreamingDma;
    CaptureDataSend2LC(metaCurrent_);
    CaptureDataSend(metaCurrent_);
  }
  BuffersRelease();
  if (tof_ != nullptr) {
    tof_->TofFrameSeqCleanup();
  }
  constexpr int kBusyTicks = 10;
  bool idle = false;
  for (int tick = 0; tick <= kBusyTicks; ++tick) {
    if (!CheckBusySource()) {
      idle = true;
      break;
    }
    if (tick < kBusyTicks) {
      vrm::os::TaskDelay(1);
    }
  }
  if (idle) {
    if (auto* interface = static_cast<CSensorInterface*>(devices_[kDeviceSensorInterface])) {
      interface->Enable(false, true);
    }
  } else if (DbgLevel() >= vrm::kDebugLevelError) {
    VRM_LOG_ERROR("sif busysrc timeout");
  }
  rawDone_ = false;
}

void CImageCaptureCore::ProcessStopped() {
  if (Sensor() != nullptr && captureMode_ != kStreamingRawInput5 &&
      captureMode_ != kStreamingRawInput6) {
    CaptureDataStop(false);
  }
  PendingControlFlush();
  MetaBufferRelease();
  if (Sensor() != nullptr) {
    InterruptsControl(true, sifIndex_);
  }
  InterruptsControl(true, -1);
  InterruptsUnregister();
  if (auto* interface = static_cast<CSensorInterface*>(devices_[kDeviceSensorInterface])) {
    interface->DettachFEP();
  }
  devices_[kDeviceThumbnailDma] = nullptr;  // the detach deleted it
  ReplayDevicesAttach();
  pauseState_ = 0;
  rvsyncTime_ = 0;
  for (vrm::sDeferredCmd& waiter : stopCommands_) {
    Answer(waiter, 0);
  }
}

void CImageCaptureCore::ProcessFrameDone() {
  OneFrameDone();
  ProcessFVSync();
  if (captureState_ == kCaptureStopping && !CheckBusySource()) {
    ProcessStoppedOTF();
    StopStreaming();
    ProcessStopped();
    captureState_ = kCaptureStopped;
    armed_ = false;
    if (IsReplaying()) {
      ReplayStop(&replay);
    }
  }
  if (CImageSensor* sensor = Sensor()) {
    sensor->EventLog(static_cast<evtType>(1), frameDoneTime_, static_cast<uint32_t>(rvsyncCount_));
  }
}

void CImageCaptureCore::ProcessFVSync() {
  if (CSystemConfigurator* configurator = CSystemConfigurator::instance) {
    if (TunableManager* tunables = configurator->TunableManagerGet()) {
      tunables->InitRTDmaConfig(static_cast<uint32_t>(channel_), true);
    }
    uint32_t read = 0;
    uint32_t write = 0;
    configurator->RTBandWidthTotalGet(&read, &write);
    configurator->ENRIKBandWidthRequest(read, write);
  }
  if (streaming_) {
    FlashEvent(3);
    if (vrm::CTimeProfiler* profiler = vrm::CTimeProfiler::instance) {
      profiler->Profiling("\tFVSYNC");
    }
    if (zoomUpdate_) {
      UpdateZoomParamForSif();
    }
    if (!IsReplaying()) {
      NewFrameProcessing(captureMode_);
    }
  }
  if (captureState_ != kCaptureStopping && captureState_ != kCaptureStopped) {
    captureState_ = kCaptureStreaming;
  }
}

void CImageCaptureCore::ProcessFrameDoneTimeout() {
  if (IsReplaying()) {
    return;
  }
  if (!streaming_) {
    if (Projector() != nullptr || frameRate_ != 0) {
      vrm::CLogger::Print("Received frameDone Timeout when streaming is not started yet!");
    }
    return;
  }
  if (frameRate_ != 0) {
    auto* mipi = static_cast<CMipiCsi2*>(devices_[kDeviceMipiReceiver]);
    VRM_ERROR(
        "%s: Frame done timeout! rvsync signaled %d, proccessed %d. mipi errcnt %d @%llu uS\n",
        Name(), rvsyncCount_, rvsyncProcessed_, 0,
        static_cast<unsigned long long>(
            ClockToMicroSecondConvert(static_cast<uint32_t>(IspTimeCodeGet()))));
    if (mipi != nullptr) {
      mipi->ErrorReport();
    }
    if (CImageSensor* sensor = Sensor()) {
      vrm::CLogger::Print("Sensor frm cnt: %d\n", static_cast<int>(sensor->GetFrameCount()));
      sensor->SpecialFn(0xEAA0A, 0, 0, 0);
    }
    if (tof_ != nullptr) {
      // The ToF link is retrained and the watchdog given eight frames for it.
      constexpr int64_t kRecoveryFrames = 8;
      tof_->stopping = captureState_ == kCaptureStopping || captureState_ == kCaptureStopped;
      tof_->TofEskanRecoverSpawn();
      ++timeoutRetries_;
      WatchdogStart(kRecoveryFrames);
    }
  }
  if (tof_ != nullptr) {
    constexpr uint32_t kTofRetries = 3;
    if (captureState_ == kCaptureStopping && !tof_->IsDnlActive()) {
      vrm::os::SemaphoreSignal(Signal(kSignalFrameDone));
    }
    if (timeoutRetries_ < kTofRetries) {
      return;
    }
  }
  // The notice: its first word 0, its fourth the channel.
  constexpr size_t kNoticeBytes = 0xB8;
  uint32_t notice[kNoticeBytes / sizeof(uint32_t)] = {};
  notice[3] = static_cast<uint32_t>(channel_);
  if (Output(kOutputTimeout) != nullptr) {
    Deliver(kOutputTimeout, vrm::vrmMsg::Data(notice, sizeof notice), vrm::kNoWait);
  }
  timeoutRetries_ = 0;
  // Frames that have ceased would leave a stop waiting for a frame done that never comes.
  if (captureState_ == kCaptureStopping) {
    ProcessStoppedOTF();
    StopStreaming();
    ProcessStopped();
    captureState_ = kCaptureStopped;
    armed_ = false;
  }
}

void CImageCaptureCore::ProcessSifError() {
  ++sifErrors_;
  if (errorReporting_ && CRPCClient::instance != nullptr) {
    vrm::CLogger::Print("ch %zu: Reporting Error %#x to Driver!", static_cast<size_t>(channel_),
                        sifStatus_);
    CRPCClient::instance->ErrorNotification(0, sifStatus_, static_cast<uint32_t>(CameraIndex()));
  }
  VRM_LOG_ERROR("ch %zu: SIF errors: Irq=%#x, fc(%d), config(%d)!", static_cast<size_t>(channel_),
                sifStatus_, frameNumber_, static_cast<int>(configuration_));
  constexpr uint32_t kMipiPathEvery = 128;
  if (sifErrors_ % kMipiPathEvery == 0) {
    vrm::os::SemaphoreSignal(Signal(kSignalMipiError));
  }
}

void CImageCaptureCore::ProcessSifArm() {
  if (lastGoTime_ == 0 || lastGoTime_ < rvsyncTime_) {
    missedArm_ = 0;
    return;
  }
  VRM_LOG_ERROR("%s: SIF not armed (fc %d, total %d,config=%d)", Name(), frameNumber_,
                static_cast<int>(missedArm_), static_cast<int>(configuration_));
  const int64_t difference =
      static_cast<int64_t>(ClockToMicroSecondConvert(static_cast<uint32_t>(lastGoTime_))) -
      static_cast<int64_t>(ClockToMicroSecondConvert(static_cast<uint32_t>(rvsyncTime_)));
  const double seconds = static_cast<double>(IspTimeCodeGet()) /
                         static_cast<double>(std::max<uint32_t>(IspTimestampFrequency(), 1));
  VRM_LOG_ERROR("%s: RVsync@%lld, GO@%lld, diff(%duS) TS: %f", Name(),
                static_cast<long long>(rvsyncTime_), static_cast<long long>(lastGoTime_),
                static_cast<int>(difference), seconds);
}

int CImageCaptureCore::SignalProcessor(vrm::Semaphore semaphore) {
  int role = 0;
  while (role < static_cast<int>(kCaptureSignals) && signals_[role] != semaphore) {
    ++role;
  }
  if (semaphore == 0 || role == static_cast<int>(kCaptureSignals)) {
    return -1;
  }
  CImageSensor* sensor = Sensor();
  switch (static_cast<eCaptureSignal>(role)) {
    case kSignalAckReady:
      EventAckReady();
      break;
    case kSignalAxiError: {
      static const char* const kWords[] = {
          "%s: AXIError: R FE (0x%x) # %d ", "%s: AXIError: R BE (0x%x) # %d ",
          "%s: AXIError: W FE (0x%x) # %d ", "%s: AXIError: W FE2 (0x%x) # %d ",
          "%s: AXIError: W BE (0x%x) # %d ", "%s: axiError: (0x%x) # %d ",
          "%s: axiError2: (0x%x) # %d "};
      for (size_t i = 0; i < std::size(axiErrors_); ++i) {
        if (axiErrors_[i] != 0) {
          VRM_ERROR(kWords[i], Name(), axiErrors_[i], rvsyncCount_);
          axiErrors_[i] = 0;
        }
      }
      break;
    }
    case kSignalSifError:
      ProcessSifError();
      break;
    case kSignalMipiError:
      VRM_LOG_ERROR("Got mipiError!");
      projectorErrorFlags_ |= kFrameErrorReceiver;
      if (auto* mipi = static_cast<CMipiCsi2*>(devices_[kDeviceMipiReceiver]);
          mipi != nullptr && (receiverControl_ & kReceiverControlReport) != 0) {
        mipi->ErrorReport();
      }
      break;
    case kSignalSifArm:
      ProcessSifArm();
      break;
    case kSignalRVSync:
      armed_ = false;
      ProcessRVSync();
      if (sensor != nullptr) {
        sensor->EventLog(static_cast<evtType>(0), rvsyncTime_, static_cast<uint32_t>(rvsyncCount_));
      }
      timeoutRetries_ = 0;
      break;
    case kSignalFrameDone:
      ProcessFrameDone();
      break;
    case kSignalStartOfFrame:
      if (rawLeftover_ != nullptr && missedArm_ == 0 && armAllowed_) {
        VRM_LOG_WARNING("Missed arm leftover raw buffer %p", static_cast<void*>(rawLeftover_));
        rawLeftover_->Release();
        rawLeftover_ = nullptr;
      }
      if (sensor != nullptr) {
        sensor->EventLog(static_cast<evtType>(2), frameStartTime_,
                         static_cast<uint32_t>(rvsyncCount_));
      }
      break;
    case kSignalFrameDoneTimeout:
      ProcessFrameDoneTimeout();
      break;
    case kSignalFlashDelay:
      FlashEvent(10);
      break;
    case kSignalProjectorTimer:
      ProjectorTimerSignal();
      break;
    case kSignalCapturePrepDone:
      captureStart_ = kTaskDone;
      for (vrm::sDeferredCmd& waiter : prepWaiters_) {
        Answer(waiter, 0);
      }
      if (stopWhenPrepared_) {
        // A stop that came during the preparation runs now that nothing else touches the camera.
        stopWhenPrepared_ = false;
        startWhenPrepared_ = false;
        Answer(preparedCommand_, 1);
        ProcessStoppedOTF();
        ProcessStopped();
        captureState_ = kCaptureStopped;
        break;
      }
      if (startWhenPrepared_) {
        StartStreaming();
      }
      Answer(preparedCommand_, 0);
      break;
    case kSignalSensorBootDone:
      sensorBoot_ = kTaskDone;
      vrm::CLogger::Print("%s SensorBootDone. ictask %d @ %llu\n", Name(),
                          static_cast<int>(captureStart_),
                          static_cast<unsigned long long>(IspTimeCodeGet() / 6));
      for (vrm::sDeferredCmd& waiter : bootWaiters_) {
        Answer(waiter, 0);
      }
      break;
    default:
      // Consumed: the events that only the generation-12 class acts on, and those whose handlers
      // belong to devices that this camera does not have.
      break;
  }
  return 0;
}

}  // namespace irisk
