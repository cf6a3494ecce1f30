// The system timebase on the generic timer's counter, and the calls that work on any timebase.

#include <algorithm>

#include "arch/timer.h"
#include "ulmex/kernel/parameters.h"
#include "ulmex/kernel/timebase.h"

namespace {

constexpr uint64_t kMicrosecondsPerSecond = 1'000'000;
/// The line of a timer whose configuration names none.
constexpr uint32_t kDefaultExpiryLine = 4;

ULX_timebase* as_timebase(ULX_device* device) { return static_cast<ULX_timebase*>(device); }

/// value x numerator / denominator, without the product overflowing after days of uptime.
uint64_t scale(uint64_t value, uint64_t numerator, uint64_t denominator) {
  return value / denominator * numerator + value % denominator * numerator / denominator;
}

uint64_t read_ticks(ULX_device* device) {
  return arch::ReadCounter() + as_timebase(device)->offset;
}

void set_ticks(ULX_device* device, uint64_t ticks) {
  as_timebase(device)->offset = ticks - arch::ReadCounter();
}

uint64_t ticks_to_us(ULX_device* device, uint64_t ticks) {
  const ULX_timebase* timebase = as_timebase(device);
  if (timebase->ticks_per_us != 0) {
    return ticks / timebase->ticks_per_us;
  }
  return timebase->frequency != 0 ? scale(ticks, kMicrosecondsPerSecond, timebase->frequency) : 0;
}

uint64_t us_to_ticks(ULX_device* device, uint64_t microseconds) {
  const ULX_timebase* timebase = as_timebase(device);
  return timebase->ticks_per_us != 0
             ? microseconds * timebase->ticks_per_us
             : scale(microseconds, timebase->frequency, kMicrosecondsPerSecond);
}

/// The platform starts the timebase before the timer, so the timer finds its line chosen.
void choose_timer_line(ULX_decrementer* timer) {
  if (timer->deferring_line == 0 && timer->expiry_line == 0) {
    timer->expiry_line = kDefaultExpiryLine;
  }
}

void set_frequency(ULX_timebase* timebase, uint32_t hertz) {
  timebase->frequency = hertz;
  timebase->ticks_per_us = hertz % kMicrosecondsPerSecond == 0 ? hertz / kMicrosecondsPerSecond : 0;
}

ULX_status control(ULX_device* device, uint32_t operation, uintptr_t argument, void* out) {
  ULX_timebase* timebase = as_timebase(device);
  switch (operation) {
    case ULX_DEV_INIT:
      choose_timer_line(&armv8_decrementer);
      set_frequency(timebase, arch::CounterFrequency());
      timebase->offset = _ulx_patch__ulx_dev_timebase_offset.get();
      return ULX_dev_map_registers(device);
    case ULX_DEV_RESET:
      timebase->offset = 0;
      return ULX_ST_OK;
    case ULX_DEV_IDLE:
      timebase->saved_ticks = read_ticks(device);
      return ULX_ST_OK;
    case ULX_DEV_WAKE:
      set_ticks(device, timebase->saved_ticks);
      return ULX_ST_OK;
    case ULX_TIME_SET_FREQUENCY:
      set_frequency(timebase, argument);
      return ULX_ST_OK;
    default:
      return ulx_dev_control_default<ULX_timebase_methods>(device, operation, argument, out);
  }
}

ULX_METHOD_TABLE ULX_timebase_methods kMethods{
    .common = {.control = control},
    .read = read_ticks,
    .set = set_ticks,
    .ticks_to_us = ticks_to_us,
    .us_to_ticks = us_to_ticks,
};

}  // namespace

constinit ULX_timebase armv8_timebase{{.methods = &kMethods.common}};

uint64_t ulx_timebase_get_ticks(ULX_device* timebase) {
  return ulx_timebase_methods(timebase).read(timebase);
}

uint64_t ulx_timebase_ticks_to_us(uint64_t ticks, ULX_device* timebase) {
  return ulx_timebase_methods(timebase).ticks_to_us(timebase, ticks);
}

uint64_t ulx_timebase_us_to_ticks(uint64_t microseconds, ULX_device* timebase) {
  return ulx_timebase_methods(timebase).us_to_ticks(timebase, microseconds);
}

int64_t ULX_timebase_get_time(ULX_device* timebase) {
  return ulx_timebase_ticks_to_us(ulx_timebase_get_ticks(timebase), timebase);
}

void ulx_timebase_set_time(ULX_device* timebase, int64_t microseconds) {
  if (microseconds >= 0) {
    ulx_timebase_methods(timebase).set(timebase, ulx_timebase_us_to_ticks(microseconds, timebase));
  }
}

void ULX_timebase_delay_us(int64_t microseconds) {
  if (microseconds < 1) {
    return;
  }
  const uint64_t start = ulx_timebase_get_ticks();
  const uint64_t ticks = ulx_timebase_us_to_ticks(microseconds);
  while (ulx_timebase_get_ticks() - start <= ticks) {
  }
}

void ulx_oneshot_arm_after(ULX_device* device, int64_t microseconds) {
  const ULX_oneshot_methods& methods = ulx_oneshot_methods(device);
  methods.arm(device, methods.us_to_ticks(device, std::max<int64_t>(microseconds, 0)));
}

void ulx_oneshot_arm_at(ULX_device* device, int64_t time_us) {
  ulx_oneshot_arm_after(device, time_us - ULX_timebase_get_time());
}
