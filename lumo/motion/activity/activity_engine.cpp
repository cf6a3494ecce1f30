/*
 * Turns batches of accelerometer samples into an activity record and, on request, a step record.
 * Batch drives the work: it measures the sample rate, feeds the conditioner, posts to the
 * stillness machine and, when a window completes, has WindowStep run the spectra, the pedometer,
 * the activity machines and the classifier. The spectra come first because the pedometer and the
 * classifier read what the spectral consumers leave behind. Publish then merges both machines with
 * the latest raw variance after every batch. Values from the service's commands are stored and
 * picked up by later batches.
 */
#include "lumo/motion/activity/activity_engine.h"

#include <cmath>
#include <cstring>

#include "lumo/motion/activity/messages.h"

namespace lumo::motion::activity {
namespace {

// StillnessStep holds the largest of three conditioned variances against this; the still test in
// WindowStep uses varianceB alone.
constexpr float kMovingVariance = 0.00459375f;
constexpr float kTiltedMean = 0.009f;
constexpr float kAlignedMean = 0.005f;
constexpr float kRawMotionVariance = 9.28125e-4f;
constexpr uint64_t kGpsFreshUs = 1'500'000;
constexpr float kGpsThreshold = 0.2778f;
constexpr uint32_t kUnset = 0xFFFF0000;

/// How long ago `then` was at `now`. A GPS speed or a baseband state is stamped when its command
/// arrives, while `now` is the newest accelerometer sample, which left the sensor's FIFO a batch
/// later: a time after `now` is as fresh as it gets, not a wrapped age of ages.
uint64_t AgeAt(uint64_t now, uint64_t then) { return now > then ? now - then : 0; }

}  // namespace

// The pedometer and the consumer list keep pointers to members of this engine, so a copied or
// moved engine would still point into the old one.
VorpelActivityEngine::VorpelActivityEngine(const MotionClassModel& model)
    : stillness_(conditioner_),
      classifier_(model),
      posterior_(model),
      pedometer_({.channel50 = &conditioner_.half,
                  .magnitude50 = &conditioner_.magnitude,
                  .peaks = &peaks_,
                  .energy = &energy_,
                  .body = &body_}) {
  // Newest first: the list is walked from the last consumer inserted.
  for (SpectralConsumer* consumer :
       {static_cast<SpectralConsumer*>(&peaks_), static_cast<SpectralConsumer*>(&energy_),
        static_cast<SpectralConsumer*>(&features_), static_cast<SpectralConsumer*>(&threeClass_)}) {
    // Each insertion becomes the head, so the walk runs threeClass_, features_, energy_, peaks_,
    // the reverse of the order written above.
    consumer->next = consumers_;
    consumers_ = consumer;
  }
  const float defaultBody[2] = {0.7055f, 1.8333f};
  std::memcpy(bodyValue_, defaultBody, sizeof bodyValue_);
  stillness_.Start();
  record_.unset = kUnset;
  record_.output = 1;
}

// The list is linked through the consumer itself and owns nothing: the consumer must outlive the
// engine and be added once, because a second insertion would close the list into an endless loop.
void VorpelActivityEngine::AddConsumer(SpectralConsumer& consumer) {
  consumer.next = consumers_;
  consumers_ = &consumer;
}

void VorpelActivityEngine::Batch(const sAccelSample* samples) {
  // Both flags describe this batch alone, so they are cleared before any step can set them.
  windowAnalysed_ = false;
  classified_ = false;
  MeasureRate(samples);
  conditioner_.Step(samples);
  StillnessStep();
  // 32 samples at 100 Hz last 0.32 s, so a window of 128 samples at 50 Hz (2.56 s) completes every
  // eighth batch.
  const uint32_t n = conditioner_.samples;
  const bool full = conditioner_.fast.count() >= kWindow;
  // The decimation factor is 0 by default, so it is tested before it is used as a divisor.
  if (n > 0 && full && decimation_ > 0 && n % static_cast<uint32_t>(decimation_) == 0) {
    SpectralDispatch();
  }
  // WindowStep runs the pedometer itself. The else keeps it from running twice when n is a
  // multiple of both lengths.
  if (full && n % kWindowSamples == 0) {
    WindowStep();
  } else if (full && n % static_cast<uint32_t>(pedometer_.windowLength()) == 0) {
    // In session mode the pedometer looks at every half window, on the newest spectra.
    windowAnalysed_ = true;
    pedometer_.WindowStep();
  }
  if (full && decimation_ > 0 && n % static_cast<uint32_t>(decimation_) == 0) {
    CheckRate();
  }
  // Runs even when no window completed, so a change in raw motion reaches the record within one
  // batch.
  Publish();
}

// Averages 16 accepted intervals at a time: sixteen of 10000 µs sum to 160000 and give 10000.
// Intervals outside 8333 to 12500 µs, such as a gap, are left out of the mean.
void VorpelActivityEngine::MeasureRate(const sAccelSample* samples) {
  for (size_t i = 0; i < kBatch; ++i) {
    const uint64_t t = samples[i].timestamp;
    if (previousTimestamp_ != 0) {
      // Unsigned: a timestamp that runs backwards wraps to a huge interval, which the upper bound
      // rejects.
      const uint64_t interval = t - previousTimestamp_;
      if (interval >= 8333 && interval <= 12500) {
        intervalSum_ += interval;
        if (++intervalCount_ == 16) {
          measuredInterval_ = intervalSum_ / 16;
          intervalSum_ = 0;
          intervalCount_ = 0;
          // Without a decimation factor the rate is checked as it is measured.
          if (decimation_ <= 0) {
            CheckRate();
          }
        }
      }
    }
    // Also moves on after a rejected interval, so one gap costs a single interval and not the ones
    // that follow.
    previousTimestamp_ = t;
  }
}

// Doubles the 100 Hz interval to get that of the 50 Hz channel: 10000 gives 20000. The accepted
// mean excludes its extremes, as 8333 gives 16666 and 12500 gives 25000. On a rejection the
// pedometer and classifierInterval_ keep their last accepted value, and the run of good checks
// restarts.
void VorpelActivityEngine::CheckRate() {
  const uint64_t twice = 2 * measuredInterval_;
  if (twice >= 16667 && twice <= 24999) {
    classifierInterval_ = twice;
    pedometer_.SetSampleInterval(twice);
    ++rateChecks_;
  } else {
    Say(eMessage::kUnsupportedSampleRate);
    rateChecks_ = 0;
  }
}

void VorpelActivityEngine::StillnessStep() {
  const VorpelActivitySignalConditioner& c = conditioner_;
  const float variances[3] = {c.varianceA, c.varianceB, c.varianceC};
  float largest = 0;
  for (float v : variances) {
    largest = v > largest ? v : largest;
  }
  // Variance is judged before tilt, so a device that is both moving and tilted is reported as
  // moving.
  if (largest > kMovingVariance) {
    stillness_.Post(StillnessMachine::kMoving);
  } else if (std::fabs(c.meanA) > kTiltedMean || std::fabs(c.meanC) > kTiltedMean) {
    stillness_.Post(StillnessMachine::kTilted);
  } else {
    stillness_.Post(StillnessMachine::kStill);
  }
  stillness_.Post(c.alignmentValid ? StillnessMachine::kAlignmentValid
                                   : StillnessMachine::kAlignmentNotValid);
  // A gpsTime_ of 0 means that no speed has arrived. With the newest sample at 10.0 s, a speed
  // stamped 8.6 s is 1.4 s old and still counts, while one stamped 8.5 s does not.
  if (gpsTime_ != 0 && AgeAt(c.fast.newestTime, gpsTime_) < kGpsFreshUs &&
      gpsSpeed_ > kGpsThreshold) {
    stillness_.Post(StillnessMachine::kFastTravel);
  }
  if (stillness_.currentState == StillnessMachine::kMovingState) {
    LevelHold();
  }
}

void VorpelActivityEngine::LevelHold() {
  // Holds the smoothed tilt at a level the device keeps while it moves, such as a phone held
  // steadily in front of the user.
  const float u = conditioner_.tiltWindowMean;
  const float v = conditioner_.tiltWindowVariance;
  // A level of -1 means there is no candidate. One below 0.43633 survives only while the last
  // window's class code lies in 5 to 9.
  if (holdLevel_ >= 0 && holdLevel_ < 0.43633f && (windowClass_ < 5 || windowClass_ > 9)) {
    holdLevel_ = -1;
    holdStart_ = -1;
    holding_ = false;
  }
  if (holding_) {
    conditioner_.smoothedTilt = u;
    // The reference is the mean of the previous call, not the level at the start, so slow drift is
    // followed: 0.50, 0.60, 0.70 stays held, while a jump from 0.50 to 0.90 releases it.
    if (std::fabs(u - holdReference_) > 0.34906f || v > 0.12185f) {
      holding_ = false;
      holdLevel_ = -1;
      holdStart_ = -1;
    }
    holdReference_ = u;
    return;
  }
  // The first call without a level only adopts the current mean as candidate; confirmation begins
  // with the next call.
  if (holdLevel_ < 0) {
    holdLevel_ = u;
    holdConfirmations_ = 0;
    holdFailures_ = 0;
    return;
  }
  if (std::fabs(u - holdLevel_) < 0.2618f && v < 0.05148f) {
    // The third confirmation starts the hold. holdStart_ is stamped once and stays until the level
    // is dropped.
    if (++holdConfirmations_ > 2) {
      holding_ = true;
      holdReference_ = u;
      if (holdStart_ < 0) {
        holdStart_ = static_cast<int64_t>(conditioner_.fast.newestTime);
      }
    }
    return;
  }
  // A mean too far from the candidate replaces it and restarts the counts: with a level of 0.60, a
  // mean of 0.90 differs by 0.30, over 0.2618, and becomes the new level.
  if (++holdFailures_ >= 40 || v > 0.05148f || std::fabs(u - holdLevel_) > 0.2618f) {
    holdLevel_ = u;
    holdConfirmations_ = 0;
    holdFailures_ = 0;
    conditioner_.smoothedTilt = u;
  }
}

// Each channel's spectra are computed once and shared by the consumers that accept its rate,
// called from the head of the list.
void VorpelActivityEngine::SpectralDispatch() {
  sChannel* channels[3] = {&conditioner_.fast, &conditioner_.half, &conditioner_.quarter};
  for (sChannel* channel : channels) {
    bool any = false;
    for (SpectralConsumer* c = consumers_; c != nullptr; c = c->next) {
      any = any || c->Accepts(channel->rate);
    }
    // Skips three transforms for a rate that no consumer wants.
    if (!any) {
      continue;
    }
    Spectrum x, y, z, sum;
    ComputeSpectrum(channel->axis[0], x);
    ComputeSpectrum(channel->axis[1], y);
    ComputeSpectrum(channel->axis[2], z);
    for (size_t k = 0; k < kBins; ++k) {
      sum[k] = x[k] + y[k] + z[k];
    }
    for (SpectralConsumer* c = consumers_; c != nullptr; c = c->next) {
      if (c->Accepts(channel->rate)) {
        c->Process(*channel, x, y, z, sum);
      }
    }
  }
}

// The order matters: tilt and stored values are set before the dispatch, the pedometer follows the
// spectra, and the machines see the window's context before its class event.
void VorpelActivityEngine::WindowStep() {
  const uint64_t now = conditioner_.fast.newestTime;
  windowAnalysed_ = true;
  conditioner_.RefreshTilt();
  threeClass_.stored[0] = conditioner_.magnitude.count() > 0 ? conditioner_.magnitude.Mean() : 0;
  threeClass_.stored[1] = conditioner_.horizontalSquares;
  threeClass_.stored[2] = conditioner_.LargestRawVariance();
  SpectralDispatch();
  pedometer_.WindowStep();
  const int32_t total = pedometer_.rawStepCount();
  // The raw count is a running total, so the difference also covers steps found at a half window:
  // 40, then 44, gives 4.
  const float newSteps = static_cast<float>(total - lastStepTotal_);
  lastStepTotal_ = total;
  if (newSteps > 0) {
    lastStepsTime_ = now;
  }

  ContextFlags(now);
  sWindowRecord window;
  // Window overwrites a machine's whole record, so the reference time is carried over from the
  // class machine, or it would fall back to its default.
  window.referenceTime = classMachine_.window.referenceTime;
  window.now = now;
  window.lastStepsTime = lastStepsTime_;
  window.lastGpsTime = gpsTime_;
  window.newSteps = newSteps;
  window.gpsFixTime = gpsFixTime_;
  window.bluetooth = (contextFlags_ >> 4) & 1;
  window.fastGpsWithoutSteps = (contextFlags_ >> 1) & 1;
  window.fastGpsFixNewer = (contextFlags_ >> 3) & 1;
  window.externalVehicle = (contextFlags_ >> 2) & 1;
  if (classifierEnabled_) {
    Say(eMessage::kClassification);
    for (VorpelActivityStateMachine* m : {&classMachine_, &contextMachine_}) {
      // These sums end with the last classified window, since Classify pushes the present
      // likelihoods further down. They are set first because Window and the table's guards read
      // them.
      m->semi = evidence_.semi;
      m->arm = evidence_.arm;
      m->stowed = evidence_.stowed;
    }
    classMachine_.Window(window, false, timeoutsAllowed_);
    contextMachine_.Window(window, true, timeoutsAllowed_);
  }

  const VorpelActivitySignalConditioner& c = conditioner_;
  const bool stillAndAligned = c.alignmentValid && std::fabs(c.meanA) < kAlignedMean &&
                               std::fabs(c.meanC) < kAlignedMean && c.varianceB < kMovingVariance;
  // A still, aligned window skips the classifier and posts no class event. Resetting the posterior
  // keeps earlier motion from weighing on the next classified window.
  if (stillAndAligned) {
    evidence_.Hold(false);
    windowClass_ = kTypeStill;
    posterior_.ResetToPrior();
  } else if (classifierEnabled_) {
    Classify(now);
  }
  for (VorpelActivityStateMachine* m : {&classMachine_, &contextMachine_}) {
    // Set after Window, which would have overwritten it, and before CountStill, which reads it.
    m->window.decision = windowClass_;
    m->CountStill();
  }
}

void VorpelActivityEngine::Classify(uint64_t now) {
  classified_ = true;
  posterior_.Decay(now);
  float likelihoods[kClasses];
  classifier_.Likelihoods(features_.features(), likelihoods);
  posterior_.Update(likelihoods);
  const MotionClassModel& model = classifier_.model();
  const uint32_t type = DecideActivity(posterior_, model);
  // Reset only after the decision has been taken, so that Predict carries the prior forward and
  // not an underflowed posterior.
  if (posterior_.underflow()) {
    posterior_.ResetToPrior();
  }
  posterior_.Predict(type != kTypeNone, now);

  const int indexOfSS = posterior_.IndexOf(kTypeSemiStationary);
  const int indexOfDrivingArm = posterior_.IndexOf(kTypeDrivingArm);
  const int indexOfDrivingStowed = posterior_.IndexOf(kTypeDrivingStowed);
  // The indices go straight into likelihoods, so a model without one of these types must be caught
  // before the push.
  ACTIVITY_EXPECT(indexOfSS >= 0, "No motion features exist for kTypeSemiStationary.");
  ACTIVITY_EXPECT(indexOfDrivingArm >= 0, "No motion features exist for kTypeDrivingArm.");
  ACTIVITY_EXPECT(indexOfDrivingStowed >= 0, "No motion features exist for indexOfDrivingStowed.");
  evidence_.Push(likelihoods[indexOfSS], likelihoods[indexOfDrivingArm],
                 likelihoods[indexOfDrivingStowed]);
  MapDecision(type);
  windowClass_ = type;
}

// The first matching test wins. A code of 0x10 at speed 3 gives kMovingAtSpeed, but at speed 1 it
// falls through to kWalkingClass; code 0 matches nothing and stays kOtherClass.
void VorpelActivityEngine::MapDecision(uint32_t t) {
  const float g = gpsSpeed_;
  uint8_t event = VorpelActivityStateMachine::kOtherClass;
  uintptr_t argument = 0;
  if ((t == 0x30000 || (t & 0xB0) != 0) && g > 2.5f && g < 7) {
    event = VorpelActivityStateMachine::kMovingAtSpeed;
  } else if (t == 0x20 || t == 0x50080 || t == 0x30000) {
    // Whole codes are compared before single bits: 0x50080 contains 0x80 and would otherwise match
    // the vehicle mask 0x7380.
    event = VorpelActivityStateMachine::kCyclingClass;
  } else if ((t & 0x10) != 0) {
    event = VorpelActivityStateMachine::kWalkingClass;
  } else if ((t & 0x40) != 0) {
    event = VorpelActivityStateMachine::kRunningClass;
  } else if ((t & 0x7380) != 0) {
    event = VorpelActivityStateMachine::kVehicleClass;
  } else if ((t & kRestingBits) != 0) {
    event = VorpelActivityStateMachine::kStationaryClass;
    argument = (117u << 8) | 20u;
  }
  classMachine_.Post(event, argument);
  contextMachine_.Post(event, argument);
}

// Rebuilds bits 1 to 3 for each window and keeps bit 4, which belongs to SetBluetooth. It needs
// lastStepsTime_ already updated for this window.
void VorpelActivityEngine::ContextFlags(uint64_t now) {
  contextFlags_ &= 1u << 4;
  const bool fixNewer = gpsFixTime_ > static_cast<float>(lastStepsTime_) && gpsFixValue_ > 7 &&
                        static_cast<float>(now) - gpsFixTime_ < 45'000'000.0f;
  const bool fastWithoutSteps = gpsTime_ != 0 && AgeAt(now, gpsTime_) < 10'000'000 &&
                                gpsSpeed_ > 7 && now - lastStepsTime_ > 10'000'000;
  const bool external =
      externalState_[0] == 16 && externalTime_ != 0 && AgeAt(now, externalTime_) < 5'000'000;
  contextFlags_ |=
      (fixNewer ? 1u << 3 : 0) | (fastWithoutSteps ? 1u << 1 : 0) | (external ? 1u << 2 : 0);
}

void VorpelActivityEngine::Publish() {
  auto recordOf = [](const VorpelActivityStateMachine& m) {
    sActivityRecord r{};
    r.activityClass = m.PublishedClass();
    r.output = m.output;
    r.inVehicle = m.InVehicle() ? 1 : 0;
    r.windowTime = m.window.now;
    r.vehicleSubKind = m.VehicleSubKind();
    r.drivingStowedEvidence = m.stowed;
    r.drivingArmEvidence = m.arm;
    r.semiStationaryEvidence = m.semi;
    r.unset = kUnset;
    return r;
  };
  sActivityRecord r = recordOf(classMachine_);
  const sActivityRecord context = recordOf(contextMachine_);
  // A resting class inside a vehicle, as the context machine sees it, becomes a vehicle code of
  // its own.
  if ((r.activityClass & kTypeStationary) != 0 && context.inVehicle != 0) {
    r.activityClass = 0x100;
    r.output = context.output;
  } else if ((r.activityClass & kRestingBits) != 0 && context.inVehicle != 0) {
    r.activityClass = 0x200;
  }
  if ((r.activityClass & kRestingBits) == 0 && (context.activityClass & kRestingBits) == 0 &&
      r.activityClass != 0) {
    r = context;
  }
  // Raw variance has the last word over the merged class: motion lifts a resting class to
  // semi-stationary, and its absence turns a moving class into still.
  const bool rawMotion = conditioner_.LargestRawVariance() > kRawMotionVariance;
  bool adjusted = false;
  if (rawMotion && (r.activityClass & kRestingBits) != 0) {
    r.activityClass = kTypeSemiStationaryBits;
    r.output = 1;
    adjusted = true;
  } else if (!rawMotion && (r.activityClass & kRestingBits) == 0) {
    r.activityClass = kTypeStill;
    r.output = 1;
    adjusted = true;
  }
  // The override above discarded the vehicle, so it is put back: still, code 2, becomes 0x200.
  if (adjusted && context.inVehicle != 0) {
    switch (r.activityClass) {
      case 1:
        r.activityClass = 0x100;
        break;
      case 4:
        r.activityClass = 0x1000;
        break;
      case 2:
        r.activityClass = 0x200;
        break;
      default:
        break;
    }
  }
  // Simulation replaces the class fields after the merge; window time and driving evidence stay
  // live.
  if (simulated_) {
    r.activityClass = simulatedRecord_.activityClass;
    r.output = simulatedRecord_.output;
    r.inVehicle = simulatedRecord_.inVehicle;
    r.moving = simulatedRecord_.moving;
    r.vehicleSubKind = simulatedRecord_.vehicleSubKind;
  }
  if (simulatedSecondaryOn_) {
    r.vehicleSubKind = simulatedSecondary_;
  }
  if (!simulated_) {
    r.moving = r.activityClass != 0 && (r.activityClass & kRestingBits) == 0 ? 1 : 0;
  }
  record_ = r;
}

// Reading consumes the interval: a second call with no pedometer step in between reports 0
// interval steps, while total steps and distance stay. The pace is updated before the counters are
// cleared.
sStepRecord VorpelActivityEngine::TakeStepRecord() {
  VorpelPedometer::sReport& report = pedometer_.report();
  pace_.Update(static_cast<float>(report.stepsSinceReport), report.timeSinceReport,
               report.distanceSinceReport);
  totalDistance_ += report.distanceSinceReport;
  sStepRecord s{};
  s.steps = static_cast<uint32_t>(report.totalSteps);
  s.averageStride = report.averageStride;
  s.windowCount = report.windowCounter;
  s.distance = totalDistance_;
  s.activeTime = report.totalTime;
  s.intervalSteps = static_cast<uint32_t>(report.stepsSinceReport);
  // Stored in hundredths and clamped before the narrowing: 1.85 becomes 185, and 700 becomes 65535
  // instead of wrapping.
  s.cadence = static_cast<uint16_t>(std::lround(std::fmin(pace_.cadence() * 100, 65535.0f)));
  if (report.stepsSinceReport > 0) {
    s.intervalStart = pedometer_.intervalStart();
    s.intervalEnd = pedometer_.lastStepTime();
  }
  s.firstStepTime = report.firstStepTime;
  s.recordTime = conditioner_.fast.newestTime;
  s.pace = pace_.pace();
  report.stepsSinceReport = 0;
  report.timeSinceReport = 0;
  report.distanceSinceReport = 0;
  report.strideStepSum = 0;
  report.keptFirstStepTime = report.firstStepTime;
  return s;
}

void VorpelActivityEngine::SetGpsSpeed(float speed, uint64_t now) {
  gpsSpeed_ = speed;
  gpsTime_ = now;
}

void VorpelActivityEngine::SetGpsFix(float value, float time) {
  gpsFixValue_ = value;
  gpsFixTime_ = time;
}

void VorpelActivityEngine::SetBluetooth(bool connected) {
  contextFlags_ = static_cast<uint8_t>((contextFlags_ & ~(1u << 4)) | (connected ? 1u << 4 : 0));
}

void VorpelActivityEngine::SetExternalVehicle(uint8_t first, uint8_t second, uint64_t now) {
  externalState_[0] = first;
  externalState_[1] = second;
  externalTime_ = now;
}

// Height is rounded to whole centimetres: 1.756 m gives 176.
void VorpelActivityEngine::SetBody(float heightMetres, const uint8_t (&value)[8]) {
  heightMetres_ = heightMetres;
  std::memcpy(bodyValue_, value, sizeof bodyValue_);
  body_.height = static_cast<float>(static_cast<int32_t>(heightMetres * 100 + 0.5f));
  uint32_t row;
  uint32_t column;
  // Copied bytewise, since the array need not be aligned for a uint32_t; the halves are read in
  // the machine's byte order.
  std::memcpy(&row, value, sizeof row);
  std::memcpy(&column, value + 4, sizeof column);
  body_.strideRow = row;
  body_.strideColumn = column;
}

// The record is rewritten even when switching off, but Publish reads it only while simulated_ is
// set.
void VorpelActivityEngine::Simulate(bool on, uint32_t activityClass) {
  simulatedRecord_ = {};
  simulatedRecord_.activityClass = activityClass;
  simulatedRecord_.output = 2;
  simulatedRecord_.inVehicle = 2;
  simulatedRecord_.moving = 2;
  simulatedRecord_.vehicleSubKind = 2;
  simulated_ = on;
}

void VorpelActivityEngine::SimulateSecondary(bool on, uint8_t value) {
  simulatedSecondaryOn_ = on;
  simulatedSecondary_ = value;
}

}  // namespace lumo::motion::activity
