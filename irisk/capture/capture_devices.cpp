/*
 * Finds, registers, powers and describes the devices around one camera: its sensor, strobe,
 * stabiliser and focus driver. These are plain functions without state of their own; they work on
 * the drivers handed in and on shared instances such as the power supply, configurator and tuning
 * service. The finders put a driver they get on the power supply's books under its rail, and the
 * tuning functions keep the service's entry for the channel in step with the object they return.
 * The report functions clear their record first, so what a missing device would have told reads 0.
 * Two scope classes at the end hold rails up for as long as they live.
 */
#include "irisk/capture/capture_devices.h"

#include <cstring>

#include "irisk/bases/CAutoFocusDevice.h"
#include "irisk/bases/CImageSensor.h"
#include "irisk/bases/CSensorTuningParam.h"
#include "irisk/bases/CStrobeDriver.h"
#include "irisk/bases/proxies/CICBase.h"
#include "irisk/drivers/board/CPowerSupply.h"
#include "irisk/drivers/board/CSystemConfigurator.h"
#include "irisk/drivers/board/connectivity.h"
#include "irisk/drivers/board/probe_tables.h"
#include "irisk/records/capture_info.h"
#include "irisk/records/capture_params.h"
#include "irisk/records/capture_replies.h"
#include "irisk/services/CTuningParamService.h"
#include "vrm/core/CEnvironment.h"
#include "vrm/log/CLogger.h"
#include "vrm/mmu/CMMU.h"

namespace irisk {
namespace {

// The header ends with its length word: 32 bytes before it and 4 for the word make 36. The length
// counts what follows the header, so a word of 100 means 136 bytes in total.
constexpr uint64_t kHostBlockHeader = 36;
constexpr uint64_t kHostBlockLengthAt = 32;
// The host writes the length word; a longer block is taken at this length, so that a bad word
// cannot wire the whole address space.
constexpr uint32_t kHostBlockLongest = 64 * 1024;

// What the projector's status answers of its components.
constexpr uint32_t kProjectorStatusFailed = 0xFFFFFFFF;
constexpr uint32_t kProjectorArmed = 0x6;      // either bit: the projector is in use
constexpr uint32_t kProjectorCleared = 0xC;    // both bits: its safety checks passed
constexpr uint32_t kLaserStatusComponent = 3;  // the laser's own status
constexpr uint32_t kLaserType = 12;            // the time-of-flight laser

/// Kinds 4 and 5 are the structured-light projectors.
bool IsProjectorKind(uint32_t type) { return type == 4 || type == 5; }

}  // namespace

// Returns null unless there is a sensor, a configurator and a probe entry at this index, and the
// sensor's module reports an LED. The probe table serves only as a gate here; the driver itself
// comes from the configurator, chosen by bus, sensor ID and channel.
CStrobeDriver* BoardStrobeFind(CImageSensor* sensor, CSMBusController* sensorBus, uint32_t channel,
                               uint32_t index, const char* name) {
  CSystemConfigurator* configurator = CSystemConfigurator::instance;
  // The order matters: the index is checked against the table's size before the table is read with
  // it.
  if (sensor == nullptr || configurator == nullptr || index >= kStrobeProbes ||
      _strobeArray[index] == nullptr) {
    return nullptr;
  }
  sCImageSensorInfo info{};
  sensor->InfoGet(&info);
  if (info.module.ledPresent == 0) {
    return nullptr;
  }
  // The strobe shares the sensor's bus unless the channel's connectivity names another; -1 there,
  // or no connectivity at all, leaves the sensor's bus in place.
  CSMBusController* bus = sensorBus;
  const connectivity* link = CSystemConfigurator::ConnectivitiesGet(channel);
  if (link != nullptr && link->strobeAI2C != -1) {
    bus = configurator->SMBInstanceGet(static_cast<uint32_t>(link->strobeAI2C));
  }
  // The low 16 bits alone of the sensor's ID go in, so 0x10234 would be passed as 0x0234.
  CStrobeDriver* strobe = configurator->StrobeConfiguratorGet(
      bus, name, static_cast<uint32_t>(sensor->IDGet() & 0xFFFF), channel);
  if (strobe != nullptr) {
    if (CPowerSupply* power = CPowerSupply::instance) {
      power->RegisterDevice(strobe, channel, kRailStrobe);
    }
  }
  return strobe;
}

// Returns the tuning object that the caller must keep from now on. When the probe has a factory
// and the service exists, the object passed in is deleted and a new one returned, so the old
// pointer must be dropped; otherwise the same pointer comes back, still the caller's. The sensor
// is registered for power in both cases.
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
  // Deleting null does nothing, so a first sensor without earlier tuning takes the same path.
  delete tuning;
  tuning = probe.Create("SensorTuning", owner);
  service->TuningParamRegister(channel, tuning);
  // The new parameters are tied to the sensor just found. Tuning that was kept by the early return
  // above does not get this call.
  tuning->SetImageSensorHandle(sensor);
  return tuning;
}

