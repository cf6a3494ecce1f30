// The management endpoint: greets the host on every wake, lets it start the other endpoints, and
// passes its power requests to the power thread.
#pragma once

#include <cstdint>

#include "ulmex/kernel/status.h"
#include "ulmex/kernel/workloop.h"

enum class ulx_mgmt_state : uint32_t {
  idle = 1,
  hello_sent = 2,
  announcing = 3,
  ready = 4,
  unmanaged = 5,  // power changes leave it alone
  version_refused = 0x1000,
};

/// One for each route that has a management endpoint.
struct ulx_mgmt_record {
  ulx_mgmt_state state;
  uint32_t route;
  uint32_t handle;
  uint32_t host_word;  // from the hello reply
  uint32_t host_value;
  uint32_t power_state;
  ULX_workitem service;
  bool ap_acknowledged;  // the AP is on, and the services that follow it run
  uint32_t cursor;       // the next word of the endpoint map to announce
  ulx_mgmt_record* next;
};

/// Part of platform start.
ULX_status ulx_mgmt_start(uint32_t route, ULX_workloop* loop);

/// Null in an image without a management endpoint.
ulx_mgmt_record* ulx_mgmt_host_record();

/// Blocks until the host has reported itself on and the kernel's services have started.
ULX_status ULX_mgmt_wait_for_services();

/// Tell the host that this processor, or the AP, is now taken to be in `state`.
ULX_status ULX_platform_ack_local_power_state(uint32_t state);
ULX_status ULX_platform_ack_remote_power_state(uint32_t state, ulx_mgmt_record* record);
