// The activity engine's place in the motion service: it reads the accelerometer store in batches
// of 32 while the host listens for activity, step counts or the on-body state, or, with the
// keep-alive on (the default; command 41), while an alarm is armed, runs the engine, and
// publishes the activity record after every batch, the changed record to the activity-class
// listeners and the step record after every analysed window. In the youth fitness mode (command
// 36) it also reads the fused device motion of "devmotion6" into the gait metrics, which send
// each accepted stride to the host. It also answers the host commands that configure the engine.
//
// And the alarm component, which watches the activity records for the conditions that the host
// armed with SetAlarm and tells the host, waking it, when one has held long enough. A message for
// a sleeping host waits in its queue, which drains as soon as the host is awake.
#pragma once

#include <cstdint>

#include "base/layout.h"
#include "lumo/motion/activity/activity_engine.h"
#include "lumo/motion/activity/gait_metrics.h"
#include "lumo/wistra/channels.h"
#include "lumo/wistra/component.h"

namespace lumo::wistra {

class ActivityEngineComponent final : public VorpelServiceComponent {
 public:
  void start(RunLoop& loop, VorpelKalpService& service) override;
  void command(Bytes record) override;

  motion::activity::VorpelActivityEngine& engine() { return engine_; }
  const motion::activity::VorpelGaitMetrics& gait() const { return gait_; }

 private:
  void onSamples();
  void onDeviceMotion();
  void onDemand();
  bool hostWants() const;
  static void forwardStride(void* self, const motion::activity::sGaitRecord& record);
  void onExternalState();
  void publish();
  void body(Bytes record);

  VorpelKalpService* service_ = nullptr;
  motion::activity::VorpelActivityEngine engine_;
  SignalListener samples_{kAccelSamples};
  // The baseband's speed packets carry its view of the vehicle.
  ValueListener<5> externalState_{kBasebandSpeed};
  // The host's activity and step-count channels: the engine runs while either is wanted.
  ChannelWatcher activityDemand_{kActivityChanged};
  ChannelWatcher stepDemand_{kStepCount};
  ChannelWatcher onBodyDemand_{kOnBodyState};
  // The fused device motion for the gait metrics; enabled, it makes the engine a client of
  // "devmotion6".
  SignalListener deviceMotion_{kDeviceMotionClients};
  motion::activity::VorpelGaitMetrics gait_;
  uint64_t deviceMotionPosition_ = 0;
  uint64_t readPosition_ = 0;
  motion::activity::sAccelSample batch_[motion::activity::VorpelActivityEngine::kBatch] = {};
  size_t batched_ = 0;
  motion::activity::sActivityRecord lastPublished_{};
  uint64_t lastWakeTime_ = 0;
  motion::activity::sActivityRecord wokenFor_{};
  uint8_t overrides_[2] = {};
  bool youthFitness_ = false;
  bool keepAlive_ = true;
  bool recheckDemand_ = false;
};

/// The host's message when an alarm goes off.
struct PACKED AlarmMessage {
  uint8_t record;  // 5
  uint8_t hostAwake;
  uint8_t reserved[2];
  uint32_t trigger;
  uint64_t held;  // µs that the condition held
};
ASSERT_SIZE(AlarmMessage, 16);

class VorpelMotionAlarms final : public VorpelServiceComponent {
 public:
  static constexpr size_t kTriggers = 26;

  VorpelMotionAlarms();
  void start(RunLoop& loop, VorpelKalpService& service) override;

 private:
  struct Episode {
    bool (*holds)(uint32_t activityClass);
    bool active = false;
    uint64_t start = 0;
    uint64_t last = 0;
  };

  void onActivity();
  void drainPending();
  void track(Episode& episode, uint32_t activityClass, uint64_t time);
  void updateStarts(const motion::activity::sActivityRecord& record, uint64_t time);

  VorpelKalpService* service_ = nullptr;
  ValueListener<120> activity_{kActivityRecord};
  RunLoopEventSource queueDrain_;  // signalled when the host wakes
  uint64_t starts_[kTriggers];
  Episode vehicle_;
  Episode pedestrian_;
  Episode resting_;
  AlarmMessage pending_[kTriggers] = {};
  size_t pendingCount_ = 0;
};

/// Passes the activity engine's step record on to the host's step-count channel when it changed
/// or the host is awake, and twice more whenever the step-count listeners change.
class StepRecordRepublisher final : public VorpelServiceComponent {
 public:
  void start(RunLoop& loop, VorpelKalpService& service) override;

 private:
  void onRecord();
  void onListeners();

  VorpelKalpService* service_ = nullptr;
  ValueListener<64> record_{kStepRecord};
  ChannelWatcher listeners_{kStepCount};
  uint8_t last_[64] = {};
  bool lastSent_ = true;
  bool haveLast_ = false;
  uint32_t repeat_ = 0;
};

}  // namespace lumo::wistra