// Runs the probes in table order and stops at the first that returns a driver, so an earlier entry
// wins over a later one that would also match. Null means that no probe matched, and nothing was
// registered.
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

// Puts a default tuning object in the place of the old one and returns it; the caller's old
// pointer is dead afterwards. A null old one skips straight to the creation, and without the
// service the new object is still made but not registered.
CSensorTuningParam* TuningDefaultsReplace(CSensorTuningParam* old, uint32_t channel,
                                          vrm::CObject* owner) {
  CTuningParamService* service = CTuningParamService::instance;
  if (old != nullptr) {
    if (service != nullptr) {
      // Taken out of the service before the delete, so that the service's entry does not outlive
      // the object it points to.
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

// Maps the block in two steps, because its size is known only from its own header: wire the
// header, read the length, unwire, then wire the whole. The caller's flag makes this happen once;
// it is set after the last step, and a null address or a missing MMU leaves it clear, so a later
// call can still do the work.
void HostSensorBlockWire(uint32_t address, bool* wired, const char* owner) {
  vrm::CMMU* mmu = vrm::CMMU::instance;
  if (address == 0 || mmu == nullptr || *wired) {
    return;
  }
  const uint64_t header = mmu->WireShared(address, kHostBlockHeader, 0);
  uint32_t length = 0;
  // Copied into a local before the header is unwired. From here on this one copy is both checked
  // and used, so a host that rewrites the word meanwhile does not change the size that is wired.
  std::memcpy(&length, reinterpret_cast<const uint8_t*>(header) + kHostBlockLengthAt,
              sizeof length);
  mmu->UnwireShared(address, kHostBlockHeader, 0, 0);
  if (length > kHostBlockLongest) {
    vrm::CLogger::Print("%s: host sensor block of %u bytes taken as %u\n", owner, length,
                        kHostBlockLongest);
    length = kHostBlockLongest;
  }
  // The limit applies to the part after the header: a length word of 100000 becomes 65536, and
  // 65572 bytes are wired.
  mmu->WireShared(address, kHostBlockHeader + length, 0);
  *wired = true;
}

// The rail must be up and settled before the sensor boots. The wait is needed only when this call
// switched the rail on. Without a power supply the boot still runs, and without a sensor the rail
// is still raised.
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

void AgileFrequencyDebugSet(CICBase* front, uint64_t channel, uint64_t pll, uint64_t a,
                            uint64_t b) {
  constexpr uint32_t kWords = 9;
  // The record's own size already counts one frequency word, so room for the other eight is added.
  // The byte array takes the record's alignment because it is used through a pointer to that type.
  constexpr size_t kBytes =
      sizeof(sCIspCmdChCameraAgileFreqArraySet) + (kWords - 1) * sizeof(uint32_t);
  alignas(sCIspCmdChCameraAgileFreqArraySet) uint8_t storage[kBytes] = {};
  auto* command = reinterpret_cast<sCIspCmdChCameraAgileFreqArraySet*>(storage);
  command->channel = static_cast<uint32_t>(channel);
  command->index = 0;
  command->count = kWords;
  const auto first = static_cast<uint32_t>(a);
  const auto second = static_cast<uint32_t>(b);
  // One word from the low 16 bits of the PLL argument, then the pair (a, b) four times: 1 + 4 * 2
  // = 9 words, which must match the count given in the command. Only the low 32 bits of a and b
  // are kept.
  const uint32_t words[kWords] = {static_cast<uint32_t>(pll & 0xFFFF),
                                  first,
                                  second,
                                  first,
                                  second,
                                  first,
                                  second,
                                  first,
                                  second};
  std::memcpy(command->frequencies, words, sizeof words);
  front->SensorCurrentAgileFreqArraySet(channel, command);
}

// Reads or writes one strobe property by its ID. The read of 0x3000 is the one path that returns a
// driver's value; writes, unknown IDs, other reads and a null strobe return 0, so 0 is no sign of
// success or failure.
uint32_t StrobeProperty(CStrobeDriver* strobe, uint32_t id, uint32_t value, bool write) {
  if (strobe == nullptr) {
    return 0;
  }
  // This ID means two different things: a write sets the debug entry, a read returns the IVFM trip
  // count.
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
  // The current limits and most external-flash fields are 16 bits wide, so the upper half of the
  // value is dropped: 0x10320 sets 0x0320. The log lines of the current limits still print the
  // full value.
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
  // Whatever the first switch did not handle arrives here. The range has to be closed before the
  // second switch, whose default case is 0x310E and would otherwise take any unknown ID as a
  // latency write.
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
      // The two bytes are swapped on the way into the record: 0x0102 is stored as 0x0201. The log
      // shows the value as it came, before the swap.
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
      // Two latencies in one value, on in the upper half and off in the lower: 0x00050003 gives on
      // 5 and off 3.
      params.onLatency = static_cast<uint16_t>(value >> 16);
      params.offLatency = low;
      break;
  }
  // The whole record goes back, so the fields not named by this ID keep what the driver reported a
  // moment ago.
  strobe->SetExtFlashParams(&params);
  return 0;
}

// Passes one focus property on to the driver. Unknown IDs and a null driver are ignored without a
// report.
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
      // The switch is in the low half and its argument in the upper, so the full-value test used
      // by the cases above would be wrong here: 0x00640000 means off with argument 100, though the
      // value is not 0.
      focus->FocusEnable((value & 0xFFFF) != 0, static_cast<uint16_t>(value >> 16));
      break;
    case 0x735:
      focus->FocusMacroLimitingMode(value);
      break;
    default:
      break;
  }
}

