// The two devices from which all kernel time comes: a timebase that counts, and a one-shot timer.
//
// Durations are microseconds and counter values are ticks. Every call may be made from any context
// once the platform has started the devices.

#pragma once

#include <cstdint>

#include "ulmex/kernel/device.h"

enum ULX_time_operation : uint32_t {
  ULX_TIME_SET_FREQUENCY = 61,  // argument: Hz
  ULX_TIME_ENABLE = 62,         // one-shot timers; argument 0 disarms
};

struct ULX_timebase_methods {
  ULX_device_methods common = {};
  ULX_method<uint64_t(ULX_device*)> read = {};
  ULX_method<void(ULX_device*, uint64_t ticks)> set = {};
  ULX_method<uint64_t(ULX_device*, uint64_t ticks)> ticks_to_us = {};
  ULX_method<uint64_t(ULX_device*, uint64_t microseconds)> us_to_ticks = {};
};

struct ULX_timebase : ULX_device {
  uint32_t frequency = 0;     // Hz
  uint32_t ticks_per_us = 0;  // 0 unless the frequency is a whole number of MHz
  uint64_t offset = 0;        // added to the counter, modulo 2^64
  uint64_t saved_ticks = 0;   // across a power state
};

/// The system timebase, on the generic timer's physical counter.
extern ULX_timebase armv8_timebase;

inline const ULX_timebase_methods& ulx_timebase_methods(const ULX_device* timebase) {
  return ulx_dev_methods<ULX_timebase_methods>(timebase);
}

uint64_t ulx_timebase_get_ticks(ULX_device* timebase = &armv8_timebase);
uint64_t ulx_timebase_ticks_to_us(uint64_t ticks, ULX_device* timebase = &armv8_timebase);
uint64_t ulx_timebase_us_to_ticks(uint64_t microseconds, ULX_device* timebase = &armv8_timebase);
/// Microseconds.
int64_t ULX_timebase_get_time(ULX_device* timebase = &armv8_timebase);
/// Ignores a negative time.
void ulx_timebase_set_time(ULX_device* timebase, int64_t microseconds);
/// Spins until more than the time has passed.
void ULX_timebase_delay_us(int64_t microseconds);

struct ULX_oneshot_methods {
  ULX_device_methods common = {};
  ULX_method<void(ULX_device*, void (*handler)(void* argument), void* argument)> set_handler = {};
  ULX_method<void(ULX_device*, uint64_t ticks)> arm = {};
  ULX_unused_method reserved = {};
  /// ULX_ST_NOT_READY unless armed.
  ULX_method<ULX_status(ULX_device*, uint64_t* out_ticks)> ticks_left = {};
  /// Both round up.
  ULX_method<uint64_t(ULX_device*, uint64_t ticks)> ticks_to_us = {};
  ULX_method<uint64_t(ULX_device*, uint64_t microseconds)> us_to_ticks = {};
};

struct ULX_decrementer : ULX_device {
  uint32_t deferring_line = 0;  // the hardware's line, if expiry runs on a second one
  uint32_t expiry_line = 0;
  uint32_t frequency = 0;
  uint32_t ticks_per_us = 0;
  void (*handler)(void* argument) = nullptr;
  void* argument = nullptr;
  uint64_t ticks_beyond = 0;  // what the 31-bit hardware count could not hold
};

/// The one-shot timer under the software timers: the EL1 physical timer.
extern ULX_decrementer armv8_decrementer;

inline const ULX_oneshot_methods& ulx_oneshot_methods(const ULX_device* device) {
  return ulx_dev_methods<ULX_oneshot_methods>(device);
}

/// A negative duration counts as 0.
void ulx_oneshot_arm_after(ULX_device* device, int64_t microseconds);
/// Arms for a time of the system timebase.
void ulx_oneshot_arm_at(ULX_device* device, int64_t time_us);
