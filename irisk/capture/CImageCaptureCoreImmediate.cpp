// The capture core's immediate commands that keep or report its settings and forward to its
// sensor: each runs at once on the serving task and answers through its record.

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "base/address.h"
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
constexpr int kAspectTolerance = 10;    // pixels of width
constexpr uint32_t kLaserType = 12;     // the time-of-flight laser
constexpr int kSecureBootInvalid = -2;  // an empty secure-boot sequence

/// Kinds 4 and 5 are the structured-light projectors.
bool IsProjectorType(uint32_t type) { return type == 4 || type == 5; }

}  // namespace

bool CImageCaptureCore::ImmediateSettings(uint64_t type, uint64_t length, uint8_t* record) {
  CImageSensor* sensor = Sensor();
  // Stores a switch of a one-value record; a short record is refused.
  auto keep = [&](auto command, auto& field) {
    using Command = decltype(command);
    const auto* args = ArgsOf<Command>(length, record);
    if (args == nullptr) {
      Refuse(1);
      return;
    }
    field = args->value;
  };
  switch (type) {
    case ic_cmd::SensorInstall::code: {
      const auto* args = ArgsOf<ic_cmd::SensorInstall>(length, record);
      // Replacing the sensor under a running frame loop would leave the loop on a freed object.
      const bool running = streaming_ || captureState_ == kCaptureStarted ||
                           captureState_ == kCaptureStreaming || captureState_ == kCaptureStopping;
      // A sensor object in the record is a sibling of another camera, given by the controller;
      // this image does not pair sensors, and no host word is ever called through.
      if (args == nullptr || running || args->sensor != nullptr) {
        Refuse(1);
        return true;
      }
      if (initialised_) {
        DeInitialization();
        discovered_ = false;
        moduleRead_ = false;
      }
      InstallFakeSensor(args->index);
      // A fake-sensor selector that leaves the camera without any sensor did not install one:
      // the first install on a camera that has none, or a selector that no fake sensor takes
      // after the walk let the old one go. The controller keeps the identifier only on success.
      if (args->index != 0 && args->index != CImageSensorPlaceholder::kAddress &&
          Sensor() == nullptr) {
        Refuse(1);
      }
      return true;
    }
    case ic_cmd::ConfigurationCurrentGet::code:
      if (auto* args = ArgsOf<ic_cmd::ConfigurationCurrentGet>(length, record);
          args != nullptr && args->value != nullptr) {
        *args->value = configuration_;
      } else {
        Refuse(1);
      }
      return true;
    case ic_cmd::SensorInfoGet::code:
      // What discovery found: the sensor, its identifier, and the module's flags and type.
      if (auto* args = ArgsOf<ic_cmd::SensorInfoGet>(length, record);
          args != nullptr && args->value != nullptr) {
        *args->value = CameraSensorInfo(Sensor(), moduleFlags_, moduleType_);
      } else {
        Refuse(1);
      }
      return true;
    case ic_cmd::ConfigurationGet::code:
      if (auto* args = ArgsOf<ic_cmd::ConfigurationGet>(length, record);
          args != nullptr && args->configuration != nullptr) {
        ConfigurationFill(args->index, args->context, args->configuration);
      } else {
        Refuse(1);
      }
      return true;
    case ic_cmd::HwInfoGet::code:
      if (auto* args = ArgsOf<ic_cmd::HwInfoGet>(length, record);
          args != nullptr && args->info != nullptr) {
        HwInfoFill(args->info, args->value);
      } else {
        Refuse(1);
      }
      return true;
    case ic_cmd::StreamingModeGet::code:
      if (auto* args = ArgsOf<ic_cmd::StreamingModeGet>(length, record);
          args != nullptr && args->value != nullptr) {
        *args->value = captureMode_;
      } else {
        Refuse(1);
      }
      return true;
    case ic_cmd::SensorChareterizationSet::code: {
      const auto* args = ArgsOf<ic_cmd::SensorChareterizationSet>(length, record);
      // The table has 13 entries; an index past them is refused.
      if (args == nullptr || args->index >= kCharacterisations) {
        Refuse(1);
        return true;
      }
      characterisation_[args->index].model = args->model;
      return true;
    }
    case ic_cmd::ISOChareterizationSet::code: {
      const auto* args = ArgsOf<ic_cmd::ISOChareterizationSet>(length, record);
      if (args == nullptr || args->index >= kCharacterisations) {
        Refuse(1);
        return true;
      }
      characterisation_[args->index].iso[0] = args->first;
      characterisation_[args->index].iso[1] = args->second;
      return true;
    }
    case ic_cmd::ISOBaseGet::code: {
      auto* args = ArgsOf<ic_cmd::ISOBaseGet>(length, record);
      if (args == nullptr) {
        Refuse(1);
        return true;
      }
      args->answer = 0;
      if (sensor != nullptr && sensor->ConfigGet(args->question) != nullptr) {
        const uint32_t kind = SensorConfigModeOf(args->question);
        if (kind < kCharacterisations) {
          args->answer = characterisation_[kind].iso[0];
        }
      }
      return true;
    }
    // The sensor's per-module lens shading: its grid, then its gains and grid positions, into
    // the caller's places.
    case ic_cmd::SensorPerModuleLSCInfoGet::code: {
      const auto* args = ArgsOf<ic_cmd::SensorPerModuleLSCInfoGet>(length, record);
      if (args == nullptr || args->first == nullptr || args->second == nullptr ||
          args->third == nullptr) {
        Refuse(1);
      } else if (sensor == nullptr) {
        VRM_ERROR("%s: There is no sensor\n", Name());
      } else {
        sensor->PerModuleLSCInfoGet(args->first, args->second, args->third);
      }
      return true;
    }
    case ic_cmd::SensorPerModuleLSCGet::code: {
      const auto* args = ArgsOf<ic_cmd::SensorPerModuleLSCGet>(length, record);
      if (args == nullptr || args->first == nullptr || args->second == nullptr) {
        Refuse(1);
      } else if (sensor == nullptr) {
        VRM_ERROR("%s: There is no sensor\n", Name());
      } else {
        sensor->PerModuleLSCGet(args->first, args->second, args->third, args->fourth);
      }
      return true;
    }
    case ic_cmd::MetaDataSizeGet::code:
      if (auto* args = ArgsOf<ic_cmd::MetaDataSizeGet>(length, record);
          args != nullptr && args->value != nullptr) {
        // The host lends buffers of this size: every listed section must fit.
        *args->value = hostMetaBytes_;
      } else {
        Refuse(1);
      }
      return true;
    case ic_cmd::ErrorCountGet::code: {
      const auto* args = ArgsOf<ic_cmd::ErrorCountGet>(length, record);
      if (args == nullptr || args->count == nullptr) {
        Refuse(1);
        return true;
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
      if (args->source < std::size(kCounts)) {
        *args->count = kCounts[args->source];
      }
      return true;
    }
    case ic_cmd::DeviceReset::code: {
      const auto* args = ArgsOf<ic_cmd::DeviceReset>(length, record);
      if (args == nullptr) {
        Refuse(1);
      } else if (args->value == kSelectSensor && sensor != nullptr) {
        sensor->Reset();
      } else if (args->value == kSelectStrobe && devices_[kDeviceStrobe] != nullptr) {
        devices_[kDeviceStrobe]->Reset();
      }
      return true;
    }
    case ic_cmd::SensorBLCUpdateSuspend::code:
      if (sensor != nullptr) {
        sensor->BLCUpdateSuspend();
      }
      return true;
    case ic_cmd::SensorBLCUpdateResume::code:
      if (sensor != nullptr) {
        sensor->BLCUpdateResume();
      }
      return true;
    case ic_cmd::DynamicBLCEnable::code: {
      const auto* args = ArgsOf<ic_cmd::DynamicBLCEnable>(length, record);
      if (args == nullptr) {
        Refuse(1);
        return true;
      }
      dynamicBLC_ = args->value;
      BlackLevelTablesClear();
      if (sensor != nullptr) {
        sensor->BlackLevelClampEnable(!args->value);
      }
      return true;
    }
    case ic_cmd::DynamicBLCConfig::code: {
      const auto* args = ArgsOf<ic_cmd::DynamicBLCConfig>(length, record);
      if (args == nullptr) {
        Refuse(1);
        return true;
      }
      blcMode_ = args->enable ? 1 : 0;
      blcAveraging_ = static_cast<uint8_t>(std::clamp<int>(args->value, 1, kMaxBLCAveraging));
      return true;
    }
    case ic_cmd::SensorBLCReadEnable::code:
      keep(ic_cmd::SensorBLCReadEnable{}, sensorBLCRead_);
      BlackLevelTablesClear();
      return true;
    case ic_cmd::SensorBinningModeSet::code:
      if (const auto* args = ArgsOf<ic_cmd::SensorBinningModeSet>(length, record)) {
        if (sensor != nullptr) {
          sensor->SetBinningMode(args->value);
        }
      } else {
        Refuse(1);
      }
      return true;
    case ic_cmd::SensorBinningModeSupportGet::code: {
      auto* args = ArgsOf<ic_cmd::SensorBinningModeSupportGet>(length, record);
      if (args == nullptr || args->supported == nullptr) {
        Refuse(1);
      } else if (sensor != nullptr) {
        sensor->BinningModeSupportGet(args->mode, args->supported);
      }
      return true;
    }
    case ic_cmd::RegisterBankOpModeSet::code:
      keep(ic_cmd::RegisterBankOpModeSet{}, bankOpMode_);
      return true;
    case ic_cmd::ZoomUpdate::code:
      if (auto* args = ArgsOf<ic_cmd::ZoomUpdate>(length, record);
          args != nullptr && args->value != nullptr) {
        ProcessZoomUpdate(args->value);
      } else {
        Refuse(1);
      }
      return true;
    case ic_cmd::SensorEnableSideband::code:
      if (const auto* args = ArgsOf<ic_cmd::SensorEnableSideband>(length, record)) {
        if (sensor != nullptr) {
          sensor->SidebandDisable(args->value);
        }
      } else {
        Refuse(1);
      }
      return true;
    case ic_cmd::SensorPowerOffCmd::code:
      SensorPowerOff();
      return true;
    case ic_cmd::SensorPowerOnCmd::code:
      SensorPowerOn();
      return true;
    case ic_cmd::SensorBlackLevelUpdate::code: {
      const auto* args = ArgsOf<ic_cmd::SensorBlackLevelUpdate>(length, record);
      if (args == nullptr) {
        Refuse(1);
        return true;
      }
      blackLevelOverride_ = args->value;
      const sCImageSensorConfig* mode =
          sensor != nullptr ? sensor->ConfigGet(configuration_) : nullptr;
      const uint32_t bits =
          mode != nullptr ? RawPixelCountGet(static_cast<eFEPixelFormat>(mode->pixelFormat)) : 16;
      // A format of more than 16 bits has no room to shift into.
      pedestal_ = bits <= 16 ? static_cast<uint16_t>(args->value << (16 - bits)) : args->value;
      return true;
    }
    case ic_cmd::SensorHsOutputLevelSet::code: {
      auto* args = ArgsOf<ic_cmd::SensorHsOutputLevelSet>(length, record);
      if (args == nullptr) {
        Refuse(1);
      } else if (sensor != nullptr) {
        args->result = static_cast<uint32_t>(sensor->SensorHsOutputLevelSet(args->level));
      }
      return true;
    }
    case ic_cmd::SBSEnable::code:
      keep(ic_cmd::SBSEnable{}, sbsEnable_);
      return true;
    case ic_cmd::VisionRawResizeEnable::code:
      keep(ic_cmd::VisionRawResizeEnable{}, visionRawResize_);
      return true;
    case ic_cmd::ReplaySifDMAEn::code:
      keep(ic_cmd::ReplaySifDMAEn{}, replaySifDma_);
      return true;
    case ic_cmd::PreviewScalerSet::code:
      keep(ic_cmd::PreviewScalerSet{}, previewScaler_);
      return true;
    case ic_cmd::VHDREnable::code:
      keep(ic_cmd::VHDREnable{}, vhdr_);
      return true;
    case ic_cmd::UseSingleHeightBuffers4SlavesSet::code:
      keep(ic_cmd::UseSingleHeightBuffers4SlavesSet{}, singleHeightForSlaves_);
      return true;
    case ic_cmd::DevAccessAllowed::code: {
      auto* args = ArgsOf<ic_cmd::DevAccessAllowed>(length, record);
      if (args == nullptr) {
        Refuse(1);
        return true;
      }
      constexpr uint32_t kProjector = 85;
      auto* strobe = static_cast<CStrobeDriver*>(devices_[kDeviceStrobe]);
      const bool guarded = args->device == kProjector && strobe != nullptr &&
                           (strobe->IDGet() == 0xB6 || strobe->IDGet() == 0x1B6) &&
                           strobe->OnPermissionGet() <= 0;
      args->allowed = !guarded;
      return true;
    }
    case ic_cmd::CameraCalibrationDataSet::code: {
      auto* args = ArgsOf<ic_cmd::CameraCalibrationDataSet>(length, record);
      if (args == nullptr || !CameraCalibrationSet(args)) {
        Refuse(1);
      }
      return true;
    }
    case ic_cmd::CameraControlROISet::code:
      if (const auto* args = ArgsOf<ic_cmd::CameraControlROISet>(length, record)) {
        controlRoi_ = *args;
      } else {
        Refuse(1);
      }
      return true;
    case ic_cmd::UBCaptureFramePropertySet::code: {
      const auto* args = ArgsOf<ic_cmd::UBCaptureFramePropertySet>(length, record);
      // Twelve entries are all the tables hold.
      if (args == nullptr || args->count > kUBCaptureFrames) {
        Refuse(1);
        return true;
      }
      std::copy_n(args->values, kUBCaptureFrames, ubFrameProperties_);
      std::copy_n(args->params, kUBCaptureFrames, ubReflow_);
      ubCount_ = args->count;
      return true;
    }
    case ic_cmd::WaitDeviceReady::code: {
      const auto* args = ArgsOf<ic_cmd::WaitDeviceReady>(length, record);
      if (args == nullptr) {
        Refuse(1);
      } else if (args->value == kSelectSensor && sensor != nullptr) {
        if (sensorBoot_ == kTaskRunning) {
          BootWaitAdd(DeferCurrent());
        } else if (captureStart_ == kTaskRunning) {
          PrepWaitAdd(DeferCurrent());
        }
      }
      return true;
    }
    case ic_cmd::FocusStepSizeSet::code:
    case ic_cmd::FocusLimitsSet::code:
    case ic_cmd::FocusConfigGet::code:
    case ic_cmd::FocusDACLimitingEnable::code:
    case ic_cmd::FocusEnable::code:
    case ic_cmd::NativeFocusLimitsSet::code:
    case ic_cmd::NativeFocusLimitsGet::code:
      FocusCommand(type, length, record);
      return true;
    case ic_cmd::LEDIndicatorSet::code:
    case ic_cmd::StrobeNTCStatusGet::code:
    case ic_cmd::LEDParmsSet::code:
    case ic_cmd::LEDTorchCurrentsGet::code:
    case ic_cmd::LEDPreFlashCurrentSet::code:
    case ic_cmd::LEDMainFlashCurrentSet::code:
    case ic_cmd::LEDTorchCurrentSet::code:
    case ic_cmd::LEDTotalStrobeOverrideSet::code:
    case ic_cmd::LEDFlashlightCurrentSet::code:
      StrobeCommand(type, length, record);
      return true;
    case ic_cmd::LEDFlashlightSelectSet::code: {
      const auto* args = ArgsOf<ic_cmd::LEDFlashlightSelectSet>(length, record);
      if (args == nullptr) {
        Refuse(1);
        return true;
      }
      const auto channel = static_cast<uint32_t>(channel_);
      if (CPowerSupply* power = CPowerSupply::instance) {
        power->TurnOffPower(channel, kRailPhotometer);
        power->TurnOnPower(channel, kRailStrobe);
      }
      auto* strobe = static_cast<CStrobeDriver*>(devices_[kDeviceStrobe]);
      if (strobe != nullptr && !IsProjectorType(strobe->GetLEDType())) {
        strobe->LEDIndividualFlashlightControl(args->value);
      }
      return true;
    }
    case ic_cmd::SensorValidateConfig::code: {
      auto* args = ArgsOf<ic_cmd::SensorValidateConfig>(length, record);
      if (args == nullptr) {
        Refuse(1);
        return true;
      }
      args->value = 0;
      if (sensor == nullptr) {
        return true;
      }
      // The sensor is reached with its first rail on, as it was before afterwards.
      const auto channel = static_cast<uint32_t>(channel_);
      CPowerSupply* power = CPowerSupply::instance;
      bool wasOn = false;
      if (power != nullptr) {
        power->TurnOnRailTemporarily(&wasOn, channel, kRailSensor);
      }
      args->value = static_cast<uint32_t>(sensor->ValidateConfig());
      if (power != nullptr) {
        power->RestoreTemporaryRailState(wasOn, channel, kRailSensor);
      }
      return true;
    }
    case ic_cmd::PowerSupplyValidateConfig::code: {
      auto* args = ArgsOf<ic_cmd::PowerSupplyValidateConfig>(length, record);
      if (args == nullptr) {
        Refuse(1);
        return true;
      }
      args->value = 0;
      auto* strobe = static_cast<CStrobeDriver*>(devices_[kDeviceStrobe]);
      CPowerSupply* power = CPowerSupply::instance;
      if (strobe == nullptr || power == nullptr || strobe->GetLEDType() != kLaserType) {
        return true;
      }
      const auto channel = static_cast<uint32_t>(channel_);
      bool sensorWasOn = false;
      bool strobeWasOn = false;
      power->TurnOnRailTemporarily(&sensorWasOn, channel, kRailSensor);
      power->TurnOnRailTemporarily(&strobeWasOn, channel, kRailStrobe);
      args->value = power->ValidateConfig();
      power->RestoreTemporaryRailState(strobeWasOn, channel, kRailStrobe);
      power->RestoreTemporaryRailState(sensorWasOn, channel, kRailSensor);
      return true;
    }
    case ic_cmd::SensorCustomSettingsSet::code: {
      const auto* args = ArgsOf<ic_cmd::SensorCustomSettingsSet>(length, record);
      if (args == nullptr ||
          (args->count != 0 && (args->registers == nullptr || args->values == nullptr))) {
        Refuse(1);
      } else if (sensor != nullptr) {
        sensor->CustomSettingsSet(args->count, args->registers, args->values);
      }
      return true;
    }
    case ic_cmd::SensorSecureBootSequenceSet::code: {
      // The sequence itself is the sensor's business: the core checks that there is one. The
      // command gives its size in bytes, then its host address, which the controller has mapped;
      // the driver bounds the upload and checks its range.
      const auto* args = ArgsOf<ic_cmd::SensorSecureBootSequenceSet>(length, record);
      if (args == nullptr || args->first == 0 || args->second == 0) {
        vrm::CLogger::Print("%s ERROR: ch %lu, script parameters invalid %x %u\n",
                            "CmdSensorSecureBootSeqSet", static_cast<unsigned long>(channel_),
                            args != nullptr ? static_cast<unsigned>(args->second) : 0u,
                            args != nullptr ? static_cast<unsigned>(args->first) : 0u);
        Refuse(kSecureBootInvalid);
      } else if (sensor != nullptr) {
        sensor->SecureBootSeqSet(base::ToPointer(args->second), args->first);
      }
      return true;
    }
    case ic_cmd::DoFlash::code: {
      auto* args = ArgsOf<ic_cmd::DoFlash>(length, record);
      if (args == nullptr) {
        Refuse(1);
      } else {
        args->result = static_cast<uint32_t>(FlashRequest(args->flash));
      }
      return true;
    }
    case ic_cmd::SensorDefectTableGet::code: {
      auto* args = ArgsOf<ic_cmd::SensorDefectTableGet>(length, record);
      if (args == nullptr || args->info == nullptr) {
        Refuse(1);
      } else if (sensor != nullptr) {
        // The sensor's table, converted for the sensor interface's binning.
        sensor->StaticDefectTableGet(args->index, args->info, &args->result, args->data);
        UpdateDPCForSIFBinning(args->info);
      }
      return true;
    }
    case ic_cmd::SensorTemperatureGet::code: {
      auto* args = ArgsOf<ic_cmd::SensorTemperatureGet>(length, record);
      if (args == nullptr || args->value == nullptr) {
        Refuse(1);
      } else if (sensor != nullptr) {
        // Whole degrees, and the rest in 1/32768 of a degree.
        const float degrees = sensor->SensorTemperatureReadGet();
        const auto whole = static_cast<int32_t>(degrees);
        args->value->degrees = whole;
        args->value->fraction =
            static_cast<int16_t>((degrees - static_cast<float>(whole)) * 32768.0f);
      }
      return true;
    }
    case ic_cmd::SensorFrameCntGet::code: {
      auto* args = ArgsOf<ic_cmd::SensorFrameCntGet>(length, record);
      if (args == nullptr || args->value == nullptr) {
        Refuse(1);
      } else if (sensor != nullptr) {
        args->value->count = static_cast<uint8_t>(sensor->GetFrameCount());
      }
      return true;
    }
    case ic_cmd::SensorMipiFrequencyGet::code: {
      auto* args = ArgsOf<ic_cmd::SensorMipiFrequencyGet>(length, record);
      if (args == nullptr || args->frequency == nullptr) {
        Refuse(1);
      } else if (sensor != nullptr) {
        args->frequency->frequency = sensor->MipiFreqGet(args->index);
      }
      return true;
    }
    case ic_cmd::SensorMipiFreqSet::code: {
      auto* args = ArgsOf<ic_cmd::SensorMipiFreqSet>(length, record);
      if (args == nullptr) {
        Refuse(1);
      } else if (sensor != nullptr) {
        args->result = static_cast<uint32_t>(sensor->MipiFreqConfigSet(args->index));
      }
      return true;
    }
    case ic_cmd::SensorChargePumpFrequencyGet::code: {
      auto* args = ArgsOf<ic_cmd::SensorChargePumpFrequencyGet>(length, record);
      if (args == nullptr || args->frequency == nullptr) {
        Refuse(1);
      } else if (sensor != nullptr) {
        args->frequency->frequency = sensor->ChargePumpFreqGet(args->index);
      }
      return true;
    }
    case ic_cmd::SensorChargePumpFreqSet::code: {
      auto* args = ArgsOf<ic_cmd::SensorChargePumpFreqSet>(length, record);
      if (args == nullptr) {
        Refuse(1);
      } else if (sensor != nullptr) {
        args->result = sensor->ChargePumpFreqConfigSet(args->index) != 0 ? 1 : 0;
      }
      return true;
    }
    case ic_cmd::SensorPixFrequencyGet::code: {
      auto* args = ArgsOf<ic_cmd::SensorPixFrequencyGet>(length, record);
      if (args == nullptr || args->frequency == nullptr) {
        Refuse(1);
      } else if (sensor != nullptr) {
        args->frequency->frequency = sensor->PixFreqGet(args->index);
      }
      return true;
    }
    case ic_cmd::SensorPixFreqSet::code: {
      const auto* args = ArgsOf<ic_cmd::SensorPixFreqSet>(length, record);
      if (args == nullptr) {
        Refuse(1);
      } else if (sensor != nullptr && sensor->PixFreqConfigSet(args->value) != 0) {
        Refuse(1);
      }
      return true;
    }
    case ic_cmd::SensorLpdpFrequencyGet::code: {
      auto* args = ArgsOf<ic_cmd::SensorLpdpFrequencyGet>(length, record);
      if (args == nullptr || args->frequency == nullptr) {
        Refuse(1);
      } else if (sensor != nullptr) {
        args->frequency->frequency = sensor->LpdpFreqGet(args->index);
      }
      return true;
    }
    case ic_cmd::ProjectorScriptSet::code: {
      const auto* args = ArgsOf<ic_cmd::ProjectorScriptSet>(length, record);
      const int result = args != nullptr ? CmdProjectorScriptSet(args->first, args->second) : -5;
      if (result != 0) {
        Refuse(result);
      }
      return true;
    }
    default:
      return DeviceCommand(type, length, record) || ProjectorCommand(type, length, record) ||
             ReplayCommand(type, length, record) || TofCommand(type, length, record);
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
