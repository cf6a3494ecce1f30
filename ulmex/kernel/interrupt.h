// Interrupt masking, the spin locks made of it, and the calls on interrupt lines.

#pragma once

#include <cstdint>

#include "ulmex/kernel/status.h"

/// Masks IRQs and returns 1 if they were enabled, else 0: the flag for the restoring call.
uint32_t ULX_disable_interrupts();
void ULX_restore_interrupts(uint32_t flag);

/// These too leave FIQs alone, so that the host can get a crash log out of a stuck section.
uint32_t ULX_disable_all_interrupts();
void ULX_restore_all_interrupts(uint32_t flag);
void ULX_enable_all_interrupts();

bool ULX_are_interrupts_enabled();

/// Unmasks or masks FIQs and returns whether they were enabled.
bool ULX_enable_fiq(bool enable);

/// False in an interrupt or exception handler.
bool ULX_arch_in_thread_context();

/// Keeps IRQs masked for a scope. Any context.
class ULX_interrupt_guard {
 public:
  ULX_interrupt_guard() : flag_(ULX_disable_interrupts()) {}
  ~ULX_interrupt_guard() { ULX_restore_interrupts(flag_); }
  ULX_interrupt_guard(const ULX_interrupt_guard&) = delete;
  ULX_interrupt_guard& operator=(const ULX_interrupt_guard&) = delete;

 private:
  uint32_t flag_;
};

inline constexpr uint32_t ULX_SPIN_LOCK_FREE = 0xb0bed0ff;
inline constexpr uint32_t ULX_SPIN_LOCK_NESTED = 0xdeadc0de;

/// With one processor a spin lock never spins: it is interrupt masking that tolerates nesting.
/// While taken, the word keeps the outermost taker's interrupt flag.
struct ULX_spin_lock {
  uint32_t word = ULX_SPIN_LOCK_FREE;
};

/// ULX_ST_OK if this call masked interrupts, ULX_ST_ALREADY_OWNED if they were masked before.
ULX_status ulx_spin_lock_irq(ULX_spin_lock* lock);
void ulx_spin_unlock_irq(ULX_spin_lock* lock);
/// Releases only if `status`, from the matching lock call, is ULX_ST_OK.
void ulx_spin_unlock_irq_status(ULX_spin_lock* lock, ULX_status status);

/// Holds a spin lock for a scope. Any context.
class ULX_spin_guard {
 public:
  explicit ULX_spin_guard(ULX_spin_lock* lock) : lock_(lock), status_(ulx_spin_lock_irq(lock)) {}
  ~ULX_spin_guard() { ulx_spin_unlock_irq_status(lock_, status_); }
  ULX_spin_guard(const ULX_spin_guard&) = delete;
  ULX_spin_guard& operator=(const ULX_spin_guard&) = delete;

 private:
  ULX_spin_lock* lock_;
  ULX_status status_;
};

/// Runs with IRQs masked on the interrupt stack. It may signal semaphores, work items and wait
/// channels, use timers and the non-blocking queue calls, but not locks or the heap.
using ULX_interrupt_handler = void (*)(void* argument);

/// Threads only, as it may allocate. A null handler leaves the line without one.
ULX_status ULX_interrupt_attach(uint32_t line, ULX_interrupt_handler handler, void* argument);
/// Masks the line and removes its handler.
ULX_status ULX_interrupt_detach(uint32_t line);
/// Any context.
ULX_status ULX_interrupt_enable(uint32_t line);
ULX_status ULX_interrupt_disable(uint32_t line);
