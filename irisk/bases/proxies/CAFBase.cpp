#include "irisk/bases/proxies/CAFBase.h"

#include <algorithm>

#include "vrm/buffers/CBuffer.h"
#include "vrm/buffers/CBufferPool.h"

namespace irisk {
namespace {

constexpr uint64_t kInPorts = 1;
constexpr uint64_t kOutPorts = 1;
constexpr uint64_t kInputsPerPort = 4;
constexpr uint64_t kOutputsPerPort = 2;
constexpr uint64_t kPoolsPerPort = 1;

}  // namespace

CAFBase::CAFBase(const char* name, vrm::CObject* parent, int priority, uint64_t channels)
    : CCommandProxy(name, parent, priority, channels, channels, kInPorts, kOutPorts, kInputsPerPort,
                    kOutputsPerPort, kPoolsPerPort) {}

bool CAFBase::RequestOutputBuffer() {
  if (vrm::CBufferPool* pool = Pool(0)) {
    outputBuffer_ = pool->Get(vrm::kNoWait);
  }
  if (outputBuffer_ == nullptr) {
    return false;
  }
  outputBuffer_->PayloadSet(kOutputPayload);
  outputPayload_ = outputBuffer_->Data();
  return true;
}

void CAFBase::ReleaseOutputBuffer() {
  if (outputBuffer_ != nullptr) {
    outputBuffer_->Release();
    outputBuffer_ = nullptr;
  }
}

void CAFBase::Stopped() {
  ReleaseOutputBuffer();
  CCommandProxy::Stopped();
}

int CAFBase::Reset(uint64_t channel, bool applyNow) {
  return post<af_cmd::Reset>(channel, applyNow);
}

int CAFBase::UpdateSuspend(uint64_t channel, bool applyNow) {
  return post<af_cmd::UpdateSuspend>(channel, applyNow);
}

int CAFBase::UpdateResume(uint64_t channel, bool applyNow) {
  return post<af_cmd::UpdateResume>(channel, applyNow);
}

int CAFBase::PropertyWrite(uint64_t channel, uint32_t id, uint32_t value, int timeout) {
  sPropertyArgs args{.id = id, .value = value};
  return post<af_cmd::PropertyWrite>(channel, true, &args, timeout);
}

int CAFBase::PropertyRead(uint64_t channel, uint32_t id, uint32_t* value) {
  sPropertyArgs args{.id = id, .value = 0};
  const int result = post<af_cmd::PropertyRead>(channel, true, &args);
  if (result == 0) {
    *value = args.value;
  }
  return result;
}

int CAFBase::WindowWeightSet(uint64_t channel, const uint8_t* weights, bool applyNow) {
  sAFWindowWeightArgs args;
  std::copy_n(weights, kAFWindows, args.weights);
  return post<af_cmd::WindowWeightSet>(channel, applyNow, &args);
}

int CAFBase::WindowWeightGet(uint64_t channel, uint8_t* weights) {
  sAFWindowWeightArgs args{};
  const int result = post<af_cmd::WindowWeightGet>(channel, true, &args);
  if (result == 0) {
    std::copy_n(args.weights, kAFWindows, weights);
  }
  return result;
}

int CAFBase::SearchPositionSet(uint64_t channel, const sAFSearchPos* positions, bool applyNow) {
  sAFSearchPos args = *positions;
  return post<af_cmd::SearchPositionSet>(channel, applyNow, &args);
}

int CAFBase::SearchPositionGet(uint64_t channel, sAFSearchPos* positions) {
  sValueArgs<sAFSearchPos*> args{positions};
  return post<af_cmd::SearchPositionGet>(channel, true, &args);
}

int CAFBase::OneShot(uint64_t channel, bool applyNow) {
  return post<af_cmd::OneShot>(channel, applyNow);
}

int CAFBase::PeakPredictEnable(uint64_t channel, bool enable, bool applyNow) {
  sValueArgs<bool> args{enable};
  return post<af_cmd::PeakPredictEnable>(channel, applyNow, &args);
}

int CAFBase::ManualPositionSet(uint64_t channel, uint32_t value, uint16_t position, bool applyNow) {
  // The position travels ahead of the value, against the parameters' order.
  sAFManualPositionArgs args{.position = position, .value = value};
  return post<af_cmd::ManualPositionSet>(channel, applyNow, &args);
}

int CAFBase::FocusNowHintFWParamsSet(uint64_t channel, const sAFFocusNowHintFWParams* params,
                                     bool applyNow) {
  sAFFocusNowHintFWParams args = *params;
  return post<af_cmd::FocusNowHintFWParamsSet>(channel, applyNow, &args);
}

int CAFBase::FocusNowHintFWParamsGet(uint64_t channel, sAFFocusNowHintFWParams* params) {
  return Exchange<af_cmd::FocusNowHintFWParamsGet>(channel, params);
}

int CAFBase::NewCBAFStatsParamsSet(uint64_t channel, const sAFNewCBAFStatsParams* params,
                                   bool applyNow) {
  sAFNewCBAFStatsParams args = *params;
  return post<af_cmd::NewCBAFStatsParamsSet>(channel, applyNow, &args);
}

int CAFBase::NewCBAFStatsParamsGet(uint64_t channel, sAFNewCBAFStatsParams* params) {
  return Exchange<af_cmd::NewCBAFStatsParamsGet>(channel, params);
}

int CAFBase::NewCBAFSearchParamsSet(uint64_t channel, const sAFNewCBAFSearchParams* params,
                                    bool applyNow) {
  sAFNewCBAFSearchParams args = *params;
  return post<af_cmd::NewCBAFSearchParamsSet>(channel, applyNow, &args);
}

int CAFBase::NewCBAFSearchParamsGet(uint64_t channel, sAFNewCBAFSearchParams* params) {
  return Exchange<af_cmd::NewCBAFSearchParamsGet>(channel, params);
}

int CAFBase::ZarvoParamsSet(uint64_t channel, const sAFZarvoParams* params, bool applyNow) {
  sAFZarvoParams args = *params;
  return post<af_cmd::ZarvoParamsSet>(channel, applyNow, &args);
}

int CAFBase::ZarvoParamsGet(uint64_t channel, sAFZarvoParams* params) {
  return Exchange<af_cmd::ZarvoParamsGet>(channel, params);
}

int CAFBase::FocusRangeRestrictionModeSet(uint64_t channel,
                                          const sAFFocusRangeRestrictionModeParams* params,
                                          bool applyNow) {
  sAFFocusRangeRestrictionModeParams args = *params;
  return post<af_cmd::FocusRangeRestrictionModeSet>(channel, applyNow, &args);
}

int CAFBase::FocusRangeRestrictionModeGet(uint64_t channel,
                                          sAFFocusRangeRestrictionModeParams* params) {
  return Exchange<af_cmd::FocusRangeRestrictionModeGet>(channel, params);
}

int CAFBase::EarlyOutParamSet(uint64_t channel, const sAFEarlyOutParams* params, bool applyNow) {
  sAFEarlyOutParams args = *params;
  return post<af_cmd::EarlyOutParamSet>(channel, applyNow, &args);
}

int CAFBase::EarlyOutParamGet(uint64_t channel, sAFEarlyOutParams* params) {
  return Exchange<af_cmd::EarlyOutParamGet>(channel, params);
}

int CAFBase::FocusNowHintPreFlashFWGet(uint64_t channel, sAFFocusNowHintPreFlashFWParams* params) {
  return Exchange<af_cmd::FocusNowHintPreFlashFWGet>(channel, params);
}

int CAFBase::AllocateAFHistoryBuffers(uint64_t channel, uint32_t count, bool applyNow) {
  sValueArgs<uint32_t> args{count};
  return post<af_cmd::AllocateAFHistoryBuffers>(channel, applyNow, &args);
}

}  // namespace irisk
