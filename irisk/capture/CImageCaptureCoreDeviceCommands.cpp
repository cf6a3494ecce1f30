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
#include "irisk/capture/immediate_rows.h"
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
  using C = CImageCaptureCore;
  static constexpr sImmediateRow kRows[] = {
      ImmediateRow<ic_cmd::InfoGet, &C::CmdInfoGet>(),
      ImmediateRow<ic_cmd::DeviceNVMGet, &C::CmdDeviceNVMGet>(),
      ImmediateRow<ic_cmd::NVStorageInfoGet, &C::CmdNVStorageInfoGet>(),
      ImmediateRow<ic_cmd::ModuleSerialNumReload, &C::CmdModuleSerialNumReload>(),
      ImmediateRow<ic_cmd::DeviceNVMReload, &C::CmdDeviceNVMReload>(),
      ImmediateRow<ic_cmd::LEDTorchSet, &C::CmdLEDTorchSet>(),
      ImmediateRow<ic_cmd::LEDTurnOff, &C::TorchOff>(),
      ImmediateRow<ic_cmd::LEDTorchManualSet, &C::CmdLEDTorchManualSet>(),
      ImmediateRow<ic_cmd::LEDTorchColorModeSet, &C::CmdLEDTorchColorModeSet>(),
      ImmediateRow<ic_cmd::ProjectorChangeOTPPage, &C::CmdProjectorChangeOTPPage>(),
      ImmediateRow<ic_cmd::ProjectorEnableTestMode, &C::CmdProjectorEnableTestMode>(),
      ImmediateRow<ic_cmd::LEDColorConfigParamsSet, &C::CmdLEDColorConfigParamsSet>(),
      ImmediateRow<ic_cmd::LEDLumaConfigParamsSet, &C::CmdLEDLumaConfigParamsSet>(),
      ImmediateRow<ic_cmd::LEDPerModuleCalibDataSet, &C::CmdLEDPerModuleCalibDataSet>(),
      ImmediateRow<ic_cmd::ExternalStrobeParamGet, &C::CmdExternalStrobeParamGet>(),
      ImmediateRow<ic_cmd::ExternalStrobeParamSet, &C::CmdExternalStrobeParamSet>(),
      ImmediateRow<ic_cmd::StatusLEDBrightnessManSet, &C::CmdStatusLEDBrightnessManSet>(),
      ImmediateRow<ic_cmd::StatusLEDBrightnessManGet, &C::CmdStatusLEDBrightnessManGet>(),
      ImmediateRow<ic_cmd::StatusLEDDebugSet, &C::CmdStatusLEDDebugSet>(),
      ImmediateRow<ic_cmd::PowerSupplyInfoGet, &C::CmdPowerSupplyInfoGet>(),
      ImmediateRow<ic_cmd::SensorCurrentMipiFreqGet, &C::CmdSensorCurrentMipiFreqGet>(),
      ImmediateRow<ic_cmd::SensorCurrentMipiFrequencyTotalGet,
                   &C::CmdSensorCurrentMipiFrequencyTotalGet>(),
      ImmediateRow<ic_cmd::SensorCurrentChargePumpFreqGet, &C::CmdSensorCurrentChargePumpFreqGet>(),
      ImmediateRow<ic_cmd::SensorCurrentChargePumpFrequencyTotalGet,
                   &C::CmdSensorCurrentChargePumpFrequencyTotalGet>(),
      ImmediateRow<ic_cmd::SensorCurrentAgileFreqArrayGet, &C::CmdSensorCurrentAgileFreqArrayGet>(),
      ImmediateRow<ic_cmd::SensorAgileFreqArrayTotalGet, &C::CmdSensorAgileFreqArrayTotalGet>(),
      ImmediateRow<ic_cmd::SensorCurrentPixFreqGet, &C::CmdSensorCurrentPixFreqGet>(),
      ImmediateRow<ic_cmd::SensorFPDCGet, &C::CmdSensorFPDCGet>(),
      ImmediateRow<ic_cmd::SensorPublicKey, &C::CmdSensorPublicKey>(),
      ImmediateRow<ic_cmd::PDAFInfoGet, &C::CmdPDAFInfoGet>(),
      ImmediateRow<ic_cmd::CreateNewConfig, &C::CmdCreateNewConfig>(),
      ImmediateRow<ic_cmd::SensorHdrRatioSet, &C::CmdSensorHdrRatioSet>(),
      ImmediateRow<ic_cmd::MetaDataNVMEnable, &C::CmdMetaDataNVMEnable>(),
      ImmediateRow<ic_cmd::Zoom1xFESCropSet, &C::CmdZoom1xFESCropSet>(),
      ImmediateRow<ic_cmd::FSCLSizeSet, &C::CmdFSCLSizeSet>(),
      ImmediateRow<ic_cmd::ProcWindowSizeSet, &C::CmdProcWindowTake>(),
  };
  return ImmediateRowRun(kRows, std::size(kRows), type, length, record);
}

