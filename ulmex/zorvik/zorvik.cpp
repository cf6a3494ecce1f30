#include "ulmex/zorvik/zorvik.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "ulmex/kernel/heap.h"
#include "ulmex/kernel/scheduler.h"
#include "ulmex/kernel/timebase.h"
#include "ulmex/kernel/workloop.h"
#include "ulmex/mbi/host_memory.h"
#include "ulmex/power/power.h"

namespace {

using namespace ulmex::zorvik;
using ulmex::kMessageClass;
using ulmex::kMessageType;

/// The host can write to the shared buffer, so what the image acts on is kept here as well.
struct group_record {
  uint64_t key;
  uint32_t kind;
  uint32_t channels;
  ULX_zorvik_routine routine;
  void* user;
  GroupHeader* header;
  ulx_tailq_link<group_record> link = {};

  template <typename Entry>
  Entry& entry(uint32_t channel) const {
    return reinterpret_cast<Entry*>(header + 1)[channel];
  }
};

struct {
  uint32_t handle = ULX_EP_ZORVIK;
  bool own_buffer = false;
  bool ready = false;  // there is a buffer, even if of no size
  std::span<std::byte> buffer = {};
  size_t fill = 0;
  ULX_mc_cookie cookie = nullptr;
  ulx_tailq<group_record, &group_record::link> groups = {};
  bool acknowledged = false;
  ULX_host_buffer grant = {};
  ULX_semaphore granted = {};
  ULX_lock lock = {};
  ULX_workitem service = {};
} reporting;

BufferHeader* buffer_header() { return reinterpret_cast<BufferHeader*>(reporting.buffer.data()); }

bool has_header() { return reporting.buffer.size() >= sizeof(BufferHeader); }

ULX_status send(uint64_t message) {
  return ULX_mbi_endpoint_send_msg(reporting.handle, message, ULX_MBI_WAIT_FOREVER);
}

void fill_values(const group_record& group) {
  for (uint32_t channel = 0; channel < group.channels && group.routine != nullptr; ++channel) {
    uint64_t second_value = 0;
    const uint64_t value = group.routine(group.user, channel, &second_value);
    if (group.kind == ULX_ZORVIK_STATE_SET) {
      group.entry<StateEntry>(channel).value = value;
      group.entry<StateEntry>(channel).second_value = second_value;
    } else if (group.kind == ULX_ZORVIK_ARRAY) {
      group.entry<ArrayEntry>(channel).value = value;
    } else {
      group.entry<uint64_t>(channel) = value;
    }
  }
}

ULX_status publish(Type type) {
  if (has_header()) {
    buffer_header()->published_us = ULX_timebase_get_time();
    ULX_mc_release(reporting.cookie, true);
  }
  return send(kMessageType(type));
}

ULX_status publish_new_group() {
  reporting.acknowledged = false;
  const ULX_status status = publish(Type::kGroupAdded);
  if (ULX_ST_IS_SUCCESS(status)) {
    ulx_thread_wait_until(&reporting.acknowledged, [] { return reporting.acknowledged; });
  }
  return status;
}

template <size_t kSize>
void copy_text(char (&field)[kSize], const char* text) {
  if (text != nullptr) {
    std::memcpy(field, text, std::min(std::strlen(text), kSize - 1));
  }
}

GroupHeader* write_group_header(const ULX_zorvik_group& group, uint32_t channels,
                                ULX_zorvik_routine routine, void* user) {
  auto* header = new (&reporting.buffer[reporting.fill]) GroupHeader{
      .key = group.key,
      .kind = group.kind,
      .format = group.format,
      .name = {},
      .group = {},
      .unit = group.unit,
      .routine = reinterpret_cast<uintptr_t>(routine),
      .user = reinterpret_cast<uintptr_t>(user),
      .channels = channels,
      .flags = 0,
  };
  copy_text(header->name, group.name);
  copy_text(header->group, group.group);
  return header;
}

/// Writes one record of `length` bytes for the descriptor, with the routine that gives its values.
ULX_status ulx_zorvik_buffer_add(const ULX_zorvik_group& group, size_t length,
                                 ULX_zorvik_routine routine, void* user) {
  if (reporting.service.loop == nullptr) {
    return ULX_ST_NOT_READY;
  }
  // No refresh may come between the new record and the host's acknowledgement.
  ULX_workloop_guard no_refresh(reporting.service.loop);
  ULX_lock_guard locked(&reporting.lock);
  if (!reporting.ready) {
    return ULX_ST_NOT_READY;
  }
  const uint32_t channels = group.kind == ULX_ZORVIK_SIMPLE ? 1 : group.channels;
  void* memory = base::FitsWithin(reporting.fill, length, reporting.buffer.size())
                     ? ulx_malloc(sizeof(group_record))
                     : nullptr;
  if (memory == nullptr) {
    return ULX_ST_NO_MEMORY;
  }
  auto* record = new (memory)
      group_record{group.key, group.kind, channels,
                   routine,   user,       write_group_header(group, channels, routine, user)};
  reporting.groups.append(record);
  reporting.fill += length;
  fill_values(*record);
  ulx_zorvik_set_names(group.key, 0, group.names);
  ++buffer_header()->groups;
  return publish_new_group();
}

// The host's messages.

bool receive_hook(void*, uint64_t message) {
  switch (static_cast<HostClass>(kMessageClass.Get(message))) {
    case HostClass::kGroupSeen:
      reporting.acknowledged = true;
      ulx_thread_wakeup(&reporting.acknowledged);
      return true;
    case HostClass::kGrant:
      reporting.grant = ulx_buffer_grant(message);
      ULX_semaphore_signal(&reporting.granted);
      return true;
    default:
      ulx_workitem_signal(&reporting.service);
      return false;
  }
}

void refresh() {
  ULX_lock_guard locked(&reporting.lock);
  if (reporting.ready) {
    for (const group_record* group : reporting.groups) {
      fill_values(*group);
    }
    publish(Type::kRefreshed);
  }
}

int serve_messages(void*) {
  for (uint64_t message; ulx_mbi_endpoint_poll_msg(reporting.handle, &message) == ULX_ST_OK;) {
    if (static_cast<HostClass>(kMessageClass.Get(message)) == HostClass::kRefresh) {
      refresh();
    }
  }
  return 0;
}

// Power changes.

bool obtain_host_buffer() {
  ULX_semaphore_try(&reporting.granted);  // a grant that nobody asked for
  if (ULX_ST_IS_ERROR(send(ulx_buffer_request_word(0, kRequestedSize)))) {
    return false;
  }
  ULX_semaphore_wait(&reporting.granted);
  const ULX_host_buffer grant = reporting.grant;
  void* memory = nullptr;
  if (grant.size != 0 && ULX_ST_IS_ERROR(ulx_host_buffer_map(grant, ULX_MC_SERVICE_BUFFER, &memory,
                                                             &reporting.cookie))) {
    return false;
  }
  reporting.buffer = {static_cast<std::byte*>(memory), grant.size};
  return true;
}

void reset_buffer() {
  ULX_lock_guard locked(&reporting.lock);
  reporting.fill = sizeof(BufferHeader);
  reporting.ready = true;
  if (has_header()) {
    std::ranges::fill(reporting.buffer, std::byte{0});
    *buffer_header() = {kMagic, 0, static_cast<uint64_t>(ULX_timebase_get_time())};
    ULX_mc_release(reporting.cookie, true);
  }
  if (reporting.own_buffer) {
    send(
        ulx_buffer_request_word(ULX_mc_get_cookie_info(reporting.cookie), reporting.buffer.size()));
  }
  send(kMessageType(Type::kBufferReset));
}

void drop_groups() {
  ULX_lock_guard locked(&reporting.lock);
  reporting.ready = false;
  while (group_record* group = reporting.groups.first()) {
    reporting.groups.remove(group);
    ulx_free(group);
  }
  if (!reporting.own_buffer) {
    reporting.buffer = {};
    ulx_host_buffer_unmap(&reporting.cookie);
  }
}

void zorvik_power_callback(void*, uint32_t from, uint32_t to) {
  // A host that left the endpoint stopped would never grant the buffer, and the power thread
  // must not wait for it: reporting stays without a buffer until the next wake.
  if (to == ULX_POWER_ON && ulx_power_state_loses_buffers(from) &&
      ULX_ST_IS_SUCCESS(ULX_mbi_endpoint_is_enabled(reporting.handle))) {
    if (reporting.own_buffer || obtain_host_buffer()) {
      reset_buffer();
    }
  } else if (from == ULX_POWER_ON && ulx_power_state_loses_buffers(to)) {
    drop_groups();
  }
}

}  // namespace

