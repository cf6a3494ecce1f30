// The power object's bookkeeping. The thread that acts on it is in power_thread.cpp.

#include "ulmex/power/power.h"

#include <algorithm>

#include "ulmex/kernel/abort.h"
#include "ulmex/kernel/cpu.h"
#include "ulmex/kernel/debug.h"
#include "ulmex/kernel/heap.h"
#include "ulmex/kernel/interrupt.h"
#include "ulmex/kernel/scheduler.h"
#include "ulmex/kernel/thread.h"
#include "ulmex/power/power_object.h"

constinit ulx_power_object _ulx_power;
constinit ULX_power_settings ULX_power_config;

namespace {

constexpr uint32_t kTableGrowth = 10;

/// States up to here lose the core's registers even on a core that has retention.
constexpr uint32_t kLastDeepState = 9;

ULX_status append(ulx_power_table* table, ULX_power_callback callback, void* user) {
  if (callback == nullptr) {
    return ULX_ST_INVALID_PARAMETER;
  }
  ULX_lock_guard locked(&_ulx_power.lock);
  // One more for the kept last place, which stays behind every new entry.
  if (!ulx_power_table_grow(table, table->count + 2)) {
    return ULX_ST_NO_MEMORY;
  }
  table->entries[++table->count] = {callback, user};
  return ULX_ST_OK;
}

}  // namespace

bool ulx_power_table_grow(ulx_power_table* table, uint32_t needed) {
  if (table->capacity > needed) {
    return true;
  }
  const uint32_t old_capacity = table->capacity;
  const uint32_t capacity = needed + kTableGrowth;
  auto* entries = static_cast<ulx_power_entry*>(
      ulx_realloc(table->entries, capacity * sizeof(ulx_power_entry)));
  ULX_ASSERT_TEXT(entries != nullptr, "NULL != handlers->callbacks");
  if (entries == nullptr) {
    return false;
  }
  std::fill(entries + old_capacity, entries + capacity, ulx_power_entry{});
  if (old_capacity != 0) {
    std::swap(entries[old_capacity - 1], entries[capacity - 1]);
  }
  table->entries = entries;
  table->capacity = capacity;
  return true;
}

ULX_status ULX_power_register_callback(ULX_power_callback callback, void* user) {
  return append(&_ulx_power.callbacks, callback, user);
}

ULX_status ULX_power_add_callback(ULX_power_callback callback, void* user) {
  return append(&_ulx_power.clients[ULX_POWER_CLIENT_AP].callbacks, callback, user);
}

ULX_status ULX_power_register_primary_callback(ULX_power_callback callback, void* user) {
  if (callback == nullptr) {
    return ULX_ST_INVALID_PARAMETER;
  }
  ULX_lock_guard locked(&_ulx_power.lock);
  ulx_power_table* table = &_ulx_power.callbacks;
  if (!ulx_power_table_grow(table, 1)) {
    return ULX_ST_NO_MEMORY;
  }
  if (table->entries[0].callback != nullptr) {
    return ULX_ST_IN_USE;
  }
  table->entries[0] = {callback, user};
  return ULX_ST_OK;
}

ulx_power_client* ulx_power_client_record(uint32_t client) {
  return client < ULX_POWER_CLIENTS ? &_ulx_power.clients[client] : nullptr;
}

ULX_status ulx_power_set_client_callback(uint32_t client, ULX_power_callback callback, void* user) {
  ulx_power_client* record = ulx_power_client_record(client);
  if (record == nullptr) {
    return ULX_ST_NOT_FOUND;
  }
  // Not under the power lock: the power thread may hold that while it waits for the caller.
  ULX_interrupt_guard masked;
  record->own = {callback, user};
  return ULX_ST_OK;
}

void ulx_power_set_pending(ulx_power_object* power, uint32_t client, bool pending) {
  if (pending) {
    __atomic_fetch_or(&power->pending_clients, 1u << client, __ATOMIC_SEQ_CST);
  } else {
    __atomic_fetch_and(&power->pending_clients, ~(1u << client), __ATOMIC_SEQ_CST);
  }
}

void ulx_power_client_request(uint32_t client, uint32_t state, ulx_mgmt_record* reporter) {
  ulx_power_client* record = ulx_power_client_record(client);
  if (state == record->requested) {
    ULX_abort("Invalid AP power: %d\n", state);
  }
  record->requested = state;
  record->reporter = reporter;
  ulx_power_set_pending(&_ulx_power, client, true);
  // The host is waiting, so the change must not wait for the processor to fall idle.
  if (_ulx_power.thread != nullptr) {
    ulx_thread_set_priority(_ulx_power.thread, ULX_THREAD_PRIORITY_URGENT);
  }
  ulx_thread_wakeup(&_ulx_power);
}

void ULX_power_hold(bool take) {
  uint32_t holds = __atomic_load_n(&_ulx_power.holds, __ATOMIC_RELAXED);
  uint32_t next;
  do {
    next = take ? holds + 1 : std::max(holds, 1u) - 1;
  } while (!__atomic_compare_exchange_n(&_ulx_power.holds, &holds, next, true, __ATOMIC_SEQ_CST,
                                        __ATOMIC_RELAXED));
  if (next == 0) {
    ulx_thread_wakeup(&_ulx_power);
  }
}

uint32_t ULX_power_hold_count() { return __atomic_load_n(&_ulx_power.holds, __ATOMIC_RELAXED); }

void ulx_power_request(uint32_t state) {
  if (__atomic_exchange_n(&_ulx_power.requested, state, __ATOMIC_SEQ_CST) != state) {
    ulx_thread_wakeup(&_ulx_power);
  }
}

uint32_t ulx_power_current_state() { return _ulx_power.current; }

uint32_t ulx_power_entering_state() { return _ulx_power.entering; }

uint32_t ulx_power_local_state() { return _ulx_power.clients[ULX_POWER_CLIENT_AP].current; }

bool ulx_power_state_is_retained(uint32_t state) {
  return ulx_power_state_is_retained_by(state, ulx_arch_has_retention());
}

bool ulx_power_state_is_retained_by(uint32_t state, bool core_retains) {
  if (state >= ULX_POWER_QUIESCED) {
    return true;
  }
  if (state <= kLastDeepState) {
    return core_retains && _ulx_power.entering == ULX_POWER_NAP;
  }
  return core_retains || ULX_power_config.idle_mode == ULX_idle_mode::plain_wait;
}
