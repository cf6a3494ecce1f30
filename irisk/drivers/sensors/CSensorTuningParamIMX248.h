// The IMX248's tuning answers: its sensor id, by which consumers find it for a frame, and its lux
// calibration. Every other answer is the generic one until tables measured on this module exist.

#pragma once

#include "irisk/bases/CSensorTuningParam.h"

namespace irisk {

class CSensorTuningParamIMX248 final : public CSensorTuningParam {
 public:
  CSensorTuningParamIMX248(const char* name, vrm::CObject* parent);

  /// Never fails.
  static CSensorTuningParam* Create(const char* name, vrm::CObject* parent);

  const sLuxCalcParams* LuxCalcParams() override;
};

}  // namespace irisk
