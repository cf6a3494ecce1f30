// One endpoint of the media bus: its pair of rings, its receivers, and the buffers that each side
// has announced. Only the task of CDMediaBusManager touches it. Calls that return int give 0 or -1.

#pragma once

#include "platform/abi/media_bus.h"
#include "platform/mediabus/CIOPRingBuffer.h"
#include "vrm/containers/CFifo.h"
#include "vrm/core/CHeapArray.h"
#include "vrm/pools/CSignalPool.h"

namespace vrm {

enum eMediaBusEndpointState : uint32_t {
  ECDMEDIABUSMANGER_ENDPOINT_CB_STATE_IDLE,
  ECDMEDIABUSMANGER_ENDPOINT_CB_STATE_RUNNING,
  /// Unset while receivers still held buffers of the peer's.
  ECDMEDIABUSMANGER_ENDPOINT_CB_STATE_DRAINING,
};

/// What the host assigns to an endpoint.
struct sMediaBusLink {
  uint64_t readRingBufferAddr;
  uint64_t readRingBufferLen;
  uint64_t writeRingBufferAddr;
  uint64_t writeRingBufferLen;
  uint64_t doorbellRegister;  // the peer's; reached with bits 28-31 set
  uint32_t doorbellValue;
  int readInterrupt;
  uint64_t acknowledgeRegister;  // written for each of those interrupts
  uint32_t acknowledgeValue;
};

/// A buffer message as a receiver gets it. Each buffer of the peer's comes with a reference, which
/// the receiver gives up by passing its id to SendBufMsg.
struct PACKED sCDMediaBusManagerRecvBufMsg {
  uint8_t reserved[16];
  uint32_t endpoint;
  uint32_t sapId;
  uint32_t count;
  uint64_t address[media_bus::kMaxBuffers];
  uint64_t size[media_bus::kMaxBuffers];
  uint32_t bufferId[media_bus::kMaxBuffers];
};
ASSERT_OFFSET(sCDMediaBusManagerRecvBufMsg, address, 28);
ASSERT_SIZE(sCDMediaBusManagerRecvBufMsg, 188);

/// `payload` is null when there is none. Both are valid only during the call.
using SapCallback = int (*)(sCDMediaBusManagerRecvBufMsg* message, size_t messageSize,
                            void* payload, size_t payloadLength, void* argument);

/// What the endpoints of one manager have in common.
struct sMediaBusShared {
  CObject* manager;
  uint64_t maxCmdDepth;
  bool createRings;
  uint32_t handleMask;
  uint32_t transaction = 0;
  uint32_t processed = 0;
  uint32_t acknowledged = 0;
  uint32_t failed = 0;
};

class CMediaBusEndpoint {
 public:
  struct sLocalBuffer {
    size_t size;
    uint32_t handle;
    uint32_t itemIndex;
    void* address;
  };
  struct sOutgoing {
    uint32_t sapId;
    const void* payload;
    size_t payloadLength;
    uint32_t count;
    const uint64_t* addresses;
    const uint64_t* sizes;
    const uint32_t* bufferIds;
  };
  struct sSap {
    uint32_t id;
    SapCallback callback;  // null: the entry is free
    void* argument;
  };

  CMediaBusEndpoint(sMediaBusShared& shared, uint32_t id)
      : shared_(shared),
        id_(id),
        commandIndices_(shared.maxCmdDepth),
        awaited_(shared.maxCmdDepth) {}

  eMediaBusEndpointState State() const { return curState; }
  /// Raised by the reading ring's interrupt. The manager's task takes it over.
  Semaphore Signal() const { return signal_; }
  bool HasCommandIndex() const { return commandIndices_.Count() != 0; }

  int Open(const sMediaBusLink* pCmd);
  int Close();
  void RingsDestroy();
  void RingsInfo(Outputter print) const;

  int SapRegister(const sSap& sap);
  int SapUnregister(uint32_t sapId);

