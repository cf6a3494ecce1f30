// The OV9762's tuning tables.

#include "irisk/drivers/sensors/CSensorTuningParamOV9762.h"

#include "irisk/drivers/sensors/CImageSensorOV9762.h"
#include "irisk/records/ae_params.h"

namespace irisk {
namespace {

/// How the exposure engine turns this module's brightness into lux.
constexpr sLuxCalcParams kLuxCalc = {.calibration = 735, .calibrationShift = 5};
constexpr sLSCModulationTable kLSCModulation = {3, 256, {110, 50, 0, 0}, {256, 256, 256, 0}};
constexpr sToneCurveLuxAdaptationTable kToneCurveLuxAdaptation = {};
constexpr sAWBParameters kAWB = {};
constexpr sSNFSettings kSNF = {};
constexpr sDPCSettings kDPC = {};
constexpr sDemosaicParam kDemosaic = {};
constexpr sTuningTable kCNR = {};
constexpr sLuxAdaptationTable kLuxAdaptation[2] = {};
constexpr sTNRCoreParam kTNRCore[2] = {};

constexpr uint16_t kZeroBias = 1024;
constexpr uint32_t kZeroBiasRange = 130048;

}  // namespace

CSensorTuningParamOV9762::CSensorTuningParamOV9762(const char* name, vrm::CObject* parent)
    : CSensorTuningParam(name, parent) {
  tuningId_ = CImageSensorOV9762::kSensorId;
}

CSensorTuningParam* CSensorTuningParamOV9762::Create(const char* name, vrm::CObject* parent) {
  return new CSensorTuningParamOV9762(name, parent);
}

const sLuxCalcParams* CSensorTuningParamOV9762::LuxCalcParams() { return &kLuxCalc; }

const sLSCModulationTable* CSensorTuningParamOV9762::LSCModulationTable() {
  return &kLSCModulation;
}

const sToneCurveLuxAdaptationTable* CSensorTuningParamOV9762::ToneCurveLuxAdapationTable() {
  return &kToneCurveLuxAdaptation;
}

const sAWBParameters* CSensorTuningParamOV9762::AWBParameters() { return &kAWB; }

const sSNFSettings* CSensorTuningParamOV9762::SNFSettings() { return &kSNF; }

const sDPCSettings* CSensorTuningParamOV9762::DPCH6Settings() { return &kDPC; }

const sDemosaicParam* CSensorTuningParamOV9762::DemosaicParam() { return &kDemosaic; }

const sTuningTable* CSensorTuningParamOV9762::CNRParam() { return &kCNR; }

const sLuxAdaptationTable* CSensorTuningParamOV9762::LuxAdaptationTable(eLuxScale scale) {
  return &kLuxAdaptation[scale == 0 ? 0 : 1];
}

void CSensorTuningParamOV9762::ZeroBiasGet(uint16_t* bias, uint32_t* range) {
  if (bias != nullptr) {
    *bias = kZeroBias;
  }
  if (range != nullptr) {
    *range = kZeroBiasRange;
  }
}

const sTNRCoreParam* CSensorTuningParamOV9762::TNRCoreParam(uint32_t index, bool) {
  return &kTNRCore[index == 0 ? 0 : 1];
}

}  // namespace irisk
