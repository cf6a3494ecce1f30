// The IMX356's tuning tables: the generic highlight-recovery pair and the IMX343's kernels on
// every board.

#include "irisk/drivers/sensors/CSensorTuningParamIMX356.h"

#include "irisk/bases/tuning_sensor_ids.h"

namespace irisk {

CSensorTuningParamIMX356::CSensorTuningParamIMX356(const char* name, vrm::CObject* parent)
    : CSensorTuningParamIMX353(name, parent) {
  tuningId_ = sensor_ids::kIMX356;
}

CSensorTuningParam* CSensorTuningParamIMX356::Create(const char* name, vrm::CObject* parent) {
  return new CSensorTuningParamIMX356(name, parent);
}

const sHRDConfig* CSensorTuningParamIMX356::HRDSetting(bool first) {
  return CSensorTuningParam::HRDSetting(first);
}

const sBCFPurpleFringeCoeff* CSensorTuningParamIMX356::BCFPurpleFringeCoeffGet() {
  return CSensorTuningParamIMX343::BCFPurpleFringeCoeffGet();
}

}  // namespace irisk
