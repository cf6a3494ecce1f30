// The crash-log endpoint: gets a buffer from the host, announces finished logs, and writes one when
// the host asks.

#include "ulmex/corvo/platform.h"
#include "ulmex/crashlog/crashlog_state.h"
#include "ulmex/kernel/abort.h"
#include "ulmex/kernel/cache.h"
#include "ulmex/mbi/host_memory.h"
#include "ulmex/power/power.h"

namespace {

using namespace ulmex::crashlog;

struct {
  uint32_t handle = ULX_EP_CRASHLOG;
  uint64_t host_address = 0;  // of the host's buffer; 0 while the log is in the image's own
  ULX_mc_cookie cookie = nullptr;
} endpoint;

void ulx_crashlog_message_log(uint32_t type) {
  ulx_crashlog_dump(type, nullptr, "Message Log", nullptr);
}

bool ulx_crashlog_mbi_message(void*, uint64_t message) {
  switch (kCommand.Get(message)) {
    case kCommandCrash:
      ulx_crashlog_message_log(ULX_CRASH_HOST_MESSAGE);
      ulx_fatal_halt(ULX_STOP_CRASHLOG_REQUEST);
    case kCommandSnapshot:
      ulx_crashlog_message_log(ULX_CRASH_SNAPSHOT);
      return true;
    case kCommandClear:
      ulx_crashlog_clear();
      return true;
    default:
      return false;
  }
}

ULX_status send_buffer_word(uint64_t address, size_t size, uint32_t timeout) {
  return ULX_mbi_endpoint_send_msg(endpoint.handle, ulx_buffer_request_word(address, size),
                                   timeout);
}

ULX_status announce_own_buffer() {
  const std::span<std::byte> buffer = mCrashlogState.buffer;
  return send_buffer_word(ulx_host_address_of(buffer.data()), buffer.size(), ULX_MBI_WAIT_FOREVER);
}

ULX_status obtain_host_buffer() {
  uint64_t reply = 0;
  ULX_status status =
      send_buffer_word(0, ULX_platform_configuration.crashlog.requested_size, ULX_MBI_WAIT_FOREVER);
  if (status == ULX_ST_OK) {
    status = ULX_mbi_endpoint_receive_msg(endpoint.handle, &reply, ULX_MBI_WAIT_FOREVER);
  }
  const ULX_host_buffer grant = ulx_buffer_grant(reply);
  void* buffer = nullptr;
  if (status == ULX_ST_OK) {
    status = ulx_host_buffer_map(grant, ULX_MC_TRANSIENT, &buffer, &endpoint.cookie);
  }
  if (status == ULX_ST_OK) {
    status = ULX_mc_assume(endpoint.cookie);
  }
  if (status == ULX_ST_OK) {
    status = ulx_crashlog_set_buffer(buffer, grant.size);
  }
  if (status == ULX_ST_OK) {
    endpoint.host_address = grant.address;
  }
  return status;
}

void return_host_buffer() {
  ulx_crashlog_set_buffer(nullptr, 0);
  endpoint.host_address = 0;
  const ULX_status status = ULX_mc_unregister(endpoint.cookie);
  ULX_REQUIRE(ULX_ST_OK == status, status, 0);
  endpoint.cookie = ULX_MC_INVALID_COOKIE;
}

void ulx_crashlog_mbi_power_callback(void*, uint32_t from, uint32_t to) {
  const bool is_local = ULX_platform_configuration.crashlog.is_local;
  // A host that left the endpoint stopped would never answer, and the power thread must not wait
  // for it: the log then stays in the image's own buffer.
  if (to == ULX_POWER_ON && ulx_power_state_loses_buffers(from) &&
      ULX_ST_IS_SUCCESS(ULX_mbi_endpoint_is_enabled(endpoint.handle))) {
    const ULX_status status = is_local ? announce_own_buffer() : obtain_host_buffer();
    ULX_REQUIRE(status == ULX_ST_OK, status, 0);
  } else if (from == ULX_POWER_ON && ulx_power_state_loses_buffers(to) &&
             endpoint.host_address != 0) {
    return_host_buffer();
  }
}

}  // namespace

ULX_status ulx_crashlog_mbi_start(uint32_t route) {
  endpoint.handle = ULX_mbi_handle(route, ULX_EP_CRASHLOG);
  // The image's own buffer also catches a crash from before the host has granted one.
  ULX_status status = ULX_crashlog_init(nullptr, nullptr);
  if (ULX_ST_IS_SUCCESS(status)) {
    status = ULX_mbi_endpoint_attach(endpoint.handle, ulx_crashlog_mbi_message, nullptr);
  }
  if (ULX_ST_IS_SUCCESS(status)) {
    status = ULX_power_register_callback(ulx_crashlog_mbi_power_callback, nullptr);
  }
  // Where the image lies in physical memory, for the host to read what a log's addresses point at.
  if (ULX_ST_IS_SUCCESS(status)) {
    status = ULX_crashlog_register_handler(kMemoryMapSection.tag, kMemoryMapSection.version,
                                           ulx_crashlog_memory_map_section, nullptr);
  }
  return status;
}

ULX_status ulx_crashlog_mbi_complete(void* buffer, size_t length) {
  uint64_t address = endpoint.host_address;
  if (address != 0) {
    ULX_mc_release(endpoint.cookie, true);
    ULX_mc_assume(endpoint.cookie);
  } else {
    ULX_cache_clean(buffer, length);
    address = ulx_host_address_of(buffer);
  }
  // If the endpoint is not started, the log simply stays in its buffer.
  ULX_status status;
  do {
    status = send_buffer_word(address, length, ULX_MBI_NO_WAIT);
  } while (status == ULX_ST_FULL);
  return status;
}

[[gnu::weak]] ULX_status ULX_platform_crashlog_complete(void* buffer, size_t length) {
  return ulx_crashlog_mbi_complete(buffer, length);
}
