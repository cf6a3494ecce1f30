// On the build machine a task is a fiber.

#pragma once

#include "arch/cpu.h"

namespace arch::native {
class Fiber;
}

namespace rtxc {

struct Context {
  ~Context() { Release(); }
  void Release();

  arch::native::Fiber* fiber = nullptr;
  void (*entry)() = nullptr;  // null for the boot context, whose fiber is not ours
};

/// Runs the head of the ready list; returns when the caller is that again.
void SwitchTask();

/// Whether IRQs were enabled.
using IrqState = bool;

inline IrqState MaskIrqs() { return arch::DisableIrqs(); }
inline void RestoreIrqMask(IrqState state) { arch::RestoreIrqs(state); }

}  // namespace rtxc
