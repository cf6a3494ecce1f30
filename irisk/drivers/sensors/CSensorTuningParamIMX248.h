// The IMX248's tuning answers: its sensor id, by which consumers find it for a frame (and by which
// the generic tuning gives its gain cap and exposure limits), its lux calibration and its
// black-level offset by gain. Every other answer is the generic one until tables measured on this
// module exist.

#pragma once

#include "irisk/bases/CSensorTuningParam.h"

namespace irisk {

class CSensorTuningParamIMX248 final : public CSensorTuningParam {
 public:
  CSensorTuningParamIMX248(const char* name, vrm::CObject* parent);

  /// Never fails.
  static CSensorTuningParam* Create(const char* name, vrm::CObject* parent);

  const sLuxCalcParams* LuxCalcParams() override;
  /// The offset at the frame's sensor gain: from the curve that the host loaded while it is in
  /// use, else from the sensor's own.
  int16_t BLCOffsetAdjustmentGet(const sMetaData* metadata) override;
};

}  // namespace irisk
