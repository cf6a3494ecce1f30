// The generic tuning's default tables. Where the values are the hardware's documented defaults
// they stand as given (lux calculation, lens-shading modulation and its lux modulation, the
// purple-fringe kernels, zero-bias, the focus statistics' luma weights). The rest are ours:
// neutral records (zero, or the block disabled), until the block that reads a table gives it a
// layout and values.

#include "irisk/bases/CSensorTuningParam.h"
#include "irisk/bases/sensor_tuning_decisions.h"

namespace irisk {
namespace {

// The records in this block have static storage and constant initialisers, so a pointer returned
// by one of the getters below stays valid for the life of the program, and no caller owns or frees
// it.
constexpr sLuxCalcParams kLuxCalc = {.calibration = 438, .calibrationShift = 4};
// The initialisers are positional: two scalars, then two four-entry arrays. Changing the field
// order of sLSCModulationTable would move these values to other fields, possibly without a compile
// error.
constexpr sLSCModulationTable kLSCModulation = {3, 256, {110, 50, 0, 0}, {256, 256, 256, 0}};
// The point count is 0 although two lux and two factor entries are filled in, so the count cannot
// be worked out from the entries. Both filled factors are 1.
constexpr sLSCLuxModulationTable kLSCLuxModulation = {
    .points = 0, .lux = {0, 1, 0, 0}, .factor = {1, 1, 0, 0}};
constexpr sBCFPurpleFringeCoeff kPurpleFringe = {};

// Ours.
constexpr sToneCurveLuxAdaptationTable kToneCurveLuxAdaptation = {};
constexpr sToneCurveLuxAdaptationBias kToneCurveLuxAdaptationBias = {};
constexpr sAWBParameters kAWB = {};
constexpr sSNFSettings kSNF = {};
constexpr sTuningTable kRNF = {};
constexpr sTuningTable kSNFRadialGains = {};
constexpr sDPCSettings kDPCH6 = {};
constexpr sDPCSettings kDPCH7 = {};
// The getters index this pair and the next by a bool turned into 0 or 1, so both arrays need
// exactly the two elements.
constexpr sTuningTable kDPCLux2Knob[2] = {};
constexpr sTuningTable kDPCKnob2Settings[2] = {};
constexpr sDemosaicParam kDemosaic = {};
constexpr sTuningTable kYSharpening = {};
constexpr sTuningTable kCS = {};
constexpr sTuningTable kCNR = {};
constexpr sLuxAdaptationTable kLuxAdaptation[2] = {};
constexpr sTNRCoreParam kTNRCore = {};
// The two settings differ only in which of the two blocks is on.
constexpr sHRDConfig kHRD[2] = {{.enable = {0, 1}, .values = {}}, {.enable = {1, 0}, .values = {}}};
constexpr sRVFConfig kRVF = {};  // disabled
constexpr sTuningTable kFSCL = {};
constexpr sCTFTuningParam kCTFTuning = {};
// Eleven rows: ten of {14, 16} and a last one of {16, 19}. The braces nest three deep, for the
// record, its array and the row.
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
// No shading: a flat polynomial about the centre.
constexpr sLSCPolynomialCoeff kLSCPolynomial = {
    .coefficient = {1.0, 0.0, 0.0, 0.0, 0.0}, .centreX = 0.5, .centreY = 0.5};

/// Shared by every generic tuning object, and writable.
constinit sAfStatsConfig afStatsConfig = DefaultAfStatsConfig();

}  // namespace

const sLuxCalcParams* CSensorTuningParam::LuxCalcParams() { return &kLuxCalc; }
const sLSCModulationTable* CSensorTuningParam::LSCModulationTable() { return &kLSCModulation; }
const sLSCLuxModulationTable* CSensorTuningParam::LSCLuxModulationTable() {
  return &kLSCLuxModulation;
}
const sToneCurveLuxAdaptationTable* CSensorTuningParam::ToneCurveLuxAdapationTable() {
  return &kToneCurveLuxAdaptation;
}
const sToneCurveLuxAdaptationBias* CSensorTuningParam::ToneCurveLuxAdaptationTableBias() {
  return &kToneCurveLuxAdaptationBias;
}
const sAWBParameters* CSensorTuningParam::AWBParameters() { return &kAWB; }
const sSNFSettings* CSensorTuningParam::SNFSettings() { return &kSNF; }
const sTuningTable* CSensorTuningParam::RNFSettings() { return &kRNF; }
const sTuningTable* CSensorTuningParam::SNFRadialGains() { return &kSNFRadialGains; }
const sDPCSettings* CSensorTuningParam::DPCH6Settings() { return &kDPCH6; }
const sDPCSettings* CSensorTuningParam::DPCH7Settings() { return &kDPCH7; }
const sTuningTable* CSensorTuningParam::DPCLux2KnobTable(bool second) {
  return &kDPCLux2Knob[second ? 1 : 0];
}
const sTuningTable* CSensorTuningParam::DPCKnob2SettingsTable(bool second) {
  return &kDPCKnob2Settings[second ? 1 : 0];
}
const sDemosaicParam* CSensorTuningParam::DemosaicParam() { return &kDemosaic; }
const sTuningTable* CSensorTuningParam::YSharpeningParam() { return &kYSharpening; }
const sTuningTable* CSensorTuningParam::CSParam() { return &kCS; }
const sTuningTable* CSensorTuningParam::CNRParam() { return &kCNR; }
// Scale 0 selects the first table and every other value the second, so a scale of 2 or more still
// lands inside the two-element array.
const sLuxAdaptationTable* CSensorTuningParam::LuxAdaptationTable(eLuxScale scale) {
  return &kLuxAdaptation[static_cast<uint32_t>(scale) == 0 ? 0 : 1];
}
// The parameters are unnamed because one record answers every combination of arguments.
// FSCLSetting does the same.
const sTNRCoreParam* CSensorTuningParam::TNRCoreParam(uint32_t, bool) { return &kTNRCore; }
// The index runs opposite to that of the two DPC getters: true returns element 0, with enable {0,
// 1}, and false returns element 1, with enable {1, 0}.
const sHRDConfig* CSensorTuningParam::HRDSetting(bool first) { return &kHRD[first ? 0 : 1]; }
const sRVFConfig* CSensorTuningParam::RVFSetting() { return &kRVF; }
const sTuningTable* CSensorTuningParam::FSCLSetting(uint32_t, uint16_t) { return &kFSCL; }
const sCTFTuningParam* CSensorTuningParam::CTFTuningParamGet() { return &kCTFTuning; }
// The lookup depends on both the object's tuningId_ and the mode, so two tuning objects can return
// different sets for the same mode.
const sLSCPolynomialCoeff* CSensorTuningParam::LSCPolynomialCoeffGet(uint16_t mode) {
  // The sensor's own set for the mode, or the generic one.
  const sLSCPolynomialCoeff* own = tuning::LSCPolynomial(tuningId_, mode);
  // A null from the lookup means there is no set for this pair. The fallback keeps the result
  // non-null, and its single non-zero coefficient, 1.0, applies no shading.
  return own != nullptr ? own : &kLSCPolynomial;
}
const sBCFPurpleFringeCoeff* CSensorTuningParam::BCFPurpleFringeCoeffGet() {
  return &kPurpleFringe;
}
const sFocusPeakTrackingSpeedTable* CSensorTuningParam::PeakTrackingSpeedTable() {
  return &kPeakTrackingSpeed;
}
// This pointer is not const, unlike the others: a write through it changes the one shared record,
// and every other holder of the pointer sees the change.
sAfStatsConfig* CSensorTuningParam::GetAfStatsConfig() { return &afStatsConfig; }

// Each pointer refers to a single weight, not an array, and null leaves that weight as it was.
// Passing r and b with a null g changes entries 0 and 2 and keeps entry 1. The change lasts until
// the next write, because nothing here puts the defaults back.
void CSensorTuningParam::SetAfStatsConfigBayer2YCoeff(const int16_t* r, const int16_t* g,
                                                      const int16_t* b) {
  // The order here fixes the meaning of the indexes in bayer2Y: 0 is r, 1 is g and 2 is b.
  const int16_t* weights[] = {r, g, b};
  for (int i = 0; i < 3; ++i) {
    if (weights[i] != nullptr) {
      afStatsConfig.bayer2Y[i] = *weights[i];
    }
  }
}

}  // namespace irisk
