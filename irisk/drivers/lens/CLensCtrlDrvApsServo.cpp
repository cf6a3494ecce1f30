// The focus servo step, once per position sample: the position from the sensor, the start-up
// checks while they run, then the drive by run mode, the per-frame sums and the sample logs.
// Positions, targets and drives are x 256.

#include <algorithm>
#include <climits>
#include <cmath>

#include "base/arithmetic.h"
#include "irisk/bases/CAutoFocusDevice.h"
#include "irisk/bases/isp_utilities.h"
#include "irisk/drivers/lens/CLensCtrlDrv.h"
#include "irisk/drivers/lens/control/CApsModelDrv.h"
#include "irisk/services/CLensService.h"
#include "vrm/log/CLogger.h"
#include "vrm/port/kernel.h"

namespace irisk {

namespace {

// Share of the remaining difference that apsFilteredError takes up at each sample: a step of 10000
// moves it by about 62 the first time.
constexpr float kErrorFilterGain = 0.0062831854f;
constexpr int32_t kReferenceOffset = 2560;  // the loop closes 10.0 from the measured position
// Samples for which the closed loop keeps its drive at zero after a start, so that the reference
// settles before control begins. The shorter count below applies when apsInnerLoopMode is set.
constexpr int32_t kHoldSamples = 22;
constexpr int32_t kHoldSamplesInnerLoop = 2;
constexpr float kReciprocalScale = 16777216.0f;
// 1.0 in x 256 form. Smaller magnitudes, zero among them, must not reach the reciprocal in RunAps.
constexpr int32_t kSmallestDistance = 256;

// Modes whose optical position and frame statistics come from the open-loop position and not the
// sensor. kApsModeDacVelocity is not one of them.
bool OpenLoopMode(eLCAbsolutePositionSystemMode m) {
  return m == kApsModeGcol || m == kApsModeVelocityLimited;
}

bool ServoMode(eLCAbsolutePositionSystemMode m) {
  return m == kApsModeClosedLoop || m == kApsModeDistance || m == kApsModeGcol ||
         m == kApsModeVelocityLimited || m == kApsModeDacVelocity;
}

// The first value seeds both extremes, since a cleared accumulator holds zeros that would
// otherwise pass for a real minimum or maximum.
void Accumulate(sLensAccumulator* a, float value) {
  if (a->count == 0) {
    a->minimum = value;
    a->maximum = value;
  }
  a->sum += value;
  a->sumSquares += value * value;
  a->minimum = std::min(a->minimum, value);
  a->maximum = std::max(a->maximum, value);
  ++a->count;
}

// The log fields are 16 bits wide: 25.5 becomes 6528, while anything from 128 degrees up would not
// fit and needs the bounds.
int16_t Temperature256(float celsius) {
  return base::ClampedCast<int16_t>(celsius * 256.0f, INT16_MIN, INT16_MAX, 0);
}

// Claims the next record behind the head and counts it before the caller has filled it. A full log
// keeps what it has and yields null, so callers must test the result. The buffer has to hold
// kApsSampleLogRecords of this very Record type after its head.
template <typename Record>
Record* LogSlot(uint8_t* buffer) {
  if (buffer == nullptr) {
    return nullptr;
  }
  auto* head = reinterpret_cast<sApsSampleLogHead*>(buffer);
  if (head->count >= kApsSampleLogRecords) {
    return nullptr;
  }
  return reinterpret_cast<Record*>(buffer + sizeof(sApsSampleLogHead)) + head->count++;
}

}  // namespace

// One sample runs in a fixed order: measure, publish and sum, run the start-up checks, drive, log.
// The mode is the caller's copy, so a switch of apsMode during the step takes effect from the next
// sample. A null neighbourRing means that nothing is published for other actuators.
void CLensCtrlDrv::RunAps(eLCAbsolutePositionSystemMode mode, int oisX, int oisY,
                          float neighbourAfCurrent, int16_t w, int16_t e, uint64_t ispTime,
                          CLensService* neighbourRing, int16_t b1, int16_t b2) {
  if (focusDevice == nullptr) {
    return;
  }
  CAutoFocusDevice& device = *focusDevice;
  if (apsModel != nullptr) {
    apsModel->SetTemperature(apsFilteredTemperature);
  }

  int position = 0;
  device.APSDeltaGetPosition(&position, oisX, oisY, neighbourAfCurrent, false, false);
  int16_t raw = 0;
  device.APSGetRawActuatorValue(&raw);
  apsE = e;
  apsW = w;
  apsRawActuator = raw;

  const int32_t openLoop = device.APSGetOpenLoopPosition();
  const int32_t zReading = device.APSGetZReading();
  const int32_t zFeedback = device.APSGetLastZFeedbackValue();
  const int32_t secondZ = device.APSGetSecondZReading();
  // The injected disturbance is added here and again to the feedback z below, so the statistics
  // and the control loop see the same shifted sensor.
  position += apsOutputDisturbance;
  const int32_t optical =
      device.APSGetOpticalFocusPosition(OpenLoopMode(mode) ? openLoop : position);
  apsMeasured = position;
  apsOpticalPosition = optical;
  apsObjectDistance = device.APSGetObjectDistance(optical);
  apsOpenLoopPosition = openLoop;
  apsDeviceZ = zReading;

  // The channel indexes the ring, hence the bound. I2CEventApsOnly reads ring 0 under the same
  // lock to correct its own sensor.
  if (neighbourRing != nullptr && channel < CLensService::kNeighbourRings) {
    sLensNeighbourRecord record{};
    record.afCurrent = device.GetAFCurrent(position);
    record.driveB1 = b1;
    record.driveB2 = b2;
    record.correction = device.ApsNeighbourCorrectionGet();
    record.time = ispTime;
    record.focalLength = static_cast<float>(device.ApsGetEFL()) / 65536.0f;
    record.opticalPosition = static_cast<float>(optical) / 65536.0f;
    vrm::os::ResourceLock(neighbourRing->Lock());
    auto& ring = neighbourRing->NeighbourRing(channel);
    // Only a later time is appended, which keeps the ring in time order and drops a second record
    // for the same sample.
    if (ring.Empty() || ring.At(ring.Newest()).time < ispTime) {
      ring.Append(record);
    }
    vrm::os::ResourceUnlock(neighbourRing->Lock());
  }

  const int32_t statPosition = OpenLoopMode(mode) ? openLoop : position;
  // In whole units, unlike the two position accumulators, which stay x 256: target 25856 against
  // position 25600 gives 1.0.
  const float error =
      static_cast<float>(apsTarget) / 256.0f - static_cast<float>(statPosition) / 256.0f;
  Accumulate(&apsFrameMeasured, static_cast<float>(position));
  Accumulate(&apsFrameError, error);
  Accumulate(&apsFramePosition, static_cast<float>(statPosition));
  apsFrameLargestError = std::max(apsFrameLargestError, std::fabs(error));
  // An entry's place in this list is its only label in apsFrameSums, so reordering changes what
  // each sum means.
  const float sums[10] = {static_cast<float>(optical),
                          static_cast<float>(apsObjectDistance),
                          static_cast<float>(openLoop),
                          static_cast<float>(secondZ),
                          static_cast<float>(device.ApsGetEFL()),
                          apsFilteredTemperature,
                          static_cast<float>(device.ApsGetDDF()),
                          static_cast<float>(w),
                          static_cast<float>(e),
                          std::fabs(device.GetAFCurrent(position))};
  for (int i = 0; i < 10; ++i) {
    apsFrameSums[i] += sums[i];
  }

  // The target is worked out anew at each sample, also when a distance request runs in the
  // velocity-limited mode. That mode follows apsSecondTarget, which is why both targets are set. A
  // distance of 25600 is 100.0 and gives a reciprocal of 167772; one too near zero leaves the
  // earlier targets in force.
  if ((mode == kApsModeDistance ||
       (mode == kApsModeVelocityLimited && apsRequestedMode == kApsModeDistance)) &&
      (apsDistance >= kSmallestDistance || apsDistance <= -kSmallestDistance)) {
    const float reciprocal = kReciprocalScale / (static_cast<float>(apsDistance) / 256.0f);
    apsTarget = device.APSGetPositionFromObjectDistance(base::SaturatingCast<int>(reciprocal));
    apsSecondTarget = apsTarget;
  }

  // Taken before the checks run, because they may end in this sample. Compared with checkRunning
  // below, it reveals the one sample in which the loop has to be started afresh.
  const bool checkWasRunning = apsSaturationCheckRunning != 0 || apsEndStopSearchRunning != 0;
  // A check that has begun goes on being stepped even if the mode or the inner loop's state would
  // no longer start one.
  if (checkWasRunning || InnerLoopState(apsInnerLoopFsm) == ApsIlClosed ||
      mode == kApsModeClosedLoop || mode == kApsModeDistance) {
    // The running flag is raised before the call, so that clearing it during the call, as
    // ApsEndStartupChecks does, is not undone. A pending restart is dropped because the end of the
    // check sets new references anyway.
    if (apsSaturationCheckRequested != 0) {
      apsSaturationCheckRunning = 1;
      apsRestartRequest = 0;
      ApsSaturationCheck(w, e);
    }
    if (apsEndStopSearchRequested != 0) {
      apsRestartRequest = 0;
      apsEndStopSearchRunning = 1;
      ApsEndStopCalibration(zReading);
    }
  }

  const int32_t z = apsOutputDisturbance + zFeedback;
  const bool checkRunning = apsSaturationCheckRunning != 0 || apsEndStopSearchRunning != 0;
  // Without a controller, or before it first runs, the drive holds the DAC base.
  int drive = 0;
  int dac = 0;
  int32_t clamped = apsTarget;
  // A running check has the actuator to itself. The servo stays out, and the log then shows zero
  // drive and the unclamped target.
  if (!checkRunning) {
    ApsServoControl(mode, z, checkWasRunning, openLoop, &drive, &dac, &clamped);
  }

  if (ServoMode(mode)) {
    apsFilteredError += base::SaturatingCast<int32_t>(
        static_cast<float>((z - dac) - apsFilteredError) * kErrorFilterGain);
  }
  if (apsServoVerbose != 0) {
    const uint32_t frequency = IspTimestampFrequency();
    const double seconds = frequency != 0 ? static_cast<double>(ispTime) / frequency : 0.0;
    if (ServoMode(mode)) {
      vrm::CLogger::Print(
          "CH = %u: APS:%4.4f, aps_w:%4d aps_e:%4d temp:%5.5f Est:%5.5f Targ:%f OutC:%f "
          "Delta:%5.5f Drive:%5.5f Delta:%d\n",
          static_cast<unsigned>(channel), seconds, w, e,
          static_cast<double>(apsFilteredTemperature), position / 256.0, apsTarget / 256.0,
          drive / 256.0, apsDriveDelta / 256.0, dac / 256.0, device.ApsStatusByteGet());
    } else {
      vrm::CLogger::Print(
          "CH = %u: APS t:%8.8f, aps_w:%4d aps_e:%4d temp: %5.5f Estimate:%5.5f oFocusPos:%6f "
          "fDist:%6f Delta:%d\n",
          static_cast<unsigned>(channel), seconds, w, e,
          static_cast<double>(apsFilteredTemperature), position / 256.0, optical / 256.0,
          apsObjectDistance / 256.0, device.ApsStatusByteGet());
    }
  }

  // Bounded before the narrowing cast, which would otherwise wrap: 70000 becomes 65535 and not
  // 4464.
  if (CLensService::instance != nullptr) {
    CLensService::instance->SetLogicalOLPosFromDAC(
        channel,
        static_cast<uint16_t>(std::clamp(device.GetLogicalOLPosFromCurrentDAC(), 0, 0xFFFF)));
  }
  // Must come before I2CEventApsOis calls ApsServoLogSecondTarget, which amends the newest record.
  ApsServoLog(mode, ispTime, drive, dac, clamped);
  ++apsSampleCounter;
}

// Needs a focus device and no check in progress. A branch that computes no drive or DAC value
// leaves the caller's zeros, which then reach the log.
void CLensCtrlDrv::ApsServoControl(eLCAbsolutePositionSystemMode mode, int32_t z,
                                   bool checkFinished, int32_t openLoop, int* drive, int* dac,
                                   int32_t* clamped) {
  CAutoFocusDevice& device = *focusDevice;
  int aux = 0;
  const int32_t hold = apsInnerLoopMode != 0 ? kHoldSamplesInnerLoop : kHoldSamples;
  switch (mode) {
    case kApsModeGcol:
      *drive = apsSecondTarget;
      if (apsUseModelInMode6 != 0 && apsModel != nullptr) {
        apsModel->Step(apsSecondTarget, z, drive, &aux);
      }
      device.APSMoveToPositionOL(*drive, dac);
      // The base is left at the output in force with no remainder, so a closed-loop step without
      // feed-forward that follows adds its drive to where the actuator already is.
      apsDriveDelta = 0;
      apsDacBase = *dac;
      break;
    case kApsModeVelocityLimited:
      device.APSMoveToPositionVelOL(apsSecondTarget, dac);
      // What the velocity limit has held back so far: target 25600 with 20480 applied leaves 5120.
      apsDriveDelta = apsSecondTarget - *dac;
      break;
    case kApsModeDacVelocity:
      device.APSMaintainDACVelOL();
      break;
    case kApsModeClosedLoop:
    case kApsModeDistance:
      // First sample after a check: the reference is set 10.0 from the measured position in the
      // search direction, so z 12800 with direction -1 gives 10240. The base follows from it, and
      // the hold begins with the next sample.
      if (checkFinished) {
        apsReferenceTarget = z + apsDirection * kReferenceOffset;
        apsDacBase =
            apsReferenceTarget - static_cast<int32_t>(device.ApsGetNeutralPositionValue(true));
        apsReference = apsReferenceTarget;
        apsStartupCountdown = hold;
        ApsInnerLoopCheckSettle(true);
        if (apsInnerLoopMode == 0 && apsModel != nullptr) {
          apsModel->ResetController();
        }
      } else if (apsRestartRequest == 0 && InnerLoopState(apsInnerLoopFsm) != ApsIlEnabled) {
        ApsUpdateStabilityMonitor(apsTarget, z, openLoop);
        device.APSEndStopClampCompute(apsTarget, z, clamped);
        if (apsModel != nullptr) {
          apsModel->StepAbrun(openLoop);
        }
        int32_t err = 0;
        int32_t reference = 0;
        // Both controller inputs are relative to apsReference. Without feed-forward, the part of
        // the last drive that was not applied is taken off as well: z 12900, reference 12800,
        // clamped target 13312 and remainder 64 give err 100 and reference 448.
        if (apsStartupCountdown == 0) {
          err = z - apsReference;
          reference = *clamped - (apsReference + (apsFeedForward != 0 ? 0 : apsDriveDelta));
        } else {
          // During the hold the controller gets equal inputs, so it sees no error to act on. Here
          // the reference also follows z, and control later starts from the latest position
          // without a jump.
          if (apsInnerLoopMode == 0) {
            apsReference = z;
          }
          err = z - apsReference;
          reference = err;
        }
        if (apsModel != nullptr) {
          apsModel->Step(reference, err, drive, &aux);
        }
        *drive += apsInputDisturbance;
        // The controller has been stepped, but its output and the injected disturbance are
        // discarded until the hold runs out.
        if (apsStartupCountdown != 0) {
          *drive = 0;
          aux = 0;
        }
        // Base 5000 plus drive 1000 with 5900 applied leaves a remainder of 100, which the next
        // sample subtracts from its reference. With feed-forward the base is not used and the
        // remainder is only recorded.
        if (apsFeedForward == 0) {
          device.APSMoveToPosition(apsDacBase + *drive, dac);
          apsDriveDelta = apsDacBase + *drive - *dac;
        } else {
          device.APSMoveToPosition(*drive, dac, apsReference + aux);
          apsDriveDelta = *drive - *dac;
        }
        if (apsStartupCountdown != 0) {
          --apsStartupCountdown;
        }
      } else if (apsStartupCountdown == 0) {
        // Restart from the present position with a zero output. The hold set here also keeps this
        // from repeating at each sample while the inner loop remains in ApsIlEnabled.
        apsReferenceTarget = z;
        apsReference = z;
        apsDacBase = 0;
        apsStartupCountdown = hold;
        device.APSMoveToPosition(0, dac);
        apsRestartRequest = 0;
      }
      break;
    case kApsModeRaw:
    case kApsModeRawAlternate:
      // Written only when the value read back differs, which spares a write at each sample.
      if (apsRawActuator != apsManualRaw) {
        device.ApsSetRawActuatorValue(apsManualRaw);
      }
      break;
    default:
      break;
  }
}

void CLensCtrlDrv::ApsServoLog(eLCAbsolutePositionSystemMode mode, uint64_t ispTime, int drive,
                               int dac, int32_t clamped) {
  CAutoFocusApsMetaDataSample sample{};
  focusDevice->APSInternalDataGet(&sample);
  const auto word = [&sample](int i) { return static_cast<uint32_t>(sample.words[i]); };
  if (apsMetaDataEnable != 0) {
    if (auto* r = LogSlot<sApsServoLogRecord>(apsSampleRing)) {
      const bool script = scriptRunning != 0;
      r->ispTime = ispTime;
      r->target = mode == kApsModeGcol ? apsSecondTarget : apsTarget;
      r->measured = apsMeasured;
      r->w = apsW;
      r->e = apsE;
      r->filteredTemperature = Temperature256(apsFilteredTemperature);
      r->lensTemperature = Temperature256(apsLensTemperature);
      r->sample0[0] = word(0);
      r->sample0[1] = word(1);
      r->output = drive;
      // While a script runs, this field and instability carry the injected disturbances instead,
      // so a reader of the log must know which case applies. A negative output disturbance is
      // stored as its unsigned pattern: -256 appears as 4294967040.
      r->dac = script ? apsInputDisturbance : dac;
      r->raw = apsRawActuator;
      for (int i = 0; i < 9; ++i) {
        r->sample2[i] = word(2 + i);
      }
      r->sample12[0] = word(12);
      r->sample12[1] = word(13);
      r->clampedTarget = clamped;
      r->instability = script ? static_cast<uint32_t>(apsOutputDisturbance) : stabilityInstability;
      r->sample11 = word(11);
    }
  }
  // This log has its own switch, buffer and count, so it can go on after the full one has filled
  // up.
  if (apsReducedMetaDataEnable != 0) {
    if (auto* r = LogSlot<sApsShortLogRecord>(apsReducedSampleRing)) {
      r->ispTime = ispTime;
      r->sample3 = word(3);
    }
  }
}

}  // namespace irisk
