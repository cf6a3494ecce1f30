// The last stage of every channel's pipeline: it gives the buffers that go back to the host
// (images, metadata, host metadata) to the dynamic buffer-pool manager.
//
// Inputs 0, 2, 3 and 6 of a channel carry the parts of one frame. Their buffers gather in a sync
// record, and the channel's records wait in a queue, oldest first; the oldest is given to the host
// only once nothing but its record holds any of its buffers. So the host gets the buffers of a
// frame in one message, and the frames of a channel in their order. The other inputs go straight
// to the host. Before delivery the check value of each host-metadata buffer is refreshed.
//
// Records are examined and delivered only on the sink's task. A buffer's release, in whatever task
// it happens, only signals that task.

#pragma once

#include "vrm/buffers/CBuffer.h"
#include "vrm/containers/CFifo.h"
#include "vrm/io/CMultiFilter.h"

namespace vrm {
class CBufferPoolDynamicManager;
}

namespace irisk {

class CSyncSink : public vrm::CMultiSink {
 public:
  static constexpr uint64_t kMaxChannels = 6;
  static constexpr uint64_t kQueueDepth = 14;  // records per channel
  static constexpr uint64_t kStackSize = 2048;
  /// A buffers message carries no more, and the host's record of one delivery no more than
  /// `vrm::kMaxMessageDescriptors` of them.
  static constexpr uint64_t kRecordBuffers = 14;
  static constexpr uint64_t kPayloadBytes = 64;

  /// One frame's buffers, each retained once by the record.
  struct SyncBuffer {
    /// A buffer's release hook: wakes the sink when only the record holds the buffer. Safe in any
    /// task and in an interrupt handler.
    static void Callback(void* record, vrm::CBuffer* buffer);

    uint32_t state;  // 0 empty, 1 holds buffers
    CSyncSink* owner;
    uint64_t readyCount;  // buffers found ready by the last check
    uint64_t firstInput;  // the channel's first input, which the host is told
    uint64_t bufferCount;
    vrm::CBuffer* buffers[kRecordBuffers];
    uint64_t payloadLength;
    uint8_t payload[kPayloadBytes];  // the first message's
  };

  /// The record pool and queues serve at most kMaxChannels channels; the sink has no inputs for
  /// channels beyond them.
  CSyncSink(const char* name, vrm::CObject* parent, int priority, uint64_t channels, uint64_t ports,
            uint64_t inputsPerPort, vrm::CBufferPoolDynamicManager* manager);
  ~CSyncSink() override;

  void Info() const override;

  /// Delivers the oldest record of each channel for as long as it is ready.
  virtual void CheckSyncBufferQ();

 protected:
  void Stopped() override;
  /// Delivers what the channel's queue holds, and lets go of a synchronised slave's frames that
  /// wait in its master's queue.
  void ChannelStopped(uint64_t channel) override;
  void BufferProcessor(uint64_t input, uint64_t count, vrm::CBuffer** buffers, uint64_t length,
                       void* payload) override;
  int SignalProcessor(vrm::Semaphore signal) override;

 private:
  struct sChannelQueue {
    vrm::CFifo queue{kQueueDepth};
    uint64_t waterMark = 0;
    uint64_t drops = 0;
    uint64_t lastDelivery = 0;  // ISP time code
    bool delivered = false;     // whether lastDelivery holds a time
  };
  struct sCadence {
    uint32_t minimum = 0xFFFFFFFF;
    uint32_t maximum = 0;
    uint32_t overallMaximum = 0;
  };

  uint64_t InputsPerChannel() const { return ports_ * inputsPerPort_; }
  static bool IsSyncInput(uint64_t pin);
  /// The host pool's identifier (channel x 32 + kind), or -1 for a buffer that is not the host's.
  static int64_t PoolIdOf(const vrm::CBuffer* buffer);
  static uint64_t PoolKindOf(int64_t poolId);
  static uint64_t PoolChannelOf(int64_t poolId);
  /// Rewrites the check value of a host-metadata buffer's frame description when it has changed.
  static void CheckValueRefresh(vrm::CBuffer* buffer);

  SyncBuffer* GetSyncBuffer(const void* payload, uint64_t length, uint64_t firstInput);
  /// The record that holds the buffer, or null.
  SyncBuffer* RecordOf(const vrm::CBuffer* buffer) const;
  void Add(SyncBuffer* record, vrm::CBuffer* buffer);
  static bool IsReady(SyncBuffer* record);

  /// Takes the channel's oldest record out of its queue and hands it to the host.
  void DeliverHead(uint64_t channel);
  void Measure(uint64_t channel, const SyncBuffer& record);
  void DrainChannel(uint64_t channel);
  /// Releases the record's buffers and returns it to the pool.
  void Free(SyncBuffer* record);
  void DropSlaveFrames(uint64_t slave, uint64_t master);
  void QueueInfo(uint64_t channel, bool dropping) const;

  vrm::CBufferPoolDynamicManager* const manager_;
  const vrm::Semaphore signal_;
  vrm::CHeapArray<sChannelQueue> queues_;
  vrm::CHeapArray<SyncBuffer> records_;
  vrm::CFifo freeRecords_;
  sCadence cadence_;
};

}  // namespace irisk
