// Keeps another part of the chip awake: the application processor, its domain or DRAM.
//
// Requests are counted, and for threads. A non-null `out` selects the uncounted form of a request,
// which takes no lock and may be used anywhere.
#pragma once

#include "ulmex/kernel/device.h"
#include "ulmex/kernel/lock.h"
#include "ulmex/kernel/timer.h"

/// ULX_DEV_INIT takes another device on the same register, whose lock is then shared, or null.
enum ULX_force_wake_operation : uint32_t {
  ULX_FORCE_WAKE_ASSERT = 20,
  ULX_FORCE_WAKE_DEASSERT = 21,
  ULX_FORCE_WAKE_SET_WATCHDOG = 22,   // argument: on
  ULX_FORCE_WAKE_STATUS = 24,         // ULX_ST_NOT_READY until the target is awake
  ULX_FORCE_WAKE_ASSERT_NOTIFY = 25,  // argument: a ULX_force_wake_waiter
  ULX_FORCE_WAKE_ASSERT_WAIT = 27,    // spins
  ULX_FORCE_WAKE_IS_ASSERTED = 30,    // ULX_ST_NOT_READY if not
  ULX_FORCE_WAKE_READ_STATUS = 31,    // out: a uint32_t
};

struct ULX_dev_force_wake;

/// The callback runs once the target is awake: at once, or later in interrupt context.
struct ULX_force_wake_waiter {
  void (*callback)(void* user) = nullptr;
  void* user = nullptr;
  _ulx_timer_call timer = {};
  ULX_dev_force_wake* device = nullptr;
};

struct ULX_force_wake_config {
  /// Some bits of a register, by its physical address. A mask of 0 means that there is none.
  struct Bits {
    uint64_t address = 0;
    uint32_t mask = 0;
  };

  const char* name = nullptr;
  const char* report_tag = nullptr;  // eight characters; null for no report
  Bits request;
  Bits status = {};
  uint32_t awake_status = 0;  // the status, shifted down, of a target that is awake
  uint64_t poll_period_us = 0;
  uint64_t settle_us = 0;          // the target counts as awake after this long
  bool awake_when_on = false;      // ... or at once while this processor is fully on
  bool holds_transients = false;   // while awake, the transient host mappings
  uint64_t watchdog_limit_us = 0;  // the longest assertion
  uint32_t duty_cycle_limit = 0;   // percent
};

extern const ULX_device_methods ULX_dev_force_wake_dispatch;

struct ULX_dev_force_wake : ULX_device {
  constexpr explicit ULX_dev_force_wake(const ULX_force_wake_config& config)
      : ULX_device{&ULX_dev_force_wake_dispatch, config.request.address, sizeof(uint32_t)},
        config(config),
        status_window{nullptr, config.status.address, sizeof(uint32_t)} {}

  ULX_force_wake_config config;
  ULX_device status_window;

  ULX_lock own_lock;
  ULX_lock* lock = nullptr;

  uint32_t count = 0;
  uint32_t transient_holds = 0;
  volatile bool awake = false;
  bool watchdog_active = false;
  _ulx_timer_call settle_timer;
  _ulx_timer_call watchdog_timer;

  // Microseconds.
  uint64_t last_transition = 0;
  uint64_t deasserted_time = 0;
  uint64_t asserted_time = 0;
};
