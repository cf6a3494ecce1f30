// The syslog device. Lines collect in a local ring until both this processor and the host are on;
// from then on they go into the shared ring, and each is announced by its index.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "ulmex/corvo/platform.h"
#include "ulmex/kernel/debug.h"
#include "ulmex/kernel/heap.h"
#include "ulmex/kernel/thread.h"
#include "ulmex/mbi/context.h"
#include "ulmex/mbi/host_memory.h"
#include "ulmex/mbi/service.h"
#include "ulmex/power/power.h"
#include "ulmex/syslog/entry_ring.h"
#include "ulmex/syslog/syslog.h"

namespace {

using namespace ulmex::syslog;
using ulmex::kMessageClass;
using ulmex::kMessageType;

constexpr uint32_t kUnknownCommandLevel = 22;

/// Waiters sleep on the record's address.
struct dev_syslog_mbi : ULX_device {
  ULX_lock lock = {};
  ulx_syslog_ring local_db = {};
  ulx_syslog_ring remote_db = {};
  ulx_syslog_ring* active = nullptr;  // the one that the host reads
  ULX_mc_cookie local_cookie = nullptr;
  ULX_mc_cookie remote_cookie = nullptr;
  bool is_remote_awake = false;  // entries are being announced
  bool announced = false;        // the host knows the ring
  uint32_t host_level = 0;       // the host's settings, which are only kept
  uint32_t host_mask = 0;
  uint32_t handle = ULX_EP_SYSLOG;
  ULX_workitem service = {};

