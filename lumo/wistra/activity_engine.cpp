/*
 * Turns accelerometer samples into activity and step records, raises the host's armed alarms from
 * those records and passes step counts on. The three components meet only through channels and the
 * service: the engine publishes after each full batch, the alarms read the activity record and the
 * republisher reads the step record. The alarm table links them the other way, since an armed
 * alarm can keep the engine running and a fired one lets it rest. Each component's start must come
 * first, because it stores the service pointer that the callbacks use.
 */
#include "lumo/wistra/activity_engine.h"

#include <cstring>

#include "lumo/motion/activity/messages.h"
#include "lumo/motion/activity/records.h"
#include "lumo/wistra/VorpelKalpService.h"
#include "lumo/wistra/compact_log.h"
#include "lumo/wistra/device_motion.h"

namespace lumo::wistra {
namespace {

using namespace motion::activity;

// A raw word of 16777216 is 1 m/s, and 33554432 is 2 m/s.
constexpr float kSpeedScale = 1.0f / 16777216.0f;  // the GPS words are m/s x 2^24
constexpr uint8_t kGpsDevice = 4;
constexpr uint8_t kGpsFix = 2;
// The service's wake table turns reason 9 into code 26.
constexpr uint8_t kActivityWakeReason = 9;

// The first byte of a host record selects the command; values without a case in command() are
// ignored there.
enum EngineCommand : uint8_t {
  kBatteryStatus = 4,
  kGpsSpeedCommand = 5,
  kConfigureCommand = 6,
  kBluetooth = 9,
  kSessionOverride = 15,
  kBody = 16,
  kSetAlarm = 3,
  kSimulateMotionState = 19,
  kSecondOverride = 25,
  kSimulateYouth = 34,
  kYouthFitness = 36,
  kKeepAlive = 41,
};

// Read straight from the record's bytes, so the fields must stay packed and in this order; the
// asserts pin two of the offsets.
struct PACKED GpsSpeedCommand {
  uint8_t command;
  uint8_t kind;
  uint8_t reserved2[2];
  int32_t speed;        // m/s x 2^24
  int32_t uncertainty;  // m/s x 2^24
  uint8_t reserved12[8];
  float age;  // s
};
ASSERT_OFFSET(GpsSpeedCommand, uncertainty, 8);
ASSERT_OFFSET(GpsSpeedCommand, age, 20);

enum BodyFlags : uint8_t { kHeightValid = 1u << 1, kWeightValid = 1u << 2 };

struct PACKED BodyCommand {
  uint8_t command;
  uint8_t reserved1[4];
  uint8_t flags;  // BodyFlags
  uint8_t reserved6[2];
  float height;  // m
  float weight;  // kg
  uint8_t reserved16[28];
  uint8_t strideSelectors[8];  // row, then column, as two u32
};
ASSERT_OFFSET(BodyCommand, height, 8);
ASSERT_OFFSET(BodyCommand, strideSelectors, 44);

// The argument is a timestamp for the two "did not move forward" messages and a trigger index for
// the alarm; the other messages ignore it.
void LogMessage(eMessage message, uint64_t argument) {
  switch (message) {
    case eMessage::kUnexpectedRate:
      VORPEL_LOG("Unexpected data rate!\n");
      break;
    case eMessage::kUnsupportedSampleRate:
      VORPEL_LOG("Unsupported sample rate");
      break;
    case eMessage::kClassification:
      VORPEL_LOG("Motion classification at 128 samples at 50hz\n");
      break;
    case eMessage::kInactivity:
      VORPEL_LOG("detected 60 seconds of inactivity");
      break;
    case eMessage::kElevationNotForward:
      VORPEL_LOG("fElevationBuffer timestamp did not move forward, timestamp, %llu",
                 static_cast<unsigned long long>(argument));
      break;
    case eMessage::kStepHistoryNotForward:
      VORPEL_LOG("fStepHistory timestamp did not move forward, timestamp, %llu",
                 static_cast<unsigned long long>(argument));
      break;
    case eMessage::kAlarmTriggered:
      VORPEL_LOG("Alarm Triggered,trigger,%d", static_cast<int>(argument));
      break;
  }
}

}  // namespace

void ActivityEngineComponent::start(RunLoop& loop, VorpelKalpService& service) {
  service_ = &service;
  SetMessageSink(LogMessage);
  SetFatalSink([](const char* file, int line, const char* message) {
    Kalp_assert_fail_msg(file, line, message);
  });
  // Reading starts at the store's write position, so samples from before the start never reach the
  // engine.
  readPosition_ = service.accelStore().written();
  samples_.attachTo(loop, Bind<&ActivityEngineComponent::onSamples>(this));
  externalState_.attachTo(loop, Bind<&ActivityEngineComponent::onExternalState>(this));
  externalState_.request();
  deviceMotion_.attachTo(loop, Bind<&ActivityEngineComponent::onDeviceMotion>(this));
  // forwardStride is static, so the component travels along as its context pointer.
  gait_.SetForwarder(&ActivityEngineComponent::forwardStride, this);
  Vorpel_add_watcher(activityDemand_, loop, Bind<&ActivityEngineComponent::onDemand>(this));
  Vorpel_add_watcher(stepDemand_, loop, Bind<&ActivityEngineComponent::onDemand>(this));
  Vorpel_add_watcher(onBodyDemand_, loop, Bind<&ActivityEngineComponent::onDemand>(this));
  // Listeners may have been enabled before the watchers were added, so the demand is worked out
  // once by hand.
  onDemand();
}

bool ActivityEngineComponent::hostWants() const {
  return Vorpel_count_enabled(activityDemand_) != 0 || Vorpel_count_enabled(stepDemand_) != 0 ||
         Vorpel_count_enabled(onBodyDemand_) != 0;
}

void ActivityEngineComponent::onDemand() {
  // An armed alarm needs the activity records even when nobody listens for them.
  const bool wanted = hostWants() || (keepAlive_ && service_->alarms().armed());
  // Only a change of demand does anything. On a restart the samples written during the pause are
  // skipped and a partial batch is dropped, so that no batch joins samples from both sides of the
  // gap.
  if (wanted != samples_.enabled()) {
    if (wanted) {
      readPosition_ = service_->accelStore().written();
      batched_ = 0;
    }
    samples_.enableOrDisable(wanted);
  }
  // The gait metrics need the engine running as well as the youth mode; each restart resets them
  // and skips the device motion stored meanwhile.
  const bool gait = wanted && youthFitness_;
  if (gait != deviceMotion_.enabled()) {
    if (gait) {
      deviceMotionPosition_ = Vorpel_device_motion_store().written();
      gait_.Reset();
    }
    deviceMotion_.enableOrDisable(gait);
  }
}

void ActivityEngineComponent::onDeviceMotion() {
  Vorpel_device_motion_store().drain(
      deviceMotionPosition_,
      [&](const motion::activity::sDeviceMotionSample& sample) { gait_.Feed(sample); });
}

// The record arrives const, so a copy takes the time of sending.
void ActivityEngineComponent::forwardStride(void* self, const sGaitRecord& record) {
  sGaitRecord sent = record;
  sent.sentTime = Kalp_get_current_timestamp();
  static_cast<ActivityEngineComponent*>(self)->service_->sendRecord(Bytes::Of(sent));
}

void ActivityEngineComponent::onExternalState() {
  // The two vehicle bytes are bits 8 to 15 and 16 to 23 of the word: 0x00030201 gives 0x02 and
  // 0x03.
  const auto word = externalState_.read<uint32_t>();
  engine_.SetExternalVehicle(static_cast<uint8_t>(word >> 8), static_cast<uint8_t>(word >> 16),
                             Kalp_get_current_timestamp());
}

// A partial batch waits in batch_ between calls. With batches of 32, a drain of 50 samples runs
// the engine once and leaves 18, and the next 14 samples complete the second batch.
void ActivityEngineComponent::onSamples() {
  service_->accelStore().drain(readPosition_, [&](const AccelSample& sample) {
    batch_[batched_++] = {sample.x, sample.y, sample.z, sample.timestamp};
    if (batched_ == VorpelActivityEngine::kBatch) {
      batched_ = 0;
      engine_.Batch(batch_);
      publish();
    }
  });
  // publish() runs inside the drain and only sets the flag; onDemand can move readPosition_ and
  // batched_, which the drain is still using, so it waits until the drain is over.
  if (recheckDemand_) {
    recheckDemand_ = false;
    onDemand();
  }
}

void ActivityEngineComponent::publish() {
  const sActivityRecord& record = engine_.record();
  if (engine_.classified() || std::memcmp(&record, &lastPublished_, sizeof record) != 0) {
    lastPublished_ = record;
    sActivityClassValue changed{};
    changed.record = record;
    Vorpel_publish(Vorpel_channel(kActivityClass), Bytes::Of(changed));
    // The window time moves on with every window, so it alone would wake a sleeping host every
    // 2.56 s: wake only for a new state.
    const bool newState = record.activityClass != wokenFor_.activityClass ||
                          record.output != wokenFor_.output ||
                          record.inVehicle != wokenFor_.inVehicle ||
                          record.vehicleSubKind != wokenFor_.vehicleSubKind;
    if (record.windowTime == 0) {
      wokenFor_ = record;  // the state before the first window wakes nobody
    } else if (record.windowTime != lastWakeTime_ && newState) {
      // wokenFor_ moves only with a wake request, so new states are measured against the last one
      // that caused a request. A second change within the same window is held back by the time
      // test, but still counts as new in the next window.
      lastWakeTime_ = record.windowTime;
      wokenFor_ = record;
      service_->requestHostWake(kActivityWakeReason);
    }
  }
  sActivityValue value{};
  value.record = record;
  Vorpel_publish(Vorpel_channel(kActivityRecord), Bytes::Of(value));
  if (engine_.windowAnalysed()) {
    const sStepRecord steps = engine_.TakeStepRecord();
    Vorpel_publish(Vorpel_channel(kStepRecord), Bytes::Of(steps));
  }
  // Running for an alarm alone: once it has fired the engine may rest.
  recheckDemand_ = !hostWants();
}

void ActivityEngineComponent::command(Bytes record) {
  if (record.empty()) {
    return;
  }
  switch (record[0]) {
    case kBatteryStatus:
      VORPEL_LOG("BatteryStatus connected=%d", record.as<uint8_t>(1));
      break;
    case kGpsSpeedCommand: {
      const auto gps = record.as<GpsSpeedCommand>();
      const float speed = static_cast<float>(gps.speed) * kSpeedScale;
      const float uncertainty = static_cast<float>(gps.uncertainty) * kSpeedScale;
      VORPEL_LOG("GpsSpeed speed_mps=%f uncertainty=%f", static_cast<double>(speed),
                 static_cast<double>(uncertainty));
      if (gps.kind == kGpsDevice) {
        engine_.SetGpsSpeed(speed, Kalp_get_current_timestamp());
      } else if (gps.kind == kGpsFix) {
        const float newest = static_cast<float>(engine_.conditioner().fast.newestTime);
        engine_.SetGpsFix(speed - uncertainty, newest - gps.age * 1e6f);
      }
      break;
    }
    case kConfigureCommand:
      engine_.pedometer().SetAnalysisEnable(record.as<uint8_t>(4) != 0);
      engine_.SetTimeoutsAllowed(record.as<uint8_t>(47) != 0);
      break;
    case kBluetooth: {
      const uint8_t connected = record.as<uint8_t>(1);
      VORPEL_LOG("Bluetooth connected=%d disconnected=%d", connected, record.as<uint8_t>(2));
      engine_.SetBluetooth(connected != 0);
      break;
    }
    case kSessionOverride: {
      const auto value = record.as<uint32_t>(1);
      VORPEL_LOG("ActivitySessionOverride,%d", static_cast<int>(value));
      // Larger values are logged but not applied; the cast would otherwise turn 0x101 into mode 1.
      if (value <= 0xFF) {
        engine_.pedometer().SetSessionMode(static_cast<uint8_t>(value));
      }
      break;
    }
    case kBody:
      body(record);
      break;
    case kSimulateMotionState: {
      const uint8_t enable = record.as<uint8_t>(1);
      const auto value = record.as<uint32_t>(2);
      VORPEL_LOG("SimulateMotionState simEnabled=%d simValue=%02x", enable,
                 static_cast<unsigned>(value));
      engine_.Simulate(enable != 0, value);
      break;
    }
    case kSecondOverride:
      overrides_[0] |= record.as<uint8_t>(1);
      overrides_[1] = record.as<uint8_t>(1);
      break;
    case kSimulateYouth: {
      const uint8_t enable = record.as<uint8_t>(1);
      const uint8_t value = record.as<uint8_t>(2);
      VORPEL_LOG("SimulateMotionStateYouth simEnabled=%d simValue=%02x", enable, value);
      engine_.SimulateSecondary(enable != 0, value);
      break;
    }
    case kYouthFitness:
      youthFitness_ = record.as<uint8_t>(1) != 0;
      VORPEL_LOG("EnableYouthFitnessMode fEnableYouthFitnessMode=%d ", youthFitness_ ? 1 : 0);
      onDemand();
      break;
    case kKeepAlive:
      // With this off, an armed alarm alone no longer keeps the engine running.
      keepAlive_ = record.as<uint8_t>(1) != 0;
      onDemand();
      break;
    case kSetAlarm:  // the service has armed or cleared it
      onDemand();
      break;
    default:
      break;
  }
}

// The validity bits go to the gait metrics alone; the engine takes the height and the stride
// selectors without them.
void ActivityEngineComponent::body(Bytes record) {
  const auto body = record.as<BodyCommand>();
  engine_.SetBody(body.height, body.strideSelectors);
  gait_.SetBody(body.height, (body.flags & kHeightValid) != 0, body.weight,
                (body.flags & kWeightValid) != 0);
}

namespace {

bool IsVehicle(uint32_t c) { return (c & kVehicleBits) != 0; }
// 0x20 counts only when it is the whole class, unlike the pedestrian bits, which count in any
// combination.
bool IsPedestrian(uint32_t c) { return (c & kPedestrianBits) != 0 || c == 0x20; }
// These are exact values, not bits: a class of 3 is not resting here, although it meets trigger
// 0's bit test in updateStarts.
bool IsResting(uint32_t c) { return c == 1 || c == 2 || c == 4 || c == 0xC; }

// The largest value serves as "not running", so that std::min(a, kNever) gives a when a condition
// begins.
constexpr uint64_t kNever = ~uint64_t{0};

}  // namespace

// starts_ has no initializer, and zeros would read as conditions held since time 0. The predicates
// must be set before track() calls them.
VorpelMotionAlarms::VorpelMotionAlarms() {
  for (uint64_t& start : starts_) {
    start = kNever;
  }
  vehicle_.holds = IsVehicle;
  pedestrian_.holds = IsPedestrian;
  resting_.holds = IsResting;
}

void VorpelMotionAlarms::start(RunLoop& loop, VorpelKalpService& service) {
  service_ = &service;
  activity_.attachTo(loop, Bind<&VorpelMotionAlarms::onActivity>(this));
  activity_.request();
  RunLoop_attach(loop, queueDrain_, Bind<&VorpelMotionAlarms::drainPending>(this));
  service.setAwakeSignal(&queueDrain_);
}

// Called for the wake signal and for every activity record, hence the test of the host's state.
// Messages leave in the order in which their alarms fired.
void VorpelMotionAlarms::drainPending() {
  if (pendingCount_ == 0 || service_->hostState() != kAwake) {
    return;
  }
  for (size_t i = 0; i < pendingCount_; ++i) {
    service_->sendRecord(Bytes::Of(pending_[i]));
  }
  pendingCount_ = 0;
}

// start moves only when an episode begins, and last stays at the final record that held. A class
// that holds at 10 s and 12.56 s but not at 15.12 s leaves start at 10 s and last at 12.56 s, from
// which updateStarts takes the length of the finished episode.
void VorpelMotionAlarms::track(Episode& episode, uint32_t activityClass, uint64_t time) {
  const bool holds = episode.holds(activityClass);
  if (holds && !episode.active) {
    episode.start = time;
  }
  if (holds) {
    episode.last = time;
  }
  episode.active = holds;
}

// Each entry of starts_ that is set here holds the window time from which its trigger is measured,
// or kNever while the condition fails.
void VorpelMotionAlarms::updateStarts(const sActivityRecord& record, uint64_t a) {
  const uint32_t c = record.activityClass;
  // Saved before hold(0) can clear it, because trigger 6 measures the rest that movement has just
  // ended. Rest since 100 s and movement at 400 s give 300 s. Once trigger 0's condition has
  // failed, the next record finds kNever here.
  const uint64_t restingStart = starts_[0];
  auto hold = [&](size_t index, bool condition) {
    // The minimum keeps the earliest time while the condition lasts; a single failing record
    // starts the count afresh.
    starts_[index] = condition ? std::min(a, starts_[index]) : kNever;
  };
  hold(0, (c & 0x3) != 0);
  hold(1, record.moving != 0);
  starts_[6] = record.moving != 0 ? restingStart : kNever;
  hold(2, (c & 0x10) != 0);
  hold(3, (c & 0x40) != 0);
  hold(13, (c & kPedestrianBits) != 0);
  hold(14, record.reserved10[0] != 0);
  hold(16, record.vehicleSubKind >= 2);
  hold(4, (c & kVehicleBits) != 0);
  hold(5, (c & kVehicleBits) == 0);
  // This condition never fails, so trigger 9 counts from the first record with a nonzero window
  // time.
  hold(9, true);
  // Holds while a pedestrian episode is active that began less than 60 s after a long enough
  // earlier one. A vehicle episode from 100 to 130 s and walking from 150 s pass for trigger 10:
  // 30 s exceeds 10 s, and the gap is 20 s. An episode that never happened has length 0 and fails.
  auto after = [&](const Episode& before, uint64_t lasted) {
    return pedestrian_.active && before.last - before.start > lasted &&
           pedestrian_.start - before.last < 60'000'000 && pedestrian_.start >= before.last;
  };
  hold(10, after(vehicle_, 10'000'000));
  hold(11, after(resting_, 15'000'000));
  // Trigger 12 measures how long 0x40 has gone on without 0x10. The start follows the window time
  // while both bits are set, stays put when 0x10 drops out and is cleared with 0x40.
  if ((c & 0x40) == 0) {
    starts_[12] = kNever;
  } else if ((c & 0x10) != 0) {
    starts_[12] = a;
  }
}

void VorpelMotionAlarms::onActivity() {
  const auto value = activity_.read<sActivityValue>();
  const sActivityRecord& record = value.record;
  // Older messages go first, ahead of any alarm that this record sets off.
  drainPending();
  const uint64_t a = record.windowTime;
  if (a == 0) {
    return;
  }
  track(vehicle_, record.activityClass, a);
  track(pedestrian_, record.activityClass, a);
  track(resting_, record.activityClass, a);
  updateStarts(record, a);
  AlarmTable& alarms = service_->alarms();
  for (size_t index = 0; index < kTriggers; ++index) {
    const uint64_t u = starts_[index];
    const uint64_t duration = alarms.durations[index];
    // The test of u against a comes before the subtraction, which is unsigned, and means that even
    // a duration of 0 waits for a later window. For 5 s and a start at 100 s, the window at 102.56
    // s is too early and the one at 105.12 s fires with 5.12 s held.
    if (duration == AlarmTable::kDisarmed || u == kNever || u >= a || a - u < duration) {
      continue;
    }
    Say(eMessage::kAlarmTriggered, index);
    // Each arming fires once. The start is kept, so a trigger armed again while its condition
    // still holds counts from the old start.
    alarms.durations[index] = AlarmTable::kDisarmed;
    // Read once, so that hostAwake in the message and the choice between sending and queueing
    // agree even if the host wakes in between.
    const bool awake = service_->hostState() == kAwake;
    if (!awake) {
      service_->requestHostWake(1);
    }
    const AlarmMessage message{.record = 5,
                               .hostAwake = static_cast<uint8_t>(awake ? 1 : 0),
                               .reserved = {},
                               .trigger = static_cast<uint32_t>(index),
                               .held = a - u};
    // A sleeping host's endpoint would drop the message: it waits until the host is awake.
    if (awake) {
      service_->sendRecord(Bytes::Of(message));
    } else if (pendingCount_ < kTriggers) {
      // The queue has room for kTriggers messages; when it is full, a further one is not kept.
      pending_[pendingCount_++] = message;
    }
  }
}

void StepRecordRepublisher::start(RunLoop& loop, VorpelKalpService& service) {
  service_ = &service;
  record_.attachTo(loop, Bind<&StepRecordRepublisher::onRecord>(this));
  record_.enable();
  Vorpel_add_watcher(listeners_, loop, Bind<&StepRecordRepublisher::onListeners>(this));
}

// The next two records go out even if unchanged and the host is asleep, so that a new listener
// soon has a value.
void StepRecordRepublisher::onListeners() { repeat_ = 2; }

void StepRecordRepublisher::onRecord() {
  uint8_t value[64];
  record_.readInto(value);
  // Only the first four bytes decide whether the value changed; the first record always counts as
  // changed.
  const bool changed = !haveLast_ || std::memcmp(value, last_, 4) != 0;
  if (service_->hostState() == kAwake || changed || repeat_ > 0) {
    // After a suppressed record, the last one held back goes out before the new one. If a sleeping
    // host's count stays at 100 for several records and then becomes 105, the latest record with
    // 100 is published and then the one with 105.
    if (haveLast_ && !lastSent_) {
      Vorpel_publish(Vorpel_channel(kStepCount), Bytes(last_, sizeof last_));
    }
    Vorpel_publish(Vorpel_channel(kStepCount), Bytes(value, sizeof value));
    lastSent_ = true;
    if (repeat_ > 0) {
      --repeat_;
    }
  } else {
    lastSent_ = false;
  }
  // Kept even when nothing was sent, so the comparison is with the previous record, not with the
  // last published one.
  std::memcpy(last_, value, sizeof last_);
  haveLast_ = true;
}

}  // namespace lumo::wistra
