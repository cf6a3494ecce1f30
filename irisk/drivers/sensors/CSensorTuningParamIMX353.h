// The IMX353's tuning answers: its sensor id, on board 162 its own purple-fringe kernels and its
// own pair of highlight-recovery settings, and its focus-statistics configuration, one of four by
// board, which the IMX356 and IMX372 share. Everything else is the IMX343's.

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
  /// The board's configuration: boards 162 and 164, 172 and 173, 194 and 195, or all others.
  /// Shared by every object of the class and its members, and writable.
  sAfStatsConfig* GetAfStatsConfig() override;
  void SetAfStatsConfigBayer2YCoeff(const int16_t* r, const int16_t* g, const int16_t* b) override;
};

}  // namespace irisk
