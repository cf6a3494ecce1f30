// The capture core's immediate commands that reach the strobe and the status LED: the torch, its
// colour, the LEDs' calibration and parameters, an external strobe, the projector's test pages.
// Each runs at once on the serving task and answers through its record; without the device it
// does nothing and is still answered as done.

#include "irisk/bases/CLEDDriver.h"
#include "irisk/bases/CStrobeDriver.h"
#include "irisk/bases/proxies/ic_commands.h"
#include "irisk/capture/CImageCaptureCore.h"
#include "irisk/capture/capture_devices.h"
#include "irisk/capture/projector_words.h"

namespace irisk {

CStrobeDriver* CImageCaptureCore::StrobeDevice() const {
  return static_cast<CStrobeDriver*>(devices_[kDeviceStrobe]);
}

void CImageCaptureCore::CmdLEDTorchSet(ic_cmd::LEDTorchSet::Arguments& args) {
  if (StrobeDevice() != nullptr) {
    TorchOn(args.value);
  }
}

void CImageCaptureCore::CmdLEDTorchManualSet(ic_cmd::LEDTorchManualSet::Arguments& args) {
  CStrobeDriver* strobe = StrobeDevice();
  if (strobe == nullptr || projector::IsProjectorKind(strobe->GetLEDType())) {
    return;
  }
  if (meta_ != nullptr) {
    // No record keeps a colour temperature of the flash: the second one stands for it.
    const uint32_t* temperature = meta_->captureCore.colourTemperature;
    const uint32_t ledType = strobe->GetLEDType();
    const bool second = ledType == 6 || ledType == 9;
    strobe->SetCCT(static_cast<uint16_t>(temperature[second ? 1 : 0]), temperature[1]);
  }
  strobe->LEDTorchControl(args.value);
}

void CImageCaptureCore::CmdLEDTorchColorModeSet(ic_cmd::LEDTorchColorModeSet::Arguments& args) {
  if (CStrobeDriver* strobe = StrobeDevice()) {
    strobe->SetColorMode(args.mode, args.current);
  }
}

void CImageCaptureCore::CmdProjectorChangeOTPPage(ic_cmd::ProjectorChangeOTPPage::Arguments& args) {
  if (CStrobeDriver* strobe = StrobeDevice()) {
    args.result = static_cast<uint32_t>(strobe->ChangeOTPPage(args.value));
  }
}

void CImageCaptureCore::CmdProjectorEnableTestMode(
    ic_cmd::ProjectorEnableTestMode::Arguments& args) {
  if (CStrobeDriver* strobe = StrobeDevice()) {
    args.result = static_cast<uint32_t>(strobe->EnableTestMode(args.value));
  }
}

void CImageCaptureCore::CmdLEDColorConfigParamsSet(
    ic_cmd::LEDColorConfigParamsSet::Arguments& args) {
  if (CStrobeDriver* strobe = StrobeDevice()) {
    strobe->LEDColorParamsConfig(args.values[0], args.values[1], args.values[2], args.params);
  }
}

void CImageCaptureCore::CmdLEDLumaConfigParamsSet(ic_cmd::LEDLumaConfigParamsSet::Arguments& args) {
  if (CStrobeDriver* strobe = StrobeDevice()) {
    strobe->LEDLumaParamsConfig(args.values[0], args.values[1], args.params);
  }
}

void CImageCaptureCore::CmdLEDPerModuleCalibDataSet(
    ic_cmd::LEDPerModuleCalibDataSet::Arguments& args) {
  if (CStrobeDriver* strobe = StrobeDevice()) {
    strobe->SetLEDPerModuleCalibData(static_cast<uint8_t*>(const_cast<void*>(args.data)),
                                     args.size);
  }
}

void CImageCaptureCore::CmdExternalStrobeParamGet(ic_cmd::ExternalStrobeParamGet::Arguments& args) {
  CStrobeDriver* strobe = StrobeDevice();
  if (strobe != nullptr && args.value != nullptr) {
    strobe->GetExtFlashParams(args.value);
  }
}

void CImageCaptureCore::CmdExternalStrobeParamSet(ic_cmd::ExternalStrobeParamSet::Arguments& args) {
  if (CStrobeDriver* strobe = StrobeDevice()) {
    strobe->SetExtFlashParams(&args);
  }
}

void CImageCaptureCore::CmdStatusLEDBrightnessManSet(
    ic_cmd::StatusLEDBrightnessManSet::Arguments& args) {
  if (ledDriver_ != nullptr) {
    ledDriver_->setManBrightness(args.value);
  }
}

void CImageCaptureCore::CmdStatusLEDBrightnessManGet(
    ic_cmd::StatusLEDBrightnessManGet::Arguments& args) {
  if (ledDriver_ != nullptr && args.value != nullptr) {
    *args.value = ledDriver_->getManBrightness();
  }
}

void CImageCaptureCore::CmdStatusLEDDebugSet(ic_cmd::StatusLEDDebugSet::Arguments& args) {
  if (ledDriver_ != nullptr) {
    ledDriver_->setDebugOverrides(args.mode, args.first, args.second);
  }
}

}  // namespace irisk
