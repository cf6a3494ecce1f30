// The ROHM64305's learned end-stop clamp, its in-field recalibration and its debug dump.
//
// The clamp follows the drive with a first-order model of the lens; when the lens settles away
// from where the model puts it, the difference is an end stop, which is learned once per arming.

#include <cmath>
#include <cstdlib>
#include <initializer_list>

#include "base/arithmetic.h"
#include "irisk/drivers/actuators/CAutoFocusROHM64305.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"

namespace irisk {
namespace {

// With this bit set in the record's apsCalibrationOption, recalibration takes the reference
// reading with bzCompensation off and the caller's DAC still in place, instead of at the mean of
// the two bottom reference codes.
constexpr uint8_t kOptionNoReferenceDrive = 1 << 0;
// Still calls in a row before the model error is tracked. The wait also lets the filter forget its
// start: with b = 0.7267 a start error of 100000 shrinks to about 7 in 30 calls.
constexpr int32_t kSettleReset = 30;
// The test is a strict less-than, so a step of exactly 256 (1 um) still counts as rest.
constexpr int32_t kStillBand = 257;        // outputs this close are a lens at rest
constexpr float kSmallError = 768.0f;      // 3 um
constexpr float kSpreadLimit = 512.0f;     // 2 um
constexpr int32_t kStopMargin = 2560;      // 10 um inside a learned stop
constexpr int32_t kMinimumTravel = 25600;  // 100 um between the stops

// Cuts the fraction off toward zero. The saturating cast matters because a plain cast of a float
// beyond the int32_t range is undefined.
int32_t Trunc(float value) { return base::SaturatingCast<int32_t>(value); }

}  // namespace

// Any mode but 0 makes APSEndStopClampCompute run. Mode 2 also arms it afresh, forgetting both
// learned stops; mode 0 switches it off but keeps the stops, and other values change the mode
// alone. The filter, the output history and the settle count carry on in each case.
void CAutoFocusROHM64305::setEndStopClampFlag(int mode) {
  endStopClampMode = mode;
  vrm::CLogger::Print("the new clamping mode is %d \n", mode);
  if (mode == 2) {
    // Lower than kSettleReset, so the first verdict is not held back by it: the error counts from
    // the 31st still call. Only after a retry does the threshold become the longer wait, 10 + 30 =
    // 40.
    clamp.threshold = 10;
    clamp.retryLimit = 100;
    clamp.retryStep = 10;
    clamp.retries = 0;
    // The range opens to 470 um at the top and -110 um at the bottom until a stop is learned.
    clamp.top = 120320;
    clamp.bottom = -28160;
    clamp.bottomOpen = clamp.topOpen = 1;
    clamp.learnCount = 0;
  } else if (mode == 0) {
    clamp.retries = 0;
  }
}

// Called once per control step, since the filter, the settle count and the output history advance
// by one with each call. It compares the previous output with the model of the drive, learns a
// stop from a large and steady difference, then holds the target between the stops. The result
// goes to out, which may be null; the state advances all the same.
void CAutoFocusROHM64305::APSEndStopClampCompute(int target, int drive, int* out) {
  // While the clamp is off the target passes unchanged and no state moves, so the model resumes
  // from its old value when the clamp is switched on again.
  if (endStopClampMode == 0) {
    if (out != nullptr) {
      *out = target;
    }
    return;
  }
  EndStopClamp& c = clamp;
  // A first-order low-pass over this drive and the last one. Its steady gain is 2a / (1 - b) =
  // 0.2734 / 0.2733, practically one, so a constant drive of 25600 settles at about 25609 and can
  // be compared directly with a position.
  const float model = c.b * c.model + c.a * static_cast<float>(c.previousDrive + drive);
  const float o1 = static_cast<float>(c.outputs[0]);
  int32_t k = 0;
  // Negative when the output lies below the model, positive when it lies above; the sign later
  // tells the bottom stop from the top one.
  c.error = o1 - model;
  if (std::abs(c.outputs[0] - c.outputs[1]) < kStillBand) {
    ++c.settle;
    // The extremes are seeded here and only widened afterwards, so the spread covers just the
    // current spell of rest and none of the movement before it.
    if (c.settle == kSettleReset) {
      c.errorMin = c.errorMax = c.error;
    } else if (c.settle > kSettleReset) {
      c.errorMin = std::fmin(c.errorMin, c.error);
      c.errorMax = std::fmax(c.errorMax, c.error);
      k = c.settle > c.threshold ? 1 : 0;
    }
  } else {
    // A step of more than 1 um between the last two outputs starts the whole wait again.
    c.settle = 0;
    c.previousSmall = c.small;
  }
  // Until the wait is over k is 0, which makes e zero and c.small 1. Neither branch below can then
  // run, so extremes left from an earlier spell are not acted on.
  const float e = (o1 - model) * static_cast<float>(k);
  c.small = std::fabs(e) < kSmallError ? 1 : 0;
  const float spread = std::fabs(c.errorMax - c.errorMin);
  // The difference must be both large (3 um or more) and steady (moving by less than 2 um) to be
  // taken for a stop.
  if (c.small == 0 && spread < kSpreadLimit) {
    const int32_t at = c.outputs[0];
    // Taking the error off the output gives back the model's position, in whole units.
    const int32_t beyond = at - Trunc(e);
    // The stop's window is judged on the reading as measured, before it is made whole.
    const float reach = o1 - e;
    // A bottom stop needs an output below 50 um and a model above it, within about -110 to 90 um.
    // For example, an output of 5120 with the model at 7680 gives e = -2560 and beyond = 7680, so
    // the bottom becomes 10240, or 40 um. Clearing bottomOpen keeps that value until the next
    // arming.
    if (at < 12800 && e < 0 && reach >= -28159.0f && reach <= 23039.0f && c.bottomOpen != 0) {
      c.bottom = beyond + kStopMargin;
      c.bottomOpen = 0;
      ++c.learnCount;
    } else if (at > 38400 && e > 0) {
      // The top mirrors this above 150 um: an output of 102400 with the model at 97280 gives t =
      // 94720, or 370 um.
      const int32_t t = beyond - kStopMargin;
      // The travel check keeps the two stops from meeting or crossing, which would leave the final
      // clamp no room to move the lens.
      if (t - c.bottom > kMinimumTravel && c.topOpen != 0) {
        c.top = t;
        c.topOpen = 0;
      }
    }
  } else if (c.small == 0) {
    // The error is large but wandering, so the spell is measured again. A settle count of 29 makes
    // the next still call reseed the extremes at 30; after mode 2 the threshold is then 40, and
    // the next verdict falls on the 12th still call.
    if (c.retries < c.retryLimit) {
      c.settle = kSettleReset - 1;
      ++c.retries;
      c.threshold = c.retryStep + kSettleReset;
    } else {
      ++c.learnCount;
    }
  }
  // Stored only after the comparison, so that the next call filters this drive together with its
  // own.
  c.model = model;
  c.previousDrive = drive;
  // A stop learned in this call already limits this call's target.
  const int32_t result = std::min(std::max(target, c.bottom), c.top);
  if (out != nullptr) {
    *out = result;
  }
  // The history holds the clamped result, not the target, so the next comparison is made with what
  // was really handed out.
  c.outputs[1] = c.outputs[0];
  c.outputs[0] = result;
}

// Gives the offsets without the z-offset estimate, scaled from corrected Hall units to position by
// APS_Lin_C1. The second output is the estimator's part alone, the first adds the end-stop offset,
// and the third counts that offset from the reference. Right after a recalibration with
// setReference the third therefore equals the second. Each pointer may be null.
void CAutoFocusROHM64305::ApsGetZOffsetEstBesc(float* a, float* b, float* c) {
  const float c1 = record.APS_Lin_C1;
  if (b != nullptr) {
    *b = estimatorOffset * c1;
  }
  if (a != nullptr) {
    *a = (estimatorOffset + endStopOffset) * c1;
  }
  if (c != nullptr) {
    *c = (estimatorOffset + endStopOffset - endStopOffsetReference) * c1;
  }
}

// Adds the z-offset estimate to the three values of ApsGetZOffsetEstBesc when applyEstimate is
// set; otherwise both functions give the same result.
void CAutoFocusROHM64305::ApsGetZOffsetEst(float* a, float* b, float* c) {
  const float x = applyEstimate != 0 ? zOffsetEstimate * record.APS_Lin_C1 : 0.0f;
  ApsGetZOffsetEstBesc(a, b, c);
  // The list copies the pointers, not the values, so the additions reach the caller. Null has to
  // be tested again because the call above merely skips such outputs.
  for (float* value : {a, b, c}) {
    if (value != nullptr) {
      *value += x;
    }
  }
}

// Stores an offset in one of three ways and clears zOffset whenever pflOffset takes the value, so
// that it is not counted twice. It only stores the terms; focusOffset is not recomputed here.
void CAutoFocusROHM64305::SetRecalibratedOffsetValue(int value, bool relative) {
  newFocusOffset = 1;
  if (relative) {
    // The value is a wanted total: with pflOffset at 1000, a value of 1500 leaves 500 in zOffset.
    zOffset = value - pflOffset;
  } else if (std::abs(value) > 256000) {
    // Beyond 1000 um the value is taken as a whole offset and replaces the old one; exactly 256000
    // still counts as a correction.
    pflOffset = value;
    zOffset = 0;
  } else {
    // Corrections add up over calls, while pflCorrection keeps only the last: 512 given twice
    // raises pflOffset by 1024 and leaves 512 there.
    pflOffset += value;
    pflCorrection = value;
    zOffset = 0;
  }
}

void CAutoFocusROHM64305::UseNominalEFL() {
  // This overwrites the calibrated EFL in the driver's copy of the record, so the module's own
  // value is back only once a record is set again.
  record.EFL = 432537;
  APSGetFocusOffset();
}

// Measures endStopOffset as the difference of two corrected readings: the field pair w and e, and
// the record's end-stop reference. Both go through the normal model by way of SetAPSRaw and
// ApsSetRawActuatorValueManual, with the estimates and the stabiliser's neutral point zeroed
// meanwhile. lastCorrected carries each result and must be copied before the next pass overwrites
// it.
void CAutoFocusROHM64305::SetRecalibratedApsRawOffsetValue(int16_t w, int16_t e, float celsius,
                                                           int16_t dac, int oisX, int oisY,
                                                           bool setReference) {
  // The temperature comes from the host's field calibration; an offset measured at a temperature
  // that is no number would stay in every later estimate.
  if (!std::isfinite(celsius) || recordSet == 0) {
    // Refusing before the first assignment leaves the earlier offset and reference in force.
    // Without a record there would be no reference reading to subtract.
    VRM_ERROR("%s: end-stop recalibration at %f refused\n", Name(), static_cast<double>(celsius));
    return;
  }
  const float savedEstimate = zOffsetEstimate;
  const float savedSecond = secondZOffset;
  // Estimates left in place could leak into the measured offset, and they are applied separately
  // later.
  zOffsetEstimate = secondZOffset = 0.0f;
  sysOffsetW = w;
  sysOffsetE = e;
  sysTemperature = celsius;
  // The stabiliser's interaction counts only when the caller gives a stabiliser position; 0, 0
  // means there is none to correct.
  oisInteraction = (oisX != 0 || oisY != 0) ? 1 : 0;
  const float savedNeutral[2] = {oisNeutral[0], oisNeutral[1]};
  oisNeutral[0] = oisNeutral[1] = 0.0f;
  measuredPosition = 0;
  bzCompensation = 0;
  SetAPSRaw(w, e, celsius);
  ApsSetRawActuatorValueManual(dac);
  // This reading is taken with bzCompensation off and ends up in rawOffset, not in endStopOffset.
  const float firstReading = lastCorrected;
  // Integer mean of the two codes: 301 and 304 give 302.
  const int16_t bottomDrive =
      static_cast<int16_t>((record.bottomRefCodeA + record.bottomRefCodeB) / 2);
  if ((record.apsCalibrationOption & kOptionNoReferenceDrive) == 0) {
    ApsSetRawActuatorValueManual(dac);
    bzCompensation = 1;
    // The record holds one number where the model takes a Hall pair. A value of 150 goes in as 300
    // and 0, whose half difference is 150 again. The doubled value has to fit an int16_t.
    SetAPSRaw(static_cast<int16_t>(2 * record.endstop_MI_Delta), 0, record.endstop_APS_Delta_temp);
    ApsSetRawActuatorValueManual(bottomDrive);
  } else {
    bzCompensation = 0;
    SetAPSRaw(static_cast<int16_t>(2 * record.endstop_MI_Delta), 0, record.endstop_APS_Delta_temp);
  }
  int z = 0;
  // Called for its effect on lastCorrected; z itself is not used. With read false it works on the
  // pair just set rather than on a new one from the bus.
  APSDeltaGetPosition(&z, oisX, oisY, 0.0f, false, false);
  const float atEnd = lastCorrected;
  // The field reading is repeated with compensation on. Coming last, it also leaves the field pair
  // and DAC set in the model instead of the reference.
  measuredPosition = 0;
  bzCompensation = 1;
  SetAPSRaw(w, e, celsius);
  ApsSetRawActuatorValueManual(dac);
  APSDeltaGetPosition(&z, oisX, oisY, 0.0f, false, false);
  const float now = lastCorrected;
  rawOffsetFlag = 1;
  // Both corrections end switched on, whatever they were before the call.
  bzCompensation = oisInteraction = 1;
  rawOffset[0] = Trunc(firstReading);
  rawOffset[1] = 0;
  // Still in corrected Hall units; ApsGetZOffsetEstBesc does the scaling to position.
  endStopOffset = now - atEnd;
  if (setReference) {
    endStopOffsetReference = endStopOffset;
  }
  // Every value zeroed above must be put back here, so an early return added in between would lose
  // the caller's settings.
  oisNeutral[0] = savedNeutral[0];
  oisNeutral[1] = savedNeutral[1];
  zOffsetEstimate = savedEstimate;
  secondZOffset = savedSecond;
}

void CAutoFocusROHM64305::Info() const {
  CAutoFocusDevice::Info();
  // Codes divided by DAC_PER_mA give mA, and the sensitivity turns these into um. At 7.3107 codes
  // per mA, 100 codes are 13.68 mA, or 27.4 um at a sensitivity of 2.
  const auto um = [&](float codes) {
    return static_cast<double>(record.vcmSensitivity * codes / DAC_PER_mA);
  };
  InfoPrint("infdPeak / mcupPeak (11 bit DAC)                    %8d %8d     delta %8.4f um\n",
            int{record.infdPeak}, int{record.mcupPeak},
            um(static_cast<float>(record.mcupPeak - record.infdPeak)));
  // The braces in int{...} refuse a narrowing conversion, so a field whose type outgrows int stops
  // the build instead of being printed wrongly.
  InfoPrint("minHWPos / maxHWPos / maxHWPosLimited (11 bit DAC)  %8d %8d %8d delta %8.4f um\n",
            int{minHWPos}, int{maxHWPos}, int{maxHWPosLimited},
            um(static_cast<float>(maxHWPosLimited - minHWPos)));
  InfoPrint("margin infd / mcup (um)                %8.4f %8.4f\n",
            um(static_cast<float>(record.infdPeak - minHWPos)),
            um(static_cast<float>(maxHWPosLimited - record.mcupPeak)));
  InfoPrint("deltaInf / deltaMac MAX (11 bit DAC)   %8d %8d  (um) %8.4f %8.4f\n", int{deltaInfMax},
            int{deltaMacMax}, um(static_cast<float>(deltaInfMax - minHWPos)),
            um(static_cast<float>(maxHWPosLimited - deltaMacMax)));
  // These are distances from the hardware limits, not codes: a gravityLimitInf of 300 over a
  // minHWPos of 100 prints 200.
  InfoPrint("deltaInf / deltaMac actual (11 bit DAC) %8d %8d  (um) %8.4f %8.4f\n",
            int{gravityLimitInf} - minHWPos, maxHWPosLimited - int{gravityLimitMac},
            um(static_cast<float>(gravityLimitInf - minHWPos)),
            um(static_cast<float>(maxHWPosLimited - gravityLimitMac)));
  InfoPrint("gravityLimitInf / gravityLimitMac      %8d %8d\n", int{gravityLimitInf},
            int{gravityLimitMac});
  InfoPrint("currentGravityZ %f override %d (%f)\n", static_cast<double>(currentGravityZ),
            int{gravityZOverride}, static_cast<double>(gravityZOverrideValue));
  InfoPrint("vcmStartStepDAC %d valid %d vcmEndStepDAC %d valid %d vcmEndStepFlag %d\n",
            int{record.vcmStartStepDAC}, int{record.vcmStartStepValid}, int{record.vcmEndStepDAC},
            int{record.vcmEndStepValid}, int{record.vcmEndStepFlag});
  InfoPrint("bEnableFocusDACLimiting %d\n", int{bEnableFocusDACLimiting});
  InfoPrint("macroLimitingMode %d\n", macroLimitingMode);
  InfoPrint("topEndStopZDAC %d bottomEndStopZDAC %d\n", int{record.topEndStopZDAC},
            int{record.bottomEndStopZDAC});
  InfoPrint("*****************************************\n");
  InfoPrint("CAutoFocusROHM64305::APS Calibration Data: \n");
  InfoCalibration();
}

// Prints the record's fields, read through r, mixed with the live model state, read from the
// members. Comparing the two shows what was derived or changed since the record was set.
void CAutoFocusROHM64305::InfoCalibration() const {
  const auto f = [](float value) { return static_cast<double>(value); };
  const sApsCalData& r = record;
  // These are the record's values; the members of the same names are not printed here.
  InfoPrint("apsCurrentBiasReg 0x%04x afeOffsetReg 0x%04x afeOffsetRegC 0x%04x afeGainReg 0x%04x\n",
            unsigned{r.apsCurrentBiasReg}, unsigned{r.afeOffsetReg}, unsigned{r.afeOffsetRegC},
            unsigned{r.afeGainReg});
  InfoPrint("vcmSensitivity %f vcmSensitivityInverse %f vcmHigherPrecision %f\n",
            f(r.vcmSensitivity), f(r.vcmSensitivityInverse), f(r.vcmHigherPrecision));
  InfoPrint("coil_res %d coil_init_temp %d EFL_Model_Temp_COE %f\n", int{r.coil_res},
            int{r.coil_init_temp}, f(r.EFL_Model_Temp_COE));
  InfoPrint(
      "cameraModule 0x%02x cameraVersion 0x%02x cameraBuild 0x%02x apsCalibrationOption "
      "0x%02x apsCalByte3 0x%02x afResFreq %f\n",
      unsigned{r.cameraModule}, unsigned{r.cameraVersion}, unsigned{r.cameraBuild},
      unsigned{r.apsCalibrationOption}, unsigned{r.apsCalByte3}, f(r.afResFreq));
  InfoPrint(
      "Bottom_endStop_DAC %d Top_endStop_DAC %d aps_bottomEndStop_zPos %f "
      "aps_topEndStop_zPos %f pAps_B_zPos %f\n",
      int{r.Bottom_endStop_DAC}, int{r.Top_endStop_DAC}, f(r.aps_bottomEndStop_zPos),
      f(r.aps_topEndStop_zPos), f(r.pAps_B_zPos));
  InfoPrint("neutral pos %d gravity sag %d\n", static_cast<int>(neutralPosition),
            static_cast<int>(gravitySag));
  InfoPrint("linearTop %d linearBottom %d linearGCOLTop %d linearGCOLBottom %d\n", linearTop,
            linearBottom, linearEnds[0], linearEnds[1]);
  InfoPrint("dual height N %d dual height M %d\n", dualHeightN, dualHeightM);
  // The offset is shown before its scaling by APS_Lin_C1, so it is not in position units.
  InfoPrint("enstop offset %f Using APS RAW offset value %d (%d %d)\n", f(endStopOffset),
            int{rawOffsetFlag}, rawOffset[0], rawOffset[1]);
  InfoPrint(
      "focusOffset %d PFL %d PFL_Offset(sysconfg+NVM) %d PFLOffsetNVM from NVM %d "
      "PFL_Correction from sys %d\n",
      focusOffset, pfl, pflOffset, pflOffsetNvm, pflCorrection);
  InfoPrint("z_offset %d Using new focus offset value? %d\n", zOffset, int{newFocusOffset});
  InfoPrint("sysconfig->offset_W %d sysconfig->offset_E %d sysconfig->sensor_temp %f\n",
            int{sysOffsetW}, int{sysOffsetE}, f(sysTemperature));
  InfoPrint("EFL Temperature Coefficient %f\n", f(tempCoefficient));
  InfoPrint("Bottom endstop %d Infinity focus position %d\n", bottomEndStop, infinityFocus);
  InfoPrint("Top Linear Bz %d bottom Linear Bz %d (%f %f)\n", int{linearDacTop},
            int{linearDacBottom}, f(zAtLinearTop), f(zAtLinearBottom));
  InfoPrint(
      "linear_zLin_BottomLin %d linear_zLin_TopLin %d linear_zAPS_BottomLin %d "
      "linear_zAPS_TopLin %d slopes %f %f\n",
      zLinBottom, zLinTop, zApsBottom, zApsTop, f(slopeBottom), f(slopeTop));
  InfoPrint("sensor temperature %f coil resistance %d coil temperature %d\n", f(sensorTemperature),
            coilResistance, coilTemperature);
  InfoPrint(
      "measured position %d linear position %d open-loop position %d (DAC %d) second order %d\n",
      measuredPosition, linearPosition, olExpected, int{estimateDac}, secondOrder);
  InfoPrint("enstop offset reference %f zOffsetEst %f second z offset %f apply estimate %d\n",
            f(endStopOffsetReference), f(zOffsetEstimate), f(secondZOffset), int{applyEstimate});
  InfoPrint("em-coupling breakpoints %f %f / %f %f gravity sag DAC %f breakpoint flag %d\n",
            f(breakpoints[0][0]), f(breakpoints[0][1]), f(breakpoints[1][0]), f(breakpoints[1][1]),
            f(gravitySagDac), int{breakpointFlag});
  InfoPrint("gravity window flag %d end-stop clamp mode %d\n", int{gravityWindowFlag},
            endStopClampMode);
  InfoPrint("sensitivity %f mA per DAC %f sfr chart distance inf, macro %f %f\n", f(afSensitivity),
            f(mA_PER_DAC), f(sfrChartDistanceInf), f(sfrChartDistanceMacro));
  InfoPrint("peak inf down, macro up %u %u inf down, macro up %u %u\n", unsigned{peakInfDown},
            unsigned{peakMacroUp}, unsigned{infDown}, unsigned{macroUp});
  InfoPrint("velocity filter count %d target %f output %f velocity %f measured %f\n",
            velocity.counter, f(velocity.previousInput), f(velocity.previousOutput),
            f(velocity.velocity), f(velocity.previousMeasured));
  InfoPrint("aps_vcm_c0..c3_mAum %f %f %f %f\n", f(r.aps_vcm_c0_mAum), f(r.aps_vcm_c1_mAum),
            f(r.aps_vcm_c2_mAum), f(r.aps_vcm_c3_mAum));
  InfoPrint("aps_vcm_c0..c3_ummA %f %f %f %f\n", f(r.aps_vcm_c0_ummA), f(r.aps_vcm_c1_ummA),
            f(r.aps_vcm_c2_ummA), f(r.aps_vcm_c3_ummA));
  InfoPrint("aps_vcm_d1..d3_Delta %f %f %f\n", f(r.aps_vcm_d1_Delta), f(r.aps_vcm_d2_Delta),
            f(r.aps_vcm_d3_Delta));
  InfoPrint("dynamicDistortionFactor_m %f dynamicDistortionFactor_b %f\n",
            f(r.dynamicDistortionFactor_m), f(r.dynamicDistortionFactor_b));
  InfoPrint(
      "linear_Bottom_Delta_DAC %d linear_Top_Delta_DAC %d linear_zLaser_BottomLin %d "
      "linear_zLaser_TopLin %d\n",
      int{r.linear_Bottom_Delta_DAC}, int{r.linear_Top_Delta_DAC},
      static_cast<int>(r.linear_zLaser_BottomLin), static_cast<int>(r.linear_zLaser_TopLin));
  // After UseNominalEFL the EFL shown is the nominal one, not the module's.
  InfoPrint("eflDeltaCode %u EFL_Temp_Delta %f PFL_Temp_Delta %f EFL %d PFL_chart_distance %f\n",
            unsigned{r.eflDeltaCode}, f(r.EFL_Temp_Delta), f(r.PFL_Temp_Delta),
            static_cast<int>(r.EFL), f(r.PFL_chart_distance));
  InfoPrint("apsFixedLimit0..3 %f %f %f %f positions %f %f %f %f\n", f(r.apsFixedLimit0),
            f(r.apsFixedLimit1), f(r.apsFixedLimit2), f(r.apsFixedLimit3), f(r.apsChartValue0),
            f(r.apsChartValue1), f(r.apsChartValue2), f(r.apsChartValue3));
  InfoPrint(
      "apsControllerParam %f chartDistanceA %f chartDistanceB %f vcmSagUm %f vcmSagUmStereo %f\n",
      f(r.apsControllerParam), f(r.chartDistanceA), f(r.chartDistanceB), f(r.vcmSagUm),
      f(r.vcmSagUmStereo));
  InfoPrint("bottomRefCodeA %d bottomRefCodeB %d\n", int{r.bottomRefCodeA}, int{r.bottomRefCodeB});
  InfoPrint("\n\n\n ************ Delta Calibration ************ \n");
  InfoPrint("APS_Delta_C0..C3 %f %f %f %f\n", f(r.APS_Delta_C0), f(r.APS_Delta_C1),
            f(r.APS_Delta_C2), f(r.APS_Delta_C3));
  InfoPrint("APS_Delta_A1..A5 %f %f %f %f %f\n", f(r.APS_Delta_A1), f(r.APS_Delta_A2),
            f(r.APS_Delta_A3), f(r.APS_Delta_A4), f(r.APS_Delta_A5));
  InfoPrint("beta_Delta %f d2_Delta %f rho_Delta %f ApsInitialTemp_Delta %f\n", f(r.beta_Delta),
            f(r.d2_Delta), f(r.rho_Delta), f(r.ApsInitialTemp_Delta));
  InfoPrint("APS_Lin_C0 %f APS_Lin_C1 %f\n", f(r.APS_Lin_C0), f(r.APS_Lin_C1));
  InfoPrint("deltaCode1 %u (%f) deltaCode2 %u (%f) deltaCode3 %u (%f) endstop_MI_Delta %d (%f)\n",
            unsigned{r.deltaCode1}, f(r.deltaTemp1), unsigned{r.deltaCode2}, f(r.deltaTemp2),
            unsigned{r.deltaCode3}, f(r.deltaTemp3), int{r.endstop_MI_Delta},
            f(r.endstop_APS_Delta_temp));
  InfoPrint("***** OIS interaction: Wide \n");
  InfoPrint("ois_inter_c0..c5 %f %f %f %f %f %f b1 %f b2 %f\n", f(r.ois_inter_c0),
            f(r.ois_inter_c1), f(r.ois_inter_c2), f(r.ois_inter_c3), f(r.ois_inter_c4),
            f(r.ois_inter_c5), f(r.ois_inter_b1), f(r.ois_inter_b2));
  InfoPrint("***** OIS interaction: Tele \n");
  InfoPrint("ois_inter_c0_M..c5_M %f %f %f %f %f %f\n", f(r.ois_inter_c0_M), f(r.ois_inter_c1_M),
            f(r.ois_inter_c2_M), f(r.ois_inter_c3_M), f(r.ois_inter_c4_M), f(r.ois_inter_c5_M));
  InfoPrint("***** AF interaction \n");
  InfoPrint("Bz_emCoupling_p_Delta %f Bz_emCoupling_n_Delta %f UT_AF_emCOupling_Delta %f\n",
            f(r.Bz_emCoupling_p_Delta), f(r.Bz_emCoupling_n_Delta), f(r.UT_AF_emCOupling_Delta));
  InfoPrint("\n\n\n ************ Endstop Clamp ************ \n");
  // The stops are printed in um, and one counts as learned once its open flag is cleared. Straight
  // after arming with mode 2 this shows -110 and 470, both as not learned.
  InfoPrint("Bottom end stop %f (learned %d) Top end stop %f (learned %d)\n",
            static_cast<double>(clamp.bottom) / 256, clamp.bottomOpen == 0 ? 1 : 0,
            static_cast<double>(clamp.top) / 256, clamp.topOpen == 0 ? 1 : 0);
}

}  // namespace irisk
