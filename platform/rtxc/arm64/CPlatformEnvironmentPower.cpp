// Idling, shutdown and suspend on RTXC.

#include "platform/abi/handshake.h"
#include "platform/abi/mailbox_registers.h"
#include "platform/environment/CPlatformEnvironment.h"
#include "platform/rtxc/CPlatformISRManager.h"
#include "platform/rtxc/arm64/processor.h"
#include "platform/rtxc/arm64/startup.h"
#include "platform/rtxc/sBoard.h"
#include "vrm/hw/CGPIOManager.h"
#include "vrm/hw/CTimerManager.h"

namespace vrm {
namespace {

void AllowPowerOff() {
  base::RegisterBlock(kBoard.powerControl)
      .ClearBits(power_control::kControl, power_control::kKeepAwake);
}

/// Tells the host that it may take the power away.
void ReportParked() {
  AllowPowerOff();
  base::RegisterBlock(kBoard.scratchRegisters)
      .Write(mailbox_block::kScratch[handshake::kParked], handshake::kReady);
  arch::DataSyncBarrier();
}

void Sleep() {
  arch::WaitForInterrupt();
  AllowPowerOff();
}

/// Waits with the MMU and the caches off. The caller's stack may lie in the extra heap, whose
/// addresses exist only through the MMU, so this must stay one leaf function that needs no stack,
/// and the MMU is on again when it returns.
[[gnu::noinline, gnu::flatten]] void ParkUntilReleased() {
  const base::RegisterBlock controller(kBoard.interruptController);
  ArmDisableMmu();
  ArmDisableDataCache();
  ArmDisableInstructionCache();
  ReportParked();
  do {
    Sleep();
  } while ((controller.Read(interrupt_controller::kCoprocessorStatus) &
            interrupt_controller::kShutdownEnded) == 0);
  ArmEnableMmu();
}

/// Returns after the warm resume. Needs IRQs masked.
void PowerDownAndResume() {
  auto* interrupts = static_cast<CPlatformISRManager*>(CISRManager::instance);
  interrupts->SaveIntMask();
  arm_do_whole_dcache(true, false);
  ArmDisableDataCache();
  ArmDisableInstructionCache();

  if (suspend() != 0) {
    ReportParked();
    for (;;) {
      Sleep();
    }
  }

  ArmEnableInstructionCache();
  ArmEnableDataCache();
  interrupts->Init(true);
}

}  // namespace

void CPlatformEnvironment::Idle() {
  for (;;) {
    arch::WaitForEvent();
  }
}

void CPlatformEnvironment::Shutdown() {
  ArmDisableInterrupts();
  CTimerManager::rtosInstance->Stop();
  for (CTimerManager* timer : generalTimers_) {
    if (timer != nullptr) {
      timer->Stop();
    }
  }
  delete CISRManager::instance;
  arm_do_whole_dcache(true, false);
  ParkUntilReleased();
}

void CPlatformEnvironment::Suspend() {
  SuspendHookCall(0);
  suspended = 1;

  CTimerManager::rtosInstance->Stop();
  uint64_t pausedTimers = 0;  // a bit per slot
  for (size_t slot = 0; slot < generalTimers_.size(); ++slot) {
    if (generalTimers_[slot] != nullptr && generalTimers_[slot]->IsStarted()) {
      generalTimers_[slot]->Pause();
      pausedTimers |= base::Bit64(slot);
    }
  }

  {
    arch::IrqMask mask;
    PowerDownAndResume();
  }

  for (size_t slot = 0; slot < generalTimers_.size(); ++slot) {
    if ((pausedTimers & base::Bit64(slot)) != 0) {
      generalTimers_[slot]->Start();
    }
  }
  CTimerManager::rtosInstance->Start();
  SuspendHookCall(1);
  CLogger::Print("------- Resumed -------\n");
  scratchRegisters_->Write(handshake::kState, handshake::kReady);
}

}  // namespace vrm
