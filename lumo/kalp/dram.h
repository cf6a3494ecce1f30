// DRAM is usable only while the host side keeps it powered. Users are counted; code that needs DRAM
// runs through a DRAM event source, which asks for it first.
#pragma once

#include <cstdint>

#include "lumo/kalp/RunLoop.h"
#include "ulmex/drivers/force_wake/dev_force_wakeup.h"

namespace lumo {

/// Takes where the loader put the DRAM segments, and hands their pages to the memory map. Once, at
/// start-up, before the first release.
void boot_copy_patchbay_values();

/// Threads only. The first user maps the DRAM segments and the last unmaps them; a release without
/// an acquire stops the firmware.
void dram_access_acquire();
void dram_access_release();
uint32_t dram_access_users();
/// Sources whose callbacks hold DRAM now.
uint32_t dram_access_running_sources();

/// Asks that DRAM stay powered whatever the host's state, or drops that request. Threads only.
void dram_keep_powered(bool on);

/// A power callback of the host's state: an awake host is one user.
void dram_access_callback(void* user, uint32_t from, uint32_t to);

/// Runs its callback on its loop once DRAM is there, with DRAM held. Anything but 0 from the
/// callback stops the firmware.
struct DRAMRunLoopEventSource : RunLoopEventSource {
  enum State : uint8_t { kIdle = 0, kRequested = 1, kRunning = 2 };

  volatile uint8_t state = kIdle;
  Callback<int()> callback;
  bool autoRelease = true;  // else the hold lasts until DRAMRunLoopEventSource_release
  _ulx_timer_call timer;    // a grant later than this counts as late
  uint32_t lateGrants = 0;
  ULX_force_wake_waiter waiter;
};

/// Leaves the source on no loop.
void DRAMRunLoopEventSource_init(DRAMRunLoopEventSource& source, Callback<int()> callback);
/// Asks for DRAM unless a request or a run is under way. Threads only.
void DRAMRunLoopEventSource_signal(DRAMRunLoopEventSource& source);
/// Ends a run's hold, or gives up a request. On the source's loop.
void DRAMRunLoopEventSource_release(DRAMRunLoopEventSource& source);

/// A callback run with DRAM held inside a host wake-up source's grant.
struct DRAMRunLoopEventSource2 {
  Callback<int()> callback;
};
int DRAMRunLoopEventSource2_run(DRAMRunLoopEventSource2& source);

/// Runs the function once on "main" with DRAM held; nothing if one is pending already. Without
/// `autoRelease` the hold lasts until dram_run_once_release.
void dram_run_once(Callback<void()> function, bool autoRelease);
void dram_run_once_release();

/// Brings up the structured log, then the DRAM client. On "main".
void Kalp_dram_client_init();
/// The global DRAM event source, on the loop. Before the boot passes.
void Kalp_dram_init(RunLoop& loop);

}  // namespace lumo
