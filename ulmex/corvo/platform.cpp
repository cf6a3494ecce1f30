#include "ulmex/corvo/platform.h"

#include <algorithm>

#include "ulmex/corvo/corvo.h"
#include "ulmex/corvo/kic.h"
#include "ulmex/corvo/mailbox.h"
#include "ulmex/corvo/statistics.h"
#include "ulmex/corvo/timesync.h"
#include "ulmex/corvo/wrapper_config.h"
#include "ulmex/crashlog/crashlog_state.h"
#include "ulmex/kernel/cpu.h"
#include "ulmex/kernel/parameters.h"
#include "ulmex/kernel/timebase.h"
#include "ulmex/kernel/tracekit.h"
#include "ulmex/kernel/workloop.h"
#include "ulmex/mbi/management.h"
#include "ulmex/mbi/route.h"
#include "ulmex/power/power.h"
#include "ulmex/syslog/syslog.h"
#include "ulmex/zorvik/zorvik.h"

namespace {

constexpr uint64_t kDefaultWrapperSize = 0x8000;
constexpr unsigned kEndpointLoopPriority = 57;

const ULX_platform_config& config = ULX_platform_configuration;

ULX_workloop endpoint_loop;

/// In the order in which they start. The Corvo block comes last, in an image that has it.
constexpr ULX_device* kDevices[] = {
    &ULX_dev_wrapper_config_0, &ULX_dev_wrapper_icu,  &armv8_timebase,        &armv8_decrementer,
    &ULX_dev_timesync_0,       ULX_DEV_WRAPPER_INBOX, ULX_DEV_WRAPPER_OUTBOX,
};

uint64_t first_set(uint64_t preferred, uint64_t fallback) {
  return preferred != 0 ? preferred : fallback;
}

/// The loader's word counts first, then a window that the image has set, then its configuration.
void choose_addresses(ULX_dev_corvowrap_v2* platform) {
  const uint64_t base = first_set(_ulx_patch_ULX_cpu_wrapper_physical_address.get(),
                                  first_set(platform->base, config.wrapper_base));
  const uint64_t size =
      first_set(platform->size, first_set(config.wrapper_size, kDefaultWrapperSize));
  for (ULX_device* device : std::initializer_list<ULX_device*>{platform, &ULX_dev_wrapper_config_0,
                                                               &ULX_dev_wrapper_icu}) {
    ULX_dev_configure_mmio(device, base, size);
  }
  for (ULX_dev_mailbox128* mailbox : {ULX_DEV_WRAPPER_INBOX, ULX_DEV_WRAPPER_OUTBOX}) {
    ULX_dev_configure_mmio(mailbox, base + ulmex::wrapper::kMailboxOffset,
                           ulmex::mailbox::kWindowSize);
    mailbox->retention = ulx_arch_retention_capability();
  }
  ULX_dev_configure_mmio(&ULX_DEV_WRAPPER_OUTBOX->ap_instance,
                         base + ulmex::wrapper::kApMailboxOffset, ulmex::mailbox::kWindowSize);
  ULX_dev_configure_mmio(ULX_DEV_CORVO,
                         first_set(_ulx_patch_ULX_cpu_physical_address.get(), config.corvo_base),
                         ulmex::corvo::kRegistersSize);
  if (config.shared_size != 0) {
    ULX_dev_configure_mmio(&platform->shared, config.shared_base, config.shared_size);
  } else if (const uint32_t io_size = _ulx_patch_ULX_io_size.get(); io_size != 0) {
    ULX_dev_configure_mmio(&platform->shared, _ulx_patch_ULX_io_base.get(), io_size);
  }
}

ULX_status start_devices() {
  ULX_dev_wrapper_config_0.value_a = config.wrapper_value_a;
  ULX_dev_wrapper_config_0.enable = config.wrapper_enable;
  ULX_dev_wrapper_config_0.value_b = config.wrapper_value_b;
  ULX_dev_wrapper_config_0.power_bit = config.wrapper_mode != ULX_WRAPPER_MODE_UNPOWERED;
  for (ULX_device* device : kDevices) {
    if (const ULX_status status = ULX_dev_control(device, ULX_DEV_INIT); ULX_ST_IS_ERROR(status)) {
      return status;
    }
  }
  return ULX_DEV_CORVO->base != 0 ? ULX_dev_control(ULX_DEV_CORVO, ULX_DEV_INIT) : ULX_ST_OK;
}

ULX_status start_service(uint32_t endpoint) {
  switch (endpoint) {
    case ULX_EP_MANAGEMENT:
      return ulx_mgmt_start(ULX_MBI_HOST_ROUTE, &endpoint_loop);
    case ULX_EP_CRASHLOG:
      return ulx_crashlog_mbi_start(ULX_MBI_HOST_ROUTE);
    case ULX_EP_SYSLOG:
      return ulx_syslog_start(ULX_MBI_HOST_ROUTE);
    case ULX_EP_ZORVIK:
      return ulx_zorvik_start(ULX_MBI_HOST_ROUTE, &endpoint_loop, config.zorvik_buffer);
    default:
      return ULX_ST_OK;
  }
}

ULX_status start_host_route() {
  ULX_status status = ulx_mbi_route_create(ULX_MBI_HOST_ROUTE, ULX_DEV_WRAPPER_INBOX,
                                           ULX_DEV_WRAPPER_OUTBOX, config.endpoints);
  const auto is_system = [](const auto& endpoint) { return endpoint.number <= ULX_EP_LAST_SYSTEM; };
  if (status == ULX_ST_OK && std::ranges::any_of(config.endpoints, is_system)) {
    status = ULX_workloop_create(&endpoint_loop, "ulx_ep_work", nullptr, config.endpoint_stack_size,
                                 kEndpointLoopPriority);
  }
  if (status != ULX_ST_OK) {
    return status;
  }
  for (const ULX_mbi_endpoint_config& endpoint : config.endpoints) {
    status = start_service(endpoint.number);
    if (status != ULX_ST_OK && status != ULX_ST_NOT_SUPPORTED) {
      return status;
    }
  }
  // So that the host is heard in an image without the power thread, too.
  return ulx_mbi_route_set_enabled(ULX_MBI_HOST_ROUTE, true);
}

ULX_status start(ULX_dev_corvowrap_v2* platform) {
  if (platform->rdi_mapped) {
    return ULX_ST_ALREADY_INITIALIZED;
  }
  choose_addresses(platform);
  if (platform->base == 0 || ULX_ST_IS_ERROR(ULX_dev_map_registers(&platform->shared)) ||
      ULX_ST_IS_ERROR(ULX_dev_map_registers(platform))) {
    return ULX_ST_IO_ERROR;
  }
  ULX_status status = start_devices();
  if (ULX_ST_IS_SUCCESS(status) && !config.endpoints.empty()) {
    status = start_host_route();
  }
  return ULX_ST_IS_ERROR(status) ? status : ulx_statistics_start();
}

void control_corvo(uint32_t operation, uint32_t state) {
  if (ULX_dev_is_mapped(ULX_DEV_CORVO)) {
    ULX_dev_control(ULX_DEV_CORVO, operation, state);
  }
}

void idle(const ULX_dev_corvowrap_v2* platform, uint32_t state) {
  if (platform->power_hook != nullptr) {
    platform->power_hook(state);
  }
  ULX_dev_control(&ULX_dev_timesync_0, ULX_DEV_IDLE, state);
  if (!ulx_power_state_is_retained(state)) {
    ULX_dev_control(&ULX_dev_wrapper_icu, ULX_DEV_IDLE, state);
    ULX_dev_control(&ULX_dev_wrapper_config_0, ULX_DEV_IDLE, state);
  }
  control_corvo(ULX_DEV_IDLE, state);
}

void wake(const ULX_dev_corvowrap_v2* platform, uint32_t state) {
  control_corvo(ULX_DEV_WAKE, state);
  if (!ulx_power_state_is_retained(state)) {
    ULX_dev_control(&ULX_dev_wrapper_config_0, ULX_DEV_WAKE, state);
    ULX_dev_control(&ULX_dev_wrapper_icu, ULX_DEV_WAKE, state);
    ULX_dev_control(&armv8_timebase, ULX_DEV_INIT);
  }
  ULX_dev_control(&ULX_dev_timesync_0, ULX_DEV_WAKE, state);
  if (platform->resume_hook != nullptr) {
    platform->resume_hook(state);
  }
}

ULX_status platform_control(ULX_device* device, uint32_t operation, uintptr_t argument, void* out) {
  auto* platform = static_cast<ULX_dev_corvowrap_v2*>(device);
  switch (operation) {
    case ULX_DEV_INIT:
    case ULX_DEV_RESET:
      return start(platform);
    case ULX_DEV_IDLE:
      idle(platform, argument);
      return ULX_ST_OK;
    case ULX_DEV_WAKE:
      wake(platform, argument);
      return ULX_ST_OK;
    case ULX_PLATFORM_APPLICATION_STARTED:
      return ULX_dev_control(&ULX_dev_wrapper_config_0, ULX_WRAPPER_CONFIG_STARTED);
    default:
      return ulx_dev_control_default<ULX_device_methods>(device, operation, argument, out);
  }
}

ULX_METHOD_TABLE ULX_device_methods ULX_dev_corvowrap_v2_dispatch{.control = platform_control};

}  // namespace

