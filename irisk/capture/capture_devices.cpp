#include "irisk/capture/capture_devices.h"

#include <cstring>

#include "irisk/bases/CAutoFocusDevice.h"
#include "irisk/bases/CImageSensor.h"
#include "irisk/bases/CSensorTuningParam.h"
#include "irisk/bases/CStrobeDriver.h"
#include "irisk/drivers/board/CPowerSupply.h"
#include "irisk/drivers/board/CSystemConfigurator.h"
#include "irisk/drivers/board/connectivity.h"
#include "irisk/drivers/board/probe_tables.h"
#include "irisk/records/capture_params.h"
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

uint32_t StrobeProperty(CStrobeDriver* strobe, uint32_t id, uint32_t value, bool write) {
  if (strobe == nullptr) {
    return 0;
  }
  if (id == 0x3000) {
    if (write) {
      strobe->SetDebugEntry(value);
      return 0;
    }
    return strobe->IVFMTripCountGet();
  }
  if (!write) {
    return 0;  // the others are written only
  }
  const uint16_t low = static_cast<uint16_t>(value & 0xFFFF);
  switch (id) {
    case 0x3101:
      vrm::CLogger::Print("ISP_PROPERTY_IC_STROBE_NTC_ENABLE: value: 0x%x\n", value);
      strobe->NTCEnableSet(value);
      return 0;
    case 0x3102:
      vrm::CLogger::Print("ISP_PROPERTY_IC_STROBE_NTC_OVERRIDE: value: 0x%x\n", value);
      strobe->NTCThresholdOverrideSet(value);
      return 0;
    case 0x3103:
      vrm::CLogger::Print("ISP_PROPERTY_IC_STROBE_IVFM_OVERRIDE: value: 0x%x\n", value);
      strobe->IVFMThresholdOverrideSet(value);
      return 0;
    case 0x3104:
      vrm::CLogger::Print("ISP_PROPERTY_IC_STROBE_STROBE_CURRENT_OVERRIDE: value: 0x%x\n", value);
      strobe->LEDMainFlashCurrentLimitSet(0, low);
      return 0;
    case 0x3105:
      vrm::CLogger::Print("ISP_PROPERTY_IC_STROBE_PREFLASH_CURRENT_OVERRIDE: value: 0x%x\n", value);
      strobe->LEDPreFlashCurrentLimitSet(0, low);
      return 0;
    case 0x3106:
      vrm::CLogger::Print("ISP_PROPERTY_IC_STROBE_MOVIETORCH_CURRENT_OVERRIDE: value: 0x%x\n",
                          value);
      strobe->LEDTorchCurrentLimitSet(0, low);
      return 0;
    case 0x3107:
      vrm::CLogger::Print("ISP_PROPERTY_IC_STROBE_FLASHLIGHT_CURRENT_OVERRIDE: value: 0x%x\n",
                          value);
      strobe->LEDFlashlightCurrentLimitSet(0, low);
      return 0;
    case 0x3108:
      vrm::CLogger::Print("ISP_PROPERTY_IC_STROBE_TX_PIN_FORCE_DISABLE: value: 0x%x\n", value);
      strobe->TxPinForceDisableSet(value);
      return 0;
    default:
      break;
  }
  if (id < 0x3109 || id > 0x310E) {
    return 0;
  }
  // The external-flash record: read, one field changed, written back.
  sExternalFlashParams params = {};
  strobe->GetExtFlashParams(&params);
  switch (id) {
    case 0x3109:
      vrm::CLogger::Print("ISP_PROPERTY_IC_STROBE_INT_EXT_ENABLE: L:%d 0x%04X\n", 0,
                          static_cast<unsigned>(low));
      params.enable = static_cast<uint16_t>((low >> 8) | (low << 8));
      break;
    case 0x310A:
      vrm::CLogger::Print("ISP_PROPERTY_IC_STROBE_EXT_OPT_TYPE: 0x%02X\n", value & 0xFF);
      params.optionType = static_cast<uint8_t>(value);
      break;
    case 0x310B:
      vrm::CLogger::Print("ISP_PROPERTY_IC_STROBE_EXT_FLASH_TYPE: 0x%02X \n", value & 0xFF);
      params.flashType = static_cast<uint8_t>(value);
      break;
    case 0x310C:
      vrm::CLogger::Print("ISP_PROPERTY_IC_STROBE_EXT_FLASH_TEMP: 0x%04X\n",
                          static_cast<unsigned>(low));
      params.temperature = low;
      break;
    case 0x310D:
      vrm::CLogger::Print("ISP_PROPERTY_IC_STROBE_EXT_PRE_MAIN_RATIO: 0x%04X\n",
                          static_cast<unsigned>(low));
      params.preMainRatio = low;
      break;
    default:
      vrm::CLogger::Print("ISP_PROPERTY_IC_STROBE_EXT_ON_OFF_LATENCY: On: %d, Off: %d\n",
                          static_cast<int>(value >> 16), static_cast<int>(low));
      params.onLatency = static_cast<uint16_t>(value >> 16);
      params.offLatency = low;
      break;
  }
  strobe->SetExtFlashParams(&params);
  return 0;
}

void FocusProperty(CAutoFocusDevice* focus, uint32_t id, uint32_t value) {
  if (focus == nullptr) {
    return;
  }
  const bool on = value != 0;
  switch (id) {
    case 0x71A:
      focus->FocusARCControlSet(value);
      break;
    case 0x71B:
      focus->FocusDACLimitingEnable(on);
      break;
    case 0x71C:
      focus->FocusISRCEnableSet(on);
      break;
    case 0x71D:
      focus->FocusEnable((value & 0xFFFF) != 0, static_cast<uint16_t>(value >> 16));
      break;
    case 0x735:
      focus->FocusMacroLimitingMode(value);
      break;
    default:
      break;
  }
}

}  // namespace irisk
