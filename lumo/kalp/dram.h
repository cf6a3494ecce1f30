// DRAM is usable only while the host side keeps it powered. Users are counted; code that needs DRAM
// runs through a DRAM event source, which asks for it first.
#pragma once

#include <cstdint>

#include "lumo/kalp/RunLoop.h"

namespace lumo {

/// Threads only. A release without an acquire stops the firmware.
void dram_access_acquire();
void dram_access_release();
uint32_t dram_access_users();

/// Asks that DRAM stay powered whatever the host's state, or drops that request. Threads only.
void dram_keep_powered(bool on);

/// A power callback of the host's state: an awake host is one user.
void dram_access_callback(void* user, uint32_t from, uint32_t to);

/// Runs the function once on "main" with DRAM held; nothing if one is pending already. Without
/// `autoRelease` the hold lasts until dram_run_once_release.
void dram_run_once(Callback<void()> function, bool autoRelease);
void dram_run_once_release();

/// Brings up the structured log, then the DRAM client. On "main".
void Kalp_dram_client_init();
/// The global DRAM event source, on the loop. Before the boot passes.
void Kalp_dram_init(RunLoop& loop);

}  // namespace lumo
