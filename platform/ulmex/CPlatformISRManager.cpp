/*
 * Maps the framework's source numbers to kernel interrupt lines and passes the kernel's callbacks
 * on to Dispatch. Software sources have no line of their own: each is a flag, and
 * SynchronizationHandler dispatches them from the doorbell word when their shared line fires.
 * DoorbellsAttach connects that line.
 */
#include "platform/ulmex/CPlatformISRManager.h"

#include <bit>

#include "platform/environment/CPlatformIPIManager.h"
#include "ulmex/abi/wrapper_registers.h"
#include "ulmex/kernel/interrupt.h"

namespace vrm {
namespace {

using Manager = CPlatformISRManager;

constexpr int kLastExternalSource = 104;
constexpr int kLastWrapperSource = 110;
constexpr uint32_t kVirtualTimerLine = 9;

bool IsSoftware(int source) { return source >= Manager::kFirstSoftwareSource; }

// Sources 105 and 106 give the same timer line, so disabling one disables both. Software sources
// must be sorted out before this call.
uint32_t LineOf(int source) {
  if (source <= kLastExternalSource) {
    return ulmex::kic::ExternalInterrupt(source);
  }
  return source <= Manager::kGeneralTimerSource ? ulmex::kic::TimerInterrupt(kVirtualTimerLine)
                                                : ulmex::kic::WrapperInterrupt(source);
}

}  // namespace

void CPlatformISRManager::LineCheck(int source) const {
  VRM_ASSERT(source < INT_NROF_VECTORS);
  VRM_ASSERT(source >= 0);
  // Being below 128 is not enough: 111 and 116 to 127 belong to no source and stop here.
  VRM_ASSERT_TEXT(
      source <= kLastWrapperSource ||
          (IsSoftware(source) && source < kFirstSoftwareSource + PLATFORM_INT_SOFTWARE_COUNT),
      "0");
}

void CPlatformISRManager::LineAttach(int source) {
  if (IsSoftware(source)) {
    Enable(source, false);
    return;
  }
  const auto dispatch = [](void* number) {
    static_cast<Manager*>(instance)->Dispatch(static_cast<int>(reinterpret_cast<intptr_t>(number)));
  };
  // The source number itself travels in the pointer argument, so there is nothing to allocate or
  // free.
  ULX_interrupt_attach(LineOf(source), dispatch, reinterpret_cast<void*>(intptr_t{source}));
}

void CPlatformISRManager::LineDetach(int source) {
  if (IsSoftware(source)) {
    Enable(source, false);
  } else {
    ULX_interrupt_detach(LineOf(source));
  }
}

void CPlatformISRManager::Enable(int source, bool enabled) {
  LineCheck(source);
  if (IsSoftware(source)) {
    softwareEnabled_[source - kFirstSoftwareSource] = enabled;
  } else if (enabled) {
    ULX_interrupt_enable(LineOf(source));
  } else {
    ULX_interrupt_disable(LineOf(source));
  }
}

void CPlatformISRManager::DoorbellsAttach(int source, CPlatformIPIManager* doorbells) {
  // Set before the line is unmasked, as the handler reads through this pointer.
  doorbells_ = doorbells;
  Register(source, SynchronizationHandler, this);
  Unmask(source);
}

int CPlatformISRManager::SynchronizationHandler(void* manager) {
  auto* isr_man = static_cast<Manager*>(manager);
  VRM_ASSERT(isr_man != NULL);
  // Works on one reading of the word, lowest bit first: 0b1010 yields 1, then 3.
  for (uint32_t ringing = isr_man->doorbells_->Read(); ringing != 0; ringing &= ringing - 1) {
    const int source = std::countr_zero(ringing);
    // Cleared before the dispatch, so that a new ring during the handler is not wiped out with
    // this one. The ring of a disabled source is cleared too and not kept for later.
    isr_man->doorbells_->Clear(source);
    VRM_ASSERT(source < PLATFORM_INT_SOFTWARE_COUNT);
    if (isr_man->softwareEnabled_[source]) {
      isr_man->Dispatch(kFirstSoftwareSource + source);
    }
  }
  return 1;
}

}  // namespace vrm
