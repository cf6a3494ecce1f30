#include "ulmex/corvo/timesync.h"

#include <algorithm>

#include "ulmex/abi/power.h"
#include "ulmex/kernel/timebase.h"
#include "ulmex/kernel/timer.h"

namespace {

void measure_difference(ULX_dev_timesync* sync) {
  sync->difference_us = ULX_timebase_get_time(sync->local) - ULX_timebase_get_time(sync->source);
}

ULX_status start(ULX_dev_timesync* sync) {
  if (sync->local == nullptr) {
    sync->local = &armv8_timebase;
  }
  if (sync->source != nullptr) {
    if (const ULX_status status = ULX_dev_control(sync->source, ULX_DEV_INIT);
        ULX_ST_IS_ERROR(status)) {
      return status;
    }
    if (sync->keep_difference) {
      measure_difference(sync);
    } else {
      ulx_timebase_set_time(sync->local, ULX_timebase_get_time(sync->source));
    }
  }
  return sync->follower != nullptr ? ULX_dev_control(sync->follower, ULX_DEV_INIT) : ULX_ST_OK;
}

void idle(ULX_dev_timesync* sync) {
  uint64_t deadline = 0;
  if (sync->follower != nullptr && ulx_timer_next_deadline(&deadline)) {
    ULX_dev_control(sync->follower, ULX_DEV_STOP);
    ulx_oneshot_arm_at(sync->follower, ulx_timebase_ticks_to_us(deadline));
  }
  sync->idle_time_us = ULX_timebase_get_time(sync->local);
}

void wake(ULX_dev_timesync* sync, uint32_t state) {
  if (sync->source != nullptr) {
    // Time must never run backwards, whatever the source says.
    const int64_t now = ULX_timebase_get_time(sync->source) + sync->difference_us;
    ulx_timebase_set_time(sync->local, std::max(now, sync->idle_time_us));
    if (sync->keep_difference && state != ULX_POWER_NAP) {
      measure_difference(sync);
    }
  }
  ulx_timer_reprogram();
  if (sync->follower != nullptr) {
    ULX_dev_control(sync->follower, ULX_TIME_ENABLE, false);
  }
}

ULX_status timesync_control(ULX_device* device, uint32_t operation, uintptr_t argument, void* out) {
  auto* sync = static_cast<ULX_dev_timesync*>(device);
  switch (operation) {
    case ULX_DEV_INIT:
      return start(sync);
    case ULX_DEV_IDLE:
      idle(sync);
      return ULX_ST_OK;
    case ULX_DEV_WAKE:
      wake(sync, argument);
      return ULX_ST_OK;
    default:
      return ulx_dev_control_default<ULX_device_methods>(device, operation, argument, out);
  }
}

ULX_METHOD_TABLE ULX_device_methods kMethods{.control = timesync_control};

}  // namespace

constinit ULX_dev_timesync ULX_dev_timesync_0{{&kMethods}};
