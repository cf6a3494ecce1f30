// The capture core's object and its kernel objects, the waits of its deferred commands, its setup
// and tear-down, its table-driven machines, the sensor's boot and the camera's reset.

#include "irisk/capture/CImageCaptureCore.h"

#include <algorithm>
#include <cstdio>

#include "irisk/bases/CImageSensorDummy.h"
#include "irisk/bases/COisDevice.h"
#include "irisk/bases/CRPCClient.h"
#include "irisk/bases/CSMBusController.h"
#include "irisk/bases/CSensorTuningParam.h"
#include "irisk/bases/CStrobeDriver.h"
#include "irisk/bases/controller_trace.h"
#include "irisk/capture/capture_devices.h"
#include "irisk/capture/tof/CTofSequencer.h"
#include "irisk/drivers/board/CPowerSupply.h"
#include "irisk/drivers/board/CSystemConfigurator.h"
#include "irisk/drivers/board/TunableManager.h"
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
// Each of the two command queues may hold 8 entries, but both draw on one pool of 12 blocks, so
// the pool runs out before the two together reach 16.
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

// The channel doubles as the sensor interface's index until SensorInterfaceIndexSet changes it.
// CommonInitialization is virtual, but called from a constructor it runs this class's version, not
// an override. It must come before Run, which reads the semaphores that it acquires.
CImageCaptureCore::CImageCaptureCore(const char* name, vrm::CObject* parent, int priority,
                                     uint64_t channel, bool run)
    : CICBase(name, parent, priority, channel, 1, kExtraPools),
      channel_(channel),
      run_(run),
      sifIndex_(static_cast<int32_t>(channel)) {
  // The channel indexes per-camera tables of six entries, such as the discovery indices, from the
  // first steps of CommonInitialization on.
  VRM_ASSERT(channel < kChannels);
  CommonInitialization();
  if (run_) {
    Run();
  }
  TraceEventMark(kTraceCreated);
}

// The core's own task ends first, since it works on everything freed below. As in the constructor,
// the virtual DeInitialization called here is this class's version, whatever a derived class
// overrides.
CImageCaptureCore::~CImageCaptureCore() {
  if (run_) {
    CmdTaskDie();
  }
  // False when no setup got as far as Initialization, or when DeInitialization has already run;
  // there are then no machines or projector to take down.
  if (initialised_) {
    DeInitialization();
  }
  // Called for owned and foreign drivers alike: either way the core's references to the device are
  // cleared, but only a driver whose owned flag is set is deleted.
  OwnedDeviceDelete(devices_[kDeviceStrobe], &strobeOwned_);
  OwnedDeviceDelete(devices_[kDeviceFocusActuator], &focusOwned_);
  SectionsDelete();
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
  // Both queues were built on commandPool_, so they go before it.
  delete commandQueues_[0];
  delete commandQueues_[1];
  delete commandPool_;
  if (tuning_ != nullptr) {
    // The service may by now hold another parameter set for this channel. Only a registration that
    // still points at this core's set is withdrawn, and that happens before the delete so that the
    // service keeps no dangling pointer.
    if (CTuningParamService* service = CTuningParamService::instance;
        service != nullptr &&
        service->TuningParamsOfChannel(static_cast<uint32_t>(channel_)) == tuning_) {
      service->TuningParamUnregister(static_cast<uint32_t>(channel_));
    }
    delete tuning_;
  }
  // The sensor that discovery or a fake-sensor install made is the core's own.
  OwnedDeviceDelete(installedSensor_, &installedOwned_);
  // OwnedDeviceDelete takes the pointer by value and clears the device slots, nvStorage_ and ois_,
  // but not this member.
  installedSensor_ = nullptr;
  delete dummySensor_;
}

