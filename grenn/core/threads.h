// The bodies of the service threads, their stacks and priorities, and the background thread's
// own pause handler.
#pragma once

#include <cstddef>
#include <cstdint>

namespace grenn {

inline constexpr unsigned kBackgroundPriority = 15;
inline constexpr unsigned kRecoveryPriority = 18;
inline constexpr unsigned kInterruptPriority = 17;
inline constexpr unsigned kPowerPriority = 16;
inline constexpr unsigned kSamplerPriority = 2;
inline constexpr size_t kServiceStackBytes = 4096;

/// Creates grenn_recovery, grenn_interrupt, grenn_power and grenn_sampler, in that order.
void grenn_threads_create();
/// grenn_background's body: never returns.
[[noreturn]] void grenn_main_loop();
/// Brings the GPU to on for work; nothing when it is on already. grenn_background only.
void grenn_power_kick();
/// Stops the progress timer and clears its armed byte. grenn_background only.
void grenn_progress_timer_disarm();
/// Hands the GPU, which is off, to a coprocessor sleep: grenn_power_off_for_sleep_request, then
/// grenn_sleep_handshake. grenn_background only; blocks until the coprocessor has woken.
void grenn_power_off_for_sleep();
/// State off-for-sleep, and grenn_power told. grenn_background only.
void grenn_power_off_for_sleep_request();
/// Waits for grenn_power's answer and, with the GPU off, lets the coprocessor sleep and waits until
/// it has woken. grenn_background only.
void grenn_sleep_handshake();
/// grenn_background's pause and resume handler.
uint32_t grenn_background_pause(uint32_t bit, uint32_t* local);
/// The progress timer's and the power timers' callback.
void grenn_timer_event(void* argument);

}  // namespace grenn
