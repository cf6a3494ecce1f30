// What is kept of a task that is not running. It lies in the task's control block, so a task's
// stack need not have room for it.

#pragma once

#include <cstdint>

#include "arch/arm64/system_registers.h"
#include "base/layout.h"
#include "rtxc/arm64/context_layout.h"

namespace rtxc {

struct alignas(16) Context {
  // The 38 words of an exception frame.
  uint64_t link;
  uint64_t savedByCall;  // not 0 when the task switched away itself, rather than at an IRQ
  uint64_t lr;
  uint64_t sp;
  uint64_t esr;
  uint64_t far;
  uint64_t elr;
  uint64_t spsr;
  uint64_t x[30];

  uint64_t fpcr;
  uint64_t fpsr;
  uint64_t q[32][2];
};
ASSERT_OFFSET(Context, savedByCall, CONTEXT_SAVED_BY_CALL);
ASSERT_OFFSET(Context, lr, CONTEXT_LR);
ASSERT_OFFSET(Context, elr, CONTEXT_ELR);
ASSERT_OFFSET(Context, x, CONTEXT_X0);
ASSERT_OFFSET(Context, fpcr, CONTEXT_FPCR);
ASSERT_OFFSET(Context, q, CONTEXT_Q0);

extern "C" void rtxc_switch();

/// All of DAIF: putting it back whole takes fewer steps than testing the IRQ bit.
using IrqState = uint64_t;

inline IrqState MaskIrqs() {
  const IrqState state = READ_SYSTEM_REGISTER(daif);
  asm volatile("msr daifset, #2" ::: "memory");
  return state;
}

inline void RestoreIrqMask(IrqState state) { asm volatile("msr daif, %0" ::"r"(state) : "memory"); }

/// Runs the head of the ready list; returns when the caller is that again.
inline void SwitchTask() { rtxc_switch(); }

}  // namespace rtxc
