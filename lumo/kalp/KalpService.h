// The base of every service. A service is entered through `dispatch` with an operation record,
// which it completes exactly once; the dispatcher maps the operation onto the virtual methods.
//
// An operation runs on its caller's thread: "main" for the host's requests and the boot passes.
#pragma once

#include <cstdint>

#include "lumo/abi/operations.h"
#include "lumo/abi/record.h"
#include "lumo/abi/status.h"
#include "lumo/kalp/bytes.h"
#include "ulmex/kernel/tailq.h"

namespace lumo {

class Endpoint;
class KalpService;
class PingPongBuffer;
struct RunLoop;

/// A row of the registry, and the handle by which others address the service.
struct KalpServiceEntry {
  static constexpr uint32_t kUnassigned = 0xFFFFFFFF;

  const char* name;
  uint32_t flags;  // KalpServiceFlag
  KalpService* object;
  uint16_t probeScore = 100;   // of two entries with one name, the higher starts
  uint16_t firstCallback = 0;  // slot of the first subscriber; 0 for none
  uint32_t instance = kUnassigned;
  uint32_t serviceWord = 0;
};

/// Who asks. Any address that the asker owns will do as its identity; a service uses its entry.
class KalpClient {
 public:
  constexpr KalpClient(const void* identity = nullptr) : identity_(identity) {}

  /// The host, or code that only passes on what the host sent.
  static constexpr KalpClient Host(const void* identity) {
    KalpClient client(identity);
    client.isHost_ = true;
    return client;
  }

  constexpr const void* identity() const { return identity_; }

  /// If so, the input is not to be trusted with an address.
  constexpr bool isHost() const { return isHost_; }

  constexpr explicit operator bool() const { return identity_ != nullptr; }
  constexpr bool operator==(const KalpClient& other) const { return identity_ == other.identity_; }

 private:
  const void* identity_;
  bool isHost_ = false;
};

struct KalpOpRecord {
  using Completion = void (*)(void* context, KalpOpRecord& record, KalpStatus status,
                              Pieces answer);

  Completion completion = nullptr;
  void* context = nullptr;
  uint32_t op = 0;
  Bytes input = {};
  Reply* output = nullptr;  // null: the answer reaches only the completion

  /// Gathers the answer into the output and tells the caller. The record may be gone afterwards.
  void complete(KalpStatus status, Pieces answer = {});
};

/// How a report travels to the host. With Kalp_service_send_data, the upper half of the flags is
/// the code that says why the host was woken.
enum ReportFlag : uint32_t {
  kReportMayHold = 1u << 0,  // keep it while the host sleeps
  kReportWake = 1u << 1,
  kReportBasebandFlag = 1u << 2,  // becomes the flag of a baseband packet
  kReportUrgent = 1u << 3,        // ring the doorbell whatever the batching
  kReportDirect = 1u << 4,        // write it now, whatever the host's state
  kReportService = 1u << 7,       // set on publication for the types from 192 on
};
inline constexpr base::Field kReportWakeCode{.shift = 16, .width = 16};

/// The code with which a service's own records go to its endpoint.
inline constexpr uint32_t kHostChannelWord = 16;

/// A buffer that the host has attached to a service.
struct KalpBufferNode {
  ulx_tailq_link<KalpBufferNode> link;
  uint64_t id;
  uint32_t kind;
  PingPongBuffer* buffer;  // kBufferKindPingPong only
  KalpServiceEntry* owner;
};

/// Writes one record into the half that the host is not reading, and then names that half.
void PingPongBuffer_write(KalpBufferNode* node, uint64_t timestamp, Bytes payload);

/// The input of KALP_OP_BROADCAST. The operation's client is the sender's entry.
struct KalpBroadcast {
  enum Kind : uint32_t {
    kHook = 1,  // goes to `broadcastHook` with its code
    kTick = 2,  // u64 time of a sensor's sample clock
    kMotionValues = 4,
    kSnapshotRegisters = 8,
    kLinkStopped = 9,
    kLockup = 11,
  };
  enum HookCode : uint32_t {
    kRateChanged = 0,    // u32 Hz, 0 when off
    kBatchChanged = 64,  // u32 µs between deliveries
  };

  uint32_t kind;
  uint32_t code = 0;
  Bytes data = {};
};

/// How the receiver of a streamed buffer answers its sender.
struct StreamCompletion {
  void (*function)(void* context, uintptr_t word, Bytes answer, uint32_t flags) = nullptr;
  void* context = nullptr;
  uintptr_t word = 0;
};

enum class EndpointNotice : uint32_t { kAttach = 0, kConnect = 1, kState = 2 };

/// The value of an EndpointNotice::kState.
enum HostStateCode : uint32_t {
  kHostAsleep = 0,  // or closed
  kHostAwake = 1,
  kHostLeaving = 2,
  kHostWaking = 3,
};

// The inputs of the internal operations.

struct BootArguments {
  RunLoop* loop;
  KalpServiceEntry* entry;
  uint32_t* probeScore;
};

struct EndpointArguments {
  Endpoint* endpoint;
  uint32_t value;
};

/// Of KALP_OP_PEER_REPORT and KALP_OP_PEER_RESPONSE: a whole record from the host.
struct PeerRecordArguments {
  Bytes record;
  uint32_t flags;  // the queue entry's
  Endpoint* endpoint;
};

struct StreamArguments {
  uint32_t argument;
  Bytes buffer;
  const StreamCompletion* completion;
};

/// Answers for a service what the service itself does not know.
class KalpComponent {
 public:
  virtual KalpStatus init(RunLoop&) { return KALP_ST_OK; }
  virtual KalpStatus command(uint32_t, Bytes, Reply&) { return KALP_ST_UNSUPPORTED; }
  virtual KalpStatus getProperty(uint32_t, Reply&, KalpClient) { return KALP_ST_UNSUPPORTED; }
  virtual KalpStatus setProperty(uint32_t, Bytes, KalpClient) { return KALP_ST_UNSUPPORTED; }
  virtual KalpStatus getPropertyByName(const char*, Reply&, KalpClient) {
    return KALP_ST_UNSUPPORTED;
  }
  virtual KalpStatus setPropertyByName(const char*, Bytes, KalpClient) {
    return KALP_ST_UNSUPPORTED;
  }

