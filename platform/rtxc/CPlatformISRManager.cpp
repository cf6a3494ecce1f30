#include "platform/rtxc/CPlatformISRManager.h"

#include <array>
#include <bit>

#include "platform/abi/mailbox_registers.h"
#include "platform/rtxc/registers/isp_timers.h"
#include "platform/rtxc/sBoard.h"
#include "vrm/core/CEnvironment.h"

namespace vrm {
namespace {

using namespace interrupt_controller;

bool InRange(int number, int first, unsigned count) {
  return static_cast<unsigned>(number) - first < count;
}

}  // namespace

CPlatformISRManager::CPlatformISRManager(const char* name, CObject* parent)
    : CISRManager(name, parent, kGroups),
      controller_(kBoard.interruptController),
      mailbox_(kBoard.mailboxBlock),
      pins_(kBoard.pinConfiguration) {
  Init(false);
}

CPlatformISRManager::~CPlatformISRManager() { MaskAll(); }

int CPlatformISRManager::Init(bool restore) {
  MaskAll();
  RegisterIRQ();
  controller_.ClearBits(kConfiguration0, kHoldEvents);
  controller_.SetBits(kConfiguration1, kDeliverEvents);
  if (!restore) {
    return Register(kCoreDumpInterrupt, CEnvironment::CoredumpHandler, this);
  }
  for (unsigned group = 0; group < kGroups; ++group) {
    controller_.Write(kMaskClear[group], ~savedMasks_[group]);
  }
  return 0;
}

// Masks.

void CPlatformISRManager::SaveIntMask() {
  for (unsigned group = 0; group < kGroups; ++group) {
    savedMasks_[group] = controller_.Read(kMaskSet[group]);
  }
}

void CPlatformISRManager::MaskAll() {
  controller_.Write(kMailboxMask, kAllMailboxEvents);
  for (unsigned group = 0; group < kGroups; ++group) {
    controller_.Write(kMaskSet[group], ~uint32_t{0});
  }
}

void CPlatformISRManager::MaskWrite(int interrupt, bool masked) {
  if (InRange(interrupt, 0, kHardwareInterrupts)) {
    controller_.Write((masked ? kMaskSet : kMaskClear)[interrupt / kLinesPerGroup],
                      base::Bit(interrupt % kLinesPerGroup));
  } else if (interrupt == kPhysicalTimerInterrupt || interrupt == kVirtualTimerInterrupt) {
    controller_.Write((masked ? kTimerMask : kTimerUnmask)[interrupt - kPhysicalTimerInterrupt],
                      kTimerEventBit);
  } else if (InRange(interrupt, kFirstMailboxInterrupt, kMailboxInterrupts)) {
    controller_.Write(masked ? kMailboxMask : kMailboxUnmask,
                      kMailboxEventBits[interrupt - kFirstMailboxInterrupt]);
  }
}

// The external pin.

void CPlatformISRManager::SetExtIntMode(int interrupt, eExternalInterruptTriggerMode mode) {
  constexpr uint32_t kTriggerOfMode[] = {2, 0, 3, 1};
  if (interrupt != kExternalPinInterrupt || !externalPin_) {
    return;
  }
  const auto index = static_cast<unsigned>(mode);
  const uint32_t trigger = index < std::size(kTriggerOfMode) ? kTriggerOfMode[index] : 0;
  pins_.Write(*externalPin_,
              pin_configuration::kInterruptEnable | pin_configuration::kTrigger(trigger));
}

void CPlatformISRManager::ExtIntMask(int /*interrupt*/) {
  if (externalPin_) {
    pins_.ClearBits(*externalPin_, pin_configuration::kInterruptEnable);
  }
}

void CPlatformISRManager::ExtIntUnmask(int /*interrupt*/) {
  if (externalPin_) {
    pins_.SetBits(*externalPin_, pin_configuration::kInterruptEnable);
  }
}

// Events. Reading one has masked its source, so each path unmasks what it has served.

void CPlatformISRManager::ServiceRoutine() {
  while (const uint32_t event = controller_.Read(kEvent)) {
    switch (kEventKind.Get(event)) {
      case kTimerEvent:
        HandleInterruptTimer(event);
        break;
      case kMailboxEvent:
        HandleInterruptMailbox(event);
        break;
      case kHardwareEvent:
        HandleInterruptExternal(event);
        break;
      default:
        break;
    }
  }
}

/// The timer's own handler unmasks it, unless it has stopped.
void CPlatformISRManager::HandleInterruptTimer(uint32_t event) {
  const uint32_t timer = kEventTimer.Get(event);
  Dispatch(timer == kPhysicalTimerEvent  ? kPhysicalTimerInterrupt
           : timer == kVirtualTimerEvent ? kVirtualTimerInterrupt
                                         : 0);
}

void CPlatformISRManager::HandleInterruptMailbox(uint32_t event) {
  const int mailbox = kEventNumber.Get(event);
  if (mailbox < kMailboxInterrupts) {
    Dispatch(kFirstMailboxInterrupt + mailbox);
    Unmask(kFirstMailboxInterrupt + mailbox);
  }
}

void CPlatformISRManager::HandleInterruptExternal(uint32_t event) {
  const int interrupt = kEventNumber.Get(event);
  if (InRange(interrupt, kFirstDoorbellInterrupt, kDoorbellCount)) {
    HandleDoorbells();
  } else if (InRange(interrupt, kFirstIspTimerInterrupt, isp_timers::kCount)) {
    HandleIspTimers();
  } else {
    Dispatch(interrupt);
    Unmask(interrupt);
  }
}

void CPlatformISRManager::HandleDoorbells() {
  const uint32_t ringing = mailbox_.Read(mailbox_block::kToTarget) & base::LowBits(kDoorbellCount);
  for (uint32_t left = ringing; left != 0; left &= left - 1) {
    Dispatch(kFirstDoorbellInterrupt + std::countr_zero(left));
  }
  UnmaskEach(kFirstDoorbellInterrupt, ringing);
}

void CPlatformISRManager::HandleIspTimers() {
  uint32_t served = 0;
  for (unsigned timer = 0; timer < isp_timers::kCount; ++timer) {
    if (mailbox_.Read(isp_timers::InterruptStatus(timer)) >= isp_timers::kInterrupting) {
      Dispatch(kFirstIspTimerInterrupt + timer);
      served |= base::Bit(timer);
    }
  }
  UnmaskEach(kFirstIspTimerInterrupt, served);
}

void CPlatformISRManager::UnmaskEach(int first, uint32_t lines) {
  for (; lines != 0; lines &= lines - 1) {
    Unmask(first + std::countr_zero(lines));
  }
}

void CPlatformISRManager::Info() const {
  CISRManager::Info();
  InfoPrint("  IRQs base address = %#08x\n", base::Low32(controller_.base()));
}

}  // namespace vrm
