// The AD5843's diagnostic dump: the focus limits, the stabilisation record, the focus record and
// the register values taken from it, the difference model with its offsets, and the learned end
// stops. Each line is followed by a tick, so that the output drains while the dump runs.

#include "irisk/drivers/actuators/CAutoFocusAD5843.h"

namespace irisk {

// The wait has to come after the base class's dump, as it is there for the last lines of that
// dump.
void CAutoFocusAD5843::Info() const {
  CAutoFocusDeltaModel::Info();
  vrm::os::TaskDelay(50);
}

// The quadratic cross-axis terms are printed between the shared record lines and the shared tail.
// The H labels count from 1 where the record's fields count from 0, so H1 shows the H0 field; the
// B labels match their fields.
void CAutoFocusAD5843::OisLines() const {
  const sOisCalData& c = oisCal;
  OisRecordLines();
  Line("zulp_H1_quad_y                    %8.8f %8.8f\n", F(c.zulp_H0_quad_y[0]),
       F(c.zulp_H0_quad_y[1]));
  Line("zulp_H2_quad_x                    %8.8f %8.8f\n", F(c.zulp_H1_quad_x[0]),
       F(c.zulp_H1_quad_x[1]));
  Line("zulp_B1_quad_y                    %8.8f %8.8f\n", F(c.zulp_B1_quad_y[0]),
       F(c.zulp_B1_quad_y[1]));
  Line("zulp_B2_quad_x                    %8.8f %8.8f\n", F(c.zulp_B2_quad_x[0]),
       F(c.zulp_B2_quad_x[1]));
  OisRecordTailLines();
}

void CAutoFocusAD5843::ApsLines() const {
  const sApsCalData& r = apsCal;
  // The braces widen each small field to the type that the format expects. They also refuse a
  // narrowing conversion, so a field changed to a wider type stops the build here instead of
  // printing a cut value.
  Line("Camera Module                     0x%02x\n", unsigned{r.cameraModule});
  Line("Camera Build                      0x%02x\n", unsigned{r.cameraBuild});
  Line("Camera Config                     0x%02x\n", unsigned{r.cameraConfig});
  Line("Camera Ver                        0x%02x\n", unsigned{r.cameraVersion});
  // The four register lines show the values the driver holds for its next bring-up, not a read of
  // the chip.
  Line("driver>apsCurrentBiasReg          0x%04x\n", unsigned{apsBiasValue});
  Line("driver>afeOffsetReg               0x%04x\n", unsigned{afeOffsetValue});
  Line("driver>afeGainReg                 0x%04x\n", unsigned{afeGainValue});
  Line("driver>oisBiasReg                 0x%04x\n", unsigned{oisBiasValue});
  Line("Using new focus offset value?     %s\n", recalibrated != 0 ? "Yes" : "No");
  Line("z_offset                          %8.4f\n", Um(zOffset));
  Line("PFL_Correction from sys           %8.4f\n", Um(pflCorrection));
  Line("Using APS RAW offset value        %8d\n", int{rawOffsetFlag});
  Line("APS   Offset value   w:%d   e:%d\n", int{apsShort[0]}, int{apsShort[1]});
  Line("EFL Temperature Coefficient       %8.8f\n", F(eflTemperatureCoefficient));
  Line("sysconfig->offset_W               %8d\n", int{rawOffsetW});
  Line("sysconfig->offset_E               %8d\n", int{rawOffsetE});
  Line("sysconfig->sensor_temp            %8.4f\n", F(rawOffsetTemperature));
  Line("DAC_PER_mA                        %8.8f\n", F(kCodesPerMa));
  Line("mA_PER_DAC                        %8.8f\n", F(kMaPerCode));
  // The record stores this in hundredths above a base of 2, so a stored 150 prints as 3.5.
  Line("microsToB(calculated)             %8.4f\n", r.microsToB / 100.0 + 2);
  Line("VCM sensitivity(um/mA)            %8.8f\n", F(r.vcmSensitivity));
  Line("VCM higher precision              %8.8f\n", F(r.vcmHigherPrecision));
  Line("VCM sensitivity(mA/um)            %8.8f\n", F(r.vcmSensitivityInverse));
  Line("AF res frequency                  %8.4f\n", F(r.afResFreq));
}

void CAutoFocusAD5843::OffsetLines() const {
  const sApsCalData& r = apsCal;
  // The linear limits are held in micrometres x 256 and go through Um. The record's end stops
  // below are already in micrometres, as the linear-range code multiplies them by 256, and so go
  // through F.
  Line("linear_zLin_BottomLin, TopLin     %8.4f %8.4f\n", Um(linearZLinBottom), Um(linearZLinTop));
  Line("aps_bottomEndStop_zPos            %8.4f\n", F(r.aps_bottomEndStop_zPos));
  Line("aps_topEndStop_zPos               %8.4f\n", F(r.aps_topEndStop_zPos));
  StopAndOffsetLines();
  Line("m_bottomZLinFaceDown              %8.4f\n", F(m_bottomZLinFaceDown));
  Line("m_bottomZLinFaceUp                %8.4f\n", F(m_bottomZLinFaceUp));
}

}  // namespace irisk
