// The compass-calibration component: samples the magnetometer while the device moves, fits the
// hard-iron offset, and decides with its state machine and the history of fits which calibration
// is in force. Each calibration it publishes goes out on the compass-calibration channel, whence
// device motion takes its north and the motion service tells the host.
#pragma once

#include <cstdint>

#include "base/layout.h"
#include "lumo/motion/compass_calibration.h"
#include "lumo/motion/compass_sampler.h"
#include "lumo/motion/motion_fsm.h"
#include "lumo/wistra/channels.h"
#include "lumo/wistra/component.h"

namespace lumo::wistra {

/// The compass-calibration channel's value: the calibration and the field seen since the last.
struct CompassCalibrationValue {
  motion::sCompassCalibrationRecord record;
  uint8_t state;       // of the calibration's machine
  uint8_t saturation;  // the last saturation code
  uint8_t resets;      // resets since start, wrapping
  uint8_t reserved;
  uint64_t timestamp;      // µs, of the last magnetometer sample
  float minimumMagnitude;  // µT, since the last publication
  float maximumMagnitude;
  float lastMagnitude;
  float meanMagnitude;  // of every sample seen
};
ASSERT_OFFSET(CompassCalibrationValue, state, 100);
ASSERT_OFFSET(CompassCalibrationValue, timestamp, 104);
ASSERT_OFFSET(CompassCalibrationValue, minimumMagnitude, 112);
ASSERT_SIZE(CompassCalibrationValue, 128);

class CompassCalibrator final : public VorpelServiceComponent {
 public:
  enum State : uint8_t { kNone = 0, kPlanar = 1, kHeld = 2, kSearching = 3 };
  enum Event : uint8_t { kFit = 1, kRepublish = 2, kReset = 3, kMotionState = 4, kInjected = 6 };

  CompassCalibrator();
  void start(RunLoop& loop, VorpelKalpService& service) override;
  void command(Bytes record) override;

  uint8_t state() const { return machine_.currentState; }
  const motion::sCompassCalibrationRecord& published() const { return published_; }

  struct FitEvent {
    motion::sCompassCalibrationRecord record;
    uint64_t timeUs;
    bool planar;
  };
  struct ResetEvent {
    uint8_t code;
    uint64_t timeUs;
  };

  // Guards and actions of the machine's table.
  bool recentlyFitWhileMoving(const FitEvent& fit) const;
  bool betterThanInForce(const FitEvent& fit) const;
  bool planarAndPoor(const FitEvent& fit) const;
  bool firstAgain(const FitEvent& fit);
  bool tumbling(const FitEvent& fit) const;
  bool longSincePlanar(const FitEvent& fit) const;
  bool poorSincePlanar(const FitEvent& fit) const;
  bool planarElsewhere(const FitEvent& fit) const;
  bool planarSpread(const FitEvent& fit);
  void publishFirst(const FitEvent& fit);
  void accept(const FitEvent& fit);
  void publishPlanar(const FitEvent& fit);
  void restart();
  void merge(const FitEvent& fit);
  void republish(const FitEvent& fit);
  void reset(const ResetEvent& event, bool publish);
  void publish(const motion::sCompassCalibrationRecord& record);

 private:
  static constexpr float kSensorRange = 2400;     // µT, until the compass tells its own
  static constexpr float kDefaultMagnitude = 48;  // µT, until the host's model comes

  void onMagnetometer();
  void onAccelerometer();
  void onMotionState();
  void onFit(uint64_t timeUs);
  /// Scores the fit and merges it into the history; true when the calibration in force changed.
  bool mergeFit(const FitEvent& fit);
  bool bothStates() const { return stateByte != 0 && stateByte2 != 0; }
  bool stillPlanar(const FitEvent& fit) const;

  VorpelKalpService* service_ = nullptr;
  motion::MotionFsm machine_;
  motion::CompassSampler sampler_{kSensorRange, false};
  motion::CompassHistory history_;
  SignalListener magnetometer_{kCompassSamples};
  SignalListener accelerometer_{kAccelSamples};
  ValueListener<120> motionState_{kActivityRecord};
  uint64_t magnetometerPosition_ = 0;
  uint64_t accelerometerPosition_ = 0;
  uint32_t fitsSeen_ = 0;

  motion::sCompassCalibrationRecord published_ = motion::sCompassCalibrationRecord::Empty();
  float publishedConfidence = 0;
  float expectedMagnitude_ = kDefaultMagnitude;
  uint8_t stateByte = 0;
  uint8_t stateByte2 = 0;
  uint8_t movingBits = 0;
  uint64_t fitWhileStateUs_ = 0;
  bool fitWhileState = false;
  uint64_t lastPlanarFitUs_ = 0;
  uint64_t lastFitUs_ = 0;
  motion::sVec3 planarRef;
  uint8_t saturation_ = 0;
  uint8_t resets_ = 0;
  uint64_t lastTimeUs_ = 0;
  float minimum_ = 100;
  float maximum_ = -100;
  float last_ = 0;
};

CompassCalibrator& Vorpel_compass_calibrator();

}  // namespace lumo::wistra
