"""The focus-sensor record of the later sectioned images under its own field names: which fields
a parser test reports, and what a cleared record holds in them. The readers of the later modules'
common and single calibrations (aps_h4.py, aps_single.py) each say what they write into it; the
rest stays as the caller cleared it."""

INTEGERS = (
    'cameraVersion', 'cameraBuild', 'cameraModule', 'integratorPlantCode', 'cameraConfig',
    'apsCalibrationOption', 'apsCalByte3', 'controllerVersion', 'controllerVersionIL',
    'controllerVersionInverseDamp', 'apsCurrentBiasReg', 'afeOffsetReg', 'afeOffsetRegC',
    'afeGainReg', 'oisBiasReg', 'oisAuxReg', 'aps_EFL', 'EFL', 'calTempBWhole', 'calTempAWhole',
    'Bottom_endStop_DAC', 'Top_endStop_DAC', 'linear_Bottom_Delta_DAC', 'linear_Top_Delta_DAC',
    'emCouplingAux_p', 'emCouplingAux_n', 'apsAuxShort', 'deltaCode1', 'deltaCode2', 'deltaCode3',
    'linear_zLaser_BottomLin', 'linear_zLaser_TopLin', 'endstop_MI_Delta', 'eflDeltaCode',
    'pflAuxQ8', 'infdPeak', 'mcupPeak', 'afPeakAux', 'apsCalFlag1', 'apsCalFlag2',
    'aps_bottomFullLinearRegionADC', 'aps_topFullLinearRegionADC',
    'aps_bottomFullLinearRegionDAC', 'aps_topFullLinearRegionDAC', 'apsCalFlag3', 'veModelValid',
    'veTempValid', 'veResFreqValid', 'apsRefCode', 'apsCalFlag4', 'apsCalFlag5', 'apsModeFlag1',
    'apsModeFlag2', 'apsModeFlag3', 'apsModeFlag4', 'apsCalFlag6', 'apsAuxCode1', 'apsAuxCode2',
    'apsAuxCodesDefault', 'APS_Delta_C0_f24', 'APS_Delta_C1_f24', 'APS_Delta_C2_f24',
    'APS_Delta_C3_f24', 'apsCalFlag7', 'apsCalFlag8')
INTERACTION = tuple(f'ois_inter_c{i}{side}' for side in ('', '_M', '_Tele', '_M_Tele')
                    for i in range(6)) + ('ois_inter_b1', 'ois_inter_b2')
VISCO = ('VE_LowTemp_tau1', 'VE_LowTemp_tau2', 'VE_LowTemp_rho1', 'VE_LowTemp_rho2',
         'VE_resFreqHTemp', 'VE_resFreqQHTemp', 'VE_LowTemp', 'VE_HighTemp_tau1',
         'VE_HighTemp_tau2', 'VE_HighTemp_rho1', 'VE_HighTemp_rho2', 'VE_HighTemp')
FLOATS = (
    'vcmSensitivity', 'aps_EFL_Model_T', 'EFL_Model_Temp_COE', 'vcmHigherPrecision',
    'vcmSensitivityInverse', 'afResFreq', 'afResFreqQ', 'afResFreqHTemp', 'afResFreqQHTemp',
    'aps_bottomEndStop_zPos', 'aps_topEndStop_zPos', 'pAps_B_zPos', 'APS_Delta_C0',
    'APS_Delta_C1', 'APS_Delta_C2', 'APS_Delta_C3', 'APS_Delta_A1', 'APS_Delta_A2',
    'APS_Delta_A3', 'alpha_Delta', 'beta_Delta', 'rho_Delta', 'ApsInitialTemp_Delta',
    'coilInitTemp_Delta', 'APS_Lin_C0', 'APS_Lin_C1', 'Bz_emCoupling_p_Delta',
    'Bz_emCoupling_n_Delta', 'Cross_AF_emCoupling_C0', 'Cross_AF_emCoupling_C1',
    'aps_vcm_c0_mAum', 'aps_vcm_c1_mAum', 'aps_vcm_c2_mAum', 'aps_vcm_c3_mAum',
    'aps_vcm_c0_ummA', 'aps_vcm_c1_ummA', 'aps_vcm_c2_ummA', 'aps_vcm_c3_ummA', 'apsAuxWord',
    'deltaTemp1', 'deltaTemp2', 'deltaTemp3', 'endstop_APS_Delta_temp', 'EFL_Temp_Delta',
    'PFL_Temp_Delta', 'singleModulePFL', 'PFL_chart_distance', 'apsControllerParam', 'calTempA',
    'calTempB', 'chartDistanceA', 'chartDistanceB', 'vcmSagUm', 'afResFreqQSaddle',
    'afResFreqQSaddleHTemp', 'aps_bottomFullLinearRegionZPos', 'aps_topFullLinearRegionZPos',
    'apsGainLow', 'apsGainHigh', 'EFL_Temp_Delta_Offset', 'apsQScale', 'apsExtCoefB',
    'apsExtCoefC', 'apsExtCoefA', 'apsExtCoefD', 'apsControllerParam2', 'apsLimitRatioA',
    'apsLimitRatioB', 'apsControllerParam3', 'apsControllerParam4', 'vcmSagUmStereo') + \
    INTERACTION + VISCO
# The chart distances of the focus measurements, which the readers fix.
FIXED_LIMITS = [400.0, 700.0, 1000.0, 1000.0, 2000.0]


def cleared():
    out = {name: 0 for name in INTEGERS}
    out.update({name: 0.0 for name in FLOATS})
    out['chartDistance'] = [0.0] * 5
    out['apsCalFlags9'] = [0, 0, 0, 0]
    return out
