// A camera module's focus calibration: the absolute-position (APS) record `sApsCalData` with the
// records embedded in it (`sOisZCalData`, `sFieldCurveData`) and the interaction set
// `sApsTorviCalData` that its stabiliser-to-focus coefficients form.
//
// The sensor drivers and the calibration parsers fill the record from the module's memory, each
// writing only its own fields, in turn; the actuator drivers, the lens models and the lens
// controller copy it whole and read it by name. So every user shares this one layout, and the byte
// positions below are those that the sensor drivers' module maps name.
//
// The field names are the section parsers' (the focus actuator drivers read them by these
// names). Where the whole-image parsers or the lens controller call a field otherwise, the comment
// says "also: ..." with their names; a field keeps one name in code. Take care with the flags of
// the older parsers: their apsModeFlag1..7 are not the fields of those names here (their 1 and 2
// are apsCalFlag3, 3 and 4 are apsCalFlag4 and apsCalFlag5, 5 is apsModeFlag1, 6 and 7 are
// apsModeFlag3 and apsModeFlag4), and their byte "apsCalSource" is apsCalByte3, not the 32-bit
// apsCalSource.
//
// Little-endian. "Q24.8" and "Q16.16" are signed 32-bit values with 8 and 16 fraction bits.
#pragma once

#include <cstdint>

#include "base/layout.h"

