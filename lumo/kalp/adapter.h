// The host protocol above an endpoint's queues: it reads the host's records and hands them to the
// services connected to the endpoint, and frames what they answer and report.
#pragma once

#include <cstdint>

#include "lumo/abi/record.h"
#include "lumo/kalp/KalpService.h"
#include "ulmex/kernel/mc.h"

namespace lumo {

class Endpoint;

class EndpointAdapter {
 public:
  /// One service, the requests of which share one context: a second request before the first is
  /// answered takes its place.
  struct Connection {
    uint32_t key = 0;
    KalpServiceEntry* entry = nullptr;
    KalpOpRecord request;
    EndpointAdapter* adapter = nullptr;
    uint16_t tag = 0;
    uint16_t operation = 0;
    ULX_mc_cookie requestMapping = nullptr;
    ULX_mc_cookie responseMapping = nullptr;
    uint64_t responseAddress = 0;
    Reply response;
  };

  EndpointAdapter(Connection* connections, uint8_t capacity)
      : connections_(connections), capacity_(capacity) {}
  EndpointAdapter(const EndpointAdapter&) = delete;
  EndpointAdapter& operator=(const EndpointAdapter&) = delete;

  /// By the endpoint's constructor.
  void bind(Endpoint& endpoint) { endpoint_ = &endpoint; }

  /// At boot. A full table, or a service or key connected twice, stop the firmware.
  void addConnection(KalpServiceEntry* entry, uint32_t key);
  void endpointStarted();
  void endpointStateChanged(uint32_t code);
  /// One record of the command queue, on the endpoint's loop.
  void handleCommandBuffer(uint32_t type, Bytes buffer, uint32_t flags);
  /// Frames one record, header first, and writes it. `flags` are ReportFlags. Any loop.
  bool sendReport(const KalpServiceEntry* sender, uint32_t code, uint32_t flags, Pieces record);

  uint8_t connections() const { return count_; }

 private:
  Connection* find(uint32_t key);
  void dispatchRecord(Connection& connection, const RecordHeader& header, Bytes record);
  void request(Connection& connection, const RecordHeader& header, Bytes body);
  void requestWithBuffers(Connection& connection, const RecordHeader& header, Bytes body);
  void notify(Connection& connection, uint32_t op, Bytes record, uint32_t flags);
  void sendResponse(Connection& connection, KalpStatus status, Pieces answer);
  /// Fails the request at once.
  void refuse(Connection& connection, const RecordHeader& header, KalpStatus status);

  static void ResponseDone(void* context, KalpOpRecord& record, KalpStatus status, Pieces answer);
  static void BufferResponseDone(void* context, KalpOpRecord& record, KalpStatus status,
                                 Pieces answer);

  Endpoint* endpoint_ = nullptr;
  uint32_t sequence_ = 0;
  Connection* connections_;
  uint8_t count_ = 0;
  uint8_t capacity_;
};

/// An adapter with room for `kCapacity` services.
template <uint8_t kCapacity>
class EndpointAdapterWith : public EndpointAdapter {
 public:
  EndpointAdapterWith() : EndpointAdapter(table_, kCapacity) {}

 private:
  Connection table_[kCapacity];
};

}  // namespace lumo
