#include "irisk/capture/capture_devices.h"

#include <cstring>

#include "irisk/bases/CImageSensor.h"
#include "irisk/bases/CSensorTuningParam.h"
#include "irisk/bases/CStrobeDriver.h"
#include "irisk/drivers/board/CPowerSupply.h"
#include "irisk/drivers/board/CSystemConfigurator.h"
#include "irisk/drivers/board/connectivity.h"
#include "irisk/drivers/board/probe_tables.h"
#include "irisk/services/CTuningParamService.h"
#include "vrm/log/CLogger.h"
#include "vrm/mmu/CMMU.h"

namespace irisk {
namespace {

constexpr uint64_t kHostBlockHeader = 36;
constexpr uint64_t kHostBlockLengthAt = 32;
// The host writes the length word; a longer block is taken at this length, so that a bad word
// cannot wire the whole address space.
constexpr uint32_t kHostBlockLongest = 64 * 1024;

}  // namespace

CStrobeDriver* BoardStrobeFind(CImageSensor* sensor, CSMBusController* sensorBus, uint32_t channel,
                               uint32_t index, const char* name) {
  CSystemConfigurator* configurator = CSystemConfigurator::instance;
  if (sensor == nullptr || configurator == nullptr || index >= kStrobeProbes ||
      _strobeArray[index] == nullptr) {
    return nullptr;
  }
  sCImageSensorInfo info{};
  sensor->InfoGet(&info);
  if (info.module.ledPresent == 0) {
    return nullptr;
  }
  CSMBusController* bus = sensorBus;
  const connectivity* link = CSystemConfigurator::ConnectivitiesGet(channel);
  if (link != nullptr && link->strobeAI2C != -1) {
    bus = configurator->SMBInstanceGet(static_cast<uint32_t>(link->strobeAI2C));
  }
  CStrobeDriver* strobe = configurator->StrobeConfiguratorGet(
      bus, name, static_cast<uint32_t>(sensor->IDGet() & 0xFFFF), channel);
  if (strobe != nullptr) {
    if (CPowerSupply* power = CPowerSupply::instance) {
      power->RegisterDevice(strobe, channel, kRailStrobe);
    }
  }
  return strobe;
}

CSensorTuningParam* FoundSensorRegister(CImageSensor* sensor, const sSensorProbe& probe,
                                        CSensorTuningParam* tuning, uint32_t channel,
                                        vrm::CObject* owner) {
  if (CPowerSupply* power = CPowerSupply::instance) {
    power->RegisterDevice(sensor, channel, kRailSensor);
  }
  CTuningParamService* service = CTuningParamService::instance;
  if (service == nullptr || probe.Create == nullptr) {
    return tuning;
  }
  delete tuning;
  tuning = probe.Create("SensorTuning", owner);
  service->TuningParamRegister(channel, tuning);
  tuning->SetImageSensorHandle(sensor);
  return tuning;
}

CDeviceDriverPeripheral* OisActuatorFind(CSMBusController* bus, const char* name,
                                         vrm::CObject* owner, const sCImageSensorInfo* info,
                                         uint32_t flags, uint32_t channel) {
  for (uint32_t entry = 0; entry < DeviceProbeCount(_oisArray); ++entry) {
    if (CDeviceDriverPeripheral* ois = _oisArray[entry](bus, name, owner, info, flags)) {
      if (CPowerSupply* power = CPowerSupply::instance) {
        power->RegisterDevice(ois, channel, kRailActuator);
      }
      return ois;
    }
  }
  return nullptr;
}

CSensorTuningParam* TuningDefaultsReplace(CSensorTuningParam* old, uint32_t channel,
                                          vrm::CObject* owner) {
  CTuningParamService* service = CTuningParamService::instance;
  if (old != nullptr) {
    if (service != nullptr) {
      service->TuningParamUnregister(channel);
    }
    delete old;
  }
  CSensorTuningParam* tuning = CSensorTuningParam::Create("SensorTuning", owner);
  if (service != nullptr) {
    service->TuningParamRegister(channel, tuning);
  }
  return tuning;
}

void HostSensorBlockWire(uint32_t address, bool* wired, const char* owner) {
  vrm::CMMU* mmu = vrm::CMMU::instance;
  if (address == 0 || mmu == nullptr || *wired) {
    return;
  }
  const uint64_t header = mmu->WireShared(address, kHostBlockHeader, 0);
  uint32_t length = 0;
  std::memcpy(&length, reinterpret_cast<const uint8_t*>(header) + kHostBlockLengthAt,
              sizeof length);
  mmu->UnwireShared(address, kHostBlockHeader, 0, 0);
  if (length > kHostBlockLongest) {
    vrm::CLogger::Print("%s: host sensor block of %u bytes taken as %u\n", owner, length,
                        kHostBlockLongest);
    length = kHostBlockLongest;
  }
  mmu->WireShared(address, kHostBlockHeader + length, 0);
  *wired = true;
}

void SensorRailOnAndBoot(CImageSensor* sensor, uint32_t channel) {
  if (CPowerSupply* power = CPowerSupply::instance;
      power != nullptr && !power->IsPowerOn(channel, kRailSensor)) {
    power->TurnOnPower(channel, kRailSensor);
    power->WaitHWReady();
  }
  if (sensor != nullptr) {
    sensor->Boot();
  }
}

}  // namespace irisk
