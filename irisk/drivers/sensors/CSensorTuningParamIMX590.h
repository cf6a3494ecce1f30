// The IMX590's tuning answers: its sensor id, by which the generic tuning gives the depth sensor's
// ISP configuration (no decimation flags, the memory-to-memory flow). Every other answer is the
// generic one.

#pragma once

#include "irisk/bases/CSensorTuningParam.h"

namespace irisk {

class CSensorTuningParamIMX590 final : public CSensorTuningParam {
 public:
  CSensorTuningParamIMX590(const char* name, vrm::CObject* parent);

  /// Never fails.
  static CSensorTuningParam* Create(const char* name, vrm::CObject* parent);
};

}  // namespace irisk
