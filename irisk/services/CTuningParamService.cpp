/*
 * Keeps one set pointer per channel and a default without owning them, publishes itself through
 * the static instance pointer from construction to destruction, and answers lookups by channel
 * directly or by identifier with a scan.
 */
#include "irisk/services/CTuningParamService.h"

#include "irisk/bases/CSensorTuningParam.h"
#include "vrm/log/report.h"

namespace irisk {

CTuningParamService::CTuningParamService(const char* name, vrm::CObject* parent)
    : CObject(name, parent) {
  instance = this;
}

CTuningParamService::~CTuningParamService() { instance = nullptr; }

void CTuningParamService::TuningParamRegister(uint32_t channel, CSensorTuningParam* param) {
  VRM_ASSERT(channel < kServiceChannels);
  channels_[channel] = param;
}

void CTuningParamService::TuningParamUnregister(uint32_t channel) {
  VRM_ASSERT(channel < kServiceChannels);
  // Only the pointer is dropped, the set is not deleted; its identifier then resolves to another
  // channel or the default.
  channels_[channel] = nullptr;
}

CSensorTuningParam* CTuningParamService::TuningParamsByID(uint32_t sensorId) const {
  for (CSensorTuningParam* param : channels_) {
    if (param != nullptr && param->IDGet() == sensorId) {
      return param;
    }
  }
  return default_;
}

CSensorTuningParam* CTuningParamService::TuningParamsOfChannel(uint32_t channel) const {
  VRM_ASSERT(channel < kServiceChannels);
  return channels_[channel];
}

}  // namespace irisk
