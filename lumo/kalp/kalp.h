// How services reach each other: look-ups, calls, properties and subscriptions. All of it is for
// threads; only the clock may be read in an interrupt handler.
//
// The sensors hold one lock of their own while they work, and that includes running their
// subscribers' callbacks. So never call a sensor while holding a lock that such a callback takes.
#pragma once

#include <cstdint>
#include <span>

#include "lumo/kalp/KalpService.h"
#include "lumo/kalp/RunLoop.h"
#include "lumo/kalp/log.h"

namespace lumo {

/// The services that started: the system's last, each group in registry order.
std::span<KalpServiceEntry* const> Kalp_active_services();

// These give null when there is no such service.
KalpServiceEntry* Kalp_service_find(uint32_t type, uint32_t instance);
KalpServiceEntry* Kalp_service_find_by_name(const char* name);
KalpServiceEntry* Kalp_service_find_by_instance(uint32_t instance);

/// Runs an operation. If the service answers late, the caller's run loop is served meanwhile.
KalpStatus Kalp_service_call(KalpServiceEntry* entry, uint32_t op, Bytes in, Reply* out = nullptr,
                             KalpClient client = {});

inline constexpr size_t kMaxPropertyValue = 252;

KalpStatus Kalp_service_set_property(KalpServiceEntry* entry, uint32_t id, Bytes value,
                                     KalpClient client);
KalpStatus Kalp_service_get_property(KalpServiceEntry* entry, uint32_t id, Reply& out,
                                     KalpClient client);

/// Hand a buffer to the service's `stream` method, without and with a way to answer.
KalpStatus Kalp_service_call_op288(KalpServiceEntry* entry, uint32_t argument, Bytes buffer,
                                   KalpClient client);
KalpStatus Kalp_service_call_op289(KalpServiceEntry* entry, uint32_t argument, Bytes buffer,
                                   KalpClient client, const StreamCompletion& completion);

/// Tells every active service, and returns the last one's status.
KalpStatus Kalp_service_broadcast_op261(const KalpBroadcast& event, KalpClient sender);

/// One published record. For most types `payload` is the whole record and begins with `header`;
/// for the raw types (224, 238, 244, 247) it is just what the publisher passed.
struct Publication {
  KalpServiceEntry* source;
  const RecordHeader& header;
  Bytes payload;
  uint32_t flags;  // ReportFlags
};

/// Runs on the publisher's thread, and must neither subscribe nor unsubscribe.
using DataCallback = Callback<void(const Publication&)>;

/// A sensor delivers to the callbacks whose `client` also asked it for an interval.
KalpStatus Kalp_service_register_data_callback(KalpServiceEntry* entry, DataCallback callback,
                                               KalpClient client);

/// Only subscriptions with key 0 get records.
KalpStatus kalp_data_callback_register(KalpServiceEntry* entry, uint16_t key, DataCallback callback,
                                       KalpClient client);
void kalp_data_callback_unregister(KalpServiceEntry* entry, uint16_t key, DataCallback callback,
                                   KalpClient client);

/// Start and stop passing everything that the service publishes on to the endpoint.
void Kalp_endpoint_forwarder_register(KalpServiceEntry* entry, Endpoint& endpoint);
void Kalp_endpoint_forwarder_unregister(KalpServiceEntry* entry, Endpoint* endpoint);

inline constexpr size_t kMaxPublishedPayload = 232;  // raw types have no limit

/// Publishes a record to every subscriber, the host among them.
void Kalp_service_send_data(KalpServiceEntry* entry, uint16_t type, uint32_t flags,
                            uint64_t timestamp, Bytes payload);

inline void Kalp_service_send_event(KalpServiceEntry* entry, uint32_t flags, uint64_t timestamp,
                                    Bytes payload) {
  Kalp_service_send_data(entry, kRecordEvent, flags, timestamp, payload);
}

/// Hands a finished record to one client's subscriptions or, without a client, to all.
void Kalp_service_deliver(const Publication& publication, KalpClient client = {});

/// Stamps the header with the current time.
void Kalp_record_header_init(RecordHeader& header, uint16_t type, size_t length,
                             RecordKind kind = RecordKind::kData, uint16_t tag = 0);

/// The always-on time in µs.
uint64_t Kalp_get_current_timestamp();

}  // namespace lumo
