#include "ulmex/drivers/force_wake/dev_force_wakeup.h"

#include <bit>
#include <optional>

#include "arch/cpu.h"
#include "base/arithmetic.h"
#include "ulmex/drivers/driver.h"
#include "ulmex/kernel/mc.h"
#include "ulmex/kernel/timebase.h"
#include "ulmex/power/power.h"
#include "ulmex/zorvik/zorvik.h"

using Device = ULX_dev_force_wake;

namespace {

constexpr base::Register32 kWord{0};
constexpr unsigned kSpinsBetweenChecks = 10'000;

enum ReportChannel : uint32_t { kOff, kOn };
constexpr const char* kChannelNames[] = {"OFF", "ON"};

bool has_status(const Device& device) { return device.config.status.mask != 0; }

uint32_t status_register(const Device& device) {
  if (!has_status(device)) {
    return 0;
  }
  const ULX_device* status_handle = &device.status_window;
  ULX_ASSERT((status_handle)->rdi_mapped);
  return status_handle->registers().Read(kWord);
}

uint32_t read_status(const Device& device) {
  const uint32_t mask = device.config.status.mask;
  return has_status(device) ? (status_register(device) & mask) >> std::countr_zero(mask) : 0;
}

bool is_awake(const Device& device) {
  return device.awake || (has_status(device) && read_status(device) == device.config.awake_status);
}

/// The time since the last transition, which this makes the present one.
uint64_t take_elapsed(Device& device) {
  const uint64_t before = device.last_transition;
  device.last_transition = ULX_timebase_get_time();
  return device.last_transition - before;
}

// Uncounted requests do not take the lock that the devices on one register share, hence the guard.
void set_request(Device& device, bool on) {
  const uint32_t mask = device.config.request.mask;
  const ULX_interrupt_guard guard;
  ulx_registers(&device).Modify(kWord, mask, on ? mask : 0);
}

void take_transients(Device& device) {
  if (device.config.holds_transients) {
    const ULX_interrupt_guard guard;
    ++device.transient_holds;
    ULX_mc_assume_transients();
  }
}

/// A plain assertion takes no hold, so not every deassertion has one to give back.
void release_transients(Device& device) {
  const ULX_interrupt_guard guard;
  if (device.transient_holds != 0) {
    --device.transient_holds;
    ULX_mc_release_transients();
  }
}

void assert_request(Device& device, bool counted) {
  std::optional<ULX_lock_guard> guard;
  if (counted) {
    guard.emplace(device.lock);
    if (device.count++ != 0) {
      return;
    }
  }
  const ULX_force_wake_config& config = device.config;
  device.deasserted_time += take_elapsed(device);
  if (device.watchdog_active && config.watchdog_limit_us != 0) {
    ULX_timer_call_after(&device.watchdog_timer, config.watchdog_limit_us);
  }
  set_request(device, true);
  ulx_registers(&device).Read(kWord);  // so that the write has arrived
  if (config.awake_when_on && ulx_power_current_state() == ULX_POWER_ON) {
    device.awake = true;
  } else if (config.settle_us != 0) {
    ULX_timer_call_after(&device.settle_timer, config.settle_us);
  }
}

void check_duty_cycle(const Device& device) {
  const uint32_t limit = device.config.duty_cycle_limit;
  const uint64_t percent =
      base::DivideOrZero(device.asserted_time * 100, device.asserted_time + device.deasserted_time);
  if (device.watchdog_active && limit != 0 && percent > limit) {
    ULX_abort("%s wdog dc>%u%%", device.config.name, limit);
  }
}

void deassert_request(Device& device, bool counted) {
  std::optional<ULX_lock_guard> guard;
  if (counted) {
    guard.emplace(device.lock);
    if (device.count == 0) {
      ULX_abort("Unbalanced deassert");
    }
  }
  release_transients(device);
  if (counted && --device.count != 0) {
    return;
  }
  device.asserted_time += take_elapsed(device);
  ULX_timer_cancel(&device.settle_timer);
  device.awake = false;
  set_request(device, false);
  ULX_timer_cancel(&device.watchdog_timer);
  check_duty_cycle(device);
}

void poll_for_waiter(void* user) {
  ULX_force_wake_waiter& waiter = *static_cast<ULX_force_wake_waiter*>(user);
  if (is_awake(*waiter.device)) {
    take_transients(*waiter.device);
    waiter.callback(waiter.user);
  } else {
    ULX_timer_call_after(&waiter.timer, waiter.device->config.poll_period_us);
  }
}

void notify_when_awake(Device& device, ULX_force_wake_waiter& waiter) {
  waiter.device = &device;
  waiter.timer.callback = poll_for_waiter;
  waiter.timer.user = &waiter;
  poll_for_waiter(&waiter);
}

void wait_until_awake(Device& device) {
  if (!is_awake(device) && device.config.settle_us != 0) {
    ULX_timebase_delay_us(device.config.settle_us);
    device.awake = true;
  }
  while (!is_awake(device)) {
    for (unsigned spin = 0; spin < kSpinsBetweenChecks; ++spin) {
      arch::CompilerBarrier();
    }
  }
  take_transients(device);
}

void watchdog_expired(void* user) {
  const Device& device = *static_cast<Device*>(user);
  ULX_abort("%s wdog on>%llums,t=%llu,r=0x%08x,s=0x%08x", device.config.name,
            static_cast<unsigned long long>(device.config.watchdog_limit_us / 1000),
            static_cast<unsigned long long>(device.last_transition),
            ulx_registers(&device).Read(kWord), status_register(device));
}

uint64_t report_residency(void* user, uint32_t channel, uint64_t*) {
  const Device& device = *static_cast<Device*>(user);
  if (channel > kOn) {
    return 0;
  }
  const ULX_lock_guard guard(device.lock);
  const bool is_present_state = (channel == kOn) == (device.count != 0);
  return (channel == kOn ? device.asserted_time : device.deasserted_time) +
         (is_present_state ? ULX_timebase_get_time() - device.last_transition : 0);
}

/// The host's report buffer comes with the on state and goes with the sleep set, groups and all.
void add_report_when_up(void* user, uint32_t from, uint32_t to) {
  const Device& device = *static_cast<Device*>(user);
  if (to == ULX_POWER_ON && ulx_power_state_loses_buffers(from)) {
    ulx_zorvik_group_add({.key = ULX_zorvik_pack_name(device.config.report_tag),
                          .name = device.config.name,
                          .group = "Power",
                          .unit = ULX_ZORVIK_UNIT_MICROSECONDS,
                          .channels = std::size(kChannelNames),
                          .kind = ULX_ZORVIK_STATE_SET,
                          .routine = report_residency,
                          .user = user,
                          .names = kChannelNames});
  }
}

ULX_status start(Device& device, Device* sibling) {
  for (ULX_device* window : {static_cast<ULX_device*>(&device), &device.status_window}) {
    if (const ULX_status status = ULX_dev_map_registers(window); ULX_ST_IS_ERROR(status)) {
      return status;
    }
  }
  ULX_force_wake_config& config = device.config;
  device.lock = sibling != nullptr ? sibling->lock : &device.own_lock;
  device.settle_timer = {[](void* user) { static_cast<Device*>(user)->awake = true; }, &device};
  device.watchdog_timer = {watchdog_expired, &device};
  device.awake = false;
  device.watchdog_active = config.watchdog_limit_us != 0 || config.duty_cycle_limit != 0;
  device.count = 0;
  device.asserted_time = device.deasserted_time = 0;
  take_elapsed(device);
  config.name = config.name != nullptr ? config.name : "dev";
  if (config.report_tag == nullptr) {
    return ULX_ST_OK;
  }
  add_report_when_up(&device, ULX_POWER_OFF, ulx_power_current_state());
  return ULX_power_register_callback(add_report_when_up, &device);
}

ULX_status control(ULX_device* handle, uint32_t operation, uintptr_t argument, void* out) {
  Device& device = *static_cast<Device*>(handle);
  const bool counted = out == nullptr;
  switch (operation) {
    case ULX_DEV_INIT:
      return start(device, ulx_argument_as<Device>(argument));
    case ULX_FORCE_WAKE_ASSERT:
      assert_request(device, counted);
      return ULX_ST_OK;
    case ULX_FORCE_WAKE_DEASSERT:
      deassert_request(device, counted);
      return ULX_ST_OK;
    case ULX_FORCE_WAKE_SET_WATCHDOG:
      device.watchdog_active = argument != 0;
      if (!device.watchdog_active) {
        ULX_timer_cancel(&device.watchdog_timer);
      }
      return ULX_ST_OK;
    case ULX_FORCE_WAKE_STATUS:
      return is_awake(device) ? ULX_ST_OK : ULX_ST_NOT_READY;
    case ULX_FORCE_WAKE_ASSERT_NOTIFY:
      assert_request(device, counted);
      notify_when_awake(device, *ulx_argument_as<ULX_force_wake_waiter>(argument));
      return ULX_ST_OK;
    case ULX_FORCE_WAKE_ASSERT_WAIT:
      assert_request(device, counted);
      wait_until_awake(device);
      return ULX_ST_OK;
    case ULX_FORCE_WAKE_IS_ASSERTED:
      return (~ulx_registers(handle).Read(kWord) & device.config.request.mask) == 0
                 ? ULX_ST_OK
                 : ULX_ST_NOT_READY;
    case ULX_FORCE_WAKE_READ_STATUS:
      *static_cast<uint32_t*>(out) = read_status(device);
      return has_status(device) ? ULX_ST_OK : ULX_ST_IO_ERROR;
    default:
      return ulx_dev_control_default<ULX_device_methods>(handle, operation, argument, out);
  }
}

}  // namespace

ULX_METHOD_TABLE ULX_device_methods ULX_dev_force_wake_dispatch{control};
