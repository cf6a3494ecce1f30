// A camera module's lens calibration as its calibration memory gives it: the optical-stabiliser
// record `sOisCalData` and the absolute-position (APS) focus record `sApsCalData`. The sensor
// drivers fill them from the module's memory; the actuator drivers, the lens models and the lens
// controller read them. Both are copied whole between their users, so every user shares this one
// layout; fields that no code here names are kept as `reserved` and copied as they stand.
//
// Little-endian. Fixed-point fields say their fraction bits; lengths in the stabiliser record are
// Q8 micrometres.
#pragma once

#include <cstdint>

#include "base/layout.h"

namespace irisk {

/// The optical-stabiliser calibration of one module: 356 bytes.
struct sOisCalData {
  /// Bit 3: the second decoding of the module's memory (set by the sensor driver); bit 6
  /// electrostatic detection, bit 7 electrostatic buffer; the other bits are the devices'.
  uint8_t flags;
  uint8_t reserved0[3];
  int32_t hToMicrons[2];           // X, Y; 16 fraction bits
  int32_t emCoupling[2];           // 8 fraction bits
  int32_t neutralHallPosition[2];  // Hall codes
  int16_t micronsToB[2];
  float radiansFromXtoH[2];
  float radiansFromXtoB[2];
  float hToBScaling[2];  // inner-loop data
  float emCorrection[2];
  int32_t hardStops[4];  // PX, NX, PY, NY (Q8 µm)
  int32_t contactHardStops[4];
  uint16_t hallOffsetTrim[2];
  float zulp_BzH_emCoupling_n[2];
  float zulp_BzH_emCoupling_p[2];
  uint8_t autofocusDampingGel;  // non-zero: present
  uint8_t torviDampingGel;
  uint8_t reserved1[2];
  float hallScale;  // a per-module Hall scale that only the device drivers read
  float vcmSensitivity;
  uint16_t vcmStartStepDAC;
  uint8_t vcmStartStepDACValid;
  uint8_t reserved2;
  float quadratic[12];         // Hall and coil quadratic coefficients, in X, Y pairs
  float torviResFrequency[2];  // Hz
  float torviResQ[2];
  float apsResFrequency[2];
  float apsResQ[2];
  float
      viscoElasticX[7];  // tau1, tau2, rho1, rho2, resonance (Hz), Q, calibration temperature (°C)
  float viscoElasticY[7];
  int32_t viscoElasticTerms;  // 0, 1 or 2
  uint8_t viscoElasticResValid;
  uint8_t reserved3[3];
  float fudgeFactor;  // the calibration fudge factor
  uint32_t controllerVersion;
  uint32_t controllerVersionIL;  // for the actuator's inner loop
  uint8_t focusActuatorId;
  uint8_t zulp_Hall_Spin_Mode;
  uint8_t reserved4[2];
  int32_t hallSign[2];
  uint8_t reserved5[56];
};
ASSERT_OFFSET(sOisCalData, hToMicrons, 4);
ASSERT_OFFSET(sOisCalData, micronsToB, 28);
ASSERT_OFFSET(sOisCalData, hardStops, 64);
ASSERT_OFFSET(sOisCalData, hallOffsetTrim, 96);
ASSERT_OFFSET(sOisCalData, autofocusDampingGel, 116);
ASSERT_OFFSET(sOisCalData, hallScale, 120);
ASSERT_OFFSET(sOisCalData, vcmStartStepDAC, 128);
ASSERT_OFFSET(sOisCalData, viscoElasticTerms, 268);
ASSERT_OFFSET(sOisCalData, fudgeFactor, 276);
ASSERT_OFFSET(sOisCalData, controllerVersion, 280);
ASSERT_OFFSET(sOisCalData, focusActuatorId, 288);
ASSERT_OFFSET(sOisCalData, hallSign, 292);
ASSERT_SIZE(sOisCalData, 356);

/// Bit 3 of `sOisCalData::flags`: the record was decoded with the second formula.
inline constexpr uint8_t kOisCalSecondFormula = 1u << 3;

/// The APS focus calibration of one module: 1520 bytes. The 16-bit coefficients are the memory's
/// codes; the float ones are already converted.
struct sApsCalData {
  int16_t APS_West_C0, APS_West_C1, APS_West_C2, APS_West_C3, APS_West_C4, APS_West_C5;
  int16_t reserved0;
  int16_t APS_West_A1, APS_West_A2, APS_West_A3, APS_West_A4, APS_West_A5;
  int16_t alpha_W, chi_W, beta_W, d2_W, lambda_W, rho_W;
  int16_t ApsInitialTemp_W;
  int16_t reserved1;
  int16_t APS_East_C0, APS_East_C1, APS_East_C2, APS_East_C3, APS_East_C4, APS_East_C5;
  int16_t reserved2;
  int16_t APS_East_A1, APS_East_A2, APS_East_A3, APS_East_A4, APS_East_A5;
  int16_t alpha_E, chi_E, beta_E, d2_E, lambda_E, rho_E;
  int16_t ApsInitialTemp_E;  // also the record's reference temperature
  int16_t reserved3[2];
  int16_t b_adc_W;
  int16_t reserved4[3];
  int16_t b_adc_E;
  int16_t reserved5[2];
  int16_t W_ois_inter_c0, W_ois_inter_c1, W_ois_inter_c2, W_ois_inter_c3, W_ois_inter_c4,
      W_ois_inter_c5;
  int16_t W_B1_emCoupling, W_B2_emCoupling;
  int16_t E_ois_inter_c0, E_ois_inter_c1, E_ois_inter_c2, E_ois_inter_c3, E_ois_inter_c4,
      E_ois_inter_c5;
  int16_t E_B1_emCoupling, E_B2_emCoupling;
  int16_t W_ois_inter_c0_M, W_ois_inter_c1_M, W_ois_inter_c2_M, W_ois_inter_c3_M, W_ois_inter_c4_M,
      W_ois_inter_c5_M;
  int16_t reserved6[2];
  int16_t E_ois_inter_c0_M, E_ois_inter_c1_M, E_ois_inter_c2_M, E_ois_inter_c3_M, E_ois_inter_c4_M,
      E_ois_inter_c5_M;
  int16_t reserved7[2];
  int16_t reserved8[4];
  int32_t controllerVersion;
  int32_t controllerVersionIL;
  int32_t controllerVersionAbrun;
  uint16_t apsCurrentBiasReg, afeOffsetReg, afeOffsetRegC, afeGainReg, oisBiasReg;
  uint16_t reserved9;
  int8_t microsToB;
  uint8_t reserved10[3];
  float vcmSensitivity;  // µm/mA
  int16_t coil_res, coil_init_temp;
  int16_t reserved11[4];
  uint32_t aps_EFL;  // 16 fraction bits
  float aps_EFL_Model_T, aps_PFL_T;
  float EFL_Model_Temp_COE;
  uint8_t reserved12[4];
  int16_t aps_W_ADC_PFL, aps_E_ADC_PFL;
  float aps_PFL_temp;
  float reserved13[3];
  float pflZEstimate;
  uint16_t reserved14[4];
  float vcmHigherPrecision, vcmSensitivityMaPerUm;
  int16_t reserved15[9];
  int16_t endstop_offset_W, endstop_offset_E, endstop_sensor_temp, endstop_coil_res;
  uint8_t reserved16[2];
  float w_Bz_emCoupling_p, w_Bz_emCoupling_n, e_Bz_emCoupling_p, e_Bz_emCoupling_n;
  float aps_vcm_c0, aps_vcm_c1, aps_vcm_c2, aps_vcm_c3;
  float aps_vcm_d0_Delta, aps_vcm_d1_Delta, aps_vcm_d2_Delta, aps_vcm_d3_Delta;
  uint8_t cameraModule, cameraVer, cameraBuild, cameraConfig, apsCalibrationOption;
  uint8_t reserved17[3];
  float afResFrequency, afResFrequencyQ, afResFrequencyHTemp, afResFrequencyQHTemp;
  float dynamicDistortionFactor_m, dynamicDistortionFactor_b;
  int16_t reserved18[4];
  int16_t Bottom_endStop_DAC, Top_endStop_DAC;
  float aps_bottomEndStop_zPos, aps_topEndStop_zPos, pAps_B_zPos;
  int16_t linear_Bottom_Delta_DAC, linear_Top_Delta_DAC;
  float APS_Delta_C0, APS_Delta_C1, APS_Delta_C2, APS_Delta_C3, APS_Delta_C4, APS_Delta_C5;
  float APS_Delta_A1, APS_Delta_A2, APS_Delta_A3, APS_Delta_A4, APS_Delta_A5;
  float alpha_Delta, reserved19, beta_Delta, d2_Delta, reserved20, rho_Delta;
  float ApsInitialTemp_Delta, reserved21, coilInitialRes_Delta;
  float coil_init_temp_Delta;  // the delta format's coil temperature at calibration
  float APS_Lin_C0, APS_Lin_C1;
  uint8_t reserved22[4];
  float ois_inter_c0, ois_inter_c1, ois_inter_c2, ois_inter_c3, ois_inter_c4, ois_inter_c5;
  float ois_inter_b0, ois_inter_b1;
  float ois_inter_c0_M, ois_inter_c1_M, ois_inter_c2_M, ois_inter_c3_M, ois_inter_c4_M,
      ois_inter_c5_M;
  uint8_t reserved23[8];
  float ois_inter2_c0, ois_inter2_c1, ois_inter2_c2, ois_inter2_c3, ois_inter2_c4, ois_inter2_c5;
  float ois_inter2_b0, ois_inter2_b1;
  float ois_inter2_c0_M, ois_inter2_c1_M, ois_inter2_c2_M, ois_inter2_c3_M, ois_inter2_c4_M,
      ois_inter2_c5_M;
  uint8_t reserved24[8];
  float Bz_emCoupling_p_Delta, Bz_emCoupling_n_Delta;
  uint8_t reserved25[4];
  float ZR_AF_emCOupling_Delta, Cross_AF_emCoupling_C0, Cross_AF_emCoupling_C1;
  float aps_vcm_c0_mAum, aps_vcm_c1_mAum, aps_vcm_c2_mAum, aps_vcm_c3_mAum;
  float aps_vcm_c0_ummA, aps_vcm_c1_ummA, aps_vcm_c2_ummA, aps_vcm_c3_ummA;
  uint8_t reserved26[20];
  float linear_zLaser_BottomLin, linear_zLaser_TopLin;
  int16_t endstop_MI_Delta;
  uint8_t reserved27[2];
  float endstopApsDeltaTemp;
  uint8_t reserved28[12];
  float EFL_Temp_Delta, pflTempDelta;
  uint32_t EFL;  // 16 fraction bits
  float singleModulePfl;
  float pflChartDistance;
  uint8_t reserved29[4];
  int16_t bottomEndStopZDAC, topEndStopZDAC;
  uint8_t reserved30[54];
  uint16_t infdPeak, mcupPeak, mcupPeakLimited;  // 11-bit drive codes, 1024 = centre
  uint8_t reserved31[4];
  uint16_t vcmStartStepDAC;
  uint8_t vcmStartStepDACValid;
  uint8_t reserved32;
  uint16_t vcmEndStepDAC;
  uint8_t vcmEndStepDACValid;
  uint8_t vcmEndStepFlag;
  float APS_sensor_infinity_temp, APS_sensor_macro_temp;
  float APS_infinity_ChartDistance, APS_macro_ChartDistance;
  float vcmSagUm, vcmSagUmStereo;
  float afResFrequencyQSaddle, afResFrequencyQSaddleHTemp, afResFrequencyPhaseSaddle;
  uint8_t reserved33;
  uint8_t apsParamFlag;
  uint8_t reserved34[2];
  float aps_bottomFullLinearRegionZPos, aps_topFullLinearRegionZPos;
  int16_t aps_bottomFullLinearRegionADC, aps_topFullLinearRegionADC;
  int16_t aps_bottomFullLinearRegionDAC, aps_topFullLinearRegionDAC;
  uint8_t reserved35[2];
  uint8_t veValid;
  uint8_t reserved36;
  float veLowTau1, veLowTau2, veLowRho1, veLowRho2;
  uint8_t reserved37[8];
  float veLowTemp;
  float veHighTau1, veHighTau2, veHighRho1, veHighRho2;
  uint8_t reserved38[8];
  float veHighTemp;
  uint8_t reserved39[12];
  float EFL_Temp_Delta_Offset;
  uint8_t veHighTempValid;
  uint8_t reserved40[551];
};
ASSERT_OFFSET(sApsCalData, APS_West_A1, 14);
ASSERT_OFFSET(sApsCalData, ApsInitialTemp_W, 36);
ASSERT_OFFSET(sApsCalData, APS_East_C0, 40);
ASSERT_OFFSET(sApsCalData, ApsInitialTemp_E, 76);
ASSERT_OFFSET(sApsCalData, b_adc_W, 82);
ASSERT_OFFSET(sApsCalData, b_adc_E, 90);
ASSERT_OFFSET(sApsCalData, W_ois_inter_c0, 96);
ASSERT_OFFSET(sApsCalData, E_ois_inter_c0_M, 144);
ASSERT_OFFSET(sApsCalData, controllerVersion, 168);
ASSERT_OFFSET(sApsCalData, apsCurrentBiasReg, 180);
ASSERT_OFFSET(sApsCalData, oisBiasReg, 188);
ASSERT_OFFSET(sApsCalData, microsToB, 192);
ASSERT_OFFSET(sApsCalData, vcmSensitivity, 196);
ASSERT_OFFSET(sApsCalData, coil_res, 200);
ASSERT_OFFSET(sApsCalData, aps_EFL, 212);
ASSERT_OFFSET(sApsCalData, aps_W_ADC_PFL, 232);
ASSERT_OFFSET(sApsCalData, aps_PFL_temp, 236);
ASSERT_OFFSET(sApsCalData, pflZEstimate, 252);
ASSERT_OFFSET(sApsCalData, vcmHigherPrecision, 264);
ASSERT_OFFSET(sApsCalData, endstop_offset_W, 290);
ASSERT_OFFSET(sApsCalData, w_Bz_emCoupling_p, 300);
ASSERT_OFFSET(sApsCalData, aps_vcm_c0, 316);
ASSERT_OFFSET(sApsCalData, cameraVer, 349);
ASSERT_OFFSET(sApsCalData, apsCalibrationOption, 352);
ASSERT_OFFSET(sApsCalData, afResFrequency, 356);
ASSERT_OFFSET(sApsCalData, dynamicDistortionFactor_m, 372);
ASSERT_OFFSET(sApsCalData, Bottom_endStop_DAC, 388);
ASSERT_OFFSET(sApsCalData, APS_Delta_C0, 408);
ASSERT_OFFSET(sApsCalData, APS_Delta_A1, 432);
ASSERT_OFFSET(sApsCalData, beta_Delta, 460);
ASSERT_OFFSET(sApsCalData, rho_Delta, 472);
ASSERT_OFFSET(sApsCalData, coilInitialRes_Delta, 484);
ASSERT_OFFSET(sApsCalData, ois_inter_c0, 504);
ASSERT_OFFSET(sApsCalData, ois_inter_c0_M, 536);
ASSERT_OFFSET(sApsCalData, ois_inter2_c0, 568);
ASSERT_OFFSET(sApsCalData, Bz_emCoupling_p_Delta, 632);
ASSERT_OFFSET(sApsCalData, ZR_AF_emCOupling_Delta, 644);
ASSERT_OFFSET(sApsCalData, aps_vcm_c0_ummA, 672);
ASSERT_OFFSET(sApsCalData, endstop_MI_Delta, 716);
ASSERT_OFFSET(sApsCalData, endstopApsDeltaTemp, 720);
ASSERT_OFFSET(sApsCalData, EFL_Temp_Delta, 736);
ASSERT_OFFSET(sApsCalData, EFL, 744);
ASSERT_OFFSET(sApsCalData, pflChartDistance, 752);
ASSERT_OFFSET(sApsCalData, bottomEndStopZDAC, 760);
ASSERT_OFFSET(sApsCalData, infdPeak, 818);
ASSERT_OFFSET(sApsCalData, vcmStartStepDAC, 828);
ASSERT_OFFSET(sApsCalData, vcmEndStepFlag, 835);
ASSERT_OFFSET(sApsCalData, APS_sensor_infinity_temp, 836);
ASSERT_OFFSET(sApsCalData, apsParamFlag, 873);
ASSERT_OFFSET(sApsCalData, veValid, 894);
ASSERT_OFFSET(sApsCalData, veLowTau1, 896);
ASSERT_OFFSET(sApsCalData, veHighTemp, 948);
ASSERT_OFFSET(sApsCalData, EFL_Temp_Delta_Offset, 964);
ASSERT_OFFSET(sApsCalData, veHighTempValid, 968);
ASSERT_SIZE(sApsCalData, 1520);

}  // namespace irisk