ULX_status ulx_zorvik_group_add(const ULX_zorvik_group& group) {
  switch (group.kind) {
    case ULX_ZORVIK_SIMPLE:
      return ulx_zorvik_buffer_add(group, RecordSize(group.kind, 1), group.routine, group.user);
    case ULX_ZORVIK_STATE_SET:
    case ULX_ZORVIK_ARRAY:
      if (group.channels >= (group.kind == ULX_ZORVIK_STATE_SET ? 2 : 1)) {
        return ulx_zorvik_buffer_add(group, RecordSize(group.kind, group.channels), group.routine,
                                     group.user);
      }
      [[fallthrough]];
    default:
      return ULX_ST_INVALID_PARAMETER;
  }
}

ULX_status ULX_zorvik_channel_add(const ULX_zorvik_group& group, ULX_zorvik_routine routine,
                                  void* user) {
  ULX_zorvik_group simple = group;
  simple.kind = ULX_ZORVIK_SIMPLE;
  simple.routine = routine;
  simple.user = user;
  return ulx_zorvik_group_add(simple);
}

ULX_status ulx_zorvik_set_names(uint64_t key, uint32_t first, std::span<const char* const> names) {
  ULX_lock_guard locked(&reporting.lock);
  for (const group_record* group : reporting.groups) {
    if (group->key != key || group->kind == ULX_ZORVIK_SIMPLE) {
      continue;
    }
    for (uint64_t channel = first;
         channel < std::min<uint64_t>(group->channels, first + names.size()); ++channel) {
      uint64_t& field = group->kind == ULX_ZORVIK_STATE_SET
                            ? group->entry<StateEntry>(channel).name
                            : group->entry<ArrayEntry>(channel).name;
      if (const uint64_t name = ULX_zorvik_pack_name(names[channel - first]); field != name) {
        field = name;
        group->header->flags |= kNamesChanged;
      }
    }
    break;
  }
  return ULX_ST_OK;
}

ULX_status ulx_zorvik_set_name(uint64_t key, uint32_t channel, const char* name) {
  return ulx_zorvik_set_names(key, channel, {&name, 1});
}

ULX_status ulx_zorvik_start(uint32_t route, ULX_workloop* loop, std::span<std::byte> own_buffer) {
  reporting.handle = ULX_mbi_handle(route, ULX_EP_ZORVIK);
  reporting.own_buffer = !own_buffer.empty();
  reporting.buffer = own_buffer;
  ULX_status status = ULX_ST_OK;
  if (reporting.own_buffer) {
    status =
        ulx_mc_map_range(own_buffer.data(), own_buffer.size(), &reporting.cookie, ULX_MC_CACHED);
  }
  if (ULX_ST_IS_SUCCESS(status)) {
    ULX_workloop_item_init(&reporting.service, serve_messages, nullptr);
    ulx_workloop_add_item(loop, &reporting.service);
    status = ULX_mbi_endpoint_attach(reporting.handle, receive_hook, nullptr);
  }
  return ULX_ST_IS_ERROR(status) ? status
                                 : ULX_power_register_callback(zorvik_power_callback, nullptr);
}
