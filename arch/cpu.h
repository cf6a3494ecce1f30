// The processor as portable code sees it: barriers, interrupt masks and waiting. No call here
// blocks on anything but the hardware, and an interrupt handler may use them all.
//
//   void DataSyncBarrier()      DSB SY: earlier accesses have completed
//   void DataMemoryBarrier()    DMB SY: earlier accesses are seen before later ones
//   void InstructionBarrier()   ISB: later instructions see changed system registers
//   bool IrqsEnabled()
//   bool DisableIrqs()          returns whether they were enabled
//   void EnableIrqs()
//   bool FiqsEnabled(), bool DisableFiqs(), void EnableFiqs()
//   void WaitForInterrupt()     WFI: returns once a line is raised, masked or not
//   void WaitForEvent()         WFE
#pragma once

#include "base/port.h"
#include PORT_HEADER(arch, cpu.h)

namespace arch {

inline void RestoreIrqs(bool were_enabled) {
  if (were_enabled) {
    EnableIrqs();
  }
}

/// Masks IRQs for a scope. Nests.
class [[nodiscard]] IrqMask {
 public:
  IrqMask() : were_enabled_(DisableIrqs()) {}
  IrqMask(const IrqMask&) = delete;
  IrqMask& operator=(const IrqMask&) = delete;
  ~IrqMask() { RestoreIrqs(were_enabled_); }

 private:
  const bool were_enabled_;
};

/// Keeps the compiler, but not the processor, from moving memory accesses across it.
inline void CompilerBarrier() { asm volatile("" ::: "memory"); }

}  // namespace arch
