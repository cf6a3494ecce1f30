// The difference focus model's moves: logical positions over the DAC window, heights by the
// open-loop model, by a filtered velocity model or by a closed-loop slope, and the learned
// end-stop clamp.

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iterator>

#include "base/arithmetic.h"
#include "irisk/drivers/actuators/CAutoFocusDeltaModel.h"
#include "vrm/log/CLogger.h"

namespace irisk {
namespace {

// Turns focus requests into drive codes for the coil. Logical positions are spread over the code
// window, while heights, in 1/256 um, become codes through the slope of a cubic in mA per um.
// DriveCodeWrite ends the height moves and works the code back into a height, so that a caller
// sees what the limits left of its request. The two velocity moves share one filter and one call
// count, and send code 0 until enough calls have passed. APSEndStopClampCompute limits a target,
// learns the end stops from the drive handed back to it and records lastTarget, which the
// closed-loop moves read for their slope.
int32_t Truncated(float value) { return base::SaturatingCast<int32_t>(value); }

}  // namespace

// The slope of the straight line from neutralZ to p, for turning a whole distance into current;
// TangentSlope is for small changes about p. With cubicD[1..3] of 2, 0.01 and 0 and p 2560 above
// neutralZ, e is 10: the secant is 2.1 and the tangent 2.2.
float CAutoFocusDeltaModel::SecantSlope(float p) const {
  const float e = (p - static_cast<float>(neutralZ)) / 256;
  return cubicD[1] + cubicD[2] * e + cubicD[3] * e * e;
}

float CAutoFocusDeltaModel::TangentSlope(float p) const {
  const float e = (p - static_cast<float>(neutralZ)) / 256;
  return cubicD[1] + 2 * cubicD[2] * e + 3 * cubicD[3] * e * e;
}

// The height at which the lens rests without current. It is neutralZ at a gravity of 1 and
// neutralZ plus twice the sag at -1, so the open-loop moves measure their distance from here and
// not from neutralZ.
int32_t CAutoFocusDeltaModel::ZeroCurrentHeight() const {
  return Truncated((1 - currentGravity) * static_cast<float>(gravitySag) +
                   static_cast<float>(neutralZ));
}

int32_t CAutoFocusDeltaModel::StopClamped(int32_t z) const {
  // A top stop of zero means that no stops are calibrated, and the height passes unchanged.
  if (apsCal.aps_topEndStop_zPos == 0) {
    return z;
  }
  return std::clamp(z, Truncated(256 * apsCal.aps_bottomEndStop_zPos),
                    Truncated(256 * apsCal.aps_topEndStop_zPos));
}

// The slope must not be zero, since the code is divided by it to get the drive as a height.
uint32_t CAutoFocusDeltaModel::DriveCodeWrite(float raw, float slope, int* drive) {
  const int16_t code = ClampCode(raw);
  const uint32_t status = FocusCodeWrite(code, false);
  currentDac = static_cast<uint16_t>(code + kZeroCurrentDac);
  // Worked from lastFocusCode and not from `raw`, so that the result reflects the code held by the
  // driver and not the one asked for.
  lastDriveValue = Truncated(static_cast<float>(lastFocusCode) * 256 / (slope * kCodesPerMa));
  if (drive != nullptr) {
    *drive = lastDriveValue;
  }
  return status;
}

// A first-order low pass over the sum of this input and the last. Callers raise velocityCount only
// after this step, so the first call after a reset still sees a count of 0 and takes its input as
// the previous output.
float CAutoFocusDeltaModel::TargetFilterStep(float input) {
  // The filter starts from its input after each calibration.
  const float previous = velocityCount < 1 ? input : velocityOutput;
  const float y = kFilterInput * (input + velocityInput) + kFilterFeedback * previous;
  velocityInput = input;
  velocityOutput = y;
  return y;
}

// Logical moves.

int CAutoFocusDeltaModel::MoveToPosition(uint16_t position) {
  const int32_t m = minHWPos;
  const int32_t u = upperHWLimit;
  // With a window of 0 to 1023, position 128 gives code 512 and 255 gives 1020: the shift rounds
  // down and the upper limit itself is not reached.
  targetDac = m + ((u - m + 1) * position >> 8);
  // With focus disabled the coil goes to fixedDac, yet currentPosition still takes the requested
  // position.
  currentDac = focusEnabled != 0 ? GravityClamped(targetDac) : fixedDac;
  currentPosition = position;
  return static_cast<int>(FocusCodeWrite(ClampCode(int32_t{currentDac} - kZeroCurrentDac), false));
}

void CAutoFocusDeltaModel::MoveToPosition(uint16_t position, uint16_t fraction) {
  arcRearm = 1;
  const int32_t m = minHWPos;
  const int32_t u = upperHWLimit;
  // The fraction counts in 1/65536 of a position: over 0 to 1023, position 10 with fraction 32768
  // gives code 42, where the whole position gives 40.
  targetDac = m + Truncated((static_cast<float>(fraction) / 65536 + position) *
                            static_cast<float>(u - m + 1) / 256);
  currentDac = focusEnabled != 0 ? GravityClamped(targetDac) : fixedDac;
  currentPosition = position;
  FocusCodeWrite(ClampCode(int32_t{currentDac} - kZeroCurrentDac), false);
}

// Nothing is written here. The code is left in velocityTargetCode, and APSMaintainDACVelOL sends
// it through its filter.
void CAutoFocusDeltaModel::MoveToPositionVelOL(uint16_t position) {
  const int32_t m = minHWPos;
  const int32_t u = upperHWLimit;
  targetDac = m + ((u - m + 1) * position >> 8);
  currentDac = focusEnabled != 0 ? GravityClamped(targetDac) : fixedDac;
  currentPosition = position;
  velocityTargetCode = static_cast<int16_t>(int32_t{currentDac} - kZeroCurrentDac);
}

// The inverse of the logical moves, from the last code written. Both directions round down, so a
// round trip can lose one: over 1000 codes, position 100 becomes code 390 above the minimum, which
// reads back as 99. The clamp keeps the result within 0 to 255.
int CAutoFocusDeltaModel::GetLogicalOLPosFromCurrentDAC() {
  const int32_t m = minHWPos;
  const int32_t u = upperHWLimit;
  const int32_t d = std::clamp<int32_t>(lastFocusCode + kZeroCurrentDac, m, u);
  return ((d - m) << 8) / (u - m + 1);
}

uint16_t CAutoFocusDeltaModel::DoZtoOLMapping(uint16_t position) {
  const int32_t m = minHWPos;
  const float span = static_cast<float>(int32_t{upperHWLimit} - m + 1);
  const int32_t low = Truncated(static_cast<float>(dacLimitLower - m) * 256 / span);
  const int32_t up = Truncated(static_cast<float>(dacLimitUpper - m) * 256 / span);
  const float h = currentGravity + 1;
  // Gravity scales the lower dead band from nothing at -1 to all of `low` at 1. With `low` at 20
  // and gravity 0 it is 10, so position 10 maps to 0 and position 60 to 50.
  const int32_t a = Truncated(h * static_cast<float>(low) * 0.5f);
  if (a >= position) {
    return 0;
  }
  if (Truncated(h * static_cast<float>(255 - low) * 0.5f + static_cast<float>(up)) > position) {
    return static_cast<uint16_t>(position - a);
  }
  return 255;
}

// Height moves.

void CAutoFocusDeltaModel::APSMoveToPositionOL(int z, int* drive) {
  z = StopClamped(z);
  const float slope = SecantSlope(static_cast<float>(z));
  const float raw = slope * static_cast<float>(z - ZeroCurrentHeight()) * kCodesPerMa / 256;
  DriveCodeWrite(static_cast<float>(Truncated(raw)), slope, drive);
}

void CAutoFocusDeltaModel::APSMoveToPositionVelOL(int z, int* drive) {
  z = StopClamped(z);
  const float input = static_cast<float>(z);
  const float y = TargetFilterStep(input);
  float target = y;
  const float position = static_cast<float>(linearisedPosition);
  // While the count is short, the target has no velocity term. The call that brings the count up
  // to kVelocityStart is the first to drive the coil, and the velocity joins in the call after it.
  if (velocityCount < kVelocityStart) {
    ++velocityCount;
  } else {
    // A decaying sum of position changes per call. velocityPosition is stored on the early calls
    // too, so the first difference spans a single call.
    velocity = velocityFilter[1] * (position - velocityPosition) + kVelocityDecay * velocity;
    target = y + velocity;
  }
  velocityPosition = position;
  const float e = static_cast<float>(Truncated(y - static_cast<float>(neutralZ))) / 256;
  const float slope = cubicD[1] + cubicD[2] * e + cubicD[3] * e * e;
  float raw = 0.0f;
  if (velocityCount >= kVelocityStart) {
    raw = static_cast<float>(Truncated(
        slope * static_cast<float>(Truncated(target) - ZeroCurrentHeight()) * kCodesPerMa / 256));
  }
  DriveCodeWrite(raw, slope, drive);
}

// Holds the code left by MoveToPositionVelOL or ApsSetRawActuatorValue, adding a correction in
// proportion to the lens velocity. Here the filter runs on codes, not heights.
void CAutoFocusDeltaModel::APSMaintainDACVelOL() {
  const float input = velocityTargetCode;
  const float y = TargetFilterStep(input);
  const float position = static_cast<float>(linearisedPosition);
  if (velocityCount < kVelocityStart) {
    ++velocityCount;
  } else {
    velocity = velocityFilter[1] * (position - velocityPosition) + kVelocityDecay * velocity;
  }
  velocityPosition = position;
  const float v = apsCal.vcmSensitivityInverse;
  const float q = static_cast<float>(olExpectedPosition) / 256;
  const float model = gainScale * (cubicD[1] + cubicD[2] * q + cubicD[3] * q * q);
  // Keeps the model within 20% of the calibrated sensitivity: with v at 1, a model of 1.5 is held
  // to 1.2.
  const float slope = std::min(std::max(0.8f * v, model), 1.2f * v);
  const int16_t code =
      velocityCount < kVelocityStart
          ? 0
          : ClampCode(static_cast<float>(Truncated(slope * kCodesPerMa * velocity / 256 + y)));
  // currentDac follows only a write that returned zero; DriveCodeWrite updates it whatever the
  // status.
  if (FocusCodeWrite(code, false) == 0) {
    currentDac = static_cast<uint16_t>(code + kZeroCurrentDac);
  }
}

void CAutoFocusDeltaModel::APSMoveToPosition(int u, int* drive) {
  const sApsCalData& r = apsCal;
  // The slope is taken at the measured position when the low byte of the flag is zero, else at the
  // last target.
  int32_t p = (r.apsCalFlag3 & 0xFF) == 0 ? linearisedPosition : lastTarget;
  // The linear ends may come in either order, so they are sorted before the clamp.
  p = std::clamp(p, std::min(linearBottom, linearTop), std::max(linearBottom, linearTop));
  const float v = r.vcmSensitivityInverse;
  const float slope =
      gainScale * std::min(std::max(r.apsGainLow * v, TangentSlope(p)), r.apsGainHigh * v);
  const float raw =
      static_cast<float>(Truncated(slope * static_cast<float>(u) * kCodesPerMa / 256));
  DriveCodeWrite(raw, slope, drive);
}

// Adds the open-loop current for the height z to the correction u, so that the loop has only the
// remainder to supply.
void CAutoFocusDeltaModel::APSMoveToPosition(int u, int* drive, int z) {
  const sApsCalData& r = apsCal;
  const float v = r.vcmSensitivityInverse;
  const float slope =
      gainScale * std::min(std::max(r.apsGainLow * v, TangentSlope(lastTarget)), r.apsGainHigh * v);
  const float feedForward =
      SecantSlope(static_cast<float>(z)) * static_cast<float>(z - ZeroCurrentHeight()) +
      slope * static_cast<float>(u);
  int last = 0;
  DriveCodeWrite(static_cast<float>(Truncated(feedForward * kCodesPerMa / 256)), slope, &last);
  // Reports how much of u got through. If the request amounts to 5120 at this slope and the
  // written code to 4864, a u of 512 is reported as 256.
  if (drive != nullptr) {
    *drive = Truncated(static_cast<float>(last) - feedForward / slope + static_cast<float>(u));
  }
}

void CAutoFocusDeltaModel::APSPositionToDAC(int z, int zRef, int16_t* code) {
  const float q = static_cast<float>(z) / 256;
  const float slope = gainScale * (cubicD[1] + cubicD[2] * q + cubicD[3] * q * q);
  *code = ClampCode(
      static_cast<float>(Truncated(slope * kCodesPerMa * static_cast<float>(z - zRef) / 256)));
}

void CAutoFocusDeltaModel::ApsSetRawActuatorValue(int16_t code) {
  FocusCodeWrite(ClampCode(int32_t{code}), false);
  velocityTargetCode = ClampCode(int32_t{code});
}

// Only records the code as the last one; nothing is sent to the coil.
void CAutoFocusDeltaModel::ApsSetRawActuatorValueManual(int16_t code) {
  lastFocusCode = ClampCode(int32_t{code});
}

void CAutoFocusDeltaModel::APSGetRawActuatorValue(int16_t* code) { *code = lastFocusCode; }

void CAutoFocusDeltaModel::APSGetLastDriveValue(int* drive) { *drive = lastDriveValue; }

// The learned end-stop clamp.

void CAutoFocusDeltaModel::APSEndStopClampCompute(int target, int drive, int* out) {
  // Compared before lastTarget is replaced: a jump of more than 10 um changes the gain, by at most
  // 5% a time. A gain of 9.8 times 1.05 is held at 10.
  if (clampAdaptationOn != 0 && std::abs(lastTarget - target) > 2560) {
    const float change = std::clamp(
        ilGainChangeC0 + ilGainChangeC1 * static_cast<float>(target) / 256, 0.95f, 1.05f);
    InnerLoopGainWrite(std::clamp(innerLoopGain * change, 3.5f, 10.0f));
  }
  lastTarget = target;
  *out = EndStopClampStep(StopClamped(target), drive);
}

// Compares the last output with the filtered drive. A steady gap between them near an end of the
// travel is taken as a stop, and that side's limit is set 10 um inside it.
int32_t CAutoFocusDeltaModel::EndStopClampStep(int32_t t, int drive) {
  sEndStopClamp& c = clamp;
  if (endStopClampMode == 0) {
    return t;
  }
  c.filtered = c.a1 * c.filtered + c.a0 * static_cast<float>(drive + c.previousDrive);
  c.error = static_cast<float>(c.previousOutput) - c.filtered;
  float gate = 0.0f;
  // An output change above 1 um restarts the count, so the error is judged only once the target
  // has settled.
  if (std::abs(c.previousOutput - c.outputBefore) > 256) {
    c.count = 0;
    c.previousSmall = c.small;
  } else {
    ++c.count;
    if (c.count == 30) {
      c.errorMin = c.errorMax = c.error;
    } else if (c.count > 30) {
      c.errorMin = std::min(c.errorMin, c.error);
      c.errorMax = std::max(c.errorMax, c.error);
      gate = c.countLimit < c.count ? 1.0f : 0.0f;
    }
  }
  const float w = c.error * gate;
  // A closed gate makes w zero, which counts as small, so nothing is learned or rearmed until the
  // gate opens.
  c.small = std::fabs(w) < 768 ? 1 : 0;
  const float range = std::fabs(c.errorMax - c.errorMin);
  if (c.small == 0 && range < 512) {
    if (c.previousOutput <= 12799 && w < 0) {
      // Subtracting w gives the filtered drive. From an output of 0 and w of -1280, b is 1280 and
      // the bottom becomes 3840; disarming then keeps that value until mode 2 is set again.
      const int32_t b = c.previousOutput - Truncated(w);
      if (b >= -28159 && b <= 23039 && c.bottomArmed != 0) {
        c.bottomArmed = 0;
        c.bottom = b + 2560;
      }
    } else if (c.previousOutput >= 38401 && w > 0) {
      const int32_t top = c.previousOutput - Truncated(w) - 2560;
      // The top is taken only if more than 100 um of travel remains above the bottom.
      if (top - c.bottom >= 25601 && c.topArmed != 0) {
        c.top = top;
        c.topArmed = 0;
      }
    }
  } else if (c.small == 0 && c.rearmCount < c.rearmLimit) {  // the range is 2 um or more
    // The next settled call counts 30 and starts a new minimum and maximum. With a rearmBase of 10
    // the gate opens again at 41, twelve settled calls on.
    c.count = 29;
    ++c.rearmCount;
    c.countLimit = static_cast<uint16_t>(c.rearmBase + 30);
  }
  c.previousDrive = drive;
  const int32_t result = t > c.top ? c.top : (t < c.bottom ? c.bottom : t);
  // Must come before previousOutput is replaced, as the next call compares the two.
  c.outputBefore = c.previousOutput;
  c.previousOutput = result;
  return result;
}

// Mode 2 opens the limits to -110 and 470 um and arms both sides for learning. Mode 0 bypasses the
// clamp and is what clears the rearm count; other modes leave the learned limits as they are.
void CAutoFocusDeltaModel::setEndStopClampFlag(int mode) {
  endStopClampMode = mode;
  vrm::CLogger::Print("the new clamping mode is %d \n", mode);
  if (mode == 2) {
    clamp.countLimit = 10;
    clamp.rearmLimit = 100;
    clamp.rearmBase = 10;
    clamp.top = 120320;
    clamp.bottom = -28160;
    clamp.bottomArmed = clamp.topArmed = 1;
  } else if (mode == 0) {
    clamp.rearmCount = 0;
  }
}

int CAutoFocusDeltaModel::ApsGetBzNearEndStop(int16_t* nearStop, int16_t* stop, bool variant) {
  const sApsCalData& r = apsCal;
  const bool top = r.apsModeFlag1 != 0;
  const float a = top ? r.Top_endStop_DAC : r.Bottom_endStop_DAC;
  const float b = top ? r.linear_Top_Delta_DAC : r.linear_Bottom_Delta_DAC;
  float s = 0.0f;
  if (gravitySeen != 0) {
    // Shifts the codes by nothing at gravity 1 and by all of sagSpan at -1. Before a gravity has
    // been seen, `variant` chooses between those two extremes.
    s = (1 - currentGravity) / 2 * sagSpan;
  } else if ((variant && !top) || (!variant && top)) {
    s = sagSpan;
  }
  const float atStop = a + s;
  // The near point lies at most 30 codes from the stop: for a top stop of 900 and a linear end of
  // 850, unshifted, it is 870.
  const float near = top ? std::max(b + s, atStop - 30) : std::min(atStop + 30, b + s);
  if (stop != nullptr) {
    *stop = static_cast<int16_t>(base::ClampedCast<int32_t>(atStop, -32768, 32767, 0));
  }
  if (nearStop != nullptr) {
    *nearStop = static_cast<int16_t>(base::ClampedCast<int32_t>(near, -32768, 32767, 0));
  }
  return gravitySeen;
}

}  // namespace irisk
