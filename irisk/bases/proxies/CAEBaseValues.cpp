// The exposure proxies that carry one value each way.

#include "irisk/bases/proxies/CAEBase.h"

namespace irisk {

int CAEBase::StabilityToUnstableSet(uint64_t channel, uint32_t frames, bool applyNow) {
  sValueArgs<uint32_t> args{frames};
  return post<ae_cmd::StabilityToUnstableSet>(channel, applyNow, &args);
}

int CAEBase::StabilityToStableSet(uint64_t channel, uint32_t frames, bool applyNow) {
  sValueArgs<uint32_t> args{frames};
  return post<ae_cmd::StabilityToStableSet>(channel, applyNow, &args);
}

int CAEBase::OutlierClipCountSet(uint64_t channel, uint32_t count, bool applyNow) {
  sValueArgs<uint32_t> args{count};
  return post<ae_cmd::OutlierClipCountSet>(channel, applyNow, &args);
}

int CAEBase::PreFrameSet(uint64_t channel, uint32_t frames, bool applyNow) {
  sValueArgs<uint32_t> args{frames};
  return post<ae_cmd::PreFrameSet>(channel, applyNow, &args);
}

int CAEBase::MaxIntegrationTimeSet(uint64_t channel, uint32_t time, bool applyNow) {
  sValueArgs<uint32_t> args{time};
  return post<ae_cmd::MaxIntegrationTimeSet>(channel, applyNow, &args);
}

int CAEBase::GainCapSet(uint64_t channel, uint32_t gain, bool applyNow) {
  sValueArgs<uint32_t> args{gain};
  return post<ae_cmd::GainCapSet>(channel, applyNow, &args);
}

int CAEBase::AGCSet(uint64_t channel, uint32_t gain, bool applyNow) {
  sValueArgs<uint32_t> args{gain};
  return post<ae_cmd::AGCSet>(channel, applyNow, &args);
}

int CAEBase::InitialEITSet(uint64_t channel, uint32_t eit, bool applyNow) {
  sValueArgs<uint32_t> args{eit};
  return post<ae_cmd::InitialEITSet>(channel, applyNow, &args);
}

int CAEBase::TargetBrightnessSet(uint64_t channel, uint32_t target, bool applyNow) {
  sValueArgs<uint32_t> args{target};
  return post<ae_cmd::TargetBrightnessSet>(channel, applyNow, &args);
}

int CAEBase::MinimumEITSet(uint64_t channel, uint32_t eit, bool applyNow) {
  sValueArgs<uint32_t> args{eit};
  return post<ae_cmd::MinimumEITSet>(channel, applyNow, &args);
}

int CAEBase::IntegrationTimeSet(uint64_t channel, uint32_t time, bool applyNow) {
  sValueArgs<uint32_t> args{time};
  return post<ae_cmd::IntegrationTimeSet>(channel, applyNow, &args);
}

int CAEBase::GainCapMinSet(uint64_t channel, uint32_t gain, bool applyNow) {
  sValueArgs<uint32_t> args{gain};
  return post<ae_cmd::GainCapMinSet>(channel, applyNow, &args);
}

int CAEBase::GainCapInIntegrationSet(uint64_t channel, uint32_t gain, bool applyNow) {
  sValueArgs<uint32_t> args{gain};
  return post<ae_cmd::GainCapInIntegrationSet>(channel, applyNow, &args);
}

int CAEBase::GainCapMinOffExpTimeSet(uint64_t channel, uint32_t time, bool applyNow) {
  sValueArgs<uint32_t> args{time};
  return post<ae_cmd::GainCapMinOffExpTimeSet>(channel, applyNow, &args);
}

int CAEBase::StabilityToUnstableGet(uint64_t channel, uint32_t* frames) {
  return postGet<ae_cmd::StabilityToUnstableGet>(channel, frames);
}

int CAEBase::StabilityToStableGet(uint64_t channel, uint32_t* frames) {
  return postGet<ae_cmd::StabilityToStableGet>(channel, frames);
}

int CAEBase::OutlierClipCountGet(uint64_t channel, uint32_t* count) {
  return postGet<ae_cmd::OutlierClipCountGet>(channel, count);
}

int CAEBase::PreFrameGet(uint64_t channel, uint32_t* frames) {
  return postGet<ae_cmd::PreFrameGet>(channel, frames);
}

int CAEBase::MaxIntegrationTimeGet(uint64_t channel, uint32_t* time) {
  return postGet<ae_cmd::MaxIntegrationTimeGet>(channel, time);
}

int CAEBase::GainCapGet(uint64_t channel, uint32_t* gain) {
  return postGet<ae_cmd::GainCapGet>(channel, gain);
}

int CAEBase::AGCGet(uint64_t channel, uint32_t* gain) {
  return postGet<ae_cmd::AGCGet>(channel, gain);
}

int CAEBase::TargetBrightnessGet(uint64_t channel, uint32_t* target) {
  return postGet<ae_cmd::TargetBrightnessGet>(channel, target);
}

int CAEBase::GainCapMinGet(uint64_t channel, uint32_t* gain) {
  return postGet<ae_cmd::GainCapMinGet>(channel, gain);
}

int CAEBase::GainCapInIntegrationGet(uint64_t channel, uint32_t* gain) {
  return postGet<ae_cmd::GainCapInIntegrationGet>(channel, gain);
}

int CAEBase::GainCapMinOffExpTimeGet(uint64_t channel, uint32_t* time) {
  return postGet<ae_cmd::GainCapMinOffExpTimeGet>(channel, time);
}

int CAEBase::ExposureBiasGet(uint64_t channel, uint16_t* bias) {
  return postGet<ae_cmd::ExposureBiasGet>(channel, bias);
}

int CAEBase::GainSet(uint64_t channel, uint16_t gain, bool applyNow) {
  sValueArgs<uint16_t> args{gain};
  return post<ae_cmd::GainSet>(channel, applyNow, &args);
}

int CAEBase::EITBoundariesUpdate(uint64_t channel, eContextSwitchConfiguration configuration,
                                 bool applyNow) {
  sValueArgs<eContextSwitchConfiguration> args{configuration};
  return post<ae_cmd::EITBoundariesUpdate>(channel, applyNow, &args);
}

int CAEBase::ControlParamGet(uint64_t channel, sAEControlParam* params) {
  sValueArgs<sAEControlParam*> args{params};
  return post<ae_cmd::ControlParamGet>(channel, true, &args);
}

int CAEBase::ContextSwitchConfig(uint64_t channel, eContextSwitchMode mode, bool applyNow) {
  sValueArgs<eContextSwitchMode> args{mode};
  return post<ae_cmd::ContextSwitchConfig>(channel, applyNow, &args);
}

int CAEBase::ConvergeAndSaveAEParams(uint64_t channel, bool fast, bool applyNow) {
  sValueArgs<bool> args{fast};
  return post<ae_cmd::ConvergeAndSaveAEParams>(channel, applyNow, &args);
}

int CAEBase::ManualModeSet(uint64_t channel, eAEManualMode mode, bool applyNow) {
  sValueArgs<eAEManualMode> args{mode};
  return post<ae_cmd::ManualModeSet>(channel, applyNow, &args);
}

int CAEBase::OperationModeSet(uint64_t channel, eAEMode mode, bool applyNow) {
  sValueArgs<eAEMode> args{mode};
  return post<ae_cmd::OperationModeSet>(channel, applyNow, &args);
}

int CAEBase::OperationModeGet(uint64_t channel, eAEMode* mode) {
  return postGet<ae_cmd::OperationModeGet>(channel, mode);
}

int CAEBase::suspendMaskGet(uint64_t channel, uint8_t* mask) {
  return postGet<ae_cmd::suspendMaskGet>(channel, mask);
}

int CAEBase::FdaeWeightMultiplierSet(uint64_t channel, int32_t multiplier, bool applyNow) {
  sValueArgs<int32_t> args{multiplier};
  return post<ae_cmd::FdaeWeightMultiplierSet>(channel, applyNow, &args);
}

int CAEBase::SlowSyncFlashSet(uint64_t channel, bool enable, bool applyNow) {
  sValueArgs<bool> args{enable};
  return post<ae_cmd::SlowSyncFlashSet>(channel, applyNow, &args);
}

int CAEBase::SlowSyncFlashGet(uint64_t channel, bool* enable) {
  return postGet<ae_cmd::SlowSyncFlashGet>(channel, enable);
}

int CAEBase::StageDetectEnableSet(uint64_t channel, uint8_t enable) {
  sValueArgs<uint8_t> args{static_cast<uint8_t>(enable != 0 ? 1 : 0)};
  return post<ae_cmd::StageDetectEnableSet>(channel, true, &args);
}

int CAEBase::StageDetectEnableGet(uint64_t channel, uint8_t* enable) {
  return postGet<ae_cmd::StageDetectEnableGet>(channel, enable);
}

int CAEBase::ProjectorRepeatParamsSet(uint64_t channel,
                                      const sAEProjectorRepeatSequenceParams* params,
                                      bool applyNow) {
  sValueArgs<const sAEProjectorRepeatSequenceParams*> args{params};
  return post<ae_cmd::ProjectorRepeatParamsSet>(channel, applyNow, &args);
}

int CAEBase::UnifiedBracketingParamsSet(uint64_t channel, sAEUnifiedBracketingParams* params,
                                        bool applyNow) {
  sValueArgs<const sAEUnifiedBracketingParams*> args{params};
  return post<ae_cmd::UnifiedBracketingParamsSet>(channel, applyNow, &args);
}

int CAEBase::MultiChUnifiedBracketingParamsSet(uint64_t channel,
                                               sAEMultiChUnifiedBracketingParams* params,
                                               bool applyNow) {
  sValueArgs<const sAEMultiChUnifiedBracketingParams*> args{params};
  return post<ae_cmd::MultiChUnifiedBracketingParamsSet>(channel, applyNow, &args);
}

}  // namespace irisk
