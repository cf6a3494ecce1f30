// Device motion: the provider takes the accelerometer, gyro and magnetometer samples, the compass
// calibration, the activity record and the location service's speed and course on the motion run
// loop and hands each to every active container; a container pairs one attitude filter with one
// device-motion service, to which it sends a report for every gyro sample. Containers of the full
// report take north from the magnetometer while the provider's disturbance tracker trusts the
// field; in a vehicle every container steers its heading by the course over ground. The provider
// runs the gyro only while some container needs it, and the magnetometer while a full one is
// active.
#pragma once

#include <cstdint>
#include <span>

#include "lumo/abi/device_motion.h"
#include "lumo/abi/motion.h"
#include "lumo/motion/activity/gait_metrics.h"
#include "lumo/motion/compass_calibration.h"
#include "lumo/motion/course_filter.h"
#include "lumo/motion/decimator.h"
#include "lumo/motion/fusion_context.h"
#include "lumo/motion/magnetic_disturbance.h"
#include "lumo/motion/torvi_prediction.h"
#include "lumo/wistra/channels.h"
#include "lumo/wistra/component.h"
#include "lumo/wistra/sample_store.h"

namespace lumo::wistra {

class VorpelKalpDMService;

/// The device-motion history of "devmotion6", which the motion components read (the gait
/// metrics); its channel's enabled listeners make them clients of "devmotion6".
using DeviceMotionStore = SampleStore<motion::activity::sDeviceMotionSample, 64>;
DeviceMotionStore& Vorpel_device_motion_store();

class VorpelKalpDMContainer {
 public:
  enum ReportKind : uint8_t { kFull = 1, kShort = 2 };

  explicit VorpelKalpDMContainer(ReportKind kind, DeviceMotionStore* history = nullptr)
      : reportKind_(kind), history_(history) {}

  /// Whether the filter runs and reports; a change refreshes the provider's gyro.
  void setActive(bool active);
  bool active() const { return active_; }
  VorpelKalpDMService* client() const { return client_; }
  /// Makes the service the container's client and starts the filter afresh.
  void attach(VorpelKalpDMService& service, bool visualLocalization);
  void detach();
  bool useGyroController() const { return useGyroController_; }
  void setUseGyroController(bool use) { useGyroController_ = use; }
  uint16_t flags() const { return flags_; }

  // For the provider.
  void onAccelerometer(motion::sVec3 g, uint64_t t, motion::sVec3 bias, motion::sVec3 noise);
  void onGyro(motion::sVec3 rate, uint64_t t);
  /// An accelerometer sample while the gyro is off.
  void onGyroOff(uint64_t t);
  /// One raw magnetometer sample (µT, measured at `t`; `inRange` when below the sensor's range),
  /// the smoothed deviation of its calibrated magnitude and whether the field may give north.
  void onMagnetometer(motion::sVec3 raw, uint64_t t, bool inRange, float deviation,
                      bool fieldValid);
  /// The location service's course (degrees) and speed (m/s), with their uncertainties.
  void onCourse(float course, float courseUncertainty, float speed, float speedUncertainty);
  /// Whether the device rides in a vehicle (the location is then the heading's reference), and
  /// the time of the newest location fix.
  void setLocation(bool valid, uint64_t lastFixUs);
  /// Per activity record, while the filter steers by the course.
  void onActivity(const motion::sCourseActivity& activity);
  void onCalibration(const motion::sCompassCalibrationRecord& calibration);
  /// An attitude from visual localization, for a container whose client accepts them.
  void onVisualLocalization(const motion::VisualLocalizationCommand& command);
  bool acceptsVisualLocalization() const { return visualLocalization_; }
  /// A new status of the gyro's bias, which optical stabilisation also follows.
  void onTorviStatus(bool converged);
  ReportKind reportKind() const { return reportKind_; }
  const motion::CourseCorrectionFilter& filter() const { return filter_; }

 private:
  void report(motion::sVec3 rate, uint64_t t);

  motion::sFusionContext context_;
  motion::CourseCorrectionFilter filter_{context_};
  motion::sVec3 field_;      // µT, calibrated
  float fieldStrength_ = 0;  // µT, that the calibration assumes
  VorpelKalpDMService* client_ = nullptr;
  ReportKind reportKind_;
  DeviceMotionStore* history_;
  bool active_ = false;
  bool useGyroController_ = false;
  bool visualLocalization_ = false;
  uint16_t flags_ = 0;
  uint32_t accelerometerUpdates_ = 0;
  uint32_t gyroUpdates_ = 0;
  uint8_t calibrationLevel_ = 0;
};

class VorpelKalpDMProvider final : public VorpelServiceComponent {
 public:
  void start(RunLoop& loop, VorpelKalpService& service) override;

  /// After a container started or stopped: turns the gyro on or off.
  void refreshGyroMode();
  /// Or of every container's status bits.
  uint16_t statusMask() const;

 private:
  static constexpr uint32_t kHoldSamples = 200;
  static constexpr uint32_t kGyroIntervalUs = 5000;  // of the full-rate store

  uint8_t modeOf(const VorpelKalpDMContainer& container) const;
  void onAccelerometer();
  void onGyro();
  void runGyroController();
  void setGyro(bool on);
  void onMagnetometer();
  void onCalibration();
  void onTorviStatus();
  void onVisualLocalization();
  void onActivity();
  void onSpeed();
  void forwardCalibration();
  void resetMagnetometerTracker();
  /// The time base of the filters: the newest sample's.
  uint64_t now() const { return lastSampleUs_; }

  VorpelKalpService* service_ = nullptr;
  SignalListener accel_{kAccelSamples};
  SignalListener gyro_{kFullRateGyro};
  ValueListener<72> bias_{kGyroBias};
  ValueListener<sizeof(motion::VisualLocalizationCommand)> visual_{kDeviceMotionCommand};
  motion::VorpelTorviPredictionState prediction_;
  uint64_t statusTimeUs_ = 0;
  uint32_t statusSequence_ = 0;
  SignalListener magnetometer_{kCompassSamples};
  ValueListener<128> calibration_{kCompassCalibration};
  uint64_t magnetometerPosition_ = 0;
  motion::sCompassCalibrationRecord calibrationRecord_ = motion::sCompassCalibrationRecord::Empty();
  motion::MagneticDisturbanceTracker tracker_;
  float compassRange_ = 2400;  // µT, beyond which the field has clipped
  ValueListener<120> activity_{kActivityRecord};
  ValueListener<24> speed_{kGpsSpeed};
  bool vehicularMounted_ = false;
  uint64_t vehicularSince_ = 0;
  uint64_t lastFixUs_ = 0;
  bool magnetometerClient_ = false;
  uint64_t accelPosition_ = 0;
  uint64_t gyroPosition_ = 0;
  motion::sVec3 recent_[4];  // accelerometer samples, g, the newest last
  uint32_t recentCount_ = 0;
  uint32_t hold_ = 0;
  uint64_t lastSampleUs_ = 0;
  uint8_t mode_ = 0;
  bool started_ = false;
  bool gyroOn_ = false;
};

/// The containers, one for each device-motion service: "devmotion", "devmotion6", "devmotion10".
std::span<VorpelKalpDMContainer* const> Vorpel_dm_containers();
VorpelKalpDMProvider& Vorpel_dm_provider();

}  // namespace lumo::wistra
