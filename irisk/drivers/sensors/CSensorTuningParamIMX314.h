// The IMX314's tuning object. Its answers by mode and board are the generic tuning's for the
// IMX314's sensor id, by which consumers also find it for a frame; every table is the generic one
// until tables measured on this module exist.

#pragma once

#include "irisk/bases/CSensorTuningParam.h"

namespace irisk {

class CSensorTuningParamIMX314 final : public CSensorTuningParam {
 public:
  CSensorTuningParamIMX314(const char* name, vrm::CObject* parent);

  /// Never fails.
  static CSensorTuningParam* Create(const char* name, vrm::CObject* parent);
};

}  // namespace irisk