void CImageCaptureCore::CommonInitialization() {
  const vrm::CEnvironment* environment = vrm::CEnvironment::instance;
  // Without an environment the start counts as cold. Only this channel's entries are zeroed,
  // because the tables are static and shared with the cores of the other cameras.
  if (environment == nullptr || environment->RestartCounter() == 0) {
    for (uint32_t* table : {sensorDiscoverIndex, fakeSensorDiscoverIndex, autoFocusDiscoverIndex,
                            strobeDiscoverIndex, nvStorageDiscoverIndex}) {
      table[channel_] = 0;
    }
  }
  vrm::CEnvironment::Release(fwVersion, sizeof fwVersion);
  vrm::CEnvironment::LinkTime(fwLinkedTime, sizeof fwLinkedTime);
  // Name and version share one 32-byte buffer: the returned length is where the version begins. A
  // length of 10 leaves 22 bytes for the version.
  const size_t name = vrm::CEnvironment::ToolChainName(fwToolChain, sizeof fwToolChain);
  vrm::CEnvironment::ToolChainVersion(fwToolChain + name, sizeof fwToolChain - name);
  vrm::CEnvironment::RepositoryInfo(fwRepositories, sizeof fwRepositories);
  constexpr uint64_t kBootArgCapture = 16;
  constexpr uint32_t kReplaySofBit = 1u << 2;
  uint32_t argument = 0;
  // The result is 0 only when the boot argument was read and has bit 2 set: 4 or 6 give 0, while
  // 3, a failed read or a missing environment give 1.
  replayOfSof_ = environment != nullptr && environment->BootArg(kBootArgCapture, &argument) == 0 &&
                         (argument & kReplaySofBit) != 0
                     ? 0
                     : 1;
  // The list semaphores go to the serving task, which returns them when it ends; the two private
  // ones are the core's.
  for (uint32_t role = 0; role < kCaptureSignals; ++role) {
    // The handle is kept twice: signals_ lets Signal() find it by role, and signalList_ is what
    // SignalListGet hands to the task that waits on it.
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

// SignalListGet returns every slot, empty ones included, so the list is packed before the task
// gets it: handles 5, 0, 7 become 5, 7 with a count of 2. The order of the remaining handles is
// kept.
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

// A null driver empties the slot. The core does not take ownership of what is attached here: for
// the strobe and the focus actuator the owned flag is false once the old driver has gone.
void CImageCaptureCore::AttachDevice(eDeviceType type, CDeviceDriver* driver) {
  // Attaching the driver that is already in place must change nothing. Without this check an owned
  // strobe or focus actuator would be deleted below and its stale pointer stored again.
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

// Drops every reference that the core holds to the device before the object itself goes, so that
// no slot is left pointing at freed memory. A null device only clears the flag, and so a second
// call for the same slot does nothing.
void CImageCaptureCore::OwnedDeviceDelete(CDeviceDriver* device, bool* owned) {
  if (device == nullptr) {
    *owned = false;
    return;
  }
  // The whole table is searched, not just the slot of one type, because the caller passes only the
  // pointer and may have taken it from elsewhere, as with nvStorage_ or installedSensor_.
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
    // The registry entry must go before the object, or the power supply would keep a pointer to a
    // deleted driver.
    if (CPowerSupply* power = CPowerSupply::instance) {
      power->DeviceForget(device);
    }
    delete device;
  }
  *owned = false;
}

// Channels 2 and 3 give -1, so a caller must test the result before using it as an index; channel
// 4 gives 2.
int CImageCaptureCore::CameraIndex() const {
  constexpr int kCamera[kChannels] = {0, 1, -1, -1, 2, 3};
  return kCamera[channel_];
}

// The cast is unchecked: AttachDevice takes any CDeviceDriver, so whoever fills this slot must
// pass an image sensor. An empty slot gives null, which callers have to expect.
CImageSensor* CImageCaptureCore::Sensor() const {
  return static_cast<CImageSensor*>(devices_[kDeviceImageSensor]);
}

bool CImageCaptureCore::IsSimulated() const {
  const CImageSensor* sensor = Sensor();
  return sensor != nullptr && sensor->IsSimulated();
}

// Refreshes four fields of the one shared entry and leaves the others as they were. The reference
// stays valid as long as the core does, but the next call overwrites what it shows. Only the low 8
// bits of the configuration index are kept.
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
    // With all places taken the command is answered with -1 at once, so that its sender is not
    // left waiting. The copy is needed because Answer clears the handle that it is given and
    // `command` is const.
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

// Takes the handle of the command now being handled, so it must be called from within that
// command's handling, unlike the two functions above, which get a handle made earlier.
void CImageCaptureCore::StopWaitAdd() {
  const vrm::sDeferredCmd command = DeferCurrent();
  if (!Keep(stopCommands_, command)) {
    vrm::sDeferredCmd late = command;
    Answer(late, -1);
  }
}

// Clearing the handle after the acknowledgement ensures that a command is answered once: a second
// call finds it empty and does nothing. It also frees the place in a waiters' list for Keep to use
// again.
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

// Setup goes from power to devices to reset, each step needing the one before: the reset looks up
// the bus and the sensor in the slots that InstallDevices is there to fill, and reaches them over
// powered rails.
void CImageCaptureCore::SetupExecute() {
  CPowerSupply* power = CPowerSupply::instance;
  const auto channel = static_cast<uint32_t>(channel_);
  // Rails that are already on are left alone, and then there is no wait either. With device
  // discovery skipped, the power is not touched at all.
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
  // A block left from an earlier setup is kept, since allocating again would lose the old one.
  // TearDownExecute and the destructor free it.
  if (sensor == nullptr || temporaryHeap_ != nullptr) {
    return;
  }
  // A sensor that streams extra data on the link's first sideband path needs a block for it
  // while it runs.
  const sSensorStreamInfo* info = sensor->StreamInfoGet(configuration_);
  const connectivity* link = CSystemConfigurator::ConnectivitiesGet(channel);
  const sSensorStreamInfo* data = info != nullptr ? &SidebandPathRecord(info, 0) : nullptr;
  // All of these must hold: the stream has sideband data, the path is enabled, and the board's
  // connectivity names an LPDP link, where -1 stands for none.
  if (data != nullptr && data->bytes != 0 && data->enabled != 0 && link != nullptr &&
      link->lpdpLink != -1) {
    temporaryHeap_ = vrm::VrmMalloc(data->bytes);
    vrm::CLogger::Print("%s: sensor %s %x - Temparary heap mem allocated - %p, size %u\n", Name(),
                        sensor->Name(), static_cast<unsigned>(sensor->IDGet()), temporaryHeap_,
                        static_cast<unsigned>(data->bytes));
  }
}

// Undoes the power and the sideband block of SetupExecute, and drops the calibration sections
// while the rails are still on. It does not itself clear discovered_ or initialised_, which
// ProcessReset tests to skip work already done.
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

// The name is built in the caller's array, whose size is known here because it is passed by
// reference; a longer name is cut to fit. Without the machine service the result is null, which
// MachineState reports as -1 and MachineEvent and MachineDelete accept.
vrm::sFSM* CImageCaptureCore::MachineCreate(const vrm::sCFSMElem* table,
                                            char (&name)[kCaptureMachineName], const char* suffix,
                                            int initial) {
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

// ProcessReset calls this once, after the devices have been discovered, and not again until
// DeInitialization clears initialised_.
void CImageCaptureCore::Initialization() {
  HostMetadataSectionInit();
  ProjectorReset();
  ProjectorInit();
  TofAttach();
  FlashMachineCreate();
  ReplayMachineCreate();
  // A boot task still under way keeps its running state, so that a start waits for it.
  if (bootTask_ == 0) {
    sensorBoot_ = kTaskIdle;
  }
  initialised_ = true;
}

// The projector timer, whose interrupt handler takes the core as its argument, is returned before
// the projector is released.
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

// The frame lengths are emptied with the two update queues because they are counted against
// applied sets: leftovers would be matched with the sets of the next stream.
void CImageCaptureCore::PendingControlFlush() {
  updates_->UpdateFlush();
  repeatUpdates_->UpdateFlush();
  frameLengths_.Flush();
}

// Meant to run once per core, from the constructor: it clears the device slots without deleting
// what they hold and makes a new placeholder sensor without freeing an earlier one.
void CImageCaptureCore::ProcessPowerUp() {
  for (CDeviceDriver*& device : devices_) {
    device = nullptr;
  }
  metaCurrent_ = metaPrevious_ = metaNext_ = raw_ = rawLeftover_ = nullptr;
  dummySensor_ = new CImageSensorDummy(CImageSensorDummy::kName, this);
  rvsyncCount_ = rvsyncProcessed_ = -1;
  startupFrames_ = kStartupFrames;
}

void CImageCaptureCore::ProcessTearDown() { SectionsDelete(); }

// Runs on a task of its own. bootPrior_ holds the state from before ProcessReset marked the boot
// as running, so it can still show an earlier boot; in that case the task only warns and boots the
// sensor again.
void CImageCaptureCore::SensorBootTask(void* argument) {
  auto* core = static_cast<CImageCaptureCore*>(argument);
  if (core->bootPrior_ != kTaskIdle) {
    vrm::CLogger::Print("%s WRN: sensor already booted! %x\n", core->Name(),
                        static_cast<unsigned>(core->bootPrior_));
  }
  core->sensorBoot_ = kTaskRunning;
  SensorRailOnAndBoot(core->Sensor(), static_cast<uint32_t>(core->channel_));
  // Cleared before the signal, so that whoever handles it finds no boot task. sensorBoot_ still
  // reads as running at this point; this task does not set it back to idle.
  core->bootTask_ = 0;
  vrm::os::SemaphoreSignal(core->Signal(kSignalSensorBootDone));
}

// Empties queue 0 in order, not just one entry. The payload lies inside the entry, so the block
// goes back to the pool only after its callback has returned.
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
  // The counters printed here and on the next line are not counts: they show 1 or 0 for a flag or
  // a pointer that is set.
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
  // For devices found by discovery, also prints this channel's entry in the given index table. As
  // with the lambda above, an empty slot prints nothing.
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

// Has two parts. The sensor's bring-up runs until it has succeeded once; the rest runs at each
// reset, bringing the start values, raw buffers and error counters back to their defaults.
void CImageCaptureCore::ProcessReset() {
  TraceEventMark(kTraceReset);
  auto* bus = static_cast<CSMBusController*>(devices_[kDeviceI2CController]);
  CImageSensor* sensor = Sensor();
  // With an unusable bus or no sensor, discovered_ stays false, so the next reset tries the
  // bring-up again.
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
    // Must come before the lines below, which read sensorInfo_ through a reference for the gain
    // limit and for the lens service.
    SensorInfoRefresh();
    moduleRead_ = true;
    const sCImageSensorInfo& info = sensorInfo_;
    // The limit never falls below 256, the value that startAnalogGain_ is reset to: a sensor that
    // reports 0 gets 256, one that reports 4096 keeps it.
    maxAnalogGain_ = std::max<uint16_t>(info.maxAnalogGain, 256);
    // The three handles go in as plain integers, so a swapped pair would compile unnoticed. Their
    // order is readout start, readout done, DMA complete.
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
  // Comes before Initialization because the projector is the strobe under another view:
  // ProjectorInit can find it only once the strobe is in its slot.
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
  // The counts and the labels are parallel arrays and must keep the same order. A zero count
  // prints without its label: two LPDP errors alone on channel 0 read "ch 0: 0, 0, lpdp 2, 0, 0,
  // 0".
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
  // Cleared whether or not the warning was printed, so the counts cover only the time since the
  // last reset.
  sifErrors_ = motionErrors_ = lpdpErrors_ = missedArm_ = projectorErrors_ = throttleErrors_ = 0;
}

}  // namespace irisk