namespace irisk {

/// The stabiliser-to-focus interaction of one position-sensor side at one lens position: eight
/// signed words. c1 and c3 (x, y) are in units of 2^-8; c2, c4, c5 (x², xy, y²) and the drive
/// coefficients B1, B2 in units of 2^-15; c0 is the constant term.
struct sApsTorviCalData {
  int16_t c0, c1, c2, c3, c4, c5;
  int16_t B1, B2;
};
ASSERT_SIZE(sApsTorviCalData, 16);

/// The stabiliser's Z calibration, measured with the module at 0 and 180 degrees: 128 bytes.
struct sOisZCalData {
  uint8_t oisZValid;  // 1 once a parser filled the record
  uint8_t reserved0;
  uint16_t oisZBias, oisZOffset, oisZGain;  // Z sensing register values
  // Z drift, first order in X, Y and Z, and the constant, at 0 and at 180 degrees.
  float OISZ_delta_0deg_x_c1, OISZ_delta_0deg_y_c1, OISZ_delta_0deg_z_c1, OISZ_delta_0deg_z_c0;
  float OISZ_delta_180deg_x_c1, OISZ_delta_180deg_y_c1, OISZ_delta_180deg_z_c1,
      OISZ_delta_180deg_z_c0;
  float OISZ_delta_z_a1_0deg, OISZ_delta_z_a0_0deg, OISZ_delta_z_a1_180deg, OISZ_delta_z_a0_180deg;
  float OISZ_delta_posture_ADC_0deg, OISZ_delta_posture_ADC_180deg;
  float OISZ_delta_posture_zPos_0deg, OISZ_delta_posture_zPos_180deg;
  float oisZCoef0, oisZCoef1, oisZCoef2, oisZCoef3, oisZCoef4, oisZCoef5, oisZCoef6;
  float oisZMeanCoef0, oisZMeanCoef1, oisZMeanCoef2, oisZMeanCoef3, oisZMeanCoef4;
  float oisZPostureHalfSpan;  // half the difference of the two posture z positions
  float oisZPostureOffset;
};
ASSERT_OFFSET(sOisZCalData, oisZBias, 2);
ASSERT_OFFSET(sOisZCalData, OISZ_delta_0deg_x_c1, 8);
ASSERT_OFFSET(sOisZCalData, OISZ_delta_posture_ADC_0deg, 56);
ASSERT_OFFSET(sOisZCalData, oisZCoef0, 72);
ASSERT_OFFSET(sOisZCalData, oisZMeanCoef0, 100);
ASSERT_OFFSET(sOisZCalData, oisZPostureOffset, 124);
ASSERT_SIZE(sOisZCalData, 128);

/// How the best focus varies across the image: window values at infinity and at macro focus and
/// the tilt of each. Fifteen values per curve is the record's capacity: 140 bytes.
inline constexpr uint32_t kFieldCurveWindows = 15;
struct sFieldCurveData {
  uint8_t valid;  // the section validated
  uint8_t inf_win_count;
  uint8_t macro_win_count;
  uint8_t reserved0;
  float inf_win[kFieldCurveWindows];
  float macro_win[kFieldCurveWindows];
  float inf_tiltX, inf_tiltY, macro_tiltX, macro_tiltY;
};
ASSERT_OFFSET(sFieldCurveData, inf_win, 4);
ASSERT_OFFSET(sFieldCurveData, macro_win, 64);
ASSERT_OFFSET(sFieldCurveData, inf_tiltX, 124);
ASSERT_SIZE(sFieldCurveData, 140);

/// The number of focus charts that the record keeps per-chart values for.
inline constexpr uint32_t kApsCharts = 5;

/// The APS focus calibration of one module: 1520 bytes.
struct sApsCalData {
  // The fixed-point model of each position-sensor side, West (wide) then East, as the older
  // memories hold it; the per-side actuator models convert these with fixed scales.
  int16_t APS_West_C0, APS_West_C1, APS_West_C2, APS_West_C3, APS_West_C4, APS_West_C5;
  int16_t reserved0;
  int16_t APS_West_A1, APS_West_A2, APS_West_A3, APS_West_A4, APS_West_A5;
  int16_t alpha_W, chi_W, beta_W, d2_W, lambda_W, rho_W;
  int16_t ApsInitialTemp_W;  // Q8.8 °C
  int16_t apsRefInput_W;     // the chi and lambda terms' input l = -value / 256
  int16_t APS_East_C0, APS_East_C1, APS_East_C2, APS_East_C3, APS_East_C4, APS_East_C5;
  int16_t reserved1;
  int16_t APS_East_A1, APS_East_A2, APS_East_A3, APS_East_A4, APS_East_A5;
  int16_t alpha_E, chi_E, beta_E, d2_E, lambda_E, rho_E;
  int16_t ApsInitialTemp_E;  // Q8.8 °C; also the record's reference temperature
  int16_t apsRefInput_E;
  int16_t reserved2;
  int16_t b_adc_W;  // ADC offset
  int16_t reserved3[3];
  int16_t b_adc_E;
  int16_t reserved4[2];
  // The stabiliser's interaction with each side at the neutral lens position; each set of eight
  // is also an `sApsTorviCalData`.
  union {
    struct {
      int16_t W_ois_inter_c0, W_ois_inter_c1, W_ois_inter_c2, W_ois_inter_c3, W_ois_inter_c4,
          W_ois_inter_c5;
      int16_t W_B1_emCoupling, W_B2_emCoupling;  // 2^-15
    };
    sApsTorviCalData oisInterW;
  };
  union {
    struct {
      int16_t E_ois_inter_c0, E_ois_inter_c1, E_ois_inter_c2, E_ois_inter_c3, E_ois_inter_c4,
          E_ois_inter_c5;
      int16_t E_B1_emCoupling, E_B2_emCoupling;
    };
    sApsTorviCalData oisInterE;
  };
  // The same at the macro position; the two words after each side's six are its drive terms.
  union {
    struct {
      int16_t W_ois_inter_c0_M, W_ois_inter_c1_M, W_ois_inter_c2_M, W_ois_inter_c3_M,
          W_ois_inter_c4_M, W_ois_inter_c5_M;
      int16_t reserved5[2];
    };
    sApsTorviCalData oisInterW_M;
  };
  union {
    struct {
      int16_t E_ois_inter_c0_M, E_ois_inter_c1_M, E_ois_inter_c2_M, E_ois_inter_c3_M,
          E_ois_inter_c4_M, E_ois_inter_c5_M;
      int16_t reserved6[2];
    };
    sApsTorviCalData oisInterE_M;
  };
  int16_t reserved7[4];

  // Which position controllers the lens controller builds (31: none).
  int32_t controllerVersion;             // outer loop
  int32_t controllerVersionIL;           // with the actuator's inner loop
  int32_t controllerVersionInverseDamp;  // also: controllerVersionAbrun
  // Register values for the actuator's driver chip.
  uint16_t apsCurrentBiasReg, afeOffsetReg, afeOffsetRegC, afeGainReg;
  uint16_t oisBiasReg;  // from the stabiliser's calibration
  uint16_t oisAuxReg;   // also: oisBiasRegExtra
  int8_t microsToB;     // the actuator's micrometre-to-field scale
  uint8_t reserved8[3];
  float vcmSensitivity;    // µm/mA
  int16_t coil_res;        // also: (whole-image parsers) coil_res
  int16_t coil_init_temp;  // also: coil_init_temp_reg; the coil's temperature at calibration
  int16_t reserved9[4];

