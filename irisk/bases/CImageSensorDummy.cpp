// The placeholder sensor and its frame simulator.

#include "irisk/bases/CImageSensorDummy.h"

#include <algorithm>
#include <cstring>

#include "irisk/bases/isp_utilities.h"
#include "vrm/pools/CSignalPool.h"
#include "vrm/pools/CTaskPool.h"
#include "vrm/pools/CTimerPool.h"

namespace irisk {
namespace {

constexpr uint32_t kMainClock = 7663872;  // Hz
constexpr uint16_t kLineLength = 640;
constexpr uint32_t kFrameLength = 480;

constexpr uint32_t kBusSpeed = 400000;
constexpr uint32_t kFirstPixel = 2;
constexpr uint16_t kMaxAnalogGain = 2048;  // 8.8
constexpr uint16_t kFirstDriverWord = 0xFFFF;

constexpr sCImageSensorConfig Mode(uint32_t id, uint16_t width, uint16_t height, bool binned,
                                   uint16_t rate, uint16_t lineLength, uint32_t frameLength,
                                   uint32_t clock, uint32_t settings, uint16_t blackLevel,
                                   uint8_t settle, uint32_t lanes, uint16_t xOffset,
                                   uint16_t yOffset, uint32_t clockConfig) {
  return {.sensorId = id,
          .width = width,
          .height = height,
          .binH = binned ? uint8_t{1} : uint8_t{0},
          .binV = binned ? uint8_t{1} : uint8_t{0},
          .gain = 256,
          .maxFrameRate = rate,
          .minFrameRate = 256,
          .lineLength = lineLength,
          .hdrInfo = 0,
          .frameLength = frameLength,
          .pixelRate = clock,
          .settingsIndex = settings,
          .blackLevel = blackLevel,
          .settleTime = settle,
          .reserved = 0,
          .lanes = lanes,
          .xOffset = xOffset,
          .yOffset = yOffset,
          .clockConfig = clockConfig,
          .pixelFormat = 1};
}

constexpr sCImageSensorConfig kMode1 =
    Mode(0x3650, 1280, 960, true, 512, 4696, 6528, 15327744, 0, 16, 2, 0, 0, 0, 18);
constexpr sCImageSensorConfig kMode2 =
    Mode(0xBEEF, 4032, 3024, false, 7672, 4416, 5124, 678857143, 1, 64, 21, 3, 32, 0, 1320);

const sCImageSensorConfig kDummyModes[CImageSensorPlaceholder::kConfigurations] = {
    Mode(0x3650, 672, 512, true, 512, 2348, 3264, 7663872, 0, 16, 2, 0, 0, 0, 18), kMode1, kMode2};
const sCImageSensorConfig kSimulatorModes[CImageSensorPlaceholder::kConfigurations] = {
    Mode(0x3650, 640, 480, true, 512, 2348, 3264, 7663872, 0, 16, 2, 0, 0, 0, 18), kMode1, kMode2};

}  // namespace

CImageSensorPlaceholder::CImageSensorPlaceholder(const char* name, vrm::CObject* parent,
                                                 bool simulate, const sCImageSensorConfig* modes)
    : CImageSensor(name, parent, nullptr, nullptr, kAddress, nullptr, simulate), modes_(modes) {
  pixelRate = kMainClock;
  lineLength = kLineLength;
  frameLength = kFrameLength;
  lineTime = static_cast<float>(kLineLength) * 1e6f / static_cast<float>(kMainClock);
  configCount = kConfigurations;
  currentConfig = 0;
}

int CImageSensorPlaceholder::ConfigSet(uint32_t configuration) {
  if (configuration >= kConfigurations) {
    return 1;
  }
  const sCImageSensorConfig& mode = modes_[configuration];
  currentConfig = static_cast<int16_t>(configuration);
  lineLength = mode.lineLength;
  frameLength = mode.frameLength;
  pixelRate = mode.pixelRate;
  lineTime = static_cast<float>(mode.lineLength) * 1e6f / static_cast<float>(mode.pixelRate);
  return 0;
}

const sCImageSensorConfig* CImageSensorPlaceholder::ConfigGet(uint32_t configuration) {
  return configuration < kConfigurations ? &modes_[configuration] : nullptr;
}

int CImageSensorPlaceholder::InfoGet(sCImageSensorInfo* info) {
  std::memset(info, 0, sizeof *info);
  info->deviceAddress = kAddress;
  info->busSpeedHz = kBusSpeed;
  info->testPatternCount = 0;
  info->firstPixel = kFirstPixel;
  info->maxAnalogGain = kMaxAnalogGain;
  info->timeUs = 0;
  info->module = *moduleInfo;
  info->driverWords[0] = kFirstDriverWord;
  info->driverValue = 0;
  return 0;
}

CImageSensorDummy::CImageSensorDummy(const char* name, vrm::CObject* parent)
    : CImageSensorPlaceholder(name, parent, true, kDummyModes) {}

int CImageSensorDummy::StreamingStart() {
  streaming = 1;
  return 0;
}

CImageSensorDummyCore::CImageSensorDummyCore(const char* name, vrm::CObject* parent)
    : CImageSensorPlaceholder(name, parent, false, kSimulatorModes) {
  timer_ = vrm::CTimerPool::instance->Acquire();
  timerSemaphore_ = vrm::CSemaphorePool::instance->Acquire();
  VRM_ASSERT(timer_ != 0 && timerSemaphore_ != 0);
  vrm::os::SemaphoreInit(timerSemaphore_);
  const bool counted = vrm::CSignalPool::instance->Acquire();
  VRM_ASSERT(counted);
  task_ = vrm::CTaskPool::instance->SpawnMethod<&CImageSensorDummyCore::Loop>(this, kPriority,
                                                                              kStackSize);
}

CImageSensorDummyCore::~CImageSensorDummyCore() {
  // The task goes first, so that no step signals through an object that is being taken apart.
  vrm::CTaskPool::instance->Terminate(task_);
  vrm::CTimerPool::instance->Return(timer_);
  vrm::os::SemaphoreClear(timerSemaphore_);
  vrm::CSemaphorePool::instance->Return(timerSemaphore_);
  vrm::CSignalPool::instance->Return();
}

void CImageSensorDummyCore::AttachSema(uint64_t frameStart, uint64_t frameEnd1,
                                       uint64_t frameEnd2) {
  frameStart_ = frameStart;
  frameEnd1_ = frameEnd1;
  frameEnd2_ = frameEnd2;
}

int CImageSensorDummyCore::StreamingStart() {
  step_ = 0;
  due_ = IspTimeCodeGet();
  NextStepTime(kFirstFrameDelay, true);
  streaming = 1;
  return 0;
}

int CImageSensorDummyCore::StreamingStop() {
  streaming = 0;
  vrm::os::TimerStop(timer_);
  vrm::os::TaskDelay(kStopSettle);
  if ((step_ & 1) != 0) {
    Signal(frameEnd1_);
    Signal(frameEnd2_);
    ++step_;
  }
  return 0;
}

void CImageSensorDummyCore::Loop() {
  while (vrm::CTaskPool::instance->runUntil()) {
    vrm::os::SemaphoreWait(timerSemaphore_);
    if (streaming != 0) {
      StepRun();
    }
  }
}

uint16_t CImageSensorDummyCore::FrameRate() {
  const sCImageSensorConfig* mode = ConfigGet(static_cast<uint32_t>(currentConfig));
  return mode != nullptr ? mode->maxFrameRate : 0;
}

int CImageSensorDummyCore::OpenSpan() {
  const uint16_t rate = FrameRate();
  if (rate == 0) {
    return kFrameEndLead;
  }
  // Single precision and truncated to whole milliseconds, as a sensor's own period would be.
  const float span = 256000.0f / static_cast<float>(rate) - static_cast<float>(kFrameEndLead);
  return span > 0.0f ? static_cast<int>(span) : 0;
}

void CImageSensorDummyCore::StepRun() {
  const bool frameStart = (step_ & 1) == 0;
  // The next step is timed before this one's signals go out: a capture task that they wake
  // preempts this one, and the time it works would otherwise stretch every frame.
  const uint64_t due = NextStepTime(frameStart ? OpenSpan() : kFrameEndLead, step_ == 0);
  ++step_;
  if (frameStart) {
    // The kernel's timer may run a step up to a tick before its time; a frame never starts after
    // it is signalled.
    frameStartTime_ = std::min(due, IspTimeCodeGet());
    Signal(frameStart_);
  } else {
    Signal(frameEnd1_);
    Signal(frameEnd2_);
  }
}

uint64_t CImageSensorDummyCore::NextStepTime(int span, bool anchor) {
  // The kernel's tick is one millisecond. The first frame start sets the period's phase, however
  // late it comes. Each later step is aimed from now at the next one's due, so that a step that a
  // busy processor let run late brings the next one sooner and one that ran early puts it later:
  // the frames keep their period. The timer runs a step up to a tick ahead of its delay, so the
  // aim is one tick past the due, and no frame starts before its time.
  const uint64_t perMs = IspTimestampFrequency() / 1000;
  const uint64_t now = IspTimeCodeGet();
  if (anchor && perMs != 0 && now > due_) {
    due_ = now;
  }
  int delay = std::max(span, 1);
  if (perMs != 0) {
    const int64_t gap = static_cast<int64_t>(due_ + static_cast<uint64_t>(span) * perMs) -
                        static_cast<int64_t>(now);
    const int64_t ticks =
        gap > 0 ? (gap + static_cast<int64_t>(perMs) - 1) / static_cast<int64_t>(perMs) : 0;
    delay = static_cast<int>(std::clamp<int64_t>(ticks + 1, 1, int64_t{span} + 1));
  }
  const uint64_t due = due_;
  due_ += static_cast<uint64_t>(span) * perMs;
  vrm::os::TimerStart(timer_, delay, 0, timerSemaphore_);
  return due;
}

void CImageSensorDummyCore::Signal(uint64_t semaphore) {
  if (semaphore != 0) {
    vrm::os::SemaphoreSignal(static_cast<vrm::Semaphore>(semaphore));
  }
}

}  // namespace irisk
