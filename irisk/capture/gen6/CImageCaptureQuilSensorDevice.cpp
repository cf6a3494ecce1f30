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
#include "irisk/drivers/board/CPowerSupply.h"
#include "irisk/records/ae_metadata.h"
#include "irisk/records/capture_info.h"
#include "irisk/records/capture_replies.h"
#include "irisk/records/frame_metadata.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"

namespace irisk {

using quil::ArgsOf;

namespace {

constexpr int kMissingDeviceLevel = 10;  // the missing-device messages, from this debug level
constexpr uint8_t kNoFrameCount = 0xFF;
constexpr uint16_t kHdrRatioRequest = 30;  // the request bits of an HDR-ratio change
constexpr size_t kFpdcClearedBytes = 108;  // the two words and the 100 data bytes

}  // namespace

bool CImageCaptureQuil::CmdSensorDevice(uint64_t code, uint64_t size, void* args, int* status) {
  // The sensor's absence, logged from the missing-device level as "%s: There is no sensor".
  auto noSensor = [&]() {
    if (DbgLevel() >= kMissingDeviceLevel) {
      vrm::CLogger::Print("%s: There is no sensor", Name());
    }
  };
  switch (code) {
    case ic_cmd::InfoGet::code:
      if (const auto* a = ArgsOf<ic_cmd::InfoGet>(size, args);
          a != nullptr && a->value != nullptr) {
        sCICInfo& info = *a->value;
        info = {};
        if (sensor_ == nullptr) {
          noSensor();
          return true;
        }
        info.frameCount = outputFrames_;
        info.frameRate = currentFrameRate_;
        if (meta_ != nullptr) {
          info.exposureTimeUs = meta_->ae.exposureTimeUs;
          info.analogGain = meta_->ae.analogGain;
          info.sensorDigitalGain = meta_->ae.sensorDigitalGain;
          info.ispGain = meta_->ae.ispGain;
        }
      } else {
        *status = -1;
      }
      return true;
    case ic_cmd::SensorCustomSettingsSet::code:
      if (const auto* a = ArgsOf<ic_cmd::SensorCustomSettingsSet>(size, args);
          a == nullptr || (a->count != 0 && (a->registers == nullptr || a->values == nullptr))) {
        *status = -1;
      } else if (sensor_ != nullptr) {
        sensor_->CustomSettingsSet(a->count, a->registers, a->values);
      }
      return true;
    case ic_cmd::SensorTemperatureGet::code:
      if (const auto* a = ArgsOf<ic_cmd::SensorTemperatureGet>(size, args);
          a != nullptr && a->value != nullptr) {
        a->value->degrees = -1;
        // Whole degrees towards zero, and the rest in 1/32768 of a degree; a reading that is no
        // number leaves the preset.
        if (const float degrees = sensor_ != nullptr ? sensor_->SensorTemperatureReadGet() : NAN;
            std::isfinite(degrees)) {
          const auto whole = base::SaturatingCast<int32_t>(degrees);
          a->value->degrees = whole;
          a->value->fraction =
              base::SaturatingCast<int16_t>((degrees - static_cast<float>(whole)) * 32768.0f);
        }
      } else {
        *status = -1;
      }
      return true;
    case ic_cmd::SensorFrameCntGet::code:
      if (const auto* a = ArgsOf<ic_cmd::SensorFrameCntGet>(size, args);
          a != nullptr && a->value != nullptr) {
        a->value->count =
            sensor_ != nullptr ? static_cast<uint8_t>(sensor_->GetFrameCount()) : kNoFrameCount;
      } else {
        *status = -1;
      }
      return true;
    case ic_cmd::SensorDefectTableGet::code:
      if (auto* a = ArgsOf<ic_cmd::SensorDefectTableGet>(size, args); a == nullptr) {
        *status = -1;
      } else if (sensor_ == nullptr) {
        if (a->info != nullptr) {
          *a->info = {};
        }
      } else {
        sensor_->StaticDefectTableGet(a->index, a->info, &a->result, a->data);
        if (a->flag && a->info != nullptr) {
          UpdateDPCForSIFBinning(a->info);
        }
      }
      return true;
    case ic_cmd::SensorPerModuleLSCInfoGet::code:
      if (const auto* a = ArgsOf<ic_cmd::SensorPerModuleLSCInfoGet>(size, args); a == nullptr) {
        *status = -1;
      } else if (sensor_ == nullptr) {
        noSensor();
      } else {
        sensor_->PerModuleLSCInfoGet(a->first, a->second, a->third);
      }
      return true;
    case ic_cmd::SensorPerModuleLSCGet::code:
      if (const auto* a = ArgsOf<ic_cmd::SensorPerModuleLSCGet>(size, args); a == nullptr) {
        *status = -1;
      } else if (sensor_ == nullptr) {
        noSensor();
      } else {
        sensor_->PerModuleLSCGet(a->first, a->second, a->third, a->fourth);
      }
      return true;
    case ic_cmd::SensorPublicKey::code:
      if (const auto* a = ArgsOf<ic_cmd::SensorPublicKey>(size, args); a == nullptr) {
        *status = -1;
      } else if (sensor_ != nullptr) {
        SensorKeyExchange(*a);
      }
      return true;
    case ic_cmd::SensorFPDCGet::code:
      if (const auto* a = ArgsOf<ic_cmd::SensorFPDCGet>(size, args);
          a == nullptr || a->value == nullptr) {
        *status = -1;
      } else if (sensor_ == nullptr) {
        std::memset(a->value, 0, kFpdcClearedBytes);
        noSensor();
      } else {
        // A failed query leaves the record as the sensor wrote it.
        sensor_->FPDCGet(a->value);
      }
      return true;
    case ic_cmd::SensorHdrRatioSet::code:
      if (const auto* a = ArgsOf<ic_cmd::SensorHdrRatioSet>(size, args); a == nullptr) {
        *status = -1;
      } else if (meta_ != nullptr) {
        sAEMetaData record = meta_->ae;
        record.hdrRatio = a->value;
        record.flags = kHdrRatioRequest;
        AEUpdateSplitAndEnque(&record, false, nullptr, nullptr, nullptr);
      }
      return true;
    case ic_cmd::SensorBinningModeSet::code:
      if (const auto* a = ArgsOf<ic_cmd::SensorBinningModeSet>(size, args); a == nullptr) {
        *status = -1;
      } else if (sensor_ != nullptr) {
        sensor_->SetBinningMode(a->value);
      }
      return true;
    case ic_cmd::SensorBinningModeSupportGet::code:
      if (const auto* a = ArgsOf<ic_cmd::SensorBinningModeSupportGet>(size, args);
          a == nullptr || a->supported == nullptr) {
        *status = -1;
      } else if (sensor_ != nullptr) {
        sensor_->BinningModeSupportGet(a->mode, a->supported);
      }
      return true;
    case ic_cmd::PDAFInfoGet::code:
      if (auto* a = ArgsOf<ic_cmd::PDAFInfoGet>(size, args); a == nullptr) {
        *status = -1;
      } else if (sensor_ == nullptr) {
        std::memset(a->sensor, 0, sizeof a->sensor);
      } else {
        const uint32_t index = a->index < 0 ? configuration_ : static_cast<uint32_t>(a->index);
        sensor_->PDAFInfoGet(index, reinterpret_cast<PDAF::Sensor*>(a->sensor));
      }
      return true;
    case ic_cmd::SensorEnableSideband::code:
      if (const auto* a = ArgsOf<ic_cmd::SensorEnableSideband>(size, args); a == nullptr) {
        *status = -1;
      } else if (sensor_ != nullptr) {
        sensor_->SidebandDisable(a->value == 0 ? 1 : 0);
      }
      return true;
    case ic_cmd::CreateNewConfig::code:
      if (const auto* a = ArgsOf<ic_cmd::CreateNewConfig>(size, args); a == nullptr) {
        *status = -1;
      } else if (sensor_ != nullptr) {
        sensor_->CreateNewConfig(a->index, a->values[0], a->values[1], a->values[2], a->values[3]);
      }
      return true;
    case ic_cmd::SensorPowerOffCmd::code:
      SensorPowerOff();
      return true;
    case ic_cmd::SensorPowerOnCmd::code:
      SensorPowerOn();
      return true;
    case ic_cmd::SensorHsOutputLevelSet::code:
      if (auto* a = ArgsOf<ic_cmd::SensorHsOutputLevelSet>(size, args); a == nullptr) {
        *status = -1;
      } else if (sensor_ != nullptr) {
        a->result = sensor_->SensorHsOutputLevelSet(a->level) != 0 ? 1 : 0;
      }
      return true;
    case ic_cmd::SensorValidateConfig::code:
      if (auto* a = ArgsOf<ic_cmd::SensorValidateConfig>(size, args); a == nullptr) {
        *status = -1;
      } else if (sensor_ == nullptr) {
        a->value = 0;
      } else {
        const CTemporaryRails rails(channel_, {kRailSensor});
        a->value = static_cast<uint32_t>(sensor_->ValidateConfig());
      }
      return true;
    case ic_cmd::ModuleSerialNumReload::code:
      if (const auto* a = ArgsOf<ic_cmd::ModuleSerialNumReload>(size, args);
          a != nullptr && a->value != nullptr) {
        ModuleSerialNumbers(a->value);
      } else {
        *status = -1;
      }
      return true;
    case ic_cmd::ImageRotationCorrectionGet::code:
      if (const auto* a = ArgsOf<ic_cmd::ImageRotationCorrectionGet>(size, args);
          a != nullptr && a->value != nullptr) {
        *a->value = {};
        if (sensor_ != nullptr) {
          sensor_->ImageRotationCorrectionGet(a->value);
        }
      } else {
        *status = -1;
      }
      return true;
    default:
      return false;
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
