// DRAM users are counted here. While anyone uses it the host side is asked to keep it powered, by
// the DRAM forced-wake device; the host's being awake counts as one user.
//
// This image keeps nothing in DRAM (the loader gives no segment address), so there is nothing to
// map; the count and the power requests are kept all the same.

#include "lumo/kalp/dram.h"

#include "lumo/devices/devices.h"
#include "lumo/kalp/bruvo_support.h"
#include "lumo/kalp/log.h"
#include "ulmex/abi/power.h"
#include "ulmex/power/power.h"

namespace lumo {
namespace {

struct DramAccess {
  ULX_lock lock;
  uint32_t users = 1;  // the boot's, which the host's first sleep gives back
  ULX_lock powerLock;
  bool hostAwake = true;
  uint32_t powerRequest = 0;  // bit 0: the awake host's; bit 1: the host's test command's
};
constinit DramAccess access;

enum class SourceState : uint8_t { kIdle = 0, kRequested = 1, kRunning = 2 };

/// Runs its function with DRAM held, once DRAM is there.
struct DramRunLoopEventSource {
  RunLoopEventSource source;
  SourceState state = SourceState::kIdle;
  Callback<void()> function;
  bool autoRelease = true;
  ULX_force_wake_waiter waiter;
};
constinit DramRunLoopEventSource global_source;

void SetDramPower(bool on) {
  KALP_ASSERT_OK(
      ULX_dev_control(&devices::wake_dram, on ? ULX_FORCE_WAKE_ASSERT : ULX_FORCE_WAKE_DEASSERT));
}

void Granted(void* user) {
  RunLoopEventSource_signal(static_cast<DramRunLoopEventSource*>(user)->source);
}

void Release(DramRunLoopEventSource& source) {
  if (source.state == SourceState::kRunning) {
    dram_access_release();
  }
  if (source.state != SourceState::kIdle) {
    ULX_power_hold(false);
    SetDramPower(false);
  }
  source.state = SourceState::kIdle;
  source.function = {};
}

void Signal(DramRunLoopEventSource& source) {
  if (source.state != SourceState::kIdle) {
    return;
  }
  source.state = SourceState::kRequested;
  ULX_power_hold(true);
  source.waiter.callback = Granted;
  source.waiter.user = &source;
  KALP_ASSERT_OK(
      ULX_dev_control(&devices::wake_dram, ULX_FORCE_WAKE_ASSERT_NOTIFY, &source.waiter));
}

void Run(DramRunLoopEventSource& source) {
  if (source.state != SourceState::kRequested) {
    return;
  }
  source.state = SourceState::kRunning;
  dram_access_acquire();
  if (source.function) {
    source.function();
  }
  if (source.autoRelease) {
    Release(source);
  }
}

}  // namespace

void dram_access_acquire() {
  ULX_lock_guard locked(&access.lock);
  ++access.users;
}

void dram_access_release() {
  ULX_lock_guard locked(&access.lock);
  if (access.users == 0) {
    Kalp_assert_fail_msg(__FILE_NAME__, __LINE__, "unbalanced refcount");
  }
  --access.users;
}

uint32_t dram_access_users() { return access.users; }

void dram_access_callback(void*, uint32_t, uint32_t to) {
  const bool awake = to == ULX_POWER_ON;
  if (awake == access.hostAwake) {
    return;
  }
  access.hostAwake = awake;
  if (awake) {
    dram_access_acquire();
  } else {
    dram_access_release();
  }
  ULX_lock_guard locked(&access.powerLock);
  if (((access.powerRequest & 1) != 0) == awake) {
    return;
  }
  if (awake) {
    KALP_ASSERT((access.powerRequest & 1) == 0);
    if (access.powerRequest == 0) {
      SetDramPower(true);
    }
    access.powerRequest |= 1;
  } else {
    KALP_ASSERT((access.powerRequest & 1) != 0);
    access.powerRequest &= ~1u;
    if (access.powerRequest < 2) {
      SetDramPower(false);
    }
  }
}

void dram_keep_powered(bool on) {
  constexpr uint32_t kCommandRequest = 1u << 1;
  ULX_lock_guard locked(&access.powerLock);
  const uint32_t before = access.powerRequest;
  access.powerRequest = on ? before | kCommandRequest : before & ~kCommandRequest;
  // The device hears only of the first request and of the last release.
  if ((before == 0) != (access.powerRequest == 0)) {
    SetDramPower(on);
  }
}

void dram_run_once(Callback<void()> function, bool autoRelease) {
  if (global_source.function || global_source.source.loop == nullptr) {
    return;
  }
  global_source.function = function;
  global_source.autoRelease = autoRelease;
  Signal(global_source);
}

void dram_run_once_release() { Release(global_source); }

void Kalp_dram_init(RunLoop& loop) {
  RunLoop_attach(loop, global_source.source, {[](void*) { Run(global_source); }, nullptr});
}

void Kalp_dram_client_init() {
  Kalp_bruvo_init();
  KALP_INFO("LUMO platform dram client initialized");
  KALP_LOG("LUMO platform dram client initialized");
}

}  // namespace lumo
