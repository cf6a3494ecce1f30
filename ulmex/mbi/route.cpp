#include "ulmex/mbi/route.h"

#include <algorithm>
#include <memory>

#include "arch/cpu.h"
#include "base/scope_exit.h"
#include "ulmex/abi/management.h"
#include "ulmex/crashlog/crashlog.h"
#include "ulmex/kernel/abort.h"
#include "ulmex/kernel/heap.h"
#include "ulmex/kernel/timebase.h"

constinit ulx_mbi_route* _ulx_mbi_routes_array[_mbi_routes] = {};

namespace {

using ulmex::crashlog::kMailboxSection;
using ulmex::crashlog::MailboxHeader;
using ulmex::crashlog::MailboxMessage;

constexpr uint32_t kUnusedNumbers = ULX_EP_FIRST_PRODUCT - ULX_EP_LAST_SYSTEM - 1;
constexpr size_t kReceiveBatch = 8;

// An entry of the 64-bit kinds.
constexpr base::Field64 kNarrowMessage{.shift = 0, .width = 56};
constexpr base::Field64 kNarrowEndpoint{.shift = 56, .width = 8};

bool is_narrow(uint32_t kind) {
  return kind == ULX_MAILBOX_KIND_64 || kind == ULX_MAILBOX_KIND_64_V2 ||
         kind == ULX_MAILBOX_KIND_64_SPLIT;
}

bool is_wide(uint32_t kind) {
  return kind == ULX_MAILBOX_KIND_128 || kind == ULX_MAILBOX_KIND_128_V2;
}

bool can_exist(uint32_t number) {
  return number <= ULX_EP_LAST_SYSTEM || number >= ULX_EP_FIRST_PRODUCT;
}

uint32_t place_of(uint32_t number) {
  return number < ULX_EP_FIRST_PRODUCT ? number : number - kUnusedNumbers;
}

const ULX_mailbox_methods& methods_of(const ULX_device* mailbox) {
  return ulx_dev_methods<ULX_mailbox_methods>(mailbox);
}

/// Empty when memory has run out.
template <typename T>
std::span<T> allocate_array(size_t count) {
  T* array = static_cast<T*>(ulx_calloc(count, sizeof(T)));
  if (array == nullptr) {
    return {};
  }
  std::uninitialized_value_construct_n(array, count);
  return {array, count};
}

void record(ulx_mbi_route* route, uint32_t endpoint, uint64_t message, bool received) {
  ulx_mbi_history& history = route->history;
  if (history.entries.empty()) {
    return;
  }
  const uint32_t serial = __atomic_fetch_add(&history.count, 1, __ATOMIC_RELAXED);
  history.entries[serial % history.entries.size()] = {
      endpoint, message,
      ulmex::crashlog::kMessageWasReceived.Set(ulx_timebase_get_ticks(), received)};
}

void deliver(ulx_mbi_route* route, uint32_t number, uint64_t message) {
  record(route, number, message, true);
  ulx_mbi_endpoint* endpoint = ulx_mbi_route_get_endpoint(route, number);
  if (endpoint == nullptr) {
    route->flags |= ULX_MBI_ROUTE_SAW_UNKNOWN_ENDPOINT;
    return;
  }
  if (endpoint->hook != nullptr && endpoint->hook(endpoint->user, message)) {
    return;
  }
  if (ULX_ST_IS_ERROR(ULX_queue_try_add(&endpoint->queue, &message))) {
    endpoint->overflowed = true;
    ULX_abort("MBI queue overflow:%s", endpoint->name);
  }
}

/// The inbox's interrupt handler.
void ulx_mbi_route_receive(void* argument) {
  auto* route = static_cast<ulx_mbi_route*>(argument);
  const bool narrow = is_narrow(route->kind);
  if (!narrow && !is_wide(route->kind)) {
    return;
  }
  ULX_mailbox_entry entries[kReceiveBatch];
  size_t count = kReceiveBatch;
  methods_of(route->inbox).receive_many(route->inbox, entries, &count);
  for (const auto& [payload, descriptor] : std::span(entries, count)) {
    if (narrow) {
      deliver(route, kNarrowEndpoint.Get(payload), kNarrowMessage.Get(payload));
    } else {
      deliver(route, ulmex::mailbox::kEndpoint.Get(descriptor), payload);
    }
  }
  ULX_dev_control(route->inbox, ULX_MAILBOX_ENABLE_DATA_INTERRUPT, true);
}

uint32_t read_register(ULX_device* mailbox, ULX_mailbox_register which) {
  uint32_t value = 0;
  ULX_dev_control(mailbox, ULX_MAILBOX_READ_REGISTER, which, &value);
  return value;
}

size_t ulx_mbi_crashlog_section(void* user, void* out, size_t room) {
  const auto* route = static_cast<const ulx_mbi_route*>(user);
  if (room < sizeof(MailboxHeader)) {
    ulx_crashlog_mark_truncated();
    return 0;
  }
  const ulx_mbi_history& history = route->history;
  const size_t kept = std::min<size_t>(history.count, history.entries.size());
  const uint32_t count = std::min(kept, (room - sizeof(MailboxHeader)) / sizeof(MailboxMessage));
  if (count < kept) {
    ulx_crashlog_mark_truncated();
  }
  auto* header = new (out) MailboxHeader{
      .route_flags = route->flags,
      .inbox_status = read_register(route->inbox, ULX_MAILBOX_STATUS),
      .outbox_status = read_register(route->outbox, ULX_MAILBOX_STATUS),
      .ap_status = read_register(route->outbox, ULX_MAILBOX_AP_STATUS),
      .messages_ever = history.count,
      .messages_here = count,
  };
  auto* messages = reinterpret_cast<MailboxMessage*>(header + 1);
  for (uint32_t i = 0; i < count; ++i) {
    messages[i] = history.entries[(history.count - count + i) % history.entries.size()];
  }
  return sizeof(MailboxHeader) + count * sizeof(MailboxMessage);
}

ULX_status create_endpoints(ulx_mbi_route* route,
                            std::span<const ULX_mbi_endpoint_config> configs) {
  for (const ULX_mbi_endpoint_config& config : configs) {
    if (!can_exist(config.number) || config.name == nullptr) {
      return ULX_ST_INVALID_PARAMETER;
    }
    route->highest_endpoint = std::max(route->highest_endpoint, config.number);
  }
  route->endpoints = allocate_array<ulx_mbi_endpoint>(place_of(route->highest_endpoint) + 1);
  if (route->endpoints.empty()) {
    return ULX_ST_NO_MEMORY;
  }
  for (const ULX_mbi_endpoint_config& config : configs) {
    ulx_mbi_endpoint& endpoint = route->endpoints[place_of(config.number)];
    const ULX_status status =
        ULX_queue_init(&endpoint.queue, config.queue_length, sizeof(uint64_t));
    if (ULX_ST_IS_ERROR(status)) {
      return status;
    }
    endpoint.name = config.name;
    endpoint.flag = config.flag;
  }
  return ULX_ST_OK;
}

ULX_status control_both(ulx_mbi_route* route, uint32_t operation) {
  const ULX_status status = ULX_dev_control(route->inbox, operation);
  return ULX_ST_IS_ERROR(status) ? status : ULX_dev_control(route->outbox, operation);
}

}  // namespace

