/*
 * Fuses accelerometer, gyro and compass samples into attitude reports for up to one client per
 * container. The provider drains the sensor stores and hands each sample to the active containers;
 * each container runs its own attitude filter, gathers status flags and delivers a report per gyro
 * sample, or per accelerometer sample while the gyro is off. When a container's activity or client
 * changes it calls refreshGyroMode, which works out from all containers which sensors run. The
 * provider keeps the last calibration record, so that containers which start later can still be
 * given it.
 */
#include "lumo/wistra/device_motion.h"

#include <algorithm>
#include <cmath>

#include "lumo/motion/activity/records.h"
#include "lumo/motion/channel_records.h"
#include "lumo/motion/units.h"
#include "lumo/wistra/VorpelKalpService.h"
#include "lumo/wistra/compact_log.h"
#include "lumo/wistra/compass_calibration.h"
#include "lumo/wistra/dm_service.h"
#include "lumo/wistra/gyro_stores.h"
#include "lumo/wistra/relays.h"

namespace lumo::wistra {
namespace {

using motion::sVec3;
namespace dm = device_motion;

constexpr float kFastRotation = 27.92f;    // rad/s
constexpr float kHighAcceleration = 6.4f;  // g
constexpr float kControllerThreshold = 0.01f;
// The calibrated field's deviation is smoothed as by a first-order filter at 20 Hz.
constexpr float kDeviationTau = 0.007957747f;  // s
constexpr float kDeviationDt = 0.01f;          // s
constexpr uint8_t kBestCalibration = motion::kCalibrationScored;
// The location service's speed words are m/s x 2^24; kind 1 carries a fix with its course.
constexpr float kSpeedScale = 1.0f / 16777216.0f;
constexpr uint8_t kLocationFix = 1;

/// The GPS-speed command as the forwarder republishes it.
struct PACKED SpeedRecord {
  uint8_t command;  // 5
  uint8_t kind;
  uint8_t reserved2[2];
  int32_t speed;            // m/s x 2^24
  int32_t uncertainty;      // m/s x 2^24
  float course;             // degrees from north, negative when unknown
  float courseUncertainty;  // degrees
  float age;                // s
};
ASSERT_OFFSET(SpeedRecord, course, 12);
ASSERT_OFFSET(SpeedRecord, age, 20);
ASSERT_SIZE(SpeedRecord, 24);

// The activity record says the device rides in a vehicle: in a vehicle state, moving, with a
// vehicle kind, and confirmed by the machine's output.
bool Vehicular(const motion::activity::sActivityRecord& record) {
  return record.inVehicle != 0 && record.moving != 0 && record.vehicleSubKind != 0 &&
         record.output > 1;
}

DeviceMotionStore device_motion_store{kDeviceMotionClients};
VorpelKalpDMContainer devmotion_container(VorpelKalpDMContainer::kFull);
// The only container built with the motion store.
VorpelKalpDMContainer devmotion6_container(VorpelKalpDMContainer::kFull, &device_motion_store);
VorpelKalpDMContainer devmotion10_container(VorpelKalpDMContainer::kShort);
// The provider walks this list for every sample and mode decision, so a container left out of it
// gets no data and keeps no sensor on.
VorpelKalpDMContainer* const containers[] = {&devmotion_container, &devmotion6_container,
                                             &devmotion10_container};
VorpelKalpDMProvider provider;

// Shared by both report kinds and the history sample, so their common fields agree. The attitude
// is stored as x, y, z, w.
template <typename Report>
void Fill(Report& report, uint16_t flags, uint64_t t, const motion::sQuat& q, sVec3 rate,
          sVec3 user) {
  report.flags = flags;
  report.timestamp = t;
  report.attitude[0] = q.x;
  report.attitude[1] = q.y;
  report.attitude[2] = q.z;
  report.attitude[3] = q.w;
  for (int axis = 0; axis < 3; ++axis) {
    report.rotationRate[axis] = rate[axis];
    report.userAcceleration[axis] = user[axis];
  }
}

}  // namespace

std::span<VorpelKalpDMContainer* const> Vorpel_dm_containers() { return containers; }
DeviceMotionStore& Vorpel_device_motion_store() { return device_motion_store; }
VorpelKalpDMProvider& Vorpel_dm_provider() { return provider; }

void VorpelKalpDMContainer::setActive(bool active) {
  // A call that changes nothing must not reach refreshGyroMode, which logs each time it runs.
  if (active != active_) {
    active_ = active;
    provider.refreshGyroMode();
  }
}

void VorpelKalpDMContainer::attach(VorpelKalpDMService& service, bool visualLocalization) {
  client_ = &service;
  visualLocalization_ = visualLocalization;
  // A new client keeps the compass calibration in force; the rest starts afresh.
  const motion::sFusionContext previous = context_;
  context_ = {};
  context_.calibration = previous.calibration;
  context_.calibrationState = previous.calibrationState;
  context_.calibrationConfidence = previous.calibrationConfidence;
  context_.calibratedOnce = previous.calibratedOnce;
  filter_.Reset();
  // The level lives in the top four bits, so level 4 gives 0x4000. The flags gathered for the
  // previous client are dropped.
  flags_ = static_cast<uint16_t>(calibrationLevel_) << 12;
  provider.refreshGyroMode();
}

void VorpelKalpDMContainer::detach() {
  client_ = nullptr;
  provider.refreshGyroMode();
}

void VorpelKalpDMContainer::onAccelerometer(sVec3 g, uint64_t, sVec3 bias, sVec3 noise) {
  if (motion::Norm(g) > kHighAcceleration) {
    // Flags gather over all samples since the last report and go out together, so a short peak
    // between two reports is not lost.
    flags_ |= dm::kHighAcceleration;
  }
  // AccelerometerUpdate takes no arguments, so the sample, bias and noise have to be in the
  // context before it runs.
  context_.bias = bias;
  context_.gyroNoise = noise;
  context_.NoteAccelerometer(g);
  filter_.AccelerometerUpdate();
  if (filter_.lastFailure() == motion::AttitudeFilter::eFailure::kMeasurement) {
    flags_ |= dm::kAccelerometerRejected;
  }
  ++accelerometerUpdates_;
}

void VorpelKalpDMContainer::onGyro(sVec3 rate, uint64_t t) {
  if (motion::Norm(rate) > kFastRotation) {
    flags_ |= dm::kFastRotation;
  }
  filter_.GyroUpdate(rate, t);
  context_.NoteGyro(rate, t);
  ++gyroUpdates_;
  // The filter and the context get the rate as measured; the bias comes off only for the report.
  // That bias is the one set by the latest accelerometer sample.
  report(rate - context_.bias, t);
}

// Without the gyro the filter holds the attitude still, and the client's reports come at the
// accelerometer's rate instead, with no rotation.
void VorpelKalpDMContainer::onGyroOff(uint64_t t) {
  filter_.QuiescentUpdate(true, t);
  report(sVec3{}, t);
}

void VorpelKalpDMContainer::onMagnetometer(sVec3 raw, uint64_t t, bool inRange, float deviation,
                                           bool fieldValid) {
  // A clipped sample stays out of the context, but it still updates the reported field and the
  // heading step below.
  if (inRange) {
    context_.NoteMagnetometer(raw, t);
  }
  context_.fieldDeviation = std::fabs(deviation);
  context_.allowNorthUpdates = fieldValid;
  field_ = context_.calibration.Apply(raw) * fieldStrength_;
  bool accepted;
  if (filter_.CourseMode()) {
    filter_.HeadingUpdate();  // the course over ground holds the heading
    accepted = false;
  } else if (!filter_.northInitialized()) {
    accepted = filter_.InitializeNorth();
  } else {
    filter_.HeadingUpdate();
    accepted = filter_.northUpdated();
  }
  if (accepted) {
    flags_ |= context_.calibrationState == kBestCalibration ? dm::kCalibratedField
                                                            : dm::kUncalibratedField;
  }
}

void VorpelKalpDMContainer::onCalibration(const motion::sCompassCalibrationRecord& calibration) {
  filter_.CalibrationRecord(calibration.kind);
  context_.calibration = calibration.transform();
  context_.calibrationState = calibration.kind;
  context_.calibrationConfidence = calibration.summary.confidence;
  // Once set, this stays set: a later empty or weak calibration does not clear it, and attach()
  // carries it over to the next client.
  context_.calibratedOnce = context_.calibratedOnce || (calibration.kind == kBestCalibration &&
                                                        calibration.summary.confidence > 0.52f);
  fieldStrength_ = calibration.fieldStrength();
  // Limited to 15 because the flags have four bits for it. With flags 0x1023 and kind 4, the line
  // below keeps 0x0023 and gives 0x4023.
  calibrationLevel_ = std::min<uint8_t>(calibration.kind, 15);
  flags_ = static_cast<uint16_t>((flags_ & 0x0FFF) | (calibrationLevel_ << 12));
  if (calibration.kind != motion::kCalibrationEmpty) {
    flags_ |= dm::kCompassCalibration;
  } else {
    flags_ &= static_cast<uint16_t>(~dm::kCompassCalibration);
  }
}

void VorpelKalpDMContainer::onVisualLocalization(const motion::VisualLocalizationCommand& command) {
  if (!active_) {
    VORPEL_LOG("[VorpelKalpDMContainer] Ignoring visual localization received while inactive");
    return;
  }
  const motion::sQuat measured{command.attitude[0], command.attitude[1], command.attitude[2],
                               command.attitude[3]};
  // The attitude comes from a command, so it is brought to unit length before the filter takes it
  // as a rotation.
  if (filter_.VisualLocalization(command.timestamp, motion::Normalize(measured),
                                 command.variance)) {
    flags_ |= dm::kVisualLocalization;
  }
}

void VorpelKalpDMContainer::onCourse(float course, float courseUncertainty, float speed,
                                     float speedUncertainty) {
  filter_.CourseInput(course, courseUncertainty, speed, speedUncertainty);
  // Taken: the course now steers the heading.
  if (filter_.CourseMode() && filter_.courseHeading >= 0) {
    flags_ |= dm::kCalibratedField;
  }
}

void VorpelKalpDMContainer::setLocation(bool valid, uint64_t lastFixUs) {
  context_.locationValid = valid;
  context_.lastLocationUs = lastFixUs;
}

void VorpelKalpDMContainer::onActivity(const motion::sCourseActivity& activity) {
  filter_.ExitCheck(activity);
}

void VorpelKalpDMContainer::onTorviStatus(bool converged) {
  flags_ |= dm::kTorviStatus | (converged ? dm::kTorviFlag : 0);
}

void VorpelKalpDMContainer::report(sVec3 rate, uint64_t t) {
  // Nothing goes out, to the client or to the history, until there is a client and the filter has
  // an attitude. The flags are not cleared on this path, so they wait for the first report.
  if (client_ == nullptr || !filter_.initialized()) {
    return;
  }
  flags_ |= dm::kInitialized;
  // Set anew for each report from the filter's present state, unlike the flags that gather between
  // reports.
  flags_ = static_cast<uint16_t>((flags_ & ~dm::kNorthInitialized) |
                                 (filter_.northInitialized() ? dm::kNorthInitialized : 0));
  const motion::sQuat q = filter_.attitude();
  const sVec3 gravity = motion::PredictedGravity(q);
  // What the accelerometer measures beyond the predicted gravity is the user's own acceleration,
  // in g. At rest with both at (0, 0, -1) it is zero; before the first accelerometer sample it is
  // given as zero.
  const sVec3 user = context_.accel.count() != 0 ? context_.accel.Newest() - gravity : sVec3{};
  if (reportKind_ == kFull) {
    dm::FullReport full{};
    full.type = dm::FullReport::kType;
    full.calibrationLevel = calibrationLevel_;
    Fill(full, flags_, t, q, rate, user);
    for (int axis = 0; axis < 3; ++axis) {
      full.gravity[axis] = gravity[axis];
      full.field[axis] = field_[axis];
    }
    full.accelerometerUpdates = accelerometerUpdates_;
    full.gyroUpdates = gyroUpdates_;
    client_->deliver(Bytes::Of(full), t);
  } else {
    dm::ShortReport short_report{};
    short_report.type = dm::ShortReport::kType;
    Fill(short_report, flags_, t, q, rate, user);
    client_->deliver(Bytes::Of(short_report), t);
  }
  if (history_ != nullptr) {
    motion::activity::sDeviceMotionSample sample{};
    Fill(sample, flags_, t, q, rate, user);
    history_->append(sample);
  }
  // Clears the low eight bits, which start again for the next report, and keeps the upper eight
  // with the calibration level: 0x4123 becomes 0x4100.
  flags_ &= 0xFF00;
}

void VorpelKalpDMProvider::start(RunLoop& loop, VorpelKalpService& service) {
  service_ = &service;
  accel_.attachTo(loop, Bind<&VorpelKalpDMProvider::onAccelerometer>(this));
  gyro_.attachTo(loop, Bind<&VorpelKalpDMProvider::onGyro>(this));
  bias_.attachTo(loop, Bind<&VorpelKalpDMProvider::onTorviStatus>(this));
  visual_.attachTo(loop, Bind<&VorpelKalpDMProvider::onVisualLocalization>(this));
  // The visual, calibration and speed channels are enabled for good. The accelerometer, gyro,
  // gyro-bias and magnetometer listeners are only attached here; refreshGyroMode enables them when
  // a container needs them.
  visual_.enable();
  magnetometer_.attachTo(loop, Bind<&VorpelKalpDMProvider::onMagnetometer>(this));
  calibration_.attachTo(loop, Bind<&VorpelKalpDMProvider::onCalibration>(this));
  calibration_.enable();
  // The activity record is the engine's for whoever wants it; reading it asks nothing of it.
  activity_.attachTo(loop, Bind<&VorpelKalpDMProvider::onActivity>(this));
  activity_.request();
  speed_.attachTo(loop, Bind<&VorpelKalpDMProvider::onSpeed>(this));
  speed_.enable();
  compassRange_ = Vorpel_service_flags().compassRange();
  resetMagnetometerTracker();
  // Set only when the service and all listeners are in place, since refreshGyroMode returns at
  // once before that. The call below then catches up with containers that became active earlier.
  started_ = true;
  refreshGyroMode();
}

// Gives 0 for no need of the gyro, 1 for a gyro that the controller may switch off, and 2 for one
// that must stay on. The greatest of these wins, so a single container at 2 keeps the gyro on for
// all.
uint8_t VorpelKalpDMProvider::modeOf(const VorpelKalpDMContainer& container) const {
  if (!container.active()) {
    return 0;
  }
  // The gyro controller lets a container live on the accelerometer alone while it is still.
  return container.useGyroController() ? 1 : 2;
}

void VorpelKalpDMProvider::refreshGyroMode() {
  if (!started_) {
    return;
  }
  uint8_t mode = 0;
  bool any = false;
  bool magnetometerClient = false;
  for (const VorpelKalpDMContainer* container : containers) {
    mode = std::max(mode, modeOf(*container));
    any = any || container->active();
    magnetometerClient =
        magnetometerClient ||
        (container->active() && container->reportKind() == VorpelKalpDMContainer::kFull);
  }
  VORPEL_LOG("[VorpelKalpDMProvider] gyroMode,%d->%d,hasActiveMagnetometerClient,%d", mode_, mode,
             magnetometerClient ? 1 : 0);
  // The compass runs only for active containers with full reports, as short reports carry no
  // field.
  if (magnetometerClient != magnetometerClient_) {
    magnetometerClient_ = magnetometerClient;
    resetMagnetometerTracker();
    if (magnetometerClient) {
      // Calibrations that came while no full container was active were not passed on, so the
      // stored one goes out before the first sample.
      forwardCalibration();
      magnetometerPosition_ = Vorpel_compass_samples().written();
      magnetometer_.enable();
    } else {
      magnetometer_.disable();
    }
  }
  if (any && !accel_.enabled()) {
    // The position is moved up before the listener is enabled, so a new client does not get
    // samples from before it came.
    accelPosition_ = service_->accelStore().written();
    accel_.enable();
    bias_.enable();
  } else if (!any && accel_.enabled()) {
    accel_.disable();
    bias_.disable();
  }
  if (mode == 0 && gyroOn_) {
    setGyro(false);
    VORPEL_LOG("[VorpelKalpDMProvider] gyroEnabled,0");
  } else if (mode_ == 0 && mode != 0 && !gyroOn_) {
    // A client starts with the gyro, which the controller lets go after its hold of stillness.
    hold_ = kHoldSamples;
    setGyro(true);
  }
  mode_ = mode;
}

uint16_t VorpelKalpDMProvider::statusMask() const {
  uint16_t mask = 0;
  for (const VorpelKalpDMContainer* container : containers) {
    // Joins the flags of all containers, active or not, without clearing any.
    mask |= container->flags();
  }
  return mask;
}

void VorpelKalpDMProvider::setGyro(bool on) {
  gyroOn_ = on;
  // The gyro's history starts again with the gyro.
  prediction_.Reset();
  if (on) {
    // Skips what the store gathered while this listener was off.
    gyroPosition_ = Vorpel_full_rate_gyro().written();
    gyro_.enable();
  } else {
    gyro_.disable();
  }
}

void VorpelKalpDMProvider::onVisualLocalization() {
  const auto command = visual_.read<motion::VisualLocalizationCommand>();
  for (VorpelKalpDMContainer* container : containers) {
    if (container->acceptsVisualLocalization()) {
      container->onVisualLocalization(command);
    }
  }
}

void VorpelKalpDMProvider::onActivity() {
  const auto value = activity_.read<motion::activity::sActivityValue>();
  const motion::activity::sActivityRecord& record = value.record;
  // Entering needs every condition of Vehicular, but leaving needs inVehicle to be 0. A vehicle
  // that stops, so that moving alone turns 0, therefore stays mounted.
  if (Vehicular(record) && !vehicularMounted_) {
    VORPEL_LOG("CourseCorrection, Enter VehicularMounted");
    vehicularMounted_ = true;
    vehicularSince_ = now();
  } else if (record.inVehicle == 0 && vehicularMounted_) {
    vehicularMounted_ = false;
  }
  const motion::sCourseActivity activity{
      .flags = static_cast<uint8_t>(record.activityClass),
      .count = record.output,
      .state = record.vehicleSubKind,
      .vehicle = record.reserved5[0] != 0 && record.inVehicle != 0};
  for (VorpelKalpDMContainer* container : containers) {
    // Inactive containers get the location state too, so that it is current when they become
    // active.
    container->setLocation(vehicularMounted_, lastFixUs_);
    if (container->active() && container->filter().CourseMode()) {
      container->onActivity(activity);
    }
  }
}

void VorpelKalpDMProvider::onSpeed() {
  const auto record = speed_.read<SpeedRecord>();
  // Other kinds carry no fix with a course, so they must not refresh the time of the last fix.
  if (record.kind != kLocationFix) {
    return;
  }
  lastFixUs_ = now();
  // A word of 167772160 is 10 m/s.
  const float speed = static_cast<float>(record.speed) * kSpeedScale;
  const float uncertainty = static_cast<float>(record.uncertainty) * kSpeedScale;
  for (VorpelKalpDMContainer* container : containers) {
    container->setLocation(vehicularMounted_, lastFixUs_);
    if (container->active()) {
      container->onCourse(record.course, record.courseUncertainty, speed, uncertainty);
    }
  }
}

void VorpelKalpDMProvider::onTorviStatus() {
  const auto state = bias_.read<motion::sGyroBiasState>();
  statusTimeUs_ = state.timeUs;
  statusSequence_ = state.zeroRateUpdates;
  for (VorpelKalpDMContainer* container : containers) {
    if (container->active()) {
      container->onTorviStatus(state.converged != 0);
    }
  }
}

void VorpelKalpDMProvider::onAccelerometer() {
  const auto state = bias_.read<motion::sGyroBiasState>();
  // The temperature part counts only while it is marked valid: 0.01 with a valid 0.002 gives
  // 0.012, otherwise 0.01. The state is read once, so all samples of this drain share one bias and
  // noise.
  const sVec3 bias{
      state.dynamicBias[0] + (state.temperatureBiasValid ? state.temperatureBias[0] : 0),
      state.dynamicBias[1] + (state.temperatureBiasValid ? state.temperatureBias[1] : 0),
      state.dynamicBias[2] + (state.temperatureBiasValid ? state.temperatureBias[2] : 0)};
  const sVec3 noise{state.variance[0], state.variance[1], state.variance[2]};
  service_->accelStore().drain(accelPosition_, [&](const AccelSample& sample) {
    const sVec3 g{sample.x, sample.y, sample.z};
    lastSampleUs_ = sample.timestamp;
    prediction_.Accelerometer(g, sample.timestamp);
    // Moves the window one place towards the front, leaving the oldest sample first. Copying
    // forwards over itself is allowed, as the target begins before the source.
    std::copy(recent_ + 1, recent_ + 4, recent_);
    recent_[3] = g;
    recentCount_ = std::min<uint32_t>(recentCount_ + 1, 4);
    for (VorpelKalpDMContainer* container : containers) {
      if (container->active()) {
        container->onAccelerometer(g, sample.timestamp, bias, noise);
      }
    }
    // Runs before the test of gyroOn_, so the very sample that switches the gyro off already
    // brings a report by onGyroOff, and the one that switches it on leaves the report to the gyro.
    runGyroController();
    if (!gyroOn_) {
      for (VorpelKalpDMContainer* container : containers) {
        if (container->active()) {
          container->onGyroOff(sample.timestamp);
        }
      }
    }
  });
}

void VorpelKalpDMProvider::runGyroController() {
  if (recentCount_ >= 4) {
    float largest = 0;
    for (int axis = 0; axis < 3; ++axis) {
      // Compares the two older samples with the two newer ones on each axis; half of this is the
      // difference of their means, which evens out noise in single samples.
      largest = std::max(largest, std::fabs(recent_[0][axis] + recent_[1][axis] - recent_[2][axis] -
                                            recent_[3][axis]));
    }
    // Movement refills the hold, and each still sample takes one off until it reaches 0. On one
    // axis, 1.00, 1.00, 1.02, 1.02 gives 0.04 / 2 = 0.02, over the threshold of 0.01, so the hold
    // starts again.
    hold_ = largest / 2 >= kControllerThreshold ? kHoldSamples : (hold_ > 0 ? hold_ - 1 : 0);
  }
  // In mode 2 the hold does not matter. In mode 1 the gyro stops once the hold has run out and
  // starts again at the first sample that shows movement.
  const bool wanted = mode_ == 2 || (mode_ == 1 && hold_ > 0);
  if (!gyroOn_ && wanted) {
    setGyro(true);
    VORPEL_LOG(
        "GyroInterval, GyroFreq, %.1f, rotationDecimation, %u, numSamplesForPartialGyroStats, %u",
        200.0, 1u, 32u);
    VORPEL_LOG("[VorpelKalpDMProvider] gyroController,gyroEnabled,1");
  } else if (gyroOn_ && !wanted) {
    setGyro(false);
    VORPEL_LOG("[VorpelKalpDMProvider] gyroController,gyroEnabled,0");
  }
}

void VorpelKalpDMProvider::resetMagnetometerTracker() {
  tracker_.Reset(kDeviationTau, kDeviationDt);
}

void VorpelKalpDMProvider::onCalibration() {
  // Stored even when no container can take it now, because the tracker uses it and refreshGyroMode
  // forwards it later.
  calibrationRecord_ = calibration_.read<CompassCalibrationValue>().record;
  forwardCalibration();
}

void VorpelKalpDMProvider::forwardCalibration() {
  for (VorpelKalpDMContainer* container : containers) {
    if (container->active() && container->reportKind() == VorpelKalpDMContainer::kFull) {
      container->onCalibration(calibrationRecord_);
    }
  }
}

void VorpelKalpDMProvider::onMagnetometer() {
  Vorpel_compass_samples().drain(magnetometerPosition_, [&](const CompassSample& sample) {
    const sVec3 raw{sample.x, sample.y, sample.z};
    // The field's own squared norm against the squared range: a clipped axis bends the vector.
    const bool inRange = motion::Dot(raw, raw) < compassRange_ * compassRange_;
    if (motion::Norm(raw) == 0) {
      VORPEL_LOG("zero magnitude raw field, ignoring.");
      // Leaves only this sample's call, and the drain goes on with the next. A zero field has no
      // direction to give a heading.
      return;
    }
    // Updated once per sample, outside the loop, since all containers share its smoothed deviation
    // and validity.
    tracker_.Update(calibrationRecord_.transform().Apply(raw), sample.timestamp,
                    calibrationRecord_.summary.confidence, calibrationRecord_.kind);
    for (VorpelKalpDMContainer* container : containers) {
      if (container->active() && container->reportKind() == VorpelKalpDMContainer::kFull) {
        container->onMagnetometer(raw, sample.timestamp, inRange, tracker_.filtered(),
                                  tracker_.valid());
      }
    }
  });
}

void VorpelKalpDMProvider::onGyro() {
  Vorpel_full_rate_gyro().drain(gyroPosition_, [&](const GyroSample& sample) {
    // The store holds degrees per second, while the filters, the fast-rotation limit and the
    // prediction work in radians.
    const sVec3 rate{motion::ToRadians(sample.x), motion::ToRadians(sample.y),
                     motion::ToRadians(sample.z)};
    lastSampleUs_ = sample.timestamp;
    for (VorpelKalpDMContainer* container : containers) {
      if (container->active()) {
        container->onGyro(rate, sample.timestamp);
      }
    }
    prediction_.Gyro(rate, sample.timestamp, kGyroIntervalUs);
  });
}

}  // namespace lumo::wistra
