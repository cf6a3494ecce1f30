// The AD5844's diagnostic dump: the focus limits, the stabilisation record and inner-loop words,
// the focus record, the difference model with its offsets, and the learned end stops. Each line
// is followed by a tick, so that the output drains while the dump runs.

#include "irisk/drivers/actuators/CAutoFocusAD5844.h"

namespace irisk {

void CAutoFocusAD5844::OisLines() const {
  const sOisCalData& c = oisCal;
  Line("Controller Version                %8d\n", static_cast<int>(c.oisControllerVersion));
  Line("Controller Version IL             %8d\n", static_cast<int>(c.oisControllerVersionIL));
  OisRecordLines();
  const struct {
    const char* label;
    const float* pair;
  } quads[] = {{"zulp_H[0]_quad_x", c.zulp_H0_quad_x}, {"zulp_H[0]_quad_y", c.zulp_H0_quad_y},
               {"zulp_H[1]_quad_x", c.zulp_H1_quad_x}, {"zulp_H[1]_quad_y", c.zulp_H1_quad_y},
               {"zulp_B1_quad_y", c.zulp_B1_quad_y},   {"zulp_B2_quad_x", c.zulp_B2_quad_x}};
  for (const auto& q : quads) {
    Line("%-34s%8.8f %8.8f\n", q.label, F(q.pair[0]), F(q.pair[1]));
  }
  OisRecordTailLines();
  Line("CAutoFocusAD5844::Ois Inner Loop Data: \n");
  Line("H to B X scaling                  %8.8f\n", F(c.hToBScaling[0]));
  Line("H to B Y scaling                  %8.8f\n", F(c.hToBScaling[1]));
  Line("Em X correction                   %8.8f\n", F(c.emCorrection[0]));
  Line("EM Y correction                   %8.8f\n", F(c.emCorrection[1]));
  Line("APS X res freq                    %8.4f\n", F(c.apsXResFreq));
  Line("APS X res Q factor                %8.4f\n", F(c.apsXResQFactor));
  Line("zulp_Hall_Spin_Mode               %8d\n", int{c.zulp_Hall_Spin_Mode});
  Line("Hall Swap                         %8d\n", (c.oisFlags >> 4) & 1);
  Line("signHx[0] signHx[1]               %8d %8d\n", static_cast<int>(c.signHx[0]),
       static_cast<int>(c.signHx[1]));
  const sOisViscoElastic& x = c.viscoElasticX;
  const sOisViscoElastic& y = c.viscoElasticY;
  Line("ViscoElastic rho1 (X,Y)           %8.8f %8.8f\n", F(x.rho1), F(y.rho1));
  Line("ViscoElastic tau1 (X,Y)           %8.8f %8.8f\n", F(x.tau1), F(y.tau1));
  Line("ViscoElastic rho2 (X,Y)           %8.8f %8.8f\n", F(x.rho2), F(y.rho2));
  Line("ViscoElastic tau2 (X,Y)           %8.8f %8.8f\n", F(x.tau2), F(y.tau2));
  Line("ViscoElastic resFreqHz (X,Y)      %8.4f %8.4f\n", F(x.resFreqHz), F(y.resFreqHz));
  Line("ViscoElastic resFreqQ (X,Y)       %8.4f %8.4f\n", F(x.resFreqQ), F(y.resFreqQ));
  Line("ViscoElastic Temp                 %8.4f %8.4f\n", F(x.temp), F(y.temp));
}

void CAutoFocusAD5844::ApsLines() const {
  const sApsCalData& r = apsCal;
  Line("Camera Module                     0x%02x\n", unsigned{r.cameraModule});
  Line("Camera Build                      0x%02x\n", unsigned{r.cameraBuild});
  Line("Camera Config                     0x%02x\n", unsigned{r.cameraConfig});
  Line("Camera Ver                        0x%02x\n", unsigned{r.cameraVersion});
  Line("Controller Version                %8d\n", static_cast<int>(r.controllerVersion));
  Line("Controller Version IL             %8d\n", static_cast<int>(r.controllerVersionIL));
  Line("Controller Version Abrun          %8d\n", static_cast<int>(r.controllerVersionInverseDamp));
  Line("driver>apsCurrentBiasReg          0x%04x\n", unsigned{apsBiasValue});
  Line("driver>afeOffsetReg               0x%04x\n", unsigned{afeOffsetValue});
  Line("driver>afeGainReg                 0x%04x\n", unsigned{afeGainValue});
  Line("driver>oisBiasReg                 0x%04x\n", unsigned{oisBiasValue});
  Line("Using new focus offset value?     %8d\n", int{recalibrated});
  Line("z_offset                          %8.4f\n", Um(zOffset));
  Line("PFL_Correction from sys           %8.4f\n", Um(pflCorrection));
  Line("Using APS RAW offset value        %8d\n", int{rawOffsetFlag});
  Line("EFL Temperature Coefficient       %8.8f\n", F(eflTemperatureCoefficient));
  Line("sysconfig->offset_W               %8d\n", int{rawOffsetW});
  Line("sysconfig->offset_E               %8d\n", int{rawOffsetE});
  Line("sysconfig->sensor_temp            %8.4f\n", F(rawOffsetTemperature));
  Line("DAC_PER_mA                        %8.8f\n", F(kCodesPerMa));
  Line("mA_PER_DAC                        %8.8f\n", F(kMaPerCode));
  Line("microsToB(calculated)             %8d\n", int{r.microsToB});
  Line("VCM sensitivity(um/mA)            %8.8f\n", F(r.vcmSensitivity));
  Line("VCM higher precision              %8.8f\n", F(r.vcmHigherPrecision));
  Line("VCM sensitivity(mA/um)            %8.8f\n", F(r.vcmSensitivityInverse));
  Line("AF res frequency                  %8.4f\n", F(r.afResFreq));
  Line("AF res frequency HTemp            %8.4f\n", F(r.afResFreqHTemp));
  Line("AF res Q                          %8.4f\n", F(r.afResFreqQ));
  Line("AF res Q HTemp                    %8.4f\n", F(r.afResFreqQHTemp));
  Line("AF res Q saddle                   %8.4f\n", F(r.afResFreqQSaddle));
  Line("AF res Q saddle HTemp             %8.4f\n", F(r.afResFreqQSaddleHTemp));
  Line("AF res Phase saddle               %8.4f\n", F(r.afResFreqPhaseSaddle));
  Line("Visco Elastic LowTemp             %8.4f tau1 %8.8f tau2 %8.8f rho1 %8.8f rho2 %8.8f\n",
       F(r.VE_LowTemp), F(r.VE_LowTemp_tau1), F(r.VE_LowTemp_tau2), F(r.VE_LowTemp_rho1),
       F(r.VE_LowTemp_rho2));
  Line("Visco Elastic HighTemp            %8.4f tau1 %8.8f tau2 %8.8f rho1 %8.8f rho2 %8.8f\n",
       F(r.VE_HighTemp), F(r.VE_HighTemp_tau1), F(r.VE_HighTemp_tau2), F(r.VE_HighTemp_rho1),
       F(r.VE_HighTemp_rho2));
}

void CAutoFocusAD5844::OffsetLines() const {
  const sApsCalData& r = apsCal;
  Line("linear_zLin_BottomLin, TopLin     %8.4f %8.4f\n", Um(linearZLinBottom), Um(linearZLinTop));
  Line("aps_bottomEndStop_zPos            %8.4f\n", F(r.aps_bottomEndStop_zPos));
  Line("aps_topEndStop_zPos               %8.4f\n", F(r.aps_topEndStop_zPos));
  Line("aps_bottom/topFullLinearRegionZPos %8.4f %8.4f\n", F(r.aps_bottomFullLinearRegionZPos),
       F(r.aps_topFullLinearRegionZPos));
  Line("aps_bottom/topFullLinearRegionADC %8d %8d\n", int{r.aps_bottomFullLinearRegionADC},
       int{r.aps_topFullLinearRegionADC});
  Line("aps_bottom/topFullLinearRegionDAC %8d %8d\n", int{r.aps_bottomFullLinearRegionDAC},
       int{r.aps_topFullLinearRegionDAC});
  StopAndOffsetLines();
  Line("m_zInfUp                          %8.4f\n", Um(m_zInfUp));
  Line("m_bottomZLinFaceDown              %8.4f\n", F(m_bottomZLinFaceDown));
  Line("m_bottomZLinFaceUp                %8.4f\n", F(m_bottomZLinFaceUp));
  Line("m_TopStopZLinFaceUp               %8.4f\n", Um(m_TopStopZLinFaceUp));
  Line("use Hybrid Z feedback             %8d\n", int{hybridOn});
  Line("Hybrid z: botAPS                  %8.4f\n", F(hybridBotAps));
  Line("Hybrid z: botC0                   %8.8f\n", F(hybridBotC0));
  Line("Hybrid z: botC1                   %8.8f\n", F(hybridBotC1));
  Line("Hybrid z: topAPS                  %8.4f\n", F(hybridTopAps));
  Line("Hybrid z: topC0                   %8.8f\n", F(hybridTopC0));
  Line("Hybrid z: topC1                   %8.8f\n", F(hybridTopC1));
  Line("Inner Loop Gain                   %8.4f\n", F(innerLoopGain));
  Line("IL Gain Change:C0                 %8.8f\n", F(ilGainChangeC0));
  Line("IL Gain Change:C1                 %8.8f\n", F(ilGainChangeC1));
}

}  // namespace irisk