ULX_status ulx_mbi_route_find(uint32_t index, ulx_mbi_route** route) {
  if (index >= _mbi_routes) {
    return ULX_ST_NOT_FOUND;
  }
  *route = _ulx_mbi_routes_array[index];
  return *route != nullptr ? ULX_ST_OK : ULX_ST_NO_THREAD;
}

ULX_status ulx_mbi_route_create(uint32_t index, ULX_dev_mailbox128* inbox,
                                ULX_dev_mailbox128* outbox,
                                std::span<const ULX_mbi_endpoint_config> endpoints) {
  if (index >= _mbi_routes) {
    return ULX_ST_NOT_FOUND;
  }
  if (_ulx_mbi_routes_array[index] != nullptr) {
    return ULX_ST_ALREADY_INITIALIZED;
  }
  ulx_mbi_route* route = allocate_array<ulx_mbi_route>(1).data();
  if (route == nullptr) {
    return ULX_ST_NO_MEMORY;
  }
  base::ScopeExit destroy([route] { ulx_mbi_route_destroy(route); });
  route->inbox = inbox;
  route->outbox = outbox;
  ULX_dev_control(inbox, ULX_MAILBOX_GET_KIND, 0, &route->kind);
  ULX_status status = create_endpoints(route, endpoints);
  if (ULX_ST_IS_SUCCESS(status)) {
    status = ULX_crashlog_register_handler(kMailboxSection.tag, kMailboxSection.version,
                                           ulx_mbi_crashlog_section, route);
  }
  if (ULX_ST_IS_SUCCESS(status)) {
    _ulx_mbi_routes_array[index] = route;
    destroy.Dismiss();
  }
  return status;
}

