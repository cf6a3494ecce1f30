// The management endpoint's messages: those that the receive hook takes in interrupt context, and
// the greeting, endpoint map and echoes that the work item answers.

#include "ulmex/kernel/debug.h"
#include "ulmex/mbi/management_internal.h"
#include "ulmex/power/power_object.h"

namespace {

using namespace ulmex::management;
using ulmex::kMessageType;

Type type_of(uint64_t message) { return static_cast<Type>(kMessageType.Get(message)); }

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

// On the work loop: the greeting and echoes.

ULX_status announce_next_word(ulx_mgmt_record* record) {
  ulx_mbi_route* route = ulx_mgmt_route(record);
  const uint32_t last = route->highest_endpoint / kEndpointsPerMapWord;
  uint32_t word = record->cursor < last ? record->cursor : last;
  while (word < last && ulx_mbi_route_endpoint_map(route, word) == 0) {
    ++word;
  }
  record->cursor = word + 1;
  return ulx_mgmt_send(
      record, Type::kEndpointMap,
      kMapWordIndex(word) | kMapIsLast(word == last) | ulx_mbi_route_endpoint_map(route, word));
}

ULX_status accept_hello_reply(ulx_mgmt_record* record, uint64_t message) {
  record->host_word = kHostWord.Get(message);
  if (kValue.Get(message) != kVersions) {
    record->host_value = 0;
    ulx_mgmt_set_state(record, ulx_mgmt_state::version_refused);
    return ULX_ST_NOT_SUPPORTED;
  }
  record->host_value = kHostValue.Get(message);
  record->cursor = 0;
  ulx_mgmt_set_state(record, ulx_mgmt_state::announcing);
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
  ulx_mgmt_set_state(record, ulx_mgmt_state::ready);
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
      return ulx_mgmt_send(record, Type::kEchoReply, kValue.Get(message));
    case Type::kEchoReply:
      return ULX_ST_FAILED;
    case Type::kEndpointMap:
      return start_endpoints(record, message);
    default:
      return ULX_ST_NOT_SUPPORTED;
  }
}

}  // namespace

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

int ulx_mgmt_serve_messages(void* user) {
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