  // Focal length and its temperature terms.
  int32_t aps_EFL;  // Q16.16 mm
  float aps_EFL_Model_T;
  float aps_PFL_T;
  float EFL_Model_Temp_COE;
  float aps_EFL_TempCoef;  // also: apsDEFLdt, the extrinsic section's DEFLdt, unscaled
  int16_t aps_W_ADC_PFL, aps_E_ADC_PFL;  // sensor readings at the PFL position
  float aps_PFL_temp;
  float aps_PFL_chartDistance;  // mm: chart distance of the per-side PFL measurement
  float aps_PFL_imageDistance;  // mm: its image distance
  float aps_PFL_Q16;            // the PFL in mm x 65536, held as a float
  float pflZEstimate;
  int16_t calTempBWhole;  // also: apsCalTempBInt; whole degrees
  int16_t calTempAWhole;  // also: apsCalTempAInt
  uint16_t reserved10[2];
  float vcmHigherPrecision;     // µm/mA
  float vcmSensitivityInverse;  // mA/µm; also: vcmSensitivityMaPerUm
  int16_t reserved11[9];

  // End stops and coupling of the older per-side model.
  int16_t endstop_offset_W, endstop_offset_E;
  int16_t endstop_sensor_temp, endstop_coil_res;  // Q8.8
  int16_t reserved12;
  float w_Bz_emCoupling_p, w_Bz_emCoupling_n, e_Bz_emCoupling_p, e_Bz_emCoupling_n;
  float aps_vcm_c0, aps_vcm_c1, aps_vcm_c2, aps_vcm_c3;  // coil current from position, cubic
  float aps_vcm_d0_Delta, aps_vcm_d1_Delta, aps_vcm_d2_Delta, aps_vcm_d3_Delta;

  // The module's build information.
  uint8_t cameraModule;   // camera project code; also: cameraProject
  uint8_t cameraVersion;  // also: cameraVer
  uint8_t cameraBuild, cameraConfig;
  uint8_t apsCalibrationOption;
  uint8_t integratorPlantCode;
  uint8_t apsCalByte3;  // byte 3 of the common calibration section; also: (byte) apsCalSource
  uint8_t reserved13;

  // Resonance (Hz, Q) at the low and the high calibration temperature; also: afResFrequency,
  // afResFrequencyQ, afResFrequencyHTemp, afResFrequencyQHTemp.
  float afResFreq, afResFreqQ, afResFreqHTemp, afResFreqQHTemp;
  float dynamicDistortionFactor_m, dynamicDistortionFactor_b;  // focus-dependent distortion

  // End stops and linear region.
  int16_t bottomRefCodeA, bottomRefCodeB;  // their mean is the drive of the bottom-stop readings
  int16_t reserved14[2];
  int16_t Bottom_endStop_DAC, Top_endStop_DAC;
  float aps_bottomEndStop_zPos, aps_topEndStop_zPos, pAps_B_zPos;  // µm
  int16_t linear_Bottom_Delta_DAC, linear_Top_Delta_DAC;

  // The position-sensor model of the newer memories, with its normalisation (APS_Lin_C0 centre,
  // APS_Lin_C1 scale).
  float APS_Delta_C0, APS_Delta_C1, APS_Delta_C2, APS_Delta_C3, APS_Delta_C4, APS_Delta_C5;
  float APS_Delta_A1, APS_Delta_A2, APS_Delta_A3, APS_Delta_A4, APS_Delta_A5;
  float alpha_Delta;
  float reserved15;
  float beta_Delta, d2_Delta;
  float reserved16;
  float rho_Delta, ApsInitialTemp_Delta;
  float reserved17;
  float coilInitialRes_Delta;
  float coilInitTemp_Delta;  // also: coil_init_temp (the float one)
  float APS_Lin_C0, APS_Lin_C1;
  uint8_t reserved18[4];