void ulx_mbi_route_destroy(ulx_mbi_route* route) {
  std::ranges::replace(_ulx_mbi_routes_array, route, static_cast<ulx_mbi_route*>(nullptr));
  ulx_crashlog_unregister_handler(kMailboxSection.tag, kMailboxSection.version,
                                  ulx_mbi_crashlog_section, route);
  for (ulx_mbi_endpoint& endpoint : route->endpoints) {
    if (endpoint.name != nullptr) {
      ULX_queue_destroy(&endpoint.queue);
    }
  }
  ulx_free(route->endpoints.data());
  ulx_free(route->history.entries.data());
  ulx_free(route);
}

ULX_status ulx_mbi_route_set_enabled(uint32_t index, bool on) {
  ulx_mbi_route* route = nullptr;
  ULX_status status = ulx_mbi_route_find(index, &route);
  if (ULX_ST_IS_ERROR(status)) {
    return status;
  }
  if (!on) {
    __atomic_fetch_and(&route->flags, ~ULX_MBI_ROUTE_ENABLED, __ATOMIC_RELAXED);
    return control_both(route, ULX_DEV_STOP);
  }
  status = control_both(route, ULX_DEV_INIT);
  if (ULX_ST_IS_SUCCESS(status)) {
    status =
        methods_of(route->inbox).set_receive_callback(route->inbox, ulx_mbi_route_receive, route);
  }
  if (ULX_ST_IS_ERROR(status)) {
    return status;
  }
  ULX_dev_control(route->inbox, ULX_MAILBOX_ENABLE, true);
  __atomic_fetch_or(&route->flags, ULX_MBI_ROUTE_ENABLED, __ATOMIC_RELAXED);
  arch::DataMemoryBarrier();
  return ULX_dev_control(route->inbox, ULX_MAILBOX_ENABLE_DATA_INTERRUPT, true);
}

ulx_mbi_endpoint* ulx_mbi_route_get_endpoint(ulx_mbi_route* route, uint32_t number) {
  if (number > route->highest_endpoint || !can_exist(number)) {
    return nullptr;
  }
  ulx_mbi_endpoint* endpoint = &route->endpoints[place_of(number)];
  return endpoint->name != nullptr ? endpoint : nullptr;
}

uint32_t ulx_mbi_route_endpoint_map(ulx_mbi_route* route, uint32_t word) {
  using ulmex::management::kEndpointsPerMapWord;
  uint32_t map = 0;
  for (uint32_t bit = 0; bit < kEndpointsPerMapWord; ++bit) {
    if (ulx_mbi_route_get_endpoint(route, word * kEndpointsPerMapWord + bit) != nullptr) {
      map |= base::Bit(bit);
    }
  }
  return map;
}

ULX_status ulx_mbi_route_send(ulx_mbi_route* route, uint32_t endpoint, uint64_t message,
                              uint32_t timeout) {
  ULX_mailbox_entry entry{message, endpoint};
  if (is_narrow(route->kind)) {
    entry = {kNarrowEndpoint(endpoint) | kNarrowMessage(message), 0};
  } else if (!is_wide(route->kind)) {
    return ULX_ST_IO_ERROR;
  }
  const ULX_status status = methods_of(route->outbox).send(route->outbox, entry, timeout);
  if (ULX_ST_IS_SUCCESS(status)) {
    record(route, endpoint, message, false);
  }
  return status;
}

ULX_status ULX_mbi_log_create(uint32_t index, uint32_t capacity) {
  if (capacity == 0) {
    return ULX_ST_INVALID_PARAMETER;
  }
  ulx_mbi_route* route = nullptr;
  if (const ULX_status status = ulx_mbi_route_find(index, &route); ULX_ST_IS_ERROR(status)) {
    return status;
  }
  ulx_mbi_history history{.entries = allocate_array<MailboxMessage>(capacity)};
  if (history.entries.empty()) {
    return ULX_ST_NO_MEMORY;
  }
  {
    ULX_interrupt_guard masked;
    std::swap(route->history, history);
  }
  ulx_free(history.entries.data());
  return ULX_ST_OK;
}
