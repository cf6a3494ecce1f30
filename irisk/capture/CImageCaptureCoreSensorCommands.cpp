// The capture core's immediate commands that the sensor answers: its lens shading and black-level
// updates, binning, sideband and output level, its checks and custom settings, its secure boot,
// defect table, temperature and frame count, and its link frequencies. Each runs at once on the
// serving task and answers through its record; without a sensor it does nothing.

#include "base/address.h"
#include "base/arithmetic.h"
#include "irisk/bases/CImageSensor.h"
#include "irisk/bases/proxies/ic_commands.h"
#include "irisk/capture/CImageCaptureCore.h"
#include "irisk/capture/command_args.h"
#include "irisk/capture/immediate_rows.h"
#include "irisk/drivers/board/CPowerSupply.h"
#include "irisk/records/capture_replies.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"

namespace irisk {
namespace {

constexpr int kSecureBootInvalid = -2;  // an empty secure-boot sequence

}  // namespace

// The sensor's per-module lens shading: its grid, then its gains and grid positions, into the
// caller's places.
void CImageCaptureCore::CmdSensorPerModuleLSCInfoGet(
    ic_cmd::SensorPerModuleLSCInfoGet::Arguments& args) {
  CImageSensor* sensor = Sensor();
  if (args.first == nullptr || args.second == nullptr || args.third == nullptr) {
    Refuse(1);
  } else if (sensor == nullptr) {
    VRM_ERROR("%s: There is no sensor\n", Name());
  } else {
    sensor->PerModuleLSCInfoGet(args.first, args.second, args.third);
  }
}

void CImageCaptureCore::CmdSensorPerModuleLSCGet(ic_cmd::SensorPerModuleLSCGet::Arguments& args) {
  CImageSensor* sensor = Sensor();
  if (args.first == nullptr || args.second == nullptr) {
    Refuse(1);
  } else if (sensor == nullptr) {
    VRM_ERROR("%s: There is no sensor\n", Name());
  } else {
    sensor->PerModuleLSCGet(args.first, args.second, args.third, args.fourth);
  }
}

void CImageCaptureCore::CmdSensorBLCUpdateSuspend() {
  if (CImageSensor* sensor = Sensor()) {
    sensor->BLCUpdateSuspend();
  }
}

void CImageCaptureCore::CmdSensorBLCUpdateResume() {
  if (CImageSensor* sensor = Sensor()) {
    sensor->BLCUpdateResume();
  }
}

void CImageCaptureCore::CmdSensorBinningModeSet(ic_cmd::SensorBinningModeSet::Arguments& args) {
  if (CImageSensor* sensor = Sensor()) {
    sensor->SetBinningMode(args.value);
  }
}

void CImageCaptureCore::CmdSensorBinningModeSupportGet(
    ic_cmd::SensorBinningModeSupportGet::Arguments& args) {
  CImageSensor* sensor = Sensor();
  if (args.supported == nullptr) {
    Refuse(1);
  } else if (sensor != nullptr) {
    sensor->BinningModeSupportGet(args.mode, args.supported);
  }
}

void CImageCaptureCore::CmdSensorEnableSideband(ic_cmd::SensorEnableSideband::Arguments& args) {
  if (CImageSensor* sensor = Sensor()) {
    sensor->SidebandDisable(args.value);
  }
}

void CImageCaptureCore::CmdSensorHsOutputLevelSet(ic_cmd::SensorHsOutputLevelSet::Arguments& args) {
  if (CImageSensor* sensor = Sensor()) {
    args.result = static_cast<uint32_t>(sensor->SensorHsOutputLevelSet(args.level));
  }
}

void CImageCaptureCore::CmdSensorValidateConfig(ic_cmd::SensorValidateConfig::Arguments& args) {
  CImageSensor* sensor = Sensor();
  args.value = 0;
  if (sensor == nullptr) {
    return;
  }
  // The sensor is reached with its first rail on, as it was before afterwards.
  const auto channel = static_cast<uint32_t>(channel_);
  CPowerSupply* power = CPowerSupply::instance;
  bool wasOn = false;
  if (power != nullptr) {
    power->TurnOnRailTemporarily(&wasOn, channel, kRailSensor);
  }
  args.value = static_cast<uint32_t>(sensor->ValidateConfig());
  if (power != nullptr) {
    power->RestoreTemporaryRailState(wasOn, channel, kRailSensor);
  }
}

void CImageCaptureCore::CmdSensorCustomSettingsSet(
    ic_cmd::SensorCustomSettingsSet::Arguments& args) {
  CImageSensor* sensor = Sensor();
  if (args.count != 0 && (args.registers == nullptr || args.values == nullptr)) {
    Refuse(1);
  } else if (sensor != nullptr) {
    sensor->CustomSettingsSet(args.count, args.registers, args.values);
  }
}

void CImageCaptureCore::CmdSensorSecureBootSequenceSet(uint64_t, uint64_t length, uint8_t* record) {
  // The sequence itself is the sensor's business: the core checks that there is one. The command
  // gives its size in bytes, then its host address, which the controller has mapped; the driver
  // bounds the upload and checks its range.
  const auto* args = ArgsOf<ic_cmd::SensorSecureBootSequenceSet>(length, record);
  CImageSensor* sensor = Sensor();
  if (args == nullptr || args->first == 0 || args->second == 0) {
    vrm::CLogger::Print("%s ERROR: ch %lu, script parameters invalid %x %u\n",
                        "CmdSensorSecureBootSeqSet", static_cast<unsigned long>(channel_),
                        args != nullptr ? static_cast<unsigned>(args->second) : 0u,
                        args != nullptr ? static_cast<unsigned>(args->first) : 0u);
    Refuse(kSecureBootInvalid);
  } else if (sensor != nullptr) {
    sensor->SecureBootSeqSet(base::ToPointer(args->second), args->first);
  }
}

void CImageCaptureCore::CmdSensorDefectTableGet(ic_cmd::SensorDefectTableGet::Arguments& args) {
  CImageSensor* sensor = Sensor();
  if (args.info == nullptr) {
    Refuse(1);
  } else if (sensor != nullptr) {
    // The sensor's table, converted for the sensor interface's binning.
    sensor->StaticDefectTableGet(args.index, args.info, &args.result, args.data);
    UpdateDPCForSIFBinning(args.info);
  }
}

void CImageCaptureCore::CmdSensorTemperatureGet(ic_cmd::SensorTemperatureGet::Arguments& args) {
  SensorAnswer(args.value, [](CImageSensor& sensor, auto& r) {
    // Whole degrees, and the rest in 1/32768 of a degree. A broken chip's reading that is no
    // number answers 0, and one past the fields' range their ends.
    const float degrees = sensor.SensorTemperatureReadGet();
    const auto whole = base::SaturatingCast<int32_t>(degrees);
    r.degrees = whole;
    r.fraction = base::SaturatingCast<int16_t>((degrees - static_cast<float>(whole)) * 32768.0f);
  });
}

void CImageCaptureCore::CmdSensorFrameCntGet(ic_cmd::SensorFrameCntGet::Arguments& args) {
  SensorAnswer(args.value, [](CImageSensor& sensor, auto& r) {
    r.count = static_cast<uint8_t>(sensor.GetFrameCount());
  });
}

void CImageCaptureCore::CmdSensorMipiFrequencyGet(ic_cmd::SensorMipiFrequencyGet::Arguments& args) {
  SensorAnswer(args.frequency, [&args](CImageSensor& sensor, auto& r) {
    r.frequency = sensor.MipiFreqGet(args.index);
  });
}

void CImageCaptureCore::CmdSensorMipiFreqSet(ic_cmd::SensorMipiFreqSet::Arguments& args) {
  if (CImageSensor* sensor = Sensor()) {
    args.result = static_cast<uint32_t>(sensor->MipiFreqConfigSet(args.index));
  }
}

void CImageCaptureCore::CmdSensorChargePumpFrequencyGet(
    ic_cmd::SensorChargePumpFrequencyGet::Arguments& args) {
  SensorAnswer(args.frequency, [&args](CImageSensor& sensor, auto& r) {
    r.frequency = sensor.ChargePumpFreqGet(args.index);
  });
}

void CImageCaptureCore::CmdSensorChargePumpFreqSet(
    ic_cmd::SensorChargePumpFreqSet::Arguments& args) {
  if (CImageSensor* sensor = Sensor()) {
    args.result = sensor->ChargePumpFreqConfigSet(args.index) != 0 ? 1 : 0;
  }
}

void CImageCaptureCore::CmdSensorPixFrequencyGet(ic_cmd::SensorPixFrequencyGet::Arguments& args) {
  SensorAnswer(args.frequency, [&args](CImageSensor& sensor, auto& r) {
    r.frequency = sensor.PixFreqGet(args.index);
  });
}

void CImageCaptureCore::CmdSensorPixFreqSet(ic_cmd::SensorPixFreqSet::Arguments& args) {
  CImageSensor* sensor = Sensor();
  if (sensor != nullptr && sensor->PixFreqConfigSet(args.value) != 0) {
    Refuse(1);
  }
}

void CImageCaptureCore::CmdSensorLpdpFrequencyGet(ic_cmd::SensorLpdpFrequencyGet::Arguments& args) {
  SensorAnswer(args.frequency, [&args](CImageSensor& sensor, auto& r) {
    r.frequency = sensor.LpdpFreqGet(args.index);
  });
}

}  // namespace irisk