namespace {

constexpr uint32_t kSerialRead = 4;  // a serial-number entry's source state
constexpr uint32_t kSerialMissing = 2;

/// One serial-number entry from a source's record, or a missing one.
void SerialEntry(sCICModSerialEntry* entry, const sCImageSensorModuleSerialNumberInfo* source) {
  *entry = {};
  entry->id = source != nullptr ? kSerialRead : kSerialMissing;
  if (source != nullptr) {
    entry->version = source->moduleConfig;
    std::memcpy(entry->serial, source->serial, sizeof entry->serial);
  }
}

}  // namespace

// Fills three entries in a fixed order: the calibration memory's serial number, the sensor's, then
// the FDR one. A source that was not asked for or did not answer is marked as missing, and without
// a sensor all three are.
void ModuleSerialNumbersFill(CImageSensor* sensor, bool fromMemory, sCICModSerialNumber* record) {
  *record = {};
  if (sensor == nullptr) {
    for (sCICModSerialEntry& entry : record->entries) {
      SerialEntry(&entry, nullptr);
    }
    return;
  }
  sCImageSensorModuleSerialNumberInfo source = {};
  if (fromMemory) {
    sensor->NVStorageModSerialNumReloadModule(&source);
  }
  SerialEntry(&record->entries[0], fromMemory ? &source : nullptr);
  // The one scratch record serves all three sources, so it is cleared between them; otherwise a
  // field that a getter leaves alone would show the previous source's data.
  source = {};
  SerialEntry(&record->entries[1],
              sensor->getModSerialNumberFromSensor(&source) == 0 ? &source : nullptr);
  source = {};
  SerialEntry(&record->entries[2],
              sensor->getModSerialNumberFromFdr(&source) == 0 ? &source : nullptr);
}