  // The stabiliser's interaction with the position sensor, wide set then tele set. The two b terms
  // are shared: tele modules write theirs here too. Take care: the lens controller calls these
  // two ois_inter_b0 and ois_inter_b1, one place earlier than the section parsers' names.
  float ois_inter_c0, ois_inter_c1, ois_inter_c2, ois_inter_c3, ois_inter_c4, ois_inter_c5;
  float ois_inter_b1, ois_inter_b2;
  float ois_inter_c0_M, ois_inter_c1_M, ois_inter_c2_M, ois_inter_c3_M, ois_inter_c4_M,
      ois_inter_c5_M;
  float reserved19[2];
  // also: tele_ois_inter_c0 ...; (lens controller) ois_inter2_c0 ...
  float ois_inter_c0_Tele, ois_inter_c1_Tele, ois_inter_c2_Tele, ois_inter_c3_Tele,
      ois_inter_c4_Tele, ois_inter_c5_Tele;
  float reserved20[2];  // also: ois_inter2_b0, ois_inter2_b1
  float ois_inter_c0_M_Tele, ois_inter_c1_M_Tele, ois_inter_c2_M_Tele, ois_inter_c3_M_Tele,
      ois_inter_c4_M_Tele, ois_inter_c5_M_Tele;
  float reserved21[2];

  // Coupling.
  float Bz_emCoupling_p_Delta, Bz_emCoupling_n_Delta;
  uint16_t emCouplingAux_p, emCouplingAux_n;  // also: apsComCalWord1, apsComCalWord2
  float UT_AF_emCOupling_Delta;               // also: ZR_AF_emCOupling_Delta
  float Cross_AF_emCoupling_C0, Cross_AF_emCoupling_C1;
  // The actuator: current (mA) from position (µm) and position from current, cubic.
  float aps_vcm_c0_mAum, aps_vcm_c1_mAum, aps_vcm_c2_mAum, aps_vcm_c3_mAum;
  float aps_vcm_c0_ummA, aps_vcm_c1_ummA, aps_vcm_c2_ummA, aps_vcm_c3_ummA;

  // Hall readings (codes) with their temperatures at the measurement points.
  uint16_t apsAuxShort;  // the neutral-position reading; also: apsReservedHalf
  uint16_t reserved22;
  float apsAuxWord;     // its temperature; also: apsReservedWord
  uint16_t deltaCode1;  // bottom of the linear range; also: linearRangeBottomDAC
  uint16_t deltaCode2;  // top of the linear range; also: linearRangeTopDAC
  float deltaTemp1;     // also: linearRangeBottomPos
  float deltaTemp2;     // also: linearRangeTopPos
  int32_t linear_zLaser_BottomLin, linear_zLaser_TopLin;  // Q24.8 µm, measured by laser
  int16_t endstop_MI_Delta;                               // bottom end stop
  int16_t reserved23;
  float endstop_APS_Delta_temp;  // also: endstopApsDeltaTemp
  uint16_t deltaCode3;           // top end stop; also: linearRangeExtraDAC
  uint16_t reserved24;
  float deltaTemp3;       // also: linearRangeExtraPos
  uint16_t eflDeltaCode;  // the reading of the focus measurement; also: endstopAdcOffset
  uint16_t reserved25;
  float EFL_Temp_Delta;
  float PFL_Temp_Delta;      // also: pflTempDelta
  int32_t EFL;               // Q16.16 mm
  float singleModulePFL;     // also: singleModulePfl
  float PFL_chart_distance;  // mm; also: pflChartDistance
  int32_t pflAuxQ8;          // Q24.8; also: apsComCalFixedValue
  int16_t bottomEndStopZDAC, topEndStopZDAC;

  // Per chart: the measured lens position (µm; slot 3 repeats the 1000 mm chart), the chart
  // distance (mm) and the drive code. The whole-image parsers fill these as arrays.
  union {
    struct {
      float apsChartValue0, apsChartValue1, apsChartValue2, apsChartValue3, apsChartValue4;
    };
    float chartZEstimate[kApsCharts];
  };
  union {
    struct {
      float apsFixedLimit0, apsFixedLimit1, apsFixedLimit2, apsFixedLimit3, apsFixedLimit4;
    };
    float chartDistance[kApsCharts];
  };
  float apsOpticalOffset;  // the distortion section's optical offset; also: distCalExtraWord
  union {
    struct {
      int16_t apsChartCode0, apsChartCode1, apsChartCode2, apsChartCode3, apsChartCode4;
    };
    int16_t chartDAC[kApsCharts];
  };

