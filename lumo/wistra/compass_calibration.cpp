/*
 * Turns magnetometer samples into a published compass calibration. Each sample goes through the
 * sampler, which may report a saturation code or a new fit; either becomes an event for the state
 * machine, whose guards and actions are the calibrator's own methods. The actions score the fit
 * again, merge it into the history or clear everything, and end in publish(), which writes the
 * channel. Accelerometer samples give the gravity reference, and the activity record's vehicle and
 * moving bytes sway most guards. Event arguments point to locals, so they are good only until the
 * posting function returns.
 */
#include "lumo/wistra/compass_calibration.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "lumo/abi/motion.h"
#include "lumo/wistra/VorpelKalpService.h"
#include "lumo/wistra/compact_log.h"
#include "lumo/wistra/relays.h"

namespace lumo::wistra {
namespace {

using motion::MotionFsm;
using motion::sCompassCalibrationRecord;
using motion::sFsmRow;
using motion::sVec3;
using Fit = CompassCalibrator::FitEvent;

constexpr uint8_t kMachineId = 8;
constexpr float kErrorLimit = 0.2f;
constexpr size_t kRecentSamples = 40;
// One hour, in microseconds.
constexpr uint64_t kFitWhileMovingLifeUs = 3'600'000'000;
constexpr float kCos20Degrees = 0.9396926f;

CompassCalibrator calibrator;

CompassCalibrator& Owner(MotionFsm& machine) {
  return *static_cast<CompassCalibrator*>(machine.owner);
}
// The machine carries a bare word, so the cast must match what was posted: a FitEvent for kFit and
// kRepublish, a ResetEvent for kReset, a calibration record for kInjected, and a plain number for
// kMotionState.
const Fit& FitOf(uintptr_t argument) { return *reinterpret_cast<const Fit*>(argument); }

template <bool (CompassCalibrator::*kGuard)(const Fit&) const>
bool Guard(MotionFsm& machine, uintptr_t argument) {
  return (Owner(machine).*kGuard)(FitOf(argument));
}
template <bool (CompassCalibrator::*kGuard)(const Fit&)>
bool MutableGuard(MotionFsm& machine, uintptr_t argument) {
  return (Owner(machine).*kGuard)(FitOf(argument));
}
bool ArgumentIsZero(MotionFsm&, uintptr_t argument) { return argument == 0; }

template <void (CompassCalibrator::*kAction)(const Fit&)>
uint32_t Action(MotionFsm& machine, uintptr_t argument) {
  (Owner(machine).*kAction)(FitOf(argument));
  return 0;
}
uint32_t Inject(MotionFsm& machine, uintptr_t argument) {
  Owner(machine).publish(*reinterpret_cast<const sCompassCalibrationRecord*>(argument));
  return 0;
}
uint32_t Restart(MotionFsm& machine, uintptr_t) {
  Owner(machine).restart();
  return 0;
}
// The row for kNone uses false: the sampler and history are still cleared, but no empty record
// goes out and the reset is not counted.
template <bool kPublish>
uint32_t Reset(MotionFsm& machine, uintptr_t argument) {
  Owner(machine).reset(*reinterpret_cast<const CompassCalibrator::ResetEvent*>(argument), kPublish);
  return 0;
}

using C = CompassCalibrator;
// A row holds a state, an event, the next state, a guard and an action. kInjected has a row in
// kNone alone, so a record from the host cannot replace a calibration once the machine has left
// that state. In kHeld every fit goes to merge, whatever its quality; the ways out are entering a
// vehicle and a reset.
constexpr sFsmRow kTable[] = {
    {C::kNone, C::kFit, C::kSearching, motion::FsmAlways, Action<&C::publishFirst>},
    {C::kNone, C::kInjected, C::kSearching, motion::FsmAlways, Inject},
    {C::kSearching, C::kFit, C::kHeld, Guard<&C::recentlyFitWhileMoving>, Action<&C::accept>},
    {C::kSearching, C::kFit, C::kHeld, Guard<&C::betterThanInForce>, Action<&C::accept>},
    {C::kSearching, C::kFit, C::kPlanar, Guard<&C::planarAndPoor>, Action<&C::publishPlanar>},
    {C::kSearching, C::kFit, C::kSearching, MutableGuard<&C::firstAgain>, Action<&C::publishFirst>},
    {C::kHeld, C::kMotionState, C::kSearching, ArgumentIsZero, Restart},
    {C::kHeld, C::kFit, C::kHeld, motion::FsmAlways, Action<&C::merge>},
    {C::kHeld, C::kRepublish, C::kHeld, motion::FsmAlways, Action<&C::republish>},
    {C::kPlanar, C::kFit, C::kHeld, Guard<&C::betterThanInForce>, Action<&C::accept>},
    {C::kPlanar, C::kFit, C::kHeld, Guard<&C::recentlyFitWhileMoving>, Action<&C::accept>},
    {C::kPlanar, C::kFit, C::kHeld, Guard<&C::tumbling>, Action<&C::accept>},
    {C::kPlanar, C::kFit, C::kHeld, Guard<&C::longSincePlanar>, Action<&C::accept>},
    {C::kPlanar, C::kFit, C::kHeld, Guard<&C::poorSincePlanar>, Action<&C::accept>},
    {C::kPlanar, C::kFit, C::kPlanar, Guard<&C::planarElsewhere>, Action<&C::publishPlanar>},
    {C::kPlanar, C::kFit, C::kPlanar, MutableGuard<&C::planarSpread>, Action<&C::publishPlanar>},
    {C::kSearching, C::kReset, C::kNone, motion::FsmAlways, Reset<true>},
    {C::kHeld, C::kReset, C::kNone, motion::FsmAlways, Reset<true>},
    {C::kPlanar, C::kReset, C::kNone, motion::FsmAlways, Reset<true>},
    {C::kNone, C::kReset, C::kNone, motion::FsmAlways, Reset<false>},
};

}  // namespace

CompassCalibrator& Vorpel_compass_calibrator() { return calibrator; }

CompassCalibrator::CompassCalibrator() : machine_(kTable, kMachineId, this) {}

void CompassCalibrator::start(RunLoop& loop, VorpelKalpService& service) {
  service_ = &service;
  // The wide range unless the auxiliary chip is there, whose clipping shows in the magnitude.
  const VorpelServiceFlags& flags = Vorpel_service_flags();
  sampler_.Configure(flags.compassRange(), flags.auxiliary);
  // Reading starts at what is written now, so samples from before the start are not drained.
  magnetometerPosition_ = Vorpel_compass_samples().written();
  accelerometerPosition_ = service.accelStore().written();
  magnetometer_.attachTo(loop, Bind<&CompassCalibrator::onMagnetometer>(this));
  magnetometer_.enable();
  // The gravity reference comes from the samples that others ask for; it starts no accelerometer.
  accelerometer_.attachTo(loop, Bind<&CompassCalibrator::onAccelerometer>(this));
  accelerometer_.request();
  // The motion state too: the calibrator follows the activity engine but never starts it.
  motionState_.attachTo(loop, Bind<&CompassCalibrator::onMotionState>(this));
  motionState_.request();
}

void CompassCalibrator::onMotionState() {
  // The activity record follows the channel value's first 8 bytes: its class in the first word,
  // then "in a vehicle" at its byte 8 and "moving" at its byte 9.
  uint8_t value[120];
  motionState_.readInto(value);
  constexpr size_t kRecord = 8;
  uint32_t activityClass;
  std::memcpy(&activityClass, value + kRecord, sizeof activityClass);
  const uint8_t inVehicle = value[kRecord + 8];
  stateByte2 = value[kRecord + 9];
  movingBits = static_cast<uint8_t>((activityClass >> 4) & 7);
  // Only a change is posted. Entering a vehicle posts 1 ^ 1 = 0, which passes ArgumentIsZero and
  // sends kHeld back to searching; leaving posts 0 ^ 1 = 1, which no row takes.
  if (inVehicle != stateByte) {
    stateByte = inVehicle;
    machine_.Post(kMotionState, static_cast<uintptr_t>(stateByte ^ 1));
  }
}

void CompassCalibrator::command(Bytes record) {
  switch (record[0]) {
    case motion::kGeomagneticModel:
      expectedMagnitude_ = record.as<float>(4);
      VORPEL_LOG("fGeomagneticModelDataDispatcher,fMagnitude,%f", double{expectedMagnitude_});
      break;
    case motion::kResetCompassCalibration: {
      VORPEL_LOG("Received command to reset compass calibration");
      const ResetEvent event{2, Kalp_get_current_timestamp()};
      machine_.Post(kReset, reinterpret_cast<uintptr_t>(&event));
      break;
    }
    case motion::kInjectCompassCalibration: {
      // The record has its command number at byte 0, three biases from byte 1, three scales from
      // byte 13 and the confidence at byte 25, so the floats are not aligned.
      sCompassCalibrationRecord r = sCompassCalibrationRecord::Empty();
      r.summary.confidence = record.as<float>(25);
      for (int axis = 0; axis < 3; ++axis) {
        const float bias = record.as<float>(1 + 4 * axis);
        const float scale = record.as<float>(13 + 4 * axis);
        r.matrix.m[axis][axis] = scale;
        // Multiplying out scale * (raw - bias) leaves -(bias * scale) as the constant part. With
        // bias 10 and scale 2 the offset is -20, and a raw 15 gives 30 - 20 = 10, the same as 2 *
        // (15 - 10).
        r.offset[axis] = -(bias * scale);
      }
      r.kind = motion::kCalibrationFirst;
      machine_.Post(kInjected, reinterpret_cast<uintptr_t>(&r));
      break;
    }
    default:
      break;
  }
}

void CompassCalibrator::onAccelerometer() {
  service_->accelStore().drain(accelerometerPosition_, [&](const AccelSample& sample) {
    sampler_.OnAccelerometer({sample.x, sample.y, sample.z}, sample.timestamp);
  });
}

void CompassCalibrator::onMagnetometer() {
  Vorpel_compass_samples().drain(magnetometerPosition_, [&](const CompassSample& sample) {
    const sVec3 m{sample.x, sample.y, sample.z};
    const uint8_t code = sampler_.OnMagnetometer(m, sample.timestamp);
    // The field's figures, the time and the saturation code are stored before any event is posted,
    // because publish() copies them into the channel's value.
    last_ = motion::Norm(m);
    minimum_ = std::min(minimum_, last_);
    maximum_ = std::max(maximum_, last_);
    lastTimeUs_ = sample.timestamp;
    saturation_ = code;
    if (code != 0) {
      const ResetEvent event{code, sample.timestamp};
      machine_.Post(kReset, reinterpret_cast<uintptr_t>(&event));
    } else if (sampler_.fitCount() != fitsSeen_) {
      onFit(sample.timestamp);
    }
    // Read again after either branch, so that a fit which came along with a saturation code is not
    // taken for a new one at the next sample.
    fitsSeen_ = sampler_.fitCount();
  });
}

void CompassCalibrator::onFit(uint64_t timeUs) {
  const motion::sCompassFit& fit = sampler_.lastFit();
  FitEvent event{motion::CalibrationFromFit(fit, sampler_.planar()), timeUs, sampler_.planar()};
  motion::ScoreCalibration(event.record, motion::kCalibrationScored, expectedMagnitude_);
  event.record.kind = motion::kCalibrationRawFit;
  event.record.gravity = sampler_.gravityReference();
  // The time of the last fit made in a vehicle feeds recentlyFitWhileMoving and stillPlanar. It is
  // noted even when the limits below reject the fit.
  if (stateByte != 0) {
    fitWhileState = true;
    fitWhileStateUs_ = timeUs;
  }
  (event.planar ? lastPlanarFitUs_ : lastFitUs_) = timeUs;
  const sVec3 offset = fit.offset();
  const float largest = std::max({std::fabs(offset.x), std::fabs(offset.y), std::fabs(offset.z)});
  const float strength = event.record.fieldStrength();
  // An offset within 60 of the sensor's range or a field strength outside 8 to 90 drops the fit
  // without an event. With a range of 2400, the largest offset that passes is 2340 on any axis.
  if (largest <= sampler_.sensorRange() - 60 && strength >= 8 && strength <= 90) {
    machine_.Post(kFit, reinterpret_cast<uintptr_t>(&event));
  }
}

bool CompassCalibrator::recentlyFitWhileMoving(const Fit& fit) const {
  // Passes when the calibration in force still explains the recent samples, with a mean error
  // under 0.2, and a fit was made in a vehicle within the last hour. It fails while the device is
  // in a vehicle and moving.
  return fitWhileState && fit.timeUs <= fitWhileStateUs_ + kFitWhileMovingLifeUs && !bothStates() &&
         sampler_.MeanError(history_.current().record.transform(), kRecentSamples) < kErrorLimit;
}

bool CompassCalibrator::betterThanInForce(const Fit& fit) const {
  const motion::sCompassFitSummary& s = fit.record.summary;
  // An output of 0.95 is enough by itself. Below that, the fit must beat the confidence in force,
  // reach 0.52 and have a small strength error: against 0.6 in force, 0.7 passes with an error of
  // 0.1 but not with 0.3.
  return !bothStates() && !fit.planar &&
         (s.modelOutput >= 0.95f || (s.modelOutput > history_.current().record.summary.confidence &&
                                     s.fieldStrengthError < kErrorLimit && s.modelOutput >= 0.52f));
}

bool CompassCalibrator::planarAndPoor(const Fit& fit) const {
  // Unlike the guards that lead to kHeld, this one needs the device to be in a vehicle and moving,
  // and the calibration in force to fit the samples badly.
  return fit.planar && sampler_.MeanError(history_.current().record.transform()) >= kErrorLimit &&
         bothStates();
}

bool CompassCalibrator::firstAgain(const Fit& fit) {
  // Scores a copy, so the event stays as it was for the action. A score equal to the published one
  // passes, and 0.96 passes even over a published 0.98.
  sCompassCalibrationRecord r = fit.record;
  motion::ScoreCalibration(r, motion::kCalibrationScored, expectedMagnitude_);
  return r.summary.confidence >= publishedConfidence || r.summary.confidence >= 0.95f;
}

bool CompassCalibrator::tumbling(const Fit& fit) const {
  return !bothStates() && !fit.planar &&
         sampler_.MeanError(history_.current().record.transform(), kRecentSamples) < kErrorLimit;
}

bool CompassCalibrator::stillPlanar(const Fit& fit) const {
  // A fit that is not planar still counts as planar for 30 s after the last fit made in a vehicle:
  // after one at 100 s, this holds up to and including 130 s.
  return fit.planar || fit.timeUs <= fitWhileStateUs_ + 30'000'000;
}

bool CompassCalibrator::longSincePlanar(const Fit& fit) const {
  // The wait of 90 s runs from the last planar fit that onFit saw, whether or not that fit was
  // posted or published.
  return !stillPlanar(fit) && fit.timeUs > lastPlanarFitUs_ + 90'000'000;
}

bool CompassCalibrator::poorSincePlanar(const Fit& fit) const {
  // A confidence in force under 0.05 is hardly worth keeping, so the wait shrinks from 90 s to 20
  // s.
  return !stillPlanar(fit) && history_.current().record.summary.confidence < 0.05f &&
         fit.timeUs > lastPlanarFitUs_ + 20'000'000;
}

bool CompassCalibrator::planarElsewhere(const Fit& fit) const {
  // A zero reference gives nothing to compare with, so the fit passes. Otherwise gravity must have
  // tilted by more than 20 degrees: for unit vectors, 25 degrees gives 0.906 and passes, 10
  // degrees gives 0.985 and does not. The absolute value makes a device turned upside down count
  // as the same plane.
  return fit.planar && (motion::Dot(planarRef, planarRef) == 0 ||
                        std::fabs(motion::Dot(planarRef, fit.record.gravity)) < kCos20Degrees);
}

bool CompassCalibrator::planarSpread(const Fit& fit) {
  const sVec3 g = sampler_.gravityReference();
  // Without a gravity reference there is no direction to project on, and a variance over 25 means
  // a spread of more than 5 along it.
  if (motion::Dot(g, g) == 0 || sampler_.ProjectionVariance(g) > 25) {
    return false;
  }
  sCompassCalibrationRecord r = fit.record;
  motion::ScoreCalibration(r, motion::kCalibrationPlanar, expectedMagnitude_);
  return r.summary.confidence >= publishedConfidence || r.summary.confidence >= 0.825f;
}

void CompassCalibrator::publishFirst(const Fit& fit) {
  sCompassCalibrationRecord r = fit.record;
  motion::ScoreCalibration(r, motion::kCalibrationScored, expectedMagnitude_);
  r.kind = motion::kCalibrationFirst;
  publish(r);
}

void CompassCalibrator::accept(const Fit& fit) {
  sampler_.SetHolding(true);
  // When the merge changes the history, mergeFit has already posted a republish. Otherwise the
  // calibration in force goes out again, so that it replaces the first or planar record published
  // last, unless its confidence is under 0.05.
  if (!mergeFit(fit) && history_.current().record.summary.confidence >= 0.05f) {
    publish(history_.current().record);
  }
}

void CompassCalibrator::publishPlanar(const Fit& fit) {
  sCompassCalibrationRecord r = fit.record;
  motion::ScoreCalibration(r, motion::kCalibrationPlanar, expectedMagnitude_);
  r.kind = motion::kCalibrationPlanar;
  // Kept for planarElsewhere, which measures the next planar fit's gravity against it.
  planarRef = fit.record.gravity;
  publish(r);
}

void CompassCalibrator::restart() {
  sampler_.SetHolding(false);
  sampler_.Clear();
  // With the bar at zero, firstAgain lets the next scored fit through. The history and the last
  // published record stay as they are.
  publishedConfidence = 0;
}

void CompassCalibrator::merge(const Fit& fit) { mergeFit(fit); }

bool CompassCalibrator::mergeFit(const Fit& fit) {
  sCompassCalibrationRecord r = fit.record;
  motion::ScoreCalibration(r, motion::kCalibrationScored, expectedMagnitude_);
  r.kind = motion::kCalibrationScored;
  if (!history_.Merge(r, fit.timeUs)) {
    return false;
  }
  // The republished record is the one the history now holds in force, not the fit just merged;
  // republish() scores it again with the current expected magnitude.
  const Fit current{history_.current().record, fit.timeUs, fit.planar};
  machine_.Post(kRepublish, reinterpret_cast<uintptr_t>(&current));
  return true;
}

void CompassCalibrator::republish(const Fit& fit) {
  sCompassCalibrationRecord r = fit.record;
  motion::ScoreCalibration(r, motion::kCalibrationScored, expectedMagnitude_);
  r.kind = motion::kCalibrationScored;
  publish(r);
}

void CompassCalibrator::reset(const ResetEvent& event, bool announce) {
  history_.Reset(event.code, event.timeUs);
  sampler_.SetHolding(false);
  sampler_.Clear();
  // Fits must wait until the hold-off after the event has passed, counted from the sample's time
  // and not from now.
  sampler_.HoldOff(event.timeUs + sampler_.holdOffUs());
  if (announce) {
    // Counted before publishing, so that the empty record already carries the new number; after
    // 255 it wraps to 0.
    ++resets_;
    publish(sCompassCalibrationRecord::Empty());
  }
}

void CompassCalibrator::publish(const sCompassCalibrationRecord& record) {
  published_ = record;
  publishedConfidence = record.summary.confidence;
  CompassCalibrationValue value{};
  value.record = record;
  value.state = machine_.currentState;
  value.saturation = saturation_;
  value.resets = resets_;
  value.timestamp = lastTimeUs_;
  value.minimumMagnitude = minimum_;
  value.maximumMagnitude = maximum_;
  value.lastMagnitude = last_;
  value.meanMagnitude = sampler_.meanMagnitude();
  Vorpel_publish(Vorpel_channel(kCompassCalibration), Bytes::Of(value));
  // These start values lie outside each other, so the next sample sets the range afresh. Two
  // publications with no sample between them show a minimum of 100 and a maximum of -100.
  minimum_ = 100;
  maximum_ = -100;
}

}  // namespace lumo::wistra