// Gathers the camera's hardware report from whichever of its devices are present. With a sensor,
// the module information and the three module flags must be valid too, as they are read without a
// test; without one they are not touched.
void CameraHwInfoFill(sCICHwInfo* hw, const sCameraReport& camera, bool serialNumber) {
  std::memset(hw, 0, sizeof *hw);
  CImageSensor* sensor = camera.sensor;
  hw->hw1 = sensor != nullptr ? 1 : 0;
  if (sensor != nullptr) {
    const bool* flags = camera.moduleFlags;
    const sCImageSensorModuleInfo& module = camera.sensorInfo->module;
    hw->hw2 = module.integrator;
    hw->hw5 = module.buildConfig;
    hw->hw6 = module.moduleId;
    hw->hw7 = flags[0] ? 1 : 0;
    hw->hw8 = flags[1] ? 1 : 0;
    hw->hw9 = static_cast<uint32_t>(camera.moduleType);
    hw->hw10 = module.lensId;
    hw->hw11 = module.actuatorId;
    hw->hw12 = module.irFilterId;
    hw->hw13 = module.colourFilterProcess;
    // A bit set: 1 for the lens, 2 for the infrared filter, 4 for the third module flag. A lens
    // and that flag without a filter give 5.
    hw->hw14 = (module.lensPresent != 0 ? 1u : 0u) | (module.irFilterPresent != 0 ? 2u : 0u) |
               (flags[2] ? 4u : 0u);
    hw->hw35 = module.moduleRevision;
    std::memcpy(hw->hw36, module.serial, sizeof hw->hw36);
    hw->hw37 = module.chipRevision;
    hw->firstPixel = static_cast<uint8_t>(camera.sensorInfo->firstPixel);
    hw->sensorType = static_cast<uint32_t>(camera.moduleType);

    hw->sensorId = static_cast<int32_t>(sensor->IDGet());
    hw->hw3 = static_cast<uint32_t>(sensor->IDGet());
    hw->hw4 = sensor->NVMDataSizeGet();
    // The split phase-detection configuration: its first word, then its width.
    const uint64_t splitPd = sensor->GetSplitPDConfig();
    hw->splitPdSize = static_cast<uint32_t>(splitPd);
    hw->splitPdWord = static_cast<uint16_t>(splitPd >> 32);
  }

  if (CAutoFocusDevice* focus = camera.focus) {
    // Bit 0 says that a focus driver exists, bit 1 that slew-rate control is on, bit 2 that DAC
    // limiting is. A driver with slew-rate control alone reports 3, and no driver leaves 0.
    hw->focusFlags = static_cast<uint16_t>(1u | (focus->SlewRateControlGet() != 0 ? 2u : 0u) |
                                           (focus->FocusDACLimitingGet() ? 4u : 0u));
    hw->hw16 = static_cast<uint32_t>(focus->IDGet());
    hw->hw17 = focus->NVMDataSizeGet();
    hw->hw15 = static_cast<uint8_t>(focus->PowerStateGet());
    // The channel's set-up gives these back to the device as its native limits, so they are the
    // native ones: the ten-bit view would halve an eleven-bit chip's window.
    uint16_t bits = 0;
    focus->NativeFocusLimitsGet(&hw->focusLimitLow, &hw->focusLimitHigh, &bits);
    hw->focusLimitShift = 0;
  }

  if (CStrobeDriver* strobe = camera.strobe) {
    hw->hw18 = 1;
    hw->strobePresent = 1;
    hw->hw20 = static_cast<uint32_t>(strobe->IDGet());
    hw->hw21 = strobe->NVMDataSizeGet();
    hw->hw22 = static_cast<uint8_t>(strobe->PowerStateGet());
    strobe->DurationGet(&hw->hw23, &hw->hw24);
    if (serialNumber) {
      // One byte longer than the field, to leave room for a terminator. Only the field's own
      // length is copied, so a serial number that fills it has no terminator in the report. If the
      // read fails, the field stays zero.
      char serial[sizeof hw->hw28 + 1] = {};
      if (strobe->GetSerialNumberString(serial, sizeof serial) == 0) {
        std::memcpy(hw->hw28, serial, sizeof hw->hw28);
      }
    }
    const uint32_t kind = strobe->GetLEDType();
    if (IsProjectorKind(kind)) {
      const uint32_t status = strobe->GetProjectorStatus(eProjectorComponent{1}, false);
      // The failure value has to be caught first: with all its bits set it would pass both masks
      // below and be reported as a projector in use with its checks passed. Otherwise 0x8 is not
      // in use (flag 0, kind 0), 0x2 is in use but not cleared (flag 1, kind 1), and 0xE is in use
      // and cleared (flag 0, kind 2).
      if (status == kProjectorStatusFailed || (status & kProjectorArmed) == 0) {
        hw->hwInfoFlag = 0;
        hw->hwInfoKind = 0;
      } else if ((status & kProjectorCleared) != kProjectorCleared) {
        hw->hwInfoFlag = 1;
        hw->hwInfoKind = 1;
      } else {
        hw->hwInfoFlag = 0;
        hw->hwInfoKind = 2;
      }
    } else if (kind == kLaserType) {
      // For the laser only the flag is filled; the kind stays 0 from the clearing at the top.
      hw->hwInfoFlag =
          strobe->GetProjectorStatus(eProjectorComponent{kLaserStatusComponent}, true) == 1 ? 1 : 0;
    }
  }
  hw->hw41 = camera.ois ? 1 : 0;
}

