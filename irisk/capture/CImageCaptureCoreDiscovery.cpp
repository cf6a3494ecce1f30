// How a capture core learns its camera's devices: it walks the board's probe tables, each entry of
// which tries its chip on the camera's bus and gives a driver when the chip answers. Every walk
// starts where the last one of the channel found its device, so that a restart probes the device
// that was there before first; the tables outlive a warm restart. Also the replacement of the
// sensor by a fake or the placeholder one, and the core's debug entry.

#include <cstring>

#include "base/address.h"
#include "irisk/bases/CAutoFocusDevice.h"
#include "irisk/bases/CImageSensorDummy.h"
#include "irisk/bases/CLEDDriver.h"
#include "irisk/bases/CMotionCaptureBase.h"
#include "irisk/bases/CNVStorageSerialNumber.h"
#include "irisk/bases/COisDevice.h"
#include "irisk/bases/CSMBusController.h"
#include "irisk/bases/CSensorTuningParam.h"
#include "irisk/bases/CStrobeDriver.h"
#include "irisk/bases/controller_trace.h"
#include "irisk/capture/CImageCaptureCore.h"
#include "irisk/capture/capture_devices.h"
#include "irisk/drivers/board/CPowerSupply.h"
#include "irisk/drivers/board/CSystemConfigurator.h"
#include "irisk/drivers/board/board_identity.h"
#include "irisk/drivers/board/connectivity.h"
#include "irisk/drivers/board/probe_tables.h"
#include "irisk/drivers/nvm/CNVStorageRegion.h"
#include "irisk/drivers/nvm/nvm_layout.h"
#include "irisk/drivers/nvm/nvm_sections.h"
#include "irisk/services/CLensService.h"
#include "irisk/services/CTuningParamService.h"
#include "vrm/core/CEnvironment.h"
#include "vrm/io/CPipe.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"
#include "vrm/mmu/CMMU.h"

