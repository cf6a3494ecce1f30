// The VD56G0's tuning answers: its sensor id, by which consumers find it for a frame, and its
// total-gain cap. Every other answer is the generic one. The VD56G2, which the same probe finds,
// shares it.

#pragma once

#include "irisk/bases/CSensorTuningParam.h"

namespace irisk {

class CSensorTuningParamVD56G0 final : public CSensorTuningParam {
 public:
  CSensorTuningParamVD56G0(const char* name, vrm::CObject* parent);

  /// Never fails.
  static CSensorTuningParam* Create(const char* name, vrm::CObject* parent);

  /// 1x in every mode: the infrared camera takes no gain beyond the sensor's own.
  int MaxGainCap(int mode, uint32_t* cap) override;
};

}  // namespace irisk
