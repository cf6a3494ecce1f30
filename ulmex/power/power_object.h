// The record behind power.h, shared by the power thread and the management endpoint.
#pragma once

#include <cstdint>

#include "ulmex/kernel/lock.h"
#include "ulmex/power/power.h"

struct ULX_thread;
struct ulx_mgmt_record;

struct ulx_power_entry {
  ULX_power_callback callback = nullptr;
  void* user = nullptr;
};

inline constexpr uint32_t ULX_POWER_NO_ENTRY = 0xFFFFFFFF;

/// Place 0 is kept for the primary callback and the last place for one that must come after all
/// the others; the rest follow place 0 in the order of registration. Every place is walked, and
/// empty ones are skipped. Changed under the power lock.
struct ulx_power_table {
  ulx_power_entry* entries = nullptr;
  uint32_t calling = ULX_POWER_NO_ENTRY;  // shows a debugger which callback is stuck
  uint32_t count = 0;                     // without the two kept places
  uint32_t capacity = 0;

  uint32_t places() const { return entries != nullptr ? capacity : 0; }
};

/// Makes room for more than `needed` places; what stood in the last place moves to the new last.
/// False when memory has run out.
bool ulx_power_table_grow(ulx_power_table* table, uint32_t needed);

/// Calls the entries from `first_place` up to the last place.
void ulx_power_call_upwards(ulx_power_table* table, uint32_t from, uint32_t to,
                            uint32_t first_place = 0);

struct ulx_power_client {
  uint32_t current = ULX_POWER_OFF;
  uint32_t requested = ULX_POWER_OFF;
  ulx_power_table callbacks = {};
  ulx_power_entry own = {};
  ulx_mgmt_record* reporter = nullptr;
};

/// One for each mailbox route. Requests arrive in interrupt context, where none could be allocated.
inline constexpr uint32_t ULX_POWER_CLIENTS = 8;

/// The power thread waits on this record's address, and every change wakes it.
struct ulx_power_object {
  uint32_t holds = 1;
  ULX_lock lock = {};
  uint32_t current = ULX_POWER_OFF;
  uint32_t requested = ULX_POWER_OFF;
  uint32_t entering = ULX_POWER_OFF;
  ulx_power_table callbacks = {};
  uint32_t pending_clients = 0;  // a bit for each
  ulx_power_client clients[ULX_POWER_CLIENTS] = {};
  uint32_t idle_nesting = 0;
  ULX_thread* thread = nullptr;
};
extern ulx_power_object _ulx_power;

/// Null beyond the table.
ulx_power_client* ulx_power_client_record(uint32_t client);

/// Records a client's new state for the power thread. Reporting the same state twice stops the
/// firmware. For interrupt context.
void ulx_power_client_request(uint32_t client, uint32_t state, ulx_mgmt_record* reporter);

void ulx_power_set_pending(ulx_power_object* power, uint32_t client, bool pending);

/// The body of the thread "power".
[[noreturn]] void ulx_power_thread(void* power_object);
