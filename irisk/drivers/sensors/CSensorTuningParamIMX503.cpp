// The IMX503's tuning tables.

#include "irisk/drivers/sensors/CSensorTuningParamIMX503.h"

#include "irisk/bases/tuning_sensor_ids.h"
#include "irisk/drivers/sensors/CSensorTuningParamIMX414.h"

namespace irisk {
namespace {

/// How the exposure engine turns this module's brightness into lux.
constexpr sLuxCalcParams kLuxCalc = {.calibration = 674, .calibrationShift = 5};

}  // namespace

CSensorTuningParamIMX503::CSensorTuningParamIMX503(const char* name, vrm::CObject* parent)
    : CSensorTuningParam(name, parent) {
  tuningId_ = sensor_ids::kIMX503;
}

CSensorTuningParam* CSensorTuningParamIMX503::Create(const char* name, vrm::CObject* parent) {
  return new CSensorTuningParamIMX503(name, parent);
}

const sLuxCalcParams* CSensorTuningParamIMX503::LuxCalcParams() { return &kLuxCalc; }

const sBCFPurpleFringeCoeff* CSensorTuningParamIMX503::BCFPurpleFringeCoeffGet() {
  return CSensorTuningParamIMX414::PurpleFringe();
}

}  // namespace irisk
