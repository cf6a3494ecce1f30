// The image-capture proxies that address the module's moving and emitting parts: the focus
// actuator and stabilisation, the flash, torch and strobes, the status LED and the projector.

#include "irisk/bases/proxies/CICBase.h"

namespace irisk {

int CICBase::FocusPositionSet(uint64_t channel, uint32_t position, uint16_t value, bool applyNow) {
  return postArgs<ic_cmd::FocusPositionSet>(channel, applyNow, position, value);
}

int CICBase::FocusStepSizeSet(uint64_t channel, uint16_t step, bool applyNow) {
  return postArgs<ic_cmd::FocusStepSizeSet>(channel, applyNow, step);
}

int CICBase::FocusLimitsSet(uint64_t channel, uint16_t minimum, uint16_t maximum, bool applyNow) {
  return postArgs<ic_cmd::FocusLimitsSet>(channel, applyNow, minimum, maximum);
}

int CICBase::FocusConfigGet(uint64_t channel, sCICFocusConfig* config) {
  return postArgs<ic_cmd::FocusConfigGet>(channel, true, config);
}

int CICBase::FocusSoftLandingConfigSet(uint64_t channel, const sCICFocusSoftLandingConfig* config) {
  sCICFocusSoftLandingConfig args = *config;
  return post<ic_cmd::FocusSoftLandingConfigSet>(channel, true, &args);
}

int CICBase::FocusSoftLandingConfigGet(uint64_t channel, sCICFocusSoftLandingConfig* config) {
  return postArgs<ic_cmd::FocusSoftLandingConfigGet>(channel, true, config);
}

int CICBase::OisStatusGet(uint64_t channel, sCICOisStatus* status) {
  sCICOisStatus args{};
  const int result = post<ic_cmd::OisStatusGet>(channel, true, &args);
  if (result == 0) {
    *status = args;
  }
  return result;
}

int CICBase::FocusDACLimitingEnable(uint64_t channel, bool enable, bool applyNow) {
  return postArgs<ic_cmd::FocusDACLimitingEnable>(channel, applyNow, enable);
}

int CICBase::FocusEnable(uint64_t channel, bool enable, uint16_t position, uint32_t* result,
                         bool applyNow) {
  sICFocusEnableArgs args{.enable = enable, .position = position, .result = 0};
  const int status = post<ic_cmd::FocusEnable>(channel, applyNow, &args);
  *result = args.result;
  return status;
}

int CICBase::FocusGravityZOverride(uint64_t channel, bool enable, int16_t gravity, bool applyNow) {
  return postArgs<ic_cmd::FocusGravityZOverride>(channel, applyNow, enable, gravity);
}

int CICBase::CameraOisVideoExtendedStroke(uint64_t channel, bool enable) {
  return postArgs<ic_cmd::CameraOisVideoExtendedStroke>(channel, true, enable);
}

int CICBase::NativeFocusLimitsSet(uint64_t channel, uint16_t minimum, uint16_t maximum,
                                  bool applyNow) {
  return postArgs<ic_cmd::NativeFocusLimitsSet>(channel, applyNow, minimum, maximum);
}

int CICBase::NativeFocusLimitsGet(uint64_t channel, uint16_t* minimum, uint16_t* maximum,
                                  uint16_t* third, bool applyNow) {
  return postArgs<ic_cmd::NativeFocusLimitsGet>(channel, applyNow, minimum, maximum, third);
}

int CICBase::LEDTorchSet(uint64_t channel, uint32_t level) {
  return postArgs<ic_cmd::LEDTorchSet>(channel, true, level);
}

int CICBase::LEDIndicatorSet(uint64_t channel, uint8_t first, uint8_t second, uint8_t third) {
  return postArgs<ic_cmd::LEDIndicatorSet>(channel, true, first, second, third);
}

int CICBase::LEDTurnOff(uint64_t channel) { return post<ic_cmd::LEDTurnOff>(channel, true); }

int CICBase::DoFlash(uint64_t channel, const sCICFlashParam* flash) {
  sICFlashArgs args{.flash = *flash, .result = 0};
  const int status = post<ic_cmd::DoFlash>(channel, true, &args);
  return status | static_cast<int>(args.result);
}

int CICBase::StrobeNTCStatusGet(uint64_t channel, uint8_t* status) {
  return postGet<ic_cmd::StrobeNTCStatusGet>(channel, status);
}

int CICBase::StrobeNTCStatusGetEnable(uint64_t channel, bool enable) {
  return postArgs<ic_cmd::StrobeNTCStatusGetEnable>(channel, true, enable);
}

int CICBase::LEDParmsSet(uint64_t channel, uint16_t first, uint16_t second) {
  return postArgs<ic_cmd::LEDParmsSet>(channel, true, first, second);
}

int CICBase::LEDTorchManualSet(uint64_t channel, uint16_t current) {
  return postArgs<ic_cmd::LEDTorchManualSet>(channel, true, current);
}

int CICBase::LEDTorchColorModeSet(uint64_t channel, uint8_t mode, uint16_t current) {
  return postArgs<ic_cmd::LEDTorchColorModeSet>(channel, true, mode, current);
}

int CICBase::LEDTorchCurrentsGet(uint64_t channel, uint16_t* first, uint16_t* second) {
  sTwoValuesArgs<uint16_t> args{};
  const int result = post<ic_cmd::LEDTorchCurrentsGet>(channel, true, &args);
  if (result == 0) {
    *first = args.first;
    *second = args.second;
  }
  return result;
}

int CICBase::LEDFlashlightSelectSet(uint64_t channel, uint32_t select) {
  return postArgs<ic_cmd::LEDFlashlightSelectSet>(channel, true, select);
}

int CICBase::LEDPreFlashCurrentSet(uint64_t channel, uint16_t first, uint16_t second) {
  return postArgs<ic_cmd::LEDPreFlashCurrentSet>(channel, true, first, second);
}

int CICBase::LEDMainFlashCurrentSet(uint64_t channel, uint16_t first, uint16_t second) {
  return postArgs<ic_cmd::LEDMainFlashCurrentSet>(channel, true, first, second);
}

int CICBase::LEDTorchCurrentSet(uint64_t channel, uint16_t first, uint16_t second) {
  return postArgs<ic_cmd::LEDTorchCurrentSet>(channel, true, first, second);
}

int CICBase::LEDTotalStrobeOverrideSet(uint64_t channel, uint32_t first, uint32_t second) {
  return postArgs<ic_cmd::LEDTotalStrobeOverrideSet>(channel, true, first, second);
}

int CICBase::LEDFlashlightCurrentSet(uint64_t channel, uint16_t first, uint16_t second) {
  return postArgs<ic_cmd::LEDFlashlightCurrentSet>(channel, true, first, second);
}

int CICBase::LEDColorConfigParamsSet(uint64_t channel, uint16_t first, uint16_t second,
                                     uint16_t third, void* params) {
  sICLEDColorConfigArgs args{.values = {first, second, third}, .params = params};
  return post<ic_cmd::LEDColorConfigParamsSet>(channel, true, &args);
}

int CICBase::LEDLumaConfigParamsSet(uint64_t channel, uint16_t first, uint16_t second,
                                    void* params) {
  sICLEDLumaConfigArgs args{.values = {first, second}, .params = params};
  return post<ic_cmd::LEDLumaConfigParamsSet>(channel, true, &args);
}

int CICBase::LEDPerModuleCalibDataSet(uint64_t channel, const void* data, uint64_t size) {
  return postArgs<ic_cmd::LEDPerModuleCalibDataSet>(channel, true, data, size);
}

int CICBase::ExternalStrobeParamGet(uint64_t channel, sExternalFlashParams* params) {
  return postArgs<ic_cmd::ExternalStrobeParamGet>(channel, true, params);
}

int CICBase::ExternalStrobeParamSet(uint64_t channel, const sExternalFlashParams* params) {
  sExternalFlashParams args = *params;
  return post<ic_cmd::ExternalStrobeParamSet>(channel, true, &args);
}

int CICBase::StatusLEDBrightnessManSet(uint16_t brightness) {
  sValueArgs<uint16_t> args{brightness};
  return postUnchannelled<ic_cmd::StatusLEDBrightnessManSet>(true, &args);
}

int CICBase::StatusLEDBrightnessManGet(uint16_t* brightness) {
  sValueArgs<uint16_t*> args{brightness};
  return postUnchannelled<ic_cmd::StatusLEDBrightnessManGet>(true, &args);
}

int CICBase::StatusLEDDebugSet(uint8_t mode, uint16_t first, uint16_t second) {
  sICStatusLEDDebugArgs args{.mode = mode, .first = first, .second = second};
  return postUnchannelled<ic_cmd::StatusLEDDebugSet>(true, &args);
}

int CICBase::ProjectorScriptSet(uint64_t channel, uint32_t first, uint32_t second) {
  return postArgs<ic_cmd::ProjectorScriptSet>(channel, true, first, second);
}

int CICBase::ProjectorWDTSet(uint64_t channel, uint32_t timeout) {
  return postArgs<ic_cmd::ProjectorWDTSet>(channel, true, timeout);
}

int CICBase::ProjectorForceOff(uint64_t channel) {
  return post<ic_cmd::ProjectorForceOff>(channel, true);
}

int CICBase::ProjectorAllowOn(uint64_t channel) {
  return post<ic_cmd::ProjectorAllowOn>(channel, true);
}

int CICBase::ProjectorLUTSet(uint64_t channel, const ProjectorMode* mode, uint32_t index) {
  return postArgs<ic_cmd::ProjectorLUTSet>(channel, true, *mode, index);
}

int CICBase::ProjectorSequenceSet(uint64_t channel, uint16_t* first, uint16_t* second) {
  return postArgs<ic_cmd::ProjectorSequenceSet>(channel, true, first, second);
}

int CICBase::ProjectorCalCurrentSet(uint64_t channel, uint32_t* current) {
  return postArgs<ic_cmd::ProjectorCalCurrentSet>(channel, true, current);
}

int CICBase::ProjectorSerialNumSet(uint64_t channel, uint32_t index, const void* serial,
                                   uint32_t length) {
  return postArgs<ic_cmd::ProjectorSerialNumSet>(channel, true, index, length, serial);
}

int CICBase::ProjectorTemperatureGet(uint64_t channel, sCICProjectorTemp* temperature) {
  return postArgs<ic_cmd::ProjectorTemperatureGet>(channel, true, temperature);
}

int CICBase::ProjectorSpecGet(uint64_t channel, uint16_t* first, uint16_t* second, uint32_t* third,
                              uint32_t* fourth, uint32_t* fifth, uint16_t* sixth) {
  return postArgs<ic_cmd::ProjectorSpecGet>(channel, true, first, second, third, fourth, fifth,
                                            sixth);
}

int CICBase::ProjectorRequest(uint64_t channel, uint32_t request, uint32_t value, uint32_t* first,
                              uint32_t* second, uint32_t* third, uint64_t size) {
  return postArgs<ic_cmd::ProjectorRequest>(channel, true, request, value, first, second, third,
                                            size);
}

int CICBase::BrimselParamsSet(uint64_t channel, uint8_t* params, uint32_t length) {
  return postArgs<ic_cmd::BrimselParamsSet>(channel, true, length, params);
}

int CICBase::ProjectorUsageGet(uint64_t channel, sProjectorUsage* usage) {
  return postArgs<ic_cmd::ProjectorUsageGet>(channel, true, usage);
}

int CICBase::ProjectorChangeOTPPage(uint64_t channel, uint32_t page) {
  sICResultArgs<uint32_t> args{.value = page, .result = 0};
  const int status = post<ic_cmd::ProjectorChangeOTPPage>(channel, true, &args);
  return status | static_cast<int>(args.result);
}

int CICBase::ProjectorEnableTestMode(uint64_t channel, bool enable) {
  sICResultArgs<bool> args{.value = enable, .result = 0};
  const int status = post<ic_cmd::ProjectorEnableTestMode>(channel, true, &args);
  return status | static_cast<int>(args.result);
}

int CICBase::ProjectorValidateConfig(uint64_t channel, int32_t index, uint32_t* result) {
  sICValidateArgs args{.index = index, .result = 0};
  const int status = post<ic_cmd::ProjectorValidateConfig>(channel, true, &args);
  if (status == 0) {
    *result = args.result;
  }
  return status;
}

int CICBase::ProjectorHWTypeSet(uint64_t channel, uint32_t type) {
  return postArgs<ic_cmd::ProjectorHWTypeSet>(channel, true, type);
}

}  // namespace irisk
