// The IMX248's tuning tables.

#include "irisk/drivers/sensors/CSensorTuningParamIMX248.h"

#include "irisk/drivers/sensors/CImageSensorIMX248.h"
#include "irisk/records/ae_params.h"

namespace irisk {
namespace {

/// How the exposure engine turns this module's brightness into lux.
constexpr sLuxCalcParams kLuxCalc = {.calibration = 674, .calibrationShift = 5};

constexpr uint32_t kGainCapWide = 16384;  // 8.8: 64x
constexpr uint32_t kGainCap = 4096;       // 16x
constexpr int kExposureLimitLow = 256;
constexpr int kExposureLimitHigh = 1024;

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

int CSensorTuningParamIMX248::MaxGainCap(int mode, uint32_t* cap) {
  if (cap != nullptr) {
    *cap = mode == 0 || mode == 1 || mode == 7 ? kGainCapWide : kGainCap;
  }
  return 0;
}

const sLuxCalcParams* CSensorTuningParamIMX248::LuxCalcParams() { return &kLuxCalc; }

uint32_t CSensorTuningParamIMX248::ExposureLimit(int* low, int* high) {
  if (low == nullptr || high == nullptr) {
    return 1;
  }
  *low = kExposureLimitLow;
  *high = kExposureLimitHigh;
  return 0;
}

int16_t CSensorTuningParamIMX248::BLCOffsetAdjustmentGet(const sMetaData* metadata) {
  return CSensorTuningParam::BLCOffsetAdjustmentGet(metadata, &kBlackLevelCurve);
}

}  // namespace irisk
