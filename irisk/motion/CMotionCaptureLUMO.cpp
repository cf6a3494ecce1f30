// The link's life, its task's commands and signals, and its statistics.

#include "irisk/motion/CMotionCaptureLUMO.h"

#include <cinttypes>
#include <cstring>
#include <utility>

#include "irisk/bases/isp_utilities.h"
#include "platform/mediabus/CIOPRingBuffer.h"
#include "vrm/log/CLogger.h"
#include "vrm/pools/CSignalPool.h"
#include "vrm/pools/CTimerPool.h"
#include "vrm/port/kernel.h"

namespace irisk {

namespace {

constexpr uint64_t kStackBytes = 4096;
// The text in NoMotionTimeout spells out 3 seconds, so this value and that message have to change
// together.
constexpr int kNoMotionMs = 3000;

// The property codes that the host controller routes here.
constexpr uint32_t kPropertyLogFlag = 0x901;
constexpr uint32_t kPropertyPackType = 0x902;
constexpr uint32_t kPropertyLoopback = 0x903;
constexpr uint32_t kPropertyDrusaSignal = 0x904;

}  // namespace

// The order matters here: the timer and the semaphores are acquired before Spawn, because the task
// is handed its signals at that moment, and `instance` is set last, once the members hold their
// starting values.
CMotionCaptureLUMO::CMotionCaptureLUMO(const char* name, vrm::CObject* parent, int priority,
                                       uint32_t outputs, bool initWriteRings)
    : CMotionCaptureBase(name, parent, priority, outputs),
      failedSendReport(outputs),
      initedWriteRinbBuffer(initWriteRings) {
  for (uint32_t& failed : failedSendReport) {
    failed = 0;
  }
  // Without a timer pool noMotionTimer_ stays 0, and the destructor and NoMotionTimeout both test
  // for that before they touch the timer.
  if (vrm::CTimerPool* timers = vrm::CTimerPool::instance) {
    noMotionTimer_ = timers->Acquire();
  }
  for (vrm::Semaphore& signal : endpointSignals_) {
    signal = vrm::SignalAcquire();
  }
  timerSignal_ = vrm::SignalAcquire();
  // The endpoints are listed by hand, so a further one needs an entry here and a branch in
  // SignalProcessor, or its ring would never be read on a signal.
  const vrm::Semaphore signals[] = {endpointSignals_[0], endpointSignals_[1], endpointSignals_[2],
                                    timerSignal_};
  Spawn(kStackBytes, signals);
  ShowCmdSendWarnMsg(false);  // the controller and the capture filters all command the link
  Setup();
  // While this is false, I2C reads and both kinds of Drusa send return -1 at once. I2C writes and
  // the rate requests do not look at it and rely on their test for a null writer ring.
  endpointsReady = false;
  instance = this;
}

CMotionCaptureLUMO::~CMotionCaptureLUMO() {
  // The task reads the rings, so it has to be gone before they are deleted below.
  CmdTaskDie();
  if (noMotionTimer_ != 0) {
    // The timer is stopped before it goes back to the pool, so that its next owner does not get
    // one that is still running for this link.
    vrm::os::TimerStop(noMotionTimer_);
    vrm::CTimerPool::instance->Return(noMotionTimer_);
  }
  for (uint32_t i = 0; i < kLumoEndpoints; ++i) {
    // An endpoint that was never set up holds null, which delete accepts; the exchange leaves no
    // stale pointer behind.
    delete std::exchange(pLumoRingBuffer[i], nullptr);
    delete std::exchange(pLumoRingBufferWriterLoop[i], nullptr);
  }
  // A link constructed later may have taken over `instance`, and that one must stay registered.
  if (instance == this) {
    instance = nullptr;
  }
}

int CMotionCaptureLUMO::CmdProcessor(uint64_t type, uint64_t, uint64_t room, void* arguments) {
  switch (type) {
    case kMotionCaptureStart:
      // Starts are counted, so two starts need two stops before the count is back at 0. Each
      // start, nested or not, clears the statistics below, while receivedFrames runs on.
      ++startReceiving;
      packetErrStat = frameSkipped = detectContinousFrame = 0;
      // The second bound covers the three counters that Info prints; the first keeps a link with
      // fewer outputs inside its array.
      for (size_t i = 0; i < failedSendReport.size() && i < 3; ++i) {
        failedSendReport[i] = 0;
      }
      maxInterval = 0.0f;
      // The minimum begins high, at 1048576 µs or about 1.05 s, so that the first shorter interval
      // replaces it; the maximum begins at 0 for the same reason.
      minInterval = 1048576.0f;
      return 0;
    case kMotionCaptureStop:
      // A stop without a start leaves the count at 0 instead of taking it below.
      if (startReceiving != 0) {
        --startReceiving;
      }
      return 0;
    case kMotionCapturePropertyWrite: {
      sMotionCaptureProperty p;
      std::memcpy(&p, arguments, sizeof p);
      CmdPropertyWrite(p.code, p.value);
      return 0;
    }
    case kMotionCapturePropertyRead: {
      sMotionCaptureProperty p;
      std::memcpy(&p, arguments, sizeof p);
      CmdPropertyRead(p.code, &p.value);
      // The answer is copied back whole or not at all; with too little room the caller's bytes
      // stay as they were, and the command still returns 0.
      if (room >= sizeof p) {
        std::memcpy(arguments, &p, sizeof p);
      }
      return 0;
    }
    case kMotionCaptureAccelerateSet: {
      sMotionCaptureAccelerate a;
      std::memcpy(&a, arguments, sizeof a);
      // The components arrive as 16.16 fixed point: 65536 becomes 1.0 and 98304 becomes 1.5.
      accelerationSet_[0] = static_cast<float>(a.x) / 65536.0f;
      accelerationSet_[1] = static_cast<float>(a.y) / 65536.0f;
      accelerationSet_[2] = static_cast<float>(a.z) / 65536.0f;
      vrm::CLogger::Print("ts %f x %f y %f z %f\n", static_cast<double>(a.timeStamp),
                          static_cast<double>(accelerationSet_[0]),
                          static_cast<double>(accelerationSet_[1]),
                          static_cast<double>(accelerationSet_[2]));
      return 0;
    }
    case kMotionCaptureRingBufferSet: {
      sLumoRingBufferSet setup;
      std::memcpy(&setup, arguments, sizeof setup);
      if (!EndpointSetup(setup)) {
        // The caller learns of the refusal through the command's status.
        CmdAcknowledge(CmdDeferringRequest(), -1);
        return -1;
      }
      return 0;
    }
    case kMotionCaptureRingBufferReset:
      RingReset();
      return 0;
    case kMotionCaptureRateSet:
    case kMotionCaptureRateGet:
      // The answers to these requests come through this very task, which must not wait for
      // them: the wrappers ask from their callers' tasks instead.
      vrm::CLogger::Print(type == kMotionCaptureRateSet
                              ? "Send MotionData Rate to LUMO. ReturnCode: %d, Send Value: %u\n"
                              : "Get MotionData Rate from LUMO. ReturnCode: %d, Get Value: %u\n",
                          -1, 0u);
      return -1;
    case kMotionCapturePostPause:
      paused_ = *static_cast<const uint8_t*>(arguments) != 0;
      return 0;
    default:
      vrm::CLogger::Print("Got an unknown Command\n");
      return -1;
  }
}

// An unknown code is ignored without an error, and CmdProcessor returns 0 for it all the same.
void CMotionCaptureLUMO::CmdPropertyWrite(uint32_t code, uint32_t value) {
  switch (code) {
    case kPropertyLogFlag:
      logFlag = value;
      break;
    case kPropertyPackType:
      mcOutPackType = value;
      break;
    case kPropertyLoopback:
      loopBackTest = value != 0;
      break;
    case kPropertyDrusaSignal: {
      // The value packs two bytes: 0x0312 gives signal 0x12 and type 0x03, and the message's own
      // value stays 0. This may run in the filter's task because the send waits for no answer.
      sCMotionCaptureLUMODrusaMsg message{};
      message.signal = static_cast<uint8_t>(value & 0xFF);
      message.signalType = static_cast<uint8_t>((value >> 8) & 0xFF);
      const int result = SendDrusaMsgToLUMO(&message);
      vrm::CLogger::Print("SendDrusaMsgToLUMO(%d) return = %d\n", static_cast<int>(value), result);
      break;
    }
    default:
      break;
  }
}

// An unknown code leaves the value untouched, so the caller gets back what it passed in. Reading
// the Drusa code is an action, not a query: it sends the signal once more.
void CMotionCaptureLUMO::CmdPropertyRead(uint32_t code, uint32_t* value) {
  switch (code) {
    case kPropertyLogFlag:
      *value = logFlag;
      break;
    case kPropertyPackType:
      *value = mcOutPackType;
      break;
    case kPropertyLoopback:
      *value = loopBackTest ? 1 : 0;
      break;
    case kPropertyDrusaSignal:
      // The value word is the caller's, as it handed it in.
      CmdPropertyWrite(code, *value);
      break;
    default:
      break;
  }
}

// The rings exist only after the host has assigned them, so a signal for an endpoint without its
// reader ring is dropped, as is a semaphore that matches none.
int CMotionCaptureLUMO::SignalProcessor(vrm::Semaphore signal) {
  if (signal == endpointSignals_[CISP_CMD_LUMOISP_ENDPOINT_TYPE_MOTIONDATA]) {
    if (pLumoRingBuffer[CISP_CMD_LUMOISP_ENDPOINT_TYPE_MOTIONDATA] != nullptr) {
      ProcessMotionData();
    }
  } else if (signal == endpointSignals_[CISP_CMD_LUMOISP_ENDPOINT_TYPE_CONTROL]) {
    if (pLumoRingBuffer[CISP_CMD_LUMOISP_ENDPOINT_TYPE_CONTROL] != nullptr) {
      ProcessControlData();
    }
  } else if (signal == endpointSignals_[CISP_CMD_LUMOISP_ENDPOINT_TYPE_DRUSA]) {
    if (pLumoRingBuffer[CISP_CMD_LUMOISP_ENDPOINT_TYPE_DRUSA] != nullptr) {
      ProcessDrusaData();
    }
  } else if (signal == timerSignal_) {
    NoMotionTimeout();
  }
  return 0;
}

void CMotionCaptureLUMO::NoMotionTimeout() {
  ++packetErrStat;
  if (DbgLevel() >= 20) {
    vrm::CLogger::Print("WRN: MC: No Motion for 3 seconds : (%d %d)\n",
                        static_cast<int>(receivedFrames), static_cast<int>(startReceiving));
  }
  // Starting the timer again here keeps the watch going, so a lasting silence is counted and
  // reported again.
  if (noMotionTimer_ != 0) {
    vrm::os::TimerStart(noMotionTimer_, kNoMotionMs, 0, timerSignal_);
  }
  // The motion ring is read although no endpoint signal came, which picks up samples that lie
  // there unannounced.
  if (pLumoRingBuffer[CISP_CMD_LUMOISP_ENDPOINT_TYPE_MOTIONDATA] != nullptr) {
    ProcessMotionData();
  }
}

void CMotionCaptureLUMO::Info() const {
  CIOObject::Info();
  InfoPrint("maxInterval is %f\n", static_cast<double>(maxInterval));
  InfoPrint("minInterval is %f\n", static_cast<double>(minInterval));
  InfoPrint("frameSkipped is %u\n", frameSkipped);
  InfoPrint("detectContinousFrame is %u\n", detectContinousFrame);
  InfoPrint("receivedFrames is %u\n", receivedFrames);
  // A link with one output prints its own count and then two zeros, rather than reading past the
  // array.
  const auto failed = [&](size_t i) {
    return i < failedSendReport.size() ? static_cast<int>(failedSendReport[i]) : 0;
  };
  InfoPrint("failedSendReport is %d %d %d\n", failed(0), failed(1), failed(2));
  InfoPrint("startReceiving is %d\n", static_cast<int>(startReceiving));
  InfoPrint("packetErrStat is %u\n", packetErrStat);
  InfoPrint("receivedReport is %u\n", receivedReport);
  InfoPrint("lastTime is %llu current time is %llu\n", static_cast<unsigned long long>(lastTime),
            static_cast<unsigned long long>(IspTimeCodeGet()));
  InfoPrint("logFlag is %u\n", logFlag);
  InfoPrint("mcOutPackType is %u\n", mcOutPackType);
  InfoPrint("loopBackTest is %u\n", loopBackTest ? 1u : 0u);
  InfoPrint("lastTsOfInputMotion is %llu\n", static_cast<unsigned long long>(lastTsOfInputMotion));
  InfoPrint("initedWriteRinbBuffer is %u\n", initedWriteRinbBuffer ? 1u : 0u);
  InfoPrint("noInstanceDuringChecking is %u\n", noInstanceDuringChecking);
  InfoPrint("noMotionData is %u\n", noMotionData);
  InfoPrint("noMcStarted is %u\n", noMcStarted);
  for (uint32_t i = 0; i < kLumoEndpoints; ++i) {
    if (pLumoRingBuffer[i] != nullptr) {
      pLumoRingBuffer[i]->Info();
    }
    if (pLumoRingBufferWriterLoop[i] != nullptr) {
      pLumoRingBufferWriterLoop[i]->Info();
    }
  }
}

}  // namespace irisk
