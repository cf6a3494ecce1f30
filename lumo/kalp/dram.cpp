// DRAM users are counted here; the host's being awake counts as one user. Code that needs DRAM
// asks the DRAM forced-wake device for it through an event source, and gives the request back when
// it is done. While the awake host (or the host's test flag) keeps DRAM powered, a request may last
// as long as it likes, so the device's watchdog is off; once DRAM may be powered down again the
// watchdog is back on, and a request that lasts too long stops the image.
//
// Two segments of the image may live in DRAM: the boot-time code and a second one, empty here.
// They are mapped while there is a user and unmapped when the last one goes, so that code which
// touches them without DRAM faults at once rather than reading a powered-down memory.

#include "lumo/kalp/dram.h"

#include <atomic>
#include <iterator>

#include "lumo/abi/loader_tags.h"
#include "lumo/devices/devices.h"
#include "lumo/kalp/IOPWakeupRunLoopEventSource.h"
#include "lumo/kalp/bruvo_support.h"
#include "lumo/kalp/log.h"
#include "ulmex/abi/power.h"
#include "ulmex/kernel/cache.h"
#include "ulmex/kernel/config.h"
#include "ulmex/kernel/mmu.h"
#include "ulmex/kernel/parameters.h"
#include "ulmex/kernel/vm.h"
#include "ulmex/power/power.h"

// Where the loader put the two segments, by physical address; 0 where it left one in the image.
ULX_PARAMETER(204, lumo_boot_segment, lumo::tag::kBootSegment, uint64_t, 0);
ULX_PARAMETER(205, lumo_second_segment, lumo::tag::kSecondSegment, uint64_t, 0);

extern "C" char __ETEXT_start[], __ETEXT_end[], __EDATA_start[], __EDATA_end[];

