// The IMX356's tuning answers: its sensor id and its own highlight-recovery settings and
// purple-fringe kernels, which do not change with the board; the rest is the IMX353's.

#pragma once

#include "irisk/drivers/sensors/CSensorTuningParamIMX353.h"

namespace irisk {

class CSensorTuningParamIMX356 : public CSensorTuningParamIMX353 {
 public:
  CSensorTuningParamIMX356(const char* name, vrm::CObject* parent);

  /// Never fails.
  static CSensorTuningParam* Create(const char* name, vrm::CObject* parent);

  const sHRDConfig* HRDSetting(bool first) override;
  const sBCFPurpleFringeCoeff* BCFPurpleFringeCoeffGet() override;
};

}  // namespace irisk