constinit ULX_dev_corvowrap_v2 ULX_dev_platform{{&ULX_dev_corvowrap_v2_dispatch}};

ULX_workloop* ULX_platform_endpoint_workloop() {
  return endpoint_loop.thread != nullptr ? &endpoint_loop : nullptr;
}

ULX_status ULX_platform_get_chip_revision(uint32_t* revision) {
  const uint32_t value = _ulx_patch_ULX_soc_revision.get();
  if (value == ULX_PARAMETER_UNSET) {
    return ULX_ST_NOT_FOUND;
  }
  *revision = value;
  return ULX_ST_OK;
}

ULX_status ULX_platform_hibernate(uint32_t state) {
  ULX_dev_control(ULX_DEV_WRAPPER, ULX_DEV_IDLE, state);
  ulx_statistics_count_awake();
  _ulx_tracekit_transition_context(ULX_TRACE_CONTEXT_SLEEP, /*activation=*/true, /*masked=*/false);
  return ULX_ST_OK;
}

ULX_status ULX_platform_resume(uint32_t state) {
  ULX_dev_control(ULX_DEV_WRAPPER, ULX_DEV_WAKE, state);
  _ulx_tracekit_transition_context(ULX_TRACE_CONTEXT_THREAD, /*activation=*/false, /*masked=*/true);
  ulx_statistics_count_asleep();
  return ULX_ST_OK;
}
