// The IMX303's tuning answers: its sensor id, by which consumers find it for a frame, and its lux
// calibration. The decisions that depend on the sensor and its mode are answered for it by the
// id; its tables are the generic ones until tables measured on this module exist.

#pragma once

#include "irisk/bases/CSensorTuningParam.h"

namespace irisk {

class CSensorTuningParamIMX303 final : public CSensorTuningParam {
 public:
  CSensorTuningParamIMX303(const char* name, vrm::CObject* parent);

  /// Never fails.
  static CSensorTuningParam* Create(const char* name, vrm::CObject* parent);

  const sLuxCalcParams* LuxCalcParams() override;
};

}  // namespace irisk
