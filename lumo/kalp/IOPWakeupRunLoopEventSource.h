// Asks the host side to be available, and runs a callback on the run loop once it is. A grant that
// does not come within the timeout stops the firmware: without the host side the hub cannot go on.
#pragma once

#include <cstdint>

#include "lumo/kalp/RunLoop.h"
#include "ulmex/drivers/force_wake/dev_force_wakeup.h"
#include "ulmex/kernel/lock.h"

namespace lumo {

struct IOPWakeupRunLoopEventSource {
  RunLoopEventSource request;
  TimerEventSource timeout;
  RunLoopEventSource granted;
  ULX_lock lock;
  ULX_device* wake = nullptr;
  uint32_t timeoutUs = 0;  // 0: wait for ever
  bool requested = false;
  uint32_t timeouts = 0;
  uint32_t errors = 0;
  bool error = false;
  /// Runs on the loop with the host side held; anything but 0 stops the firmware.
  Callback<int()> onGranted;
  ULX_force_wake_waiter waiter;
};

/// Puts the three sources on the loop. Threads only.
void IOPWakeupRunLoopEventSource_init(IOPWakeupRunLoopEventSource& source, RunLoop& loop,
                                      ULX_device& wake, uint32_t timeoutUs,
                                      Callback<int()> onGranted);

/// Asks for the host side; nothing more while a request is outstanding. Any context.
void IOPWakeupRunLoopEventSource_request(IOPWakeupRunLoopEventSource& source);

}  // namespace lumo
