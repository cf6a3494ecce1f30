// The IMX403's tuning tables.

#include "irisk/drivers/sensors/CSensorTuningParamIMX403.h"

#include "irisk/bases/tuning_sensor_ids.h"
#include "irisk/drivers/sensors/CSensorTuningParamIMX414.h"

namespace irisk {
namespace {

/// How the exposure engine turns this module's brightness into lux.
constexpr sLuxCalcParams kLuxCalc = {.calibration = 674, .calibrationShift = 5};

}  // namespace

CSensorTuningParamIMX403::CSensorTuningParamIMX403(const char* name, vrm::CObject* parent)
    : CSensorTuningParam(name, parent) {
  tuningId_ = sensor_ids::kIMX403;
}

CSensorTuningParam* CSensorTuningParamIMX403::Create(const char* name, vrm::CObject* parent) {
  return new CSensorTuningParamIMX403(name, parent);
}

const sLuxCalcParams* CSensorTuningParamIMX403::LuxCalcParams() { return &kLuxCalc; }

const sBCFPurpleFringeCoeff* CSensorTuningParamIMX403::BCFPurpleFringeCoeffGet() {
  return CSensorTuningParamIMX414::PurpleFringe();
}

}  // namespace irisk
