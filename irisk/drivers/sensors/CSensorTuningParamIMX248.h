// The IMX248's tuning answers: its sensor id, by which consumers find it for a frame, its lux
// calibration, its total-gain cap, its exposure limits and its black-level offset by gain. Every
// other answer is the generic one until tables measured on this module exist.

#pragma once

#include "irisk/bases/CSensorTuningParam.h"

namespace irisk {

class CSensorTuningParamIMX248 final : public CSensorTuningParam {
 public:
  CSensorTuningParamIMX248(const char* name, vrm::CObject* parent);

  /// Never fails.
  static CSensorTuningParam* Create(const char* name, vrm::CObject* parent);

  /// 64x in modes 0, 1 and 7, 16x in the others.
  int MaxGainCap(int mode, uint32_t* cap) override;
  const sLuxCalcParams* LuxCalcParams() override;
  /// 1x to 4x.
  uint32_t ExposureLimit(int* low, int* high) override;
  /// The offset at the frame's sensor gain: from the curve that the host loaded while it is in
  /// use, else from the sensor's own.
  int16_t BLCOffsetAdjustmentGet(const sMetaData* metadata) override;
};

}  // namespace irisk
