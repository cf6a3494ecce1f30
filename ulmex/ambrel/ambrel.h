// The Ambrel trace: fixed-size event records in a ring that the host reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "ulmex/abi/ambrel.h"
#include "ulmex/kernel/device.h"
#include "ulmex/kernel/mc.h"
#include "ulmex/kernel/workloop.h"
#include "ulmex/mbi/endpoint.h"

/// From recording: the filter rejected the event. From ULX_DEV_NOTIFY: nothing more was done.
inline constexpr ULX_status ULX_AMBREL_SKIPPED = 2;

struct ULX_ambrel_state {
  bool recording = false;
  uint32_t entries = 0;
  uint32_t read_index = 0;  // as far as the host has acknowledged
  uint32_t write_index = 0;
  uint32_t time_type = 0;
  ulmex::ambrel::Record* ring = nullptr;
  uint8_t* filter = nullptr;  // null admits everything
  uint32_t marker_code = 0;   // unless 0, takes the last free slot, so that the host sees the loss
  std::span<ulmex::ambrel::Record> local_ring = {};  // used while the host is not recording
  uint32_t local_index = 0;
  uint32_t threshold = 0;  // the host is told when no more slots than this are free
  ULX_device* device = nullptr;
  ULX_device* timebase = nullptr;  // null for the system's
};
extern ULX_ambrel_state ulx_ambrel;

/// The device that talks to the host about the ring. ULX_DEV_INIT takes the ULX_ambrel_state.
struct ULX_dev_ambrel_mbi : ULX_device {
  bool own_buffers = false;                 // the image supplies ring and filter, not the host
  std::span<std::byte> ring_memory = {};    // for that; empty to allocate
  std::span<std::byte> filter_memory = {};  // likewise
  ULX_workloop* loop = nullptr;             // null for the endpoints' own
  uint32_t endpoint = ULX_EP_AMBREL;
  bool no_remote_memory = false;

  bool notification_pending = false;
  bool awaiting_acknowledgement = false;
  bool suspended = false;
  uint32_t reported_time_type = 0;
  ULX_ambrel_state* state = nullptr;
  ULX_mc_cookie ring_cookie = nullptr;
  ULX_mc_cookie filter_cookie = nullptr;
  ULX_workitem service = {};
};
extern ULX_dev_ambrel_mbi ULX_dev_ambrel_mbi_0;

/// Sets the trace up for `count` records, after platform start. The device is optional.
ULX_status ULX_ambrel_init(uint32_t count, ULX_device* device);

/// Passed on to the host, which alone knows its meaning.
ULX_status ULX_ambrel_set_time_type(uint32_t type);

/// Records an event with its first `count` arguments. Never blocks; any context. ULX_ST_FULL if the
/// ring had no room, ULX_ST_NOT_READY while recording is off, ULX_ST_NO_THREAD without a ring.
ULX_status _ulx_ambrel_record(uint32_t code, uint32_t count = 0, uint32_t first = 0,
                              uint32_t second = 0, uint32_t third = 0, uint32_t fourth = 0);
