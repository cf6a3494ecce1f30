// The capture core's immediate commands that keep or report its settings: one table of them, the
// sensor's own commands among its rows, and a handler for each. Each runs at once on the serving
// task and answers through its record.

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "base/arithmetic.h"
#include "irisk/bases/CAutoFocusDevice.h"
#include "irisk/bases/CCommandProxy.h"
#include "irisk/bases/CImageSensor.h"
#include "irisk/bases/CImageSensorDummy.h"
#include "irisk/bases/CStrobeDriver.h"
#include "irisk/bases/isp_utilities.h"
#include "irisk/bases/proxies/ic_commands.h"
#include "irisk/capture/CImageCaptureCore.h"
#include "irisk/capture/capture_devices.h"
#include "irisk/capture/command_args.h"
#include "irisk/capture/immediate_rows.h"
#include "irisk/drivers/board/CPowerSupply.h"
#include "irisk/records/capture_info.h"
#include "irisk/records/capture_replies.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"

namespace irisk {
namespace {

constexpr int kMaxBLCAveraging = 64;
// The device selectors of the reset and wait commands.
constexpr uint32_t kSelectSensor = 0;
constexpr uint32_t kSelectStrobe = 2;
constexpr int kAspectTolerance = 10;  // pixels of width
constexpr uint32_t kLaserType = 12;   // the time-of-flight laser

/// Kinds 4 and 5 are the structured-light projectors.
bool IsProjectorType(uint32_t type) { return type == 4 || type == 5; }

}  // namespace

bool CImageCaptureCore::ImmediateSettings(uint64_t type, uint64_t length, uint8_t* record) {
  using C = CImageCaptureCore;
  static constexpr sImmediateRow kRows[] = {
      ImmediateRow<ic_cmd::SensorInstall, &C::CmdSensorInstall>(),
      ImmediateRow<ic_cmd::ConfigurationCurrentGet, &C::CmdConfigurationCurrentGet>(),
      ImmediateRow<ic_cmd::SensorInfoGet, &C::CmdSensorInfoGet>(),
      ImmediateRow<ic_cmd::ConfigurationGet, &C::CmdConfigurationGet>(),
      ImmediateRow<ic_cmd::HwInfoGet, &C::CmdHwInfoGet>(),
      ImmediateRow<ic_cmd::StreamingModeGet, &C::CmdStreamingModeGet>(),
      ImmediateRow<ic_cmd::SensorChareterizationSet, &C::CmdSensorChareterizationSet>(),
      ImmediateRow<ic_cmd::ISOChareterizationSet, &C::CmdISOChareterizationSet>(),
      ImmediateRow<ic_cmd::ISOBaseGet, &C::CmdISOBaseGet>(),
      ImmediateRow<ic_cmd::SensorPerModuleLSCInfoGet, &C::CmdSensorPerModuleLSCInfoGet>(),
      ImmediateRow<ic_cmd::SensorPerModuleLSCGet, &C::CmdSensorPerModuleLSCGet>(),
      ImmediateRow<ic_cmd::MetaDataSizeGet, &C::CmdMetaDataSizeGet>(),
      ImmediateRow<ic_cmd::ErrorCountGet, &C::CmdErrorCountGet>(),
      ImmediateRow<ic_cmd::DeviceReset, &C::CmdDeviceReset>(),
      ImmediateRow<ic_cmd::SensorBLCUpdateSuspend, &C::CmdSensorBLCUpdateSuspend>(),
      ImmediateRow<ic_cmd::SensorBLCUpdateResume, &C::CmdSensorBLCUpdateResume>(),
      ImmediateRow<ic_cmd::DynamicBLCEnable, &C::CmdDynamicBLCEnable>(),
      ImmediateRow<ic_cmd::DynamicBLCConfig, &C::CmdDynamicBLCConfig>(),
      ImmediateRow<ic_cmd::SensorBLCReadEnable, &C::CmdSensorBLCReadEnable>(),
      ImmediateRow<ic_cmd::SensorBinningModeSet, &C::CmdSensorBinningModeSet>(),
      ImmediateRow<ic_cmd::SensorBinningModeSupportGet, &C::CmdSensorBinningModeSupportGet>(),
      KeepsValue<ic_cmd::RegisterBankOpModeSet, &C::bankOpMode_>(),
      ImmediateRow<ic_cmd::ZoomUpdate, &C::CmdZoomUpdate>(),
      ImmediateRow<ic_cmd::SensorEnableSideband, &C::CmdSensorEnableSideband>(),
      ImmediateRow<ic_cmd::SensorPowerOffCmd, &C::SensorPowerOff>(),
      ImmediateRow<ic_cmd::SensorPowerOnCmd, &C::SensorPowerOn>(),
      ImmediateRow<ic_cmd::SensorBlackLevelUpdate, &C::CmdSensorBlackLevelUpdate>(),
      ImmediateRow<ic_cmd::SensorHsOutputLevelSet, &C::CmdSensorHsOutputLevelSet>(),
      KeepsValue<ic_cmd::SBSEnable, &C::sbsEnable_>(),
      KeepsValue<ic_cmd::VisionRawResizeEnable, &C::visionRawResize_>(),
      KeepsValue<ic_cmd::ReplaySifDMAEn, &C::replaySifDma_>(),
      KeepsValue<ic_cmd::PreviewScalerSet, &C::previewScaler_>(),
      KeepsValue<ic_cmd::VHDREnable, &C::vhdr_>(),
      KeepsValue<ic_cmd::UseSingleHeightBuffers4SlavesSet, &C::singleHeightForSlaves_>(),
      ImmediateRow<ic_cmd::DevAccessAllowed, &C::CmdDevAccessAllowed>(),
      ImmediateRow<ic_cmd::CameraCalibrationDataSet, &C::CmdCameraCalibrationDataSet>(),
      ImmediateRow<ic_cmd::CameraControlROISet, &C::CmdCameraControlROISet>(),
      ImmediateRow<ic_cmd::UBCaptureFramePropertySet, &C::CmdUBCaptureFramePropertySet>(),
      ImmediateRow<ic_cmd::WaitDeviceReady, &C::CmdWaitDeviceReady>(),
      // The focus device's and the strobe's commands check their own records.
      ImmediateRow<ic_cmd::FocusStepSizeSet, &C::FocusCommand>(),
      ImmediateRow<ic_cmd::FocusLimitsSet, &C::FocusCommand>(),
      ImmediateRow<ic_cmd::FocusConfigGet, &C::FocusCommand>(),
      ImmediateRow<ic_cmd::FocusDACLimitingEnable, &C::FocusCommand>(),
      ImmediateRow<ic_cmd::FocusEnable, &C::FocusCommand>(),
      ImmediateRow<ic_cmd::NativeFocusLimitsSet, &C::FocusCommand>(),
      ImmediateRow<ic_cmd::NativeFocusLimitsGet, &C::FocusCommand>(),
      ImmediateRow<ic_cmd::LEDIndicatorSet, &C::StrobeCommand>(),
      ImmediateRow<ic_cmd::StrobeNTCStatusGet, &C::StrobeCommand>(),
      ImmediateRow<ic_cmd::LEDParmsSet, &C::StrobeCommand>(),
      ImmediateRow<ic_cmd::LEDTorchCurrentsGet, &C::StrobeCommand>(),
      ImmediateRow<ic_cmd::LEDPreFlashCurrentSet, &C::StrobeCommand>(),
      ImmediateRow<ic_cmd::LEDMainFlashCurrentSet, &C::StrobeCommand>(),
      ImmediateRow<ic_cmd::LEDTorchCurrentSet, &C::StrobeCommand>(),
      ImmediateRow<ic_cmd::LEDTotalStrobeOverrideSet, &C::StrobeCommand>(),
      ImmediateRow<ic_cmd::LEDFlashlightCurrentSet, &C::StrobeCommand>(),
      ImmediateRow<ic_cmd::LEDFlashlightSelectSet, &C::CmdLEDFlashlightSelectSet>(),
      ImmediateRow<ic_cmd::SensorValidateConfig, &C::CmdSensorValidateConfig>(),
      ImmediateRow<ic_cmd::PowerSupplyValidateConfig, &C::CmdPowerSupplyValidateConfig>(),
      ImmediateRow<ic_cmd::SensorCustomSettingsSet, &C::CmdSensorCustomSettingsSet>(),
      ImmediateRow<ic_cmd::SensorSecureBootSequenceSet, &C::CmdSensorSecureBootSequenceSet>(),
      ImmediateRow<ic_cmd::DoFlash, &C::CmdDoFlash>(),
      ImmediateRow<ic_cmd::SensorDefectTableGet, &C::CmdSensorDefectTableGet>(),
      ImmediateRow<ic_cmd::SensorTemperatureGet, &C::CmdSensorTemperatureGet>(),
      ImmediateRow<ic_cmd::SensorFrameCntGet, &C::CmdSensorFrameCntGet>(),
      ImmediateRow<ic_cmd::SensorMipiFrequencyGet, &C::CmdSensorMipiFrequencyGet>(),
      ImmediateRow<ic_cmd::SensorMipiFreqSet, &C::CmdSensorMipiFreqSet>(),
      ImmediateRow<ic_cmd::SensorChargePumpFrequencyGet, &C::CmdSensorChargePumpFrequencyGet>(),
      ImmediateRow<ic_cmd::SensorChargePumpFreqSet, &C::CmdSensorChargePumpFreqSet>(),
      ImmediateRow<ic_cmd::SensorPixFrequencyGet, &C::CmdSensorPixFrequencyGet>(),
      ImmediateRow<ic_cmd::SensorPixFreqSet, &C::CmdSensorPixFreqSet>(),
      ImmediateRow<ic_cmd::SensorLpdpFrequencyGet, &C::CmdSensorLpdpFrequencyGet>(),
      ImmediateRow<ic_cmd::ProjectorScriptSet, &C::CmdProjectorScriptTake>(),
  };
  return ImmediateRowRun(kRows, std::size(kRows), type, length, record) ||
         DeviceCommand(type, length, record) || ProjectorCommand(type, length, record) ||
         ReplayCommand(type, length, record) || TofCommand(type, length, record);
}

bool CImageCaptureCore::ImmediateRowRun(const sImmediateRow* rows, size_t count, uint64_t type,
                                        uint64_t length, uint8_t* record) {
  const sImmediateRow* end = rows + count;
  const sImmediateRow* row =
      std::find_if(rows, end, [type](const sImmediateRow& r) { return r.type == type; });
  if (row == end) {
    return false;
  }
  if (length < row->minimumLength) {
    Refuse(1);
    return true;
  }
  row->run(*this, type, length, record);
  return true;
}

void CImageCaptureCore::CmdSensorInstall(ic_cmd::SensorInstall::Arguments& args) {
  // Replacing the sensor under a running frame loop would leave the loop on a freed object.
  const bool running = streaming_ || captureState_ == kCaptureStarted ||
                       captureState_ == kCaptureStreaming || captureState_ == kCaptureStopping;
  // A sensor object in the record is a sibling of another camera, given by the controller;
  // this image does not pair sensors, and no host word is ever called through.
  if (running || args.sensor != nullptr) {
    Refuse(1);
    return;
  }
  if (initialised_) {
    DeInitialization();
    discovered_ = false;
    moduleRead_ = false;
  }
  InstallFakeSensor(args.index);
  // A fake-sensor selector that leaves the camera without any sensor did not install one:
  // the first install on a camera that has none, or a selector that no fake sensor takes
  // after the walk let the old one go. The controller keeps the identifier only on success.
  if (args.index != 0 && args.index != CImageSensorPlaceholder::kAddress && Sensor() == nullptr) {
    Refuse(1);
  }
}

void CImageCaptureCore::CmdConfigurationCurrentGet(
    ic_cmd::ConfigurationCurrentGet::Arguments& args) {
  if (args.value == nullptr) {
    Refuse(1);
    return;
  }
  *args.value = configuration_;
}

void CImageCaptureCore::CmdSensorInfoGet(ic_cmd::SensorInfoGet::Arguments& args) {
  if (args.value == nullptr) {
    Refuse(1);
    return;
  }
  // What discovery found: the sensor, its identifier, and the module's flags and type.
  *args.value = CameraSensorInfo(Sensor(), moduleFlags_, moduleType_);
}

void CImageCaptureCore::CmdConfigurationGet(ic_cmd::ConfigurationGet::Arguments& args) {
  if (args.configuration == nullptr) {
    Refuse(1);
    return;
  }
  ConfigurationFill(args.index, args.context, args.configuration);
}

void CImageCaptureCore::CmdHwInfoGet(ic_cmd::HwInfoGet::Arguments& args) {
  if (args.info == nullptr) {
    Refuse(1);
    return;
  }
  HwInfoFill(args.info, args.value);
}

void CImageCaptureCore::CmdStreamingModeGet(ic_cmd::StreamingModeGet::Arguments& args) {
  if (args.value == nullptr) {
    Refuse(1);
    return;
  }
  *args.value = captureMode_;
}

void CImageCaptureCore::CmdSensorChareterizationSet(
    ic_cmd::SensorChareterizationSet::Arguments& args) {
  // The table has 13 entries; an index past them is refused.
  if (args.index >= kCharacterisations) {
    Refuse(1);
    return;
  }
  characterisation_[args.index].model = args.model;
}

void CImageCaptureCore::CmdISOChareterizationSet(ic_cmd::ISOChareterizationSet::Arguments& args) {
  if (args.index >= kCharacterisations) {
    Refuse(1);
    return;
  }
  characterisation_[args.index].iso[0] = args.first;
  characterisation_[args.index].iso[1] = args.second;
}

void CImageCaptureCore::CmdISOBaseGet(ic_cmd::ISOBaseGet::Arguments& args) {
  CImageSensor* sensor = Sensor();
  args.answer = 0;
  if (sensor != nullptr && sensor->ConfigGet(args.question) != nullptr) {
    const uint32_t kind = SensorConfigModeOf(args.question);
    if (kind < kCharacterisations) {
      args.answer = characterisation_[kind].iso[0];
    }
  }
}

void CImageCaptureCore::CmdMetaDataSizeGet(ic_cmd::MetaDataSizeGet::Arguments& args) {
  if (args.value == nullptr) {
    Refuse(1);
    return;
  }
  // The host lends buffers of this size: every listed section must fit.
  *args.value = hostMetaBytes_;
}

void CImageCaptureCore::CmdErrorCountGet(ic_cmd::ErrorCountGet::Arguments& args) {
  if (args.count == nullptr) {
    Refuse(1);
    return;
  }
  // By source: the receiver's and the bus's counts, the core's own counts, the strobe's.
  auto deviceCount = [this](eDeviceType type, const char* absent) -> uint32_t {
    if (devices_[type] != nullptr) {
      return devices_[type]->CounterGet();
    }
    if (absent != nullptr) {
      VRM_WARNING("%s", absent);
    }
    return 0;
  };
  const uint32_t kCounts[] = {
      deviceCount(kDeviceMipiReceiver,
                  "src = 0 when MIPI is not available, return errorCount = 0!!!\n"),
      deviceCount(kDeviceI2CController, nullptr),
      missedArm_,
      sifErrors_,
      motionErrors_,
      lpdpErrors_,
      projectorErrors_,
      throttleErrors_ & 0x7FFFFFFFu,
      deviceCount(kDeviceStrobe,
                  "src = 0 when Strobe is not available, return errorCount = 0!!!\n"),
  };
  if (args.source < std::size(kCounts)) {
    *args.count = kCounts[args.source];
  }
}

void CImageCaptureCore::CmdDeviceReset(ic_cmd::DeviceReset::Arguments& args) {
  CImageSensor* sensor = Sensor();
  if (args.value == kSelectSensor && sensor != nullptr) {
    sensor->Reset();
  } else if (args.value == kSelectStrobe && devices_[kDeviceStrobe] != nullptr) {
    devices_[kDeviceStrobe]->Reset();
  }
}

void CImageCaptureCore::CmdDynamicBLCEnable(ic_cmd::DynamicBLCEnable::Arguments& args) {
  dynamicBLC_ = args.value;
  BlackLevelTablesClear();
  if (CImageSensor* sensor = Sensor()) {
    sensor->BlackLevelClampEnable(!args.value);
  }
}

void CImageCaptureCore::CmdDynamicBLCConfig(ic_cmd::DynamicBLCConfig::Arguments& args) {
  blcMode_ = args.enable ? 1 : 0;
  blcAveraging_ = static_cast<uint8_t>(std::clamp<int>(args.value, 1, kMaxBLCAveraging));
}

void CImageCaptureCore::CmdSensorBLCReadEnable(ic_cmd::SensorBLCReadEnable::Arguments& args) {
  sensorBLCRead_ = args.value;
  BlackLevelTablesClear();
}

void CImageCaptureCore::CmdZoomUpdate(ic_cmd::ZoomUpdate::Arguments& args) {
  if (args.value == nullptr) {
    Refuse(1);
    return;
  }
  ProcessZoomUpdate(args.value);
}

void CImageCaptureCore::CmdSensorBlackLevelUpdate(ic_cmd::SensorBlackLevelUpdate::Arguments& args) {
  CImageSensor* sensor = Sensor();
  blackLevelOverride_ = args.value;
  const sCImageSensorConfig* mode = sensor != nullptr ? sensor->ConfigGet(configuration_) : nullptr;
  const uint32_t bits =
      mode != nullptr ? RawPixelCountGet(static_cast<eFEPixelFormat>(mode->pixelFormat)) : 16;
  // A format of more than 16 bits has no room to shift into.
  pedestal_ = bits <= 16 ? static_cast<uint16_t>(args.value << (16 - bits)) : args.value;
}

void CImageCaptureCore::CmdDevAccessAllowed(ic_cmd::DevAccessAllowed::Arguments& args) {
  constexpr uint32_t kProjector = 85;
  auto* strobe = static_cast<CStrobeDriver*>(devices_[kDeviceStrobe]);
  const bool guarded = args.device == kProjector && strobe != nullptr &&
                       (strobe->IDGet() == 0xB6 || strobe->IDGet() == 0x1B6) &&
                       strobe->OnPermissionGet() <= 0;
  args.allowed = !guarded;
}

void CImageCaptureCore::CmdCameraCalibrationDataSet(
    ic_cmd::CameraCalibrationDataSet::Arguments& args) {
  if (!CameraCalibrationSet(&args)) {
    Refuse(1);
  }
}

void CImageCaptureCore::CmdCameraControlROISet(ic_cmd::CameraControlROISet::Arguments& args) {
  controlRoi_ = args;
}

void CImageCaptureCore::CmdUBCaptureFramePropertySet(
    ic_cmd::UBCaptureFramePropertySet::Arguments& args) {
  // Twelve entries are all the tables hold.
  if (args.count > kUBCaptureFrames) {
    Refuse(1);
    return;
  }
  std::copy_n(args.values, kUBCaptureFrames, ubFrameProperties_);
  std::copy_n(args.params, kUBCaptureFrames, ubReflow_);
  ubCount_ = args.count;
}

void CImageCaptureCore::CmdWaitDeviceReady(ic_cmd::WaitDeviceReady::Arguments& args) {
  if (args.value != kSelectSensor || Sensor() == nullptr) {
    return;
  }
  if (sensorBoot_ == kTaskRunning) {
    BootWaitAdd(DeferCurrent());
  } else if (captureStart_ == kTaskRunning) {
    PrepWaitAdd(DeferCurrent());
  }
}

void CImageCaptureCore::CmdLEDFlashlightSelectSet(ic_cmd::LEDFlashlightSelectSet::Arguments& args) {
  const auto channel = static_cast<uint32_t>(channel_);
  if (CPowerSupply* power = CPowerSupply::instance) {
    power->TurnOffPower(channel, kRailPhotometer);
    power->TurnOnPower(channel, kRailStrobe);
  }
  auto* strobe = static_cast<CStrobeDriver*>(devices_[kDeviceStrobe]);
  if (strobe != nullptr && !IsProjectorType(strobe->GetLEDType())) {
    strobe->LEDIndividualFlashlightControl(args.value);
  }
}

void CImageCaptureCore::CmdPowerSupplyValidateConfig(
    ic_cmd::PowerSupplyValidateConfig::Arguments& args) {
  args.value = 0;
  auto* strobe = static_cast<CStrobeDriver*>(devices_[kDeviceStrobe]);
  CPowerSupply* power = CPowerSupply::instance;
  if (strobe == nullptr || power == nullptr || strobe->GetLEDType() != kLaserType) {
    return;
  }
  const auto channel = static_cast<uint32_t>(channel_);
  bool sensorWasOn = false;
  bool strobeWasOn = false;
  power->TurnOnRailTemporarily(&sensorWasOn, channel, kRailSensor);
  power->TurnOnRailTemporarily(&strobeWasOn, channel, kRailStrobe);
  args.value = power->ValidateConfig();
  power->RestoreTemporaryRailState(strobeWasOn, channel, kRailStrobe);
  power->RestoreTemporaryRailState(sensorWasOn, channel, kRailSensor);
}

void CImageCaptureCore::CmdDoFlash(ic_cmd::DoFlash::Arguments& args) {
  args.result = static_cast<uint32_t>(FlashRequest(args.flash));
}

void CImageCaptureCore::CmdProjectorScriptTake(uint64_t, uint64_t length, uint8_t* record) {
  const auto* args = ArgsOf<ic_cmd::ProjectorScriptSet>(length, record);
  const int result = args != nullptr ? CmdProjectorScriptSet(args->first, args->second) : -5;
  if (result != 0) {
    Refuse(result);
  }
}

void CImageCaptureCore::ConfigurationFill(uint32_t index, eContextSwitchConfiguration context,
                                          sCICConfigurationGet* record) {
  const int64_t limits = CameraConfigurationFill(Sensor(), index, context, record);
  if (limits >= 0) {
    record->eitWord = GetMinExposure(static_cast<uint32_t>(limits));
  }
}

void CImageCaptureCore::HwInfoFill(sCICHwInfo* hw, bool serialNumber) {
  CImageSensor* sensor = Sensor();
  // A query ahead of the first reset reads the module now. The reset's own discovery (the
  // interface input, the frame signals) still runs when that reset comes.
  if (sensor != nullptr && !discovered_ && !moduleRead_) {
    sensor->ModuleInfoGet();
    sensor->GetBasicModuleInfo(&moduleFlags_[0], &moduleFlags_[1], &moduleType_, &moduleFlags_[2]);
    SensorInfoRefresh();
    moduleRead_ = true;
  }
  const sCameraReport camera{sensor,
                             &sensorInfo_,
                             moduleFlags_,
                             moduleType_,
                             static_cast<CAutoFocusDevice*>(devices_[kDeviceFocusActuator]),
                             static_cast<CStrobeDriver*>(devices_[kDeviceStrobe]),
                             ois_ != nullptr};
  CameraHwInfoFill(hw, camera, serialNumber);
}

void CImageCaptureCore::FocusCommand(uint64_t type, uint64_t length, uint8_t* record) {
  auto* focus = static_cast<CAutoFocusDevice*>(devices_[kDeviceFocusActuator]);
  switch (type) {
    case ic_cmd::FocusStepSizeSet::code:
      if (const auto* args = ArgsOf<ic_cmd::FocusStepSizeSet>(length, record)) {
        if (focus != nullptr) {
          focus->StepSizeSet(args->value);
        }
        return;
      }
      break;
    case ic_cmd::FocusLimitsSet::code:
      if (const auto* args = ArgsOf<ic_cmd::FocusLimitsSet>(length, record)) {
        // Limits that the device refuses are a failure the host hears of.
        if (focus != nullptr && focus->FocusLimitsSet(args->first, args->second) != 0) {
          Refuse(1);
        }
        return;
      }
      break;
    case ic_cmd::FocusConfigGet::code:
      if (auto* args = ArgsOf<ic_cmd::FocusConfigGet>(length, record);
          args != nullptr && args->value != nullptr) {
        if (focus != nullptr) {
          sCICFocusConfig& config = *args->value;
          config.stepSize = focus->StepSizeGet();
          focus->FocusLimitsGet(&config.limits[0], &config.limits[1]);
          config.position = focus->CurrentPositionGet();
          config.dacPosition = focus->FocusDACPositionGet();
        }
        return;
      }
      break;
    case ic_cmd::FocusDACLimitingEnable::code:
      if (const auto* args = ArgsOf<ic_cmd::FocusDACLimitingEnable>(length, record)) {
        if (focus != nullptr) {
          focus->FocusDACLimitingEnable(args->value);
        }
        return;
      }
      break;
    case ic_cmd::FocusEnable::code:
      if (auto* args = ArgsOf<ic_cmd::FocusEnable>(length, record)) {
        if (focus != nullptr) {
          args->result = static_cast<uint32_t>(focus->FocusEnable(args->enable, args->position));
        }
        return;
      }
      break;
    case ic_cmd::NativeFocusLimitsSet::code:
      if (const auto* args = ArgsOf<ic_cmd::NativeFocusLimitsSet>(length, record)) {
        if (focus != nullptr && focus->NativeFocusLimitsSet(args->first, args->second) != 0) {
          Refuse(1);
        }
        return;
      }
      break;
    case ic_cmd::NativeFocusLimitsGet::code:
      if (auto* args = ArgsOf<ic_cmd::NativeFocusLimitsGet>(length, record);
          args != nullptr && args->minimum != nullptr && args->maximum != nullptr &&
          args->third != nullptr) {
        if (focus != nullptr) {
          focus->NativeFocusLimitsGet(args->minimum, args->maximum, args->third);
        }
        return;
      }
      break;
    default:
      break;
  }
  Refuse(1);
}

void CImageCaptureCore::StrobeCommand(uint64_t type, uint64_t length, uint8_t* record) {
  auto* strobe = static_cast<CStrobeDriver*>(devices_[kDeviceStrobe]);
  // The two-value current limits: which flash, then the value.
  using Limit = uint32_t (CStrobeDriver::*)(uint16_t, uint16_t);
  auto limit = [&](auto command, Limit set) {
    using Command = decltype(command);
    const auto* args = ArgsOf<Command>(length, record);
    if (args == nullptr) {
      Refuse(1);
    } else if (strobe != nullptr) {
      (strobe->*set)(args->first, args->second);
    }
  };
  switch (type) {
    case ic_cmd::LEDIndicatorSet::code:
      if (const auto* args = ArgsOf<ic_cmd::LEDIndicatorSet>(length, record)) {
        if (strobe != nullptr) {
          strobe->LEDIndicatorContrl(args->first, args->second, args->third);
        }
        return;
      }
      break;
    case ic_cmd::StrobeNTCStatusGet::code:
      if (auto* args = ArgsOf<ic_cmd::StrobeNTCStatusGet>(length, record)) {
        args->value = strobe != nullptr ? static_cast<uint8_t>(strobe->StrobeNTCStatusGet()) : 0;
        return;
      }
      break;
    case ic_cmd::LEDParmsSet::code:
      if (const auto* args = ArgsOf<ic_cmd::LEDParmsSet>(length, record)) {
        if (strobe != nullptr) {
          strobe->SetLEDType(static_cast<eFlashLEDType>(args->first), args->second);
        }
        return;
      }
      break;
    case ic_cmd::LEDTorchCurrentsGet::code:
      if (auto* args = ArgsOf<ic_cmd::LEDTorchCurrentsGet>(length, record)) {
        if (strobe != nullptr) {
          strobe->LEDTorchCurrentsGet(&args->first, &args->second);
        }
        return;
      }
      break;
    case ic_cmd::LEDPreFlashCurrentSet::code:
      limit(ic_cmd::LEDPreFlashCurrentSet{}, &CStrobeDriver::LEDPreFlashCurrentLimitSet);
      return;
    case ic_cmd::LEDMainFlashCurrentSet::code:
      limit(ic_cmd::LEDMainFlashCurrentSet{}, &CStrobeDriver::LEDMainFlashCurrentLimitSet);
      return;
    case ic_cmd::LEDTorchCurrentSet::code:
      limit(ic_cmd::LEDTorchCurrentSet{}, &CStrobeDriver::LEDTorchCurrentLimitSet);
      return;
    case ic_cmd::LEDFlashlightCurrentSet::code:
      limit(ic_cmd::LEDFlashlightCurrentSet{}, &CStrobeDriver::LEDFlashlightCurrentLimitSet);
      return;
    case ic_cmd::LEDTotalStrobeOverrideSet::code:
      if (const auto* args = ArgsOf<ic_cmd::LEDTotalStrobeOverrideSet>(length, record)) {
        if (strobe != nullptr) {
          strobe->LEDTotalStrobeOverrideSet(args->first, args->second);
        }
        return;
      }
      break;
    default:
      break;
  }
  Refuse(1);
}

bool CImageCaptureCore::CameraCalibrationSet(sCameraCalibrationData* calibration) {
  CImageSensor* sensor = Sensor();
  if (sensor == nullptr) {
    VRM_ERROR("%s: %s: Failed to set calibration, sensor is missing!", Name(), "CmdProcessor");
    calibrationValid_ = false;
    return true;
  }
  // The first plain configuration of the calibration's aspect ratio; a calibration without a
  // height has none.
  bool matched = false;
  for (uint32_t index = 0; calibration->height != 0 && !matched; ++index) {
    const sCImageSensorConfig* mode = sensor->ConfigGet(index);
    if (mode == nullptr) {
      break;
    }
    if (mode->binH != 0 || mode->binV != 0) {
      continue;
    }
    const int64_t expected = int64_t{mode->height} * calibration->width / calibration->height;
    if (std::llabs(int64_t{mode->width} - expected) <= kAspectTolerance) {
      calibration->configIndex = static_cast<uint16_t>(index);
      matched = true;
    }
  }
  if (!matched) {
    VRM_ERROR("%s: %s: Fail to match calibraiton config %ux%u", Name(), "CmdProcessor",
              static_cast<unsigned>(calibration->width),
              static_cast<unsigned>(calibration->height));
  }
  calibration_ = *calibration;
  calibrationValid_ = true;
  return true;
}

}  // namespace irisk