namespace irisk {
namespace {

constexpr uint32_t kTraceSensorDiscover = 320;
constexpr uint32_t kNoBootArgument = 0xFFFFFFFF;

/// The boot arguments that hold a channel's host sensor block, and the fake sensors'.
constexpr uint32_t kSensorBlockArgument[CImageCaptureCore::kChannels] = {3, 4, 6, 7, 8, 9};
constexpr uint32_t kFakeSensorArgument[8] = {3, 4, 6, 7, 8, 9, 10, 11};

uint32_t BootArgument(uint32_t index) {
  uint32_t value = 0;
  const vrm::CEnvironment* environment = vrm::CEnvironment::instance;
  if (environment == nullptr || environment->BootArg(index, &value) != 0) {
    return 0;
  }
  return value;
}

/// Tries `probe(i)` from `start`, wrapping at `count`, until one answers or the walk is back at
/// `start`. The index that answered, or -1.
template <typename Probe>
int32_t Walk(uint32_t count, uint32_t start, Probe probe) {
  if (count == 0) {
    return -1;
  }
  const uint32_t first = start < count ? start : 0;
  uint32_t index = first;
  do {
    if (probe(index)) {
      return static_cast<int32_t>(index);
    }
    index = index + 1 < count ? index + 1 : 0;
  } while (index != first);
  return -1;
}

}  // namespace

void CImageCaptureCore::TuningDefaultsRegister() {
  tuning_ = TuningDefaultsReplace(tuning_, static_cast<uint32_t>(channel_), this);
}

uint32_t CImageCaptureCore::HostSensorBlock() {
  const uint32_t address = BootArgument(kSensorBlockArgument[channel_]);
  HostSensorBlockWire(address, &hostBlockWired[channel_], Name());
  return address;
}

uint32_t CImageCaptureCore::SensorDiscover() {
  vrm::CLogger::Print("CImageCaptureCore::SensorDiscover\n");
  auto* bus = static_cast<CSMBusController*>(devices_[kDeviceI2CController]);
  const auto channel = static_cast<uint32_t>(channel_);
  if (bus == nullptr || !bus->SmbHwOK()) {
    VRM_ERROR("%s: SMB HW not ok!", Name());
    TuningDefaultsRegister();
    return 0;
  }
  const uint32_t block = HostSensorBlock();
  char name[vrm::CObject::kNameSize];
  if (nvStorage_ == nullptr) {
    NameAppend(name, "NVStorage");
    nvStorageDiscoverIndex[channel_] = NVStorageDiscover(nvStorageDiscoverIndex[channel_], name);
  }
  const uint8_t module = ModuleConfigByte();
  const connectivity* link = CSystemConfigurator::ConnectivitiesGet(channel);
  const sSensorProbe* table = link != nullptr ? link->sensorArray : nullptr;
  NameAppend(name, "Sensor");
  CImageSensor* found = nullptr;
  const int32_t index = Walk(table != nullptr ? SensorProbeCount(table) : 0,
                             sensorDiscoverIndex[channel_], [&](uint32_t entry) {
                               found =
                                   table[entry].IsAttached(bus, name, this, block, module, channel);
                               return found != nullptr;
                             });
  if (found != nullptr) {
    tuning_ = FoundSensorRegister(found, table[index], tuning_, channel, this);
    SectionsGive(found);
    found->GetBasicModuleInfo(&moduleFlags_[0], &moduleFlags_[1], &moduleType_, &moduleFlags_[2]);
  } else if (CTuningParamService::instance != nullptr) {
    vrm::CLogger::Print("No sensor found on channel %zu !\n", static_cast<size_t>(channel_));
    TuningDefaultsRegister();
  }
  installedSensor_ = found;
  installedOwned_ = found != nullptr;
  if (found != nullptr) {
    devices_[kDeviceImageSensor] = found;
  }
  sensorDiscoverIndex[channel_] = index >= 0 ? static_cast<uint32_t>(index) : 0;
  TraceEventMark(kTraceSensorDiscover);
  return sensorDiscoverIndex[channel_];
}

uint32_t CImageCaptureCore::FakeSensorDiscover(uint32_t start, const char* name,
                                               const sSensorProbe* table, uint32_t selector) {
  auto* bus = static_cast<CSMBusController*>(devices_[kDeviceI2CController]);
  if (table == nullptr || table[0].IsAttached == nullptr) {
    return start;
  }
  // The probes see a module record that names the selector and marks the sensor as a fake, with
  // the fake sensor's boot argument behind it; the selector is also their last argument.
  fakeProbe_ = {};
  fakeProbe_.module.sensorId = selector;
  fakeProbe_.module.present = 1;
  fakeProbe_.bootArgument =
      channel_ < std::size(kFakeSensorArgument) ? BootArgument(kFakeSensorArgument[channel_]) : 0;
  const uint64_t record = base::ToAddress(&fakeProbe_);
  const uint8_t module = ModuleConfigByte();
  CImageSensor* found = nullptr;
  const int32_t index = Walk(SensorProbeCount(table), start, [&](uint32_t entry) {
    found = table[entry].IsAttached(bus, name, this, record, module, selector);
    return found != nullptr;
  });
  if (found == nullptr) {
    return start;
  }
  devices_[kDeviceImageSensor] = found;
  if (CTuningParamService* service = CTuningParamService::instance;
      service != nullptr && table[index].Create != nullptr) {
    if (tuning_ != nullptr) {
      service->TuningParamUnregister(static_cast<uint32_t>(channel_));
      delete tuning_;
    }
    tuning_ = table[index].Create("SensorTuning", this);
    service->TuningParamRegister(static_cast<uint32_t>(channel_), tuning_);
    tuning_->SetImageSensorHandle(found);
  }
  SectionsGive(found);
  return static_cast<uint32_t>(index);
}

uint32_t CImageCaptureCore::AutoFocusDiscover(uint32_t start, const char* name,
                                              const DeviceProbe* table, uint32_t argument) {
  CImageSensor* sensor = Sensor();
  if (sensor == nullptr) {
    return start;
  }
  sCImageSensorInfo info{};
  sensor->InfoGet(&info);
  if (info.module.actuatorPresent == 0) {
    return start;
  }
  const connectivity* link =
      CSystemConfigurator::ConnectivitiesGet(static_cast<uint32_t>(channel_));
  CSystemConfigurator* configurator = CSystemConfigurator::instance;
  if (link == nullptr || link->focusI2C < 0 || configurator == nullptr) {
    return start;
  }
  CSMBusController* bus = configurator->SMBInstanceGet(static_cast<uint32_t>(link->focusI2C));
  CDeviceDriverPeripheral* found = nullptr;
  const int32_t index =
      Walk(table != nullptr ? DeviceProbeCount(table) : 0, start, [&](uint32_t entry) {
        found = table[entry](bus, name, this, &info, argument);
        return found != nullptr;
      });
  CPowerSupply* power = CPowerSupply::instance;
  const auto channel = static_cast<uint32_t>(channel_);
  if (found != nullptr) {
    devices_[kDeviceFocusActuator] = found;
    focusOwned_ = true;
    if (power != nullptr) {
      power->RegisterDevice(found, channel, kRailActuator);
    }
    return static_cast<uint32_t>(index);
  }
  // A stabilisation module carries the focus actuator: the first that answers is both.
  if (bus != nullptr && info.module.focusPresent != 0) {
    if (CDeviceDriverPeripheral* ois = OisActuatorFind(bus, name, this, &info, argument, channel)) {
      ois_ = static_cast<COisDevice*>(ois);
      devices_[kDeviceFocusActuator] = ois;
      focusOwned_ = true;
    }
  }
  return start;
}

uint32_t CImageCaptureCore::StrobeDiscover(uint32_t index, const char* name) {
  auto* bus = static_cast<CSMBusController*>(devices_[kDeviceI2CController]);
  if (CStrobeDriver* strobe =
          BoardStrobeFind(Sensor(), bus, static_cast<uint32_t>(channel_), index, name)) {
    devices_[kDeviceStrobe] = strobe;
    strobeOwned_ = true;
  }
  return index;
}

uint32_t CImageCaptureCore::NVStorageDiscover(uint32_t start, const char* name) {
  nvStorage_ = nullptr;
  auto* bus = static_cast<CSMBusController*>(devices_[kDeviceI2CController]);
  const DeviceProbe* table = NVStorageArrayGet(BoardIdentityGet().board);
  CDeviceDriverPeripheral* found = nullptr;
  const int32_t index =
      Walk(table != nullptr ? DeviceProbeCount(table) : 0, start, [&](uint32_t entry) {
        found = table[entry](bus, name, this, nullptr, 0);
        return found != nullptr;
      });
  if (found == nullptr) {
    return start;
  }
  nvStorage_ = found;
  nvStorageOwned_ = true;
  ProcessNVStorage();
  return static_cast<uint32_t>(index);
}

uint32_t CImageCaptureCore::LEDDiscover(uint32_t index, const char*) {
  if (ledDriver_ == nullptr) {
    if (CImageSensor* sensor = Sensor()) {
      ledDriver_ = static_cast<CLEDDriver*>(sensor->LedDriver());
    }
  }
  return index;
}

uint8_t CImageCaptureCore::ModuleConfigByte() const {
  CNVStorageSerialNumber* serial = nvmSections_.serialNumber;
  CNVStorageSerialNumber::stModuleConfig config{};
  return serial != nullptr && serial->Validate() != 0 && serial->GetModuleConfig(&config) != 0
             ? config.byte1
             : 0;
}

void CImageCaptureCore::SectionsGive(CImageSensor* sensor) const {
  if (nvStorage_ != nullptr) {
    sensor->NVStorageInit(nvmSections_.serialNumber, nvmSections_.colorCal, nvmSections_.lscCal,
                          nvmSections_.dpc, nullptr);
  }
}

void CImageCaptureCore::SectionsDelete() {
  if (nvmSections_.lscCal != nullptr) {
    // A sensor keeps the lens-shading section: it must not outlive it.
    for (CDeviceDriver* device :
         {devices_[kDeviceImageSensor], static_cast<CDeviceDriver*>(installedSensor_)}) {
      if (device != nullptr && device != dummySensor_) {
        static_cast<CImageSensor*>(device)->NVStorageInit(nullptr, nullptr, nullptr, nullptr,
                                                          nullptr);
      }
    }
  }
  NvmSectionsDelete(&nvmSections_);
  delete displayAls_;
  displayAls_ = nullptr;
}

void CImageCaptureCore::ProcessNVStorage() {
  auto* memory = static_cast<CNVStorage*>(nvStorage_);
  if (memory == nullptr) {
    return;
  }
  SectionsDelete();
  uint8_t head[kNvmFormatBytes] = {};
  if (memory->Read(0, head, sizeof head) == 0) {
    return;
  }
  const sNvmLayout* layout = NvmLayoutGet(DetermineNVMFormat(head, sizeof head));
  if (layout == nullptr) {
    return;  // blank or unknown: no sections
  }
  // The display-ALS calibration is a plain window on the memory, outside the page copies.
  if (layout->displayAls.size != 0) {
    char name[vrm::CObject::kNameSize];
    NameAppend(name, "DispAlsCal");
    displayAls_ = new CNVStorageRegion(name, this, memory, layout->displayAls.offset,
                                       layout->displayAls.size);
  }
  NvmSectionsBuild(memory, *layout, Name(), false, &nvmSections_);
}

void CImageCaptureCore::DevicesDiscover() {
  if (Sensor() == nullptr) {
    return;
  }
  char name[vrm::CObject::kNameSize];
  if (nvStorage_ == nullptr) {
    NameAppend(name, "NVStorage");
    nvStorageDiscoverIndex[channel_] = NVStorageDiscover(nvStorageDiscoverIndex[channel_], name);
  }
  if (devices_[kDeviceFocusActuator] == nullptr) {
    NameAppend(name, "AF");
    autoFocusDiscoverIndex[channel_] =
        AutoFocusDiscover(autoFocusDiscoverIndex[channel_], name, _focusArray, 0);
  }
  if (devices_[kDeviceStrobe] == nullptr) {
    NameAppend(name, "Strobe");
    strobeDiscoverIndex[channel_] = StrobeDiscover(strobeDiscoverIndex[channel_], name);
  }
  if (ledDriver_ == nullptr) {
    NameAppend(name, "LED");
    ledDiscoverIndex[channel_] = LEDDiscover(ledDiscoverIndex[channel_], name);
  }
}

void CImageCaptureCore::SelfDataPost(uint32_t word) {
  if (vrm::CPipe* input = Input(kInputAE)) {
    static_cast<void>(input->Post(vrm::vrmMsg::Data(&word, sizeof word), vrm::kNoWait));
  }
}

void CImageCaptureCore::SensorInfoRefresh() {
  sensorInfo_ = {};
  if (CImageSensor* sensor = Sensor()) {
    sensor->InfoGet(&sensorInfo_);
  }
}

void CImageCaptureCore::InstallFakeSensor(uint32_t selector) {
  constexpr uint32_t kPlaceholder = CImageSensorPlaceholder::kAddress;
  if (selector == kPlaceholder) {
    devices_[kDeviceImageSensor] = dummySensor_;
    SensorInfoRefresh();
    if (tuning_ != nullptr) {
      TuningDefaultsRegister();
    }
    dummySensor_->AttachSema(static_cast<uint64_t>(Signal(kSignalRVSync)),
                             static_cast<uint64_t>(Signal(kSignalFrameDone)),
                             static_cast<uint64_t>(Signal(kSignalStartOfFrame)));
    ModuleFlagsRead();
    CaptureDataReset();
    return;
  }
  if (selector == 0) {
    VRM_ERROR("restore sensor back is NOT supported yet\n");
    return;
  }
  if (installedSensor_ != nullptr) {
    // One that a probe made goes, and the power supply forgets it with it; the tuning must not
    // keep asking it about its modes.
    if (tuning_ != nullptr) {
      tuning_->SetImageSensorHandle(nullptr);
    }
    OwnedDeviceDelete(installedSensor_, &installedOwned_);
    installedSensor_ = nullptr;
    devices_[kDeviceImageSensor] = nullptr;
    fakeSensorDiscoverIndex[channel_] =
        FakeSensorDiscover(0, "FakeSensor", _fakeSensorArray, selector);
    installedSensor_ = Sensor();
    installedOwned_ = installedSensor_ != nullptr;
  } else if (Sensor() != nullptr) {
    // The current sensor becomes the installed one; one attached from outside, or the core's own
    // placeholder, stays with its maker and is never deleted here.
    installedSensor_ = Sensor();
    installedOwned_ = false;
  }
  if (installedSensor_ != nullptr) {
    SensorInfoRefresh();
    if (CLensService* lens = CLensService::instance) {
      lens->SetSensorModuleInfo(
          static_cast<uint32_t>(channel_), static_cast<uint32_t>(installedSensor_->IDGet()),
          sensorInfo_.module.lensId, sensorInfo_.module.actuatorId, sensorInfo_.module.integrator);
    }
  }
  devices_[kDeviceImageSensor] = installedSensor_;
  SensorInfoRefresh();
  ModuleFlagsRead();
  CaptureDataReset();
}

// The module flags describe the current sensor: after an install they are the new one's, so that
// the flow builds no phase-detection filter for a placeholder that replaced such a sensor.
void CImageCaptureCore::ModuleFlagsRead() {
  moduleFlags_[0] = moduleFlags_[1] = moduleFlags_[2] = false;
  moduleType_ = {};
  if (CImageSensor* sensor = Sensor()) {
    sensor->GetBasicModuleInfo(&moduleFlags_[0], &moduleFlags_[1], &moduleType_, &moduleFlags_[2]);
  }
}

uint64_t CImageCaptureCore::SpecialFn(uint64_t op, uint64_t code, uint64_t a, uint64_t b) {
  constexpr uint32_t kInjectedReceiverError = 0x20170616;
  constexpr uint32_t kPauseCounters = 0x20170705;
  constexpr uint32_t kDopplerDisable = 0x20171013;
  constexpr uint32_t kDopplerOverride = 0x20180118;
  constexpr uint16_t kThrottle = 0x100;
  constexpr uint32_t kDopplerDebugBits = 3u << 16;
  constexpr uint32_t kDopplerOverrideBit = 1u << 28;
  constexpr uint32_t kDopplerWindowBits = 7u << 28;
  switch (op) {
    case 0:
      if (code == kInjectedReceiverError) {
        projectorErrorFlags_ |= kThrottle;
        vrm::os::SemaphoreSignal(Signal(kSignalMipiError));
      } else if (code == kPauseCounters) {
        return uint64_t{pauseLengths_[0]} << 32 | uint64_t{pauseLengths_[1]} << 16 |
               pauseLengths_[2];
      } else if (code == kDopplerDisable || code == kDopplerOverride) {
        if (static_cast<uint32_t>(a) == kDopplerConfirmation) {
          if (code == kDopplerOverride) {
            dopplerOverride_ = static_cast<uint32_t>(b);
            debugFlags_ |= kDopplerOverrideBit;
          }
          // A value for the always-on processor's Doppler path goes there first.
          if (code == kDopplerDisable && b != 0 && motionLink_ != nullptr) {
            motionLink_->SendDrusaSignalToDoppler(1, 1, static_cast<uint32_t>(b));
          }
          debugFlags_ |= kDopplerDebugBits;
          dopplerWindow_ |= kDopplerWindowBits;
          vrm::CLogger::Print("%s: disable doppler window %x %x\n", Name(), debugFlags_,
                              dopplerWindow_);
        } else {
          debugFlags_ &= ~(kDopplerDebugBits | kDopplerOverrideBit);
          dopplerWindow_ &= ~kDopplerWindowBits;
          vrm::CLogger::Print("%s: enable doppler window %x %x\n", Name(), debugFlags_,
                              dopplerWindow_);
        }
      }
      return 0;
    case 1:
      if (code == 0 && (a == 0 || a == 1)) {
        // A simulated projector request, as the exposure filter's input would bring it.
        SelfDataPost(0x30000000 | static_cast<uint32_t>(a));
      }
      if (code == 1) {
        const sProjectorPulse& before = pulses_[(pulseWrite_ + kPulseRecords - 1) % kPulseRecords];
        vrm::CLogger::Print(
            "pulse index: %d, ls %llu es %llu pw %d rv %llu\n", static_cast<int>(pulseWrite_),
            static_cast<unsigned long long>(latestPulseStart_),
            static_cast<unsigned long long>(latchTime_), static_cast<int>(configExposure_),
            static_cast<unsigned long long>(before.start));
        ProjectorConfigCheck(2);
      } else if (code == 2) {
        ProjectorDopplerDump();
      }
      return 0;
    case 5:
      AgileFrequencyDebugSet(this, channel_, code, a, b);
      return 0;
    case 253:
      frameCountLimit_ = static_cast<int32_t>(code);
      return 0;
    default:
      return 0;
  }
}

}  // namespace irisk