  // Focus peaks (11-bit drive codes, 1024 = centre) and drive-step limits.
  uint16_t infdPeak, mcupPeak;
  uint16_t afPeakAux;  // also: thirdPeak, mcupPeakLimited
  // The macro object distance (mm) of the focus drive limits, 0 = off; also: afLimitChartDistance.
  float apsControllerParam;
  uint16_t vcmStartStepDAC;
  uint8_t vcmStartStepValid;
  uint8_t reserved26;
  uint16_t vcmEndStepDAC;
  uint8_t vcmEndStepValid;
  uint8_t vcmEndStepFlag;  // use vcmEndStepDAC without the 60-code margin
  // The infinity and macro calibrations: sensor temperatures and chart distances (mm); also:
  // apsCalTempA, apsCalTempB, pflChartDistanceCopy, chartDistanceSigned; (lens controller)
  // APS_sensor_infinity_temp, APS_sensor_macro_temp, APS_infinity_ChartDistance,
  // APS_macro_ChartDistance.
  float calTempA, calTempB, chartDistanceA, chartDistanceB;
  float vcmSagUm, vcmSagUmStereo;  // gravity sag, µm
  // also: afResFrequencyQSaddle, afResFrequencyQSaddleHTemp, afResFrequencyPhaseSaddle
  float afResFreqQSaddle, afResFreqQSaddleHTemp, afResFreqPhaseSaddle;
  uint8_t apsCalFlag1;  // also: apsExtendedValid
  uint8_t apsCalFlag2;  // also: afResSaddleValid, apsParamFlag
  uint8_t reserved27[2];

  // The full linear region.
  float aps_bottomFullLinearRegionZPos, aps_topFullLinearRegionZPos;  // µm x 256, as floats
  int16_t aps_bottomFullLinearRegionADC, aps_topFullLinearRegionADC;
  int16_t aps_bottomFullLinearRegionDAC, aps_topFullLinearRegionDAC;
  // also: (older parsers) apsModeFlag1 in the low byte, apsModeFlag2 in the high one; they set
  // each byte alone.
  uint16_t apsCalFlag3;

  // The visco-elastic model at the low and at the high temperature; also: veLowTau1 ...
  // veLowTemp, veHighTau1 ... veHighTemp; viscoElasticLowTemp..., viscoElasticHighTemp...
  uint8_t veModelValid;  // also: veValid, viscoElasticLowTempValid
  uint8_t reserved28;
  float VE_LowTemp_tau1, VE_LowTemp_tau2, VE_LowTemp_rho1, VE_LowTemp_rho2;
  float VE_resFreqHTemp, VE_resFreqQHTemp;  // also: apsComCalExtraA, apsComCalExtraB
  float VE_LowTemp;
  float VE_HighTemp_tau1, VE_HighTemp_tau2, VE_HighTemp_rho1, VE_HighTemp_rho2;
  float reserved29[2];
  float VE_HighTemp;
  uint8_t veTempValid;  // also: viscoElasticHighTempValid
  uint8_t reserved30[3];

  // Gains and flags.
  float apsGainLow;   // also: apsScaleLimitLow
  float apsGainHigh;  // also: apsScaleLimitHigh
  float EFL_Temp_Delta_Offset;
  uint8_t veResFreqValid;  // also: apsExtraWordValid; (lens controller) veHighTempValid
  uint8_t reserved31;
  uint16_t apsRefCode;               // also: apsExtraWord
  uint8_t apsCalFlag4, apsCalFlag5;  // also: (older parsers) apsModeFlag3, apsModeFlag4
  uint8_t reserved32[2];
  float apsQScale;  // the saddle-resonance scale; also: afResSaddleScale
  // also: (older parsers) apsModeFlag5, apsComCalPresent, apsModeFlag6, apsModeFlag7
  uint8_t apsModeFlag1, apsModeFlag2, apsModeFlag3, apsModeFlag4;
  // The face-down model, for drivers that model a lens pointing down.
  float aps_vcm_down_c0_mAum, aps_vcm_down_c1_mAum, aps_vcm_down_c2_mAum, aps_vcm_down_c3_mAum;
  float aps_vcm_down_c0_ummA, aps_vcm_down_c1_ummA, aps_vcm_down_c2_ummA, aps_vcm_down_c3_ummA;
  int16_t linear_Bottom_Delta_down_DAC, linear_Top_Delta_down_DAC;
  float infDownPeakZPos;                                        // shown as "InfDownPeak zPos (NVM)"
  float macroUpZPos;                                            // shown as "MacroUp  zPos (NVM)"
  float aps_down_bottomEndStop_zPos, aps_down_topEndStop_zPos;  // µm

