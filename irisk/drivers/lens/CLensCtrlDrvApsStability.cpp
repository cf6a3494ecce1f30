// The focus loop's inputs from outside the actuator, the motion samples and the lens temperature,
// and the stability monitor that watches the closed loop and hands the lens to the open-loop
// backup when it keeps ringing.
//
// The monitor keeps two 16-sample windows, the tracking error and the open-loop position. A
// standard deviation above 50 µm in either marks a moment of instability; a mark that stands for
// 40 ms counts, unless a shock (an acceleration far from 1 g) arrives first and explains it. More
// than 100 counted marks make the loop unstable.

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "irisk/bases/isp_utilities.h"
#include "irisk/drivers/lens/CLensCtrlDrv.h"
#include "irisk/drivers/lens/control/CApsModelDrv.h"
#include "vrm/log/CLogger.h"

namespace irisk {

namespace {

constexpr int32_t kTargetStepReset = 1280;  // 5.0: a larger target jump starts the monitor over
constexpr uint32_t kPeakTrackingFrom = 10;  // samples into a step before the extremes are kept
constexpr uint32_t kJudgeFrom = 11;
constexpr uint32_t kShockHoldOffQuiet = 2;
constexpr uint32_t kShockHoldOff = 21;   // motion samples
constexpr float kShockThreshold = 0.5f;  // |a² - 1| in g²
constexpr float kUnstableDeviation = 50.0f;
constexpr uint32_t kConfirmedForInstability = 100;
constexpr uint32_t kMarkAgeDivisor = 25;  // 40 ms of the ISP clock

uint64_t MarkAge() { return std::max<uint64_t>(IspTimestampFrequency() / kMarkAgeDivisor, 1); }

float Q8(int32_t value) { return static_cast<float>(value) / 256.0f; }

}  // namespace

void CLensCtrlDrv::ApsResetStabilityMonitor() {
  stabilityError = {};
  stabilityOpenLoop = {};
  stabilityErrorMaximum = 0.0f;
  stabilityErrorMinimum = 0.0f;
  stabilityPeakToPeak = 0.0f;
  stabilityWindowIndex = 0;
  stabilitySamples = 0;
}

void CLensCtrlDrv::ApsUpdateStabilityMonitor(int target, int z, int openLoopPosition) {
  if (std::abs(static_cast<int64_t>(target) - stabilityLastTarget) > kTargetStepReset) {
    ApsResetStabilityMonitor();
    stabilityStep = target - stabilityLastTarget;
    stabilityLastTarget = target;
    stabilityTrackingStart = Q8(target - z);
    stabilityInstability = 0;
    stabilityUnstableNow = 0;
  }

  const uint32_t held = std::min<uint32_t>(stabilitySamples + 1, sApsStabilityWindow::kLength);
  const float error = Q8(target - z);
  ApsStabilityWindowPush(&stabilityError, stabilityWindowIndex, held, error);
  ApsStabilityWindowPush(&stabilityOpenLoop, stabilityWindowIndex, held, Q8(openLoopPosition));
  stabilityWindowIndex = (stabilityWindowIndex + 1) % sApsStabilityWindow::kLength;

  if (stabilitySamples == kPeakTrackingFrom) {
    stabilityErrorMaximum = error;
    stabilityErrorMinimum = error;
  } else if (stabilitySamples > kPeakTrackingFrom) {
    stabilityErrorMaximum = std::max(stabilityErrorMaximum, error);
    stabilityErrorMinimum = std::min(stabilityErrorMinimum, error);
  }
  stabilityPeakToPeak = stabilityErrorMaximum - stabilityErrorMinimum;

  const uint64_t now = IspTimeCodeGet();
  if (stabilitySamples >= kJudgeFrom) {
    stabilityUnstableNow = stabilityShockHoldOff < kShockHoldOffQuiet &&
                           (stabilityError.deviation > kUnstableDeviation ||
                            stabilityOpenLoop.deviation > kUnstableDeviation);
    if (stabilityUnstableNow != 0) {
      ApsInstabilityMark(&stabilityMarks, now);
    }
  }

  const uint32_t confirmed = ApsInstabilityConfirm(&stabilityMarks, now, MarkAge());
  for (uint32_t i = 0; i < confirmed && apsStabilityVerbose != 0; ++i) {
    vrm::CLogger::Print("ch %d DEGRADED DETECTED ######################### \n",
                        static_cast<int>(channel));
  }
  stabilityConfirmed += confirmed;
  if (stabilityConfirmed > kConfirmedForInstability) {
    ApsInstabilityDetected();
  }

  ++stabilitySamples;
  if (apsStabilityVerbose != 0) {
    // The overshoot is the largest error since the step beyond where it started, absolute and
    // as a percentage of the step.
    const float overshoot = std::max(
        stabilityTrackingStart > 0.0f ? -stabilityErrorMinimum : stabilityErrorMaximum, 0.0f);
    const float step = std::fabs(Q8(stabilityStep));
    const float overshootPercent = step > 0.0f ? 100.0f * overshoot / step : 0.0f;
    vrm::CLogger::Print(
        "ch%d SM: zt: %.2f, zTrkErr: %.2f, zG=%.2f,  R= %.2f, gR= %.2f, pk2pk=%.2f, Ov= %.2f, "
        "pOv= %.2f,m=%.2f\n",
        static_cast<int>(channel), static_cast<double>(Q8(target)), static_cast<double>(error),
        static_cast<double>(Q8(openLoopPosition)), static_cast<double>(stabilityError.deviation),
        static_cast<double>(stabilityOpenLoop.deviation), static_cast<double>(stabilityPeakToPeak),
        static_cast<double>(overshoot), static_cast<double>(overshootPercent),
        static_cast<double>(motionLatestAcceleration * motionLatestAcceleration));
  }
}

void CLensCtrlDrv::ApsInstabilityDetected() {
  vrm::CLogger::Print("ch %d INSTABILITY DETECTED ######################### \n",
                      static_cast<int>(channel));
  stabilityConfirmed = 0;
  stabilityInstability = 1;
  apsStatus |= kApsStatusInstability;
  apsStartupStats.status |= kApsStatusInstability;
  if (apsModeSwitchEnable == 0) {
    return;
  }
  vrm::CLogger::Print("ch %d SWITHCHING MODES ######################### \n",
                      static_cast<int>(channel));
  ApsInnerLoopPost(ApsIlEvDisable);
  ApsOffsetForceBackupMode(true);
  ApsBackupBump();
}

void CLensCtrlDrv::ApsMotionDataProcess(const sMotionDataMeta* record) {
  if (record == nullptr || record->kind == 0) {
    return;
  }
  const float ax = record->acceleration.x;
  const float ay = record->acceleration.y;
  const float az = record->acceleration.z;
  const float squared = ax * ax + ay * ay + az * az;
  const float rx = record->rotation.x;
  const float ry = record->rotation.y;
  const float rz = record->rotation.z;
  const float rotation = std::sqrt(rx * rx + ry * ry + rz * rz);
  const float gravity[3] = {static_cast<float>(record->gravity.x),
                            static_cast<float>(record->gravity.y),
                            static_cast<float>(record->gravity.z)};
  // A sample the link let through with values that are no number would stay in every sum.
  if (!std::isfinite(squared) || !std::isfinite(rotation) || !std::isfinite(gravity[0]) ||
      !std::isfinite(gravity[1]) || !std::isfinite(gravity[2])) {
    return;
  }

  if (squared > 0.0f) {
    const float magnitude = std::sqrt(squared);
    motionLatestAcceleration = magnitude;
    if (motionAcceleration.count == 0) {
      motionAcceleration.minimum = magnitude;
      motionAcceleration.maximum = magnitude;
      motionRotation.minimum = rotation;
      motionRotation.maximum = rotation;
    }
    ++motionAcceleration.count;
    ++motionRotation.count;
    motionAcceleration.sum += magnitude;
    motionAcceleration.sumSquares += squared;
    motionAcceleration.minimum = std::min(motionAcceleration.minimum, magnitude);
    motionAcceleration.maximum = std::max(motionAcceleration.maximum, magnitude);
    motionLargestAcceleration = std::max(motionLargestAcceleration, magnitude);
    motionLatestRotation = rotation;
    motionRotation.sum += rotation;
    motionRotation.sumSquares += rotation * rotation;
    motionRotation.minimum = std::min(motionRotation.minimum, rotation);
    motionRotation.maximum = std::max(motionRotation.maximum, rotation);
    motionLargestRotation = std::max(motionLargestRotation, rotation);
  }

  if (std::fabs(squared - 1.0f) > kShockThreshold) {
    stabilityShockHoldOff = kShockHoldOff;
    ApsInstabilityCancel(&stabilityMarks, IspTimeCodeGet(), MarkAge());
  } else if (stabilityShockHoldOff > 0) {
    --stabilityShockHoldOff;
  }

  motionLatestGravityZ = gravity[2];
  for (int i = 0; i < 3; ++i) {
    motionGravitySums[i] += gravity[i];
  }
  if (apsModel != nullptr) {
    apsModel->SetGravity(motionLatestGravityZ);
  }
}

void CLensCtrlDrv::ApsUpdateTemperatureDisturbanceEst(float temperature) {
  apsFilteredTemperature = ApsTemperatureFilterStep(apsFilteredTemperature, temperature);
}

}  // namespace irisk
