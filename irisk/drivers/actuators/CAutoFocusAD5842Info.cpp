// The AD5842's diagnostic dump: the focus window, the stabilisation calibration, the position
// model's record and state, the difference model and the learned end stops.

#include <cmath>
#include <initializer_list>

#include "irisk/drivers/actuators/CAutoFocusAD5842.h"

namespace irisk {
namespace {

// Prints the driver's stored state as labelled text lines for diagnosis. Info() sets the order:
// base class lines first, then the focus window, the stabilisation data, the per-side position
// model, the difference model and the end stops. The functions here are const and format members
// that other calls have filled, so they show the last values stored, not fresh ones from the chip.
// Many fields are fixed point and are scaled only for printing, so each divisor or exponent must
// match the format of its field.
constexpr const char* kStars = "*****************************************\n";

// %f expects a double, so float fields are widened explicitly here.
double F(float value) { return static_cast<double>(value); }
const char* YesNo(uint8_t flag) { return flag != 0 ? "Yes" : "No"; }

}  // namespace

void CAutoFocusAD5842::Info() const {
  CAutoFocusDevice::Info();
  FocusLines();
  InfoPrint("CAutoFocusAD5842::Ois Calibration Data: \n");
  CalibrationLines();
  // The braces in int{...} reject narrowing: if a field's type changes to one that int cannot
  // hold, the line stops compiling instead of printing a wrong value.
  InfoPrint(" gravity DAC limits inf/mac: %6d %6d\n", int{gravityLimitInf}, int{gravityLimitMac});
  InfoPrint(" torvi drive limit in DAC counts: 0x%x\n", static_cast<unsigned>(driveLimit));
  // The stops have 8 fraction bits, so a stored 25600 prints as 100.
  InfoPrint(" hardStopPX/NX           %8.8f %8.8f\n", rawStops[0] / 256.0, rawStops[1] / 256.0);
  InfoPrint(" hardStopPY/NY           %8.8f %8.8f\n", rawStops[2] / 256.0, rawStops[3] / 256.0);
  // A fixed 1.0, matching the boost factor that OisCalibrationDataSet() passes when it takes a
  // record.
  InfoPrint(" Boost Scaling        %8.8f \n", 1.0);
  InfoPrint(" Cal fudge factor        %8.8f \n", F(oisCal.calFudgeFactor));
  InfoPrint(" Using new calculation:       %10s\n",
            (oisCal.oisFlags & kOisCalSecondFormula) != 0 ? "Yes" : "No");
  InfoPrint(" Focus Actuator ID       0x%02x \n", unsigned{oisCal.focusActuatorId});
  InfoPrint(kStars);
  CalibrationInfo();
  DeltaInfo();
  InfoPrint("\n\n\n ************ Endstop Clamp ************ \n");
  // The open flags are inverted for printing: an end counts as learned once its flag is 0. Before
  // that the starting values show, -100 um at the bottom and 450 um at the top, with learned 0.
  InfoPrint("bottom endstop (um) %f learned %d\n", clamp.bottom / 256.0, clamp.bottomOpen == 0);
  InfoPrint("top endstop (um) %f learned %d\n", clamp.top / 256.0, clamp.topOpen == 0);
}

void CAutoFocusAD5842::FocusLines() const {
  const sApsCalData& r = apsCal;
  // Margins in micrometres: two 11-bit codes a 10-bit one, 8.9 codes a mA.
  const auto um = [&](int codes) {
    // With a sensitivity of 2.2 um per mA, a margin of 67 codes gives 2.2 * 2 * 67 / 8.9, about
    // 33.1 um.
    return static_cast<double>(r.vcmSensitivity) * 2 * codes / kCodesPerMa;
  };
  // The MAX margins come from the window of BaseWindowCompute() and are 0 when it kept the full
  // range. The actual ones come from the gravity limits in force. The subtraction is signed, so a
  // limit outside the hardware range shows as a negative margin.
  const int maxMarginInf = gravityBaseInf - minHWPos;
  const int maxMarginMac = maxHWPos - gravityBaseMac;
  const int marginInf = gravityLimitInf - minHWPos;
  const int marginMac = maxHWPos - gravityLimitMac;
  InfoPrint("infdPeak / mcupPeak                    %8d %8d\n", int{r.infdPeak}, int{r.mcupPeak});
  // Positions are held as 10-bit codes and doubled for these lines, so a maxHWPos of 1023 prints
  // as 2046.
  InfoPrint("minHWPos / maxHWPos (11 bit DAC)       %8d %8d\n", 2 * minHWPos, 2 * maxHWPos);
  InfoPrint("margin inf / mac MAX (11 bit DAC)      %8d %8d  (um) %8.4f %8.4f\n", 2 * maxMarginInf,
            2 * maxMarginMac, um(maxMarginInf), um(maxMarginMac));
  InfoPrint("margin inf / mac actual (11 bit DAC)   %8d %8d  (um) %8.4f %8.4f\n", 2 * marginInf,
            2 * marginMac, um(marginInf), um(marginMac));
  InfoPrint("gravityLimitInf / gravityLimitMac      %8d %8d\n", 2 * gravityLimitInf,
            2 * gravityLimitMac);
  InfoPrint("currentGravityZ %f override %d (%f)\n", F(currentGravityZ), int{gravityZOverride},
            F(gravityZOverrideValue));
  InfoPrint("vcmStartStepDAC %d valid %d vcmEndStepDAC %d valid %d vcmEndStepFlag %d\n",
            int{r.vcmStartStepDAC}, int{r.vcmStartStepValid}, int{r.vcmEndStepDAC},
            int{r.vcmEndStepValid}, int{r.vcmEndStepFlag});
  InfoPrint("topEndStopZDAC %d bottomEndStopZDAC %d\n", int{r.topEndStopZDAC},
            int{r.bottomEndStopZDAC});
  InfoPrint(kStars);
}

void CAutoFocusAD5842::CalibrationInfo() const {
  const sApsCalData& r = apsCal;
  InfoPrint("CAutoFocusAD5842::APS Calibration Data: \n");
  InfoPrint("cameraBuild %d cameraVersion %d cameraModule %d\n", int{r.cameraBuild},
            int{r.cameraVersion}, int{r.cameraModule});
  // Each pointer is the address of the first field of a run, and the lambda indexes on from there:
  // six values for c, five for a and eight for t. The record must therefore keep these int16_t
  // fields adjacent and in this order; moving or inserting one would print wrong values under the
  // old labels.
  const auto side = [&](const char* name, const int16_t* c, const int16_t* a, const int16_t* t) {
    // ldexp applies each coefficient's own binary exponent: a stored C0 of 640 prints as 10 and a
    // C1 of 16384 as 1. C4 and C5 are printed as raw integers.
    InfoPrint("%s C0 %f C1 %f C2 %f C3 %f C4 %d C5 %d\n", name, std::ldexp(c[0], -6),
              std::ldexp(c[1], -14), std::ldexp(c[2], -24), std::ldexp(c[3], -32), int{c[4]},
              int{c[5]});
    // A1 to A3 are scaled in the same way, so an A1 of 1024 prints as 1. In the line after this
    // one, temperatures have 8 fraction bits, and 6400 prints as 25.
    InfoPrint("%s A1 %f A2 %f A3 %f A4 %d A5 %d\n", name, std::ldexp(a[0], -10),
              std::ldexp(a[1], -22), std::ldexp(a[2], -30), int{a[3]}, int{a[4]});
    // alpha, chi, beta, d2, lambda, rho, initial temperature, reference input.
    InfoPrint("%s alpha %d chi %d beta %f d2 %f lambda %d rho %f T0 %f ref %f\n", name, int{t[0]},
              int{t[1]}, t[2] / 256.0, t[3] / 4096.0, int{t[4]}, std::ldexp(t[5], -20),
              t[6] / 256.0, t[7] / 256.0);
  };
  side("West", &r.APS_West_C0, &r.APS_West_A1, &r.alpha_W);
  side("East", &r.APS_East_C0, &r.APS_East_A1, &r.alpha_E);
  InfoPrint("b_adc_W %d b_adc_E %d\n", int{r.b_adc_W}, int{r.b_adc_E});
  // These are the words that Reset() and BringUpRegisters() write, shown in hex as stored rather
  // than read back from the chip.
  InfoPrint("afeGainReg 0x%04x apsCurrentBiasReg 0x%04x afeOffsetReg 0x%04x oisBiasReg 0x%04x\n",
            unsigned{afeGainReg}, unsigned{apsCurrentBiasReg}, unsigned{afeOffsetReg},
            unsigned{oisBiasReg});
  InfoPrint("Using new Beta values: %s\n", YesNo(newBeta));
  InfoPrint("Using new focus offset value? %s\n", YesNo(newFocusOffset));
  InfoPrint("z_offset %d\n", zOffset);
  InfoPrint("PFL_Correction from sys %d\n", pflCorrection);
  // Element 0 belongs to the per-side model; DeltaInfo() prints element 1 for the difference
  // model.
  InfoPrint("PFLOffsetNVM from NVM %d\n", pflOffsetNvm[0]);
  InfoPrint("PFL_Offset(sysconfg+NVM): %d\n", pflOffset);
  InfoPrint("Using APS RAW offset value: %s\n", YesNo(rawOffsetFlag));
  InfoPrint("APS   Offset value   w:%d   e:%d\n", int{rawOffsetW}, int{rawOffsetE});
  // aps_EFL is printed raw with 16 fraction bits, so 262144 means 4 mm. DeltaInfo() prints its own
  // EFL already converted to millimetres.
  InfoPrint("aps_EFL %d aps_EFL_Model_T %f aps_PFL_T %f EFL Temperature Coefficient %f\n",
            r.aps_EFL, F(r.aps_EFL_Model_T), F(r.aps_PFL_T), F(tempCoefficient));
  InfoPrint("aps_W_ADC_PFL %d aps_E_ADC_PFL %d aps_PFL_temp %f PFL %f pflZEstimate %f\n",
            int{r.aps_W_ADC_PFL}, int{r.aps_E_ADC_PFL}, F(r.aps_PFL_temp), F(sidePfl),
            F(r.pflZEstimate));
  const auto interaction = [&](const char* label, const sApsTorviCalData& w,
                               const sApsTorviCalData& e, int saved) {
    // The label itself is the format string, so it must not contain a percent sign.
    InfoPrint(label);
    for (const sApsTorviCalData* set : {&w, &e}) {
      // c1_o and c3_o come from interactionSaved, to be compared with the c1 and c3 now in the
      // record. Each set uses two entries, West before East, so the neutral call covers entries 0
      // to 3 and the macro call 4 to 7.
      InfoPrint("c0 %d c1 %d c1_o %d c2 %d c3 %d c3_o %d c4 %d c5 %d B1 %d B2 %d\n", int{set->c0},
                int{set->c1}, int{interactionSaved[saved]}, int{set->c2}, int{set->c3},
                int{interactionSaved[saved + 1]}, int{set->c4}, int{set->c5}, int{set->B1},
                int{set->B2});
      saved += 2;
    }
  };
  interaction("<< Torvi Interaction @ Neutral >>: \n", r.oisInterW, r.oisInterE, 0);
  interaction("<< Torvi Interaction @ Macro >> \n", r.oisInterW_M, r.oisInterE_M, 4);
  InfoPrint("coil_res %d coil_init_temp %d\n", int{r.coil_res}, int{r.coil_init_temp});
  InfoPrint("pAPSCalData->dual height N %d\n", sideDualHeightN);
  InfoPrint("pAPSCalData->dual height M %d\n", sideDualHeightM);
  InfoPrint("endstop_offset_W %d endstop_offset_E %d endstop_sensor_temp %d endstop_coil_res %d\n",
            int{r.endstop_offset_W}, int{r.endstop_offset_E}, int{r.endstop_sensor_temp},
            int{r.endstop_coil_res});
  // The sysconfig lines show driver members, not fields of the calibration record, unlike the
  // endstop_offset values just above.
  InfoPrint("sysconfig->offset_W %d\n", int{sysOffsetW});
  InfoPrint("sysconfig->offset_E %d\n", int{sysOffsetE});
  InfoPrint("sysconfig->sensor_temp %f\n", F(sysTemperature));
  InfoPrint("w_Bz_emCoupling_p %f w_Bz_emCoupling_n %f e_Bz_emCoupling_p %f e_Bz_emCoupling_n %f\n",
            F(r.w_Bz_emCoupling_p), F(r.w_Bz_emCoupling_n), F(r.e_Bz_emCoupling_p),
            F(r.e_Bz_emCoupling_n));
  InfoPrint("aps_vcm_c0 %f aps_vcm_c1 %f aps_vcm_c2 %f aps_vcm_c3 %f\n", F(r.aps_vcm_c0),
            F(r.aps_vcm_c1), F(r.aps_vcm_c2), F(r.aps_vcm_c3));
  InfoPrint("apsCalibrationOption 0x%02x\n", unsigned{r.apsCalibrationOption});
  // Literals that repeat kCodesPerMa and kMaPerCode; a change to those constants must be made here
  // too.
  InfoPrint("DAC_PER_mA %f mA_PER_DAC %f\n", 8.9, 0.11235955);
  // The field is stored as hundredths above an offset of 2: a stored 150 prints as 3.5.
  InfoPrint("microsToB %f (calculated)\n", r.microsToB / 100.0 + 2.0);
  InfoPrint("vcmSensitivity %f vcmHigherPrecision %f afResFreq %f\n", F(r.vcmSensitivity),
            F(r.vcmHigherPrecision), F(r.afResFreq));
  InfoPrint("temp corrected sysconfig W %f\n", F(sysCorrectedW));
  InfoPrint("temp corrected sysconfig E %f\n", F(sysCorrectedE));
  // The reference temperature shown is the East side's, with 8 fraction bits.
  InfoPrint("ref temperature %f\n", r.ApsInitialTemp_E / 256.0);
}

void CAutoFocusAD5842::DeltaInfo() const {
  const sApsCalData& r = apsCal;
  InfoPrint("\n\n\n ************ Delta Calibration ************ \n");
  // The difference model's coefficients are printed as they stand, without the binary exponents
  // that the per-side integers need.
  InfoPrint("APS_Delta_C0..C3 %f %f %f %f\n", F(r.APS_Delta_C0), F(r.APS_Delta_C1),
            F(r.APS_Delta_C2), F(r.APS_Delta_C3));
  InfoPrint("APS_Delta_A1..A5 %f %f %f %f %f\n", F(r.APS_Delta_A1), F(r.APS_Delta_A2),
            F(r.APS_Delta_A3), F(r.APS_Delta_A4), F(r.APS_Delta_A5));
  InfoPrint("beta_Delta %f d2_Delta %f rho_Delta %f ApsInitialTemp_Delta %f\n", F(r.beta_Delta),
            F(r.d2_Delta), F(r.rho_Delta), F(r.ApsInitialTemp_Delta));
  InfoPrint("ois_inter_c0..c5 %f %f %f %f %f %f\n", F(r.ois_inter_c0), F(r.ois_inter_c1),
            F(r.ois_inter_c2), F(r.ois_inter_c3), F(r.ois_inter_c4), F(r.ois_inter_c5));
  // The labels count from 0 and the fields from 1: b0 shows ois_inter_b1 and b1 shows
  // ois_inter_b2.
  InfoPrint("ois_inter_b0 %f ois_inter_b1 %f\n", F(r.ois_inter_b1), F(r.ois_inter_b2));
  InfoPrint("ois_inter_c0_M..c5_M %f %f %f %f %f %f\n", F(r.ois_inter_c0_M), F(r.ois_inter_c1_M),
            F(r.ois_inter_c2_M), F(r.ois_inter_c3_M), F(r.ois_inter_c4_M), F(r.ois_inter_c5_M));
  InfoPrint("Bz_emCoupling_p_Delta %f Bz_emCoupling_n_Delta %f\n", F(r.Bz_emCoupling_p_Delta),
            F(r.Bz_emCoupling_n_Delta));
  InfoPrint("linearBottom %d linearTop %d\n", linearBottom, linearTop);
  InfoPrint("neutral pos %d\n", static_cast<int>(neutralPosition));
  // Printed unscaled in 1/256 um: a sag of 11008 means 43 um.
  InfoPrint("gravity sag %d\n", static_cast<int>(gravitySag));
  InfoPrint("dual height N %d dual height M %d\n", dualHeightN, dualHeightM);
  InfoPrint("endstop_MI_Delta %d (%f)\n", int{r.endstop_MI_Delta}, F(r.endstop_APS_Delta_temp));
  InfoPrint("enstop offset %f\n", F(endStopOffset));
  InfoPrint("EFL_Temp_Delta %f PFL_Temp_Delta %f EFL %f mm PFL_chart_distance %f\n",
            F(r.EFL_Temp_Delta), F(r.PFL_Temp_Delta), r.EFL / 65536.0, F(r.PFL_chart_distance));
  InfoPrint("focusOffset %d PFL %f\n", focusOffset, F(deltaPfl));
  InfoPrint("PFLOffsetNVM from NVM %d\n", pflOffsetNvm[1]);
  InfoPrint("Infinity focus position %d\n", infinityFocus);
  // This is the member bottomEndStop, not the learned clamp.bottom that Info() prints afterwards,
  // so the two lines can differ.
  InfoPrint("Bottom endstop %d\n", bottomEndStop);
}

}  // namespace irisk
