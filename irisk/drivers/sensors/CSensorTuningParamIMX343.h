// The IMX343's tuning answers: its sensor id, by which consumers find it for a frame and by which
// the generic tuning gives its answers by mode and board, its lux calibration and its
// purple-fringe kernels. The IMX343 family's members derive from it and answer with these where
// they have none of their own.

#pragma once

#include "irisk/bases/CSensorTuningParam.h"

namespace irisk {

class CSensorTuningParamIMX343 : public CSensorTuningParam {
 public:
  CSensorTuningParamIMX343(const char* name, vrm::CObject* parent);

  /// Never fails.
  static CSensorTuningParam* Create(const char* name, vrm::CObject* parent);

  const sLuxCalcParams* LuxCalcParams() override;
  /// Kernels 1 and 2: a centre tap with four taps of a quarter of it, negative, two pixels away.
  const sBCFPurpleFringeCoeff* BCFPurpleFringeCoeffGet() override;
};

}  // namespace irisk
