// The image sensor's device commands: its state and temperature, custom register settings, defect
// table, module shading, keys, fixed-pattern coefficients, HDR ratio, binning, phase-detection
// layout, sideband, new configurations, power, output level, validation, serial numbers and the
// rotation of its image. Each runs at once in the filter's task and answers through its record;
// without a sensor each answers as its record says and changes nothing.

#include <cmath>
#include <cstring>

#include "base/arithmetic.h"
#include "irisk/bases/CImageSensor.h"
#include "irisk/bases/proxies/ic_commands.h"
#include "irisk/capture/capture_devices.h"
#include "irisk/capture/gen6/CImageCaptureQuil.h"
#include "irisk/capture/gen6/quil_args.h"
#include "irisk/capture/gen6/quil_command_rows.h"
#include "irisk/drivers/board/CPowerSupply.h"
#include "irisk/records/ae_metadata.h"
#include "irisk/records/capture_info.h"
#include "irisk/records/capture_replies.h"
#include "irisk/records/frame_metadata.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"

namespace irisk {
namespace {

constexpr int kMissingDeviceLevel = 10;  // the missing-device messages, from this debug level
constexpr uint8_t kNoFrameCount = 0xFF;
constexpr uint16_t kHdrRatioRequest = 30;  // the request bits of an HDR-ratio change
constexpr size_t kFpdcClearedBytes = 108;  // the two words and the 100 data bytes

}  // namespace

bool CImageCaptureQuil::CmdSensorDevice(uint64_t code, uint64_t size, void* args, int* status) {
  using Q = CImageCaptureQuil;
  static constexpr sQuilCommandRow kRows[] = {
      QuilCommandRow<ic_cmd::InfoGet, &Q::CmdInfoGet>(),
      QuilCommandRow<ic_cmd::SensorCustomSettingsSet, &Q::CmdSensorCustomSettingsSet>(),
      QuilCommandRow<ic_cmd::SensorTemperatureGet, &Q::CmdSensorTemperatureGet>(),
      QuilCommandRow<ic_cmd::SensorFrameCntGet, &Q::CmdSensorFrameCntGet>(),
      QuilCommandRow<ic_cmd::SensorDefectTableGet, &Q::CmdSensorDefectTableGet>(),
      QuilCommandRow<ic_cmd::SensorPerModuleLSCInfoGet, &Q::CmdSensorPerModuleLSCInfoGet>(),
      QuilCommandRow<ic_cmd::SensorPerModuleLSCGet, &Q::CmdSensorPerModuleLSCGet>(),
      QuilCommandRow<ic_cmd::SensorPublicKey, &Q::CmdSensorPublicKey>(),
      QuilCommandRow<ic_cmd::SensorFPDCGet, &Q::CmdSensorFPDCGet>(),
      QuilCommandRow<ic_cmd::SensorHdrRatioSet, &Q::CmdSensorHdrRatioSet>(),
      QuilCommandRow<ic_cmd::SensorBinningModeSet, &Q::CmdSensorBinningModeSet>(),
      QuilCommandRow<ic_cmd::SensorBinningModeSupportGet, &Q::CmdSensorBinningModeSupportGet>(),
      QuilCommandRow<ic_cmd::PDAFInfoGet, &Q::CmdPDAFInfoGet>(),
      QuilCommandRow<ic_cmd::SensorEnableSideband, &Q::CmdSensorEnableSideband>(),
      QuilCommandRow<ic_cmd::CreateNewConfig, &Q::CmdCreateNewConfig>(),
      QuilCommandRow<ic_cmd::SensorPowerOffCmd, &Q::SensorPowerOff>(),
      QuilCommandRow<ic_cmd::SensorPowerOnCmd, &Q::SensorPowerOn>(),
      QuilCommandRow<ic_cmd::SensorHsOutputLevelSet, &Q::CmdSensorHsOutputLevelSet>(),
      QuilCommandRow<ic_cmd::SensorValidateConfig, &Q::CmdSensorValidateConfig>(),
      QuilCommandRow<ic_cmd::ModuleSerialNumReload, &Q::CmdModuleSerialNumReload>(),
      QuilCommandRow<ic_cmd::ImageRotationCorrectionGet, &Q::CmdImageRotationCorrectionGet>(),
  };
  return QuilCommandRun(kRows, *this, code, size, args, status);
}

void CImageCaptureQuil::NoSensorReport() const {
  if (DbgLevel() >= kMissingDeviceLevel) {
    vrm::CLogger::Print("%s: There is no sensor", Name());
  }
}

void CImageCaptureQuil::CmdInfoGet(ic_cmd::InfoGet::Arguments& a, int* status) {
  if (a.value == nullptr) {
    *status = -1;
    return;
  }
  sCICInfo& info = *a.value;
  info = {};
  if (sensor_ == nullptr) {
    NoSensorReport();
    return;
  }
  info.frameCount = outputFrames_;
  info.frameRate = currentFrameRate_;
  if (meta_ != nullptr) {
    info.exposureTimeUs = meta_->ae.exposureTimeUs;
    info.analogGain = meta_->ae.analogGain;
    info.sensorDigitalGain = meta_->ae.sensorDigitalGain;
    info.ispGain = meta_->ae.ispGain;
  }
}

void CImageCaptureQuil::CmdSensorCustomSettingsSet(ic_cmd::SensorCustomSettingsSet::Arguments& a,
                                                   int* status) {
  if (a.count != 0 && (a.registers == nullptr || a.values == nullptr)) {
    *status = -1;
  } else if (sensor_ != nullptr) {
    sensor_->CustomSettingsSet(a.count, a.registers, a.values);
  }
}

void CImageCaptureQuil::CmdSensorTemperatureGet(ic_cmd::SensorTemperatureGet::Arguments& a,
                                                int* status) {
  if (a.value == nullptr) {
    *status = -1;
    return;
  }
  a.value->degrees = -1;
  // Whole degrees towards zero, and the rest in 1/32768 of a degree; a reading that is no number
  // leaves the preset.
  if (const float degrees = sensor_ != nullptr ? sensor_->SensorTemperatureReadGet() : NAN;
      std::isfinite(degrees)) {
    const auto whole = base::SaturatingCast<int32_t>(degrees);
    a.value->degrees = whole;
    a.value->fraction =
        base::SaturatingCast<int16_t>((degrees - static_cast<float>(whole)) * 32768.0f);
  }
}

void CImageCaptureQuil::CmdSensorFrameCntGet(ic_cmd::SensorFrameCntGet::Arguments& a, int* status) {
  if (a.value == nullptr) {
    *status = -1;
    return;
  }
  a.value->count =
      sensor_ != nullptr ? static_cast<uint8_t>(sensor_->GetFrameCount()) : kNoFrameCount;
}

void CImageCaptureQuil::CmdSensorDefectTableGet(ic_cmd::SensorDefectTableGet::Arguments& a, int*) {
  if (sensor_ == nullptr) {
    if (a.info != nullptr) {
      *a.info = {};
    }
    return;
  }
  sensor_->StaticDefectTableGet(a.index, a.info, &a.result, a.data);
  if (a.flag && a.info != nullptr) {
    UpdateDPCForSIFBinning(a.info);
  }
}

void CImageCaptureQuil::CmdSensorPerModuleLSCInfoGet(
    ic_cmd::SensorPerModuleLSCInfoGet::Arguments& a, int*) {
  if (sensor_ == nullptr) {
    NoSensorReport();
  } else {
    sensor_->PerModuleLSCInfoGet(a.first, a.second, a.third);
  }
}

void CImageCaptureQuil::CmdSensorPerModuleLSCGet(ic_cmd::SensorPerModuleLSCGet::Arguments& a,
                                                 int*) {
  if (sensor_ == nullptr) {
    NoSensorReport();
  } else {
    sensor_->PerModuleLSCGet(a.first, a.second, a.third, a.fourth);
  }
}

void CImageCaptureQuil::CmdSensorPublicKey(ic_cmd::SensorPublicKey::Arguments& a, int*) {
  if (sensor_ != nullptr) {
    SensorKeyExchange(a);
  }
}

void CImageCaptureQuil::CmdSensorFPDCGet(ic_cmd::SensorFPDCGet::Arguments& a, int* status) {
  if (a.value == nullptr) {
    *status = -1;
  } else if (sensor_ == nullptr) {
    std::memset(a.value, 0, kFpdcClearedBytes);
    NoSensorReport();
  } else {
    // A failed query leaves the record as the sensor wrote it.
    sensor_->FPDCGet(a.value);
  }
}

void CImageCaptureQuil::CmdSensorHdrRatioSet(ic_cmd::SensorHdrRatioSet::Arguments& a, int*) {
  if (meta_ == nullptr) {
    return;
  }
  sAEMetaData record = meta_->ae;
  record.hdrRatio = a.value;
  record.flags = kHdrRatioRequest;
  AEUpdateSplitAndEnque(&record, false, nullptr, nullptr, nullptr);
}

void CImageCaptureQuil::CmdSensorBinningModeSet(ic_cmd::SensorBinningModeSet::Arguments& a, int*) {
  if (sensor_ != nullptr) {
    sensor_->SetBinningMode(a.value);
  }
}

void CImageCaptureQuil::CmdSensorBinningModeSupportGet(
    ic_cmd::SensorBinningModeSupportGet::Arguments& a, int* status) {
  if (a.supported == nullptr) {
    *status = -1;
  } else if (sensor_ != nullptr) {
    sensor_->BinningModeSupportGet(a.mode, a.supported);
  }
}

void CImageCaptureQuil::CmdPDAFInfoGet(ic_cmd::PDAFInfoGet::Arguments& a, int*) {
  if (sensor_ == nullptr) {
    std::memset(a.sensor, 0, sizeof a.sensor);
    return;
  }
  const uint32_t index = a.index < 0 ? configuration_ : static_cast<uint32_t>(a.index);
  sensor_->PDAFInfoGet(index, reinterpret_cast<PDAF::Sensor*>(a.sensor));
}

void CImageCaptureQuil::CmdSensorEnableSideband(ic_cmd::SensorEnableSideband::Arguments& a, int*) {
  if (sensor_ != nullptr) {
    sensor_->SidebandDisable(a.value == 0 ? 1 : 0);
  }
}

void CImageCaptureQuil::CmdCreateNewConfig(ic_cmd::CreateNewConfig::Arguments& a, int*) {
  if (sensor_ != nullptr) {
    sensor_->CreateNewConfig(a.index, a.values[0], a.values[1], a.values[2], a.values[3]);
  }
}

void CImageCaptureQuil::CmdSensorHsOutputLevelSet(ic_cmd::SensorHsOutputLevelSet::Arguments& a,
                                                  int*) {
  if (sensor_ != nullptr) {
    a.result = sensor_->SensorHsOutputLevelSet(a.level) != 0 ? 1 : 0;
  }
}

void CImageCaptureQuil::CmdSensorValidateConfig(ic_cmd::SensorValidateConfig::Arguments& a, int*) {
  if (sensor_ == nullptr) {
    a.value = 0;
    return;
  }
  const CTemporaryRails rails(channel_, {kRailSensor});
  a.value = static_cast<uint32_t>(sensor_->ValidateConfig());
}

void CImageCaptureQuil::CmdModuleSerialNumReload(ic_cmd::ModuleSerialNumReload::Arguments& a,
                                                 int* status) {
  if (a.value == nullptr) {
    *status = -1;
    return;
  }
  ModuleSerialNumbers(a.value);
}

void CImageCaptureQuil::CmdImageRotationCorrectionGet(
    ic_cmd::ImageRotationCorrectionGet::Arguments& a, int* status) {
  if (a.value == nullptr) {
    *status = -1;
    return;
  }
  *a.value = {};
  if (sensor_ != nullptr) {
    sensor_->ImageRotationCorrectionGet(a.value);
  }
}

void CImageCaptureQuil::SensorKeyExchange(const sICSensorPublicKeyArgs& a) {
  // `first` reads, else writes; `second` names the attestation key, else the public one.
  if (!a.first) {
    if (a.second) {
      sensor_->AttestKeySet(a.key, a.keyLength != nullptr ? *a.keyLength : 0);
    } else {
      sensor_->PublicKeySet(a.key, a.keyLength != nullptr ? *a.keyLength : 0, a.size, a.signature,
                            a.value);
    }
    return;
  }
  // A read may need the sensor powered for its length.
  const bool powerUp = !sensorPowered_ && (sensor_->IsExternalNVMDataLoaded(0, 0) || a.second);
  if (powerUp) {
    SensorPowerOn();
  }
  const uint32_t room = a.keyLength != nullptr ? *a.keyLength : 0;
  const int length = a.second ? sensor_->AttestKeyGet(a.key, room, a.signature, a.value)
                              : sensor_->PublicKeyGet(a.key, room, a.signature, a.value);
  if (a.keyLength != nullptr) {
    *a.keyLength = static_cast<uint32_t>(length);
  }
  if (powerUp) {
    SensorPowerOff();
  }
}

void CImageCaptureQuil::ModuleSerialNumbers(sCICModSerialNumber* record) {
  ModuleSerialNumbersFill(sensor_, nvStorage_ != nullptr && serialNumber_ != nullptr, record);
}

}  // namespace irisk
