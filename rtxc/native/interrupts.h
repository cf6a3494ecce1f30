// Interrupts and time for a kernel that runs natively.
//
// Unless a machine is in use there is no hardware at all: whenever every task waits, the clock
// ticks. If nothing is due any more, or an hour has gone by in that way, the boot context gets a
// std::runtime_error.

#pragma once

namespace rtxc::native {

/// Runs `handler` as an interrupt handler, and then the most urgent task.
void Interrupt(void (*handler)(void*), void* argument);

template <typename Handler>
void Interrupt(Handler handler) {
  Interrupt([](void* callable) { (*static_cast<Handler*>(callable))(); }, &handler);
}

/// Takes the attached machine's IRQs through `irqc`, and leaves the passing of time to it. Null
/// ends that.
void UseMachine(void* (*irqc)(void* frame));

}  // namespace rtxc::native
