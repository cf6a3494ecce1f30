// The IMX248's tuning tables.

#include "irisk/drivers/sensors/CSensorTuningParamIMX248.h"

#include "irisk/drivers/sensors/CImageSensorIMX248.h"
#include "irisk/records/ae_params.h"

namespace irisk {
namespace {

/// How the exposure engine turns this module's brightness into lux.
constexpr sLuxCalcParams kLuxCalc = {.calibration = 674, .calibrationShift = 5};

}  // namespace

CSensorTuningParamIMX248::CSensorTuningParamIMX248(const char* name, vrm::CObject* parent)
    : CSensorTuningParam(name, parent) {
  tuningId_ = CImageSensorIMX248::kSensorId;
}

CSensorTuningParam* CSensorTuningParamIMX248::Create(const char* name, vrm::CObject* parent) {
  return new CSensorTuningParamIMX248(name, parent);
}

const sLuxCalcParams* CSensorTuningParamIMX248::LuxCalcParams() { return &kLuxCalc; }

}  // namespace irisk