  ulx_tailq_link<KalpComponent> link;

 protected:
  ~KalpComponent() = default;
};

class KalpComponentList : public ulx_tailq<KalpComponent, &KalpComponent::link> {
 public:
  /// The first answer other than KALP_ST_UNSUPPORTED.
  template <typename Request>
  KalpStatus ask(Request request) const {
    for (KalpComponent* component : *this) {
      if (const KalpStatus status = request(*component); status != KALP_ST_UNSUPPORTED) {
        return status;
      }
    }
    return KALP_ST_UNSUPPORTED;
  }
};

class KalpService {
 public:
  KalpService() = default;
  KalpService(const KalpService&) = delete;
  KalpService& operator=(const KalpService&) = delete;

  // The boot passes, in their order. A failure of the first three takes the service out for good.
  virtual KalpStatus init(RunLoop& loop);
  virtual KalpStatus probe(RunLoop&, uint32_t& /*score*/) { return KALP_ST_OK; }
  virtual KalpStatus start(RunLoop&) { return KALP_ST_OK; }
  /// The place to look other services up.
  virtual void systemReady(RunLoop&) {}
  virtual void announce();

  // The base passes these five on to the components.
  virtual KalpStatus getProperty(uint32_t id, Reply& out, KalpClient client);
  virtual KalpStatus setProperty(uint32_t id, Bytes value, KalpClient client);
  virtual KalpStatus getPropertyByName(const char* name, Reply& out, KalpClient client);
  virtual KalpStatus setPropertyByName(const char* name, Bytes value, KalpClient client);
  virtual KalpStatus processCommand(uint32_t op, Bytes in, Reply& out);

  virtual KalpStatus getInfo(Reply&) { return KALP_ST_UNSUPPORTED; }
  virtual bool matches(uint32_t /*type*/, uint32_t /*instance*/) const { return false; }
  virtual KalpStatus valueHandler(uint32_t) { return KALP_ST_OK; }

  virtual KalpStatus bufferAttached(KalpBufferNode&) { return KALP_ST_UNSUPPORTED; }
  virtual void bufferDetached(KalpBufferNode&) {}

  virtual KalpStatus requestA(Bytes, Reply&) { return KALP_ST_UNSUPPORTED; }
  virtual KalpStatus requestB(Bytes, Reply&) { return KALP_ST_UNSUPPORTED; }
  /// Override these two to keep the record and complete it later.
  virtual void asyncA(KalpOpRecord& record);
  virtual void asyncB(KalpOpRecord& record);

  virtual KalpStatus stream(uint32_t /*argument*/, Bytes /*buffer*/, KalpClient,
                            const StreamCompletion*) {
    return KALP_ST_UNSUPPORTED;
  }

  virtual void broadcast(const KalpBroadcast& event, KalpClient sender);
  virtual void broadcastHook(uint32_t /*code*/, Bytes /*data*/, KalpClient /*sender*/) {}

  virtual void endpointNotificationCallback(Endpoint& endpoint, EndpointNotice type,
                                            uint32_t value);
  virtual void endpointState(Endpoint&, bool /*awake*/) {}

  virtual void dispatch(KalpOpRecord& record, KalpClient client);

  /// Set from the first boot pass on.
  KalpServiceEntry* entry() const { return entry_; }
  const char* name() const { return entry_->name; }
  Endpoint* endpoint() const { return endpoint_; }

  void addComponent(KalpComponent& component) { components_.append(&component); }

  /// Sends a record, header first, to the host alone. `flags` are ReportFlags. Any run loop.
  /// False without an endpoint, and when the record was dropped.
  bool sendToHost(uint32_t wakeCode, uint32_t flags, Pieces record);

 protected:
  ~KalpService() = default;

 private:
  KalpStatus runBootPass(uint32_t op, const BootArguments& arguments);
  KalpStatus runInternalOperation(uint32_t op, Bytes in, Reply& out, KalpClient client);
  KalpStatus runOperation(uint32_t op, Bytes in, Reply& out, KalpClient client);
  KalpStatus readNamedProperty(Bytes in, Reply& out, KalpClient client);
  KalpStatus writeNamedProperty(Bytes in, KalpClient client);
  KalpClient clientForBuffer(uint64_t id, KalpClient caller) const;

  KalpStatus attachBuffer(const BufferAttachment& request);
  void detachBuffer(uint64_t id);
  KalpBufferNode* findBuffer(uint64_t id) const;

  KalpServiceEntry* entry_ = nullptr;
  Endpoint* endpoint_ = nullptr;
  KalpComponentList components_;
  ulx_tailq<KalpBufferNode, &KalpBufferNode::link> buffers_;
};

}  // namespace lumo
