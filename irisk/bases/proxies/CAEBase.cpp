#include "irisk/bases/proxies/CAEBase.h"

#include <cstring>

#include "irisk/records/ae_bracketing.h"

namespace irisk {

CAEBase::CAEBase(const char* name, vrm::CObject* parent, int priority, uint64_t channels)
    : CAMFBase(name, parent, priority, channels, channels, 1, 1, 4, 1, 1), channels_(channels) {}

int CAEBase::ConvergenceSpeedSet(uint64_t channel, uint8_t longToShort, uint8_t shortToLong,
                                 bool applyNow) {
  sAEConvergenceSpeedArgs args{.gainConvSpeedL2S = longToShort, .gainConvSpeedS2L = shortToLong};
  return post<ae_cmd::ConvergenceSpeedSet>(channel, applyNow, &args);
}

int CAEBase::ConvergenceSpeedGet(uint64_t channel, uint8_t* longToShort, uint8_t* shortToLong) {
  sAEConvergenceSpeedArgs args{};
  const int result = post<ae_cmd::ConvergenceSpeedGet>(channel, true, &args);
  if (result == 0) {
    *longToShort = args.gainConvSpeedL2S;
    *shortToLong = args.gainConvSpeedS2L;
  }
  return result;
}

int CAEBase::ExposureBiasSet(uint64_t channel, uint16_t bias, uint32_t aux, bool applyNow) {
  sAEExposureBiasArgs args{.bias = bias, .aux = aux};
  return post<ae_cmd::ExposureBiasSet>(channel, applyNow, &args);
}

int CAEBase::ManualExposureGainSet(uint64_t channel, uint32_t exposureTime, uint16_t analogGain,
                                   uint16_t digitalGain, uint16_t secondGain, uint32_t frameRate,
                                   uint32_t extra, bool applyNow) {
  // The fifth parameter travels ahead of the fourth.
  CAEManualExposureGainSet args{.exposureTime = exposureTime,
                                .analogGain = analogGain,
                                .secondGain = secondGain,
                                .digitalGain = digitalGain,
                                .frameRate = frameRate,
                                .extra = extra};
  return post<ae_cmd::ManualExposureGainSet>(channel, applyNow, &args);
}

int CAEBase::EVMinusMinMaxSet(uint64_t channel, uint16_t minimum, uint16_t maximum, bool applyNow) {
  sTwoValuesArgs<uint16_t> args{minimum, maximum};
  return post<ae_cmd::EVMinusMinMaxSet>(channel, applyNow, &args);
}

int CAEBase::EVMinusMinMaxGet(uint64_t channel, uint16_t* minimum, uint16_t* maximum) {
  sTwoValuesArgs<uint16_t> args{};
  const int result = post<ae_cmd::EVMinusMinMaxGet>(channel, true, &args);
  if (result == 0) {
    *minimum = args.first;
    *maximum = args.second;
  }
  return result;
}

int CAEBase::ExpGainTableSet(uint64_t channel, eCAETableType type, uint16_t count,
                             const sCAEExpGainEntry* entries, uint8_t source, bool applyNow) {
  sAEExpGainTableArgs args{.type = type,
                           .count = count,
                           .source = source,
                           .entries = const_cast<sCAEExpGainEntry*>(entries)};
  return post<ae_cmd::ExpGainTableSet>(channel, applyNow, &args);
}

int CAEBase::ExpGainTableGet(uint64_t channel, eCAETableType type, uint16_t* count,
                             sCAEExpGainEntry* entries, uint8_t* source) {
  sAEExpGainTableArgs args{.type = type, .count = 0, .source = 0, .entries = entries};
  const int result = post<ae_cmd::ExpGainTableGet>(channel, true, &args);
  if (result == 0) {
    *count = args.count;
    *source = args.source;
  }
  return result;
}

int CAEBase::ConvSpeedSet(uint64_t channel, uint32_t first, uint32_t second, uint32_t third,
                          uint32_t fourth, bool applyNow) {
  sAEFourWordsArgs args{{first, second, third, fourth}};
  return post<ae_cmd::ConvSpeedSet>(channel, applyNow, &args);
}

int CAEBase::VirtualFrameSizeSet(uint64_t channel, uint32_t first, uint32_t second, uint32_t third,
                                 uint32_t fourth, bool applyNow) {
  sAEFourWordsArgs args{{first, second, third, fourth}};
  return post<ae_cmd::VirtualFrameSizeSet>(channel, applyNow, &args);
}

int CAEBase::AGCsSet(uint64_t channel, uint32_t first, uint32_t second, bool applyNow) {
  sTwoValuesArgs<uint32_t> args{first, second};
  return post<ae_cmd::AGCsSet>(channel, applyNow, &args);
}

int CAEBase::VirtualFrameOffsetsSet(uint64_t channel, uint32_t first, uint32_t second,
                                    bool applyNow) {
  sTwoValuesArgs<uint32_t> args{first, second};
  return post<ae_cmd::VirtualFrameOffsetsSet>(channel, applyNow, &args);
}

int CAEBase::FlickerDetectionDataSet(uint64_t channel, uint32_t first, uint32_t second,
                                     bool applyNow) {
  sTwoValuesArgs<uint32_t> args{first, second};
  return post<ae_cmd::FlickerDetectionDataSet>(channel, applyNow, &args);
}

int CAEBase::Configure(uint64_t channel, bool applyNow) {
  return post<ae_cmd::Configure>(channel, applyNow);
}

int CAEBase::EITBoundariesSet(uint64_t channel, eContextSwitchConfiguration configuration,
                              const sEITParams* params, bool applyNow) {
  sAEEITBoundariesArgs args{.configuration = configuration, .params = *params};
  return post<ae_cmd::EITBoundariesSet>(channel, applyNow, &args);
}

int CAEBase::MainFlashParamsSet(uint64_t channel, const sAEMainFlashParams* params, bool applyNow) {
  sAEMainFlashParams args = *params;
  return post<ae_cmd::MainFlashParamsSet>(channel, applyNow, &args);
}

int CAEBase::MainFlashParamsGet(uint64_t channel, sAEMainFlashParams* params) {
  sAEMainFlashParams args{};
  const int result = post<ae_cmd::MainFlashParamsGet>(channel, true, &args);
  if (result == 0) {
    *params = args;
  }
  return result;
}

int CAEBase::LuxCalcParamsSet(uint64_t channel, const sLuxCalcParams* params, bool applyNow) {
  sLuxCalcParams args = *params;
  return post<ae_cmd::LuxCalcParamsSet>(channel, applyNow, &args);
}

int CAEBase::BracketingParamsSet(uint64_t channel, const sAEBracketingParams* params,
                                 bool applyNow) {
  // The head is read as the command defines it, over the record's own fields; the tables stay in
  // the caller's record.
  const auto* bytes = reinterpret_cast<const uint8_t*>(params);
  sAEBracketingArgs args{.mode = params->mode,
                         .flags = 0,
                         .flag = params->flag,
                         .maxIntegrationTime = params->maxIntegrationTime,
                         .gainAndBias = 0,
                         .count = params->count,
                         .perBracket = &params->perBracket,
                         .focusDeltas = &params->focusDeltas,
                         .projection = &params->projection};
  std::memcpy(&args.flags, bytes + offsetof(sAEBracketingParams, multiCamera), sizeof args.flags);
  std::memcpy(&args.gainAndBias, bytes + offsetof(sAEBracketingParams, maxGain),
              sizeof args.gainAndBias);
  return post<ae_cmd::BracketingParamsSet>(channel, applyNow, &args);
}

int CAEBase::ManualFlashExposureSet(uint64_t channel, const sAEFlashManualExposure* exposure,
                                    bool applyNow) {
  sAEFlashManualExposure args = *exposure;
  return post<ae_cmd::ManualFlashExposureSet>(channel, applyNow, &args);
}

int CAEBase::UpdateSuspendAutoResume(uint64_t channel, uint64_t master, uint64_t slave,
                                     bool applyNow) {
  sAESuspendAutoResumeArgs args{.master = master, .slave = slave};
  return post<ae_cmd::UpdateSuspendAutoResume>(channel, applyNow, &args);
}

int CAEBase::PanoAELimitSet(uint64_t channel, int16_t high, int16_t low, bool applyNow) {
  sTwoValuesArgs<int16_t> args{high, low};
  return post<ae_cmd::PanoAELimitSet>(channel, applyNow, &args);
}

int CAEBase::ConfigurationInfoSet(uint64_t channel, uint16_t blanking, bool flag, bool applyNow) {
  sAEConfigurationInfoArgs args{.blanking = blanking, .flag = flag};
  return post<ae_cmd::ConfigurationInfoSet>(channel, applyNow, &args);
}

int CAEBase::QELTStart(uint64_t channel, uint8_t mode, uint32_t first, uint32_t second,
                       uint32_t third) {
  sAEQeltStartArgs args{.mode = mode, .values = {first, second, third}};
  return post<ae_cmd::QeltStart>(channel, true, &args);
}

int CAEBase::QELTStop(uint64_t channel) { return post<ae_cmd::QeltStop>(channel, true); }

int CAEBase::StableGet(uint64_t channel, uint8_t* first, uint8_t* second, uint8_t* third) {
  sThreeValuesArgs<uint8_t> args{};
  const int result = post<ae_cmd::StableGet>(channel, true, &args);
  if (result == 0) {
    *first = args.first;
    *second = args.second;
    *third = args.third;
  }
  return result;
}

int CAEBase::MultiCamSessionSet(uint64_t channel, uint8_t count, const uint8_t* list) {
  sMultiCamSessionArgs args = MultiCamSessionMake(count, list);
  return post<ae_cmd::MultiCamSessionSet>(channel, true, &args);
}

}  // namespace irisk
