// The difference focus model's calibration: the record turned into register values, the neutral
// position and cubic, the DAC and gravity limits, the search and linear ranges, the Bz limits, the
// focus offset and the offset recalibration.

#include "irisk/drivers/actuators/CAutoFocusDeltaModel.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

#include "base/arithmetic.h"
#include "vrm/log/report.h"

namespace irisk {
namespace {

// A linear search; a count of zero finds nothing, so a chip with an empty list has no module of
// that kind.
bool In(const uint8_t* set, uint8_t count, uint8_t module) {
  return std::find(set, set + count, module) != set + count;
}

}  // namespace

// Until a record is taken the driver runs on these starting values. The chip takes three
// consecutive bus addresses, so a device at 0x20 also uses 0x21 and 0x22.
CAutoFocusDeltaModel::CAutoFocusDeltaModel(const char* name, vrm::CObject* parent,
                                           CSMBusController* bus, uint32_t address,
                                           const sModelChip& chip)
    : COisDevice(name, parent, bus, address),
      model(chip),
      registerPort(static_cast<uint8_t>(address)),
      streamPort(static_cast<uint8_t>(address + 1)),
      thirdAddress(static_cast<uint8_t>(address + 2)) {
  busController = bus;
  registerBase_ = registerPort;
  std::memset(&railInfo, 0xFF, sizeof railInfo);
  minHWPos = 0;
  maxHWPos = kTopDac;
  // DAC values are unsigned with kZeroCurrentDac as their zero; the signed code handed to
  // FocusCodeWrite is the DAC value minus this constant.
  currentDac = kZeroCurrentDac;
  softLandingStep = 3;
  softLandingStepNext = 10;
  bEnableFocusDACLimiting = 1;
  gravitySag = kDefaultGravitySag;
  afSensitivity = 2.73f;
  dacToCurrent = kMaPerCode;
  sfrChartDistanceInf = 3600.0f;
  sfrChartDistanceMacro = 100.0f;
  peakInfDown = infDown = 0;
  peakMacroUp = macroUp = kTopDac;
  tempCoefficient = eflTemperatureCoefficient;
  apsFlag = 1;
}

// Solves a*x*x + b*x + c = 0 for the root nearer zero, the one that runs into -c/b as a shrinks.
// With 1, 3, 2 the roots are -1 and -2 and the result is (1 - 3) / 2 = -1.
float CAutoFocusDeltaModel::QuadraticRoot(float a, float b, float c) {
  if (a == 0.0f) {
    return b != 0.0f ? -c / b : 0.0f;
  }
  // A height the parabola never reaches gives a negative discriminant; held at zero, it yields the
  // vertex -b / 2a instead of a NaN.
  const float discriminant = std::max(0.0f, b * b - 4 * a * c);
  const float root = std::sqrt(discriminant);
  return b > 0 ? (root - b) / (2 * a) : (-b - root) / (2 * a);
}

// The clamp comes before the narrowing, so a large value stops at the limit instead of wrapping to
// the other sign.
int16_t CAutoFocusDeltaModel::ClampCode(int32_t x) {
  return static_cast<int16_t>(std::clamp<int32_t>(x, -kCodeLimit, kCodeLimit));
}

int16_t CAutoFocusDeltaModel::ClampCode(float x) {
  return static_cast<int16_t>(base::ClampedCast<int32_t>(x, -kCodeLimit, kCodeLimit, 0));
}

bool CAutoFocusDeltaModel::WideModule() const {
  return In(model.wideModules, model.wideCount, apsCal.cameraModule);
}

bool CAutoFocusDeltaModel::TeleModule() const {
  return In(model.teleModules, model.teleCount, apsCal.cameraModule);
}

// Height in micrometres to coil current in milliamperes. Callers holding a height in 1/256
// micrometre must divide by 256 first, and multiply the result by kCodesPerMa to get a signed
// code.
float CAutoFocusDeltaModel::CurrentAt(float z) const {
  const sApsCalData& r = apsCal;
  return r.aps_vcm_c0_mAum + r.aps_vcm_c1_mAum * z + r.aps_vcm_c2_mAum * z * z +
         r.aps_vcm_c3_mAum * z * z * z;
}

// The opposite direction, current to height. It has its own four coefficients, so it need not undo
// CurrentAt exactly.
float CAutoFocusDeltaModel::HeightAt(float i) const {
  const sApsCalData& r = apsCal;
  return r.aps_vcm_c0_ummA + r.aps_vcm_c1_ummA * i + r.aps_vcm_c2_ummA * i * i +
         r.aps_vcm_c3_ummA * i * i * i;
}

// The derivative of HeightAt: micrometres of travel per milliampere at this current.
float CAutoFocusDeltaModel::HeightSlopeAt(float i) const {
  const sApsCalData& r = apsCal;
  return r.aps_vcm_c1_ummA + 2 * r.aps_vcm_c2_ummA * i + 3 * r.aps_vcm_c3_ummA * i * i;
}

// Calibration.

void CAutoFocusDeltaModel::OffsetsSave() {
  // The reference readings are taken without the two offsets that the estimate subtracts.
  oeOffsetSaved = oeOffset;
  offsetEstimateSaved = ApsOffsetEstimateGet();
  oeOffset = 0.0f;
  ApsOffsetEstimateSet(0.0f);
}

// There is one level of saving: a second OffsetsSave before this call would store the zeros and
// lose the real offsets. Every path that saves must therefore end here.
void CAutoFocusDeltaModel::OffsetsRestore() {
  oeOffset = oeOffsetSaved;
  ApsOffsetEstimateSet(offsetEstimateSaved);
}

// The estimator leaves its results in quadraticPosition, linearisedPosition and tempCorrected. The
// next estimate overwrites them, so a caller copies what it needs straight away.
void CAutoFocusDeltaModel::EstimateOf(int16_t ch1, float celsius) {
  SetAPSRaw(ch1, 0, celsius);
  APSDeltaGetPosition(nullptr, 0, 0, 0.0f, false, true);
}

// Refuses a record before any of it is stored. Model terms must be finite; APS_Lin_C1 and
// vcmSensitivity must also be non-zero, because offsets are divided by the first and the DAC
// limits by a step size made from the second.
bool CAutoFocusDeltaModel::ApsRecordUsable(const sApsCalData& r) const {
  const float model[] = {r.APS_Delta_C0,
                         r.APS_Delta_C1,
                         r.APS_Delta_C2,
                         r.APS_Delta_A1,
                         r.APS_Delta_A2,
                         r.beta_Delta,
                         r.rho_Delta,
                         r.ApsInitialTemp_Delta,
                         r.APS_Lin_C0,
                         r.aps_vcm_c0_mAum,
                         r.aps_vcm_c1_mAum,
                         r.aps_vcm_c2_mAum,
                         r.aps_vcm_c3_mAum,
                         r.aps_vcm_c0_ummA,
                         r.aps_vcm_c1_ummA,
                         r.aps_vcm_c2_ummA,
                         r.aps_vcm_c3_ummA,
                         r.EFL_Model_Temp_COE,
                         r.Bz_emCoupling_p_Delta,
                         r.Bz_emCoupling_n_Delta};
  const auto nonZero = [](float v) { return v != 0.0f && std::isfinite(v); };
  const bool usable =
      std::all_of(std::begin(model), std::end(model), [](float v) { return std::isfinite(v); }) &&
      nonZero(r.APS_Lin_C1) && nonZero(r.vcmSensitivity) && ChipApsRecordUsable(r);
  if (!usable) {
    VRM_ERROR("%s: %s: focus record refused: zero divisor or no number\n", Name(),
              "APSCalibrationDataSet");
  }
  return usable;
}

// On refusal nothing has changed and the earlier record stays in force.
bool CAutoFocusDeltaModel::RecordTake(const sApsCalData* record) {
  if (record == nullptr || !ApsRecordUsable(*record)) {
    return false;
  }
  apsCal = *record;
  const sApsCalData& r = apsCal;
  // A zero register field means the record has no value for it, so the one already held is kept;
  // the same goes for the next three.
  if (r.afeGainReg != 0) {
    afeGainValue = r.afeGainReg;
  }
  if (r.apsCurrentBiasReg != 0) {
    apsBiasValue = r.apsCurrentBiasReg;
  }
  if (r.afeOffsetReg != 0) {
    afeOffsetValue = r.afeOffsetReg;
  }
  if (r.oisBiasReg != 0) {
    oisBiasValue = r.oisBiasReg;
  }
  SetEFLTemperatureCoe(r.EFL_Model_Temp_COE);
  // Offsets estimated under the earlier record are in its sensor units and do not carry over to
  // the new one.
  bescOffset = 0.0f;
  bescValid = 0;
  offsetEstimateUsed = 0;
  offsetStatus = 0;
  return true;
}

// The steps build on each other through member state: limits first, then the neutral position, the
// bottom stop, the sag and last the bottom-stop heights, which need both the stop position and
// sagSpan.
void CAutoFocusDeltaModel::APSCalibrationDataSet(const sApsCalData* record) {
  if (!RecordTake(record)) {
    return;
  }
  const sApsCalData& r = apsCal;
  // Paired with OffsetsRestore near the end; all estimates in between must run with both offsets
  // at zero.
  OffsetsSave();
  APSGetFocusOffset();
  // The sign is 1 when the two lowest bits agree: 0b11 and 0b00 give 1, 0b10 and 0b01 give 0.
  focusHallSign = (r.apsCalByte3 & 1) == ((r.apsCalByte3 >> 1) & 1) ? 1 : 0;
  gainScale = r.apsCalFlag2 != 0 ? r.apsQScale : 1.0f;
  hybridOn = r.apsCalFlag4;
  clampAdaptationOn = r.apsCalFlag5;
  updateAFDACLimits();
  afSensitivity = r.vcmSensitivity;
  dacToCurrent = kMaPerCode;
  const bool tele = TeleModule();
  sfrChartDistanceInf = r.chartDistanceA != 0 ? r.chartDistanceA : (tele ? 7500.0f : 3600.0f);
  sfrChartDistanceMacro = r.chartDistanceB != 0 ? r.chartDistanceB : (tele ? 400.0f : 100.0f);
  peakMacroUp = r.mcupPeak;
  peakInfDown = r.infdPeak;
  // These take the limits updateAFDACLimits has just computed, so they cannot move above that
  // call.
  infDown = dacLimitLower;
  macroUp = dacLimitUpper;
  // Cleared again because updateAFDACLimits ends in ApsCalculateLinearRange, which leaves both
  // switches on.
  oisInteractionOn = selfInteractionOn = 0;
  endStopOffsetSaved = endStopOffset;
  // The neutral position is estimated without the end-stop offset, while the bottom-stop estimate
  // after it has the offset back.
  endStopOffset = 0.0f;
  ArcTimingFromResonance();
  ApsGetNeutralPosition();
  endStopOffset = endStopOffsetSaved;
  BottomStopReferenceEstimate();
  // Copied now, since quadraticPosition is about to be overwritten with the neutral height.
  bottomStopPosition = quadraticPosition;
  oisInteractionOn = selfInteractionOn = 1;
  ApsGetGravitySag();
  quadraticPosition = linearisedPosition = neutralZ;
  // For a module that is neither wide nor tele this writes nothing, and the limits keep the values
  // they had.
  UpdateBzLimits(&bzLimitLower, &bzLimitUpper);
  bzEffectiveLower = bzLimitLower;
  bzEffectiveUpper = bzLimitUpper;
  if (endStopDacOption != 0) {
    if (r.Bottom_endStop_DAC != 0) {
      bzEffectiveLower = r.Bottom_endStop_DAC;
    }
    if (r.Top_endStop_DAC != 0) {
      bzEffectiveUpper = r.Top_endStop_DAC;
    }
    // With either stop code absent the option is switched off, so later gravity updates use the
    // module's limits instead of the record's codes.
    if (r.Bottom_endStop_DAC == 0 || r.Top_endStop_DAC == 0) {
      endStopDacOption = 0;
    }
  }
  const float n = static_cast<float>(neutralZ) / 256;
  const float s = static_cast<float>(gravitySag) / 256;
  // gravitySag holds half the sag, so n + 2 * s is the neutral height plus the whole of it. The
  // negated code for that height is the shift UpdateZGravity applies in full at -1 g.
  sagSpan = -kCodesPerMa * CurrentAt(n + 2 * s);
  BottomStopFacesCompute();
  velocityInput = velocityOutput = 0.0f;
  velocityCount = 0;
  velocityPosition = 0.0f;
  interactionTerm[1] = interactionTerm[2] = 0;
  // The mask keeps 20 bits, so a negative scale is held in two's complement: -1 becomes 0xFFFFF.
  focusSensorScale = static_cast<uint32_t>(base::SaturatingCast<int32_t>(
                         r.APS_Lin_C1 * 0.5f * (1 / r.vcmHigherPrecision) * 1023 / 150 * 16384)) &
                     0xFFFFF;
  // The slope of the quadratic model against the linear one, written as a line in linear height.
  // With APS_Lin_C0 = 10, APS_Lin_C1 = 2, APS_Delta_C1 = 4 and APS_Delta_C2 = 1 the terms are 0.5
  // and -3; at height 12 that gives 3, the same as (4 + 2 * 1) / 2 at reading 1.
  const float c1 = r.APS_Lin_C1;
  ilGainChangeC1 = 2 * r.APS_Delta_C2 / (c1 * c1);
  ilGainChangeC0 = r.APS_Delta_C1 / c1 - 2 * r.APS_Delta_C2 * r.APS_Lin_C0 / (c1 * c1);
  OffsetsRestore();
  // Fixed point with 11 fraction bits: couplings of 0.25 and 0.25 sum to 0.5 and give 1024.
  interactionTerm[0] = r.apsModeFlag2 != 0
                           ? base::SaturatingCast<int16_t>(
                                 (r.Bz_emCoupling_p_Delta + r.Bz_emCoupling_n_Delta) * 2048)
                           : 0;
  zGainWord = static_cast<uint32_t>(r.apsCalFlag1) * 61830;
}

void CAutoFocusDeltaModel::ArcTimingFromResonance() {
  // A resonance of 100 Hz gives 195.3 - 128 = 67.3, stored as 67. Roughly 51 to 152 Hz fits the
  // byte; a frequency of zero gives infinity and is turned away by the test below.
  const double timing = 1 / (static_cast<double>(apsCal.afResFreq) * 5.12e-5) - 128;
  // Outside a byte the timing would spill into the mode bits: the default timing stays.
  if (std::isfinite(timing) && timing >= 0 && timing <= 255) {
    arcTiming = static_cast<uint16_t>(timing);
  }
  // The timing sits in the low byte and the mode above it.
  arcValue = static_cast<uint16_t>(arcTiming | arcMode << 8);
}

// Runs the estimator on the recorded end-stop reading; callers pick up quadraticPosition or
// tempCorrected. With option bit 0 clear it also turns selfInteractionOn on and leaves it so.
void CAutoFocusDeltaModel::BottomStopReferenceEstimate(int oisX, int oisY) {
  const sApsCalData& r = apsCal;
  SetAPSRaw(static_cast<int16_t>(r.endstop_MI_Delta * 2), 0, r.endstop_APS_Delta_temp);
  if ((r.apsCalibrationOption & 1) == 0) {
    selfInteractionOn = 1;
    // The drive assumed at the stop is the midpoint of the two codes: -1000 and -900 give -950.
    ApsSetRawActuatorValueManual(
        static_cast<int16_t>((int32_t{r.bottomRefCodeA} + r.bottomRefCodeB) / 2));
  }
  APSDeltaGetPosition(nullptr, oisX, oisY, 0.0f, false, true);
}

// Finds the bottom stop's height on the linear scale, in micrometres, for the lens facing up and
// facing down. A recorded reference reading is run through the estimator; without one the heights
// are solved from the quadratic model.
void CAutoFocusDeltaModel::BottomStopFacesCompute() {
  const sApsCalData& r = apsCal;
  const float toDown = -1022.0f - static_cast<float>(r.Bottom_endStop_DAC);
  if (r.apsRefCode != 0) {
    const int16_t saved = lastFocusCode;
    SetAPSRaw(static_cast<int16_t>(r.apsRefCode * 2), 0, r.endstop_APS_Delta_temp);
    selfInteractionOn = 1;
    ApsSetRawActuatorValueManual(-1022);
    // This is the corrected reading left by the preceding bottom-stop estimate; it has to be taken
    // before the next line replaces it.
    const float p = tempCorrected;
    APSDeltaGetPosition(nullptr, 0, 0, 0.0f, false, true);
    const float u = tempCorrected;
    m_bottomZLinFaceUp = r.APS_Lin_C0 + r.APS_Lin_C1 * u;
    // With no span to the bottom-stop drive the face-down height is the face-up one.
    const float shift = toDown != 0.0f ? sagSpan * (u - p) / toDown : 0.0f;
    m_bottomZLinFaceDown = r.APS_Lin_C0 + r.APS_Lin_C1 * (u - shift);
    // The forced drive of -1022 served the estimate alone, so the earlier focus code is put back.
    lastFocusCode = saved;
    return;
  }
  const float a = r.APS_Delta_C2;
  const float b = r.APS_Delta_C1;
  const float c = r.APS_Delta_C0;
  // The stop's estimated height relative to the recorded stop position. QuadraticRoot then finds
  // the reading at which the quadratic model gives that height, and the linear model turns the
  // reading into a height.
  const float q = static_cast<float>(bottomStopPosition) / 256 - r.aps_bottomEndStop_zPos;
  m_bottomZLinFaceUp = r.APS_Lin_C0 + r.APS_Lin_C1 * QuadraticRoot(a, b, c - q);
  const float sag = toDown != 0.0f ? sagSpan * r.aps_bottomEndStop_zPos / toDown : 0.0f;
  m_bottomZLinFaceDown = r.APS_Lin_C0 + r.APS_Lin_C1 * QuadraticRoot(a, b, c - sag - q);
}

void CAutoFocusDeltaModel::APSCalibrationDataGet(sApsCalData* record) {
  if (record != nullptr) {
    *record = apsCal;
  }
}

uint32_t CAutoFocusDeltaModel::ControllerVersionGet() {
  return static_cast<uint32_t>(apsCal.controllerVersion);
}

uint32_t CAutoFocusDeltaModel::ControllerVersionILGet() {
  return static_cast<uint32_t>(apsCal.controllerVersionIL);
}

uint32_t CAutoFocusDeltaModel::ControllerVersionInverseDampGet() {
  return static_cast<uint32_t>(apsCal.controllerVersionInverseDamp);
}

// Sets neutralZ, in 1/256 micrometre, and re-centres the current cubic on it. The estimates for
// wide and tele modules also supply dualHeightN, the fallback for a record with no neutral height.
void CAutoFocusDeltaModel::ApsGetNeutralPosition() {
  sApsCalData& r = apsCal;
  // The record's reference readings are floats: one beyond the sensor's word reads as its end.
  const auto reading = [](float c0) { return base::SaturatingCast<int16_t>(2 * c0); };
  if (WideModule()) {
    EstimateOf(reading(r.ois_inter_c0), r.ApsInitialTemp_Delta);
    dualHeightN = quadraticPosition;
    EstimateOf(reading(r.ois_inter_c0_M), r.ApsInitialTemp_Delta);
    dualHeightM = quadraticPosition;
  } else if (TeleModule()) {
    EstimateOf(reading(r.ois_inter_c0_Tele), r.ApsInitialTemp_Delta);
    dualHeightN = quadraticPosition;
    EstimateOf(reading(r.ois_inter_c0_M_Tele), r.ApsInitialTemp_Delta);
    dualHeightM = quadraticPosition;
  }
  neutralZ = r.pAps_B_zPos != 0 ? base::SaturatingCast<int32_t>(r.pAps_B_zPos * 256) : dualHeightN;
  // A record without a height cubic gets a straight line through the neutral height. This writes
  // into apsCal itself, so APSCalibrationDataGet hands back the filled-in terms.
  if (r.aps_vcm_c0_ummA == 0 && r.aps_vcm_c1_ummA == 0) {
    r.aps_vcm_c1_ummA = r.vcmSensitivity;
    r.aps_vcm_c0_ummA = static_cast<float>(neutralZ) / 256;
  } else if (model.neutralFromHeightCubic) {
    // The constant term is the cubic's height at zero current, and on these chips it overrides the
    // choice above.
    neutralZ = base::SaturatingCast<int32_t>(r.aps_vcm_c0_ummA * 256);
  }
  neutralPosition = static_cast<uint32_t>(neutralZ);
  const float m = static_cast<float>(neutralZ) / 256;
  const float c0 = r.aps_vcm_c0_mAum;
  const float c1 = r.aps_vcm_c1_mAum;
  const float c2 = r.aps_vcm_c2_mAum;
  const float c3 = r.aps_vcm_c3_mAum;
  // The same cubic expanded in distance from the neutral height m. For z * z and m = 2 the terms
  // come to 4, 4 and 1, since (d + 2) squared is d * d + 4 * d + 4.
  cubicD[3] = c3;
  cubicD[2] = c2 + 3 * m * c3;
  cubicD[1] = c1 + 2 * m * c2 + 3 * m * m * c3;
  cubicD[0] = c0 + m * c1 + m * m * c2 + m * m * m * c3;
}

// Leaves both interaction switches off on the chart path and on after the paired one, so callers
// set them as they need afterwards.
void CAutoFocusDeltaModel::APSGetFocusOffset() {
  const sApsCalData& r = apsCal;
  oisInteractionOn = selfInteractionOn = 0;
  infinityFocusPosition = r.pflAuxQ8;
  if (r.cameraModule == 0x23 && r.cameraVersion == 0x1B) {
    FocusOffsetFromPairedPfl();
  } else {
    FocusOffsetFromCharts();
  }
}

// Applies the thin-lens equation 1/f = 1/v + 1/d with lengths in millimetres. The result is stored
// in the record's EFL with 16 fraction bits, and GetNominalEFL returns it from then on.
void CAutoFocusDeltaModel::FocusOffsetFromPairedPfl() {
  sApsCalData& r = apsCal;
  const float b = 1 / r.PFL_chart_distance;
  r.EFL = base::SaturatingCast<int32_t>(1 / (1 / r.singleModulePFL + b) * 65536);
  oisInteractionOn = selfInteractionOn = 1;
  // Goes back from the rounded EFL to the image distance, so this equals singleModulePFL but for
  // rounding. The factor 256000 below turns millimetres into 1/256 micrometre.
  focalLength = 1 / (1 / (static_cast<float>(r.EFL) / 65536) - b);
  focusOffset = nvmOffset =
      base::SaturatingCast<int32_t>(focalLength * 256000 - static_cast<float>(r.pflAuxQ8));
}

// A recorded optical offset in millimetres wins; otherwise the offset is the mean over four charts
// of the computed image distance less the measured lens height.
void CAutoFocusDeltaModel::FocusOffsetFromCharts() {
  const sApsCalData& r = apsCal;
  if (r.apsOpticalOffset != 0) {
    focusOffset = base::SaturatingCast<int32_t>(r.apsOpticalOffset * 256 * 1000);
  } else {
    const float f = static_cast<float>(r.EFL) / 65536;
    float sum = 0.0f;
    for (int i = 0; i < 4; ++i) {
      const float d = r.chartDistance[i];
      // With f = 4 mm and a chart at 100 mm the image lies at 1 / (0.25 - 0.01) = 4.1667 mm, or
      // 4166.7 micrometres; an estimate of 166.7 leaves 4000.
      sum += (1 / (1 / f - 1 / d)) * 1000 - r.chartZEstimate[i];
    }
    focusOffset = base::SaturatingCast<int32_t>(sum / 4 * 256);
  }
  nvmOffset = 0;
}

// Millimetres with 16 fraction bits. The table by module serves when the record's EFL is zero.
uint32_t CAutoFocusDeltaModel::GetNominalEFL() {
  if (apsCal.EFL != 0) {
    return static_cast<uint32_t>(apsCal.EFL);
  }
  switch (apsCal.cameraModule) {
    case 0x36:
      return 409600;  // 6.25 mm
    case 0x24:
      return 432537;  // 6.6 mm
    default:
      return 278528;  // 4.25 mm
  }
}

// Puts 4.0 mm in the record whatever the module, which is not GetNominalEFL's 4.25 mm default. The
// DAC limits keep their old values until the next updateAFDACLimits.
void CAutoFocusDeltaModel::UseNominalEFL() {
  apsCal.EFL = 0x40000;
  APSGetFocusOffset();
}

// Limits.

void CAutoFocusDeltaModel::FocusLimitsGet(uint16_t* inf, uint16_t* mac) const {
  *inf = static_cast<uint16_t>(minHWPos >> 1);
  *mac = static_cast<uint16_t>(maxHWPos >> 1);
}

// Limits come in at half the native scale and bit 15 is ignored: 100 and 900 become 200 and 1800.
// A crossed pair returns 1 and changes nothing.
int CAutoFocusDeltaModel::FocusLimitsSet(uint16_t inf, uint16_t mac) {
  const uint32_t low = (inf & 0x7FFFu) * 2;
  const uint32_t high = (mac & 0x7FFFu) * 2;
  if (low > high) {
    return 1;
  }
  // Twice a 15-bit limit would pass the 11-bit scale.
  NativeFocusLimitsSet(static_cast<uint16_t>(std::min<uint32_t>(low, kTopDac)),
                       static_cast<uint16_t>(std::min<uint32_t>(high, kTopDac)));
  updateAFDACLimits();
  return 0;
}

// Equal limits are accepted. The gravity window is opened to the whole new range, and stays so
// until GravityWindowMove narrows it.
int CAutoFocusDeltaModel::NativeFocusLimitsSet(uint16_t inf, uint16_t mac) {
  if (inf > mac) {
    return 1;
  }
  minHWPos = inf;
  maxHWPos = upperHWLimit = gravityLimitUpper = mac;
  gravityLimitLower = inf;
  updateAFDACLimits();
  return 0;
}

void CAutoFocusDeltaModel::NativeFocusLimitsGet(uint16_t* inf, uint16_t* mac,
                                                uint16_t* bits) const {
  *inf = minHWPos;
  *mac = maxHWPos;
  *bits = 11;
}

void CAutoFocusDeltaModel::FocusDACLimitingEnable(bool on) {
  bEnableFocusDACLimiting = on ? 1 : 0;
  updateAFDACLimits();
}

// DacLimitsCompute tests the mode for non-zero and heeds it for wide modules alone.
void CAutoFocusDeltaModel::FocusMacroLimitingMode(uint32_t mode) {
  macroLimitingMode = mode;
  updateAFDACLimits();
}

// The order matters: without a laser bottom in the record the DAC limits use linearBottom from the
// previous pass, which ApsCalculateSearchRange then replaces.
void CAutoFocusDeltaModel::updateAFDACLimits() {
  DacLimitsCompute(static_cast<float>(GetNominalEFL()) / 65536, WideModule());
  ApsCalculateSearchRange();
}

// Narrows the hardware window to the codes focusing needs. Distance a images at v, so the lens
// must travel |f - v|, and u is the travel in micrometres per code.
void CAutoFocusDeltaModel::DacLimitsCompute(float f, bool macroMargin) {
  const sApsCalData& r = apsCal;
  if (bEnableFocusDACLimiting == 0 || r.apsControllerParam == 0) {
    dacLimitLower = minHWPos;
    dacLimitUpper = upperHWLimit;
  } else {
    const float a = r.apsControllerParam;
    const float v = a * f / (a - f);
    const float u = afSensitivity / kCodesPerMa;
    // Codes to spare at the macro end. For a = 100 and f = 4 the travel is 166.7 micrometres, or
    // 333 codes at u = 0.5; peaks of 1700 and 1200 then leave about 167, which come off
    // upperHWLimit.
    float g = static_cast<float>(r.mcupPeak) - 1000 * std::fabs(f - v) / u -
              static_cast<float>(r.infdPeak);
    // When less than 15 micrometres of travel remain above the macro peak, the margin becomes a
    // fixed 85 micrometres, 170 codes at u = 0.5.
    if (macroLimitingMode != 0 && macroMargin &&
        afSensitivity * static_cast<float>(maxHWPos - r.mcupPeak) / kCodesPerMa < 15) {
      g = 85 / u;
    }
    const int32_t h = r.linear_zLaser_BottomLin != 0 ? r.linear_zLaser_BottomLin : linearBottom;
    // The lower limit aims 25 micrometres below the linear bottom, and a non-zero recorded code
    // caps it.
    const float rr = static_cast<float>(h) / 256 - 25;
    float c = kCodesPerMa * CurrentAt(rr);
    if (r.linear_Bottom_Delta_DAC != 0 && c >= r.linear_Bottom_Delta_DAC) {
      c = r.linear_Bottom_Delta_DAC;
    }
    // Adding 1024 moves the signed code to the DAC scale, so -600 becomes 424. The max keeps the
    // limit from falling below minHWPos.
    const int32_t lower =
        minHWPos + std::max(0, base::SaturatingCast<int32_t>(c + 0.5f + 1024) - minHWPos);
    const int32_t upper = upperHWLimit - base::SaturatingCast<int32_t>(g + 0.5f);
    // A margin that is no number, or that crosses the window, leaves the window whole.
    if (!std::isfinite(g) || !std::isfinite(c) || lower > upper || upper > upperHWLimit ||
        lower < minHWPos) {
      dacLimitLower = minHWPos;
      dacLimitUpper = upperHWLimit;
    } else {
      dacLimitLower = static_cast<uint16_t>(lower);
      dacLimitUpper = static_cast<uint16_t>(upper);
    }
  }
}

// Derives the search range gcolBottom to gcolTop, then expresses it on the linearised scale as
// linearBottom and linearTop. Heights are in 1/256 micrometre, the end-stop positions in whole
// micrometres.
void CAutoFocusDeltaModel::ApsCalculateSearchRange() {
  const sApsCalData& r = apsCal;
  olRangeCode[0] = r.linear_Bottom_Delta_DAC;
  olRangeCode[1] = r.linear_Top_Delta_DAC;
  for (int i = 0; i < 2; ++i) {
    olRangePosition[i] = HeightAt(static_cast<float>(olRangeCode[i]) / kCodesPerMa) * 256;
  }
  GetOLTargetPosition(static_cast<int16_t>(upperHWLimit - kZeroCurrentDac), &m_zMacroUp, 1.0f);
  GetOLTargetPosition(static_cast<int16_t>(minHWPos - kZeroCurrentDac), &m_zInfDown, -1.0f);
  GetOLTargetPosition(static_cast<int16_t>(r.afPeakAux - kZeroCurrentDac), &m_zInfUp, 1.0f);
  const float laserBottom = static_cast<float>(r.linear_zLaser_BottomLin) / 256;
  const float laserTop = static_cast<float>(r.linear_zLaser_TopLin) / 256;
  // The lower of the two candidates is taken, but no nearer than 15 micrometres to the stop. With
  // the laser bottom at -100 and m_zInfDown at -90 the candidates are -125 and -130; a stop at
  // -140 raises the result to -125.
  gcolBottom = base::SaturatingCast<int32_t>(
      std::max(std::min(laserBottom - 25, static_cast<float>(m_zInfDown) / 256 - 15 - 25),
               r.aps_bottomEndStop_zPos + 15) *
      256);
  // The mirror image at the top: the higher candidate, held 10 micrometres short of the stop. A
  // laser top of 300 and a macro height of 290 give 330 and 335, and a stop at 340 cuts that to
  // 330.
  gcolTop = base::SaturatingCast<int32_t>(
      std::min(std::max(laserTop + 30, static_cast<float>(m_zMacroUp) / 256 + 15 + 30),
               r.aps_topEndStop_zPos - 10) *
      256);
  // Has to come before the hybrid return, since it also fills the hybrid terms.
  ApsCalculateLinearRange();
  if (hybridOn != 0) {
    linearBottom = gcolBottom;
    linearTop = gcolTop;
    return;
  }
  const float bottom = static_cast<float>(gcolBottom);
  const float laserB = static_cast<float>(r.linear_zLaser_BottomLin);
  float e = r.deltaCode1;
  // Finds the sensor reading at the search bottom by straight lines through the end stop, the full
  // linear region and the laser bottom. With -30000 reading -800 and -20000 reading -600, a bottom
  // of -25000 reads -700. At or above the laser bottom its own reading is used.
  if (bottom < laserB) {
    const float fz = r.aps_bottomFullLinearRegionZPos;
    const float fe = r.aps_bottomFullLinearRegionADC;
    const float stop = 256 * r.aps_bottomEndStop_zPos;
    if (fz <= bottom) {
      e = fz < laserB ? (bottom - fz) * (r.deltaCode1 - fe) / (laserB - fz) + fe : r.deltaCode1;
    } else if (fz > stop) {
      // The stretch between stop and linear region. A stop at -40000 reading -900 and a region at
      // -30000 reading -800 put -35000 at -850; the test above keeps the divisor from being zero.
      e = (fe - r.endstop_MI_Delta) * (bottom - stop) / (fz - stop) + r.endstop_MI_Delta;
    } else {
      e = fe;
    }
  }
  linearBottom = base::SaturatingCast<int32_t>((r.APS_Lin_C0 + e * r.APS_Lin_C1) * 256);
  const float top = static_cast<float>(gcolTop);
  const float laserT = static_cast<float>(r.linear_zLaser_TopLin);
  float et = r.deltaCode2;
  // The same interpolation with its directions reversed, from the laser top up to the top stop.
  if (laserT < top) {
    const float fz = r.aps_topFullLinearRegionZPos;
    const float fe = r.aps_topFullLinearRegionADC;
    const float stop = 256 * r.aps_topEndStop_zPos;
    if (fz >= top) {
      et = fz > laserT ? (top - laserT) * (fe - r.deltaCode2) / (fz - laserT) + r.deltaCode2
                       : r.deltaCode2;
    } else if (fz < stop) {
      et = (top - fz) * (r.deltaCode3 - fe) / (stop - fz) + fe;
    } else {
      et = fe;
    }
  }
  linearTop = base::SaturatingCast<int32_t>((r.APS_Lin_C0 + et * r.APS_Lin_C1) * 256);
}

// Runs four reference readings through the estimator, with the interaction terms off, to get the
// linearised heights of both range ends and both stops. Readings are doubled to the sensor word's
// scale.
void CAutoFocusDeltaModel::ApsCalculateLinearRange() {
  const sApsCalData& r = apsCal;
  oisInteractionOn = selfInteractionOn = 0;
  EstimateOf(static_cast<int16_t>(2 * r.deltaCode1), r.deltaTemp1);
  linearZApsBottom = quadraticPosition;
  linearZLinBottom = linearisedPosition;
  EstimateOf(static_cast<int16_t>(2 * r.deltaCode2), r.deltaTemp2);
  linearZApsTop = quadraticPosition;
  linearZLinTop = linearisedPosition;
  EstimateOf(static_cast<int16_t>(2 * r.endstop_MI_Delta), r.endstop_APS_Delta_temp);
  bottomEndStopZeLin = linearisedPosition;
  const float t1 = tempCorrected;
  EstimateOf(static_cast<int16_t>(2 * r.deltaCode3), r.deltaTemp3);
  m_TopStopZLinFaceUp = linearisedPosition;
  const float t2 = tempCorrected;
  hybridValid = 1;
  const float a = r.APS_Delta_C2;
  const float b = r.APS_Delta_C1;
  const float c = r.APS_Delta_C0;
  // Sorted because a sensor whose reading falls with height would give the two stops in reverse.
  hybridBotAps = std::min(t1, t2);
  hybridTopAps = std::max(t1, t2);
  // Beyond each stop reading the quadratic gets a tangent line, and slope and intercept are kept
  // here. For x * x touched at 3 the slope is 6 and the intercept 9 - 18 = -9.
  hybridBotC1 = b + 2 * a * hybridBotAps;
  hybridTopC1 = b + 2 * a * hybridTopAps;
  hybridBotC0 = a * hybridBotAps * hybridBotAps + b * hybridBotAps + c - hybridBotAps * hybridBotC1;
  hybridTopC0 = a * hybridTopAps * hybridTopAps + b * hybridTopAps + c - hybridTopAps * hybridTopC1;
  // Estimated travel over laser travel, held to 0 to 2: 9000 over 10000 gives 0.9. A missing laser
  // height or a zero span gives the neutral 1.
  const auto ratio = [](float measured, float span, int32_t laser) {
    if (laser == 0) {
      return 1.0f;
    }
    const float value = measured / span;
    return std::isfinite(value) ? std::clamp(value, 0.0f, 2.0f) : 1.0f;
  };
  linearRatio[0] =
      ratio(static_cast<float>(linearZLinBottom - bottomEndStopZeLin),
            static_cast<float>(r.linear_zLaser_BottomLin) - 256 * r.aps_bottomEndStop_zPos,
            r.linear_zLaser_BottomLin);
  linearRatio[1] = ratio(static_cast<float>(linearZLinTop - m_TopStopZLinFaceUp),
                         static_cast<float>(r.linear_zLaser_TopLin) - 256 * r.aps_topEndStop_zPos,
                         r.linear_zLaser_TopLin);
  oisInteractionOn = selfInteractionOn = 1;
}

// Gravity.

uint16_t CAutoFocusDeltaModel::GravityClamped(int32_t dac) const {
  // Compared before narrowing, so a negative DAC value lands on the lower limit instead of
  // wrapping.
  if (dac < gravityLimitLower) {
    return gravityLimitLower;
  }
  return static_cast<uint16_t>(std::min<int32_t>(dac, gravityLimitUpper));
}

// The value comes in at half the native scale. Enabling does not move the lens but lets
// GravityWindowMove act; disabling parks it at the fixed position.
int CAutoFocusDeltaModel::FocusEnable(bool on, uint16_t dac) {
  focusEnabled = on ? 1 : 0;
  fixedDac = static_cast<uint16_t>(2 * dac);
  if (!on) {
    currentDac = fixedDac;
    // In power state 1 nothing is written, although currentDac already holds the fixed position.
    if (PowerStateGet() != 1) {
      FocusCodeWrite(ClampCode(int32_t{fixedDac} - kZeroCurrentDac), false);
    }
  }
  return 0;
}

// Slides the allowed DAC window with gravity and returns true when it was recomputed. The reading
// used, after override and clamp, goes back through the pointer for the caller to store.
bool CAutoFocusDeltaModel::GravityWindowMove(float* gravity, bool apply) {
  gravitySeen = 1;
  float g = gravityZOverride != 0 ? gravityZOverrideValue : *gravity;
  // A reading that is no number changes nothing; an accelerating module's is held to one g.
  if (std::isnan(g)) {
    return false;
  }
  g = std::clamp(g, -1.0f, 1.0f);
  *gravity = g;
  // An unchanged reading is skipped unless gravityUpdate asks for one forced pass.
  if (focusEnabled == 0 || (g == currentGravity && gravityUpdate == 0)) {
    return false;
  }
  gravityUpdate = 0;
  const float lo = dacLimitLower;
  const float m = minHWPos;
  // Interpolates from minHWPos at -1 g to dacLimitLower at +1 g: with 200 and 400, a level lens at
  // 0 g gets 300.
  gravityLimitLower =
      dacLimitLower >= minHWPos ? static_cast<uint16_t>((lo + m) / 2 + g * (lo - m) / 2) : minHWPos;
  const float u = upperHWLimit;
  const float hi = dacLimitUpper;
  // The upper end goes the same way, from dacLimitUpper at -1 g to upperHWLimit at +1 g, so the
  // window shifts as a whole.
  gravityLimitUpper = upperHWLimit >= dacLimitUpper
                          ? static_cast<uint16_t>((u + hi) / 2 + g * (u - hi) / 2)
                          : upperHWLimit;
  if (apply) {
    // Clamps the wanted target, not the present position, so the lens returns to its target once
    // the window allows it. currentDac changes only along with a write.
    const uint16_t h = GravityClamped(targetDac);
    if (h != currentDac && PowerStateGet() == 2) {
      FocusCodeWrite(ClampCode(int32_t{h} - kZeroCurrentDac), false);
      currentDac = h;
    }
  }
  return true;
}

int CAutoFocusDeltaModel::UpdateZGravity(float g, bool apply) {
  if (!GravityWindowMove(&g, apply)) {
    return 0;
  }
  // Stored after the window has moved, because GravityWindowMove compares the new reading with
  // this one.
  currentGravity = g;
  if (endStopDacOption != 0) {
    // No shift at +1 g, half of sagSpan at 0 g and all of it at -1 g; a span of -120 gives 0, -60
    // and -120.
    const float shift = (1 - g) / 2 * sagSpan;
    bzEffectiveLower = shift + apsCal.Bottom_endStop_DAC;
    bzEffectiveUpper = shift + apsCal.Top_endStop_DAC;
  } else {
    UpdateBzLimits(&bzLimitLower, &bzLimitUpper);
    bzEffectiveLower = bzLimitLower;
    bzEffectiveUpper = bzLimitUpper;
  }
  return 0;
}

void CAutoFocusDeltaModel::UpdateBzLimits(float* lo, float* hi) const {
  if (WideModule()) {
    *lo = -448;
    *hi = 896;
  } else if (TeleModule()) {
    *lo = -448;
    *hi = 960;
  }
}

void CAutoFocusDeltaModel::ApsGetGravitySag() {
  // Half the recorded sag in 1/256 micrometre, sign dropped: 40 micrometres become 20 * 256 =
  // 5120.
  const float sag = apsCal.vcmSagUm;
  gravitySag = sag == 0
                   ? kDefaultGravitySag
                   : static_cast<uint32_t>(base::SaturatingCast<int32_t>(std::fabs(sag) / 2 * 256));
}

void CAutoFocusDeltaModel::ApsGetValueAtStops(int16_t* a, int16_t* b, int16_t* c, int16_t* d) {
  *a = *b = apsCal.endstop_MI_Delta;
  *c = *d = static_cast<int16_t>(apsCal.deltaCode3);
}

void CAutoFocusDeltaModel::ApsGetCoilTemp(int* a, int* b) {
  *a = coilTemperature[0];
  *b = coilTemperature[1];
}

// Each output must have room for six floats, and is left untouched for a module that is neither
// wide nor tele.
void CAutoFocusDeltaModel::APSZulpCalibrationDataGet(float* neutral, float* macro) {
  const sApsCalData& r = apsCal;
  const float* n = nullptr;
  const float* m = nullptr;
  if (WideModule()) {
    n = &r.ois_inter_c0;
    m = &r.ois_inter_c0_M;
  } else if (TeleModule()) {
    n = &r.ois_inter_c0_Tele;
    m = &r.ois_inter_c0_M_Tele;
  } else {
    return;
  }
  // Copies six floats starting at the first coefficient, so each set must stay contiguous and in
  // order in sApsCalData.
  std::copy(n, n + 6, neutral);
  std::copy(m, m + 6, macro);
}

// Offsets.

void CAutoFocusDeltaModel::SetRecalibratedOffsetValue(int offset, bool absolute) {
  recalibrated = 1;
  if (absolute) {
    // An absolute offset leaves focusOffset alone and keeps the difference in zOffset.
    zOffset = offset - focusOffset;
    return;
  }
  // Up to 256000, one millimetre, counts as a correction and is added, so repeated calls
  // accumulate; anything larger replaces the offset. 25600 shifts it by 100 micrometres, while
  // 1075200 sets it to 4.2 mm.
  if (std::abs(offset) <= 256000) {
    focusOffset += offset;
    pflCorrection = offset;
  } else {
    focusOffset = offset;
  }
  zOffset = 0;
}

void CAutoFocusDeltaModel::RawOffsetsTake(int16_t chW, int16_t chE, float celsius, int oisX,
                                          int oisY) {
  // Keeps the readings and zeroes the neutral stabiliser position for the estimates that follow.
  // RawOffsetsApply must come after it, as that puts the saved position back.
  rawOffsetW = chW;
  rawOffsetE = chE;
  rawOffsetTemperature = celsius;
  oisInteractionOn = (oisX != 0 || oisY != 0) ? 1 : 0;
  selfInteractionOn = (apsCal.apsCalibrationOption & 1) == 0 ? 1 : 0;
  neutralOisSaved[0] = neutralOisX;
  neutralOisSaved[1] = neutralOisY;
  neutralOisX = neutralOisY = 0.0f;
}

void CAutoFocusDeltaModel::RawOffsetsApply(float u, float w, bool sysCfg) {
  oisInteractionOn = selfInteractionOn = 1;
  rawOffsetFlag = 1;
  // The offset is the new corrected reading less the reference one, in sensor units.
  endStopOffset = w - u;
  if (sysCfg) {
    sysCfgOffset = w - u;
  }
  neutralOisX = neutralOisSaved[0];
  neutralOisY = neutralOisSaved[1];
}

// Compares a fresh reading at the bottom stop with the recorded one. A temperature that is no
// number is turned away before any state changes, so no save is left without its restore.
void CAutoFocusDeltaModel::SetRecalibratedApsRawOffsetValue(int16_t chW, int16_t chE, float celsius,
                                                            int16_t code, int oisX, int oisY,
                                                            bool sysCfg) {
  if (!std::isfinite(celsius)) {
    return;
  }
  RawOffsetsTake(chW, chE, celsius, oisX, oisY);
  OffsetsSave();
  BottomStopReferenceEstimate();
  // Copied here because the second estimate overwrites tempCorrected.
  const float u = tempCorrected;
  SetAPSRaw(chW, chE, celsius);
  lastFocusCode = code;
  APSDeltaGetPosition(nullptr, oisX, oisY, 0.0f, false, true);
  RawOffsetsApply(u, tempCorrected, sysCfg);
  OffsetsRestore();
}

void CAutoFocusDeltaModel::ApsSetZOffsetEst(float z) {
  // Before a record there is no sensor scale to divide by.
  if (apsCal.APS_Lin_C1 == 0 || !std::isfinite(z)) {
    return;
  }
  // Micrometres divided by the linear slope give sensor units, the form in which the offsets are
  // held.
  oeOffset = z / apsCal.APS_Lin_C1;
  oeValid = 1;
}

void CAutoFocusDeltaModel::ApsSetZOffsetBottomStop(float z) {
  if (apsCal.APS_Lin_C1 == 0 || !std::isfinite(z)) {
    return;
  }
  // The reference stop height in micrometres. Estimated heights carry 8 fraction bits and are
  // divided by 256, whereas the face-up and face-down heights are already in micrometres.
  float b = 0.0f;
  if ((apsCal.apsCalFlag3 >> 8) == 0) {
    const bool top = model.topStopReference && apsCal.apsModeFlag1 != 0;
    b = static_cast<float>(top ? m_TopStopZLinFaceUp : bottomEndStopZeLin) / 256;
  } else if (gravitySeen != 0) {
    // Weights the two heights by gravity: face-up alone at +1 g, face-down alone at -1 g, and
    // their mean at 0 g, which is also what an unknown gravity gets.
    b = m_bottomZLinFaceUp * (currentGravity + 1) / 2 +
        m_bottomZLinFaceDown * (1 - currentGravity) / 2;
  } else {
    b = (m_bottomZLinFaceUp + m_bottomZLinFaceDown) / 2;
  }
  bescValid = 1;
  bescOffset = (z - b) / apsCal.APS_Lin_C1;
}

// Turns the sensor-unit offsets back into micrometres. Any output may be null; the last leaves out
// the share of endStopOffset that came from the system configuration.
void CAutoFocusDeltaModel::ApsGetZOffsetEstBesc(float* total, float* besc, float* withoutSysCfg) {
  const float c1 = apsCal.APS_Lin_C1;
  if (besc != nullptr) {
    *besc = bescOffset * c1;
  }
  if (total != nullptr) {
    *total = (bescOffset + endStopOffset) * c1;
  }
  if (withoutSysCfg != nullptr) {
    *withoutSysCfg = (bescOffset + endStopOffset - sysCfgOffset) * c1;
  }
}

void CAutoFocusDeltaModel::ApsGetZOffsetEst(float* a, float* b, float* c) {
  // The outside estimate counts once ApsSetZOffsetEst has accepted a value; until then the sums
  // hold the end-stop parts alone.
  const float x = oeValid != 0 ? oeOffset * apsCal.APS_Lin_C1 : 0.0f;
  float total = 0.0f;
  float besc = 0.0f;
  float without = 0.0f;
  ApsGetZOffsetEstBesc(&total, &besc, &without);
  if (a != nullptr) {
    *a = x + total;
  }
  if (b != nullptr) {
    *b = x + besc;
  }
  if (c != nullptr) {
    *c = x + without;
  }
}

}  // namespace irisk
