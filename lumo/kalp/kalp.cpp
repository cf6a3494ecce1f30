// How services reach each other: look-ups over the active list, synchronous calls, properties, and
// the table of data subscriptions through which records are published.

#include "lumo/kalp/kalp.h"

#include <cstring>

#include "lumo/kalp/adapter.h"
#include "lumo/kalp/endpoint.h"
#include "lumo/kalp/registry_internal.h"
#include "ulmex/kernel/semaphore.h"
#include "ulmex/kernel/timebase.h"

namespace lumo {
namespace {

constexpr uint16_t kCallbackSlots = 64;  // slot 0 means none
constexpr uint16_t kRawTypes[] = {kRecordRaw, kRecordAudio, kRecordSideband, kRecordRawExtended};
constexpr uint16_t kNotForwarded[] = {kRecordAccelUnfiltered, kRecordInternal, kRecordSideband};

struct CallbackSlot {
  const void* client = nullptr;  // non-null while the slot is in use
  DataCallback callback;
  uint16_t key = 0;
  uint16_t next = 0;
};

/// Publications read the chains at once; a change waits until none is under way.
struct CallbackTable {
  ULX_lock lock;
  uint32_t readers = 0;
  ULX_semaphore idle;
  CallbackSlot slots[kCallbackSlots];
};
constinit CallbackTable table;

class ReaderGuard {
 public:
  ReaderGuard() {
    ULX_lock_guard locked(&table.lock);
    __atomic_add_fetch(&table.readers, 1, __ATOMIC_ACQ_REL);
  }
  ~ReaderGuard() {
    if (__atomic_sub_fetch(&table.readers, 1, __ATOMIC_ACQ_REL) == 0) {
      ULX_semaphore_signal(&table.idle);
    }
  }
};

class WriterGuard {
 public:
  WriterGuard() : locked_(&table.lock) {
    while (__atomic_load_n(&table.readers, __ATOMIC_ACQUIRE) != 0) {
      ULX_semaphore_wait(&table.idle);
    }
  }

