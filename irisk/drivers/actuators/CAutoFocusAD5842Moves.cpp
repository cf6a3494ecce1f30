// The AD5842's focus moves from a lens height, the learned end-stop clamp that the lens controller
// puts its targets through, and the in-field recalibration of the position model's offsets.
//
// The clamp follows the drive with a first-order model of the lens. When the lens has sat still
// long enough away from where the model puts it, by an error that stays put, it is on a stop: the
// stop is learned there, once per arming.

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "base/arithmetic.h"
#include "irisk/drivers/actuators/CAutoFocusAD5842.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"

namespace irisk {
namespace {

constexpr uint8_t kOptionNoReferenceCode = 1u << 1;
constexpr uint8_t kOptionNoBottomBz = 1u << 4;
constexpr float kVelocityDecay = 0.04321f;
constexpr int32_t kMovingBand = 257;  // outputs this far apart are a lens on the move
constexpr uint16_t kSettleStart = 30;
constexpr float kSmallError = 768.0f;     // 3 um
constexpr float kSpreadLimit = 512.0f;    // 2 um
constexpr int32_t kStopMargin = 2560;     // 10 um inside a learned stop
constexpr int32_t kLargeOffset = 256000;  // 1000 um

int32_t Trunc(float value) { return base::SaturatingCast<int32_t>(value); }

int16_t BottomCode(const sApsCalData& r) {
  return static_cast<int16_t>((r.bottomRefCodeA + r.bottomRefCodeB) / 2);
}

}  // namespace

// Moves.

void CAutoFocusAD5842::MoveTo(int z, bool always, int* achieved) {
  // Without a calibration there is no sensitivity to turn a height into a code: nothing moves.
  if (recordSet == 0) {
    if (achieved != nullptr) {
      *achieved = lastDriveValue;
    }
    return;
  }
  const float sensitivity = apsCal.vcmSensitivity;
  const int32_t s =
      std::clamp(Trunc((kCodesPerMa / sensitivity) * static_cast<float>(z) / 256.0f), -1023, 1023);
  currentDac = static_cast<uint16_t>((s + 1024) >> 1);
  lastDriveValue = Trunc(256.0f * static_cast<float>(s) * sensitivity / kCodesPerMa);
  if (achieved != nullptr) {
    *achieved = lastDriveValue;
  }
  if (always || s != lastAfCode) {
    CodeWrite(static_cast<int16_t>(s));
  }
  lastAfCode = static_cast<int16_t>(s);
  currentPosition = currentDac <= minHWPos
                        ? 0
                        : static_cast<uint16_t>(std::min(
                              ((currentDac - minHWPos) << 8) / (maxHWPos - minHWPos + 1), 255));
}

void CAutoFocusAD5842::APSMoveToPosition(int z, int* achieved) { MoveTo(z, true, achieved); }

void CAutoFocusAD5842::APSMoveToPositionOL(int z, int* achieved) {
  // The open loop aims the code at the height less where the lens rests without current.
  const int32_t rest = Trunc((1 - currentGravityZ) * static_cast<float>(gravitySag) +
                             static_cast<float>(static_cast<int32_t>(neutralPosition)));
  MoveTo(base::WrappingSubtract(z, rest), false, achieved);
}

void CAutoFocusAD5842::APSMoveToPositionVelOL(int z, int* achieved) {
  const float gain = velocityFilter[1];
  if (std::fabs(gain) > 0.0f) {
    const auto q = static_cast<float>(measuredPosition[1]);
    velocityState = gain * (q - velocityPrevious) + velocityState * kVelocityDecay;
    velocityPrevious = q;
    z = Trunc(static_cast<float>(z) + velocityState);
  }
  APSMoveToPositionOL(z, achieved);
}

void CAutoFocusAD5842::APSGetRawActuatorValue(int16_t* code) {
  if (code != nullptr) {
    *code = lastAfCode;
  }
}

void CAutoFocusAD5842::APSGetLastDriveValue(int* z) {
  if (z != nullptr) {
    *z = lastDriveValue;
  }
}

// The learned end-stop clamp.

void CAutoFocusAD5842::setEndStopClampFlag(int mode) {
  endStopClampMode = mode;
  vrm::CLogger::Print("the new clamping mode is %d \n", mode);
  if (mode == 2) {
    clamp.threshold = 60;
    clamp.retryLimit = 100;
    clamp.retryStep = 60;
    clamp.retries = 0;
    clamp.top = 120320;     // 470 um
    clamp.bottom = -28160;  // -110 um
    clamp.bottomOpen = clamp.topOpen = 1;
    clamp.learnCount = 0;
  } else if (mode == 0) {
    clamp.retries = 0;
  }
}

void CAutoFocusAD5842::APSEndStopClampCompute(int target, int drive, int* out) {
  sEndStopClamp& c = clamp;
  if (endStopClampMode == 0) {
    if (out != nullptr) {
      *out = target;
    }
    return;
  }
  const float model =
      c.b * c.model + c.a * static_cast<float>(base::WrappingAdd(c.previousDrive, drive));
  const int32_t o1 = c.outputs[0];
  int32_t k = 0;
  c.error = static_cast<float>(o1) - model;
  if (std::abs(base::WrappingSubtract(o1, c.outputs[1])) >= kMovingBand) {
    c.previousSmall = c.small;
    c.settle = 0;
  } else {
    ++c.settle;
    if (c.settle == kSettleStart) {
      c.errorMin = c.errorMax = c.error;
    } else if (c.settle > kSettleStart) {
      c.errorMin = std::fmin(c.errorMin, c.error);
      c.errorMax = std::fmax(c.errorMax, c.error);
      k = c.settle > c.threshold ? 1 : 0;
    }
  }
  const float e = c.error * static_cast<float>(k);
  c.small = std::fabs(e) < kSmallError ? 1 : 0;
  const float spread = std::fabs(c.errorMax - c.errorMin);
  if (c.small == 0 && spread < kSpreadLimit) {
    const int32_t t = o1 - Trunc(e);
    if (o1 <= 12799) {
      if (t >= -28159 && t <= 23039 && c.bottomOpen != 0) {
        c.bottom = t + kStopMargin;
        c.bottomOpen = 0;
        ++c.learnCount;
      }
    } else if (o1 >= 38401) {
      const int32_t travel = t - c.bottom;
      if (travel >= 28161 && travel <= 104959 && c.topOpen != 0) {
        c.top = t - kStopMargin;
        c.topOpen = 0;
      }
    }
  } else if (c.small == 0) {
    if (c.retries < c.retryLimit) {
      c.settle = kSettleStart - 1;
      ++c.retries;
      c.threshold = static_cast<uint16_t>(c.retryStep + kSettleStart);
    } else {
      ++c.learnCount;
    }
  }
  c.model = model;
  c.previousDrive = drive;
  const int32_t result = target > c.top ? c.top : std::max(target, c.bottom);
  if (out != nullptr) {
    *out = result;
  }
  c.outputs[1] = c.outputs[0];
  c.outputs[0] = result;
}

// Recalibration.

void CAutoFocusAD5842::SetRecalibratedBetaValues(int16_t betaW, int16_t betaE) {
  apsCal.beta_W = betaW;
  apsCal.beta_E = betaE;
  newBeta = 1;
}

void CAutoFocusAD5842::SetRecalibratedOffsetValue(int offset, bool asZOffset) {
  newFocusOffset = 1;
  if (asZOffset) {
    zOffset = base::WrappingSubtract(offset, pflOffset);
  } else if (std::abs(int64_t{offset}) <= kLargeOffset) {
    pflOffset = base::WrappingAdd(pflOffset, offset);
    pflCorrection = offset;
    zOffset = 0;
  } else {
    pflOffset = offset;
    zOffset = 0;
  }
}

void CAutoFocusAD5842::SetRecalibratedApsRawOffsetValue(int16_t w, int16_t e, float celsius,
                                                        int16_t code, int oisX, int oisY, bool) {
  // The temperature comes from the host's field calibration; offsets measured at one that is no
  // number would stay in every later estimate.
  if (!std::isfinite(celsius)) {
    VRM_ERROR("%s: end-stop recalibration at %f refused\n", Name(), static_cast<double>(celsius));
    return;
  }
  const sApsCalData& r = apsCal;
  oisInteractionOn = (oisX != 0 || oisY != 0) ? 1 : 0;
  const float neutral[2] = {oisNeutralX, oisNeutralY};
  oisNeutralX = oisNeutralY = 0.0f;
  sysOffsetW = w;
  sysOffsetE = e;
  sysTemperature = celsius;
  bzCompensationOn = 0;
  int z = 0;
  // Each side's reference: its readings at the bottom stop as the factory took them.
  SetAPSRaw(r.endstop_offset_W, r.endstop_offset_E,
            static_cast<float>(r.endstop_sensor_temp) / 256);
  if ((r.apsCalibrationOption & kOptionNoReferenceCode) == 0) {
    measuredPosition[0] = measuredPosition[1] = 0;
    ApsSetRawActuatorValueManual(BottomCode(r));
  }
  APSGetPosition(&z, 0, 0, 0.0f, false);
  const float referenceW = correctedReadingW;
  const float referenceE = correctedReadingE;
  // The host's readings now.
  measuredPosition[0] = measuredPosition[1] = 0;
  bzCompensationOn = 0;
  SetAPSRaw(w, e, celsius);
  ApsSetRawActuatorValueManual(code);
  APSGetPosition(&z, oisX, oisY, 0.0f, false);
  const float nowW = correctedReadingW;
  const float nowE = correctedReadingE;
  // The difference model's reference at the bottom stop, then its reading now.
  if ((r.apsCalibrationOption & kOptionNoBottomBz) == 0) {
    ApsSetRawActuatorValueManual(code);
    bzCompensationOn = 1;
    SetAPSRaw(static_cast<int16_t>(2 * r.endstop_MI_Delta), 0, r.endstop_APS_Delta_temp);
    ApsSetRawActuatorValueManual(BottomCode(r));
  } else {
    bzCompensationOn = 0;
    SetAPSRaw(static_cast<int16_t>(2 * r.endstop_MI_Delta), 0, r.endstop_APS_Delta_temp);
  }
  APSDeltaGetPosition(&z, 0, 0, 0.0f, false, false);
  const float referenceD = correctedReadingW;
  measuredPosition[0] = measuredPosition[1] = 0;
  bzCompensationOn = 1;
  SetAPSRaw(w, e, celsius);
  ApsSetRawActuatorValueManual(code);
  APSDeltaGetPosition(&z, oisX, oisY, 0.0f, false, false);
  const float nowD = correctedReadingW;
  oisInteractionOn = bzCompensationOn = 1;
  rawOffsetFlag = 1;
  sysCorrectedW = nowW;
  sysCorrectedE = nowE;
  oisNeutralX = neutral[0];
  oisNeutralY = neutral[1];
  endStopOffset = nowD - referenceD;
  rawOffsetW = base::SaturatingCast<int16_t>(nowW - referenceW);
  rawOffsetE = base::SaturatingCast<int16_t>(nowE - referenceE);
}

}  // namespace irisk
