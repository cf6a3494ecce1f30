// The OV6211's tuning object. Its answers by mode and board are the generic tuning's for the
// OV6211's tuning id; it answers IDGet with the sensor id that the OV6211's modes carry, so that a
// consumer that looks up the tuning of a frame finds this object rather than the default one.

#pragma once

#include <cstdint>

#include "irisk/bases/CSensorTuningParam.h"

namespace irisk {

class CSensorTuningParamOV6211 final : public CSensorTuningParam {
 public:
  CSensorTuningParamOV6211(const char* name, vrm::CObject* parent);

  /// Never fails.
  static CSensorTuningParam* Create(const char* name, vrm::CObject* parent);

  uint32_t IDGet() const override;
};

}  // namespace irisk
