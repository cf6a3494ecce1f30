// See "arch/cpu.h", and "arch/native/machine.h" for when interrupts arrive.
#pragma once

namespace arch {

inline void DataSyncBarrier() {}
inline void DataMemoryBarrier() {}
inline void InstructionBarrier() {}

bool IrqsEnabled();
bool DisableIrqs();
void EnableIrqs();

bool FiqsEnabled();
bool DisableFiqs();
void EnableFiqs();

void WaitForInterrupt();
inline void WaitForEvent() { WaitForInterrupt(); }

}  // namespace arch