 private:
  ULX_lock_guard locked_;
};

template <typename T, size_t N>
bool Contains(const T (&list)[N], T value) {
  for (const T& each : list) {
    if (each == value) {
      return true;
    }
  }
  return false;
}

struct CallState {
  volatile bool done = false;
  KalpStatus status = KALP_ST_OK;
  RunLoop* loop = nullptr;
};

void CallDone(void* context, KalpOpRecord&, KalpStatus status, Pieces) {
  auto* state = static_cast<CallState*>(context);
  state->status = status;
  state->done = true;
  RunLoop_wake(*state->loop);
}

void ForwardToEndpoint(void* user, const Publication& publication) {
  if (Contains(kNotForwarded, publication.header.type)) {
    return;
  }
  auto* endpoint = static_cast<Endpoint*>(user);
  const bool whole =
      publication.payload.data() == reinterpret_cast<const uint8_t*>(&publication.header);
  const Bytes pieces[] = {whole ? publication.payload : Bytes::Of(publication.header),
                          publication.payload};
  endpoint->listener().sendReport(publication.source, kReportWakeCode.Get(publication.flags),
                                  publication.flags, {pieces, whole ? 1u : 2u});
}

}  // namespace

std::span<KalpServiceEntry* const> Kalp_active_services() { return Kalp_active_list(); }

KalpServiceEntry* Kalp_service_find(uint32_t type, uint32_t instance) {
  for (KalpServiceEntry* entry : Kalp_active_services()) {
    if ((entry->flags & KALP_SERVICE_SYSTEM) != 0) {
      continue;
    }
    if (entry->serviceWord == 0xFFFFFFFF) {
      Kalp_assert_fail("kalp", 472, entry->serviceWord);
    }
    if (entry->object->matches(type, instance)) {
      return entry;
    }
  }
  return nullptr;
}

KalpServiceEntry* Kalp_service_find_by_name(const char* name) {
  if (name == nullptr) {
    return nullptr;
  }
  for (KalpServiceEntry* entry : Kalp_active_services()) {
    if (std::strcmp(entry->name, name) == 0) {
      return entry;
    }
  }
  return nullptr;
}

KalpServiceEntry* Kalp_service_find_by_instance(uint32_t instance) {
  for (KalpServiceEntry* entry : Kalp_active_services()) {
    if (entry->instance == instance) {
      return entry;
    }
  }
  return nullptr;
}

KalpStatus Kalp_service_call(KalpServiceEntry* entry, uint32_t op, Bytes in, Reply* out,
                             KalpClient client) {
  if (entry == nullptr || entry->object == nullptr) {
    Kalp_assert_log("kalp", 384, KALP_ST_NOT_FOUND);
    return KALP_ST_NOT_FOUND;
  }
  CallState state{.loop = &RunLoop_current()};
  KalpOpRecord record{
      .completion = CallDone, .context = &state, .op = op, .input = in, .output = out};
  entry->object->dispatch(record, client);
  if (!state.done) {
    RunLoop_runUntil(*state.loop, &state.done);
  }
  return state.status;
}

KalpStatus Kalp_service_set_property(KalpServiceEntry* entry, uint32_t id, Bytes value,
                                     KalpClient client) {
  if (value.size() > kMaxPropertyValue) {
    return KALP_ST_TOO_LARGE;
  }
  if (entry == nullptr) {
    return Kalp_assert_log("kalp", 676, KALP_ST_BAD_ARGUMENT);
  }
  if (value.data() == nullptr || value.empty()) {
    return Kalp_assert_log("kalp", 677, KALP_ST_BAD_ARGUMENT);
  }
  uint8_t input[sizeof(uint32_t) + kMaxPropertyValue];
  std::memcpy(input, &id, sizeof id);
  value.copyTo(input + sizeof id, kMaxPropertyValue);
  return Kalp_service_call(entry, KALP_OP_SET_PROPERTY, Bytes(input, sizeof id + value.size()),
                           nullptr, client);
}

KalpStatus Kalp_service_get_property(KalpServiceEntry* entry, uint32_t id, Reply& out,
                                     KalpClient client) {
  if (entry == nullptr) {
    return Kalp_assert_log("kalp", 699, KALP_ST_BAD_ARGUMENT);
  }
  if (out.data() == nullptr) {
    return Kalp_assert_log("kalp", 700, KALP_ST_BAD_ARGUMENT);
  }
  return Kalp_service_call(entry, KALP_OP_GET_PROPERTY, Bytes::Of(id), &out, client);
}

KalpStatus Kalp_service_call_op288(KalpServiceEntry* entry, uint32_t argument, Bytes buffer,
                                   KalpClient client) {
  if (entry == nullptr) {
    return Kalp_assert_log("kalp", 779, KALP_ST_BAD_ARGUMENT);
  }
  if (buffer.data() == nullptr || buffer.empty()) {
    return Kalp_assert_log("kalp", 780, KALP_ST_BAD_ARGUMENT);
  }
  const StreamArguments arguments{argument, buffer, nullptr};
  return Kalp_service_call(entry, KALP_OP_STREAM_BUFFER, Bytes::Of(arguments), nullptr, client);
}

KalpStatus Kalp_service_call_op289(KalpServiceEntry* entry, uint32_t argument, Bytes buffer,
                                   KalpClient client, const StreamCompletion& completion) {
  if (entry == nullptr || buffer.data() == nullptr || buffer.empty()) {
    return KALP_ST_BAD_ARGUMENT;
  }
  const StreamArguments arguments{argument, buffer, &completion};
  return Kalp_service_call(entry, KALP_OP_STREAM_CALLBACK, Bytes::Of(arguments), nullptr, client);
}

KalpStatus Kalp_service_broadcast_op261(const KalpBroadcast& event, KalpClient sender) {
  KalpStatus status = KALP_ST_OK;
  for (KalpServiceEntry* entry : Kalp_active_services()) {
    status = Kalp_service_call(entry, KALP_OP_BROADCAST, Bytes::Of(event), nullptr, sender);
  }
  return status;
}

KalpStatus Kalp_service_register_data_callback(KalpServiceEntry* entry, DataCallback callback,
                                               KalpClient client) {
  return kalp_data_callback_register(entry, 0, callback, client);
}

KalpStatus kalp_data_callback_register(KalpServiceEntry* entry, uint16_t key, DataCallback callback,
                                       KalpClient client) {
  if (entry == nullptr) {
    return Kalp_assert_log("kalp", 822, KALP_ST_BAD_ARGUMENT);
  }
  if (!callback) {
    return Kalp_assert_log("kalp", 823, KALP_ST_BAD_ARGUMENT);
  }
  if (callback.user == nullptr) {
    return Kalp_assert_log("kalp", 824, KALP_ST_BAD_ARGUMENT);
  }
  if (!client) {
    return Kalp_assert_log("kalp", 825, KALP_ST_BAD_ARGUMENT);
  }
  WriterGuard writing;
  uint16_t* link = &entry->firstCallback;
  for (; *link != 0; link = &table.slots[*link].next) {
    const CallbackSlot& slot = table.slots[*link];
    if (slot.client == client.identity() && slot.callback == callback && slot.key == key) {
      return KALP_ST_OK;
    }
  }
  for (uint16_t index = 1; index < kCallbackSlots; ++index) {
    CallbackSlot& slot = table.slots[index];
    if (slot.client == nullptr) {
      slot = {client.identity(), callback, key, 0};
      *link = index;
      return KALP_ST_OK;
    }
  }
  Kalp_assert_fail("kalp", 834, kCallbackSlots);
}

void kalp_data_callback_unregister(KalpServiceEntry* entry, uint16_t key, DataCallback callback,
                                   KalpClient client) {
  if (entry == nullptr) {
    Kalp_assert_log("kalp", 853, KALP_ST_BAD_ARGUMENT);
    return;
  }
  if (!client) {
    Kalp_assert_log("kalp", 854, KALP_ST_BAD_ARGUMENT);
    return;
  }
  WriterGuard writing;
  for (uint16_t* link = &entry->firstCallback; *link != 0; link = &table.slots[*link].next) {
    CallbackSlot& slot = table.slots[*link];
    if (slot.client == client.identity() && slot.key == key &&
        (!callback || slot.callback == callback)) {
      *link = slot.next;
      slot = {};
      return;
    }
  }
}

void Kalp_endpoint_forwarder_register(KalpServiceEntry* entry, Endpoint& endpoint) {
  Kalp_service_register_data_callback(entry, {ForwardToEndpoint, &endpoint}, KalpClient(&endpoint));
}

void Kalp_endpoint_forwarder_unregister(KalpServiceEntry* entry, Endpoint* endpoint) {
  if (endpoint != nullptr) {
    kalp_data_callback_unregister(entry, 0, {ForwardToEndpoint, endpoint}, KalpClient(endpoint));
  }
}

void Kalp_service_deliver(const Publication& publication, KalpClient client) {
  ReaderGuard reading;
  for (uint16_t index = publication.source->firstCallback; index != 0;
       index = table.slots[index].next) {
    const CallbackSlot& slot = table.slots[index];
    if (slot.key == 0 && (!client || slot.client == client.identity())) {
      slot.callback(publication);
    }
  }
}

void Kalp_service_send_data(KalpServiceEntry* entry, uint16_t type, uint32_t flags,
                            uint64_t timestamp, Bytes payload) {
  KALP_ASSERT(entry != nullptr);
  struct PACKED {
    RecordHeader header;
    uint8_t payload[kMaxPublishedPayload];
  } record;
  Kalp_record_header_init(record.header, type, payload.size());
  record.header.timestamp = timestamp;
  if ((type & 0xC0) == 0xC0) {
    flags |= kReportService;
  }
  Bytes published = payload;
  if (!Contains(kRawTypes, type)) {
    if (payload.size() > kMaxPublishedPayload) {
      Kalp_assert_fail("kalp", 291, payload.size());
    }
    payload.copyTo(record.payload, sizeof record.payload);
    published = Bytes(&record, sizeof record.header + payload.size());
  }
  Kalp_service_deliver({entry, record.header, published, flags});
}

void Kalp_record_header_init(RecordHeader& header, uint16_t type, size_t length, RecordKind kind,
                             uint16_t tag) {
  header = {};
  header.length = static_cast<uint32_t>(length);
  header.version = kRecordVersion;
  header.kindBits = static_cast<uint8_t>(static_cast<uint8_t>(kind) << RecordHeader::kKindShift);
  header.type = type;
  header.tag = tag;
  header.timestamp = Kalp_get_current_timestamp();
  header.flags = 0;
  header.responseRoom = kind == RecordKind::kRequest ? kInlineResponseRoom : 0;
}

uint64_t Kalp_get_current_timestamp() { return static_cast<uint64_t>(ULX_timebase_get_time()); }

}  // namespace lumo
