// The processor core: its class and configuration, waiting, and hibernation.

#pragma once

#include <cstdint>

/// The class of the running core, 2 to 14. An unknown core stops the firmware.
uint32_t ulx_arch_check_midr();
/// Sets the core's implementation registers and the timer frequency: at start-up, and again
/// whenever the core has lost them.
void ulx_arch_configure_core();
/// Whether this is the one core revision whose prefetcher must be pulsed before a wait.
bool ulx_arch_needs_wait_workaround();
/// How the core can keep its state through a deep wait: its auxiliary ID register's two retention
/// bits, in place, and 0 for a core that cannot.
uint32_t ulx_arch_retention_capability();
/// Whether the core can keep its state through a deep wait.
bool ulx_arch_has_retention();

/// The image's wait routine. Call it with IRQs masked; it returns when one is pending.
extern void (*_ulx_arch_wait_for_interrupt)();
void _ulx_arch_wait_for_interrupt_hwp_workaround();

/// Waits in a way that lets the core drop its registers; returns 1 if it did, else 0.
extern "C" int __ulx_arch_wait_for_interrupt_retention();
/// Waits with retention if the core has it, else plainly.
void ulx_arch_idle_wait();
/// How many of those waits lost the registers.
extern uint32_t ulx_arch_retention_wake_count;

/// Waits for ever; the end of every fatal path.
extern "C" [[noreturn]] void _ulx_arch_dead_loop();

/// Filled by `_ulx_arch_hibernate`, and meaningful only to the resume path.
struct alignas(16) ULX_hibernate_context {
  uint64_t words[36];
};
struct alignas(16) ULX_hibernate_fp_context {
  uint64_t words[66];
};

extern "C" {
/// The contexts in the power save area, and how often the core has gone down and come back.
extern ULX_hibernate_context arm_hb_context;
extern ULX_hibernate_fp_context arm_fp_context;
extern uint32_t arm_hb_sleep_count;
extern uint32_t arm_hb_wake_count;

/// Saves the processor's state and returns 1. When the core is next reset, the call returns once
/// more, with 0, so the calling function must not have returned by then. Call it with interrupts
/// masked. The floating-point context is optional.
[[gnu::returns_twice]] int _ulx_arch_hibernate(ULX_hibernate_context* context,
                                               ULX_hibernate_fp_context* fp_context);
}

/// Withdraws a saved context that was not needed, so that the next reset is a cold start.
void ulx_arch_cancel_hibernate();

/// Idle and wake the address translator, the way the image's start variant does.
void ulx_translator_idle();
void ulx_translator_wake();

/// Idles the translator, writes the caches back and lets the core be powered off. It comes back
/// through its reset entry.
[[noreturn]] void ulx_power_down();