namespace lumo {
namespace {

constexpr uint32_t kGrantTimeoutUs = 500'000;

/// Whole pages of the image.
struct DramSegment {
  uintptr_t start = 0;
  size_t size = 0;
  uint64_t physical = 0;
};

struct DRAMAccess {
  ULX_lock lock;
  uint32_t users = 1;  // the boot's, which the host's first sleep gives back
  bool mapped = true;  // as the loader leaves the segments
  DramSegment boot;
  DramSegment second;
  ULX_lock powerLock;
  bool hostAwake = true;
  uint32_t powerRequest = 0;  // bit 0: the awake host's; bit 1: the host's test command's
  std::atomic<uint32_t> runningSources = 0;
};
constinit DRAMAccess access;

/// What dram_run_once runs through the global source.
struct RunOnce {
  DRAMRunLoopEventSource source;
  Callback<void()> function;
};
constinit RunOnce run_once;

/// The DRAM client: a host wake-up on "main" whose grant runs the client's callback with DRAM held,
/// and a barrier source that passes once the client's lock is free.
struct Kalp_dram_client {
  ULX_lock lock;
  RunLoopEventSource barrier;
  IOPWakeupRunLoopEventSource wakeup;
  DRAMRunLoopEventSource2 granted;
};
constinit Kalp_dram_client client;

/// Tells the wake device that DRAM stays powered (its watchdog off) or may be powered down again
/// (its watchdog on).
void KeepDramPowered(bool on) {
  KALP_ASSERT_OK(ULX_dev_control(&devices::wake_dram, ULX_FORCE_WAKE_SET_WATCHDOG, on ? 0 : 1));
}

void Granted(void* user) { RunLoopEventSource_signal(*static_cast<DRAMRunLoopEventSource*>(user)); }

void Late(void* user) { ++static_cast<DRAMRunLoopEventSource*>(user)->lateGrants; }

void Run(DRAMRunLoopEventSource& source) {
  if (source.state > DRAMRunLoopEventSource::kRunning) {
    Kalp_assert_fail(__FILE_NAME__, __LINE__, source.state);
  }
  if (source.state != DRAMRunLoopEventSource::kRequested) {
    return;
  }
  ULX_timer_cancel(&source.timer);
  source.state = DRAMRunLoopEventSource::kRunning;
  ++access.runningSources;
  dram_access_acquire();
  if (source.callback) {
    if (const int result = source.callback(); result != 0) {
      Kalp_assert_fail(__FILE_NAME__, __LINE__, static_cast<uint64_t>(result));
    }
  }
  if (source.autoRelease) {
    DRAMRunLoopEventSource_release(source);
  }
}

int RunOnceCallback(void*) {
  const Callback<void()> function = run_once.function;
  run_once.function = {};
  if (function) {
    function();
  }
  return 0;
}

int ClientCallback(void*) {
  // Nothing else takes the lock in this image; the barrier passes on "main" all the same, since a
  // lock that "main" owns already does not block it.
  ULX_lock_lock(&client.lock);
  return 0;
}

/// From the page that holds the segment's first byte to the one that holds its last.
void Map(const DramSegment& segment) {
  if (segment.size != 0) {
    const uint64_t offset = segment.physical & ULX_PAGE_MASK;
    KALP_ASSERT_OK(ulx_vm_map_device_range(segment.start - offset, segment.physical - offset,
                                           segment.size + offset));
  }
}

void Unmap(const DramSegment& segment) {
  if (segment.size != 0) {
    KALP_ASSERT_OK(ulx_vm_unmap_region(segment.start, segment.size));
  }
}

/// Under the access lock.
void dram_segments_map(bool on) {
  if (access.mapped == on) {
    return;
  }
  const auto* second = reinterpret_cast<const void*>(access.second.start);
  if (on) {
    Map(access.boot);
    Map(access.second);
    // What the cache holds of the segment is older than the memory.
    if (access.second.size != 0) {
      ULX_dcache_invalidate(second, access.second.size);
    }
  } else {
    Unmap(access.boot);
    if (access.second.size != 0) {
      ULX_cache_clean(second, access.second.size);
    }
    Unmap(access.second);
  }
  access.mapped = on;
}

DramSegment Segment(const char* start, const char* end, uint64_t physical, uint32_t region) {
  DramSegment segment{reinterpret_cast<uintptr_t>(start), static_cast<size_t>(end - start),
                      physical};
  if (segment.size == 0) {
    return segment;
  }
  if (segment.physical == 0) {
    KALP_ASSERT_OK(ULX_vm_virt_to_phys(segment.start, &segment.physical));
  }
  // A page shows a byte at the same offset as it has in physical memory, so no mapping can show
  // the segment at its link address from a place that lies otherwise within its page. The link
  // puts both segments on whole pages; the loader must have put them on whole pages too.
  if (((segment.physical ^ segment.start) & ULX_PAGE_MASK) != 0) {
    ULX_abort("DRAM segment at 0x%llx is not page-aligned",
              static_cast<unsigned long long>(segment.physical));
  }
  KALP_ASSERT_OK(ulx_vm_region_add(
      region, segment.start >> ULX_PAGE_SHIFT,
      ULX_mmu_pages_for_size(segment.size + (segment.start & ULX_PAGE_MASK)), ULX_VM_USED));
  return segment;
}

}  // namespace

void boot_copy_patchbay_values() {
  access.boot = Segment(__ETEXT_start, __ETEXT_end, _ulx_patch_lumo_boot_segment.get(),
                        ULX_VM_REGION_FIXED_TEXT);
  access.second = Segment(__EDATA_start, __EDATA_end, _ulx_patch_lumo_second_segment.get(),
                          ULX_VM_REGION_FIXED_DATA);
}

void dram_access_acquire() {
  ULX_lock_guard locked(&access.lock);
  if (access.users++ == 0) {
    dram_segments_map(true);
  }
}

void dram_access_release() {
  ULX_lock_guard locked(&access.lock);
  if (access.users == 0) {
    Kalp_assert_fail_msg(__FILE_NAME__, __LINE__, "unbalanced refcount");
  }
  if (--access.users == 0) {
    dram_segments_map(false);
  }
}

uint32_t dram_access_users() { return access.users; }

uint32_t dram_access_running_sources() { return access.runningSources; }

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
      KeepDramPowered(true);
    }
    access.powerRequest |= 1;
  } else {
    KALP_ASSERT((access.powerRequest & 1) != 0);
    access.powerRequest &= ~1u;
    if (access.powerRequest < 2) {
      KeepDramPowered(false);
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
    KeepDramPowered(on);
  }
}

