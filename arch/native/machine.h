// The hardware under firmware that runs natively: time, timers and the IRQ line. A test attaches
// one (sim::NativeMachine).
//
// Native code cannot be interrupted at any instruction. An IRQ is taken only where the code touches
// the machine: on unmasking, on waiting, on reading the counter and on a register access.
#pragma once

#include <cstdint>

namespace arch::native {

enum class TimerKind { kPhysical, kVirtual };

class Machine {
 public:
  /// Each read lets a little time pass, so that busy waits end.
  virtual uint64_t ReadCounter() = 0;
  virtual uint32_t TimerControl(TimerKind timer) = 0;
  virtual void SetTimerControl(TimerKind timer, uint32_t bits) = 0;
  virtual uint64_t TimerDeadline(TimerKind timer) = 0;
  virtual void SetTimerDeadline(TimerKind timer, uint64_t tick) = 0;

  virtual bool IrqRaised() = 0;
  /// Lets time pass until the IRQ line is raised.
  virtual void WaitForInterrupt() = 0;

 protected:
  ~Machine() = default;
};

/// Null detaches. Either way the processor is reset: interrupts masked, and no vector.
void AttachMachine(Machine* machine);
Machine& AttachedMachine();

/// The kernel's IRQ vector. It is called with IRQs masked, on the interrupted fiber, and may switch
/// to another; IRQs are unmasked again when it returns.
void SetIrqVector(void (*vector)());

/// Enters the vector for as long as the line is raised and IRQs are unmasked.
void TakePendingIrqs();

}  // namespace arch::native
