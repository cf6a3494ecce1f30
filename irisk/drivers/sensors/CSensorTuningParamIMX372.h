// The IMX372's tuning answers: its sensor id, its lux modulation of the lens shading, and its own
// highlight-recovery settings and purple-fringe kernels (none); the rest is the IMX353's.

#pragma once

#include "irisk/drivers/sensors/CSensorTuningParamIMX353.h"

namespace irisk {

class CSensorTuningParamIMX372 : public CSensorTuningParamIMX353 {
 public:
  CSensorTuningParamIMX372(const char* name, vrm::CObject* parent);

  /// Never fails.
  static CSensorTuningParam* Create(const char* name, vrm::CObject* parent);

  /// Two points: 60 lux at 0.05, 120 lux and above at 1.
  const sLSCLuxModulationTable* LSCLuxModulationTable() override;
  const sHRDConfig* HRDSetting(bool first) override;
  const sBCFPurpleFringeCoeff* BCFPurpleFringeCoeffGet() override;
};

}  // namespace irisk
