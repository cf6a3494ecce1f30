// The IMX353's tuning answers: its sensor id, and on board 162 its own purple-fringe kernels and
// its own pair of highlight-recovery settings. Everything else is the IMX343's.

#pragma once

#include "irisk/drivers/sensors/CSensorTuningParamIMX343.h"

namespace irisk {

class CSensorTuningParamIMX353 : public CSensorTuningParamIMX343 {
 public:
  static constexpr uint32_t kOwnTablesBoard = 162;

  CSensorTuningParamIMX353(const char* name, vrm::CObject* parent);

  /// Never fails.
  static CSensorTuningParam* Create(const char* name, vrm::CObject* parent);

  const sHRDConfig* HRDSetting(bool first) override;
  const sBCFPurpleFringeCoeff* BCFPurpleFringeCoeffGet() override;
};

}  // namespace irisk
