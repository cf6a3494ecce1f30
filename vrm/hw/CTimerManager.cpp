#include "vrm/hw/CTimerManager.h"

#include "arch/cpu.h"
#include "vrm/hw/CISRManager.h"
#include "vrm/port/kernel.h"

namespace vrm {
namespace {

constexpr uint32_t kNanosecondsPerSecond = 1'000'000'000;

}  // namespace

CTimerManager::CTimerManager(const char* name, CObject* parent, uint32_t minimumPeriodNs,
                             uint32_t maximumPeriodNs, int line, bool rtosTick)
    : CObject(name, parent),
      minimumPeriodNs_(minimumPeriodNs),
      maximumPeriodNs_(maximumPeriodNs),
      line_(line) {
  interruptHandle_ =
      CISRManager::instance->Register(line, rtosTick ? ServiceRoutine : TimerIteration, this);
  if (rtosTick) {
    rtosInstance = this;
    os::TimestampSourceSet(RTOSCountInISRTimestamp);
  }
}

CTimerManager::~CTimerManager() {
  if (CISRManager::instance != nullptr) {
    CISRManager::instance->Unregister(interruptHandle_);
  }
  if (rtosInstance == this) {
    os::TimestampSourceSet(nullptr);
    rtosInstance = nullptr;
  }
}

bool CTimerManager::PeriodAllowed(uint32_t periodNs) const {
  return periodNs != 0 && periodNs >= minimumPeriodNs_ && periodNs <= maximumPeriodNs_;
}

int CTimerManager::PeriodSet(uint32_t periodNs) {
  if (started_ || !PeriodAllowed(periodNs)) {
    return -1;
  }
  periodNs_ = periodNs;
  HWReset();
  if (rtosInstance == this) {
    os::TickRateSet(kNanosecondsPerSecond / periodNs);
  }
  return 0;
}

int CTimerManager::Start(uint32_t periodNs, int iterations, Callback callback, void* data) {
  if (iterations == 0 || rtosInstance == this || PeriodSet(periodNs) != 0) {
    return -1;
  }
  iterationsToGo_ = iterations;
  iteration_ = 0;
  callback_ = callback;
  callbackData_ = data;
  return Start();
}

int CTimerManager::Start() {
  arch::IrqMask mask;
  if (started_ || periodNs_ == 0) {
    return -1;
  }
  CISRManager::instance->Unmask(line_);
  HWStart();
  started_ = true;
  return 0;
}

void CTimerManager::Pause() {
  arch::IrqMask mask;
  if (started_) {
    HWStop();
    CISRManager::instance->Mask(line_);
    accumulatedCount_ = 0;
    started_ = false;
  }
}

void CTimerManager::Stop() {
  arch::IrqMask mask;
  Pause();
  callback_ = nullptr;
  iterationsToGo_ = 0;
}

int CTimerManager::ServiceRoutine(void* timer) {
  static_cast<CTimerManager*>(timer)->HWClearIRQ();
  os::TickAnnounce();
  return 1;
}

int CTimerManager::TimerIteration(void* argument) {
  auto* timer = static_cast<CTimerManager*>(argument);
  timer->HWClearIRQ();
  if (timer->callback_ != nullptr) {
    timer->callback_(++timer->iteration_, timer->callbackData_);
  }
  if (timer->iterationsToGo_ > 0 && --timer->iterationsToGo_ == 0) {
    timer->Stop();
  }
  return 1;
}

void CTimerManager::Info() const {
  CObject::Info();
  InfoPrint("  RTOS timer = %s\n", YesNo(rtosInstance == this));
  InfoPrint("  Interrupt line = %lu [handle = %lu]\n", long{line_}, long{interruptHandle_});
  if (!started_) {
    InfoPrint("  started = NO\n");
  } else if (iterationsToGo_ != kUntilStopped && callback_ != nullptr) {
    InfoPrint("  started = YES [%ld to go]\n", long{iterationsToGo_});
  } else {
    InfoPrint("  started = %s\n", "YES [indefinite]");
  }
  if (started_ && callback_ != nullptr) {
    InfoPrint("  call-back = %p\n", callback_);
  }
  InfoPrint("  max period [ns] = %ld\n", long{maximumPeriodNs_});
  InfoPrint("  min period [ns] = %ld\n", long{minimumPeriodNs_});
  InfoPrint("  cur period [ns] = %ld\n", long{periodNs_});
}

}  // namespace vrm
