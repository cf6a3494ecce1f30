// The IMX248's tuning tables.

#include "irisk/drivers/sensors/CSensorTuningParamIMX248.h"

#include "irisk/drivers/sensors/CImageSensorIMX248.h"
#include "irisk/records/ae_params.h"

namespace irisk {
namespace {

/// How the exposure engine turns this module's brightness into lux.
constexpr sLuxCalcParams kLuxCalc = {.calibration = 674, .calibrationShift = 5};

/// The black level's drift with the sensor's gain (x 8.8, offset in DN): ours. This module's black
/// level holds at its pedestal at every gain, so the curve is flat at 0.
constexpr sBLCTuningCurvePoint kBlackLevelCurve = {
    .count = 3, .x = {256, 2048, 16384}, .y = {0, 0, 0}};

}  // namespace

CSensorTuningParamIMX248::CSensorTuningParamIMX248(const char* name, vrm::CObject* parent)
    : CSensorTuningParam(name, parent) {
  tuningId_ = CImageSensorIMX248::kSensorId;
}

CSensorTuningParam* CSensorTuningParamIMX248::Create(const char* name, vrm::CObject* parent) {
  return new CSensorTuningParamIMX248(name, parent);
}

const sLuxCalcParams* CSensorTuningParamIMX248::LuxCalcParams() { return &kLuxCalc; }

int16_t CSensorTuningParamIMX248::BLCOffsetAdjustmentGet(const sMetaData* metadata) {
  return CSensorTuningParam::BLCOffsetAdjustmentGet(metadata, &kBlackLevelCurve);
}

}  // namespace irisk
