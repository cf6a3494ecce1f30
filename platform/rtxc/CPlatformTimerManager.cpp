#include "platform/rtxc/CPlatformTimerManager.h"

#include <algorithm>

#include "arch/cpu.h"
#include "arch/timer.h"
#include "base/address.h"
#include "base/arithmetic.h"
#include "platform/rtxc/interrupts.h"
#include "platform/rtxc/registers/interrupt_controller.h"
#include "platform/rtxc/sBoard.h"
#include "vrm/core/CEnvironment.h"

namespace vrm {
namespace {

using namespace interrupt_controller;

constexpr uint32_t kNanosecondsPerSecond = 1'000'000'000;
constexpr uint64_t kTicksPerCount = 256;

uint32_t TicksToCounts(uint64_t ticks) { return (ticks + kTicksPerCount / 2) / kTicksPerCount; }

}  // namespace

CPlatformTimerManager::CPlatformTimerManager(const char* name, CObject* parent,
                                             uint32_t minimumPeriodNs, uint32_t maximumPeriodNs,
                                             int line, bool rtosTick)
    : CTimerManager(name, parent, minimumPeriodNs, maximumPeriodNs, line, rtosTick),
      isVirtual_(line == kVirtualTimerInterrupt),
      events_(kBoard.interruptController + (isVirtual_ ? sizeof(uint32_t) : 0)) {
  VRM_ASSERT(line == kPhysicalTimerInterrupt || line == kVirtualTimerInterrupt);
  HWReset();
}

void CPlatformTimerManager::ControlSet(uint32_t bits) const {
  (isVirtual_ ? arch::VirtualTimer::SetControl : arch::PhysicalTimer::SetControl)(bits);
}

void CPlatformTimerManager::Reload() const {
  (isVirtual_ ? arch::VirtualTimer::SetTicksLeft : arch::PhysicalTimer::SetTicksLeft)(reload_);
}

void CPlatformTimerManager::ReloadCompute() {
  const uint64_t periodsPerSecond = base::DivideOrZero(kNanosecondsPerSecond, PeriodNs());
  const uint64_t clockHz = CEnvironment::instance->SystemClock();
  reload_ = std::max<uint64_t>(base::DivideOrZero(clockHz, periodsPerSecond), 1);
  increment_ = TicksToCounts(reload_);
}

void CPlatformTimerManager::HWReset() {
  HWStop();
  HWClearIRQ();
  ReloadCompute();
}

void CPlatformTimerManager::HWStart() {
  arch::IrqMask mask;
  ControlSet(arch::timer_control::kMaskInterrupt);
  events_.Write(kTimerUnmask, kTimerEventBit);
  events_.Update(kTimerConfiguration, kTimerRouting, kTimerRoutedToIrq);
  Reload();
  ControlSet(arch::timer_control::kEnable);
}

void CPlatformTimerManager::HWStop() {
  arch::IrqMask mask;
  ControlSet(arch::timer_control::kMaskInterrupt);
}

void CPlatformTimerManager::HWClearIRQ() {
  arch::IrqMask mask;
  accumulatedCount_ += increment_;
  Reload();
  events_.Write(kTimerUnmask, kTimerEventBit);
}

uint64_t CPlatformTimerManager::CountGet() {
  arch::IrqMask mask;
  const uint32_t left =
      isVirtual_ ? arch::VirtualTimer::TicksLeft() : arch::PhysicalTimer::TicksLeft();
  // Once the period is over the register is negative, and reads here as more than the reload.
  return accumulatedCount_ + TicksToCounts(reload_ - (left > reload_ ? 0 : left));
}

uint64_t CPlatformTimerManager::CountsToMs(uint64_t counts) {
  return base::DivideOrZero(counts * kTicksPerCount * 1000, CEnvironment::instance->SystemClock());
}

void CPlatformTimerManager::Info() const {
  CTimerManager::Info();
  InfoPrint("  Base address = %p\n", base::ToPointer(events_.base()));
  InfoPrint("  Reload mechanism = %s\n", "Manual");
}

}  // namespace vrm
