// Which tuning parameters belong to each camera channel, and to each sensor identifier. The capture
// code registers a channel's set when it creates it; the default set answers for a sensor that no
// channel holds. Written during a channel's set-up, before its readers run, so it takes no lock.
#pragma once

#include <cstdint>

#include "irisk/services/CHostMetaDataService.h"
#include "vrm/core/CObject.h"

namespace irisk {

class CSensorTuningParam;

class CTuningParamService : public vrm::CObject {
 public:
  static inline CTuningParamService* instance = nullptr;

  CTuningParamService(const char* name, vrm::CObject* parent);
  ~CTuningParamService() override;

  /// A channel above 5 stops the firmware.
  void TuningParamRegister(uint32_t channel, CSensorTuningParam* param);
  void TuningParamUnregister(uint32_t channel);
  void DefaultTuningParamRegister(CSensorTuningParam* param) { default_ = param; }

  /// The set of the lowest channel whose set has this identifier; else the default, or null.
  CSensorTuningParam* TuningParamsByID(uint32_t sensorId) const;
  /// The channel's own set, or null (a channel above 5 stops the firmware).
  CSensorTuningParam* TuningParamsOfChannel(uint32_t channel) const;

 private:
  CSensorTuningParam* channels_[kServiceChannels] = {};
  CSensorTuningParam* default_ = nullptr;
};

}  // namespace irisk