void CImageCaptureCore::CmdInfoGet(ic_cmd::InfoGet::Arguments& args) {
  if (args.value == nullptr) {
    Refuse(1);
    return;
  }
  // The frames' own values: no device is asked.
  sCICInfo& info = *args.value;
  info = {};
  info.frameCount = static_cast<uint32_t>(std::max(frameNumber_, 0));
  if (meta_ != nullptr) {
    info.frameRate = meta_->frameRate;
    info.exposureTimeUs = meta_->ae.exposureTimeUs;
    info.analogGain = meta_->ae.analogGain;
  }
}

void CImageCaptureCore::CmdDeviceNVMGet(ic_cmd::DeviceNVMGet::Arguments& args) {
  if (args.buffer == nullptr && args.capacity != 0) {
    Refuse(1);
    return;
  }
  // The length word brings the offset and takes back the bytes read.
  const auto offset = static_cast<uint32_t>(args.length);
  args.length = 0;
  const CCameraRailsForRead rails(channel_, powered_);
  const int64_t read = DeviceNvmRead(static_cast<uint32_t>(args.device), offset, args.buffer,
                                     static_cast<uint32_t>(args.capacity));
  args.length = read > 0 ? static_cast<uint64_t>(read) : 0;
}

void CImageCaptureCore::CmdNVStorageInfoGet(ic_cmd::NVStorageInfoGet::Arguments& args) {
  if (args.value == nullptr) {
    Refuse(1);
    return;
  }
  // What the module's memory and its sections hold, from the copies that discovery made.
  NvmStorageReport(nvStorage_, nvmSections_, displayAls_, args.value);
}

void CImageCaptureCore::CmdModuleSerialNumReload(ic_cmd::ModuleSerialNumReload::Arguments& args) {
  // Acknowledging it with nothing filled in would tell the host that every source was read and
  // held an empty serial.
  if (args.value == nullptr) {
    Refuse(1);
    return;
  }
  ModuleSerialNumbersFill(Sensor(), nvStorage_ != nullptr && nvmSections_.serialNumber != nullptr,
                          args.value);
}

void CImageCaptureCore::CmdDeviceNVMReload(ic_cmd::DeviceNVMReload::Arguments& args) {
  CImageSensor* sensor = Sensor();
  auto* strobe = static_cast<CStrobeDriver*>(devices_[kDeviceStrobe]);
  const CCameraRailsForRead rails(channel_, powered_);
  if (sensor != nullptr) {
    sensor->Reset();
  }
  if (static_cast<uint32_t>(args.device) != kNvmSensor || sensor == nullptr) {
    NoDevice(sensor == nullptr ? "%s: There is no sensor" : "%s: There is no device");
    return;
  }
  const uint32_t size = sensor->NVMDataSizeGet();
  if (NvmOffsetInside(args.first, size)) {
    sensor->NVMDataGet(static_cast<uint32_t>(args.first), nullptr,
                       static_cast<uint32_t>(std::min<uint64_t>(args.second, size - args.first)),
                       true);
  }
  if (strobe != nullptr && IsProjectorType(strobe->GetLEDType())) {
    vrm::CLogger::Print("%s: reload Fenn and Brimsel NVMs\n", Name());
    strobe->ReloadStrobeSN();
  }
}

void CImageCaptureCore::CmdPowerSupplyInfoGet(ic_cmd::PowerSupplyInfoGet::Arguments& args) {
  if (args.info == nullptr) {
    Refuse(1);
    return;
  }
  PowerSupplyReport(args.info);
}

void CImageCaptureCore::CmdSensorCurrentMipiFreqGet(
    ic_cmd::SensorCurrentMipiFreqGet::Arguments& args) {
  SensorAnswer(args.value,
               [](CImageSensor& sensor, auto& r) { r.frequency = sensor.MipiFreqIndexGet(); });
}

void CImageCaptureCore::CmdSensorCurrentMipiFrequencyTotalGet(
    ic_cmd::SensorCurrentMipiFrequencyTotalGet::Arguments& args) {
  SensorAnswer(args.value,
               [](CImageSensor& sensor, auto& r) { r.total = sensor.MipiFreqCountGet(); });
}

void CImageCaptureCore::CmdSensorCurrentChargePumpFreqGet(
    ic_cmd::SensorCurrentChargePumpFreqGet::Arguments& args) {
  SensorAnswer(args.value,
               [](CImageSensor& sensor, auto& r) { r.frequency = sensor.ChargePumpIndexGet(); });
}

