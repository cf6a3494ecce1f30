// The capture core's immediate commands that reach the camera's devices: the calibration memories,
// the torch and the strobe's settings, the status LED, the power supply's readings, and the
// sensor's link frequencies, keys and descriptions. Each runs at once on the serving task; a
// command whose device is absent does nothing and is still answered as done.

#include <algorithm>
#include <cstring>

#include "irisk/bases/CImageSensor.h"
#include "irisk/bases/CLEDDriver.h"
#include "irisk/bases/CStrobeDriver.h"
#include "irisk/bases/isp_utilities.h"
#include "irisk/bases/proxies/ic_commands.h"
#include "irisk/capture/CImageCaptureCore.h"
#include "irisk/capture/capture_devices.h"
#include "irisk/capture/command_args.h"
#include "irisk/capture/tof/CTofSequencer.h"
#include "irisk/drivers/board/CPowerSupply.h"
#include "irisk/drivers/nvm/CNVStorageRegion.h"
#include "irisk/drivers/nvm/nvm_sections.h"
#include "irisk/records/capture_replies.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"

namespace irisk {
namespace {

constexpr uint32_t kLaserType = 12;  // the time-of-flight laser
constexpr uint16_t kHdrRatioRequest = 0x1E;
// The devices of the calibration-memory reads.
constexpr uint32_t kNvmSensor = 0;
constexpr uint32_t kNvmStorage = 4;
constexpr uint32_t kNvmDisplayAls = 9;
constexpr uint32_t kNvmStrobeFirst = 10;
constexpr uint32_t kNvmStrobeSecond = 11;

bool IsProjectorType(uint32_t type) { return type == 4 || type == 5; }

}  // namespace

void CImageCaptureCore::NoDevice(const char* message) const {
  VRM_ERROR_AT(DbgLevel(), message, Name());
}

bool CImageCaptureCore::NvmOffsetInside(uint64_t offset, uint32_t size) const {
  if (offset < size) {
    return true;
  }
  VRM_ERROR_AT(DbgLevel(),
               "%s: Offset(%zu) is out of range, which is bigger than nvmDataSize(%u)\n", Name(),
               static_cast<size_t>(offset), size);
  return false;
}

int64_t CImageCaptureCore::DeviceNvmRead(uint32_t device, uint32_t offset, uint8_t* buffer,
                                         uint32_t length) {
  CImageSensor* sensor = Sensor();
  auto* strobe = static_cast<CStrobeDriver*>(devices_[kDeviceStrobe]);
  switch (device) {
    case kNvmSensor:
      if (sensor == nullptr) {
        NoDevice("%s: There is no sensor");
        return -1;
      }
      if (!NvmOffsetInside(offset, sensor->NVMDataSizeGet())) {
        return 0;
      }
      return sensor->NVMDataGet(offset, buffer, length, false);
    case kNvmStorage: {
      auto* memory = static_cast<CNVStorage*>(nvStorage_);
      if (memory == nullptr) {
        NoDevice("%s: There is no nonvolatile storage device");
        return -1;
      }
      // A memory that knows its size is read only inside it.
      if (const uint32_t size = memory->SizeGet(); size != 0) {
        if (!NvmOffsetInside(offset, size)) {
          return 0;
        }
        length = std::min(length, size - offset);
      }
      return memory->Read(static_cast<int32_t>(offset), buffer, length) != 0 ? length : 0;
    }
    case kNvmStrobeFirst:
    case kNvmStrobeSecond:
      if (strobe == nullptr) {
        NoDevice("%s: There is no device");
        return -1;
      }
      return strobe->NVMDataGet(eProjectorComponent{device == kNvmStrobeFirst ? 1u : 0u}, offset,
                                buffer, length);
    default:
      if (device >= kNvmFirstSection && device <= kNvmDisplayAls) {
        const int64_t read = NvmSectionRead(nvmSections_, displayAls_, device - kNvmFirstSection,
                                            offset, buffer, length);
        if (read >= 0) {
          return read;
        }
        NoDevice(kNvmNoSection[device - kNvmFirstSection]);
      } else {
        NoDevice("%s: There is no device");
      }
      return -1;
  }
}

void CImageCaptureCore::TorchOn(uint32_t level) {
  auto* strobe = static_cast<CStrobeDriver*>(devices_[kDeviceStrobe]);
  if (strobe == nullptr) {
    return;
  }
  if (IsProjectorType(strobe->GetLEDType())) {
    ProjectorPowerOn();
    return;
  }
  if (!torchOn_) {
    torchOnTime_ = IspTimeCodeGet();
    torchOn_ = true;
  }
  if (streaming_ && meta_ != nullptr) {
    const uint32_t* temperature = meta_->captureCore.colourTemperature;
    strobe->SetCCT(static_cast<uint16_t>(temperature[0]), temperature[1]);
  }
  const bool laser = strobe->GetLEDType() == kLaserType;
  const auto channel = static_cast<uint32_t>(channel_);
  if (CPowerSupply* power = CPowerSupply::instance) {
    if (laser) {
      SetTofBankOverride(0, 15);
    } else {
      // The photometer's rail shares the torch's supply: it goes off while the torch is lit.
      power->TurnOffPower(channel, kRailPhotometer);
    }
    if (strobe->IsPowerOn() == 0) {
      power->TurnOnPower(channel, laser ? kRailAll : kRailStrobe);
    }
  }
  strobe->LEDTorchControl(level);
}

void CImageCaptureCore::TorchOff() {
  auto* strobe = static_cast<CStrobeDriver*>(devices_[kDeviceStrobe]);
  if (torchOn_) {
    torchOffTime_ = IspTimeCodeGet();
    torchOn_ = false;
  }
  if (strobe == nullptr) {
    return;
  }
  if (IsProjectorType(strobe->GetLEDType())) {
    ProjectorPowerOff();
    return;
  }
  strobe->PowerOff();
  if (strobe->GetLEDType() == kLaserType) {
    strobe->SpecialFn(3, 1, 0, 0);
  }
  if (CPowerSupply* power = CPowerSupply::instance) {
    power->TurnOnPower(static_cast<uint32_t>(channel_), kRailPhotometer);
  }
}

void CImageCaptureCore::SensorKeyExchange(CImageSensor* sensor, const sICSensorPublicKeyArgs& a) {
  // `first` reads, else writes; `second` names the attestation key, else the public one.
  const uint32_t room = a.keyLength != nullptr ? *a.keyLength : 0;
  if (!a.first) {
    const int length = a.second ? sensor->AttestKeySet(a.key, room)
                                : sensor->PublicKeySet(a.key, room, a.size, a.signature, a.value);
    if (a.keyLength != nullptr) {
      *a.keyLength = static_cast<uint32_t>(length);
    }
    return;
  }
  // Before the camera is configured a read may need the sensor powered for its length.
  const bool powerUp = !powered_ && (sensor->IsExternalNVMDataLoaded(0, 0) || a.second);
  if (powerUp) {
    SensorPowerOn();
  }
  const int length = a.second ? sensor->AttestKeyGet(a.key, room, a.signature, a.value)
                              : sensor->PublicKeyGet(a.key, room, a.signature, a.value);
  if (a.keyLength != nullptr) {
    *a.keyLength = static_cast<uint32_t>(length);
  }
  if (powerUp) {
    SensorPowerOff();
  }
}

bool CImageCaptureCore::PowerSupplyReport(sCICPowerSupplyInfo* info) {
  CPowerSupply* power = CPowerSupply::instance;
  if (power == nullptr) {
    VRM_ERROR_AT(DbgLevel(), "%s: Cannot get power supply info. Exist?\n", Name());
    return false;
  }
  info->status = power->GetState() ? 1 : 0;
  // Selector 0 asks for every reading.
  sPowerSupplyMeasurements measurements = {};
  measurements.request = info->selector == 0 ? sPowerSupplyMeasurements::kDumpGpio
                                             : static_cast<int32_t>(info->selector);
  if (power->MeasurementsReadGet(&measurements)) {
    std::copy_n(measurements.values, 4, info->temperatures);
    std::copy_n(measurements.values + 4, 4, info->voltages);
    info->status = power->GetState() ? 1 : 0;
  }
  return true;
}

bool CImageCaptureCore::DeviceCommand(uint64_t type, uint64_t length, uint8_t* record) {
  CImageSensor* sensor = Sensor();
  auto* strobe = static_cast<CStrobeDriver*>(devices_[kDeviceStrobe]);
  const bool led = strobe != nullptr && !IsProjectorType(strobe->GetLEDType());
  // A sensor's answer into the record that the command points at.
  auto answer = [&](auto command, auto fill) {
    using Command = decltype(command);
    auto* args = ArgsOf<Command>(length, record);
    if (args == nullptr || args->value == nullptr) {
      Refuse(1);
    } else if (sensor != nullptr) {
      fill(*args->value);
    }
    return true;
  };
  // A strobe operation with the command's arguments; nothing without a strobe of the kind.
  auto onStrobe = [&](auto command, bool present, auto apply) {
    using Command = decltype(command);
    auto* args = ArgsOf<Command>(length, record);
    if (args == nullptr) {
      Refuse(1);
    } else if (present) {
      apply(*args);
    }
    return true;
  };
  switch (type) {
    case ic_cmd::InfoGet::code: {
      // The frames' own values: no device is asked.
      auto* args = ArgsOf<ic_cmd::InfoGet>(length, record);
      if (args == nullptr || args->value == nullptr) {
        Refuse(1);
        return true;
      }
      sCICInfo& info = *args->value;
      info = {};
      info.frameCount = static_cast<uint32_t>(std::max(frameNumber_, 0));
      if (meta_ != nullptr) {
        info.frameRate = meta_->frameRate;
        info.exposureTimeUs = meta_->ae.exposureTimeUs;
        info.analogGain = meta_->ae.analogGain;
      }
      return true;
    }
    case ic_cmd::DeviceNVMGet::code: {
      auto* args = ArgsOf<ic_cmd::DeviceNVMGet>(length, record);
      if (args == nullptr || (args->buffer == nullptr && args->capacity != 0)) {
        Refuse(1);
        return true;
      }
      // The length word brings the offset and takes back the bytes read.
      const auto offset = static_cast<uint32_t>(args->length);
      args->length = 0;
      const CCameraRailsForRead rails(channel_, powered_);
      const int64_t read = DeviceNvmRead(static_cast<uint32_t>(args->device), offset, args->buffer,
                                         static_cast<uint32_t>(args->capacity));
      args->length = read > 0 ? static_cast<uint64_t>(read) : 0;
      return true;
    }
    case ic_cmd::NVStorageInfoGet::code: {
      // What the module's memory and its sections hold, from the copies that discovery made.
      const auto* args = ArgsOf<ic_cmd::NVStorageInfoGet>(length, record);
      if (args == nullptr || args->value == nullptr) {
        Refuse(1);
        return true;
      }
      NvmStorageReport(nvStorage_, nvmSections_, displayAls_, args->value);
      return true;
    }
    case ic_cmd::ModuleSerialNumReload::code: {
      // Acknowledging it with nothing filled in would tell the host that every source was read
      // and held an empty serial.
      const auto* args = ArgsOf<ic_cmd::ModuleSerialNumReload>(length, record);
      if (args == nullptr || args->value == nullptr) {
        Refuse(1);
        return true;
      }
      ModuleSerialNumbersFill(sensor, nvStorage_ != nullptr && nvmSections_.serialNumber != nullptr,
                              args->value);
      return true;
    }
    case ic_cmd::DeviceNVMReload::code: {
      const auto* args = ArgsOf<ic_cmd::DeviceNVMReload>(length, record);
      if (args == nullptr) {
        Refuse(1);
        return true;
      }
      const CCameraRailsForRead rails(channel_, powered_);
      if (sensor != nullptr) {
        sensor->Reset();
      }
      if (static_cast<uint32_t>(args->device) != kNvmSensor || sensor == nullptr) {
        NoDevice(sensor == nullptr ? "%s: There is no sensor" : "%s: There is no device");
        return true;
      }
      const uint32_t size = sensor->NVMDataSizeGet();
      if (NvmOffsetInside(args->first, size)) {
        sensor->NVMDataGet(
            static_cast<uint32_t>(args->first), nullptr,
            static_cast<uint32_t>(std::min<uint64_t>(args->second, size - args->first)), true);
      }
      if (strobe != nullptr && IsProjectorType(strobe->GetLEDType())) {
        vrm::CLogger::Print("%s: reload Fenn and Brimsel NVMs\n", Name());
        strobe->ReloadStrobeSN();
      }
      return true;
    }
    case ic_cmd::LEDTorchSet::code:
      return onStrobe(ic_cmd::LEDTorchSet{}, strobe != nullptr,
                      [&](const auto& args) { TorchOn(args.value); });
    case ic_cmd::LEDTurnOff::code:
      TorchOff();
      return true;
    case ic_cmd::LEDTorchManualSet::code:
      return onStrobe(ic_cmd::LEDTorchManualSet{}, led, [&](const auto& args) {
        if (meta_ != nullptr) {
          // No record keeps a colour temperature of the flash: the second one stands for it.
          const uint32_t* temperature = meta_->captureCore.colourTemperature;
          const uint32_t ledType = strobe->GetLEDType();
          const bool second = ledType == 6 || ledType == 9;
          strobe->SetCCT(static_cast<uint16_t>(temperature[second ? 1 : 0]), temperature[1]);
        }
        strobe->LEDTorchControl(args.value);
      });
    case ic_cmd::LEDTorchColorModeSet::code:
      return onStrobe(ic_cmd::LEDTorchColorModeSet{}, strobe != nullptr,
                      [&](const auto& args) { strobe->SetColorMode(args.mode, args.current); });
    case ic_cmd::ProjectorChangeOTPPage::code:
      return onStrobe(ic_cmd::ProjectorChangeOTPPage{}, strobe != nullptr, [&](auto& args) {
        args.result = static_cast<uint32_t>(strobe->ChangeOTPPage(args.value));
      });
    case ic_cmd::ProjectorEnableTestMode::code:
      return onStrobe(ic_cmd::ProjectorEnableTestMode{}, strobe != nullptr, [&](auto& args) {
        args.result = static_cast<uint32_t>(strobe->EnableTestMode(args.value));
      });
    case ic_cmd::LEDColorConfigParamsSet::code:
      return onStrobe(ic_cmd::LEDColorConfigParamsSet{}, strobe != nullptr, [&](const auto& args) {
        strobe->LEDColorParamsConfig(args.values[0], args.values[1], args.values[2], args.params);
      });
    case ic_cmd::LEDLumaConfigParamsSet::code:
      return onStrobe(ic_cmd::LEDLumaConfigParamsSet{}, strobe != nullptr, [&](const auto& args) {
        strobe->LEDLumaParamsConfig(args.values[0], args.values[1], args.params);
      });
    case ic_cmd::LEDPerModuleCalibDataSet::code:
      return onStrobe(ic_cmd::LEDPerModuleCalibDataSet{}, strobe != nullptr, [&](const auto& args) {
        strobe->SetLEDPerModuleCalibData(static_cast<uint8_t*>(const_cast<void*>(args.data)),
                                         args.size);
      });
    case ic_cmd::ExternalStrobeParamGet::code:
      return onStrobe(ic_cmd::ExternalStrobeParamGet{}, strobe != nullptr, [&](const auto& args) {
        if (args.value != nullptr) {
          strobe->GetExtFlashParams(args.value);
        }
      });
    case ic_cmd::ExternalStrobeParamSet::code:
      return onStrobe(ic_cmd::ExternalStrobeParamSet{}, strobe != nullptr,
                      [&](const auto& args) { strobe->SetExtFlashParams(&args); });
    case ic_cmd::StatusLEDBrightnessManSet::code:
      return onStrobe(ic_cmd::StatusLEDBrightnessManSet{}, ledDriver_ != nullptr,
                      [&](const auto& args) { ledDriver_->setManBrightness(args.value); });
    case ic_cmd::StatusLEDBrightnessManGet::code:
      return onStrobe(ic_cmd::StatusLEDBrightnessManGet{}, ledDriver_ != nullptr,
                      [&](const auto& args) {
                        if (args.value != nullptr) {
                          *args.value = ledDriver_->getManBrightness();
                        }
                      });
    case ic_cmd::StatusLEDDebugSet::code:
      return onStrobe(ic_cmd::StatusLEDDebugSet{}, ledDriver_ != nullptr, [&](const auto& args) {
        ledDriver_->setDebugOverrides(args.mode, args.first, args.second);
      });
    case ic_cmd::PowerSupplyInfoGet::code: {
      const auto* args = ArgsOf<ic_cmd::PowerSupplyInfoGet>(length, record);
      if (args == nullptr || args->info == nullptr) {
        Refuse(1);
      } else {
        PowerSupplyReport(args->info);
      }
      return true;
    }
    case ic_cmd::SensorCurrentMipiFreqGet::code:
      return answer(ic_cmd::SensorCurrentMipiFreqGet{},
                    [&](auto& r) { r.frequency = sensor->MipiFreqIndexGet(); });
    case ic_cmd::SensorCurrentMipiFrequencyTotalGet::code:
      return answer(ic_cmd::SensorCurrentMipiFrequencyTotalGet{},
                    [&](auto& r) { r.total = sensor->MipiFreqCountGet(); });
    case ic_cmd::SensorCurrentChargePumpFreqGet::code:
      return answer(ic_cmd::SensorCurrentChargePumpFreqGet{},
                    [&](auto& r) { r.frequency = sensor->ChargePumpIndexGet(); });
    case ic_cmd::SensorCurrentChargePumpFrequencyTotalGet::code:
      return answer(ic_cmd::SensorCurrentChargePumpFrequencyTotalGet{},
                    [&](auto& r) { r.total = sensor->ChargePumpCountGet(); });
    case ic_cmd::SensorCurrentAgileFreqArrayGet::code:
      return answer(ic_cmd::SensorCurrentAgileFreqArrayGet{},
                    [&](auto& r) { r.index = sensor->AgileFreqIndexGet(); });
    case ic_cmd::SensorAgileFreqArrayTotalGet::code:
      vrm::CLogger::Print("%s:  CIC_CMD_SENSOR_AGILE_CURRENT_FREQUENCY_ARRAY_TOTAL_GET  LINE:%d\n",
                          Name(), __LINE__);
      return answer(ic_cmd::SensorAgileFreqArrayTotalGet{},
                    [&](auto& r) { r.total = sensor->AgileFreqCountGet(); });
    case ic_cmd::SensorCurrentPixFreqGet::code:
      return answer(ic_cmd::SensorCurrentPixFreqGet{},
                    [&](auto& r) { r.frequency = sensor->PixFreqIndexGet(); });
    case ic_cmd::SensorFPDCGet::code:
      return answer(ic_cmd::SensorFPDCGet{},
                    [&](sCIspCmdChSensorFPDCGet& r) { sensor->FPDCGet(&r); });
    case ic_cmd::SensorPublicKey::code: {
      const auto* args = ArgsOf<ic_cmd::SensorPublicKey>(length, record);
      if (args == nullptr) {
        Refuse(1);
      } else if (sensor != nullptr) {
        SensorKeyExchange(sensor, *args);
      }
      return true;
    }
    case ic_cmd::PDAFInfoGet::code: {
      auto* args = ArgsOf<ic_cmd::PDAFInfoGet>(length, record);
      if (args == nullptr) {
        Refuse(1);
      } else if (sensor == nullptr) {
        std::memset(args->sensor, 0, sizeof args->sensor);
      } else {
        const uint32_t index =
            args->index < 0 ? configuration_ : static_cast<uint32_t>(args->index);
        sensor->PDAFInfoGet(index, reinterpret_cast<PDAF::Sensor*>(args->sensor));
      }
      return true;
    }
    case ic_cmd::CreateNewConfig::code: {
      const auto* args = ArgsOf<ic_cmd::CreateNewConfig>(length, record);
      if (args == nullptr) {
        Refuse(1);
      } else if (sensor != nullptr) {
        sensor->CreateNewConfig(args->index, args->values[0], args->values[1], args->values[2],
                                args->values[3]);
      }
      return true;
    }
    case ic_cmd::SensorHdrRatioSet::code: {
      const auto* args = ArgsOf<ic_cmd::SensorHdrRatioSet>(length, record);
      if (args == nullptr) {
        Refuse(1);
      } else if (meta_ != nullptr && sensor != nullptr) {
        sAEMetaData* update = &manualRecord_;
        *update = meta_->ae;
        update->hdrRatio = args->value;
        update->flags = kHdrRatioRequest;
        if (ManualRecordEnque(update) != 0) {
          Refuse(-1);
        }
      }
      return true;
    }
    case ic_cmd::MetaDataNVMEnable::code: {
      const auto* args = ArgsOf<ic_cmd::MetaDataNVMEnable>(length, record);
      if (args == nullptr) {
        Refuse(1);
      } else if (args->value && sensor != nullptr) {
        carryNvm_ = true;
        carryNvmBytes_ = static_cast<uint16_t>(sensor->NVMDataSizeGet());
      } else if (!args->value) {
        carryNvm_ = false;
        carryNvmBytes_ = 0;
      }
      return true;
    }
    case ic_cmd::Zoom1xFESCropSet::code:
      if (const auto* args = ArgsOf<ic_cmd::Zoom1xFESCropSet>(length, record)) {
        fesCrop1x_ = *args;
      } else {
        Refuse(1);
      }
      return true;
    case ic_cmd::FSCLSizeSet::code:
      if (const auto* args = ArgsOf<ic_cmd::FSCLSizeSet>(length, record)) {
        fsclRect_ = args->rect;
        fsclSize_ = uint32_t{args->width} | uint32_t{args->height} << 16;
        zoom_.fesCrop = args->rect;
        zoom_.fesOutputWidth = args->width;
        zoom_.fesOutputHeight = args->height;
        // The next frame takes them as its front-end crop and output size.
        zoom_.partChanged[kZoomPartFesCrop] = 1;
      } else {
        Refuse(1);
      }
      return true;
    case ic_cmd::ProcWindowSizeSet::code: {
      const auto* args = ArgsOf<ic_cmd::ProcWindowSizeSet>(length, record);
      if (args == nullptr || !CmdProcWindowSizeSet(args->window, args->rect, args->size)) {
        Refuse(1);
      }
      return true;
    }
    default:
      return false;
  }
}

bool CImageCaptureCore::CmdProcWindowSizeSet(uint32_t type, const sBTRect* rect,
                                             const sRectSize* size) {
  constexpr uint32_t kInput = 0;
  constexpr uint32_t kLastOutput = 3;
  constexpr uint32_t kFes = 4;
  constexpr uint32_t kLast = 6;
  if (type > kLast) {
    return false;
  }
  auto take = [](auto* to, const auto* from) {
    if (from != nullptr) {
      *to = *from;
    }
  };
  if (type == kInput) {
    take(&procWindows_.inputCrop, rect);
    take(&procWindows_.inputSize, size);
  } else if (type <= kLastOutput) {
    sProcOutput& output = procWindows_.outputs[type - 1];
    take(&output.rect, rect);
    if (size != nullptr) {
      // A new size starts the output again: no offset, scaled straight to it.
      output.size = *size;
      output.offset = {};
      output.scaled = output.final = *size;
    }
  } else if (type == kFes) {
    take(&procWindows_.fesRect, rect);
    take(&procWindows_.fesSize, size);
  } else {
    take(&procWindows_.rects[type - kFes - 1], rect);
  }
  return true;
}

}  // namespace irisk