  bool owns_ring() const { return active == &local_db; }
  ulx_syslog_ring* current() { return is_remote_awake ? active : &local_db; }
};

dev_syslog_mbi* as_syslog(void* device) { return static_cast<dev_syslog_mbi*>(device); }

ULX_status send(const dev_syslog_mbi* instance, uint64_t message,
                uint32_t timeout = ULX_MBI_WAIT_FOREVER) {
  return ULX_mbi_endpoint_send_msg(instance->handle, message, timeout);
}

void release_entry(dev_syslog_mbi* instance, uint32_t index) {
  ULX_interrupt_guard masked;
  instance->active->release(index);
}

ULX_status announce_entry(dev_syslog_mbi* instance, uint32_t index, uint32_t timeout) {
  const ULX_status status = send(instance, kMessageType(Type::kEntryReady) | index, timeout);
  if (ULX_ST_IS_ERROR(status)) {
    release_entry(instance, index);  // or the ring would stall on it
  }
  return status;
}

/// The host's releases are served on the work loop, so whoever holds that up cannot wait for them.
bool may_wait_for_host(const dev_syslog_mbi* instance) {
  return ulx_context_may_block() && instance->service.loop != nullptr &&
         ULX_lock_owner(&instance->service.loop->lock) != _ulx_thread_get_current_thread_pointer();
}

ULX_status flush(dev_syslog_mbi* instance) {
  if (!may_wait_for_host(instance)) {
    return ULX_ST_BUSY;
  }
  ulx_thread_wait_until(
      instance, [instance] { return !instance->is_remote_awake || instance->active->empty(); });
  return ULX_ST_OK;
}

// Writing.

void write_tag(EntryHeader* entry, std::string_view file, uint32_t line) {
  char suffix[sizeof entry->tag];
  const size_t suffix_length = std::snprintf(suffix, sizeof suffix, ":%u", line);
  const size_t kept = std::min(file.size(), sizeof entry->tag - 1 - suffix_length);
  std::memset(entry->tag, 0, sizeof entry->tag);
  std::memcpy(std::copy(file.end() - kept, file.end(), entry->tag), suffix, suffix_length);
}

struct log_line {
  uint32_t type;
  const char* file;
  uint32_t line;
  const char* format;
};

/// The caller has the ring to itself.
ULX_status append(dev_syslog_mbi* instance, const log_line& line, va_list arguments,
                  uint32_t timeout) {
  ulx_syslog_ring* ring = instance->current();
  if (ring->full()) {
    return ULX_ST_FULL;
  }
  const uint32_t index = ring->write_index;
  EntryHeader* entry = ring->entry(index);
  write_tag(entry, line.file != nullptr ? line.file : "", line.line);
  const int length =
      std::vsnprintf(reinterpret_cast<char*>(entry + 1), ring->text_size, line.format, arguments);
  entry->reserved = 0;
  entry->type = line.type | kTextWasCut(length >= static_cast<int>(ring->text_size));
  ULX_cache_clean(entry, ring->entry_size());
  ring->write_index = ring->after(index);
  return instance->is_remote_awake ? announce_entry(instance, index, timeout) : ULX_ST_OK;
}

ULX_status syslog_write(ULX_device* device, uint32_t type, const char* file, uint32_t line,
                        const char* format, va_list arguments) {
  dev_syslog_mbi* instance = as_syslog(device);
  const log_line text{type, file, line, format};
  if (instance->active == nullptr || ULX_mbi_endpoint_is_enabled(instance->handle) != ULX_ST_OK) {
    return ULX_ST_NOT_READY;
  }
  if (!ulx_context_may_block()) {
    ULX_interrupt_guard masked;
    return ULX_lock_owner(&instance->lock) == nullptr
               ? append(instance, text, arguments, ULX_MBI_NO_WAIT)
               : ULX_ST_BUSY;
  }
  const bool patient = !kNeverWait.Get(type);
  const bool may_wait = patient && may_wait_for_host(instance);
  const auto can_go_on = [instance] {
    return !instance->is_remote_awake || !instance->active->full();
  };
  for (;;) {
    // Without the lock, so that the work loop is never stuck behind a writer that waits for it.
    if (may_wait) {
      ulx_thread_wait_until(instance, can_go_on);
    }
    ULX_lock_guard locked(&instance->lock);
    if (!may_wait || can_go_on()) {
      return append(instance, text, arguments, patient ? ULX_MBI_WAIT_FOREVER : ULX_MBI_NO_WAIT);
    }
  }
}

// The host's messages.

void accept_grant(dev_syslog_mbi* instance, uint64_t message) {
  ulx_syslog_ring* ring = &instance->remote_db;
  const ULX_host_buffer buffer{ulmex::buffer_word::kAddress.Get(message), ring->byte_size()};
  void* memory = nullptr;
  if (ring->memory != nullptr || instance->owns_ring() ||
      ULX_ST_IS_ERROR(
          ulx_host_buffer_map(buffer, ULX_MC_TRANSIENT, &memory, &instance->remote_cookie))) {
    return;
  }
  ULX_mc_assume(instance->remote_cookie);
  ulx_syslog_ring granted = *ring;
  granted.memory = static_cast<std::byte*>(memory);
  granted.reset();
  ULX_interrupt_guard masked;
  *ring = granted;
}

void ulx_syslog_unknown_command(uint32_t command) {
  if constexpr (kUlmexConfig.debug_assertions) {
    ULX_LOG(kUnknownCommandLevel, "syslogd: Unknown command received: %u", command);
  }
}

int serve_messages(void* device) {
  dev_syslog_mbi* instance = as_syslog(device);
  for (uint64_t message; ulx_mbi_endpoint_poll_msg(instance->handle, &message) == ULX_ST_OK;) {
    switch (static_cast<HostClass>(kMessageClass.Get(message))) {
      case HostClass::kGrant:
        accept_grant(instance, message);
        break;
      case HostClass::kEntryRead:
        if (instance->active->memory != nullptr &&
            kEntryIndex.Get(message) < instance->active->count) {
          release_entry(instance, kEntryIndex.Get(message));
        }
        break;
      case HostClass::kSettings:
        instance->host_level = kSettingsLevel.Get(message);
        instance->host_mask = kSettingsMask.Get(message);
        break;
      default:
        ulx_syslog_unknown_command(kMessageClass.Get(message));
    }
    ulx_thread_wakeup(instance);
  }
  return 0;
}

// Power changes.

void announce_ring(dev_syslog_mbi* instance) {
  const ulx_syslog_ring* ring = instance->active;
  send(instance,
       kMessageType(Type::kGeometry) | kEntryCount(ring->count) | kTextSize(ring->text_size));
  const size_t size = base::AlignUp(ring->byte_size(), ULX_PAGE_SIZE);
  if (instance->owns_ring()) {
    send(instance, ulx_buffer_request_word(ulx_host_address_of(ring->memory), size));
  } else if (ring->memory == nullptr) {
    send(instance, ulx_buffer_request_word(0, size));
    ulx_thread_wait_until(instance, [ring] { return ring->memory != nullptr; });
  }
  instance->announced = true;
}

void move_local_entries(dev_syslog_mbi* instance) {
  ulx_syslog_ring& local = instance->local_db;
  ulx_syslog_ring& remote = instance->remote_db;
  ULX_ASSERT_TEXT(local.count <= remote.count,
                  "instance->max_local_entries <= instance->max_remote_entries");
  ULX_ASSERT_TEXT(remote.write_index == 0, "0 == instance->remote_db.wrptr");
  remote.write_index = std::min(local.write_index, remote.count - 1);
  std::memcpy(remote.memory, local.memory, remote.write_index * remote.entry_size());
  ULX_cache_clean(remote.memory, remote.byte_size());
  local.reset();
}

void start_sending(dev_syslog_mbi* instance) {
  if (instance->remote_db.memory != nullptr) {
    instance->remote_db.reset();
  }
  if (!instance->announced) {
    announce_ring(instance);
  }
  ULX_lock_guard locked(&instance->lock);
  ULX_ASSERT(false == instance->is_remote_awake);
  if (!instance->owns_ring()) {
    move_local_entries(instance);
  }
  const ulx_syslog_ring* ring = instance->active;
  for (uint32_t index = ring->read_index; index != ring->write_index; index = ring->after(index)) {
    announce_entry(instance, index, ULX_MBI_WAIT_FOREVER);
  }
  instance->is_remote_awake = true;
}

void stop_sending(dev_syslog_mbi* instance) {
  uint32_t end;
  {
    ULX_lock_guard locked(&instance->lock);
    instance->is_remote_awake = false;
    end = instance->active->write_index;
  }
  ulx_thread_wakeup(instance);
  ulx_thread_wait_until(instance, [&] { return instance->active->read_index == end; });
  if (!instance->owns_ring()) {
    ULX_cache_clean(instance->remote_db.memory, instance->remote_db.byte_size());
  }
}

void forget_ring(dev_syslog_mbi* instance) {
  ULX_workloop_guard no_service(instance->service.loop);
  instance->announced = false;
  instance->remote_db.memory = nullptr;
  ulx_host_buffer_unmap(&instance->remote_cookie);
}

/// Follows this processor and the AP alike, since sending takes both.
void syslog_power_callback(void* device, uint32_t from, uint32_t to) {
  dev_syslog_mbi* instance = as_syslog(device);
  if (from == ULX_POWER_NAP || to == ULX_POWER_NAP) {
    return;
  }
  if (to < from) {
    if (instance->is_remote_awake) {
      stop_sending(instance);
    }
    if (ulx_power_state_loses_buffers(to)) {
      forget_ring(instance);
    }
  } else if (to == ULX_POWER_ON && ulx_power_entering_state() == ULX_POWER_ON &&
             ulx_power_local_state() == ULX_POWER_ON && !instance->is_remote_awake &&
             ULX_ST_IS_SUCCESS(ULX_mbi_endpoint_is_enabled(instance->handle))) {
    // A host that left the endpoint stopped reads no log, and would never answer the request
    // for its ring: the power thread must not wait for it.
    start_sending(instance);
  }
}

// Start.

ULX_status create_local_ring(dev_syslog_mbi* instance, const ULX_syslog_config& config) {
  ulx_syslog_ring& ring = instance->local_db;
  ring = {.count = config.local_entries, .text_size = config.text_size};
  size_t size = ring.byte_size();
  void* memory = nullptr;
  if (!config.own_ring) {
    memory = ulx_malloc(size);
  } else if (size = base::AlignUp(size, ULX_PAGE_SIZE); config.static_ring.empty()) {
    memory = ulx_aligned_alloc(ULX_PAGE_SIZE, size);
  } else if (config.static_ring.size() >= size) {
    memory = config.static_ring.data();
  } else {
    return ULX_ST_BUFFER_TOO_SMALL;
  }
  if (memory == nullptr) {
    return ULX_ST_NO_MEMORY;
  }
  ring.memory = static_cast<std::byte*>(memory);
  ring.reset();
  return ulx_mc_map_range(memory, size, &instance->local_cookie, ULX_MC_CACHED);
}

ULX_status start(dev_syslog_mbi* instance, uint32_t route, ULX_workloop* loop) {
  const ULX_syslog_config& config = ULX_platform_configuration.syslog;
  if (config.text_size % sizeof(uint32_t) != 0 || config.local_entries == 0 ||
      config.host_entries == 0) {
    return ULX_ST_INVALID_PARAMETER;
  }
  ULX_status status = create_local_ring(instance, config);
  if (ULX_ST_IS_ERROR(status)) {
    return status;
  }
  instance->remote_db = {.count = config.host_entries, .text_size = config.text_size};
  instance->active = config.own_ring ? &instance->local_db : &instance->remote_db;
  instance->handle = ULX_mbi_handle(route, ULX_EP_SYSLOG);
  status = ulx_mbi_serve_endpoint(instance->handle,
                                  loop != nullptr ? loop : ULX_platform_endpoint_workloop(),
                                  &instance->service, serve_messages, instance);
  if (ULX_ST_IS_SUCCESS(status)) {
    status = ULX_power_register_callback(syslog_power_callback, instance);
  }
  if (ULX_ST_IS_SUCCESS(status)) {
    status = ULX_power_add_callback(syslog_power_callback, instance);
  }
  return status;
}

ULX_status syslog_control(ULX_device* device, uint32_t operation, uintptr_t argument, void* out) {
  switch (operation) {
    case ULX_DEV_INIT:
      return start(as_syslog(device), argument, static_cast<ULX_workloop*>(out));
    case ULX_SYSLOG_FLUSH:
      return flush(as_syslog(device));
    default:
      return ulx_dev_control_default<ULX_syslog_methods>(device, operation, argument, out);
  }
}

ULX_METHOD_TABLE ULX_syslog_methods ULX_dev_syslog_mbi_dispatch{
    .common = {.control = syslog_control},
    .write = syslog_write,
};

constinit dev_syslog_mbi syslog_device{{&ULX_dev_syslog_mbi_dispatch.common}};

}  // namespace

constinit ULX_device* const ULX_dev_syslog_mbi = &syslog_device;
