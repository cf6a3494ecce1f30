// The ROHM64305's position sensing: the Hall difference corrected for the stabiliser's field, the
// coil's own field and temperature, turned into a lens position by the module's cubic; the
// open-loop position of a DAC code; the calibration set-up that derives the working ranges from
// the module's record; and the optics (focal length, object distance, hyperfocal distance).
//
// The calibration set-up evaluates the estimate on the record's own readings: it loads a reading
// with SetAPSRaw and runs APSDeltaGetPosition without a bus read.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/arithmetic.h"
#include "irisk/bases/CSMBusController.h"
#include "irisk/drivers/actuators/CAutoFocusROHM64305.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"

namespace irisk {
namespace {

constexpr uint32_t kTimeout = 0x7FFFFFFF;
constexpr uint8_t kCoilVoltage = 0x0A;
// Counted in calls, not time: the coil is read again after 1000 calls that skipped it, or at once
// when a call asks for a read.
constexpr int32_t kCoilReadEvery = 1000;
constexpr float kBreakLow = 660.0f;  // the em-coupling breakpoints without calibrated stops
constexpr float kBreakHigh = 1900.0f;
// 8960 in the unit of gravitySag. GetOLTargetPosition multiplies it by (1 - gz), so turning the
// module from gz = 1 to gz = -1 adds 17920, which is 70 um in 1/256 um.
constexpr uint32_t kDefaultSag = 0x2300;
constexpr uint8_t kOptionBlend = 1 << 2;
constexpr uint8_t kOptionNoBottomDrive = 1 << 4;
constexpr uint8_t kOptionPairFlags = 1 << 6;

// Converting an out-of-range float to an integer is undefined in C++, so results of the
// polynomials and divisions go through a saturating cast instead of a plain one.
int32_t Trunc(float value) { return base::SaturatingCast<int32_t>(value); }
int32_t Trunc(double value) { return base::SaturatingCast<int32_t>(value); }

bool Finite(float value) { return std::isfinite(value); }

}  // namespace

// The result is a whole current in mA for a position in um, not a rate. Callers multiply it by
// DAC_PER_mA and add the zero code to get a DAC code.
float CAutoFocusROHM64305::PolyMaPerUm(float x) const {
  return record.aps_vcm_c0_mAum + record.aps_vcm_c1_mAum * x + record.aps_vcm_c2_mAum * x * x +
         record.aps_vcm_c3_mAum * x * x * x;
}

// The opposite direction: a whole position in um for a current in mA. The coefficients are a
// separate fit, so a round trip through both polynomials need not return the starting value.
float CAutoFocusROHM64305::PolyUmPerMa(float i) const {
  return record.aps_vcm_c0_ummA + record.aps_vcm_c1_ummA * i + record.aps_vcm_c2_ummA * i * i +
         record.aps_vcm_c3_ummA * i * i * i;
}

// Derivative of PolyUmPerMa, in um per mA. It must change together with that cubic, because
// GetOLTargetPosition uses it to continue the curve in a straight line beyond the linear range.
float CAutoFocusROHM64305::PolyUmPerMaSlope(float i) const {
  return record.aps_vcm_c1_ummA + 2 * record.aps_vcm_c2_ummA * i +
         3 * record.aps_vcm_c3_ummA * i * i;
}

// With read false the Hall bytes stay as last filled, by a bus read or by SetAPSRaw, and are only
// decoded. The coil has its own cadence and is still read from the bus once the call count is
// reached. *coilRes is written only on a call that reads the coil; otherwise the caller's variable
// keeps its value.
void CAutoFocusROHM64305::ApsGetRawSensorMeasurement(int16_t* s1, int16_t* s2, int* coilRes,
                                                     bool read) {
  if (coilReadCount >= kCoilReadEvery || read) {
    coilReadCount = 0;
    const uint8_t reg = kCoilVoltage;
    uint8_t bytes[2] = {};
    busController->Read(kAddress, &reg, 1, bytes, sizeof bytes, kTimeout);
    const int16_t n = static_cast<int16_t>(bytes[0] << 8 | bytes[1]);
    // A reading of 1365 gives 1365 * 1.2 / 4095 = 0.4, and then 0.4 * 3 / 1.9138 * 1000 = 627,
    // held in 1/65536 steps. The largest 16-bit magnitude, 32768, gives about 986 million, which
    // still fits an int32.
    const float u = static_cast<float>(std::fabs(n * 1.2 / 4095));
    const float resistance = static_cast<float>(static_cast<double>(u * 3) / 1.9138 * 1000 * 65536);
    coilResistance = Trunc(resistance);
    if (coilRes != nullptr) {
      *coilRes = coilResistance;
    }
    // The reference is stored in 1/256 steps, hence the factor 256 to reach the same scale as the
    // measured value. A resistance 10 % above the reference gives 0.1 / 0.004 = 25 degrees above
    // coil_init_temp, in 1/65536 degree. Without a positive reference there is nothing to divide
    // by and the temperature reads 0.
    if (record.coil_res > 0 && record.coil_init_temp > 0) {
      const float r0 = 256.0f * static_cast<float>(record.coil_res);
      coilTemperature =
          Trunc((resistance - r0) / r0 / 0.004f * 65536 + 256.0f * record.coil_init_temp);
    } else {
      coilTemperature = 0;
    }
  } else {
    ++coilReadCount;
  }
  if (read) {
    busController->Read(kHallAddress, nullptr, 0, hallBuffer, sizeof hallBuffer, kTimeout);
  }
  if (s1 != nullptr) {
    *s1 = static_cast<int16_t>(hallBuffer[0] << 8 | hallBuffer[1]);
  }
  if (s2 != nullptr) {
    *s2 = static_cast<int16_t>(hallBuffer[2] << 8 | hallBuffer[3]);
  }
}

// Fills the same hallBuffer that APSDeltaGetPosition decodes when called with read false, so the
// bytes must have arrived before that call for the estimate to use the new reading.
void CAutoFocusROHM64305::APSTriggerPositionRead() {
  busController->ReadAsync(kHallAddress, nullptr, 0, hallBuffer, sizeof hallBuffer,
                           asyncReadSemaphore, kTimeout);
}

// Writes the bytes in the order ApsGetRawSensorMeasurement decodes them, high byte first; -2
// becomes FF FE. The values replace the live reading and temperature and stay in force until
// something overwrites them, so ApsGetEFL sees this temperature too.
void CAutoFocusROHM64305::SetAPSRaw(int16_t s1, int16_t s2, float celsius) {
  hallBuffer[0] = static_cast<uint8_t>(static_cast<uint16_t>(s1) >> 8);
  hallBuffer[1] = static_cast<uint8_t>(s1);
  hallBuffer[2] = static_cast<uint8_t>(static_cast<uint16_t>(s2) >> 8);
  hallBuffer[3] = static_cast<uint8_t>(s2);
  sensorTemperature = celsius;
}

void CAutoFocusROHM64305::ApsGetCoilTemp(int* resistance, int* temperature) {
  if (resistance != nullptr) {
    *resistance = coilResistance;
  }
  if (temperature != nullptr) {
    *temperature = coilTemperature;
  }
}

// The index runs over fields of the record as if they were an array, so c0 to c5 and their _M
// counterparts must stay adjacent and in order. Index 0 is left out here: ApsGetNeutralPosition
// uses c0 as a reading of its own.
float CAutoFocusROHM64305::APSDeltaGetOisInterOffset(float x, float y) {
  const float* c = &record.ois_inter_c0;
  const float* m = &record.ois_inter_c0_M;
  float k[6];
  for (int i = 1; i <= 5; ++i) {
    // Linear blend between the two sets: with c = 2, m = 4 and oisBlend = 0.25 the coefficient is
    // 2.5. The b1 and b2 terms below are not blended.
    k[i] =
        (record.apsCalibrationOption & kOptionBlend) != 0 ? c[i] + oisBlend * (m[i] - c[i]) : c[i];
  }
  lastBTerm = record.ois_inter_b1 * b1 + record.ois_inter_b2 * b2;
  return k[1] * x + k[2] * x * x + k[3] * y + k[4] * x * y + k[5] * y * y + lastBTerm;
}

// Fixed-point counterpart of APSDeltaGetOisInterOffset: linear coefficients are in 1/256 and the
// others in 1/32768, so c1 = 256 means a factor of 1.0. The B1 and B2 terms come from a alone, and
// lastBTerm is left as it was.
float CAutoFocusROHM64305::APSGetOisInterOffset(const sApsTorviCalData& a,
                                                const sApsTorviCalData& b, float x, float y, float,
                                                float) {
  const int16_t from[5] = {a.c1, a.c2, a.c3, a.c4, a.c5};
  const int16_t to[5] = {b.c1, b.c2, b.c3, b.c4, b.c5};
  float w[5];
  // The whole option byte is compared here, not a single bit as in the delta variant. A blended
  // coefficient is cut back to a whole int16 step before it is scaled.
  const bool blend = record.apsCalibrationOption == 0xFD || record.apsCalibrationOption == 0xF8;
  for (int i = 0; i < 5; ++i) {
    w[i] =
        blend
            ? static_cast<int16_t>(Trunc(from[i] + oisBlend * static_cast<float>(to[i] - from[i])))
            : from[i];
  }
  constexpr float kQ8 = 1.0f / 256;
  constexpr float kQ15 = 1.0f / 32768;
  return kQ8 * w[0] * x + kQ15 * w[1] * x * x + kQ8 * w[2] * y + kQ15 * w[3] * x * y +
         kQ15 * w[4] * y * y + kQ15 * a.B1 * b1 + kQ15 * a.B2 * b2;
}

void CAutoFocusROHM64305::APSSetB1B2(int16_t first, int16_t second) {
  b1 = first;
  b2 = second;
}

// Gives n up to lo, p from hi on, and a linear mix between: with 660 and 1900, code 1280 lies
// halfway and gets the mean of both. The two early returns also keep the division away from hi ==
// lo.
float CAutoFocusROHM64305::CouplingSlope(float dac, float lo, float hi) const {
  const float p = record.Bz_emCoupling_p_Delta;
  const float n = record.Bz_emCoupling_n_Delta;
  if (dac <= lo) {
    return n;
  }
  if (dac >= hi) {
    return p;
  }
  const float t = (dac - lo) / (hi - lo);
  // std::clamp needs its bounds in ascending order, and either slope may be the larger one, hence
  // the min and max.
  return std::clamp(t * p + (1 - t) * n, std::min(p, n), std::max(p, n));
}

// Works from the fixed breakpoints, so neither calibrated stops nor tilt affect it;
// APSDeltaGetPosition uses row 1 of the breakpoint table instead.
float CAutoFocusROHM64305::ApsBzCorrection(float dac) {
  return (dac - kDacZero) * CouplingSlope(dac, kBreakLow, kBreakHigh);
}

// Row 0 is built on the fixed breakpoints, row 1 on the calibrated stops where they are non-zero.
// Row 1 is the one the estimate reads.
void CAutoFocusROHM64305::BreakpointsReset(float gz) {
  breakpoints[0][0] = breakpoints[1][0] = kBreakLow;
  breakpoints[0][1] = breakpoints[1][1] = kBreakHigh;
  if (breakpointFlag == 0) {
    return;
  }
  // The shift is 0 at gz = 1, half of gravitySagDac at gz = 0 and all of it at gz = -1. It relies
  // on APSCalibrationDataSet having derived gravitySagDac.
  const float w = (1 - gz) * 0.5f * gravitySagDac;
  breakpoints[0][0] = kBreakLow + w;
  breakpoints[0][1] = kBreakHigh + w;
  breakpoints[1][0] = w + (record.Bottom_endStop_DAC != 0 ? record.Bottom_endStop_DAC : kBreakLow);
  breakpoints[1][1] = w + (record.Top_endStop_DAC != 0 ? record.Top_endStop_DAC : kBreakHigh);
}

// Estimates the lens position in two passes: the Hall value is freed of its offsets and turned
// into a rough position, that position sets the size of the remaining temperature correction, and
// the cubic runs again on the corrected value. The OIS shifts come in 1/256 units. Besides *z, the
// call refreshes the members that Evaluate's callers and APSInternalDataGet read.
void CAutoFocusROHM64305::APSDeltaGetPosition(int* z, int oisX, int oisY, float coupling, bool read,
                                              bool) {
  int olPosition = 0;
  GetOLTargetPosition(lastDacWritten, &olPosition, currentGravityZ);
  int16_t s1 = 0;
  int16_t s2 = 0;
  ApsGetRawSensorMeasurement(&s1, &s2, nullptr, read);
  const float o = oisInteraction != 0 ? APSDeltaGetOisInterOffset(static_cast<float>(oisX) / 256,
                                                                  static_cast<float>(oisY) / 256)
                                      : 0.0f;
  float b = 0.0f;
  float u = 0.0f;
  if (bzCompensation != 0) {
    const float d = lastDacWritten;
    b = CouplingSlope(d, breakpoints[1][0], breakpoints[1][1]) * (d - kDacZero);
    u = record.UT_AF_emCOupling_Delta * coupling;
  }
  const float t = sensorTemperature - record.ApsInitialTemp_Delta;
  // All terms are in Hall units; secondZOffset is a position and is divided by APS_Lin_C1 to
  // match. Because the difference is halved, the calibration code loads twice a recorded reading
  // as s1 and 0 as s2.
  const float v = static_cast<float>(s1 - s2) * 0.5f - o - b - endStopOffset - u -
                  secondZOffset / record.APS_Lin_C1 - t * record.beta_Delta -
                  t * t * record.d2_Delta;
  const float c0 = record.APS_Delta_C0;
  const float c1 = record.APS_Delta_C1;
  const float c2 = record.APS_Delta_C2;
  const float c3 = record.APS_Delta_C3;
  float z0 = c0 + c1 * v + c2 * v * v + c3 * v * v * v;
  // A top stop of 0 means the record has no stops. The clamp limits only the rough position fed to
  // the fifth-order polynomial below; the final measuredPosition is not clamped.
  if (record.aps_topEndStop_zPos != 0.0f) {
    z0 = std::clamp(z0, record.aps_bottomEndStop_zPos, record.aps_topEndStop_zPos);
  }
  const float c = record.APS_Delta_A1 * z0 + record.APS_Delta_A2 * z0 * z0 +
                  record.APS_Delta_A3 * z0 * z0 * z0 + record.APS_Delta_A4 * z0 * z0 * z0 * z0 +
                  record.APS_Delta_A5 * z0 * z0 * z0 * z0 * z0;
  // The correction grows with both temperature difference and position. At the calibration
  // temperature t is 0, so corrected equals v.
  const float corrected = v - c * t * record.rho_Delta;
  lastCorrected = corrected;
  const float vc = corrected;
  measuredPosition = Trunc((c0 + c1 * vc + c2 * vc * vc + c3 * vc * vc * vc) * 256);
  if (z != nullptr) {
    *z = measuredPosition;
  }
  // zOffsetEstimate is already in Hall units, see ApsSetZOffsetEst. The linear position subtracts
  // it only if applyEstimate is set, secondOrder in either case, and measuredPosition does not use
  // it.
  const float w = applyEstimate != 0 ? corrected - zOffsetEstimate : corrected;
  linearPosition = Trunc((record.APS_Lin_C0 + record.APS_Lin_C1 * w) * 256);
  const float y = corrected - zOffsetEstimate;
  secondOrder = Trunc((c0 + c1 * y + c2 * y * y) * 256);
  olExpected = olPosition;
  estimateDac = lastDacWritten;
  lastOisOffset = o;
  lastEmOffset = b;
  lastCouplingOffset = u;
  lastCompensated = v;
  // Slots 6 and 7 are not filled here, and APSInternalDataGet skips them. Slots 2 and 3 repeat the
  // results of the latest optics conversions, not of this measurement.
  meta[0] = Trunc(o * 256);
  meta[1] = Trunc(lastBTerm * 256);
  meta[2] = lastObjectDistance;
  meta[3] = lastOpticalPosition;
  meta[4] = linearPosition;
  meta[5] = olExpected;
  meta[8] = Trunc(v * 256);
  meta[9] = 0;
  meta[10] = Trunc(zOffsetEstimate * record.APS_Lin_C1 * 256);
  meta[11] = 0;
  meta[12] = Trunc(b * 256);
  meta[13] = Trunc(u * 256);
}

// Predicts the position in 1/256 um from the DAC code alone. Inside the linear range the cubic
// applies; outside, the curve goes on along its tangent at the edge, starting from the edge values
// that APSCalibrationDataSet caches. It also sets regionFlag, even when z is null.
void CAutoFocusROHM64305::GetOLTargetPosition(int16_t dac, int* z, float gz) {
  const float lo = linearDacBottom;
  const float hi = linearDacTop;
  const float d = dac;
  float position;
  if (d > hi) {
    const float iHigh = (hi - kDacZero) / DAC_PER_mA;
    position = zAtLinearTop + (d - hi) / DAC_PER_mA * PolyUmPerMaSlope(iHigh) * 256;
  } else if (d < lo) {
    const float iLow = (lo - kDacZero) / DAC_PER_mA;
    position = zAtLinearBottom + (d - lo) / DAC_PER_mA * PolyUmPerMaSlope(iLow) * 256;
  } else {
    position = PolyUmPerMa((d - kDacZero) / DAC_PER_mA) * 256;
  }
  // Sag adds nothing at gz = 1 and twice gravitySag at gz = -1: a stored 6400 adds 12800, or 50
  // um.
  int32_t p = Trunc((1 - gz) * static_cast<float>(gravitySag)) + Trunc(position);
  if (record.aps_topEndStop_zPos != 0.0f) {
    p = std::max(Trunc(record.aps_bottomEndStop_zPos * 256),
                 std::min(Trunc(record.aps_topEndStop_zPos * 256), p));
  }
  // Non-zero only if the tilt-shifted code lies in the linear range and the position is at or
  // below the middle of the two laser positions. The value then tells the tilt: 1 from gz = -0.25
  // upwards, 2 below it.
  regionFlag = 0;
  const float shifted = d + (1 - gz) * -0.5f * gravitySagDac;
  if (shifted >= lo && shifted <= hi &&
      static_cast<float>(p) <=
          static_cast<float>(record.linear_zLaser_TopLin + record.linear_zLaser_BottomLin) * 0.5f) {
    regionFlag = gz >= -0.25f ? 1 : 2;
  }
  if (z != nullptr) {
    *z = p;
  }
}

// Runs the estimate on the bytes already in hallBuffer, with no OIS shift and no coupling. Callers
// also rely on what it leaves behind: ApsCalculateLinearRange reads linearPosition, not the
// returned value.
int CAutoFocusROHM64305::Evaluate() {
  int z = 0;
  APSDeltaGetPosition(&z, 0, 0, 0.0f, false, false);
  return z;
}

bool CAutoFocusROHM64305::RecordUsable(const sApsCalData& r) {
  // The divisors of the estimate and of every position-to-DAC conversion, and the terms that
  // reach the chip's codes: one that is zero or no number would make a code out of a non-number.
  const float divisors[] = {r.vcmSensitivity, r.APS_Lin_C1};
  // The finite test is needed beside the zero test because a NaN compares unequal to 0 and would
  // pass.
  for (const float divisor : divisors) {
    if (divisor == 0.0f || !Finite(divisor)) {
      return false;
    }
  }
  const float terms[] = {r.APS_Delta_C0,
                         r.APS_Delta_C1,
                         r.APS_Delta_C2,
                         r.APS_Delta_C3,
                         r.APS_Delta_A1,
                         r.APS_Delta_A2,
                         r.APS_Delta_A3,
                         r.APS_Delta_A4,
                         r.APS_Delta_A5,
                         r.beta_Delta,
                         r.d2_Delta,
                         r.rho_Delta,
                         r.ApsInitialTemp_Delta,
                         r.APS_Lin_C0,
                         r.EFL_Model_Temp_COE,
                         r.aps_vcm_c0_mAum,
                         r.aps_vcm_c1_mAum,
                         r.aps_vcm_c2_mAum,
                         r.aps_vcm_c3_mAum,
                         r.aps_vcm_c0_ummA,
                         r.aps_vcm_c1_ummA,
                         r.aps_vcm_c2_ummA,
                         r.aps_vcm_c3_ummA,
                         r.Bz_emCoupling_p_Delta,
                         r.Bz_emCoupling_n_Delta,
                         r.aps_topEndStop_zPos,
                         r.aps_bottomEndStop_zPos,
                         r.apsControllerParam,
                         r.vcmSagUm};
  for (const float term : terms) {
    if (!Finite(term)) {
      return false;
    }
  }
  // A focal length of 0 is no divisor here: the module's nominal one stands in for it.
  return true;
}

// The order of steps matters: later steps use members set by earlier ones, and several helpers
// switch bzCompensation and oisInteraction. The record's readings overwrite the Hall buffer and
// sensorTemperature on the way. A refused record returns before anything is copied, so the
// previous calibration stays in force.
void CAutoFocusROHM64305::APSCalibrationDataSet(const sApsCalData* incoming) {
  if (incoming == nullptr || !RecordUsable(*incoming)) {
    VRM_ERROR("%s: calibration refused: a divisor is zero or no number\n", Name());
    return;
  }
  std::memcpy(&record, incoming, sizeof record);
  recordSet = 1;
  // The two factors are reciprocals and must change together. They have to be set before the first
  // conversion between current and code below.
  if (record.cameraBuild < 0x30) {
    DAC_PER_mA = 8.3551016f;
    mA_PER_DAC = 0.11968735f;
  }
  const float savedEstimate = zOffsetEstimate;
  const float savedSecond = secondZOffset;
  const float savedEndStop = endStopOffset;
  // The running offsets are cleared so that the record's readings are evaluated on their own.
  // endStopOffset comes back before the bottom stop is evaluated, the other two at the very end.
  zOffsetEstimate = secondZOffset = endStopOffset = 0.0f;
  afeGainReg = record.afeGainReg;
  apsCurrentBiasReg = record.apsCurrentBiasReg;
  afeOffsetReg = record.afeOffsetReg;
  afeOffsetRegC = record.afeOffsetRegC;
  tempCoefficient = record.EFL_Model_Temp_COE;
  // Set when the two lowest bits are equal: 00 and 11 give 1, 01 and 10 give 0. The pair option
  // below overrides this.
  optionFlags[0] = (record.apsCalByte3 & 1) == ((record.apsCalByte3 >> 1) & 1) ? 1 : 0;
  if ((record.apsCalibrationOption & kOptionPairFlags) != 0) {
    optionFlags[0] = optionFlags[1] = 1;
  }
  APSGetFocusOffset();
  updateAFDACLimits();
  peakInfDown = record.infdPeak;
  peakMacroUp = record.mcupPeak;
  infDown = deltaInfMax;
  macroUp = deltaMacMax;
  afSensitivity = record.vcmSensitivity;
  dacToCurrent = 0.13678554f;
  sfrChartDistanceInf = record.chartDistanceA != 0.0f ? record.chartDistanceA : 7800.0f;
  sfrChartDistanceMacro = record.chartDistanceB != 0.0f ? record.chartDistanceB : 400.0f;

  // The recorded codes count only as a pair; if either is 0, both are computed from positions. A
  // current of 10 mA at 8.3551016 codes per mA gives 83.55 + 1024, cut to 1107.
  if (record.linear_Top_Delta_DAC != 0 && record.linear_Bottom_Delta_DAC != 0) {
    linearDacTop = static_cast<uint16_t>(record.linear_Top_Delta_DAC);
    linearDacBottom = static_cast<uint16_t>(record.linear_Bottom_Delta_DAC);
  } else {
    linearDacBottom = static_cast<uint16_t>(
        Trunc(DAC_PER_mA * PolyMaPerUm(static_cast<float>(linearBottom) / 256) + 1024));
    linearDacTop = static_cast<uint16_t>(
        Trunc(DAC_PER_mA * PolyMaPerUm(static_cast<float>(linearTop) / 256) + 1024));
  }
  // Edge values for the tangents in GetOLTargetPosition; they must be in place before the three
  // calls below.
  zAtLinearTop = PolyUmPerMa((linearDacTop - kDacZero) / DAC_PER_mA) * 256;
  zAtLinearBottom = PolyUmPerMa((linearDacBottom - kDacZero) / DAC_PER_mA) * 256;

  int a = 0;
  int b = 0;
  int c = 0;
  GetOLTargetPosition(static_cast<int16_t>(deltaInfMax), &a, 1.0f);
  GetOLTargetPosition(static_cast<int16_t>(record.mcupPeak), &b, 1.0f);
  GetOLTargetPosition(static_cast<int16_t>(record.infdPeak), &c, -1.0f);
  // 6400 is 25 um in 1/256 um, added beyond each end of the travel. Where stops are known, the
  // ends are also held 10 um below the top stop and 15 um above the bottom one.
  linearEnds[0] = b + 6400;
  linearEnds[1] = std::min(a, c) - 6400;
  if (record.aps_topEndStop_zPos != 0.0f) {
    linearEnds[0] = std::min(b + 6400, Trunc((record.aps_topEndStop_zPos - 10) * 256));
    linearEnds[1] =
        std::max(std::min(a, c) - 6400, Trunc((record.aps_bottomEndStop_zPos + 15) * 256));
  }

  float zEb = 0;
  float zEt = 0;
  ApsCalculateLinearRange(&zEb, &zEt, &slopeBottom, &slopeTop);
  // Caps the lower point at 45 um (11520 / 256).
  zLinBottom = std::min(zLinBottom, 11520);
  const float sb = slopeBottom;
  const float st = slopeTop;
  if (record.linear_zLaser_BottomLin != 0 && record.linear_zLaser_TopLin != 0) {
    // The margins are scaled by the slopes, which convert laser distance into the scale of the
    // linear estimate. The lower end reaches 25 um further down but stays at least 15 um above the
    // stop's estimate; for builds below 0x40 the upper end stays 10 um below its stop.
    linearBottom = Trunc(std::max(static_cast<float>(zLinBottom) - 6400 * sb, zEb + 3840 * sb));
    float top = static_cast<float>(zLinTop) + 6400 * st;
    if (record.cameraBuild < 0x40) {
      top = std::min(top, zEt - 2560 * st);
    }
    linearTop = Trunc(top);
  } else {
    linearBottom = Trunc(static_cast<float>(zLinBottom) - 6400 * sb);
    linearTop = Trunc(static_cast<float>(zLinTop) + 6400 * st);
  }

  // ApsCalculateLinearRange leaves both corrections on, so they are switched off again for the
  // neutral readings.
  bzCompensation = oisInteraction = 0;
  ApsGetNeutralPosition();
  endStopOffset = savedEndStop;
  SetAPSRaw(static_cast<int16_t>(2 * record.endstop_MI_Delta), 0, record.endstop_APS_Delta_temp);
  // With the option bit clear, the mean of the two reference codes is set before Evaluate and the
  // coil's field is compensated. With the bit set, the reading is evaluated without that term.
  if ((record.apsCalibrationOption & kOptionNoBottomDrive) == 0) {
    bzCompensation = 1;
    ApsSetRawActuatorValueManual(
        static_cast<int16_t>((record.bottomRefCodeA + record.bottomRefCodeB) / 2));
  } else {
    bzCompensation = 0;
  }
  bottomEndStop = Evaluate();
  bzCompensation = oisInteraction = 1;
  ApsGetGravitySag();
  // The evaluations above left both members at calibration readings; the neutral position is the
  // starting value instead.
  measuredPosition = linearPosition = static_cast<int32_t>(neutralPosition);

  // Same table as BreakpointsReset gives at gz = 1, where the shift is 0; gravitySagDac for this
  // record is derived only below.
  breakpoints[0][0] = breakpoints[1][0] = kBreakLow;
  breakpoints[0][1] = breakpoints[1][1] = kBreakHigh;
  if (breakpointFlag != 0) {
    if (record.Bottom_endStop_DAC != 0) {
      breakpoints[1][0] = record.Bottom_endStop_DAC;
    }
    if (record.Top_endStop_DAC != 0) {
      breakpoints[1][1] = record.Top_endStop_DAC;
    }
  }
  const float n = static_cast<float>(neutralPosition) / 256;
  // gravitySag is in 1/128 um, so this is the full sag in um.
  const float s = static_cast<float>(gravitySag) / 128;
  // PolyMaPerUm without its constant, which would cancel in the difference below.
  const auto q = [&](float x) {
    return record.aps_vcm_c1_mAum * x + record.aps_vcm_c2_mAum * x * x +
           record.aps_vcm_c3_mAum * x * x * x;
  };
  // With c1 = 0.2 mA/um as the only coefficient, a 70 um sag needs 14 mA, giving about -117 codes.
  gravitySagDac = -DAC_PER_mA * (q(n + s) - q(n));
  velocity = {};
  zOffsetEstimate = savedEstimate;
  secondZOffset = savedSecond;
}

// Evaluates four recorded readings with both corrections off and switches them on again before
// returning. The first two set zLinBottom and zLinTop, the others give the estimates at the stops.
// All four pointers are written without a check, so none may be null.
void CAutoFocusROHM64305::ApsCalculateLinearRange(float* zEb, float* zEt, float* sb, float* st) {
  bzCompensation = oisInteraction = 0;
  const auto at = [&](uint16_t reading, float celsius, int32_t* estimate) {
    SetAPSRaw(static_cast<int16_t>(2 * static_cast<int16_t>(reading)), 0, celsius);
    const int z = Evaluate();
    if (estimate != nullptr) {
      *estimate = z;
    }
    return linearPosition;
  };
  zLinBottom = at(record.deltaCode1, record.deltaTemp1, &zApsBottom);
  zLinTop = at(record.deltaCode2, record.deltaTemp2, &zApsTop);
  *zEb = static_cast<float>(
      at(static_cast<uint16_t>(record.endstop_MI_Delta), record.endstop_APS_Delta_temp, nullptr));
  *zEt = static_cast<float>(at(record.deltaCode3, record.deltaTemp3, nullptr));
  *sb = *st = 1.0f;
  const float bottomStop = 256 * record.aps_bottomEndStop_zPos;
  const float topStop = 256 * record.aps_topEndStop_zPos;
  // The slope is estimate distance over laser distance between the linear point and the stop: 3000
  // over 2500 gives 1.2. The conditions keep the divisor positive; if they fail, the slope stays
  // 1.
  if (record.linear_zLaser_BottomLin != 0 &&
      static_cast<float>(record.linear_zLaser_BottomLin) > bottomStop &&
      *zEb <= static_cast<float>(zLinBottom) && *zEb != static_cast<float>(zLinBottom)) {
    *sb = std::clamp((static_cast<float>(zLinBottom) - *zEb) /
                         (static_cast<float>(record.linear_zLaser_BottomLin) - bottomStop),
                     0.0f, 2.0f);
  }
  // Here both differences are negative, so the ratio is positive again.
  if (record.linear_zLaser_TopLin != 0 &&
      static_cast<float>(record.linear_zLaser_TopLin) < topStop &&
      static_cast<float>(zLinTop) < *zEt) {
    *st = std::clamp((static_cast<float>(zLinTop) - *zEt) /
                         (static_cast<float>(record.linear_zLaser_TopLin) - topStop),
                     0.0f, 2.0f);
  }
  bzCompensation = oisInteraction = 1;
}

void CAutoFocusROHM64305::ApsGetNeutralPosition() {
  // Loading the calibration temperature itself makes t zero, which removes every temperature term
  // from the estimate.
  SetAPSRaw(static_cast<int16_t>(Trunc(2 * record.ois_inter_c0)), 0, record.ApsInitialTemp_Delta);
  dualHeightN = Evaluate();
  SetAPSRaw(static_cast<int16_t>(Trunc(2 * record.ois_inter_c0_M)), 0, record.ApsInitialTemp_Delta);
  dualHeightM = Evaluate();
  neutralPosition = static_cast<uint32_t>(
      record.pAps_B_zPos != 0.0f ? Trunc(256 * record.pAps_B_zPos) : dualHeightN);
  // Without a fitted curve, a straight line through the neutral position with the coil's
  // sensitivity takes its place. It is written into the record, so APSCalibrationDataGet returns
  // the filled-in values.
  if (record.aps_vcm_c0_ummA == 0.0f && record.aps_vcm_c1_ummA == 0.0f) {
    record.aps_vcm_c0_ummA = static_cast<float>(static_cast<int32_t>(neutralPosition)) / 256;
    record.aps_vcm_c1_ummA = record.vcmSensitivity;
  }
}

void CAutoFocusROHM64305::APSCalibrationDataGet(sApsCalData* out) {
  if (out != nullptr) {
    std::memcpy(out, &record, sizeof record);
  }
}

void CAutoFocusROHM64305::ApsGetGravitySag() {
  // The sign is dropped. A sag of 0, or one below 1/128 um, truncates to 0 and selects the
  // default.
  const int32_t sag = Trunc(std::fabs(record.vcmSagUm) * 128);
  gravitySag = sag != 0 ? static_cast<uint32_t>(sag) : kDefaultSag;
}

// Averages, over four chart distances, the gap between the thin-lens image distance and the
// recorded position. With f = 4 mm and a chart at 400 mm, 1 / (1/4 - 1/400) is 4.0404 mm, or
// 4040.4 um. The four distances and the four positions must each stay adjacent in the record.
void CAutoFocusROHM64305::APSGetFocusOffset() {
  pfl = 0;
  const double f = static_cast<double>(record.EFL) / 65536;
  const float* distances = &record.apsFixedLimit0;
  const float* positions = &record.apsChartValue0;
  double sum = 0;
  for (int i = 0; i < 4; ++i) {
    sum += (1000 / (1 / f - 1 / static_cast<double>(distances[i])) - positions[i]) * 256;
  }
  const int32_t offset = Trunc(0.25 * sum);
  // The coil's field is compensated for this one evaluation only; the flag is left at 0
  // afterwards.
  bzCompensation = 1;
  focusOffset = pflOffset = offset;
  ApsSetRawActuatorValueManual(static_cast<int16_t>(minHWPos));
  SetAPSRaw(static_cast<int16_t>(2 * record.eflDeltaCode), 0, record.PFL_Temp_Delta);
  const int z = Evaluate();
  bzCompensation = 0;
  pflOffsetNvm = offset;
  infinityFocus = z;
}

// Focal length in 1/65536 mm, shifted by the coefficient in um per degree: 10 degrees at 0.5 add
// 327.68, so 262144 becomes 262471.
uint32_t CAutoFocusROHM64305::ApsGetEFL() {
  return static_cast<uint32_t>(
      Trunc((sensorTemperature - record.EFL_Temp_Delta) * tempCoefficient * 65536 / 1000 +
            static_cast<float>(record.EFL)));
}

// In 1/65536 mm, the fallbacks are 6.0, 6.6 and 4.0 mm.
uint32_t CAutoFocusROHM64305::GetNominalEFL() {
  if (record.EFL != 0) {
    return static_cast<uint32_t>(record.EFL);
  }
  if (record.cameraModule == 24) {
    return 393216;
  }
  return record.cameraModule == 26 ? 432537 : 262144;
}

void CAutoFocusROHM64305::GetHyperFocalObjectDistance(int efl, float* k, int* distance) {
  float nc = 0.004392f;
  if (record.cameraModule == 24) {
    nc = 2.4f * 0.002f;
  } else if (record.cameraModule == 26) {
    nc = 2.8f * 0.002f;
  }
  const float f = static_cast<float>(efl) / 65536;
  if (k != nullptr) {
    *k = nc;
  }
  // f + f * f / nc is in mm and the factor 0.1 makes it cm, cut to whole cm before the shift to
  // 1/256. With f = 4 and nc = 0.004392 that is 364, stored as 93184.
  if (distance != nullptr) {
    *distance = static_cast<int>(static_cast<uint32_t>(Trunc((f + f * f / nc) * 0.1f)) << 8);
  }
}

// Solves the thin-lens equation for the object side. The position is the image distance in 1/65536
// mm, as APSGetOpticalFocusPosition returns it, and the result is in 1/256 cm. With f = 4 mm, a
// position of 264792 (4.0404 mm) gives about 10240, or 40 cm. A position short of the focal length
// gives a negative distance.
int CAutoFocusROHM64305::APSGetObjectDistance(int position) {
  const float e = static_cast<float>(ApsGetEFL());
  const float x = 256 / e - 256 / static_cast<float>(position);
  int32_t distance;
  // Near infinity the result is held at 0.1 / 1e-8 = 10000000 with the sign of x; exact equality
  // gives the largest int.
  if (x > 0 && x < 1e-8f) {
    distance = 10000000;
  } else if (x < 0 && x > -1e-8f) {
    distance = -10000000;
  } else if (x == 0) {
    distance = 2147483647;
  } else {
    distance = Trunc(0.1f / x);
  }
  lastObjectDistance = distance;
  return distance;
}

// The argument enters as a reciprocal, so 0 means infinity and larger values mean nearer objects.
// With f = 4 mm, 0 gives 65536000 / 64 = 1024000, which is 4000 um in 1/256 um, and 419430 (40 cm)
// gives about 1034343, each less pflOffset.
int CAutoFocusROHM64305::APSGetPositionFromObjectDistance(int distance) {
  const float e = static_cast<float>(ApsGetEFL()) / 65536;
  return Trunc(65536000 / (256 / e + (static_cast<float>(distance) / 65536) / -10)) - pflOffset;
}

// Turns a lens position in 1/256 um into an image distance in 1/65536 mm: a sum of 1034343 becomes
// 264791. The stored copy feeds meta[3] and ApsGetDDF.
int CAutoFocusROHM64305::APSGetOpticalFocusPosition(int di) {
  lastOpticalPosition = Trunc(static_cast<float>(focusOffset + di) * 256 * 0.001f);
  return lastOpticalPosition;
}

// Reverses APSGetOpticalFocusPosition. One step of di is about 3.9 steps of the result, so a round
// trip does not restore every value.
int CAutoFocusROHM64305::APSGetZEstimateFromDi(int di) {
  return Trunc(static_cast<float>(
                   Trunc(static_cast<float>(di) / 256 * 1000 - static_cast<float>(focusOffset))) +
               0.5f);
}

// Builds below 0x40, except 0x30, use a line through the measured position. The others convert the
// last optical position to 1/256 um, so APSGetOpticalFocusPosition must have run for the current
// lens position first.
uint32_t CAutoFocusROHM64305::ApsGetDDF() {
  if (record.cameraBuild < 0x40 && record.cameraBuild != 0x30) {
    return static_cast<uint32_t>(
        Trunc(record.dynamicDistortionFactor_m * static_cast<float>(measuredPosition) * 1000 +
              record.dynamicDistortionFactor_b * 1000 * 256));
  }
  return static_cast<uint32_t>(lastOpticalPosition * 1000 / 256);
}

void CAutoFocusROHM64305::APSInternalDataGet(CAutoFocusApsMetaDataSample* sample) {
  if (sample == nullptr) {
    return;
  }
  for (int i = 0; i < 14; ++i) {
    // The estimate does not fill these two slots, so the caller's own values in them are kept.
    if (i != 6 && i != 7) {
      sample->words[i] = meta[i];
    }
  }
}

void CAutoFocusROHM64305::APSGainGet(float* gain) {
  if (gain != nullptr) {
    *gain = mA_PER_DAC * record.vcmHigherPrecision;
  }
}

void CAutoFocusROHM64305::ApsSetZOffsetEst(float z) {
  // Stored in Hall units, as the estimate subtracts it before applying the polynomials: 10 um at a
  // slope of 0.05 um per unit becomes 200. A usable record must be loaded first, since APS_Lin_C1
  // is the divisor.
  zOffsetEstimate = z / record.APS_Lin_C1;
  vrm::CLogger::Print("%s zOffsetEst = %f\n", "ApsSetZOffsetEst",
                      static_cast<double>(zOffsetEstimate));
}

}  // namespace irisk
