// The AD5843's run-time focus model: the height from the focus pair of the status frame with its
// stabiliser, coil and cross-drive corrections, the open-loop, velocity and closed-loop moves with
// their slope limits and the optional gravity window, the learned end-stop clamp on the target
// itself, the optics of its modules and the metadata sample.

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>

#include "base/arithmetic.h"
#include "irisk/drivers/actuators/CAutoFocusAD5843.h"
#include "irisk/records/lens_control.h"

namespace irisk {
namespace {

// Turns Hall readings into a lens height, and wanted heights or loop outputs into drive codes. An
// estimate leaves its results in shared members: the closed-loop and velocity code reads
// linearisedPosition, and the maintain step also reads olExpectedPosition, so an estimate has to
// run before them for their feedback to be current. Three of the moves pick a slope and hand a raw
// code to MoveCodeWrite, which limits and sends it, while the maintain step sends its own. Heights
// carry 8 fraction bits, hence the many factors of 256.
int32_t Truncated(double value) { return base::SaturatingCast<int32_t>(value); }
int32_t Fixed8(double value) { return base::SaturatingCast<int32_t>(value * 256); }

}  // namespace

// The estimate.

float CAutoFocusAD5843::ApsDeltaGetOisInterOffset(float x, float y) {
  const sApsCalData& r = apsCal;
  float k[5] = {};
  const bool terms = InteractionCoefficients(k);
  const float macroSum = r.ois_inter_c1_M + r.ois_inter_c2_M + r.ois_inter_c3_M + r.ois_inter_c4_M +
                         r.ois_inter_c5_M + r.ois_inter_c1_M_Tele + r.ois_inter_c2_M_Tele +
                         r.ois_inter_c3_M_Tele + r.ois_inter_c4_M_Tele + r.ois_inter_c5_M_Tele;
  if (!terms || macroSum == 0.0f) {
    return 0.0f;
  }
  // This share follows the raw stabiliser codes, not the position, and is part of the returned sum
  // as well as being recorded alone.
  const float drive = r.ois_inter_b1 * rawDriveX + r.ois_inter_b2 * rawDriveY;
  metadata[1] = Fixed8(drive);
  return k[0] * x + k[1] * x * x + k[2] * y + k[3] * x * y + k[4] * y * y + drive;
}

void CAutoFocusAD5843::APSDeltaGetPosition(int* z, int oisX, int oisY, float drive, bool readNow,
                                           bool) {
  const sApsCalData& r = apsCal;
  int16_t hx = 0;
  int16_t hy = 0;
  int16_t h1 = 0;
  int16_t h2 = 0;
  OisGetRawSensorMeasurement(&hx, &hy, readNow, &h1, &h2);
  GetOLTargetPosition(lastFocusCode, &olExpectedPosition, currentGravity);
  const float e = oisInteractionOn != 0 ? ApsDeltaGetOisInterOffset(static_cast<float>(oisX) / 256,
                                                                    static_cast<float>(oisY) / 256)
                                        : 0.0f;
  float s = 0.0f;
  // The coil's own field on the focus sensors grows with the focus code, so the coefficient is
  // multiplied by that code.
  if (selfInteractionOn != 0) {
    const float c = lastFocusCode;
    s = BzCoefficient(c, bzEffectiveLower, bzEffectiveUpper, r.Bz_emCoupling_n_Delta,
                      r.Bz_emCoupling_p_Delta) *
        c;
  }
  metadata[0] = Fixed8(e);
  metadata[12] = Fixed8(s);
  // The focus pair is halved after summing or differencing: 300 and 100 give 200 with the sign
  // flag set and 100 without it.
  const float v = (focusHallSign != 0 ? (h1 + h2) : (h1 - h2)) * 0.5f;
  const float dT = SensorTemperatureGet() - r.ApsInitialTemp_Delta;
  const float estimate = ApsOffsetEstimateGet();
  // Before a record there is no sensor scale to divide the base's estimate by.
  const float E = v - e - s - r.Cross_AF_emCoupling_C1 * drive - endStopOffset -
                  (estimate != 0.0f ? estimate / r.APS_Lin_C1 : 0.0f) - bescOffset -
                  r.beta_Delta * dT;
  // This first height serves only to scale the temperature term below. It is held between the
  // stops when a top stop is recorded, and the bottom stop must then not exceed the top one, since
  // std::clamp needs ordered bounds.
  float G = r.APS_Delta_C0 + r.APS_Delta_C1 * E + r.APS_Delta_C2 * E * E;
  if (r.aps_topEndStop_zPos != 0) {
    G = std::clamp(G, r.aps_bottomEndStop_zPos, r.aps_topEndStop_zPos);
  }
  // The correction grows with both temperature change and height; at the calibration temperature t
  // equals E.
  const float t = E - dT * r.rho_Delta * (G * r.APS_Delta_A1 + G * G * r.APS_Delta_A2);
  tempCorrected = t;
  // Computed in double and returned with 8 fraction bits: C0 = 10, C1 = 2, C2 = 0 and u = 5 give
  // 20, stored as 5120.
  const auto quadratic = [&](double u) {
    return Fixed8(static_cast<double>(r.APS_Delta_C0) + r.APS_Delta_C1 * u +
                  r.APS_Delta_C2 * u * u);
  };
  quadraticPosition = quadratic(t);
  // A caller that passes null still gets the members and metadata updated.
  if (z != nullptr) {
    *z = quadraticPosition;
  }
  estimateDac = lastFocusCode;
  const float d = t - oeOffset;
  apsValue[3] = quadratic(d);
  // The straight-line height takes the offset-corrected reading only while oeValid is set; the
  // moves use this value, not the quadratic one.
  linearisedPosition = Fixed8(r.APS_Lin_C0 + r.APS_Lin_C1 * (oeValid != 0 ? d : t));
  metadata[4] = linearisedPosition;
  metadata[5] = olExpectedPosition;
  metadata[8] = Fixed8(E);
  metadata[10] = Fixed8(r.APS_Lin_C1 * oeOffset);
}

void CAutoFocusAD5843::APSInternalDataGet(CAutoFocusApsMetaDataSample* sample) {
  // Words 6 and 7 are the caller's.
  for (const int word : {0, 1, 2, 3, 4, 5, 8, 10, 12}) {
    sample->words[word] = metadata[word];
  }
  sample->words[9] = 0;
  // Multiplying by the linear coefficient turns the offset from sensor units into height.
  sample->words[11] = Fixed8(bescOffset * apsCal.APS_Lin_C1);
  sample->words[13] = 0;
}

// Moves.

float CAutoFocusAD5843::OpenLoopSlope(float e) const {
  const float v = apsCal.vcmSensitivityInverse;
  const float model = gainScale * (cubicD[1] + cubicD[2] * e + cubicD[3] * e * e);
  // The modelled slope may stray at most 20 % from the calibrated one: with v = 2 a model of 3 is
  // cut to 2.4.
  return std::max(0.8f * v, std::min(1.2f * v, model));
}

uint32_t CAutoFocusAD5843::MoveCodeWrite(int32_t raw, int32_t input, float slope, bool widened,
                                         bool skipSame, int* drive) {
  int32_t b = ClampCode(raw);
  // The window's limits are DAC values, so the signed code is shifted by the zero-current DAC for
  // the comparison and shifted back afterwards.
  if (gravityWindowFlag != 0) {
    int32_t dac = b + kZeroCurrentDac;
    if (!widened) {
      dac = GravityClamped(dac);
    } else if (dac < Truncated(0.9 * gravityLimitLower)) {
      // A widened window tolerates a 10 % overshoot, but a code beyond that returns to the limit
      // itself. With a lower limit of 1000, 950 passes and 890 becomes 1000.
      dac = gravityLimitLower;
    } else if (dac > Truncated(1.1 * gravityLimitUpper)) {
      dac = gravityLimitUpper;
    }
    b = ClampCode(dac - kZeroCurrentDac);
  }
  // A limited code is turned back into a drive value by undoing the slope scaling. If slope times
  // kCodesPerMa is 0.5, a code of 100 reports 51200.
  lastDriveValue =
      b == raw ? input : Truncated(b * 256.0 / (static_cast<double>(slope) * kCodesPerMa));
  if (drive != nullptr) {
    *drive = lastDriveValue;
  }
  // Checked after the drive value is stored, so the caller gets a current value even when nothing
  // is sent.
  if (skipSame && b == lastFocusCode) {
    return 0;
  }
  currentDac = static_cast<uint16_t>(b + kZeroCurrentDac);
  return sendBiDirPosition(static_cast<uint16_t>(b + kZeroCurrentDac));
}

void CAutoFocusAD5843::APSMoveToPositionOL(int z, int* drive) {
  z = StopClamped(z);
  // The distance from neutral only selects the slope; the drive itself is proportional to the
  // distance from the zero-current height.
  const float e = static_cast<float>(z - neutralZ) / 256;
  const float slope = OpenLoopSlope(e);
  const int32_t raw =
      Truncated(slope * kCodesPerMa * static_cast<float>(z - ZeroCurrentHeight()) / 256);
  MoveCodeWrite(raw, z, slope, false, true, drive);
}

void CAutoFocusAD5843::APSMoveToPositionVelOL(int z, int* drive) {
  z = StopClamped(z);
  const auto input = static_cast<float>(z);
  const float y = TargetFilterStep(input);
  float target = y;
  const auto position = static_cast<float>(linearisedPosition);
  // A velocity needs an earlier position to subtract, so the first calls only count.
  if (velocityCount >= kVelocityStart) {
    // A leaky sum: the newest position change is weighted in while the older velocity decays.
    velocity = velocityFilter[1] * (position - velocityPosition) + kVelocityDecay * velocity;
    target = y + velocity;
  } else {
    ++velocityCount;
  }
  // Replaced only after the difference above is taken, otherwise the velocity would see no
  // movement.
  velocityPosition = position;
  const float e = static_cast<float>(Truncated(y - static_cast<float>(neutralZ))) / 256;
  const float slope = OpenLoopSlope(e);
  int32_t raw = 0;
  // The counter may have risen just above. Were kVelocityStart 2, the first call would request
  // code 0, the second the filtered target alone, and the third would add velocity.
  if (velocityCount >= kVelocityStart) {
    raw = Truncated(slope * kCodesPerMa *
                    static_cast<float>(Truncated(target) - ZeroCurrentHeight()) / 256);
  }
  MoveCodeWrite(raw, z, slope, false, false, drive);
}

// Holds a target given as a code, not a height, and shares the velocity counter and history with
// APSMoveToPositionVelOL.
void CAutoFocusAD5843::APSMaintainDACVelOL() {
  const auto input = static_cast<float>(velocityTargetCode);
  const float y = TargetFilterStep(input);
  const auto position = static_cast<float>(linearisedPosition);
  float moved = 0.0f;
  // While counting, the movement stays zero, so any velocity left over merely decays.
  if (velocityCount < kVelocityStart) {
    ++velocityCount;
  } else {
    moved = position - velocityPosition;
  }
  velocity = velocityFilter[1] * moved + kVelocityDecay * velocity;
  velocityPosition = position;
  const float v = apsCal.vcmSensitivityInverse;
  const float q = static_cast<float>(olExpectedPosition) / 256;
  const float model = gainScale * (cubicD[1] + cubicD[2] * q + cubicD[3] * q * q);
  const float slope = std::max(0.8f * v, std::min(1.2f * v, model));
  // Velocity is converted to codes and added to the filtered target code. With slope times
  // kCodesPerMa at 0.5, a velocity of 512 adds one code, so 100 becomes 101.
  const int16_t code =
      velocityCount < kVelocityStart
          ? int16_t{0}
          : ClampCode(Truncated(static_cast<double>(slope) * kCodesPerMa * velocity / 256 + y));
  // An unchanged code is no traffic; the DAC and the drive value stay as the moves left them.
  if (code != lastFocusCode) {
    sendBiDirPosition(static_cast<uint16_t>(code + kZeroCurrentDac));
  }
}

void CAutoFocusAD5843::APSMoveToPosition(int u, int* drive) {
  const sApsCalData& r = apsCal;
  // The linear ends may come in either order, so they are sorted for std::clamp. The held position
  // affects only the slope.
  const int32_t p = std::clamp(linearisedPosition, std::min(linearBottom, linearTop),
                               std::max(linearBottom, linearTop));
  const float e = static_cast<float>(p - neutralZ) / 256;
  const float v = r.vcmSensitivityInverse;
  const float model = gainScale * (cubicD[1] + cubicD[2] * e + cubicD[3] * e * e);
  // The gain limits come from the calibration record, and the upper one is applied last.
  const float slope = std::min(std::max(r.apsGainLow * v, model), r.apsGainHigh * v);
  // Here u is already a drive relative to zero current, so no height is subtracted.
  const int32_t raw = Truncated(static_cast<double>(slope) * kCodesPerMa * u / 256);
  MoveCodeWrite(raw, u, slope, true, false, drive);
}

void CAutoFocusAD5843::APSEndStopClampCompute(int target, int drive, int* out) {
  // The target itself is clamped: no adaptation, no stop limits first.
  *out = EndStopClampStep(target, drive);
}

// Optics.

int32_t CAutoFocusAD5843::EffectiveEFL() const {
  const sApsCalData& r = apsCal;
  // Focal lengths are millimetres with 16 fraction bits, and the division by 1000 takes the
  // coefficient from micrometres per degree. A coefficient of 2 over 10 degrees adds about 1311.
  return base::SaturatingCast<int32_t>((SensorTemperatureGet() - r.EFL_Temp_Delta) *
                                           eflTemperatureCoefficient * 65536 / 1000 +
                                       static_cast<float>(r.EFL));
}

uint32_t CAutoFocusAD5843::GetNominalEFL() {
  // A zero in the record selects a default by module.
  if (apsCal.EFL != 0) {
    return static_cast<uint32_t>(apsCal.EFL);
  }
  if (TeleOptics()) {
    return 393216;  // 6.0 mm
  }
  return apsCal.cameraModule == 0x1A ? 432537 : 262144;  // 6.6 mm, 4.0 mm
}

void CAutoFocusAD5843::GetHyperFocalObjectDistance(int efl, float* k, int* distance) {
  // The aperture times the circle of confusion.
  float aperture = 0.00244f * 1.8f;
  if (TeleOptics()) {
    aperture = 0.002f * 2.4f;
  } else if (apsCal.cameraModule == 0x1A) {
    aperture = 0.002f * 2.8f;
  }
  if (k != nullptr) {
    *k = aperture;
  }
  if (distance != nullptr) {
    // The sum in millimetres becomes whole centimetres before scaling by 256, so fractions are
    // lost. For 6 mm tele optics, 6 + 36 / 0.0048 is 7506 mm, stored as 750 x 256 = 192000.
    const float f = static_cast<float>(efl) / 65536;
    *distance = base::SaturatingCast<int32_t>((f + f * f / aperture) * 0.1f) * 256;
  }
}

int CAutoFocusAD5843::APSGetObjectDistance(int v) {
  // The thin-lens equation, with v in the same unit as the focal length. For 393216 and v = 394240
  // the result is about 59136, which is 231 cm x 256.
  const float x =
      1 / (static_cast<float>(EffectiveEFL()) / 256) - 1 / (static_cast<float>(v) / 256);
  int32_t distance = 0;
  // An image at the focal length puts the object at infinity: the largest distance.
  if (x == 0.0f) {
    distance = std::numeric_limits<int32_t>::max();
  } else if (x > 0.0f && x < 1e-8f) {
    // Matches 0.1 / 1e-8, so the distance levels off at this size instead of growing as the
    // difference nears zero; the negative side mirrors it.
    distance = 10000000;
  } else if (x < 0.0f && x > -1e-8f) {
    distance = -10000000;
  } else {
    distance = Truncated(0.1 / static_cast<double>(x));
  }
  metadata[2] = distance;
  return distance;
}

}  // namespace irisk
