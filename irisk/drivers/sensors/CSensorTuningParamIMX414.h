// The IMX414's tuning answers: its sensor id, by which consumers find it for a frame, and its
// purple-fringe kernels. Every other answer is the generic one until tables measured on this
// module exist.

#pragma once

#include "irisk/bases/CSensorTuningParam.h"

namespace irisk {

class CSensorTuningParamIMX414 final : public CSensorTuningParam {
 public:
  CSensorTuningParamIMX414(const char* name, vrm::CObject* parent);

  /// Never fails.
  static CSensorTuningParam* Create(const char* name, vrm::CObject* parent);

  /// Kernel 2 sharpens the centre against the pixels two away in each direction.
  const sBCFPurpleFringeCoeff* BCFPurpleFringeCoeffGet() override;
  /// The same kernels, which the IMX514 shares.
  static const sBCFPurpleFringeCoeff* PurpleFringe();
};

}  // namespace irisk
