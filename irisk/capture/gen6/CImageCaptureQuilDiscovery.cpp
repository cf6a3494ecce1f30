// How the generation-6 capture filter finds its camera module: it walks the board's probe tables,
// each entry of which tries its chip on the camera's bus and gives a driver when the chip answers.
// A walk starts where the last one of the channel found its device, so that a restart tries the
// chip that was there before first. Also the replacement of the sensor by the placeholder or a
// fake one, and the reading of the calibration memory.

#include <algorithm>
#include <cstring>

#include "base/address.h"
#include "irisk/bases/CAutoFocusDevice.h"
#include "irisk/bases/CImageSensorDummy.h"
#include "irisk/bases/CLEDDriver.h"
#include "irisk/bases/CNVStorageCalSections.h"
#include "irisk/bases/CNVStorageSerialNumber.h"
#include "irisk/bases/COisDevice.h"
#include "irisk/bases/CSMBusController.h"
#include "irisk/bases/CSensorTuningParam.h"
#include "irisk/bases/CStrobeDriver.h"
#include "irisk/bases/controller_trace.h"
#include "irisk/capture/capture_devices.h"
#include "irisk/capture/gen6/CImageCaptureQuil.h"
#include "irisk/capture/gen6/probe_walk.h"
#include "irisk/drivers/board/CPowerSupply.h"
#include "irisk/drivers/board/CSystemConfigurator.h"
#include "irisk/drivers/board/board_identity.h"
#include "irisk/drivers/board/connectivity.h"
#include "irisk/drivers/nvm/CNVStorageRegion.h"
#include "irisk/drivers/nvm/nvm_layout.h"
#include "irisk/drivers/nvm/nvm_sections.h"
#include "irisk/services/CLensService.h"
#include "irisk/services/CTuningParamService.h"
#include "vrm/core/CEnvironment.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"
#include "vrm/mmu/CMMU.h"

