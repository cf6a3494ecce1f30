// The embedded gyro-bias estimation: it keeps the gyro bias current while the device lies still,
// from windows of gyro and accelerometer samples, and publishes it on the gyro-bias channel. It
// runs while somebody wants the bias, or in its proactive mode once the device has been static.
#pragma once

#include <cstdint>

#include "base/layout.h"
#include "lumo/motion/gyro_bias_estimator.h"
#include "lumo/motion/temperature_model.h"
#include "lumo/motion/zero_rate_bias.h"
#include "lumo/wistra/channels.h"
#include "lumo/wistra/component.h"

namespace lumo::wistra {

/// Property 214 of the motion service, as the charger reports it.
struct PACKED ChargeStatus {
  uint8_t state;  // 2: charging
  int32_t level;  // above 0 while current flows
  uint8_t reserved[12];
};
static_assert(sizeof(ChargeStatus) == 17);

class VorpelEmbeddedBiasEstimation final : public VorpelServiceComponent {
 public:
  motion::TemperatureModel& model() { return model_; }
  VorpelEmbeddedBiasEstimation();

  void start(RunLoop& loop, VorpelKalpService& service) override;
  /// The configuration record (command 6).
  void command(Bytes record) override;
  /// The host's battery status: `a` and `b` of its command.
  void setBatteryStatus(uint8_t a, uint8_t b);
  /// The run flag: on for at most 15 s unless renewed.
  void setRunFlag(bool on);

  motion::GyroBiasEstimator& estimator() { return estimator_; }

 private:
  static constexpr uint8_t kStaticActivity = 1;
  static constexpr uint64_t kProactiveLimitUs = 10'000'000;
  static constexpr uint64_t kRelaxedAfterUs = 899'999'999;
  static constexpr uint64_t kReportPeriodUs = 1'000'000;
  static constexpr uint64_t kTemperaturePeriodUs = 600'000'000;
  static constexpr uint64_t kReadyWithinUs = 3'000'000;

  static constexpr uint64_t kRunFlagUs = 15'000'000;
  static constexpr uint64_t kBasebandLoadUs = 10'000'000;
  static constexpr uint64_t kResetAgeUs = 1'800'000'000;

  static void Publish(const motion::sGyroBiasState& state, void* user);
  void resetEstimator();
  void onRunFlagExpired();
  void onAccelerometer();
  void onGyro();
  void onDemand();
  void onActivity();
  void onChargeStatus();
  void onBasebandLoad();
  void onBasebandLoadTimeout();
  void onTopSpeaker();
  void updatePausing();
  void updateListeners();
  void runProactive(uint32_t activity, uint64_t t);
  void runRelaxedMean(uint32_t activity, uint64_t t);
  void sendReport();
  void sendTemperatures();

  VorpelKalpService* service_ = nullptr;
  motion::GyroBiasEstimator estimator_;
  motion::ZeroRateBias zeroRate_{estimator_};
  SignalListener accel_{kAccelSamples};
  SignalListener gyro_{kFullRateGyro};
  ValueListener<120> activity_{kActivityRecord};
  ValueListener<sizeof(ChargeStatus)> charge_{kProperty214};
  ValueListener<1> basebandLoad_{kProperty215};
  ValueListener<1> speaker_{kProperty216};
  ChannelWatcher demand_{kGyroBias};
  TimerEventSource basebandTimer_;
  TimerEventSource reportTimer_;
  TimerEventSource temperatureTimer_;
  TimerEventSource runFlagTimer_;
  motion::TemperatureModel model_{estimator_};
  bool runFlag_ = false;
  bool statusB = false;
  bool coexPossible = false;
  bool allowPausing_ = false;
  bool coexCloaked = true;
  bool coexPausing = false;
  bool basebandLoading = false;
  bool pauseForBaseband_ = false;  // the configuration's byte 49
  bool speakerInUse = false;
  uint64_t accelPosition_ = 0;
  uint64_t gyroPosition_ = 0;
  bool demanded_ = false;
  bool proactive_ = false;
  uint64_t proactiveSince = 0;  // 0: never started
  uint64_t proactiveMinGapUs_ = 900'000'000;
  bool relaxedMean = false;
  uint64_t staticSince = 0;
  uint32_t lastActivity = 0;  // the activity type of the previous record
  uint8_t stateCode = 0;
  uint64_t readySince = 0;
  bool notReadyLogged = false;
  float lowestTemperature_;
  float highestTemperature_;
};

}  // namespace lumo::wistra
