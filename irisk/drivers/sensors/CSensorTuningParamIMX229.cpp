// The IMX229's tuning tables.

#include "irisk/drivers/sensors/CSensorTuningParamIMX229.h"

#include "irisk/drivers/sensors/CImageSensorIMX229.h"
#include "irisk/records/ae_params.h"

namespace irisk {
namespace {

/// How the exposure engine turns this module's brightness into lux.
constexpr sLuxCalcParams kLuxCalc = {.calibration = 604, .calibrationShift = 6};
/// Three lux breakpoints and the temporal strength of the shading's lux index.
constexpr sLSCModulationTable kLSCModulation = {3, 256, {110, 50, 0, 0}, {256, 256, 256, 0}};
constexpr sAWBParameters kAWB = {};
constexpr sDPCSettings kDPC = {};
constexpr sTNRCoreParam kTNRCore[2] = {};
constexpr sHRDConfig kHRD[2] = {{.enable = {0, 1}, .values = {}}, {.enable = {1, 0}, .values = {}}};
constexpr sRVFConfig kRVF = {.enable = 1, .reserved = 0, .values = {}};
constexpr sTuningTable kFSCL = {};
constexpr sFocusPeakTrackingSpeedTable kPeakTrackingSpeed = {{{14, 16},
                                                              {14, 16},
                                                              {14, 16},
                                                              {14, 16},
                                                              {14, 16},
                                                              {14, 16},
                                                              {14, 16},
                                                              {14, 16},
                                                              {14, 16},
                                                              {14, 16},
                                                              {16, 19}}};

/// The black level's drift with the sensor's gain (x 8.8, offset in DN): ours. This module's black
/// level holds at its pedestal at every gain, so the curve is flat at 0.
constexpr sBLCTuningCurvePoint kBlackLevelCurve = {
    .count = 3, .x = {256, 2048, 8192}, .y = {0, 0, 0}};

/// The focus-statistics configuration of the class: the generic one's focus search, with the
/// BT.709 luma weights in 1/16384.
sAfStatsConfig& ClassAfStatsConfig(CSensorTuningParamIMX229& any) {
  static sAfStatsConfig config = [&] {
    sAfStatsConfig c = *any.CSensorTuningParam::GetAfStatsConfig();
    c.bayer2Y[0] = 3483;
    c.bayer2Y[1] = 11718;
    c.bayer2Y[2] = 1183;
    return c;
  }();
  return config;
}

}  // namespace

CSensorTuningParamIMX229::CSensorTuningParamIMX229(const char* name, vrm::CObject* parent)
    : CSensorTuningParam(name, parent) {
  tuningId_ = CImageSensorIMX229::kSensorId;
}

CSensorTuningParam* CSensorTuningParamIMX229::Create(const char* name, vrm::CObject* parent) {
  return new CSensorTuningParamIMX229(name, parent);
}

const sLuxCalcParams* CSensorTuningParamIMX229::LuxCalcParams() { return &kLuxCalc; }

const sLSCModulationTable* CSensorTuningParamIMX229::LSCModulationTable() {
  return &kLSCModulation;
}

const sAWBParameters* CSensorTuningParamIMX229::AWBParameters() { return &kAWB; }

int16_t CSensorTuningParamIMX229::BLCOffsetAdjustmentGet(const sMetaData* metadata) {
  return CSensorTuningParam::BLCOffsetAdjustmentGet(metadata, &kBlackLevelCurve);
}

const sDPCSettings* CSensorTuningParamIMX229::DPCH7Settings() { return &kDPC; }

const sTNRCoreParam* CSensorTuningParamIMX229::TNRCoreParam(uint32_t index, bool) {
  return &kTNRCore[index == 0 ? 0 : 1];
}

const sHRDConfig* CSensorTuningParamIMX229::HRDSetting(bool first) { return &kHRD[first ? 0 : 1]; }

const sRVFConfig* CSensorTuningParamIMX229::RVFSetting() { return &kRVF; }

const sTuningTable* CSensorTuningParamIMX229::FSCLSetting(uint32_t, uint16_t) { return &kFSCL; }

const sFocusPeakTrackingSpeedTable* CSensorTuningParamIMX229::PeakTrackingSpeedTable() {
  return &kPeakTrackingSpeed;
}

sAfStatsConfig* CSensorTuningParamIMX229::GetAfStatsConfig() { return &ClassAfStatsConfig(*this); }

void CSensorTuningParamIMX229::SetAfStatsConfigBayer2YCoeff(const int16_t* r, const int16_t* g,
                                                            const int16_t* b) {
  sAfStatsConfig& config = ClassAfStatsConfig(*this);
  const int16_t* weights[] = {r, g, b};
  for (int i = 0; i < 3; ++i) {
    if (weights[i] != nullptr) {
      config.bayer2Y[i] = *weights[i];
    }
  }
}

}  // namespace irisk
