// The IMX614's tuning answers: its sensor id, by which consumers find it for a frame, and its
// purple-fringe kernels, which it shares with the IMX414 and IMX514. Every other answer is the
// generic one until tables measured on this module exist.

#pragma once

#include "irisk/bases/CSensorTuningParam.h"

namespace irisk {

class CSensorTuningParamIMX614 final : public CSensorTuningParam {
 public:
  CSensorTuningParamIMX614(const char* name, vrm::CObject* parent);

  /// Never fails.
  static CSensorTuningParam* Create(const char* name, vrm::CObject* parent);

  const sBCFPurpleFringeCoeff* BCFPurpleFringeCoeffGet() override;
};

}  // namespace irisk