// The short form of the sensor's identity. A null sensor gives a record of zeros, and the module
// flags are then not read, so they may be null as well.
sCICSensorInfo CameraSensorInfo(CImageSensor* sensor, const bool* moduleFlags,
                                eSensorType moduleType) {
  sCICSensorInfo info{};
  if (sensor != nullptr) {
    info.kind = 1;
    info.capabilities = static_cast<uint32_t>(sensor->IDGet());
    info.moduleFlagA = moduleFlags[0] ? 1 : 0;
    info.moduleFlagB = moduleFlags[1] ? 1 : 0;
    info.sensorType = static_cast<uint32_t>(moduleType);
    info.moduleFlagC = moduleFlags[2] ? 1 : 0;
  }
  return info;
}

// Describes one sensor configuration and returns the index of the configuration whose limits
// apply, which may be another than the one described. The 64-bit result keeps -1 apart from any
// 32-bit index.
int64_t CameraConfigurationFill(CImageSensor* sensor, uint32_t index,
                                eContextSwitchConfiguration context, sCICConfigurationGet* record) {
  std::memset(record, 0, sizeof *record);
  const sCImageSensorConfig* mode =
      sensor != nullptr ? sensor->ContextSensorConfigGet(index, context) : nullptr;
  if (mode == nullptr) {
    return -1;  // no sensor, or no such configuration: sizes, rates and limits stay 0
  }
  record->cfg1 = mode->lineLength;
  record->pixelClock = mode->pixelRate;
  sBTRect region{};
  sensor->ImageDataRegionGet(index, &region);
  const bool sifr = sensor->IsSifrOnGet(index) != 0;
  record->rawWidth = mode->width;
  record->rawHeight = mode->height;
  record->outputWidth = mode->width;
  // With SIFR on, the output is as high as the image data region, while the raw and
  // full-resolution heights stay the mode's own.
  record->outputHeight = sifr ? static_cast<uint16_t>(region.height) : mode->height;
  record->fullResWidth = mode->width;
  record->fullResHeight = mode->height;
  record->binningH = mode->binH != 0 ? 1 : 0;
  record->binningV = mode->binV != 0 ? 1 : 0;
  record->maxFrameRate = mode->maxFrameRate;
  record->minFrameRate = mode->minFrameRate;
  record->frameLength = mode->frameLength;
  record->bSifr = sifr ? 1 : 0;
  record->sifrWord = static_cast<uint16_t>(sensor->SifrBinningFactorGet(index) > 1 ? 1 : 0);
  record->sifrWords[0] = sensor->OffsetForSifrRDHeightGet(index);
  record->sifrWords[1] = sensor->SifrReadoutOffsetQuery(1);
  const uint32_t partner = sensor->ContextSwitchConfigGet(index);
  record->ctxSwitchConfig = partner;
  const uint64_t splitPd = sensor->GetSplitPDConfig();
  record->bSplitPd = splitPd != 0 ? 1 : 0;
  record->splitPdWord = splitPd != 0 ? sensor->TotalHSizeSPDGet() : 0;
  // The exposure engine's binning factor (8.8): a configuration's exposures are its own, binned or
  // not, so the engine scales none of them. Left 0, the engine would count every exposure it is
  // handed as none at all.
  constexpr uint32_t kNoEngineBinning = 256;
  record->eitWords[0] = kNoEngineBinning;

  // The focus engine's output: 8 bytes for each focus-pixel value that a frame can carry, in whole
  // units of 16 bytes. The board whose modules have a focus map reads their second window.
  constexpr uint32_t kFocusMapBoard = 196;
  const uint32_t board =
      vrm::CEnvironment::instance != nullptr ? vrm::CEnvironment::instance->PlatformId() : 0;
  // Adding 15 before the division rounds up to whole units: 3 focus-pixel values need 24 bytes, 39
  // / 16 gives 2 units, so 32 bytes. A multiple of 16 is unchanged, and 0 stays 0.
  record->afeBufferSize =
      (sensor->FocusPixelMaxCountGet(board == kFocusMapBoard) * 8 + 15) / 16 * 16;

  // The limits follow the context-switch partner when one is asked for and exists.
  constexpr uint32_t kNoPartner = 0xFFFF;
  const auto selector = static_cast<uint32_t>(context);
  // A context of 0 or of all ones asks for no partner. With index 2 and partner 5, context 1
  // returns 5 and context 0 returns 2; a partner of 0xFFFF returns 2 in either case.
  return selector != 0 && selector != ~0u && partner != kNoPartner ? partner : index;
}

