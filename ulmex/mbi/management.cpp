// The management endpoint's records and its part in power changes: the greeting on every wake,
// the reset when the host goes away, and the acknowledgements of power states. Its messages are
// handled in message_handlers.cpp.

#include "ulmex/mbi/management.h"

#include <new>

#include "ulmex/kernel/heap.h"
#include "ulmex/kernel/scheduler.h"
#include "ulmex/mbi/management_internal.h"
#include "ulmex/power/power_object.h"

namespace {

using namespace ulmex::management;

ulx_mgmt_record* first_record = nullptr;

uint64_t code_of(uint32_t state) {
  for (const ulmex::PowerCode& row : ulmex::kPowerCodes) {
    if (row.state == state) {
      return row.code;
    }
  }
  return 0;
}

// On the power thread.

void reconnect(ulx_mgmt_record* record) {
  const bool must_greet = record->state != ulx_mgmt_state::ready;
  if (ULX_ST_IS_SUCCESS(ulx_mbi_route_set_enabled(record->route, false))) {
    ulx_mbi_route_set_enabled(record->route, true);
  }
  ulx_mbi_endpoint_notify(record->handle);
  if (must_greet) {
    ULX_dev_control(ulx_mgmt_route(record)->inbox, ULX_MAILBOX_DRAIN);
    record->state = ulx_mgmt_state::hello_sent;
    ulx_mgmt_send(record, Type::kHello, kVersions);
    ulx_thread_wait_until(record, [record] { return record->state == ulx_mgmt_state::ready; });
  }
}

void disconnect(ulx_mgmt_record* record, uint32_t state) {
  record->state = ulx_mgmt_state::idle;
  record->host_word = 0;
  record->host_value = 0;
  record->ap_acknowledged = false;
  for (uint32_t number = 1; number <= ulx_mgmt_route(record)->highest_endpoint; ++number) {
    ulx_mbi_endpoint_stop(ULX_mbi_handle(record->route, number));
  }
  // As long as the host keeps the buffer, a crash can still be reported.
  if (!ulx_power_state_loses_buffers(state)) {
    ulx_mbi_endpoint_notify(ULX_mbi_handle(record->route, ULX_EP_CRASHLOG));
  }
}

void ulx_mgmt_power_callback(void* user, uint32_t from, uint32_t to) {
  auto* record = static_cast<ulx_mgmt_record*>(user);
  const bool managed = record->state != ulx_mgmt_state::unmanaged;
  if (to == ULX_POWER_ON && from != ULX_POWER_ON) {
    if (managed && (!ulx_power_state_is_retained(from) || ulx_power_state_loses_buffers(from))) {
      reconnect(record);
    }
    record->power_state = to;
  } else if (from == ULX_POWER_ON && to < ULX_POWER_ON) {
    const bool only_naps = ulx_power_entering_state() == ULX_POWER_NAP && to != ULX_POWER_QUIESCED;
    if (managed && !only_naps) {
      disconnect(record, to);
    }
    record->power_state = to;
  }
}

}  // namespace

ULX_status ulx_mgmt_send(const ulx_mgmt_record* record, Type type, uint64_t fields,
                         uint32_t timeout) {
  ULX_status status;
  do {
    status = ULX_mbi_endpoint_send_msg(record->handle, ulmex::kMessageType(type) | fields, timeout);
  } while (status == ULX_ST_FULL);
  return status;
}

void ulx_mgmt_set_state(ulx_mgmt_record* record, ulx_mgmt_state state) {
  record->state = state;
  ulx_thread_wakeup(record);
}

ulx_mbi_route* ulx_mgmt_route(const ulx_mgmt_record* record) {
  return _ulx_mbi_routes_array[record->route];
}

ULX_status ulx_mgmt_start(uint32_t route, ULX_workloop* loop) {
  void* memory = ulx_malloc(sizeof(ulx_mgmt_record));
  if (memory == nullptr) {
    return ULX_ST_NO_MEMORY;
  }
  auto* record = new (memory) ulx_mgmt_record{};
  record->state = ulx_mgmt_state::idle;
  record->route = route;
  record->handle = ULX_mbi_handle(route, ULX_EP_MANAGEMENT);
  record->power_state = ULX_POWER_OFF;

  ulx_mgmt_record** end = &first_record;
  while (*end != nullptr) {
    end = &(*end)->next;
  }
  *end = record;

  ULX_workloop_item_init(&record->service, ulx_mgmt_serve_messages, record);
  ulx_workloop_add_item(loop, &record->service);
  const ULX_status status = ULX_mbi_endpoint_attach(record->handle, ulx_mgmt_receive_hook, record);
  return ULX_ST_IS_ERROR(status) ? status
                                 : ULX_power_register_callback(ulx_mgmt_power_callback, record);
}

ulx_mgmt_record* ulx_mgmt_host_record() {
  ulx_mgmt_record* record = first_record;
  while (record != nullptr && record->route != ULX_MBI_HOST_ROUTE) {
    record = record->next;
  }
  return record;
}

ULX_status ULX_mgmt_wait_for_services() {
  ulx_mgmt_record* record = ulx_mgmt_host_record();
  if (record == nullptr) {
    return ULX_ST_NO_THREAD;
  }
  ulx_thread_wait_until(&record->ap_acknowledged, [record] { return record->ap_acknowledged; });
  return ULX_ST_OK;
}

ULX_status ULX_platform_ack_local_power_state(uint32_t state) {
  const ulx_mgmt_record* record = ulx_mgmt_host_record();
  if (record == nullptr) {
    return ULX_ST_NO_THREAD;
  }
  // On the way down interrupts are masked, so the send has to spin.
  return ulx_mgmt_send(record, Type::kPowerAcknowledge, code_of(state),
                       state == ULX_POWER_ON ? ULX_MBI_WAIT_FOREVER : ULX_MBI_NO_WAIT);
}

ULX_status ULX_platform_ack_remote_power_state(uint32_t state, ulx_mgmt_record* record) {
  if (record == nullptr) {
    return ULX_ST_INVALID_PARAMETER;
  }
  const ULX_status status = ulx_mgmt_send(record, Type::kApPower, code_of(state));
  if (state == ULX_POWER_ON) {
    record->ap_acknowledged = true;
    ulx_thread_wakeup(&record->ap_acknowledged);
  }
  return status;
}
