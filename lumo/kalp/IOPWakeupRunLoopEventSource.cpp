#include "lumo/kalp/IOPWakeupRunLoopEventSource.h"

#include "lumo/kalp/log.h"

namespace lumo {
namespace {

void Granted(void* user) {
  RunLoopEventSource_signal(static_cast<IOPWakeupRunLoopEventSource*>(user)->granted);
}

void Request(IOPWakeupRunLoopEventSource& source) {
  ULX_lock_guard locked(&source.lock);
  if (source.requested) {
    return;
  }
  source.requested = true;
  if (source.timeoutUs != 0) {
    TimerEventSource_start(source.timeout, source.timeoutUs);
  }
  source.waiter.callback = Granted;
  source.waiter.user = &source;
  if (const ULX_status status =
          ULX_dev_control(source.wake, ULX_FORCE_WAKE_ASSERT_NOTIFY, &source.waiter);
      status != ULX_ST_OK) {
    Kalp_assert_fail(__FILE_NAME__, __LINE__, status);
  }
}

void Release(IOPWakeupRunLoopEventSource& source) {
  if (const ULX_status status = ULX_dev_control(source.wake, ULX_FORCE_WAKE_DEASSERT);
      status != ULX_ST_OK) {
    Kalp_assert_fail(__FILE_NAME__, __LINE__, status);
  }
}

void Grant(IOPWakeupRunLoopEventSource& source) {
  {
    ULX_lock_guard locked(&source.lock);
    if (!source.requested) {
      return;
    }
    source.requested = false;
    // The grant came in time: the timeout must not end the firmware afterwards.
    TimerEventSource_stop(source.timeout);
    if (ULX_dev_control(source.wake, ULX_FORCE_WAKE_STATUS) != ULX_ST_OK) {
      ++source.errors;
      source.error = true;
      Kalp_assert_fail_msg(__FILE_NAME__, __LINE__, "IOPWakeupRunLoopEventSource error");
    }
  }
  if (source.onGranted) {
    if (const int result = source.onGranted(); result != 0) {
      Kalp_assert_fail(__FILE_NAME__, __LINE__, static_cast<uint64_t>(result));
    }
  }
  Release(source);
}

void Timeout(IOPWakeupRunLoopEventSource& source) {
  ++source.timeouts;
  source.error = true;
  TimerEventSource_stop(source.timeout);
  {
    ULX_lock_guard locked(&source.lock);
    if (source.requested) {
      Release(source);
      source.requested = false;
    }
  }
  Kalp_assert_fail_msg(__FILE_NAME__, __LINE__, "IOPWakeupRunLoopEventSource timeout");
}

}  // namespace

void IOPWakeupRunLoopEventSource_init(IOPWakeupRunLoopEventSource& source, RunLoop& loop,
                                      ULX_device& wake, uint32_t timeoutUs,
                                      Callback<int()> onGranted) {
  ULX_lock_init(&source.lock);
  source.wake = &wake;
  source.timeoutUs = timeoutUs;
  source.requested = false;
  source.onGranted = onGranted;
  RunLoop_attach(
      loop, source.request,
      {[](void* user) { Request(*static_cast<IOPWakeupRunLoopEventSource*>(user)); }, &source});
  RunLoop_attach(
      loop, source.granted,
      {[](void* user) { Grant(*static_cast<IOPWakeupRunLoopEventSource*>(user)); }, &source});
  TimerEventSource_init(
      source.timeout,
      {[](void* user) { Timeout(*static_cast<IOPWakeupRunLoopEventSource*>(user)); }, &source});
  RunLoop_addEventSource(loop, source.timeout);
}

void IOPWakeupRunLoopEventSource_request(IOPWakeupRunLoopEventSource& source) {
  RunLoopEventSource_signal(source.request);
}

}  // namespace lumo
