// The media bus: up to four endpoints to another coprocessor's firmware, over which the two sides
// announce shared buffers and pass parts of them to each other's service access points (SAPs).
//
// Every operation runs on the manager's own task and is waited for; so do the receivers, which may
// themselves call any operation. Messages are received only while the manager is started. An
// endpoint id of 4 or more, or an endpoint in the wrong state for a set or unset, stops the
// firmware.

#pragma once

#include "platform/mediabus/CMediaBusEndpoint.h"
#include "vrm/io/CFilter.h"

namespace vrm {

class CDMediaBusManager : public CFilter {
 public:
  static constexpr uint32_t maxEndpoint = 4;
  static constexpr uint32_t kPingProperty = 1;
  static constexpr uint32_t kUnknownState = 0xffff;

  static inline CDMediaBusManager* instance = nullptr;

  /// `maxCmdDepth` requests per endpoint may await their acknowledgement. With `createRings` this
  /// side formats the rings. With `handles24Bit` only the low 24 bits of a handle count.
  CDMediaBusManager(const char* name, CObject* parent, int priority, uint64_t maxCmdDepth,
                    bool createRings, bool handles24Bit);
  ~CDMediaBusManager() override;

  // Each returns 0 or -1.

  /// Setting kPingProperty to a non-zero value pings every running endpoint.
  int Property(uint32_t id, uint64_t value, bool set);

  /// The rings must be wired.
  int IpcEndpointSet(uint32_t endpoint, const sMediaBusLink& link);
  int IpcEndpointUnset(uint32_t endpoint);
  int GetEndPointState(uint32_t endpoint, uint32_t* state);
  /// Asks once a millisecond, without limit.
  int WaitUntilEndPointState(uint32_t endpoint, uint32_t state);

  /// Allocates a buffer from the host and announces it to the peer. `itemIndex` is its buffer id.
  int IpcSharedMemoryMalloc(uint32_t endpoint, size_t size, uint32_t* handle, uint32_t* itemIndex,
                            void** address);
  int IpcSharedMemoryFree(uint32_t endpoint, void* address, uint32_t itemIndex);
  /// Withdraws the buffer from the peer as IpcSharedMemoryFree does, but leaves the block
  /// allocated, for a user that may still read it: the caller frees it with CSharedMemory::Free
  /// once that user is done. The buffer leaves the endpoint's table even when the peer cannot be
  /// told, so that closing the endpoint does not free it.
  int IpcSharedMemoryKeep(uint32_t endpoint, void* address, uint32_t itemIndex);

  /// Passing on a buffer of the peer's gives up the reference that came with it, whether or not the
  /// message goes out. It does not once the peer has withdrawn the buffer, or while draining.
  int SendBufMsg(uint32_t endpoint, uint32_t sapId, const void* payload, size_t payloadLength,
                 uint32_t count = 0, const uint64_t* addresses = nullptr,
                 const uint64_t* sizes = nullptr, const uint32_t* bufferIds = nullptr);

  /// For a receiver that passes nothing on: gives up the references of a message's buffers.
  int ReleaseBufMsg(uint32_t endpoint, uint32_t count, const uint32_t* bufferIds);

  int RegSAP(uint32_t endpoint, uint32_t sapId, SapCallback callback, void* argument);
  int UnRegSAP(uint32_t endpoint, uint32_t sapId);

  void Info() const override;

 private:
  // The command log that the debug agent shows names each operation by these numbers.
  enum eCommand : int32_t {
    kProperty,
    kPrint,
    kEndpointSet,
    kEndpointUnset,
    kSharedMemoryMalloc,
    kSharedMemoryFree,
    kSendBufMsg,
    kRegSAP,
    kUnRegSAP,
    kStateQuery,
    // This side's own.
    kSharedMemoryKeep,
    kReleaseBufMsg,
    kCommandCount,
  };

  /// The arguments of every command. The sender waits, so they may point into its stack.
  struct sCommand {
    uint32_t endPointId;
    int result;
    union {
      struct {
        uint32_t id;
        uint64_t value;
        bool set;
      } property;
      const sMediaBusLink* link;
      CMediaBusEndpoint::sLocalBuffer buffer;
      CMediaBusEndpoint::sOutgoing outgoing;
      CMediaBusEndpoint::sSap sap;
      uint32_t state;
    };
  };

  static constexpr uint64_t kStackSize = 4096;

  int Call(eCommand type, sCommand* command);
  int Call(eCommand type, sCommand command) { return Call(type, &command); }
  int CmdProcessor(uint64_t type, uint64_t length, uint64_t room, void* arguments) override;
  int SignalProcessor(Semaphore signal) override;
  int EndpointCommandRun(eCommand type, sCommand* pCmd);
  int PropertyRun(eCommand type, const sCommand& command);

  CPooledResource requestLock_;  // waiting senders share one reply semaphore
  sMediaBusShared shared_;
  CMediaBusEndpoint endPointCb[maxEndpoint];
};

}  // namespace vrm