void CImageCaptureCore::CmdSensorCurrentChargePumpFrequencyTotalGet(
    ic_cmd::SensorCurrentChargePumpFrequencyTotalGet::Arguments& args) {
  SensorAnswer(args.value,
               [](CImageSensor& sensor, auto& r) { r.total = sensor.ChargePumpCountGet(); });
}

void CImageCaptureCore::CmdSensorCurrentAgileFreqArrayGet(
    ic_cmd::SensorCurrentAgileFreqArrayGet::Arguments& args) {
  SensorAnswer(args.value,
               [](CImageSensor& sensor, auto& r) { r.index = sensor.AgileFreqIndexGet(); });
}

void CImageCaptureCore::CmdSensorAgileFreqArrayTotalGet(
    ic_cmd::SensorAgileFreqArrayTotalGet::Arguments& args) {
  vrm::CLogger::Print("%s:  CIC_CMD_SENSOR_AGILE_CURRENT_FREQUENCY_ARRAY_TOTAL_GET  LINE:%d\n",
                      Name(), __LINE__);
  SensorAnswer(args.value,
               [](CImageSensor& sensor, auto& r) { r.total = sensor.AgileFreqCountGet(); });
}

void CImageCaptureCore::CmdSensorCurrentPixFreqGet(
    ic_cmd::SensorCurrentPixFreqGet::Arguments& args) {
  SensorAnswer(args.value,
               [](CImageSensor& sensor, auto& r) { r.frequency = sensor.PixFreqIndexGet(); });
}

void CImageCaptureCore::CmdSensorFPDCGet(ic_cmd::SensorFPDCGet::Arguments& args) {
  SensorAnswer(args.value,
               [](CImageSensor& sensor, sCIspCmdChSensorFPDCGet& r) { sensor.FPDCGet(&r); });
}

void CImageCaptureCore::CmdSensorPublicKey(ic_cmd::SensorPublicKey::Arguments& args) {
  if (CImageSensor* sensor = Sensor()) {
    SensorKeyExchange(sensor, args);
  }
}

void CImageCaptureCore::CmdPDAFInfoGet(ic_cmd::PDAFInfoGet::Arguments& args) {
  CImageSensor* sensor = Sensor();
  if (sensor == nullptr) {
    std::memset(args.sensor, 0, sizeof args.sensor);
    return;
  }
  const uint32_t index = args.index < 0 ? configuration_ : static_cast<uint32_t>(args.index);
  sensor->PDAFInfoGet(index, reinterpret_cast<PDAF::Sensor*>(args.sensor));
}

void CImageCaptureCore::CmdCreateNewConfig(ic_cmd::CreateNewConfig::Arguments& args) {
  if (CImageSensor* sensor = Sensor()) {
    sensor->CreateNewConfig(args.index, args.values[0], args.values[1], args.values[2],
                            args.values[3]);
  }
}

void CImageCaptureCore::CmdSensorHdrRatioSet(ic_cmd::SensorHdrRatioSet::Arguments& args) {
  if (meta_ == nullptr || Sensor() == nullptr) {
    return;
  }
  sAEMetaData* update = &manualRecord_;
  *update = meta_->ae;
  update->hdrRatio = args.value;
  update->flags = kHdrRatioRequest;
  if (ManualRecordEnque(update) != 0) {
    Refuse(-1);
  }
}

void CImageCaptureCore::CmdMetaDataNVMEnable(ic_cmd::MetaDataNVMEnable::Arguments& args) {
  CImageSensor* sensor = Sensor();
  if (args.value && sensor != nullptr) {
    carryNvm_ = true;
    carryNvmBytes_ = static_cast<uint16_t>(sensor->NVMDataSizeGet());
  } else if (!args.value) {
    carryNvm_ = false;
    carryNvmBytes_ = 0;
  }
}

void CImageCaptureCore::CmdZoom1xFESCropSet(ic_cmd::Zoom1xFESCropSet::Arguments& args) {
  fesCrop1x_ = args;
}

void CImageCaptureCore::CmdFSCLSizeSet(ic_cmd::FSCLSizeSet::Arguments& args) {
  fsclRect_ = args.rect;
  fsclSize_ = uint32_t{args.width} | uint32_t{args.height} << 16;
  zoom_.fesCrop = args.rect;
  zoom_.fesOutputWidth = args.width;
  zoom_.fesOutputHeight = args.height;
  // The next frame takes them as its front-end crop and output size.
  zoom_.partChanged[kZoomPartFesCrop] = 1;
}

void CImageCaptureCore::CmdProcWindowTake(ic_cmd::ProcWindowSizeSet::Arguments& args) {
  if (!CmdProcWindowSizeSet(args.window, args.rect, args.size)) {
    Refuse(1);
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
