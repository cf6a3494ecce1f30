// The sections of the diagnostic dump that the difference-model chips print alike: the focus
// limits, the stabilisation record, the difference model's coefficients and heights, and the
// learned end stops.

#include "irisk/drivers/actuators/CAutoFocusDeltaModel.h"

namespace irisk {

void CAutoFocusDeltaModel::Info() const {
  CAutoFocusDevice::Info();
  vrm::os::TaskDelay(1);
  LimitLines();
  Line(kStars);
  Line(model.oisHeading);
  OisLines();
  Line(kStars);
  Line(model.apsHeading);
  ApsLines();
  Line("\n\n\n ************ Delta Calibration ************ \n");
  DeltaModelLines();
  DistortionLines();
  OffsetLines();
  ClampLines(model.clampFlagsLearned);
}

void CAutoFocusDeltaModel::LimitLines() const {
  const sApsCalData& r = apsCal;
  const auto um = [&](int codes) { return F(r.vcmSensitivity) * codes / kCodesPerMa; };
  Line("infdPeak / mcupPeak (11 bit DAC)        %8d %8d  delta (um) %8.4f\n", int{r.infdPeak},
       int{r.mcupPeak}, um(r.mcupPeak - r.infdPeak));
  Line("minHWPos / maxHWPos / maxHWPosLimited   %8d %8d %8d  delta (um) %8.4f\n", int{minHWPos},
       int{maxHWPos}, int{upperHWLimit}, um(maxHWPos - minHWPos));
  Line("margins infd / mcup / mcupLimited (um)  %8.4f %8.4f %8.4f\n", um(r.infdPeak - minHWPos),
       um(maxHWPos - r.mcupPeak), um(upperHWLimit - r.mcupPeak));
  Line("deltaInf/deltaMac MAX (11 bit DAC)      %8d %8d\n", int{dacLimitLower - minHWPos},
       int{upperHWLimit - dacLimitUpper});
  Line("deltaInf/deltaMac MAX (um)              %8.4f %8.4f\n", um(dacLimitLower - minHWPos),
       um(upperHWLimit - dacLimitUpper));
  Line("deltaInf/deltaMac actual (11 bit DAC)   %8d %8d\n", int{gravityLimitLower - minHWPos},
       int{upperHWLimit - gravityLimitUpper});
  Line("deltaInf/deltaMac actual (um)           %8.4f %8.4f\n", um(gravityLimitLower - minHWPos),
       um(upperHWLimit - gravityLimitUpper));
  Line("gravity limits inf/mac                  %8d %8d\n", int{gravityLimitLower},
       int{gravityLimitUpper});
  Line("Current GravityZ                        %8.4f\n", F(currentGravity));
  Line("GravityZ Override/Value                 %8d %8.4f\n", int{gravityZOverride},
       F(gravityZOverrideValue));
  Line("vcmStartStepDAC/valid                   %8d %8d\n", int{r.vcmStartStepDAC},
       int{r.vcmStartStepValid});
  Line("vcmEndStepDAC/valid                     %8d %8d\n", int{r.vcmEndStepDAC},
       int{r.vcmEndStepValid});
  Line("vcmEndStepFlag                          %8d\n", int{r.vcmEndStepFlag});
  Line("bEnableFocusDACLimiting                 %8d\n", int{bEnableFocusDACLimiting});
  Line("macroLimitingMode                       %8u\n", static_cast<unsigned>(macroLimitingMode));
}

void CAutoFocusDeltaModel::DeltaModelLines() const {
  const sApsCalData& r = apsCal;
  Line("apsCalibrationOption              %8d\n", int{r.apsCalibrationOption});
  Line("APS_Delta_C0, C1, C2              %8.8f %8.8f %8.8f\n", F(r.APS_Delta_C0),
       F(r.APS_Delta_C1), F(r.APS_Delta_C2));
  Line("APS_Lin_C0, C1                    %8.8f %8.8f\n", F(r.APS_Lin_C0), F(r.APS_Lin_C1));
  Line("ApsInitialTemp_Delta              %8.4f\n", F(r.ApsInitialTemp_Delta));
  Line("coilInitialRes_Delta              %8.4f\n", F(r.coilInitialRes_Delta));
  Line("coil_init_temp                    %8.4f\n", F(r.coilInitTemp_Delta));
  Line("alpha_Delta                       %8.8f\n", F(r.alpha_Delta));
  Line("beta_Delta                        %8.8f\n", F(r.beta_Delta));
  Line("APS_Delta_A1, A2                  %8.8f %8.8f\n", F(r.APS_Delta_A1), F(r.APS_Delta_A2));
  Line("rho_Delta                         %8.8f\n", F(r.rho_Delta));
  const auto set = [&](const char* title, const float* c, const float* b, const float* m) {
    Line(title);
    for (int i = 0; i < 6; ++i) {
      Line("ois_inter_c%d                      %8.8f\n", i, F(c[i]));
    }
    if (b != nullptr) {
      Line("ois_inter_b1                      %8.8f\n", F(b[0]));
      Line("ois_inter_b2                      %8.8f\n", F(b[1]));
    }
    for (int i = 0; i < 6; ++i) {
      Line("ois_inter_c%d_M                    %8.8f\n", i, F(m[i]));
    }
  };
  set("***** OIS interaction: Wide\n", &r.ois_inter_c0, &r.ois_inter_b1, &r.ois_inter_c0_M);
  set("***** OIS interaction: Tele\n", &r.ois_inter_c0_Tele, nullptr, &r.ois_inter_c0_M_Tele);
  Line("***** AF interaction\n");
  Line("Bz_emCoupling_p_Delta             %8.8f\n", F(r.Bz_emCoupling_p_Delta));
  Line("Bz_emCoupling_n_Delta             %8.8f\n", F(r.Bz_emCoupling_n_Delta));
  Line("Cross_AF_emCoupling_C0            %8.8f\n", F(r.Cross_AF_emCoupling_C0));
  Line("Cross_AF_emCoupling_C1            %8.8f\n", F(r.Cross_AF_emCoupling_C1));
  const float mAum[4] = {r.aps_vcm_c0_mAum, r.aps_vcm_c1_mAum, r.aps_vcm_c2_mAum,
                         r.aps_vcm_c3_mAum};
  const float ummA[4] = {r.aps_vcm_c0_ummA, r.aps_vcm_c1_ummA, r.aps_vcm_c2_ummA,
                         r.aps_vcm_c3_ummA};
  for (int i = 0; i < 4; ++i) {
    Line("aps_vcm_c%d_mAum                   %8.8f\n", i, F(mAum[i]));
  }
  for (int i = 0; i < 4; ++i) {
    Line("aps_vcm_c%d_ummA                   %8.8f\n", i, F(ummA[i]));
  }
  for (int i = 0; i < 4; ++i) {
    Line("aps_vcm_d%d_Delta                  %8.8f\n", i, F(cubicD[i]));
  }
  Line("linearBottom                      %8.4f\n", Um(linearBottom));
  Line("linearTop                         %8.4f\n", Um(linearTop));
  Line("linearGCOLBottom                  %8.4f\n", Um(gcolBottom));
  Line("linearGCOLTop                     %8.4f\n", Um(gcolTop));
  Line("neutral pos                       %8.4f\n", Um(neutralZ));
  Line("gravity sag                       %8.4f\n", Um(static_cast<int32_t>(gravitySag)));
  Line("dual height N                     %8.4f\n", Um(dualHeightN));
  Line("dual height M                     %8.4f\n", Um(dualHeightM));
  Line("endstop_MI_Delta                  %8d\n", int{r.endstop_MI_Delta});
  Line("endstop_APS_Delta temp            %8.4f\n", F(r.endstop_APS_Delta_temp));
  Line("endstop offset                    %8.4f\n", F(endStopOffset));
  Line("sysCfg offset                     %8.4f\n", F(sysCfgOffset));
}

void CAutoFocusDeltaModel::OisRecordLines() const {
  const sOisCalData& c = oisCal;
  Line("hToMicrons                        %8.8f %8.8f\n", Mm(c.hToMicrons[0]), Mm(c.hToMicrons[1]));
  Line("emCoupling                        %8.8f %8.8f\n", Mm(c.emCoupling[0]), Mm(c.emCoupling[1]));
  Line("neutralHallPosition               %8.4f %8.4f\n", Um(c.neutralHallPosition[0]),
       Um(c.neutralHallPosition[1]));
  Line("micronsToB                        %8.4f %8.4f\n", c.micronsToB[0] / 256.0,
       c.micronsToB[1] / 256.0);
  Line("micronsToBScaled                  %8.4f %8.4f\n", micronsToBScaled[0] / 256.0,
       micronsToBScaled[1] / 256.0);
  Line("radiansFromXtoH                   %8.8f %8.8f\n", F(c.radiansFromXtoH[0]),
       F(c.radiansFromXtoH[1]));
  Line("radiansFromXtoB                   %8.8f %8.8f\n", F(c.radiansFromXtoB[0]),
       F(c.radiansFromXtoB[1]));
  Line("hallOffsetTrim                    0x%04x 0x%04x\n", unsigned{c.hallOffsetTrim[0]},
       unsigned{c.hallOffsetTrim[1]});
  Line("autofocusDampingGel               %s\n",
       c.autofocusDampingGel != 0 ? "    PRESENT" : "NOT PRESENT");
  Line("vcmSensitivity                    %8.4f\n", F(c.vcmSensitivity));
  Line("vcmStartStepDAC/valid             %8d %8d\n", int{c.vcmStartStepDAC},
       int{c.vcmStartStepValid});
  Line("gravity DAC limits inf/mac        %8d %8d\n", int{gravityLimitLower},
       int{gravityLimitUpper});
  Line("torvi drive limit in DAC counts: 0x%x\n", static_cast<unsigned>(driveLimit));
  Line("hardStopPX/NX                     %8.4f %8.4f\n", Um(c.hardStopPX), Um(c.hardStopNX));
  Line("hardStopPY/NY                     %8.4f %8.4f\n", Um(c.hardStopPY), Um(c.hardStopNY));
  Line("contactHardStopPX/NX              %8.4f %8.4f\n", Um(c.contactHardStopPX),
       Um(c.contactHardStopNX));
  Line("contactHardStopPY/NY              %8.4f %8.4f\n", Um(c.contactHardStopPY),
       Um(c.contactHardStopNY));
  Line("zulp_BzH_emCoupling_p             %8.8f %8.8f\n", F(c.zulp_BzH_emCoupling_p[0]),
       F(c.zulp_BzH_emCoupling_p[1]));
  Line("zulp_BzH_emCoupling_n             %8.8f %8.8f\n", F(c.zulp_BzH_emCoupling_n[0]),
       F(c.zulp_BzH_emCoupling_n[1]));
}

void CAutoFocusDeltaModel::OisRecordTailLines() const {
  const sOisCalData& c = oisCal;
  Line("Cal fudge factor                  %8.8f\n", F(c.calFudgeFactor));
  Line("Using new calculation             %s\n",
       (c.oisFlags & kOisCalSecondFormula) != 0 ? "Yes" : "No");
  Line("Focus Actuator ID                 0x%02x\n", unsigned{c.focusActuatorId});
}

void CAutoFocusDeltaModel::StopAndOffsetLines() const {
  const sApsCalData& r = apsCal;
  Line("linear_zLaser_BottomLin, TopLin   %8.4f %8.4f\n", Um(r.linear_zLaser_BottomLin),
       Um(r.linear_zLaser_TopLin));
  Line("linear_zAPS_BottomLin, TopLin     %8.4f %8.4f\n", Um(linearZApsBottom), Um(linearZApsTop));
  Line("linear_Bottom_Delta_DAC           %8d\n", int{r.linear_Bottom_Delta_DAC});
  Line("linear_Top_Delta_DAC              %8d\n", int{r.linear_Top_Delta_DAC});
  Line("pAps_B_zPos                       %8.4f\n", F(r.pAps_B_zPos));
  Line("Bottom_endStop_DAC                %8d\n", int{r.Bottom_endStop_DAC});
  Line("Top_endStop_DAC                   %8d\n", int{r.Top_endStop_DAC});
  Line("bottomEndStop in zeLin            %8.4f\n", Um(bottomEndStopZeLin));
  Line("Offset estimate from OE           %8.4f status %d\n", F(oeOffset * r.APS_Lin_C1),
       static_cast<int>(offsetStatus));
  Line("Offset estimate from BESC         %8.4f valid %d\n", F(bescOffset * r.APS_Lin_C1),
       int{bescValid});
  Line("Offset estimate from BESC wrt MI  %8.4f\n", F((bescOffset + endStopOffset) * r.APS_Lin_C1));
  Line("Offset estimate from BESC wrt SysCfg %8.4f\n",
       F((bescOffset + endStopOffset - sysCfgOffset) * r.APS_Lin_C1));
  Line("Offset estimate used              %8d\n", static_cast<int>(offsetEstimateUsed));
  Line("m_zInfDown                        %8.4f\n", Um(m_zInfDown));
  Line("m_zMacroUp                        %8.4f\n", Um(m_zMacroUp));
}

void CAutoFocusDeltaModel::ClampLines(bool learned) const {
  Line("\n\n\n ************ Endstop Clamp ************ \n");
  const auto flag = [&](uint8_t armed) { return learned ? int{armed == 0} : int{armed}; };
  Line("Bottom End-Stop                   %8.4f\n", Um(clamp.bottom));
  Line("Bottom End-Stop Flag              %8d\n", flag(clamp.bottomArmed));
  Line("Top End-Stop                      %8.4f\n", Um(clamp.top));
  Line("Top End-Stop Flag                 %8d\n", flag(clamp.topArmed));
}

void CAutoFocusDeltaModel::DistortionLines() const {
  const sApsCalData& r = apsCal;
  Line("***** Distortion\n");
  Line("EFL                               %8.4f\n", Mm(r.EFL));
  Line("PFL chart_distance                %8.4f\n", F(r.PFL_chart_distance));
  Line("EFL_Temp_Delta                    %8.4f\n", F(r.EFL_Temp_Delta));
  if (model.eflDeltaOffsetLine) {
    Line("EFL_Temp_Delta_Offset             %8.4f\n", F(r.EFL_Temp_Delta_Offset));
  }
  Line("EFL_Model_Temp_COE                %8.8f\n",
       F(r.EFL_Model_Temp_COE) / model.eflCoefficientDivisor);
  Line("PFL_Temp -- single module         %8.4f\n", F(r.PFL_Temp_Delta));
  Line("focusOffset                       %8.4f\n", Um(focusOffset));
  Line("Single module PFL                 %8.4f\n", F(r.singleModulePFL));
  Line("PFL zEstimate                     %8.4f\n", F(r.pflZEstimate));
  Line("PFLOffsetNVM from NVM             %8.4f\n", Um(nvmOffset));
  Line("dynamicDistortionFactor_m, _b     %8.8f %8.8f\n",
       F(r.dynamicDistortionFactor_m) / model.distortionDivisor,
       F(r.dynamicDistortionFactor_b) / model.distortionDivisor);
  Line("Infinity focus position           %8.4f\n", Um(infinityFocusPosition));
  Line("Bottom endstop                    %8.4f\n", Um(bottomStopPosition));
  Line("VCM sag in um                     %8.4f\n", F(r.vcmSagUm));
  Line("VCM sag in um (Stereo)            %8.4f\n", F(r.vcmSagUmStereo));
}

}  // namespace irisk