namespace irisk {
namespace {

constexpr uint32_t kTraceSensorDiscover = 320;
constexpr uint32_t kTraceFocusDiscovered = 317;
constexpr uint32_t kTraceStrobeDiscovered = 318;
constexpr uint32_t kSensorClockCode = 18;

/// The boot arguments that hold a channel's host sensor data.
constexpr uint32_t kSensorDataArgument[8] = {3, 4, 6, 7, 8, 9, 10, 11};

uint32_t BootArgument(uint64_t channel) {
  if (channel >= std::size(kSensorDataArgument)) {
    return 0;
  }
  uint32_t value = 0;
  const vrm::CEnvironment* environment = vrm::CEnvironment::instance;
  if (environment == nullptr || environment->BootArg(kSensorDataArgument[channel], &value) != 0) {
    return 0;
  }
  return value;
}

}  // namespace

void CImageCaptureQuil::AttachDevice(eDeviceType type, CDeviceDriver* driver) {
  if (type >= kDeviceTypes) {
    return;
  }
  devices_[type] = driver;
  switch (type) {
    case kDeviceImageSensor:
      sensor_ = static_cast<CImageSensor*>(driver);
      break;
    case kDeviceFocusActuator:
      focus_ = static_cast<CAutoFocusDevice*>(driver);
      break;
    case kDeviceStrobe:
      strobe_ = static_cast<CStrobeDriver*>(driver);
      break;
    default:
      break;
  }
}

void CImageCaptureQuil::TuningDefaultsCreate() {
  tuning_ = TuningDefaultsReplace(tuning_, static_cast<uint32_t>(channel_), this);
}

uint64_t CImageCaptureQuil::HostSensorData() {
  const uint32_t address = BootArgument(channel_);
  HostSensorBlockWire(address, &hostDataWired_, Name());
  return address;
}

uint8_t CImageCaptureQuil::ModuleConfigByte() {
  // The first configuration byte of a serial-number section that validates, which also tells
  // the fake-sensor probes which module this is.
  CNVStorageSerialNumber::stModuleConfig config{};
  moduleConfig_ = serialNumber_ != nullptr && serialNumber_->Validate() != 0 &&
                          serialNumber_->GetModuleConfig(&config) != 0
                      ? config.byte1
                      : 0;
  return moduleConfig_;
}

void CImageCaptureQuil::SensorInfoRead() {
  sensorInfo_ = {};
  if (sensor_ != nullptr) {
    sensor_->InfoGet(&sensorInfo_);
    maxAnalogGain_ = std::max<uint16_t>(sensorInfo_.maxAnalogGain, 256);
  }
}

uint32_t CImageCaptureQuil::SensorDiscover() {
  const auto channel = static_cast<uint32_t>(channel_);
  char name[kNameSize];
  if (nvStorage_ == nullptr) {
    NameAppend(name, "NVStorage");
    nvStorageStartIndex[channel_] = NVStorageDiscover(nvStorageStartIndex[channel_], name);
    nvStorageOfChannel[channel_] = nvStorage_;
  }
  auto* bus = static_cast<CSMBusController*>(devices_[kDeviceI2CController]);
  if (bus == nullptr || !bus->SmbHwOK()) {
    VRM_ERROR_AT(DbgLevel(), "%s: SMB HW not ok!", Name());
    TuningDefaultsCreate();
    return 0;
  }
  CSystemConfigurator* configurator = CSystemConfigurator::instance;
  const int clock = configurator != nullptr
                        ? configurator->IspSensorInputClockInit(channel, kSensorClockCode, false)
                        : 0;
  const uint64_t hostData = HostSensorData();
  const uint8_t module = ModuleConfigByte();
  const connectivity* link = CSystemConfigurator::ConnectivitiesGet(channel);
  const sSensorProbe* table = link != nullptr ? link->sensorArray : nullptr;
  NameAppend(name, "Sensor");
  CImageSensor* found = nullptr;
  const uint32_t start = sensorStartIndex[channel_];
  const uint32_t index =
      ProbeWalk(table != nullptr ? SensorProbeCount(table) : 0, start, [&](uint32_t entry) {
        found = table[entry].IsAttached(bus, name, this, hostData, module, channel);
        return found != nullptr;
      });
  if (found != nullptr) {
    tuning_ = FoundSensorRegister(found, table[index], tuning_, channel, this);
    if (nvStorage_ != nullptr) {
      found->NVStorageInit(serialNumber_, colorCal_, lscCal_, dpc_, cilCal_);
    }
    found->GetBasicModuleInfo(&moduleFlags_[0], &moduleFlags_[1], &moduleType_, &moduleFlags_[2]);
  } else if (CTuningParamService::instance != nullptr) {
    vrm::CLogger::Print("No sensor found on channel %zu !\n", static_cast<size_t>(channel_));
    TuningDefaultsCreate();
  }
  if (clock != 0 && configurator != nullptr) {
    configurator->IspSensorInputClockOff(channel);
  }
  if (found != nullptr) {
    if (heldSensorOwned_) {
      delete heldSensor_;
    }
    heldSensor_ = found;
    heldSensorOwned_ = true;
    AttachDevice(kDeviceImageSensor, found);
  }
  sensorStartIndex[channel_] = index != kProbeNone ? index : start;
  TraceEventMark(kTraceSensorDiscover);
  return sensorStartIndex[channel_];
}

uint32_t CImageCaptureQuil::FakeSensorDiscover(uint32_t start, const char* name,
                                               const sSensorProbe* table, uint32_t id) {
  auto* bus = static_cast<CSMBusController*>(devices_[kDeviceI2CController]);
  // The probes see a module that names the wanted sensor and marks it present.
  fakeModule_ = {};
  fakeModule_.module.sensorId = id;
  fakeModule_.module.present = 1;
  fakeModule_.bootArgument = BootArgument(channel_);
  const uint64_t record = base::ToAddress(&fakeModule_);
  if (nvStorage_ == nullptr) {
    char nvName[kNameSize];
    NameAppend(nvName, "NVStorage");
    nvStorageStartIndex[channel_] = NVStorageDiscover(nvStorageStartIndex[channel_], nvName);
  }
  const uint8_t module = ModuleConfigByte();
  CImageSensor* found = nullptr;
  const uint32_t index =
      ProbeWalk(table != nullptr ? SensorProbeCount(table) : 0, start, [&](uint32_t entry) {
        found = table[entry].IsAttached(bus, name, this, record, module, id);
        return found != nullptr;
      });
  if (found == nullptr) {
    return start;
  }
  heldSensor_ = found;
  heldSensorOwned_ = true;
  AttachDevice(kDeviceImageSensor, found);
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
  if (nvStorage_ != nullptr) {
    found->NVStorageInit(serialNumber_, colorCal_, lscCal_, dpc_, cilCal_);
  }
  return index;
}

void CImageCaptureQuil::InstallFakeSensor(uint32_t id) {
  if (id == kFakeSensorPlaceholder) {
    AttachDevice(kDeviceImageSensor, dummySensor_);
    SensorInfoRead();
    if (tuning_ != nullptr) {
      TuningDefaultsCreate();
    }
    dummySensor_->AttachSema(static_cast<uint64_t>(Signal(kQuilSignalRisingVsync)),
                             static_cast<uint64_t>(Signal(kQuilSignalFallingVsync)),
                             static_cast<uint64_t>(Signal(kQuilSignalFrameDone)));
    ModuleFlagsRead();
    CaptureDataReset();
    return;
  }
  if (id == 0) {
    VRM_LOG_ERROR("restore sensor back is NOT supported yet\n");
    return;
  }
  if (heldSensor_ != nullptr) {
    if (sensor_ == heldSensor_) {
      AttachDevice(kDeviceImageSensor, nullptr);
    }
    if (tuning_ != nullptr) {
      tuning_->SetImageSensorHandle(nullptr);  // it must not outlive the sensor it asks
    }
    if (heldSensorOwned_) {
      delete heldSensor_;
    }
    heldSensor_ = nullptr;
  } else if (sensor_ != nullptr) {
    // The placeholder, or a sensor that came from outside, stays with its maker: it is made the
    // held one, and a later install lets it go without destroying it.
    heldSensor_ = sensor_;
    heldSensorOwned_ = false;
  }
  if (heldSensor_ == nullptr) {
    AttachDevice(kDeviceImageSensor, nullptr);
    fakeSensorStartIndex[channel_] = FakeSensorDiscover(0, "FakeSensor", _fakeSensorArray, id);
  }
  if (heldSensor_ != nullptr) {
    SensorInfoRead();
    if (CLensService* lens = CLensService::instance) {
      lens->SetSensorModuleInfo(
          static_cast<uint32_t>(channel_), static_cast<uint32_t>(heldSensor_->IDGet()),
          sensorInfo_.module.lensId, sensorInfo_.module.actuatorId, sensorInfo_.module.integrator);
    }
  }
  AttachDevice(kDeviceImageSensor, heldSensor_);
  moduleRead_ = false;
  SensorInfoRead();
  ModuleFlagsRead();
  CaptureDataReset();
}

// An install replaces the sensor that discovery read the module flags from: they follow it.
void CImageCaptureQuil::ModuleFlagsRead() {
  moduleFlags_[0] = moduleFlags_[1] = moduleFlags_[2] = false;
  moduleType_ = {};
  if (sensor_ != nullptr) {
    sensor_->GetBasicModuleInfo(&moduleFlags_[0], &moduleFlags_[1], &moduleType_, &moduleFlags_[2]);
  }
}

uint32_t CImageCaptureQuil::AutoFocusDiscover(uint32_t start, const char* name,
                                              const DeviceProbe* table, uint32_t flags) {
  if (sensor_ == nullptr) {
    return start;
  }
  sCImageSensorInfo info = {};
  sensor_->InfoGet(&info);
  if (info.module.actuatorPresent == 0) {
    return start;
  }
  const auto channel = static_cast<uint32_t>(channel_);
  const connectivity* link = CSystemConfigurator::ConnectivitiesGet(channel);
  CSystemConfigurator* configurator = CSystemConfigurator::instance;
  CSMBusController* bus = nullptr;
  if (link != nullptr && link->focusI2C >= 0 && configurator != nullptr) {
    bus = configurator->SMBInstanceGet(static_cast<uint32_t>(link->focusI2C));
  }
  if (bus == nullptr) {
    return start;
  }
  CDeviceDriverPeripheral* found = nullptr;
  const uint32_t index =
      ProbeWalk(table != nullptr ? DeviceProbeCount(table) : 0, start, [&](uint32_t entry) {
        found = table[entry](bus, name, this, &info, flags);
        return found != nullptr;
      });
  if (found != nullptr) {
    AttachDevice(kDeviceFocusActuator, found);
    if (CPowerSupply* power = CPowerSupply::instance) {
      power->RegisterDevice(found, channel, kRailActuator);
    }
    return index;
  }
  // A stabilisation module carries the focus actuator: the first that answers is both.
  if (info.module.focusPresent != 0) {
    if (CDeviceDriverPeripheral* ois = OisActuatorFind(bus, name, this, &info, flags, channel)) {
      ois_ = static_cast<COisDevice*>(ois);
      AttachDevice(kDeviceFocusActuator, ois);
    }
  }
  return start;
}

uint32_t CImageCaptureQuil::StrobeDiscover(uint32_t index, const char* name) {
  auto* bus = static_cast<CSMBusController*>(devices_[kDeviceI2CController]);
  if (CStrobeDriver* strobe =
          BoardStrobeFind(sensor_, bus, static_cast<uint32_t>(channel_), index, name)) {
    AttachDevice(kDeviceStrobe, strobe);
  }
  return index;
}

uint32_t CImageCaptureQuil::NVStorageDiscover(uint32_t start, const char* name) {
  nvStorage_ = nullptr;
  auto* bus = static_cast<CSMBusController*>(devices_[kDeviceI2CController]);
  const DeviceProbe* table = NVStorageArrayGet(BoardIdentityGet().board);
  CDeviceDriverPeripheral* found = nullptr;
  const uint32_t index =
      ProbeWalk(table != nullptr ? DeviceProbeCount(table) : 0, start, [&](uint32_t entry) {
        found = table[entry](bus, name, this, nullptr, 0);
        return found != nullptr;
      });
  if (found == nullptr) {
    return start;
  }
  nvStorage_ = found;
  ProcessNVStorage();
  return index;
}

uint32_t CImageCaptureQuil::LEDDiscover(uint32_t index, const char*) {
  if (led_ == nullptr && sensor_ != nullptr) {
    led_ = static_cast<CLEDDriver*>(sensor_->LedDriver());
  }
  return index;
}

void CImageCaptureQuil::DevicesDiscover() {
  char name[kNameSize];
  if (devices_[kDeviceFocusActuator] == nullptr) {
    NameAppend(name, "AutoFocus");
    focusStartIndex[channel_] = AutoFocusDiscover(focusStartIndex[channel_], name, _focusArray, 0);
    TraceEventMark(kTraceFocusDiscovered);
  }
  if (strobe_ == nullptr) {
    NameAppend(name, "Strobe");
    strobeStartIndex[channel_] = StrobeDiscover(strobeStartIndex[channel_], name);
    TraceEventMark(kTraceStrobeDiscovered);
  }
  if (led_ == nullptr) {
    NameAppend(name, "LED");
    ledStartIndex[channel_] = LEDDiscover(ledStartIndex[channel_], name);
  }
}

void CImageCaptureQuil::SectionsClear() {
  delete displayAls_;
  displayAls_ = nullptr;
  sNvmSections sections = {serialNumber_, colorCal_, lscCal_, dpc_, cilCal_};
  if (sensor_ != nullptr && lscCal_ != nullptr) {
    // The sensor keeps the lens-shading section; it must not outlive it.
    sensor_->NVStorageInit(nullptr, nullptr, nullptr, nullptr, nullptr);
  }
  NvmSectionsDelete(&sections);
  serialNumber_ = nullptr;
  colorCal_ = nullptr;
  lscCal_ = nullptr;
  dpc_ = nullptr;
  cilCal_ = nullptr;
}

void CImageCaptureQuil::ProcessNVStorage() {
  auto* memory = static_cast<CNVStorage*>(nvStorage_);
  if (memory == nullptr) {
    return;
  }
  // The sections of a memory found before go with it.
  SectionsClear();
  uint8_t head[kNvmFormatBytes] = {};
  if (memory->Read(0, head, sizeof head) == 0) {
    nvmFormat_ = kNvmFormatBlank;
    return;
  }
  nvmFormat_ = DetermineNVMFormat(head, sizeof head);
  const sNvmLayout* layout = NvmLayoutGet(nvmFormat_);
  if (layout == nullptr) {
    return;
  }
  // The display-ALS calibration is a plain window on the memory, outside the page copies.
  if (layout->displayAls.size != 0) {
    char name[kNameSize];
    NameAppend(name, "DispAlsCal");
    delete displayAls_;
    displayAls_ = new CNVStorageRegion(name, this, memory, layout->displayAls.offset,
                                       layout->displayAls.size);
  }
  // Only board 16's modules carry the indicator-LED calibration.
  const bool withCil = BoardIdentityGet().board == kBoardVq918;
  sNvmSections sections;
  NvmSectionsBuild(memory, *layout, Name(), withCil, &sections);
  serialNumber_ = sections.serialNumber;
  colorCal_ = sections.colorCal;
  lscCal_ = sections.lscCal;
  dpc_ = sections.dpc;
  cilCal_ = sections.cilCal;
}

}  // namespace irisk
