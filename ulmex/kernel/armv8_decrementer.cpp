// The one-shot timer device on the EL1 physical timer.

#include <algorithm>

#include "arch/timer.h"
#include "base/bits.h"
#include "ulmex/kernel/config.h"
#include "ulmex/kernel/interrupt_controller.h"
#include "ulmex/kernel/timebase.h"

namespace {

using Timer = arch::PhysicalTimer;

constexpr uint64_t kMicrosecondsPerSecond = 1'000'000;
// The down-counter is a signed 32-bit value, so this is the largest count that is still positive.
constexpr uint64_t kLongestCount = 0x7fffffff;

ULX_decrementer* as_decrementer(void* device) {
  return static_cast<ULX_decrementer*>(static_cast<ULX_device*>(device));
}

// Programs the first piece of a wait and keeps the rest in ticks_beyond for on_expiry. A request
// of 0 becomes 1 tick; 0x80000005 becomes a count of 0x7fffffff with 6 left over.
void arm(ULX_device* device, uint64_t ticks) {
  const uint64_t count = std::clamp<uint64_t>(ticks, 1, kLongestCount);
  // An interrupt between the next steps would pair the new remainder with the old count.
  ULX_interrupt_guard masked;
  as_decrementer(device)->ticks_beyond = ticks > count ? ticks - count : 0;
  Timer::SetTicksLeft(kLongestCount);  // or enabling would fire on the old, expired count
  Timer::SetControl(arch::timer_control::kEnable);
  Timer::SetTicksLeft(count);
}

// Ends one piece of a wait. While a remainder is left it arms again, which also replaces the
// remainder, so the handler runs only after the last piece.
void on_expiry(void* device) {
  ULX_decrementer* decrementer = as_decrementer(device);
  if (decrementer->ticks_beyond != 0) {
    arm(decrementer, decrementer->ticks_beyond);
  } else if (decrementer->handler != nullptr) {
    decrementer->handler(decrementer->argument);
  }
}

void on_timer_interrupt(void* device) {
  // An expired timer keeps its interrupt asserted while enabled, so it is switched off first.
  // Doing this after on_expiry would cancel a wait armed there.
  Timer::SetControl(0);
  if (as_decrementer(device)->deferring_line != 0) {
    ULX_interrupt_raise(as_decrementer(device)->expiry_line);
  } else {
    on_expiry(device);
  }
}

void set_handler(ULX_device* device, void (*handler)(void*), void* argument) {
  as_decrementer(device)->handler = handler;
  as_decrementer(device)->argument = argument;
}

// The count goes on below zero after expiry, hence the floor of 0. With the timer off, out_ticks
// is left untouched.
ULX_status ticks_left(ULX_device* device, uint64_t* out_ticks) {
  if ((Timer::Control() & arch::timer_control::kEnable) == 0) {
    return ULX_ST_NOT_READY;
  }
  *out_ticks = std::max(Timer::TicksLeft(), 0) + as_decrementer(device)->ticks_beyond;
  return ULX_ST_OK;
}

// Rounds up: at 24 ticks per microsecond, 25 ticks give 2. A frequency of 0 gives 0 instead of a
// division by zero.
uint64_t ticks_to_us(ULX_device* device, uint64_t ticks) {
  const ULX_decrementer* decrementer = as_decrementer(device);
  if (decrementer->ticks_per_us != 0) {
    return base::DivideRoundingUp(ticks, decrementer->ticks_per_us);
  }
  if (decrementer->frequency == 0) {
    return 0;
  }
  return base::DivideRoundingUp(ticks * kMicrosecondsPerSecond, decrementer->frequency);
}

// Rounds up so that a wait is not cut short: at 32768 Hz, 100 microseconds are about 3.28 ticks
// and become 4.
uint64_t us_to_ticks(ULX_device* device, uint64_t microseconds) {
  const ULX_decrementer* decrementer = as_decrementer(device);
  if (decrementer->ticks_per_us != 0) {
    return microseconds * decrementer->ticks_per_us;
  }
  return base::DivideRoundingUp(microseconds * decrementer->frequency, kMicrosecondsPerSecond);
}

ULX_status start(ULX_device* device) {
  ULX_dev_control(device, ULX_TIME_SET_FREQUENCY, arch::CounterFrequency());
  Timer::SetControl(0);

  const ULX_decrementer* decrementer = as_decrementer(device);
  uint32_t timer_line = decrementer->expiry_line;
  // The software-raised line gets its callback first, so that it is ready before the timer's own
  // line can raise it.
  if (decrementer->deferring_line != 0) {
    timer_line = decrementer->deferring_line;
    const ULX_status status = ULX_interrupt_attach(decrementer->expiry_line, on_expiry, device);
    if (ULX_ST_IS_ERROR(status)) {
      return status;
    }
    ULX_kic_configure_line(decrementer->expiry_line, ULX_INTERRUPT_SOFTWARE);
    ULX_interrupt_enable(decrementer->expiry_line);
  }
  const ULX_status status = ULX_interrupt_attach(timer_line, on_timer_interrupt, device);
  return ULX_ST_IS_ERROR(status) ? status : ULX_interrupt_enable(timer_line);
}

ULX_status control(ULX_device* device, uint32_t operation, uintptr_t argument, void* out) {
  switch (operation) {
    case ULX_DEV_INIT:
      return start(device);
    case ULX_TIME_SET_FREQUENCY:
      as_decrementer(device)->frequency = argument;
      // 0 marks a frequency without a whole number of ticks per microsecond, and makes the
      // conversions use the frequency itself: 24000000 gives 24, 19200000 gives 0.
      as_decrementer(device)->ticks_per_us =
          argument % kMicrosecondsPerSecond == 0 ? argument / kMicrosecondsPerSecond : 0;
      return ULX_ST_OK;
    case ULX_TIME_ENABLE:
      if (argument == 0) {  // arming is what enables it
        Timer::SetControl(0);
      }
      return ULX_ST_OK;
    default:
      return ulx_dev_control_default<ULX_oneshot_methods>(device, operation, argument, out);
  }
}

ULX_METHOD_TABLE ULX_oneshot_methods kMethods{
    .common = {.control = control},
    .set_handler = set_handler,
    .arm = arm,
    .ticks_left = ticks_left,
    .ticks_to_us = ticks_to_us,
    .us_to_ticks = us_to_ticks,
};

}  // namespace

constinit ULX_decrementer armv8_decrementer{
    {.methods = &kMethods.common},
    kUlmexConfig.timer_deferring_line,
    kUlmexConfig.timer_expiry_line,
};
