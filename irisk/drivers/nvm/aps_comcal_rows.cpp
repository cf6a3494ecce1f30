/*
 * Decodes the calibration rows shared by the revisions of the actuator-position sub-block into one
 * sApsCalData record. Some rows sit at the fixed offsets below; the others start where the
 * revision's layout table puts them, and packed neighbours are reached by adding the size of a
 * value. The methods fill the record group by group, from the section, from constants or from the
 * whole-image parser. The record is held by reference, which is why const methods can write it.
 * Several steps write the same fields, so a later call replaces what an earlier one stored.
 */
#include "irisk/drivers/nvm/aps_comcal_rows.h"

#include "base/arithmetic.h"
#include "irisk/drivers/nvm/CNVMParserBase.h"
#include "irisk/drivers/nvm/calibration_floats.h"
#include "irisk/records/aps_calibration.h"

namespace irisk {

namespace {

// The fixed bytes of every revision.
constexpr uint32_t kOptionAt = 2;
constexpr uint32_t kSourceAt = 3;
constexpr uint32_t kBiasAt = 10;
constexpr uint32_t kOffsetAt = 14;
constexpr uint32_t kGainAt = 16;
constexpr uint32_t kPflChartAt = 18;
constexpr uint32_t kSinglePflAt = 20;
constexpr uint32_t kCalTempAAt = 24;
constexpr uint32_t kEflDeltaCodeAt = 26;
constexpr uint32_t kPflTempAt = 28;
constexpr uint32_t kPflAuxAt = 30;

// Stride of packed 24-bit floats: the second value of a group starts 3 bytes after the first, the
// third 6 bytes after it.
constexpr uint32_t kF24 = 3;

/// A calibration float times 256, truncated into a Q24.8 word; out of range saturates.
int32_t Q8(float value) { return base::SaturatingCast<int32_t>(value * 256.0f); }

}  // namespace

float sApsComCalRows::F16(uint32_t offset) const { return LoadFloat16(section, offset); }
float sApsComCalRows::F24(uint32_t offset) const { return LoadFloat24(section, offset); }

void sApsComCalRows::BuildInfo(CNVMParserBase* nvm) const {
  // Without a parser the identity fields keep what they held, whereas PeakLimits stores zeros in
  // that case.
  if (nvm == nullptr) {
    return;
  }
  cal.cameraVersion = nvm->GetBuildInfoProjectVersion();
  cal.cameraBuild = nvm->GetBuildInfoCameraBuild();
  cal.cameraModule = static_cast<uint8_t>(nvm->GetBuildInfoCameraProject());
  cal.integratorPlantCode = nvm->GetBuildInfoIntegratorPlantCode();
  cal.cameraConfig = nvm->GetBuildInfoConfigNumber();
}

void sApsComCalRows::OptionBytes() const {
  cal.apsCalibrationOption = section.U8(kOptionAt);
  cal.apsCalByte3 = section.U8(kSourceAt);
}

void sApsComCalRows::Registers() const {
  // The bias is stored high byte first, unlike its two neighbours: bytes 01 2C in hex are 300
  // here, and would be 11265 if read by U16.
  cal.apsCurrentBiasReg = static_cast<uint16_t>(section.BigEndian(kBiasAt, 2));
  cal.afeOffsetReg = U16(kOffsetAt);
  cal.afeGainReg = U16(kGainAt);
}

void sApsComCalRows::Defaults() const {
  // The older parsers' names of these flags are noted in the record.
  cal.apsModeFlag1 = 0;
  cal.apsControllerParam = 0.0f;
  cal.veResFreqValid = 0;
  cal.apsRefCode = 0;
  // The source byte and the registers come from the section even here; the other values of this
  // method are constants.
  cal.apsCalByte3 = section.U8(kSourceAt);
  Registers();
  cal.controllerVersion = 31;
  cal.controllerVersionIL = 31;
  cal.controllerVersionInverseDamp = 31;
  // The two calls together clear all 16 bits of apsCalFlag3, as each replaces one byte and keeps
  // the other.
  ApsSetModeFlagLow(cal, 0);
  ApsSetModeFlagHigh(cal, 0);
  cal.apsGainHigh = 1.2f;
  cal.EFL_Temp_Delta_Offset = 0.0f;
  cal.apsCalFlag1 = 1;
  cal.apsGainLow = 0.8f;
  cal.apsCalFlag4 = 0;
  cal.apsCalFlag5 = 0;
  cal.apsModeFlag2 = 1;
}

void sApsComCalRows::ClearReserved() const {
  cal.apsAuxShort = 0;
  cal.apsAuxWord = 0.0f;
  cal.Cross_AF_emCoupling_C0 = 0.0f;
  cal.Cross_AF_emCoupling_C1 = 0.0f;
}

void sApsComCalRows::SensorModel() const {
  cal.APS_Lin_C0 = F24(layout.apsLin);
  cal.APS_Lin_C1 = F24(layout.apsLin + kF24);
  // An absent row must be skipped: kApsRowAbsent would otherwise be taken as offset 65535, and the
  // result would overwrite the field.
  if (layout.coilInitialRes != kApsRowAbsent) {
    cal.coilInitialRes_Delta = F16(layout.coilInitialRes);
  }
  cal.coilInitTemp_Delta = F16(layout.coilInitTemp);
  cal.ApsInitialTemp_Delta = cal.coilInitTemp_Delta;
  // Beta comes before alpha in the section, and rho comes last: with tempModel at 105 the five
  // values sit at 105, 108, 111, 114 and 117.
  cal.beta_Delta = F24(layout.tempModel);
  cal.alpha_Delta = F24(layout.tempModel + kF24);
  cal.APS_Delta_A1 = F24(layout.tempModel + 2 * kF24);
  cal.APS_Delta_A2 = F24(layout.tempModel + 3 * kF24);
  cal.rho_Delta = F24(layout.tempModel + 4 * kF24);
  cal.APS_Delta_C0 = F24(layout.apsDelta);
  cal.APS_Delta_C1 = F24(layout.apsDelta + kF24);
  cal.APS_Delta_C2 = F24(layout.apsDelta + 2 * kF24);
  // The array pairs the cubic's coefficients with their packed rows: with vcm at 218, c0 to c3 are
  // read at 218, 221, 224 and 227.
  float* const mAum[] = {&cal.aps_vcm_c0_mAum, &cal.aps_vcm_c1_mAum, &cal.aps_vcm_c2_mAum,
                         &cal.aps_vcm_c3_mAum};
  for (uint32_t i = 0; i < 4; ++i) {
    *mAum[i] = F24(layout.vcm + i * kF24);
  }
  cal.Bz_emCoupling_p_Delta = F24(layout.bzCoupling);
  cal.Bz_emCoupling_n_Delta = F24(layout.bzCoupling + kF24);
  if (layout.comCalWords != kApsRowAbsent) {
    cal.emCouplingAux_p = U16(layout.comCalWords);
    cal.emCouplingAux_n = U16(layout.comCalWords + 2);
  }
}

void sApsComCalRows::FocalTemperatures() const {
  cal.singleModulePFL = section.Load<float>(kSinglePflAt);
  // One stored temperature feeds three float fields and a whole-number one, so these differ only
  // by the dropped fraction or saturation.
  const float calTempA = F16(kCalTempAAt);
  cal.aps_EFL_Model_T = calTempA;
  cal.EFL_Temp_Delta = calTempA;
  cal.calTempA = calTempA;
  // Drops the fraction, so 25.75 becomes 25; a value outside the 16-bit range is held at its
  // limit.
  cal.calTempAWhole = base::SaturatingCast<int16_t>(calTempA);
  cal.calTempB = F16(layout.calTempB);
  cal.calTempBWhole = base::SaturatingCast<int16_t>(cal.calTempB);
}

void sApsComCalRows::EndStopsAndTemperatures(bool withFullLinear) const {
  // The step through int16_t keeps the sign of the word: FFFF in hex becomes -1.0, not 65535.0.
  cal.PFL_chart_distance = static_cast<float>(static_cast<int16_t>(U16(kPflChartAt)));
  cal.chartDistanceA = cal.PFL_chart_distance;
  FocalTemperatures();
  cal.eflDeltaCode = U16(kEflDeltaCodeAt);
  cal.PFL_Temp_Delta = F16(kPflTempAt);
  // A stored 1.5 is kept as 1.5 * 256 = 384.
  cal.pflAuxQ8 = Q8(F16(kPflAuxAt));
  cal.chartDistanceB = static_cast<float>(static_cast<int16_t>(U16(layout.chartDistanceB)));
  cal.afResFreq = F16(layout.afResonance);
  cal.afResFreqQ = F16(layout.afResonance + 2);
  cal.pAps_B_zPos = F16(layout.pApsBZPos);
  cal.endstop_MI_Delta = static_cast<int16_t>(U16(layout.endstopMI));
  cal.deltaCode1 = U16(layout.deltaCodes);
  cal.deltaCode2 = U16(layout.deltaCodes + 2);
  cal.deltaCode3 = U16(layout.deltaCodes + 4);
  cal.endstop_APS_Delta_temp = F16(layout.endstopTemp);
  cal.deltaTemp1 = F16(layout.endstopTemp + 2);
  cal.deltaTemp2 = F16(layout.endstopTemp + 4);
  cal.deltaTemp3 = F16(layout.endstopTemp + 6);
  cal.Bottom_endStop_DAC = static_cast<int16_t>(U16(layout.endStopDacs));
  cal.linear_Bottom_Delta_DAC = static_cast<int16_t>(U16(layout.endStopDacs + 2));
  cal.linear_Top_Delta_DAC = static_cast<int16_t>(U16(layout.endStopDacs + 4));
  cal.Top_endStop_DAC = static_cast<int16_t>(U16(layout.endStopDacs + 6));
  cal.aps_bottomEndStop_zPos = F16(layout.endStopZ);
  cal.linear_zLaser_BottomLin = Q8(F16(layout.endStopZ + 2));
  cal.linear_zLaser_TopLin = Q8(F16(layout.endStopZ + 4));
  cal.aps_topEndStop_zPos = F16(layout.endStopZ + 6);
  // When the flag is false the six fields keep their values and layout.fullLinear is not used.
  if (withFullLinear) {
    cal.aps_topFullLinearRegionDAC = static_cast<int16_t>(U16(layout.fullLinear));
    cal.aps_bottomFullLinearRegionDAC = static_cast<int16_t>(U16(layout.fullLinear + 2));
    cal.aps_topFullLinearRegionADC = static_cast<int16_t>(U16(layout.fullLinear + 4));
    cal.aps_bottomFullLinearRegionADC = static_cast<int16_t>(U16(layout.fullLinear + 6));
    // Scaled by 256 but left as a float, whereas the laser positions above are truncated to whole
    // Q24.8 words.
    cal.aps_topFullLinearRegionZPos = F16(layout.fullLinear + 8) * 256.0f;
    cal.aps_bottomFullLinearRegionZPos = F16(layout.fullLinear + 10) * 256.0f;
  }
}

void sApsComCalRows::VcmFromRows() const {
  float* const ummA[] = {&cal.aps_vcm_c0_ummA, &cal.aps_vcm_c1_ummA, &cal.aps_vcm_c2_ummA,
                         &cal.aps_vcm_c3_ummA};
  // The um/mA cubic follows the four mA/um coefficients and P, hence five strides: with vcm at
  // 218, P is at 230, this cubic starts at 233 and Q is at 245.
  for (uint32_t i = 0; i < 4; ++i) {
    *ummA[i] = F24(layout.vcm + 5 * kF24 + i * kF24);
  }
  cal.vcmSensitivityInverse = F24(layout.vcm + 4 * kF24);
  cal.vcmHigherPrecision = F24(layout.vcm + 9 * kF24);
  cal.vcmSensitivity = cal.vcmHigherPrecision;
}

void sApsComCalRows::CoefSix(eApsCoefBlock block, eApsInterSet set, bool macro) const {
  const uint16_t start = block == eApsCoefBlock::kX ? layout.coefBlockX : layout.coefBlockY;
  // An absent block leaves the target set as it was, so a caller need not test the layout first.
  if (start == kApsRowAbsent) {
    return;
  }
  float* const wide[] = {&cal.ois_inter_c0, &cal.ois_inter_c1, &cal.ois_inter_c2,
                         &cal.ois_inter_c3, &cal.ois_inter_c4, &cal.ois_inter_c5};
  float* const wideMacro[] = {&cal.ois_inter_c0_M, &cal.ois_inter_c1_M, &cal.ois_inter_c2_M,
                              &cal.ois_inter_c3_M, &cal.ois_inter_c4_M, &cal.ois_inter_c5_M};
  float* const tele[] = {&cal.ois_inter_c0_Tele, &cal.ois_inter_c1_Tele, &cal.ois_inter_c2_Tele,
                         &cal.ois_inter_c3_Tele, &cal.ois_inter_c4_Tele, &cal.ois_inter_c5_Tele};
  float* const teleMacro[] = {&cal.ois_inter_c0_M_Tele, &cal.ois_inter_c1_M_Tele,
                              &cal.ois_inter_c2_M_Tele, &cal.ois_inter_c3_M_Tele,
                              &cal.ois_inter_c4_M_Tele, &cal.ois_inter_c5_M_Tele};
  // Set and half together pick one of four destinations; each lists c0 to c5 in the same order, so
  // one loop serves them all.
  float* const* fields =
      set == eApsInterSet::kWide ? (macro ? wideMacro : wide) : (macro ? teleMacro : tele);
  // The macro half follows six packed values: a block at 100 has its neutral c0 at 100 and its
  // macro c0 at 118.
  const uint32_t first = start + (macro ? 6 * kF24 : 0);
  for (uint32_t i = 0; i < 6; ++i) {
    *fields[i] = F24(first + i * kF24);
  }
}

void sApsComCalRows::CoefBlock(eApsCoefBlock block, eApsInterSet set) const {
  CoefSix(block, set, false);
  CoefSix(block, set, true);
}

void sApsComCalRows::InterB() const {
  cal.ois_inter_b1 = F24(layout.oisInterB);
  cal.ois_inter_b2 = F24(layout.oisInterB + kF24);
}

void sApsComCalRows::ChartDistances() const {
  // The array bound is kApsCharts, so a bound below five fails to compile and a larger one would
  // store 0 for the extra charts.
  constexpr float kCharts[kApsCharts] = {400.0f, 700.0f, 1000.0f, 1000.0f, 2000.0f};
  for (uint32_t i = 0; i < kApsCharts; ++i) {
    cal.chartDistance[i] = kCharts[i];
  }
}

void sApsComCalRows::PeakLimits(CNVMParserBase* nvm) const {
  // These zeros are what the record receives when there is no parser.
  uint16_t infinity = 0;
  uint16_t macro = 0;
  uint16_t third = 0;
  if (nvm != nullptr) {
    nvm->GetAFPeakLimits(&infinity, &macro, &third);
  }
  cal.infdPeak = infinity;
  cal.mcupPeak = macro;
  cal.afPeakAux = third;
}

void sApsComCalRows::Copies() const {
  // Reads the rows again instead of copying record fields, so the result does not depend on
  // FocalTemperatures or EndStopsAndTemperatures having run before.
  cal.calTempA = F16(kCalTempAAt);
  cal.calTempB = F16(layout.calTempB);
  cal.chartDistanceA = static_cast<float>(static_cast<int16_t>(U16(kPflChartAt)));
  cal.chartDistanceB = static_cast<float>(static_cast<int16_t>(U16(layout.chartDistanceB)));
}

void sApsComCalRows::SaddleRows() const {
  cal.afResFreqQSaddle = F16(layout.saddle);
  cal.afResFreqPhaseSaddle = F16(layout.saddle + 2);
}

void sApsComCalRows::ViscoElastic() const {
  // The rows form one packed run of 42 bytes. The 16-bit low temperature at 16 pushes the second
  // group of floats to 18, so their offsets are not multiples of 4 relative to the start.
  const uint32_t at = layout.viscoElastic;
  cal.veModelValid = 1;
  cal.VE_LowTemp_tau1 = section.Load<float>(at);
  cal.VE_LowTemp_tau2 = section.Load<float>(at + 4);
  cal.VE_LowTemp_rho1 = section.Load<float>(at + 8);
  cal.VE_LowTemp_rho2 = section.Load<float>(at + 12);
  cal.VE_LowTemp = F16(at + 16);
  cal.VE_HighTemp_tau1 = section.Load<float>(at + 18);
  cal.VE_HighTemp_tau2 = section.Load<float>(at + 22);
  cal.VE_HighTemp_rho1 = section.Load<float>(at + 26);
  cal.VE_HighTemp_rho2 = section.Load<float>(at + 30);
  cal.VE_HighTemp = F16(at + 34);
  cal.afResFreqHTemp = F16(at + 36);
  cal.afResFreqQHTemp = F16(at + 38);
  cal.afResFreqQSaddleHTemp = F16(at + 40);
  cal.veTempValid = 1;
}

void ApsSetModeFlagLow(sApsCalData& cal, uint8_t value) {
  // Only the low byte changes: 1234 in hex with the value 56 becomes 1256.
  cal.apsCalFlag3 = static_cast<uint16_t>((cal.apsCalFlag3 & 0xFF00u) | value);
}

void ApsSetModeFlagHigh(sApsCalData& cal, uint8_t value) {
  // Only the high byte changes: 1234 in hex with the value 56 becomes 5634.
  cal.apsCalFlag3 = static_cast<uint16_t>((cal.apsCalFlag3 & 0x00FFu) | value << 8);
}

float ApsSaddleScale(float q, double upper, float numerator) {
  // Both limits are exclusive, and NaN fails the test too, so such a q gives 1. The lower limit
  // also keeps the divisor away from zero. The double comparison matters at the edge: 0.95f widens
  // to about 0.94999999, which is below an upper of 0.95, so it is still divided.
  if (q > 0.75f && static_cast<double>(q) < upper) {
    return numerator / q;
  }
  return 1.0f;
}

}  // namespace irisk