// Raises up to two rails and notes how each stood before, for the destructor to put back. Rails
// beyond the second in the list are not switched. The count grows only with a rail that was really
// handled, so without a power supply nothing is left to restore.
CTemporaryRails::CTemporaryRails(uint64_t channel, std::initializer_list<ePowerRail> rails)
    : channel_(static_cast<uint32_t>(channel)) {
  CPowerSupply* power = CPowerSupply::instance;
  for (ePowerRail rail : rails) {
    if (power != nullptr && count_ < 2) {
      rails_[count_] = rail;
      power->TurnOnRailTemporarily(&wasOn_[count_], channel_, rail);
      ++count_;
    }
  }
}

CTemporaryRails::~CTemporaryRails() {
  CPowerSupply* power = CPowerSupply::instance;
  // Restores in the reverse of the order in which the rails were raised. The count is lowered
  // before it is used as an index, since it points one past the last entry.
  while (count_ > 0 && power != nullptr) {
    --count_;
    power->RestoreTemporaryRailState(wasOn_[count_], channel_, rails_[count_]);
  }
}

// Brings the whole camera up for a read, unless the caller says that it is powered already. In
// that case the held pointer stays null, which makes both this and the destructor do nothing.
CCameraRailsForRead::CCameraRailsForRead(uint64_t channel, bool powered)
    : channel_(static_cast<uint32_t>(channel)), power_(powered ? nullptr : CPowerSupply::instance) {
  if (power_ != nullptr) {
    power_->TurnOnPower(channel_, kRailAll);
    // A read right after the construction relies on this wait; the rails have just come on.
    power_->WaitHWReady();
  }
}

CCameraRailsForRead::~CCameraRailsForRead() {
  if (power_ != nullptr) {
    // Switches everything off without looking at how the rails stood before, unlike the temporary
    // rails above. The flag given to the constructor must therefore be true whenever the camera is
    // in use, or the end of the scope would cut its power.
    power_->TurnOffPower(channel_, kRailAll);
  }
}

}  // namespace irisk
