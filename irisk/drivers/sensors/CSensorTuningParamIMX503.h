// The IMX503's tuning answers: its sensor id, by which consumers find it for a frame and by which
// the generic tuning decides per mode and board, its lux conversion and its purple-fringe kernels
// (the IMX414's). Every other table is the generic one until tables measured on this module exist.

#pragma once

#include "irisk/bases/CSensorTuningParam.h"

namespace irisk {

class CSensorTuningParamIMX503 final : public CSensorTuningParam {
 public:
  CSensorTuningParamIMX503(const char* name, vrm::CObject* parent);

  /// Never fails.
  static CSensorTuningParam* Create(const char* name, vrm::CObject* parent);

  const sLuxCalcParams* LuxCalcParams() override;
  const sBCFPurpleFringeCoeff* BCFPurpleFringeCoeffGet() override;
};

}  // namespace irisk
