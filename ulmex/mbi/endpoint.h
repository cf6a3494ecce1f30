// Mailbox endpoints: numbered channels of 64-bit messages to and from the host.
//
// An endpoint's handle is its route's index << 16 | its number. Route 0 leads to the host, so there
// the number is the handle. Every call answers ULX_ST_NOT_FOUND for an endpoint that the image's
// table does not list. Timeouts are in microseconds.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ulmex/abi/mailbox.h"
#include "ulmex/kernel/status.h"

inline constexpr uint32_t ULX_MBI_HOST_ROUTE = 0;
inline constexpr uint32_t ULX_MBI_NO_WAIT = 0;
inline constexpr uint32_t ULX_MBI_WAIT_FOREVER = 0xFFFFFFFF;

constexpr uint32_t ULX_mbi_handle(uint32_t route, uint32_t endpoint) {
  return route << 16 | endpoint;
}

/// A row of an image's endpoint table.
struct ULX_mbi_endpoint_config {
  uint32_t number;
  const char* name;
  uint32_t queue_length;  // one more unread message than this stops the firmware
  uint8_t flag = 0;
};

/// Sees each message in interrupt context, and must not block. A message that it does not claim by
/// returning true goes to the endpoint's queue.
using ULX_mbi_receive_hook = bool (*)(void* user, uint64_t message);

ULX_status ULX_mbi_endpoint_attach(uint32_t handle, ULX_mbi_receive_hook hook, void* user);

/// Waits for the host to start the endpoint (else ULX_ST_NOT_READY), then for room in the outbox
/// (else ULX_ST_FULL or ULX_ST_TIMEOUT). An interrupt handler may use it with ULX_MBI_NO_WAIT.
ULX_status ULX_mbi_endpoint_send_msg(uint32_t handle, uint64_t message, uint32_t timeout);

/// Takes the oldest queued message; ULX_ST_EMPTY if there is none and it may not wait.
ULX_status ULX_mbi_endpoint_receive_msg(uint32_t handle, uint64_t* message, uint32_t timeout);

inline ULX_status ulx_mbi_endpoint_poll_msg(uint32_t handle, uint64_t* message) {
  return ULX_mbi_endpoint_receive_msg(handle, message, ULX_MBI_NO_WAIT);
}

/// ULX_ST_OK once the host has started the endpoint, and ULX_ST_NOT_READY in every other case.
ULX_status ULX_mbi_endpoint_is_enabled(uint32_t handle);

/// Start and stop an endpoint, and wake those who wait to send. Safe in an interrupt handler.
ULX_status ulx_mbi_endpoint_notify(uint32_t handle);
ULX_status ulx_mbi_endpoint_stop(uint32_t handle);

/// Keeps the route's last `capacity` messages for the crash log.
ULX_status ULX_mbi_log_create(uint32_t route, uint32_t capacity);

/// For a loop that must never block in a send. When the host's outbox is full, returns false and
/// has `on_room` called once, in interrupt context, after it has drained.
bool ULX_mbi_outbox_has_room(void (*on_room)());

/// A stretch of memory as the host addresses it.
struct ULX_host_buffer {
  uint64_t address;
  size_t size;
};

/// Names a buffer to the host or, with an address of 0, asks for one. The size is rounded up.
uint64_t ulx_buffer_request_word(uint64_t address, size_t size);

/// Reads the host's answer. A word that names no unit grants 0 bytes.
ULX_host_buffer ulx_buffer_grant(uint64_t message);
