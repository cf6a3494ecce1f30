// The tuning objects of the IMX405 and the IMX505. Their answers by mode and board are the
// generic tuning's for their sensor ids, by which consumers also find them for a frame; every
// table is the generic one until tables measured on these modules exist.

#pragma once

#include "irisk/bases/CSensorTuningParam.h"

namespace irisk {

class CSensorTuningParamIMX405 final : public CSensorTuningParam {
 public:
  CSensorTuningParamIMX405(const char* name, vrm::CObject* parent);

  /// Never fails.
  static CSensorTuningParam* Create(const char* name, vrm::CObject* parent);
};

class CSensorTuningParamIMX505 final : public CSensorTuningParam {
 public:
  CSensorTuningParamIMX505(const char* name, vrm::CObject* parent);

  /// Never fails.
  static CSensorTuningParam* Create(const char* name, vrm::CObject* parent);
};

}  // namespace irisk
