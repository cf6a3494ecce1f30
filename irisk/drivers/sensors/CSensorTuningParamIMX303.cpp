// The IMX303's tuning tables.

#include "irisk/drivers/sensors/CSensorTuningParamIMX303.h"

#include "irisk/drivers/sensors/CImageSensorIMX303.h"
#include "irisk/records/ae_params.h"

namespace irisk {
namespace {

/// How the exposure engine turns this module's brightness into lux.
constexpr sLuxCalcParams kLuxCalc = {.calibration = 674, .calibrationShift = 5};

}  // namespace

CSensorTuningParamIMX303::CSensorTuningParamIMX303(const char* name, vrm::CObject* parent)
    : CSensorTuningParam(name, parent) {
  tuningId_ = CImageSensorIMX303::kSensorId;
}

CSensorTuningParam* CSensorTuningParamIMX303::Create(const char* name, vrm::CObject* parent) {
  return new CSensorTuningParamIMX303(name, parent);
}

const sLuxCalcParams* CSensorTuningParamIMX303::LuxCalcParams() { return &kLuxCalc; }

}  // namespace irisk
