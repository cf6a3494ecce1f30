#include "ulmex/mbi/endpoint.h"

#include <algorithm>

#include "ulmex/kernel/scheduler.h"
#include "ulmex/kernel/timebase.h"
#include "ulmex/kernel/timer.h"
#include "ulmex/mbi/route.h"

namespace {

constexpr base::Field kHandleEndpoint{.shift = 0, .width = 16};
constexpr base::Field kHandleRoute{.shift = 16, .width = 16};

/// What a handle leads to. The pointers are valid if the status is a success.
struct resolved_handle {
  explicit resolved_handle(uint32_t handle)
      : status(ulx_mbi_route_find(kHandleRoute.Get(handle), &route)) {
    if (ULX_ST_IS_SUCCESS(status)) {
      endpoint = ulx_mbi_route_get_endpoint(route, kHandleEndpoint.Get(handle));
      status = endpoint != nullptr ? ULX_ST_OK : ULX_ST_NOT_FOUND;
    }
  }

  /// For moving a message, which takes a running route, and a thread if it may have to wait.
  ULX_status check_transfer(uint32_t timeout) const {
    if (ULX_ST_IS_ERROR(status)) {
      return status;
    }
    if ((route->flags & ULX_MBI_ROUTE_ENABLED) == 0) {
      return ULX_ST_NOT_READY;
    }
    return timeout == ULX_MBI_NO_WAIT || ULX_arch_in_thread_context() ? ULX_ST_OK
                                                                      : ULX_ST_INVALID_PARAMETER;
  }

  ulx_mbi_route* route = nullptr;
  ulx_mbi_endpoint* endpoint = nullptr;
  ULX_status status;
};

bool is_open(const ulx_mbi_endpoint* endpoint) { return endpoint->started && !endpoint->held; }

/// Takes the time waited off `*timeout`, but leaves some, since 0 would mean not to wait at all.
bool wait_until_open(ulx_mbi_endpoint* endpoint, uint32_t* timeout) {
  if (*timeout == ULX_MBI_NO_WAIT) {
    return false;
  }
  if (*timeout == ULX_MBI_WAIT_FOREVER) {
    ulx_thread_wait_until(endpoint, [endpoint] { return is_open(endpoint); });
    return true;
  }
  const int64_t deadline = ULX_timebase_get_time() + *timeout;
  _ulx_timer_call timer{.callback = [](void* channel) { ulx_thread_wakeup(channel); },
                        .user = endpoint};
  ULX_timer_call_after(&timer, *timeout);
  ulx_thread_wait_until(endpoint, [&] { return is_open(endpoint) || !ulx_timer_is_armed(&timer); });
  ULX_timer_cancel(&timer);
  *timeout = std::max<int64_t>(deadline - ULX_timebase_get_time(), 1);
  return is_open(endpoint);
}

ULX_status set_started(uint32_t handle, bool started) {
  const resolved_handle target(handle);
  if (ULX_ST_IS_SUCCESS(target.status)) {
    target.endpoint->started = started;
    ulx_thread_wakeup(target.endpoint);
  }
  return target.status;
}

}  // namespace

ULX_status ULX_mbi_endpoint_attach(uint32_t handle, ULX_mbi_receive_hook hook, void* user) {
  const resolved_handle target(handle);
  if (ULX_ST_IS_SUCCESS(target.status)) {
    ULX_interrupt_guard masked;
    target.endpoint->hook = hook;
    target.endpoint->user = user;
  }
  return target.status;
}

ULX_status ULX_mbi_endpoint_send_msg(uint32_t handle, uint64_t message, uint32_t timeout) {
  const resolved_handle target(handle);
  if (const ULX_status status = target.check_transfer(timeout); ULX_ST_IS_ERROR(status)) {
    return status;
  }
  if (!is_open(target.endpoint) && !wait_until_open(target.endpoint, &timeout)) {
    return ULX_ST_NOT_READY;
  }
  return ulx_mbi_route_send(target.route, kHandleEndpoint.Get(handle), message, timeout);
}

ULX_status ULX_mbi_endpoint_receive_msg(uint32_t handle, uint64_t* message, uint32_t timeout) {
  const resolved_handle target(handle);
  if (const ULX_status status = target.check_transfer(timeout); ULX_ST_IS_ERROR(status)) {
    return status;
  }
  ULX_queue* queue = &target.endpoint->queue;
  switch (timeout) {
    case ULX_MBI_NO_WAIT:
      return ULX_queue_try_remove(queue, message);
    case ULX_MBI_WAIT_FOREVER:
      return ULX_queue_remove(queue, message);
    default:
      return ULX_queue_remove_timeout(queue, message, timeout);
  }
}

ULX_status ULX_mbi_endpoint_is_enabled(uint32_t handle) {
  const resolved_handle target(handle);
  return ULX_ST_IS_SUCCESS(target.status) && target.endpoint->started ? ULX_ST_OK
                                                                      : ULX_ST_NOT_READY;
}

ULX_status ulx_mbi_endpoint_notify(uint32_t handle) { return set_started(handle, true); }

ULX_status ulx_mbi_endpoint_stop(uint32_t handle) { return set_started(handle, false); }

bool ULX_mbi_outbox_has_room(void (*on_room)()) {
  return ulx_mailbox_has_room(ULX_DEV_WRAPPER_OUTBOX, on_room);
}

uint64_t ulx_buffer_request_word(uint64_t address, size_t size) {
  using namespace ulmex::buffer_word;
  const uint64_t small_units = base::DivideRoundingUp<uint64_t>(size, kSmallUnit);
  if (small_units <= kUnits.Max()) {
    return kAddress(address) | kUnits(small_units) | kUnitIs4KiB(true);
  }
  return kAddress(address) | kUnits(base::DivideRoundingUp<uint64_t>(size, kLargeUnit)) |
         kUnitIs1MiB(true);
}

ULX_host_buffer ulx_buffer_grant(uint64_t message) {
  using namespace ulmex::buffer_word;
  const uint64_t unit = kUnitIs4KiB.Get(message)   ? kSmallUnit
                        : kUnitIs1MiB.Get(message) ? kLargeUnit
                                                   : 0;
  return {static_cast<uint64_t>(kAddress.GetSigned(message)), kUnits.Get(message) * unit};
}
