// Power states, holds and callbacks, and the thread that carries the image between states.
//
// The image starts in ULX_POWER_OFF with one hold taken. While no hold is taken and nothing is
// ready to run, the power thread naps. A sleep that the host asks for is a round trip: the
// callbacks run downwards, the core powers down, and at the next message it comes back by itself.
//
// Callbacks run on the power thread, in the order of their registration on the way up and in the
// opposite order on the way down.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ulmex/abi/power.h"
#include "ulmex/kernel/status.h"

struct ULX_device;

using ULX_power_callback = void (*)(void* user, uint32_t from, uint32_t to);

/// A client is another processor whose power state this one follows; its number is its route's.
inline constexpr uint32_t ULX_POWER_CLIENT_AP = 0;

enum class ULX_idle_mode : uint32_t {
  retention = 1,
  plain_wait = 2,  // the core stays powered, so a nap keeps every register
  sleep = 4,       // callbacks and devices see a nap as ULX_POWER_SLEEP
};

enum class ULX_sleep_mode : uint32_t {
  power_down = 1,
  retention = 2,  // ULX_POWER_SLEEP waits with the core powered
};

/// What an image may change before it calls ULX_power_enable.
struct ULX_power_settings {
  uint64_t idle_threshold_us = 0;  // no nap when a timer is due within this time
  ULX_idle_mode idle_mode = ULX_idle_mode::retention;
  ULX_sleep_mode sleep_mode = ULX_sleep_mode::power_down;
  void (*before_power_down)() = nullptr;
  ULX_device* request_device = nullptr;  // is told to drop its request after every wake
  size_t stack_size = 4096;
  void* stack = nullptr;  // stack_size bytes, 16-byte aligned; null: the kernel allocates it
};
extern ULX_power_settings ULX_power_config;

/// The request device's control operation; the argument is 1 to hold the request, 0 to drop it.
inline constexpr uint32_t ULX_POWER_REQUEST_SET = 20;

/// Asks for the on state and creates the thread "power", which greets the host once threads run.
void ULX_power_enable(bool drop_hold);

/// Takes or drops a hold; the count never falls below 0. Safe in an interrupt handler.
void ULX_power_hold(bool take);
uint32_t ULX_power_hold_count();

/// Safe in an interrupt handler.
void ulx_power_request(uint32_t state);

/// Follows this processor's own state.
ULX_status ULX_power_register_callback(ULX_power_callback callback, void* user);

/// Likewise, but first on the way up and last on the way down. ULX_ST_IN_USE if there is one.
ULX_status ULX_power_register_primary_callback(ULX_power_callback callback, void* user);

/// Follows the AP's state.
ULX_status ULX_power_add_callback(ULX_power_callback callback, void* user);

/// A client's own callback runs before the others with (from, to) and after them with (to, to).
ULX_status ulx_power_set_client_callback(uint32_t client, ULX_power_callback callback, void* user);

uint32_t ulx_power_current_state();

/// The target of the transition in progress: ULX_POWER_NAP whenever the power thread merely idles.
uint32_t ulx_power_entering_state();

/// The AP's state.
uint32_t ulx_power_local_state();

/// Whether registers keep their contents through the state.
bool ulx_power_state_is_retained(uint32_t state);
/// The same, on a core that can keep its state through a deep wait or not.
bool ulx_power_state_is_retained_by(uint32_t state, bool core_retains);

/// The sleep set: the states in which the host takes back its buffers.
constexpr bool ulx_power_state_loses_buffers(uint32_t state) {
  return state <= ULX_POWER_HIBERNATE || state == ULX_POWER_QUIESCED;
}

enum : uint32_t {
  ULX_MINIMUM_POWER_STAY_ON = 0,     // before a nap that may lose power
  ULX_MINIMUM_POWER_PLAIN_WAIT = 1,  // before a nap with the core powered
  ULX_MINIMUM_POWER_RELEASE = 2,     // after every wake
};

/// An image may define this hook; the kernel's own does nothing. Interrupts are masked.
void ULX_platform_set_minimum_power_state(uint32_t state);
