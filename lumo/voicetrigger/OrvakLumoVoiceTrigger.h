// "lumo-voicetrigger": listens to the audio graph's voice-trigger packets and tells the host when
// the keyword was spoken. Packets arrive on the audio run loop and are copied into a queue; the
// thread "voicetrigger" runs the keyword engine on them, and each detection goes to the host as
// an event record that wakes it.
//
// One lock serialises commands, properties, the audio's hand-over, the processing and the
// timers' callbacks (but not the test harness's).
#pragma once

#include "lumo/abi/audio.h"
#include "lumo/kalp/KalpService.h"
#include "lumo/kalp/RunLoop.h"
#include "lumo/voicetrigger/queue/OrvakLumoVoiceTriggerULXQueue.h"
#include "ulmex/kernel/lock.h"

namespace lumo {

namespace VoiceTriggerProperties {
enum : uint32_t {
  kIdentifier = 0,
  kState = 1,
  kPropertyConfigBufferSize = 2,
  kBytesPerSample = 3,
  kChannels = 4,
  kSampleRate = 5,
  kEarlyEvents = 6,
  kFinalEvents = 7,
  kLastScore = 8,
  kPacketsProcessed = 9,
  kBytesProcessed = 10,
  kThreadPriority = 11,
  kThreadStack = 12,
  kQueued = 13,
  kBytesPending = 14,
  kBufferAddress = 15,
  kEngineValue = 16,
  kBytesSinceEarly = 17,
  kPacketsDropped = 18,
  kBytesDropped = 19,
  kTimeoutEvents = 20,
  kCount = 21,
};
}  // namespace VoiceTriggerProperties

/// The voice trigger's event records.
enum VoiceTriggerRecord : uint16_t {
  kVoiceTriggerFinal = 197,
  kVoiceTriggerFinalV2 = 198,
  kVoiceTriggerEarly = 199,
  kVoiceTriggerTimeout = 200,
};

class OrvakLumoVoiceTriggerController {
 public:
  using SendTrigger = KalpStatus (*)(void* context, uint16_t record, const void* event,
                                     uint32_t size, uint16_t number);
  using StateChange = KalpStatus (*)(void* context, uint32_t started);

  OrvakLumoVoiceTriggerController();

  void init();
  KalpStatus start(SendTrigger send, void* context, StateChange stateChange);
  void systemReady(RunLoop* loop);
  KalpStatus processCommand(uint32_t op, Bytes in, Reply& out);
  KalpStatus getProperty(uint32_t id, Reply& out);
  KalpStatus setProperty(uint32_t id, Bytes value);
  /// From the audio graph's run loop. Never blocks on the queue.
  KalpStatus dataIn(const void* packet, uint32_t length, uint64_t timeStamp, uint64_t sampleTime);
  KalpStatus setAudioFormat(const void* format);

  uint32_t state() const { return mProperties[VoiceTriggerProperties::kState]; }

 private:
  struct TestHarness {
    OrvakLumoVoiceTriggerController* mController = nullptr;
    RunLoop* mRunLoop = nullptr;
    TimerEventSource timer;
    uint64_t interval = 0;
    bool armed = false;

    KalpStatus processCommand(Bytes in, Reply& out);
    KalpStatus triggerAfter(uint32_t seconds, Reply& out);
    static void triggerTimerEntry(void* self);
  };

  KalpStatus _configure(Bytes in, Reply& out);
  KalpStatus _start();
  KalpStatus _reset();
  void clearCounters();
  static void ProcessItem(void* self, const OrvakLumoVoiceTriggerULXQueue::Item& item);
  KalpStatus _processMsg(const OrvakLumoVoiceTriggerULXQueue::Item& item);
  KalpStatus _handleEvents(int32_t kind, uint64_t timeStamp, uint64_t sampleTime, uint64_t length);
  KalpStatus sendEvent(int32_t kind, uint16_t record, uint32_t counter, uint64_t timeStamp,
                       uint64_t sampleTime, uint64_t length);
  KalpStatus _ping(Bytes in, Reply& out);
  KalpStatus _hello(Reply& out);
  KalpStatus _sendEarlyTriggerEvent(uint64_t timeStamp, uint64_t sampleTime, uint64_t length);
  KalpStatus _sendTriggerEvent(uint64_t timeStamp, uint64_t sampleTime, uint64_t length);
  KalpStatus _sendTriggerEventV2(uint64_t timeStamp, uint64_t sampleTime, uint64_t length);
  KalpStatus _sendTimeoutEvent(uint64_t timeStamp, uint64_t sampleTime, uint64_t length);
  KalpStatus _invokeTimeoutCB();
  static void AutoShutOff(void* self);

  RunLoop* mRunLoop = nullptr;
  TimerEventSource mShutOff;
  uint32_t mProperties[VoiceTriggerProperties::kCount] = {};
  SendTrigger mSendTrigger = nullptr;
  void* mSendContext = nullptr;
  StateChange mStateChange = nullptr;
  TestHarness mTestHarness;
  ULX_lock mLock;
  uint8_t* mConfigBuffer = nullptr;
};

class OrvakLumoVoiceTriggerKalpService : public KalpService {
 public:
  KalpStatus init(RunLoop& loop) override;
  KalpStatus start(RunLoop& loop) override;
  void systemReady(RunLoop& loop) override;
  KalpStatus getProperty(uint32_t id, Reply& out, KalpClient client) override;
  KalpStatus setProperty(uint32_t id, Bytes value, KalpClient client) override;
  KalpStatus processCommand(uint32_t op, Bytes in, Reply& out) override;

  OrvakLumoVoiceTriggerController& controller() { return controller_; }

 private:
  static KalpStatus DataCallback(void* context, const void* packet, uint32_t length,
                                 uint64_t timeStamp, uint64_t sampleTime);
  static KalpStatus _sSendTrigger(void* service, uint16_t record, const void* event, uint32_t size,
                                  uint16_t number);

  OrvakLumoVoiceTriggerController controller_;
  RunLoop* loop_ = nullptr;
  KalpServiceEntry* audio_ = nullptr;
};

}  // namespace lumo
