// "wistra", the motion service: the host's door to the motion components. It owns the run loop
// "wistra" on which they run, queues the host's motion commands for them, turns their results
// into event records for the host, wakes the host when a component asks, keeps the accelerometer
// history that they read and carries the motion side of the baseband's sideband.
//
// processCommand runs on the host endpoint's loop ("main"), the command dispatcher and the
// activity-class listener on "wistra", and every other callback on "main". The command queue has
// a lock of its own; the stores are guarded by their channels' locks.
#pragma once

#include <cstdint>

#include "base/layout.h"
#include "lumo/abi/motion.h"
#include "lumo/kalp/KalpService.h"
#include "lumo/kalp/kalp.h"
#include "lumo/wistra/alarms.h"
#include "lumo/wistra/channels.h"
#include "lumo/wistra/component.h"
#include "lumo/wistra/sample_store.h"
#include "lumo/wistra/sideband.h"

namespace lumo::wistra {

/// One accelerometer sample as the motion components read it.
struct PACKED AccelSample {
  float x, y, z;  // g, z = -1 lying flat
  uint64_t timestamp;
};
ASSERT_SIZE(AccelSample, 20);

using AccelStore = SampleStore<AccelSample, 128>;

enum HostState : uint32_t { kAsleep = 0, kWakeRequested = 1, kAwake = 2 };

class VorpelKalpService final : public KalpService {
 public:
  static constexpr size_t kQueueSlots = 6;
  static constexpr size_t kSlotBytes = 284;

  VorpelKalpService();

  void systemReady(RunLoop& loop) override;
  KalpStatus getProperty(uint32_t id, Reply& out, KalpClient client) override;
  KalpStatus setProperty(uint32_t id, Bytes value, KalpClient client) override;
  KalpStatus getInfo(Reply& out) override;
  KalpStatus stream(uint32_t argument, Bytes buffer, KalpClient client,
                    const StreamCompletion* completion) override;
  KalpStatus processCommand(uint32_t op, Bytes in, Reply& out) override;
  void endpointState(Endpoint& endpoint, bool awake) override;
  void broadcastHook(uint32_t code, Bytes data, KalpClient sender) override;

  // For the components.

  /// Wakes the host for `reason` (1-9), at once on "main", else through the wake queue.
  void requestHostWake(uint8_t reason);
  /// A motion record to the host and the other subscribers, stamped now.
  void sendRecord(Bytes record, uint32_t flags = kReportMayHold);
  HostState hostState() const { return static_cast<HostState>(hostState_); }
  bool ready() const { return (status_ & kReady) != 0; }
  /// Whether the components' periodic reports go out: not before the first configuration.
  bool reporting() const { return configuration_.LogLevel != -1; }
  AccelStore& accelStore() { return accelStore_; }
  AlarmTable& alarms() { return alarms_; }
  SignalListener& deviceMotionDemand() { return deviceMotionDemand_; }
  KalpServiceEntry* basebandPeer() const { return basebandPeer_; }
  RunLoop* runLoop() const { return runLoop_; }
  /// A source to signal whenever the host wakes (one, the alarms' queue drain).
  void setAwakeSignal(RunLoopEventSource* source) { awakeSignal_ = source; }

 private:
  static constexpr uint8_t kReady = 1u << 0;

  enum SentFlag : uint8_t {
    kSentActivity = 1u << 0,
    kSentStepCount = 1u << 1,
    kStateRecordValid = 1u << 2,
    kSentOnBody = 1u << 3,
  };

  /// What record 4 takes from the elevation summary.
  struct StepContext {
    uint8_t floorsAndElevation[16];  // floors up and down, ascent and descent
    uint8_t floorState;
    uint16_t elevationFlags;
    float largestSpread;  // Pa
    int16_t temperature;
    float meanPressure;
  };

  bool findSensors();
  void registerSources(RunLoop& loop);
  void startComponents();

  // Commands.
  void dispatchCommands();
  void handleCommand(Bytes record);
  void ping(Bytes record);
  void setAlarm(Bytes record);
  void configure(Bytes record);
  void sendState();

  // Results for the host.
  void onActivity();
  void sendActivity(const uint8_t (&value)[120]);
  void onStepCount();
  void sendStepCount(const uint8_t (&value)[64]);
  void onStepContext();
  void onOneByteState();
  void sendOneByteState(uint8_t value);
  void onOnBody();
  void sendOnBody(const uint8_t (&value)[8]);
  void sendStateRecord();
  void onCompassCalibration();
  void onThreeWords();
  void onActivityClass();
  void sendVersion();

  // Host wake, accelerometer and log.
  void drainWakeRequests();
  void wake(uint8_t reason);
  void onAccelerometer(const Publication& publication);
  void onAccelDemand();
  void flushLog();
  void onSpeedPacket(const Publication& publication);
  void publishProperties212And213();

  SampleStore<uint8_t, 32> wakeRequests{kWakeRequests};
  SignalListener wakeListener_{kWakeRequests};
  uint64_t wakeReadCount = 0;
  RunLoop* mainWorkLoop = nullptr;
  volatile uint32_t hostState_ = kAwake;
  RunLoopEventSource* awakeSignal_ = nullptr;
  uint8_t status_ = 0;
  motion::Configuration configuration_{};
  uint8_t stateRecord[56] = {};
  Sideband sideband_;
  StepContext stepContext_{{}, 0, 0, -1.0f, 0x7FFF, 0};
  uint32_t activitySequence = 0;
  uint32_t stepSequence = 0;
  uint8_t sentFlags = 0;
  uint8_t lastState28 = 0;
  uint8_t property212 = 0;
  uint32_t property213 = 5000;
  RunLoop* runLoop_ = nullptr;
  VorpelKalpServiceInterface sensors_{this};
  KalpServiceEntry* accelerometer_ = nullptr;
  KalpServiceEntry* gyro_ = nullptr;
  KalpServiceEntry* basebandPeer_ = nullptr;
  AlarmTable alarms_;

  struct CommandQueue {
    ULX_lock lock;
    RunLoopEventSource source;
    uint16_t head = 0;
    uint16_t count = 0;
    uint16_t lengths[kQueueSlots] = {};
    uint8_t slots[kQueueSlots][kSlotBytes] = {};
  } queue_ = {};

  ValueListener<120> activity_{kActivityChanged};
  ValueListener<80> activityClass_{kActivityClass};
  ValueListener<64> stepCount_{kStepCount};
  ValueListener<1> oneByteState_{kOneByteState};
  ValueListener<32> stepHistory_{kStepContext};
  ValueListener<12> threeWords_{kThreeWords};
  ValueListener<128> compassCalibration_{kCompassCalibration};
  ValueListener<8> onBody_{kOnBodyState};
  SignalListener deviceMotionDemand_{kDeviceMotionDemand};

  AccelStore accelStore_{kAccelSamples};
  ChannelWatcher accelWatcher_{kAccelSamples};
  RunLoopEventSource logFlush_;
};

}  // namespace lumo::wistra
