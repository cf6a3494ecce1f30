// The ISP timer: a period in nanoseconds becomes a target in clock ticks, and every expiry runs the
// callback until the given number of them has passed.

#include "irisk/drivers/frontend/CISPTimer.h"

#include <algorithm>

#include "base/arithmetic.h"
#include "vrm/hw/CISRManager.h"

namespace irisk {

using namespace isp_timer;

namespace {

constexpr uint64_t kNanosecondsPerSecond = 1000000000;
/// Past this, 4 x period x clock would give a target beyond 32 bits.
constexpr uint64_t kLargestQuadTicks = 0xEE6B27FE9A5F43FE;

/// The length of one tick, rounded to the nearest nanosecond.
uint32_t MinimumPeriod(uint32_t clockHz) {
  return static_cast<uint32_t>(
      (base::DivideOrZero<uint64_t>(4 * kNanosecondsPerSecond, clockHz) + 2) >> 2);
}

/// 2^32 ticks, limited to 32 bits.
uint32_t MaximumPeriod(uint32_t clockHz) {
  const uint64_t period = base::DivideOrZero<uint64_t>(kNanosecondsPerSecond << 32, clockHz);
  return static_cast<uint32_t>(std::min<uint64_t>(period, 0xFFFFFFFF));
}

/// The period in ticks, rounded.
uint32_t TicksOf(uint32_t periodNs, uint32_t clockHz) {
  uint64_t quad = 0;
  if (__builtin_mul_overflow(uint64_t{4} * periodNs, uint64_t{clockHz}, &quad) ||
      quad > kLargestQuadTicks) {
    return 0xFFFFFFFF;
  }
  return static_cast<uint32_t>((quad / kNanosecondsPerSecond + 2) >> 2);
}

}  // namespace

CISPTimer::CISPTimer(const char* name, vrm::CObject* parent, uint64_t registers, int interrupt,
                     uint32_t clockHz)
    : CISPTimer(name, parent, registers, interrupt, clockHz, sDeferInitialise{}) {
  Initialise();
}

CISPTimer::CISPTimer(const char* name, vrm::CObject* parent, uint64_t registers, int interrupt,
                     uint32_t clockHz, sDeferInitialise)
    : CDeviceDriver(name, parent, registers),
      interrupt_(static_cast<uint32_t>(interrupt)),
      minPeriodNs_(MinimumPeriod(clockHz)),
      maxPeriodNs_(MaximumPeriod(clockHz)),
      clockHz_(clockHz) {
  handle_ = static_cast<uint32_t>(vrm::CISRManager::instance->Register(interrupt, ISR, this));
}

void CISPTimer::Initialise() {
  ClockDivisorSet(0);
  Enable(false);
  InterruptDisable(kTimerInterruptAll);
  ClearAllInt();
}

CISPTimer::~CISPTimer() { vrm::CISRManager::instance->Unregister(static_cast<int>(handle_)); }

int CISPTimer::Start(uint32_t periodNs, int expiries, Callback callback, void* argument,
                     eTrigger trigger, eExternalTriggerSource source, eExternalTriggerEdge edge) {
  if (running_ != 0 || expiries == 0) {
    return -1;
  }
  callback_ = callback;
  argument_ = argument;
  interruptCount_ = 0;
  expiries_ = 0;
  periodNs_ = std::clamp(periodNs, minPeriodNs_, maxPeriodNs_);
  expiriesToGo_ = expiries;
  ModeConfig(trigger, kAutoReloadOn);
  TriggerSelect(source, edge);
  SetTarget(TicksOf(periodNs_, clockHz_));
  InterruptEnable(kTimerInterruptA);
  running_ = 1;
  Enable(true);
  return 0;
}

void CISPTimer::Stop() {
  if (running_ == 0) {
    return;
  }
  Enable(false);
  InterruptDisable(kTimerInterruptAll);
  ClearAllInt();
  callback_ = nullptr;
  expiriesToGo_ = 0;
  running_ = 0;
}

int CISPTimer::ISR(void* object) {
  auto* timer = static_cast<CISPTimer*>(object);
  timer->ClearInt();
  ++timer->interruptCount_;
  ++timer->expiries_;
  if (timer->callback_ != nullptr) {
    timer->callback_(timer->expiries_, timer->argument_);
  }
  if (timer->expiriesToGo_ > 0 && --timer->expiriesToGo_ == 0 && timer->running_ != 0) {
    timer->Stop();
  }
  return 1;
}

void CISPTimer::Clear() { Registers().SetBits(kControl, kClearBit); }

void CISPTimer::Enable(bool on) {
  const uint32_t control = Registers().Read(kControl);
  vrm::CISRManager* manager = vrm::CISRManager::instance;
  if (on) {
    manager->Unmask(static_cast<int>(interrupt_));
    Registers().Write(kControl, control | kEnableBit);
  } else {
    manager->Mask(static_cast<int>(interrupt_));
    Registers().Write(kControl, control & ~kEnableBit);
  }
}

void CISPTimer::ModeConfig(eTrigger trigger, eAutoReload reload) {
  const uint32_t set = (reload == kAutoReloadOn ? kAutoReloadBit : 0) |
                       (trigger == kTriggerTriggered ? kTriggeredBit : 0);
  Registers().Modify(kConfig, kAutoReloadBit | kTriggeredBit, set);
}

bool CISPTimer::TriggerSourceSet(eExternalTriggerSource source) {
  switch (source) {
    case kTriggerSource0:
    case kTriggerSource1:
    case kTriggerSource2:
    case kTriggerSource3:
      Registers().Update(kConfig, kTriggerSourceField, source >> kTriggerSourceField.shift);
      return true;
    default:
      return false;
  }
}

void CISPTimer::TriggerSelect(eExternalTriggerSource source, eExternalTriggerEdge edge) {
  TriggerSourceSet(source);
  if (edge == kTriggerEdge1) {
    Registers().SetBits(kConfig, EdgeBit());
  } else if (edge == kTriggerEdge0) {
    Registers().ClearBits(kConfig, EdgeBit());
  }
}

void CISPTimer::ClockDivisorSet(uint8_t divisor) { Registers().Update(kConfig, kDivider, divisor); }

uint32_t CISPTimer::TickGet() { return Registers().Read(kValue); }

void CISPTimer::SetTarget(uint32_t ticks) {
  Registers().Write(kTarget, ticks);
  Clear();
}

uint32_t CISPTimer::InterruptBits(eTimerInterruptSource source) const { return source; }

void CISPTimer::InterruptEnable(eTimerInterruptSource source) {
  Registers().SetBits(kInterruptEnable, InterruptBits(source));
}

void CISPTimer::InterruptDisable(eTimerInterruptSource source) {
  Registers().ClearBits(kInterruptEnable, InterruptBits(source));
}

void CISPTimer::ClearInt() {
  Registers().Write(kInterruptStatus, Registers().Read(kInterruptStatus));
}

void CISPTimer::ClearAllInt() { Registers().Write(kInterruptStatus, AllInterruptBits()); }

void CISPTimer::Info() const {
  CDeviceDriver::Info();
  InfoPrint("  Interrupt line = %lu [handle = %lu]\n", static_cast<unsigned long>(interrupt_),
            static_cast<unsigned long>(handle_));
  InfoPrint("  Interrupt Cnt = %d\n", static_cast<int>(interruptCount_));
  if (running_ != 0) {
    if (expiriesToGo_ != -1 && callback_ != nullptr) {
      InfoPrint("  started = YES [%ld to go]\n", static_cast<long>(expiriesToGo_));
    } else {
      InfoPrint("  started = %s\n", "YES [indefinite]");
    }
    if (callback_ != nullptr) {
      InfoPrint("  call-back = %p\n", reinterpret_cast<void*>(callback_));
    }
  } else {
    InfoPrint("  started = NO\n");
  }
  InfoPrint("  max period [ns] = %ld\n", static_cast<long>(maxPeriodNs_));
  InfoPrint("  min period [ns] = %ld\n", static_cast<long>(minPeriodNs_));
  InfoPrint("  cur period [ns] = %ld\n", static_cast<long>(periodNs_));
}

}  // namespace irisk
