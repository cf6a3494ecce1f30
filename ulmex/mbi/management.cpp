#include "ulmex/mbi/management.h"

#include <new>

#include "ulmex/abi/management.h"
#include "ulmex/kernel/debug.h"
#include "ulmex/kernel/heap.h"
#include "ulmex/kernel/scheduler.h"
#include "ulmex/mbi/route.h"
#include "ulmex/power/power_object.h"

namespace {

using namespace ulmex::management;
using ulmex::kMessageType;

ulx_mgmt_record* first_record = nullptr;

Type type_of(uint64_t message) { return static_cast<Type>(kMessageType.Get(message)); }

ulx_mbi_route* route_of(const ulx_mgmt_record* record) {
  return _ulx_mbi_routes_array[record->route];
}

/// Codes that have no variant which keeps the buffers ignore that bit.
uint32_t state_of(uint64_t message) {
  const uint64_t code = kPowerCode.Get(message);
  uint32_t state = ULX_POWER_INVALID;
  for (const ulmex::PowerCode& row : ulmex::kPowerCodes) {
    if (row.code == (code | (message & kPowerKeepsBuffers.Mask()))) {
      return row.state;
    }
    if (row.code == code) {
      state = row.state;
    }
  }
  return state;
}

uint64_t code_of(uint32_t state) {
  for (const ulmex::PowerCode& row : ulmex::kPowerCodes) {
    if (row.state == state) {
      return row.code;
    }
  }
  return 0;
}

ULX_status send(const ulx_mgmt_record* record, Type type, uint64_t fields,
                uint32_t timeout = ULX_MBI_WAIT_FOREVER) {
  ULX_status status;
  do {
    status = ULX_mbi_endpoint_send_msg(record->handle, kMessageType(type) | fields, timeout);
  } while (status == ULX_ST_FULL);
  return status;
}

void set_state(ulx_mgmt_record* record, ulx_mgmt_state state) {
  record->state = state;
  ulx_thread_wakeup(record);
}

// In interrupt context: the messages that need no answer from here.

void control_endpoint(const ulx_mgmt_record* record, uint64_t message) {
  const uint32_t handle = ULX_mbi_handle(record->route, kControlledEndpoint.Get(message));
  ULX_status status = ULX_ST_INVALID_PARAMETER;
  switch (static_cast<EndpointCommand>(kValue.Get(message))) {
    case EndpointCommand::kStart:
      status = ulx_mbi_endpoint_notify(handle);
      break;
    case EndpointCommand::kStop:
      status = ulx_mbi_endpoint_stop(handle);
      break;
  }
  ULX_ASSERT(ULX_ST_OK == status);
}

bool ulx_mgmt_receive_hook(void* user, uint64_t message) {
  auto* record = static_cast<ulx_mgmt_record*>(user);
  switch (type_of(message)) {
    case Type::kEndpointControl:
      control_endpoint(record, message);
      return true;
    case Type::kSetPower:
      ulx_power_request(state_of(message));
      return true;
    case Type::kPowerHold:
      ULX_power_hold(kValue.Get(message) == 0);
      return true;
    case Type::kApPower:
      ulx_power_client_request(record->route, state_of(message), record);
      return true;
    case Type::kNone:
    case Type::kPowerAcknowledge:
    case Type::kIgnored:
      return true;
    default:
      ulx_workitem_signal(&record->service);
      return false;
  }
}

// On the work loop: the greeting and echoes.

ULX_status announce_next_word(ulx_mgmt_record* record) {
  ulx_mbi_route* route = route_of(record);
  const uint32_t last = route->highest_endpoint / kEndpointsPerMapWord;
  uint32_t word = record->cursor < last ? record->cursor : last;
  while (word < last && ulx_mbi_route_endpoint_map(route, word) == 0) {
    ++word;
  }
  record->cursor = word + 1;
  return send(
      record, Type::kEndpointMap,
      kMapWordIndex(word) | kMapIsLast(word == last) | ulx_mbi_route_endpoint_map(route, word));
}

ULX_status accept_hello_reply(ulx_mgmt_record* record, uint64_t message) {
  record->host_word = kHostWord.Get(message);
  if (kValue.Get(message) != kVersions) {
    record->host_value = 0;
    set_state(record, ulx_mgmt_state::version_refused);
    return ULX_ST_NOT_SUPPORTED;
  }
  record->host_value = kHostValue.Get(message);
  record->cursor = 0;
  set_state(record, ulx_mgmt_state::announcing);
  return announce_next_word(record);
}

ULX_status start_endpoints(ulx_mgmt_record* record, uint64_t message) {
  const uint32_t first = kMapWordIndex.Get(message) * kEndpointsPerMapWord;
  for (uint32_t bit = 0; bit < kEndpointsPerMapWord; ++bit) {
    if ((message & base::Bit(bit)) != 0 && first + bit != ULX_EP_MANAGEMENT) {
      ulx_mbi_endpoint_notify(ULX_mbi_handle(record->route, first + bit));
    }
  }
  if (!kMapIsLast.Get(message)) {
    return announce_next_word(record);
  }
  set_state(record, ulx_mgmt_state::ready);
  return ULX_ST_OK;
}

ULX_status handle_message(ulx_mgmt_record* record, uint64_t message) {
  switch (type_of(message)) {
    case Type::kHello:
      ulx_power_request(ULX_POWER_ON);
      return ULX_ST_OK;
    case Type::kHelloReply:
      return accept_hello_reply(record, message);
    case Type::kEcho:
      return send(record, Type::kEchoReply, kValue.Get(message));
    case Type::kEchoReply:
      return ULX_ST_FAILED;
    case Type::kEndpointMap:
      return start_endpoints(record, message);
    default:
      return ULX_ST_NOT_SUPPORTED;
  }
}

int serve_messages(void* user) {
  auto* record = static_cast<ulx_mgmt_record*>(user);
  for (;;) {
    uint64_t message = 0;
    ULX_status status = ulx_mbi_endpoint_poll_msg(record->handle, &message);
    if (status == ULX_ST_EMPTY) {
      return 0;
    }
    if (ULX_ST_IS_ERROR(status)) {
      ULX_abort("MGMT st=%x", status);
    }
    status = handle_message(record, message);
    if (status != ULX_ST_OK) {
      ULX_abort("MGMT msg=0x%llx st=%x", static_cast<unsigned long long>(message), status);
    }
  }
}

// On the power thread.

void reconnect(ulx_mgmt_record* record) {
  const bool must_greet = record->state != ulx_mgmt_state::ready;
  if (ULX_ST_IS_SUCCESS(ulx_mbi_route_set_enabled(record->route, false))) {
    ulx_mbi_route_set_enabled(record->route, true);
  }
  ulx_mbi_endpoint_notify(record->handle);
  if (must_greet) {
    ULX_dev_control(route_of(record)->inbox, ULX_MAILBOX_DRAIN);
    record->state = ulx_mgmt_state::hello_sent;
    send(record, Type::kHello, kVersions);
    ulx_thread_wait_until(record, [record] { return record->state == ulx_mgmt_state::ready; });
  }
}

void disconnect(ulx_mgmt_record* record, uint32_t state) {
  record->state = ulx_mgmt_state::idle;
  record->host_word = 0;
  record->host_value = 0;
  record->ap_acknowledged = false;
  for (uint32_t number = 1; number <= route_of(record)->highest_endpoint; ++number) {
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

  ULX_workloop_item_init(&record->service, serve_messages, record);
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
  return send(record, Type::kPowerAcknowledge, code_of(state),
              state == ULX_POWER_ON ? ULX_MBI_WAIT_FOREVER : ULX_MBI_NO_WAIT);
}

ULX_status ULX_platform_ack_remote_power_state(uint32_t state, ulx_mgmt_record* record) {
  if (record == nullptr) {
    return ULX_ST_INVALID_PARAMETER;
  }
  const ULX_status status = send(record, Type::kApPower, code_of(state));
  if (state == ULX_POWER_ON) {
    record->ap_acknowledged = true;
    ulx_thread_wakeup(&record->ap_acknowledged);
  }
  return status;
}
