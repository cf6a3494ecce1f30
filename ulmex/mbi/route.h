// A route: a pair of mailboxes and the endpoints on it. For the kernel's own services.
#pragma once

#include <cstdint>
#include <span>

#include "ulmex/abi/crashlog.h"
#include "ulmex/corvo/mailbox.h"
#include "ulmex/kernel/fifo.h"
#include "ulmex/mbi/endpoint.h"

inline constexpr uint32_t _mbi_routes = 8;

struct ulx_mbi_endpoint {
  const char* name = nullptr;  // null where the image has no such endpoint
  uint8_t flag = 0;
  bool started = false;  // senders wait on the record until it is, and is not held
  bool held = false;
  bool overflowed = false;
  ULX_queue queue = {};
  ULX_mbi_receive_hook hook = nullptr;
  void* user = nullptr;
};

/// The route's last messages.
struct ulx_mbi_history {
  uint32_t count = 0;  // of all that were ever recorded
  std::span<ulmex::crashlog::MailboxMessage> entries = {};
};

inline constexpr uint32_t ULX_MBI_ROUTE_ENABLED = base::Bit(0);
inline constexpr uint32_t ULX_MBI_ROUTE_SAW_UNKNOWN_ENDPOINT = base::Bit(30);

struct ulx_mbi_route {
  uint32_t flags = 0;
  ULX_dev_mailbox128* outbox = nullptr;
  ULX_dev_mailbox128* inbox = nullptr;
  uint32_t kind = 0;
  uint32_t highest_endpoint = 0;
  std::span<ulx_mbi_endpoint> endpoints = {};  // without the numbers that never exist
  ulx_mbi_history history = {};
};

extern ulx_mbi_route* _ulx_mbi_routes_array[_mbi_routes];

/// ULX_ST_NOT_FOUND for an index beyond the table, ULX_ST_NO_THREAD for an empty place in it.
ULX_status ulx_mbi_route_find(uint32_t index, ulx_mbi_route** route);

ULX_status ulx_mbi_route_create(uint32_t index, ULX_dev_mailbox128* inbox,
                                ULX_dev_mailbox128* outbox,
                                std::span<const ULX_mbi_endpoint_config> endpoints);
void ulx_mbi_route_destroy(ulx_mbi_route* route);

/// Starts or stops both mailboxes, and with them the delivery of messages.
ULX_status ulx_mbi_route_set_enabled(uint32_t index, bool on);

/// Null if there is no such endpoint.
ulx_mbi_endpoint* ulx_mbi_route_get_endpoint(ulx_mbi_route* route, uint32_t number);

/// A bit for each endpoint that exists among the 32 from `32 * word` on.
uint32_t ulx_mbi_route_endpoint_map(ulx_mbi_route* route, uint32_t word);

/// Puts one message into the outbox, whatever the state of its endpoint.
ULX_status ulx_mbi_route_send(ulx_mbi_route* route, uint32_t endpoint, uint64_t message,
                              uint32_t timeout);
