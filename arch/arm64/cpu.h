// See "arch/cpu.h".
#pragma once

#include "arch/arm64/system_registers.h"

namespace arch {

inline void DataSyncBarrier() { asm volatile("dsb sy" ::: "memory"); }
inline void DataMemoryBarrier() { asm volatile("dmb sy" ::: "memory"); }
inline void InstructionBarrier() { asm volatile("isb" ::: "memory"); }

// A set bit in DAIF means masked, so enabled is the zero case.
inline bool IrqsEnabled() { return (READ_SYSTEM_REGISTER(daif) & daif::kIrqMasked) == 0; }
// The immediate has its own numbering: 2 is the IRQ bit here, though it is bit 7 when DAIF is
// read.
inline void EnableIrqs() { asm volatile("msr daifclr, #2" ::: "memory"); }
// The state is read before masking, so that nested callers can each restore what they found.
inline bool DisableIrqs() {
  const bool were_enabled = IrqsEnabled();
  asm volatile("msr daifset, #2" ::: "memory");
  return were_enabled;
}

inline bool FiqsEnabled() { return (READ_SYSTEM_REGISTER(daif) & daif::kFiqMasked) == 0; }
// In the immediate, 1 is the FIQ bit.
inline void EnableFiqs() { asm volatile("msr daifclr, #1" ::: "memory"); }
inline bool DisableFiqs() {
  const bool were_enabled = FiqsEnabled();
  asm volatile("msr daifset, #1" ::: "memory");
  return were_enabled;
}

inline void WaitForInterrupt() { asm volatile("wfi" ::: "memory"); }
inline void WaitForEvent() { asm volatile("wfe" ::: "memory"); }

}  // namespace arch