void DRAMRunLoopEventSource_init(DRAMRunLoopEventSource& source, Callback<int()> callback) {
  RunLoopEventSource_initCallback(
      source, {[](void* user) { Run(*static_cast<DRAMRunLoopEventSource*>(user)); }, &source});
  source.state = DRAMRunLoopEventSource::kIdle;
  source.callback = callback;
  source.autoRelease = true;
  source.timer = {.callback = Late, .user = &source};
}

void DRAMRunLoopEventSource_signal(DRAMRunLoopEventSource& source) {
  if (source.state != DRAMRunLoopEventSource::kIdle) {
    return;
  }
  source.state = DRAMRunLoopEventSource::kRequested;
  ULX_power_hold(true);
  ULX_timer_call_after(&source.timer, kGrantTimeoutUs);
  source.waiter.callback = Granted;
  source.waiter.user = &source;
  KALP_ASSERT_OK(
      ULX_dev_control(&devices::wake_dram, ULX_FORCE_WAKE_ASSERT_NOTIFY, &source.waiter));
}

void DRAMRunLoopEventSource_release(DRAMRunLoopEventSource& source) {
  if (source.state == DRAMRunLoopEventSource::kRunning) {
    --access.runningSources;
    dram_access_release();
  }
  if (source.state != DRAMRunLoopEventSource::kIdle) {
    ULX_timer_cancel(&source.timer);
    ULX_power_hold(false);
    KALP_ASSERT_OK(ULX_dev_control(&devices::wake_dram, ULX_FORCE_WAKE_DEASSERT));
  }
  source.state = DRAMRunLoopEventSource::kIdle;
}

int DRAMRunLoopEventSource2_run(DRAMRunLoopEventSource2& source) {
  dram_access_acquire();
  if (source.callback) {
    if (const int result = source.callback(); result != 0) {
      Kalp_assert_fail(__FILE_NAME__, __LINE__, static_cast<uint64_t>(result));
    }
  }
  dram_access_release();
  return 0;
}

void dram_run_once(Callback<void()> function, bool autoRelease) {
  if (run_once.function || run_once.source.state != DRAMRunLoopEventSource::kIdle ||
      run_once.source.loop == nullptr) {
    return;
  }
  run_once.function = function;
  run_once.source.autoRelease = autoRelease;
  DRAMRunLoopEventSource_signal(run_once.source);
}

void dram_run_once_release() {
  run_once.function = {};
  DRAMRunLoopEventSource_release(run_once.source);
}

void Kalp_dram_init(RunLoop& loop) {
  DRAMRunLoopEventSource_init(run_once.source, {RunOnceCallback, nullptr});
  RunLoop_addEventSource(loop, run_once.source);
  RunLoopEventSource_enable(run_once.source);
}

void Kalp_dram_client_init() {
  Kalp_bruvo_init();
  RunLoop& main = RunLoop_main();
  RunLoop_attach(main, client.barrier,
                 {[](void*) { ULX_lock_guard passing(&client.lock); }, nullptr});
  client.granted.callback = {ClientCallback, nullptr};
  IOPWakeupRunLoopEventSource_init(
      client.wakeup, main, devices::wake_dram, kGrantTimeoutUs,
      {[](void*) { return DRAMRunLoopEventSource2_run(client.granted); }, nullptr});
  KALP_INFO("LUMO platform dram client initialized");
  KALP_LOG("LUMO platform dram client initialized");
}

}  // namespace lumo