  float apsExtCoefB, apsExtCoefC, apsExtCoefA, apsExtCoefD;  // in this order
  sOisZCalData oisZCal;
  uint8_t apsCalFlag6;
  uint8_t reserved33[3];
  float apsControllerParam2;  // also: apsProjectValue
  uint16_t apsAuxCode1, apsAuxCode2;
  uint8_t apsAuxCodesDefault;
  uint8_t reserved34[3];
  int32_t apsCalSource;  // which calibration filled the record
  double refTempA, refTempB;
  float distCalAuxValues[3];  // the distortion section's extra values
  uint8_t distCalAuxFlag;
  uint8_t reserved35[3];
  uint32_t APS_Delta_C0_f24, APS_Delta_C1_f24, APS_Delta_C2_f24, APS_Delta_C3_f24;  // raw 24-bit
  float apsLimitRatioA, apsLimitRatioB;  // also: apsGain1, apsGain2
  sFieldCurveData fieldCurve;
  uint8_t apsCalFlag7;
  uint8_t reserved36[3];
  float apsControllerParam3;
  uint8_t apsCalFlag8;
  uint8_t reserved37[3];
  float apsControllerParam4;  // also: apsProjectParam
  uint8_t apsCalFlags9[4];
  // The overlay distortion section's copy of the distortion values: the slope and intercept bit
  // patterns and the EFL (Q16.16), the PFL z estimate and the five chart values, and the optical
  // offset's bit pattern.
  uint8_t overlayValid;
  uint8_t reserved38[3];
  uint32_t overlayWords[3];
  float overlayValues[6];
  uint32_t overlayWord;
  // Extras of two of the older distortion sections (positions ours: the newer sections keep their
  // extras in distCalAuxValues).
  uint16_t distCalAuxWord;
  uint8_t reserved39[2];
  float distCalAuxValue;
  uint8_t reserved40[4];
  double distCalAuxDouble[2];
  // How the lens controller's bottom end-stop search runs (positions ours; no module memory
  // section fills them yet, so the search keeps its defaults): without the ringing control,
  // with the large step, and walking up rather than down.
  uint8_t endStopArcDisable;
  uint8_t endStopLargeStep;
  uint8_t endStopDirectionUp;
  uint8_t reserved41[29];
};
ASSERT_OFFSET(sApsCalData, APS_West_A1, 14);
ASSERT_OFFSET(sApsCalData, ApsInitialTemp_W, 36);
ASSERT_OFFSET(sApsCalData, apsRefInput_W, 38);
ASSERT_OFFSET(sApsCalData, APS_East_C0, 40);
ASSERT_OFFSET(sApsCalData, ApsInitialTemp_E, 76);
ASSERT_OFFSET(sApsCalData, apsRefInput_E, 78);
ASSERT_OFFSET(sApsCalData, b_adc_W, 82);
ASSERT_OFFSET(sApsCalData, b_adc_E, 90);
ASSERT_OFFSET(sApsCalData, W_ois_inter_c0, 96);
ASSERT_OFFSET(sApsCalData, oisInterE, 112);
ASSERT_OFFSET(sApsCalData, W_ois_inter_c0_M, 128);
ASSERT_OFFSET(sApsCalData, E_ois_inter_c0_M, 144);
ASSERT_OFFSET(sApsCalData, controllerVersion, 168);
ASSERT_OFFSET(sApsCalData, controllerVersionInverseDamp, 176);
ASSERT_OFFSET(sApsCalData, apsCurrentBiasReg, 180);
ASSERT_OFFSET(sApsCalData, oisBiasReg, 188);
ASSERT_OFFSET(sApsCalData, oisAuxReg, 190);
ASSERT_OFFSET(sApsCalData, microsToB, 192);
ASSERT_OFFSET(sApsCalData, vcmSensitivity, 196);
ASSERT_OFFSET(sApsCalData, coil_res, 200);
ASSERT_OFFSET(sApsCalData, aps_EFL, 212);
ASSERT_OFFSET(sApsCalData, aps_EFL_TempCoef, 228);
ASSERT_OFFSET(sApsCalData, aps_W_ADC_PFL, 232);
ASSERT_OFFSET(sApsCalData, aps_PFL_temp, 236);
ASSERT_OFFSET(sApsCalData, aps_PFL_chartDistance, 240);
ASSERT_OFFSET(sApsCalData, pflZEstimate, 252);
ASSERT_OFFSET(sApsCalData, calTempBWhole, 256);
ASSERT_OFFSET(sApsCalData, vcmHigherPrecision, 264);
ASSERT_OFFSET(sApsCalData, vcmSensitivityInverse, 268);
ASSERT_OFFSET(sApsCalData, endstop_offset_W, 290);
ASSERT_OFFSET(sApsCalData, w_Bz_emCoupling_p, 300);
ASSERT_OFFSET(sApsCalData, aps_vcm_c0, 316);
ASSERT_OFFSET(sApsCalData, aps_vcm_d0_Delta, 332);
ASSERT_OFFSET(sApsCalData, cameraModule, 348);
ASSERT_OFFSET(sApsCalData, cameraVersion, 349);
ASSERT_OFFSET(sApsCalData, apsCalibrationOption, 352);
ASSERT_OFFSET(sApsCalData, apsCalByte3, 354);
ASSERT_OFFSET(sApsCalData, afResFreq, 356);
ASSERT_OFFSET(sApsCalData, dynamicDistortionFactor_m, 372);
ASSERT_OFFSET(sApsCalData, bottomRefCodeA, 380);
ASSERT_OFFSET(sApsCalData, Bottom_endStop_DAC, 388);
ASSERT_OFFSET(sApsCalData, linear_Bottom_Delta_DAC, 404);
ASSERT_OFFSET(sApsCalData, APS_Delta_C0, 408);
ASSERT_OFFSET(sApsCalData, APS_Delta_A1, 432);
ASSERT_OFFSET(sApsCalData, beta_Delta, 460);
ASSERT_OFFSET(sApsCalData, rho_Delta, 472);
ASSERT_OFFSET(sApsCalData, coilInitialRes_Delta, 484);
ASSERT_OFFSET(sApsCalData, coilInitTemp_Delta, 488);
ASSERT_OFFSET(sApsCalData, APS_Lin_C1, 496);
ASSERT_OFFSET(sApsCalData, ois_inter_c0, 504);
ASSERT_OFFSET(sApsCalData, ois_inter_b1, 528);
ASSERT_OFFSET(sApsCalData, ois_inter_c0_M, 536);
ASSERT_OFFSET(sApsCalData, ois_inter_c0_Tele, 568);
ASSERT_OFFSET(sApsCalData, ois_inter_c0_M_Tele, 600);
ASSERT_OFFSET(sApsCalData, Bz_emCoupling_p_Delta, 632);
ASSERT_OFFSET(sApsCalData, emCouplingAux_p, 640);
ASSERT_OFFSET(sApsCalData, UT_AF_emCOupling_Delta, 644);
ASSERT_OFFSET(sApsCalData, aps_vcm_c0_mAum, 656);
ASSERT_OFFSET(sApsCalData, aps_vcm_c0_ummA, 672);
ASSERT_OFFSET(sApsCalData, apsAuxShort, 688);
ASSERT_OFFSET(sApsCalData, apsAuxWord, 692);
ASSERT_OFFSET(sApsCalData, deltaCode1, 696);
ASSERT_OFFSET(sApsCalData, deltaTemp1, 700);
ASSERT_OFFSET(sApsCalData, linear_zLaser_BottomLin, 708);
ASSERT_OFFSET(sApsCalData, endstop_MI_Delta, 716);
ASSERT_OFFSET(sApsCalData, endstop_APS_Delta_temp, 720);
ASSERT_OFFSET(sApsCalData, deltaCode3, 724);
ASSERT_OFFSET(sApsCalData, deltaTemp3, 728);
ASSERT_OFFSET(sApsCalData, eflDeltaCode, 732);
ASSERT_OFFSET(sApsCalData, EFL_Temp_Delta, 736);
ASSERT_OFFSET(sApsCalData, EFL, 744);
ASSERT_OFFSET(sApsCalData, PFL_chart_distance, 752);
ASSERT_OFFSET(sApsCalData, pflAuxQ8, 756);
ASSERT_OFFSET(sApsCalData, bottomEndStopZDAC, 760);
ASSERT_OFFSET(sApsCalData, apsChartValue0, 764);
ASSERT_OFFSET(sApsCalData, apsFixedLimit0, 784);
ASSERT_OFFSET(sApsCalData, apsOpticalOffset, 804);
ASSERT_OFFSET(sApsCalData, apsChartCode0, 808);
ASSERT_OFFSET(sApsCalData, infdPeak, 818);
ASSERT_OFFSET(sApsCalData, apsControllerParam, 824);
ASSERT_OFFSET(sApsCalData, vcmStartStepDAC, 828);
ASSERT_OFFSET(sApsCalData, vcmEndStepDAC, 832);
ASSERT_OFFSET(sApsCalData, vcmEndStepFlag, 835);
ASSERT_OFFSET(sApsCalData, calTempA, 836);
ASSERT_OFFSET(sApsCalData, chartDistanceA, 844);
ASSERT_OFFSET(sApsCalData, vcmSagUm, 852);
ASSERT_OFFSET(sApsCalData, afResFreqQSaddle, 860);
ASSERT_OFFSET(sApsCalData, apsCalFlag2, 873);
ASSERT_OFFSET(sApsCalData, aps_bottomFullLinearRegionZPos, 876);
ASSERT_OFFSET(sApsCalData, apsCalFlag3, 892);
ASSERT_OFFSET(sApsCalData, veModelValid, 894);
ASSERT_OFFSET(sApsCalData, VE_LowTemp_tau1, 896);
ASSERT_OFFSET(sApsCalData, VE_LowTemp, 920);
ASSERT_OFFSET(sApsCalData, VE_HighTemp, 948);
ASSERT_OFFSET(sApsCalData, veTempValid, 952);
ASSERT_OFFSET(sApsCalData, apsGainLow, 956);
ASSERT_OFFSET(sApsCalData, EFL_Temp_Delta_Offset, 964);
ASSERT_OFFSET(sApsCalData, veResFreqValid, 968);
ASSERT_OFFSET(sApsCalData, apsRefCode, 970);
ASSERT_OFFSET(sApsCalData, apsQScale, 976);
ASSERT_OFFSET(sApsCalData, apsModeFlag1, 980);
ASSERT_OFFSET(sApsCalData, aps_vcm_down_c0_mAum, 984);
ASSERT_OFFSET(sApsCalData, linear_Bottom_Delta_down_DAC, 1016);
ASSERT_OFFSET(sApsCalData, aps_down_topEndStop_zPos, 1032);
ASSERT_OFFSET(sApsCalData, apsExtCoefB, 1036);
ASSERT_OFFSET(sApsCalData, oisZCal, 1052);
ASSERT_OFFSET(sApsCalData, apsCalFlag6, 1180);
ASSERT_OFFSET(sApsCalData, apsCalSource, 1196);
ASSERT_OFFSET(sApsCalData, refTempA, 1200);
ASSERT_OFFSET(sApsCalData, distCalAuxValues, 1216);
ASSERT_OFFSET(sApsCalData, APS_Delta_C0_f24, 1232);
ASSERT_OFFSET(sApsCalData, fieldCurve, 1256);
ASSERT_OFFSET(sApsCalData, apsCalFlag7, 1396);
ASSERT_OFFSET(sApsCalData, apsControllerParam4, 1408);
ASSERT_OFFSET(sApsCalData, overlayValid, 1416);
ASSERT_OFFSET(sApsCalData, overlayWords, 1420);
ASSERT_OFFSET(sApsCalData, overlayWord, 1456);
ASSERT_OFFSET(sApsCalData, distCalAuxWord, 1460);
ASSERT_OFFSET(sApsCalData, distCalAuxValue, 1464);
ASSERT_OFFSET(sApsCalData, distCalAuxDouble, 1472);
ASSERT_OFFSET(sApsCalData, endStopArcDisable, 1488);
ASSERT_SIZE(sApsCalData, 1520);

}  // namespace irisk