  int Ping();
  /// Takes the size and fills in the rest.
  int BufferAllocate(sLocalBuffer* buffer);
  /// Tells the peer that the buffer is gone and takes it out of the table. Unless `keep`, the block
  /// is freed too; kept, it is the caller's, to free with CSharedMemory::Free.
  int BufferWithdraw(const sLocalBuffer& buffer, bool keep = false);
  int BuffersSend(const sOutgoing& outgoing);
  /// Gives up the references that came with the peer's buffers, and sends nothing.
  int BuffersRelease(uint32_t count, const uint32_t* bufferIds);

  /// Handles every message in the reading ring.
  void Receive();

 private:
  static constexpr size_t kTableSize = 32;
  static constexpr size_t kStates = 3;
  /// Set in the id of a buffer that is the peer's; the rest is its index.
  static constexpr uint32_t kRemoteIdBits = 0xFF000000;

  struct sItem {
    bool inUse;
    uint32_t handle;
    uint64_t size;  // as announced
    uint64_t room;  // what is really behind pBase
    void* pBase;
    bool mappedHere;  // may be named in messages
    // Of a buffer of the peer's:
    bool held;  // still to be given back to the host
    uint64_t refCount;
  };
  using Table = sItem[kTableSize];

  /// A message of any kind, as it is read from a ring or built for one.
  union uMessage {
    uint8_t bytes[media_bus::kMaxMessageSize];
    media_bus::Header header;
    media_bus::PingMessage ping;
    media_bus::MappingMessage mapping;
    media_bus::BufferMessage buffers;
  };

  enum class eBuffers { kDescribed, kWithdrawn, kUnknown };

  /// For a debugger.
  struct sStatistics {
    uint32_t signals[kStates];
    uint32_t sets[kStates];
    uint32_t unsets[kStates];
    uint32_t bufferMessages[kStates];
    uint32_t referencedAtUnset;
  };

  int DbgLevel() const { return shared_.manager->DbgLevel(); }
  static bool IsRemoteId(uint32_t bufferId) { return (bufferId & kRemoteIdBits) != 0; }
  sSap* SapFind(uint32_t sapId);
  static sItem* FreeItem(Table& table);
  sItem* ItemById(uint32_t bufferId);
  static void RemoteUnmap(sItem& item);
  uint32_t RemotesReap();

  bool CommandIndexCheck() const;
  int Request(media_bus::Command command, media_bus::Header* message, size_t length);
  int MappingRequest(media_bus::Command command, uint32_t handle, uint64_t size);
  eBuffers BuffersDescribe(const sOutgoing& outgoing, media_bus::BufferMessage* message);

  void MessageProcess(uMessage& message, size_t length);
  void Failed(const media_bus::Header& header);
  void AcknowledgementProcess(uint16_t commandIndex);
  void Acknowledge(media_bus::Header& message, size_t length);
  media_bus::Status RemapProcess(const media_bus::MappingMessage& message);
  media_bus::Status UnmapProcess(const media_bus::MappingMessage& message);
  int BuffersResolve(const media_bus::BufferMessage& message, sCDMediaBusManagerRecvBufMsg* record);
  int BuffersProcess(uMessage& message, size_t length);
  sItem* ItemByHandle(Table& table, uint32_t handle, uint64_t leastSize = 0);

  sMediaBusShared& shared_;
  uint32_t id_;
  Semaphore signal_ = SignalAcquire();
  CIndexPool commandIndices_;
  CHeapArray<bool> awaited_;  // by command index: the request's acknowledgement is due
  CIOPRingBuffer* in_ = nullptr;
  CIOPRingBuffer* out_ = nullptr;
  bool ringBufferCfgDone = false;
  eMediaBusEndpointState curState = ECDMEDIABUSMANGER_ENDPOINT_CB_STATE_IDLE;
  sSap saps_[kTableSize] = {};
  Table local_ = {};
  Table remote_ = {};
  sStatistics statistics_ = {};
};

}  // namespace vrm
