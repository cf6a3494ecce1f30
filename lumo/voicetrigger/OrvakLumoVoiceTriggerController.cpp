#include <cstdio>
#include <cstring>

#include "base/arithmetic.h"
#include "base/build_stamp.h"
#include "base/fourcc.h"
#include "lumo/abi/record.h"
#include "lumo/kalp/kalp.h"
#include "lumo/keyword/OrvakLumoVoiceTriggerEngine.h"
#include "lumo/voicetrigger/OrvakLumoVoiceTrigger.h"

namespace lumo {

namespace P = VoiceTriggerProperties;
using Engine = OrvakLumoVoiceTriggerEngine;

namespace {

constexpr uint32_t kNull = base::FourCc("null");
constexpr uint32_t kInit = base::FourCc("init");
constexpr uint32_t kReady = base::FourCc("redy");
constexpr uint32_t kConfigured = base::FourCc("cnfg");
constexpr uint32_t kRunning = base::FourCc("runn");

constexpr uint32_t kConfigBufferSize = 40960;
constexpr uint32_t kPacketHeader = 36;

enum Command : uint32_t {
  kPing = 0x20,
  kHello = 0x21,
  kConfigure = 0x22,
  kStart = 0x23,
  kReset = 0x24,
  kTest = 0x25,
};

alignas(16) uint8_t config_buffer[kConfigBufferSize];
OrvakLumoVoiceTriggerULXQueue queue;

const char* Version() {
  static char text[96];
  if (text[0] == '\0') {
    std::snprintf(text, sizeof text, "OrvakLumoVoiceTriggerController v1.0.0 built: %s%s",
                  BUILD_DATE, BUILD_TIME);
  }
  return text;
}

/// The state for a message, blank where a byte is not printable.
struct StateText {
  explicit StateText(uint32_t code) {
    for (int i = 0; i < 4; ++i) {
      const auto byte = static_cast<uint8_t>(code >> (24 - 8 * i));
      text[i] = byte >= 0x20 && byte <= 0x7E ? static_cast<char>(byte) : ' ';
    }
  }
  char text[5] = {};
};

// Failures are logged under the name the host's tools know this source by.
constexpr char kSourceName[] = "OrvakLumoVoiceTriggerController.cpp";
#define VT_LOG(...) ::lumo::Kalp_log(::lumo::kLogText, kSourceName, __LINE__, __VA_ARGS__)

void EngineLog(const char* file, int line, const char* text) {
  Kalp_log(kLogText, file, line, "%s", text);
}

}  // namespace

OrvakLumoVoiceTriggerController::OrvakLumoVoiceTriggerController() {
  mProperties[P::kIdentifier] = base::FourCc("gosv");
  mProperties[P::kState] = kNull;
  mProperties[P::kBytesPerSample] = 2;
  mProperties[P::kChannels] = 1;
  mProperties[P::kSampleRate] = 16000;
  mTestHarness.mController = this;
}

void OrvakLumoVoiceTriggerController::init() { mProperties[P::kState] = kInit; }

KalpStatus OrvakLumoVoiceTriggerController::start(SendTrigger send, void* context,
                                                  StateChange stateChange) {
  if (send == nullptr) {
    VT_LOG("ptr \"%s\" is null, cannot continue, %s(), line %d, status: 0x%x", "inSendTriggerFunc",
           __func__, __LINE__, static_cast<unsigned>(KALP_ST_BAD_ARGUMENT));
    return KALP_ST_BAD_ARGUMENT;
  }
  mConfigBuffer = config_buffer;
  mProperties[P::kPropertyConfigBufferSize] = sizeof config_buffer;
  if (mConfigBuffer == nullptr) {
    VT_LOG("ptr \"%s\" is null, cannot continue, %s(), line %d, status: 0x%x", "configBuffer",
           __func__, __LINE__, static_cast<unsigned>(KALP_ST_NO_RESOURCE));
    return KALP_ST_NO_RESOURCE;
  }
  if (0 == mProperties[P::kPropertyConfigBufferSize]) {
    VT_LOG("cond \"%s\" failed, %s() line %d, status: 0x%x",
           "!(0 == mProperties[kPropertyConfigBufferSize])", __func__, __LINE__,
           static_cast<unsigned>(KALP_ST_NO_RESOURCE));
    return KALP_ST_NO_RESOURCE;
  }
  mProperties[P::kBufferAddress] =
      static_cast<uint32_t>(reinterpret_cast<uintptr_t>(mConfigBuffer));
  mSendTrigger = send;
  mSendContext = context;
  mStateChange = stateChange;
  Engine& engine = Engine::Get();
  engine.SetConfigurationBuffer(mConfigBuffer, mProperties[P::kPropertyConfigBufferSize]);
  engine.SetLog(&EngineLog);
  queue.build();
  queue.setCallback(&ProcessItem, this);
  mProperties[P::kThreadPriority] = OrvakLumoVoiceTriggerULXQueue::kPriority;
  mProperties[P::kThreadStack] = OrvakLumoVoiceTriggerULXQueue::kStackSize;
  mProperties[P::kQueued] = queue.count();
  mProperties[P::kEngineValue] = engine.GetEngineValue();
  return KALP_ST_OK;
}

void OrvakLumoVoiceTriggerController::systemReady(RunLoop* loop) {
  mProperties[P::kState] = kReady;
  mRunLoop = loop;
  TimerEventSource_init(mShutOff, {&AutoShutOff, this});
  mShutOff.interval = uint64_t{Engine::Get().GetAutoShutOff()} * 1000;
  if (loop != nullptr) {
    RunLoop_addEventSource(*loop, mShutOff);
    mTestHarness.mRunLoop = loop;
    TimerEventSource_init(mTestHarness.timer, {&TestHarness::triggerTimerEntry, &mTestHarness});
    RunLoop_addEventSource(*loop, mTestHarness.timer);
    mTestHarness.armed = false;
  } else {
    VT_LOG("ptr \"%s\" is null, cannot continue, %s(), line %d, status: 0x%x", "inRunLoop",
           __func__, __LINE__, static_cast<unsigned>(KALP_ST_BAD_STATE));
    VT_LOG("exp \"%s\" FAILED, %s(), line %d", "mTestHarness.init(runLoop)", __func__, __LINE__);
  }
  VT_LOG("VoiceTrig ready!! <%s>", Version());
}

KalpStatus OrvakLumoVoiceTriggerController::setAudioFormat(const void* format) {
  return Engine::Get().SetAudioFormat(format);
}

// -- Commands -------------------------------------------------------------------------------------

KalpStatus OrvakLumoVoiceTriggerController::processCommand(uint32_t op, Bytes in, Reply& out) {
  using Controller = OrvakLumoVoiceTriggerController;
  struct Row {
    uint32_t code;
    KalpStatus (*handler)(Controller& controller, Bytes in, Reply& out);
  };
  static constexpr Row kCommands[] = {
      {kPing, [](Controller& c, Bytes in, Reply& out) { return c._ping(in, out); }},
      {kHello, [](Controller& c, Bytes, Reply& out) { return c._hello(out); }},
      {kConfigure, [](Controller& c, Bytes in, Reply& out) { return c._configure(in, out); }},
      {kStart, [](Controller& c, Bytes, Reply&) { return c._start(); }},
      {kReset, [](Controller& c, Bytes, Reply&) { return c._reset(); }},
      {kTest,
       [](Controller& c, Bytes in, Reply& out) { return c.mTestHarness.processCommand(in, out); }},
  };
  const ULX_lock_guard locked(&mLock);
  for (const Row& row : kCommands) {
    if (row.code == op) {
      return row.handler(*this, in, out);
    }
  }
  return KALP_ST_UNSUPPORTED;
}

KalpStatus OrvakLumoVoiceTriggerController::_ping(Bytes in, Reply& out) {
  out.appendSome(in);
  return KALP_ST_OK;
}

KalpStatus OrvakLumoVoiceTriggerController::_hello(Reply& out) {
  const char* version = Version();
  out.appendSome(Bytes(version, std::strlen(version) + 1));
  return KALP_ST_OK;
}

KalpStatus OrvakLumoVoiceTriggerController::_configure(Bytes in, Reply& out) {
  const void* buffer = in.data();
  size_t size = in.size();
  if (size == 0) {
    // The host wrote the model into the built-in buffer itself.
    buffer = mConfigBuffer;
    size = mProperties[P::kPropertyConfigBufferSize];
  }
  if (buffer == nullptr) {
    VT_LOG("ptr \"%s\" is null, cannot continue, %s(), line %d, status: 0x%x", "inBuffer", __func__,
           __LINE__, static_cast<unsigned>(KALP_ST_BAD_ARGUMENT));
    return KALP_ST_BAD_ARGUMENT;
  }
  if (size > mProperties[P::kPropertyConfigBufferSize]) {
    VT_LOG("cond \"%s\" failed, %s() line %d, status: 0x%x",
           "!(inBufferSize > mProperties[kPropertyConfigBufferSize])", __func__, __LINE__,
           static_cast<unsigned>(KALP_ST_NO_RESOURCE));
    return KALP_ST_NO_RESOURCE;
  }
  const uint32_t state = mProperties[P::kState];
  if (state == kRunning) {
    VT_LOG("VTCntl::_configure() busy");
    return KALP_ST_BUSY;
  }
  if (state != kConfigured && state != kReady) {
    VT_LOG("VTCntl::_configure() - offline, current state: %s", StateText(state).text);
    return KALP_ST_NO_PEER;
  }
  if (const KalpStatus status = Engine::Get().Initialize(buffer, static_cast<uint32_t>(size));
      status != KALP_ST_OK) {
    VT_LOG("exp \"%s\" failed, %s(), line %d, status: 0x%x",
           "OrvakLumoVoiceTriggerEngine::Get().Initialize(buf, inBufferSize)", __func__, __LINE__,
           static_cast<unsigned>(status));
    // The old model is gone with the failed load, so there is nothing to start.
    mProperties[P::kState] = kReady;
    return status;
  }
  mProperties[P::kState] = kConfigured;
  out.clear();
  return KALP_ST_OK;
}

KalpStatus OrvakLumoVoiceTriggerController::_start() {
  const uint32_t state = mProperties[P::kState];
  if (state == kConfigured) {
    if (mStateChange != nullptr) {
      mStateChange(mSendContext, 1);
    }
    mProperties[P::kState] = kRunning;
    return KALP_ST_OK;
  }
  if (state == kRunning) {
    return KALP_ST_OK;
  }
  if (state == kReady) {
    VT_LOG("VTCntl::_start() - not configured");
    return KALP_ST_NOT_READY;
  }
  VT_LOG("VTCntl::_start() - offline, current state: %s", StateText(state).text);
  return KALP_ST_NO_PEER;
}

void OrvakLumoVoiceTriggerController::clearCounters() {
  for (const uint32_t id :
       {P::kEarlyEvents, P::kFinalEvents, P::kLastScore, P::kPacketsProcessed, P::kBytesProcessed,
        P::kBytesPending, P::kBytesSinceEarly, P::kPacketsDropped, P::kBytesDropped}) {
    mProperties[id] = 0;
  }
}

KalpStatus OrvakLumoVoiceTriggerController::_reset() {
  const uint32_t state = mProperties[P::kState];
  if (state == kConfigured || state == kRunning) {
    if (const KalpStatus status = Engine::Get().Reset(); status != KALP_ST_OK) {
      VT_LOG("exp \"%s\" failed, %s(), line %d, status: 0x%x",
             "OrvakLumoVoiceTriggerEngine::Get().Reset()", __func__, __LINE__,
             static_cast<unsigned>(status));
      return status;
    }
    if (mStateChange != nullptr) {
      mStateChange(mSendContext, 0);
    }
    mProperties[P::kState] = kConfigured;
    clearCounters();
    return KALP_ST_OK;
  }
  if (state == kReady) {
    clearCounters();
    return KALP_ST_OK;
  }
  VT_LOG("VoiceTrig::_reset() - offline, current state: %s", StateText(state).text);
  return KALP_ST_NO_PEER;
}

// -- Properties -----------------------------------------------------------------------------------

KalpStatus OrvakLumoVoiceTriggerController::getProperty(uint32_t id, Reply& out) {
  const ULX_lock_guard locked(&mLock);
  if (out.room() < sizeof(uint32_t)) {
    return KALP_ST_NO_RESOURCE;
  }
  if (id >= P::kCount) {
    return KALP_ST_UNSUPPORTED;
  }
  if (id == P::kQueued) {
    mProperties[P::kQueued] = queue.count();
  }
  return out.put(mProperties[id]);
}

KalpStatus OrvakLumoVoiceTriggerController::setProperty(uint32_t id, Bytes) {
  const ULX_lock_guard locked(&mLock);
  return id <= P::kFinalEvents ? KALP_ST_READ_ONLY : KALP_ST_BAD_ARGUMENT;
}

// -- Audio ----------------------------------------------------------------------------------------

KalpStatus OrvakLumoVoiceTriggerController::dataIn(const void* packet, uint32_t length,
                                                   uint64_t timeStamp, uint64_t sampleTime) {
  const ULX_lock_guard locked(&mLock);
  if (queue.push(packet, length, timeStamp, sampleTime) != ULX_ST_OK) {
    mProperties[P::kPacketsDropped] += 1;
    mProperties[P::kBytesDropped] += length;
    return KALP_ST_NO_RESOURCE;
  }
  if (mProperties[P::kState] == kRunning && length >= kPacketHeader) {
    mProperties[P::kBytesPending] += length - kPacketHeader;
  }
  return KALP_ST_OK;
}

void OrvakLumoVoiceTriggerController::ProcessItem(void* self,
                                                  const OrvakLumoVoiceTriggerULXQueue::Item& item) {
  auto& controller = *static_cast<OrvakLumoVoiceTriggerController*>(self);
  const ULX_lock_guard locked(&controller.mLock);
  if (const KalpStatus status = controller._processMsg(item); status != KALP_ST_OK) {
    uint32_t kind = 0;
    if (item.packet != nullptr && item.length >= 8) {
      std::memcpy(&kind, item.packet + 4, sizeof kind);
    }
    VT_LOG("VTCntl::_processMsg(%p, %lu, %lld, %lld) {pck ty: 0x%x} -> 0x%x",
           static_cast<const void*>(item.packet), static_cast<unsigned long>(item.length),
           static_cast<long long>(item.timeStamp), static_cast<long long>(item.sampleTime), kind,
           static_cast<unsigned>(status));
  }
}

KalpStatus OrvakLumoVoiceTriggerController::_processMsg(
    const OrvakLumoVoiceTriggerULXQueue::Item& item) {
  if (item.packet == nullptr || item.length < kPacketHeader) {
    VT_LOG("ptr \"%s\" is null, cannot continue, %s(), line %d, status: 0x%x", "inMsg", __func__,
           __LINE__, static_cast<unsigned>(KALP_ST_BAD_ARGUMENT));
    return KALP_ST_BAD_ARGUMENT;
  }
  AudioPacketHeader header;
  std::memcpy(&header, item.packet, sizeof header);
  if (header.kind == kAudioPacketRestart) {
    if (mProperties[P::kState] == kRunning) {
      KALP_TRY(_reset());
      KALP_TRY(_start());
    }
    return KALP_ST_OK;
  }
  if (header.kind != kAudioPacketData) {
    VT_LOG("unsupported msg type: 0x%x", static_cast<unsigned>(header.kind));
    return KALP_ST_OK;
  }
  if (mProperties[P::kState] != kRunning) {
    return KALP_ST_OK;
  }
  // The packet's own length, within what was copied.
  if (header.totalLength == kPacketHeader || header.totalLength > item.length) {
    return KALP_ST_BAD_ARGUMENT;
  }
  const uint32_t payload = header.totalLength - kPacketHeader;
  mProperties[P::kPacketsProcessed] += 1;
  mProperties[P::kBytesProcessed] += payload;
  mProperties[P::kBytesSinceEarly] += payload;
  const uint32_t frameBytes = mProperties[P::kBytesPerSample] * mProperties[P::kChannels];
  const uint32_t samples = base::DivideOrZero(payload, frameBytes);
  // The queue's own copy, whose samples lie at an even offset of an aligned slot.
  const auto* buffer = reinterpret_cast<const int16_t*>(item.packet + kPacketHeader);
  uint64_t timeStamp = item.timeStamp;
  uint64_t sampleTime = item.sampleTime;
  uint64_t triggerLength = 0;
  int32_t kind = Engine::kTriggerNone;
  uint32_t score = 0;
  if (const KalpStatus status =
          Engine::Get().Process(buffer, static_cast<int32_t>(samples), &timeStamp, &sampleTime,
                                &triggerLength, &kind, &score);
      status != KALP_ST_OK) {
    VT_LOG("exp \"%s\" failed, %s(), line %d, status: 0x%x",
           "OrvakLumoVoiceTriggerEngine::Get().Process(buffer, samplesIn, timeStamp, "
           "sampleTime, triggerFrameLen, fTriggerEvent, score)",
           __func__, __LINE__, static_cast<unsigned>(status));
    return status;
  }
  mProperties[P::kLastScore] = score;
  KALP_TRY(_handleEvents(kind, timeStamp, sampleTime, triggerLength));
  mProperties[P::kBytesPending] -= payload;
  return KALP_ST_OK;
}

KalpStatus OrvakLumoVoiceTriggerController::_handleEvents(int32_t kind, uint64_t timeStamp,
                                                          uint64_t sampleTime, uint64_t length) {
  switch (kind) {
    case Engine::kTriggerNone:
      return KALP_ST_OK;
    case Engine::kTriggerEarly:
      return _sendEarlyTriggerEvent(timeStamp, sampleTime, length);
    case Engine::kTriggerFinal:
      return _sendTriggerEvent(timeStamp, sampleTime, length);
    case Engine::kTriggerFinalV2:
      return _sendTriggerEventV2(timeStamp, sampleTime, length);
    case Engine::kTriggerTimeout:
      return _sendTimeoutEvent(timeStamp, sampleTime, length);
    default:
      return KALP_ST_BAD_ARGUMENT;
  }
}

KalpStatus OrvakLumoVoiceTriggerController::_sendEarlyTriggerEvent(uint64_t timeStamp,
                                                                   uint64_t sampleTime,
                                                                   uint64_t length) {
  return sendEvent(Engine::kTriggerEarly, kVoiceTriggerEarly, P::kEarlyEvents, timeStamp,
                   sampleTime, length);
}

KalpStatus OrvakLumoVoiceTriggerController::_sendTriggerEvent(uint64_t timeStamp,
                                                              uint64_t sampleTime,
                                                              uint64_t length) {
  return sendEvent(Engine::kTriggerFinal, kVoiceTriggerFinal, P::kFinalEvents, timeStamp,
                   sampleTime, length);
}

KalpStatus OrvakLumoVoiceTriggerController::_sendTriggerEventV2(uint64_t timeStamp,
                                                                uint64_t sampleTime,
                                                                uint64_t length) {
  return sendEvent(Engine::kTriggerFinalV2, kVoiceTriggerFinalV2, P::kFinalEvents, timeStamp,
                   sampleTime, length);
}

KalpStatus OrvakLumoVoiceTriggerController::_sendTimeoutEvent(uint64_t timeStamp,
                                                              uint64_t sampleTime,
                                                              uint64_t length) {
  return sendEvent(Engine::kTriggerTimeout, kVoiceTriggerTimeout, P::kTimeoutEvents, timeStamp,
                   sampleTime, length);
}

KalpStatus OrvakLumoVoiceTriggerController::_invokeTimeoutCB() {
  return _sendTimeoutEvent(0, 0, 0);
}

KalpStatus OrvakLumoVoiceTriggerController::sendEvent(int32_t kind, uint16_t record,
                                                      uint32_t counter, uint64_t timeStamp,
                                                      uint64_t sampleTime, uint64_t length) {
  if (mSendTrigger == nullptr) {
    VT_LOG("ptr \"%s\" is null, cannot continue, %s(), line %d, status: 0x%x", "mSendTrigger",
           __func__, __LINE__, static_cast<unsigned>(KALP_ST_NO_RESOURCE));
    return KALP_ST_NO_RESOURCE;
  }
  const uint32_t number = ++mProperties[counter];
  const uint64_t now = Kalp_get_current_timestamp();
  const auto delta = static_cast<long long>(now - timeStamp);
  switch (record) {
    case kVoiceTriggerEarly:
      VT_LOG("VT early e: #%d st %lld, ts %lld, cur %lld, delta %lld", static_cast<int>(number),
             static_cast<long long>(sampleTime), static_cast<long long>(timeStamp),
             static_cast<long long>(now), delta);
      VT_LOG("VT early: bytes: %u, since last: %u, dropped: %u ", mProperties[P::kBytesProcessed],
             mProperties[P::kBytesSinceEarly], mProperties[P::kBytesDropped]);
      break;
    case kVoiceTriggerFinal:
      VT_LOG(" VoiceTrig 'Hey Zemvik' event #%d st %lld, ts %lld, cur ts %lld, ts delta %lld",
             static_cast<int>(number), static_cast<long long>(sampleTime),
             static_cast<long long>(timeStamp), static_cast<long long>(now), delta);
      break;
    case kVoiceTriggerFinalV2:
      VT_LOG("VT 'Hey Zemvik' e: #%d st %lld, ts %lld, cur ts %lld, delta %lld",
             static_cast<int>(number), static_cast<long long>(sampleTime),
             static_cast<long long>(timeStamp), static_cast<long long>(now), delta);
      break;
    default:
      VT_LOG("VT timeout e: #%d st %lld, ts %lld, cur %lld, delta %lld", static_cast<int>(number),
             static_cast<long long>(sampleTime), static_cast<long long>(timeStamp),
             static_cast<long long>(now), delta);
      break;
  }
  const void* event = nullptr;
  uint32_t size = 0;
  if (const KalpStatus status =
          Engine::Get().GetEvent(kind, timeStamp, sampleTime, length, &event, &size);
      status != KALP_ST_OK) {
    VT_LOG("exp \"%s\" failed, %s(), line %d, status: 0x%x",
           "OrvakLumoVoiceTriggerEngine::Get().GetEvent(kind, timeStamp, sampleTime, len, "
           "&event, &size)",
           __func__, __LINE__, static_cast<unsigned>(status));
    return status;
  }
  const KalpStatus status =
      mSendTrigger(mSendContext, record, event, size, static_cast<uint16_t>(number));
  if (record == kVoiceTriggerEarly) {
    mProperties[P::kBytesSinceEarly] = 0;
    TimerEventSource_arm(mShutOff);
  } else if (record != kVoiceTriggerFinal) {
    TimerEventSource_cancel(mShutOff);
  }
  return status;
}

void OrvakLumoVoiceTriggerController::AutoShutOff(void* self) {
  auto& controller = *static_cast<OrvakLumoVoiceTriggerController*>(self);
  const ULX_lock_guard locked(&controller.mLock);
  if (controller.mSendTrigger != nullptr) {
    VT_LOG("VTCntl auto shutoff, timer expired @ %lld ",
           static_cast<long long>(Kalp_get_current_timestamp()));
    controller.sendEvent(Engine::kTriggerTimeout, kVoiceTriggerTimeout, P::kTimeoutEvents, 0, 0, 0);
  }
}

// -- The test harness -----------------------------------------------------------------------------

KalpStatus OrvakLumoVoiceTriggerController::TestHarness::processCommand(Bytes in, Reply& out) {
  if (in.data() == nullptr) {
    return KALP_ST_BAD_ARGUMENT;
  }
  if (in.empty()) {
    VT_LOG("cond \"%s\" failed", "!(0 == inBufferSize)");
    return KALP_ST_BAD_ARGUMENT;
  }
  if (in[0] != 0) {
    VT_LOG("VoiceTrig: unknown test command: %d", in[0]);
    return KALP_ST_BAD_ARGUMENT;
  }
  // The seconds are the command's second byte; a command without it is refused.
  if (in.size() < 2) {
    return KALP_ST_BAD_ARGUMENT;
  }
  return triggerAfter(in[1], out);
}

KalpStatus OrvakLumoVoiceTriggerController::TestHarness::triggerAfter(uint32_t seconds,
                                                                      Reply& out) {
  if (mRunLoop == nullptr) {
    VT_LOG("ptr \"%s\" is null, cannot continue", "mRunLoop");
    VT_LOG("exp \"%s\" failed", "triggerAfter(arg0)");
    return KALP_ST_BAD_STATE;
  }
  TimerEventSource_cancel(timer);
  armed = false;
  if (seconds > 0) {
    interval = uint64_t{seconds} * 1'000'000;
    TimerEventSource_start(timer, interval);
    armed = true;
  }
  if (out.room() >= sizeof seconds) {
    out.put(seconds);
  }
  return KALP_ST_OK;
}

void OrvakLumoVoiceTriggerController::TestHarness::triggerTimerEntry(void* self) {
  auto& harness = *static_cast<TestHarness*>(self);
  harness.armed = false;
  if (harness.mController == nullptr) {
    VT_LOG("ptr \"%s\" is null, cannot continue", "mController");
    return;
  }
  if (const KalpStatus status =
          harness.mController->sendEvent(Engine::kTriggerFinal, kVoiceTriggerFinal, P::kFinalEvents,
                                         Kalp_get_current_timestamp(), 0, 0);
      status != KALP_ST_OK) {
    VT_LOG("exp \"%s\" failed, status: 0x%x",
           "mController->_sendTriggerEvent(Kalp_get_current_timestamp(), 0, 0)",
           static_cast<unsigned>(status));
  }
}

// -- The service ----------------------------------------------------------------------------------

KalpStatus OrvakLumoVoiceTriggerKalpService::init(RunLoop& loop) {
  KALP_TRY(KalpService::init(loop));
  controller_.init();
  return KALP_ST_OK;
}

KalpStatus OrvakLumoVoiceTriggerKalpService::start(RunLoop& loop) {
  loop_ = &loop;
  return controller_.start(&_sSendTrigger, this,
                           [](void*, uint32_t) -> KalpStatus { return KALP_ST_OK; });
}

void OrvakLumoVoiceTriggerKalpService::systemReady(RunLoop& loop) {
  audio_ = Kalp_service_find_by_name("lumo-audio");
  if (audio_ == nullptr) {
    VT_LOG("failed to find %s service", "lumo-audio");
    return;
  }
  const struct {
    uint64_t callback;
    uint64_t context;
  } registration{reinterpret_cast<uint64_t>(&DataCallback), reinterpret_cast<uint64_t>(this)};
  Kalp_service_set_property(audio_, 106, Bytes::Of(registration), KalpClient(entry()));
  uint8_t format[32] = {};
  Reply reply(format, sizeof format);
  if (Kalp_service_get_property(audio_, 109, reply, KalpClient(entry())) == KALP_ST_OK &&
      reply.size() == sizeof format) {
    controller_.setAudioFormat(format);
  }
  controller_.systemReady(&loop);
}

KalpStatus OrvakLumoVoiceTriggerKalpService::getProperty(uint32_t id, Reply& out,
                                                         KalpClient client) {
  const KalpStatus status = controller_.getProperty(id, out);
  return status == KALP_ST_UNSUPPORTED ? KalpService::getProperty(id, out, client) : status;
}

KalpStatus OrvakLumoVoiceTriggerKalpService::setProperty(uint32_t id, Bytes value,
                                                         KalpClient client) {
  const KalpStatus status = controller_.setProperty(id, value);
  return status == KALP_ST_UNSUPPORTED ? KalpService::setProperty(id, value, client) : status;
}

KalpStatus OrvakLumoVoiceTriggerKalpService::processCommand(uint32_t op, Bytes in, Reply& out) {
  const KalpStatus status = controller_.processCommand(op, in, out);
  return status == KALP_ST_UNSUPPORTED ? KalpService::processCommand(op, in, out) : status;
}

KalpStatus OrvakLumoVoiceTriggerKalpService::DataCallback(void* context, const void* packet,
                                                          uint32_t length, uint64_t timeStamp,
                                                          uint64_t sampleTime) {
  if (context == nullptr) {
    return KALP_ST_OK;
  }
  return static_cast<OrvakLumoVoiceTriggerKalpService*>(context)->controller_.dataIn(
      packet, length, timeStamp, sampleTime);
}

KalpStatus OrvakLumoVoiceTriggerKalpService::_sSendTrigger(void* service, uint16_t record,
                                                           const void* event, uint32_t size,
                                                           uint16_t number) {
  if (service == nullptr) {
    Kalp_assert_fail_msg(__FILE_NAME__, __LINE__,
                         "null service in OrvakLumoVoiceTriggerKalpService::_sSendTrigger()");
  }
  auto& self = *static_cast<OrvakLumoVoiceTriggerKalpService*>(service);
  RecordHeader header{};
  header.length = size;
  header.version = kRecordVersion;
  header.type = record;
  header.tag = number;
  header.timestamp = Kalp_get_current_timestamp();
  const Bytes pieces[] = {Bytes::Of(header), Bytes(event, size)};
  // Channel 9; the flags ask for the host to be woken.
  self.sendToHost(9, kReportWake, pieces);
  return KALP_ST_OK;
}

}  // namespace lumo
