// The sync sink's life, its incoming messages and its records.

#include "irisk/flow/CSyncSink.h"

#include <algorithm>
#include <cstring>

#include "irisk/records/flow_numbers.h"
#include "vrm/buffers/CBufferPool.h"
#include "vrm/buffers/CBufferPoolDynamicManager.h"
#include "vrm/io/vrmMsg.h"
#include "vrm/pools/CSignalPool.h"

namespace irisk {

using vrm::CBuffer;

static_assert(CSyncSink::kRecordBuffers == vrm::vrmMsg::kMaxBuffers);

CSyncSink::CSyncSink(const char* name, vrm::CObject* parent, int priority, uint64_t channels,
                     uint64_t ports, uint64_t inputsPerPort,
                     vrm::CBufferPoolDynamicManager* manager)
    : CMultiSink(name, parent, priority, std::min(channels, kMaxChannels), ports, inputsPerPort),
      manager_(manager),
      signal_(vrm::SignalAcquire()),
      queues_(channels_),
      records_(channels_ * kQueueDepth),
      freeRecords_(channels_ * kQueueDepth) {
  for (SyncBuffer& record : records_) {
    record.owner = this;
    freeRecords_.Put(&record);
  }
  Spawn(kStackSize, {&signal_, 1});
}

CSyncSink::~CSyncSink() {
  CmdTaskDie();
  // What a channel still holds goes back to its pools; the host gets it as unused.
  for (uint64_t channel = 0; channel < channels_; ++channel) {
    while (auto* record = static_cast<SyncBuffer*>(queues_[channel].queue.Get())) {
      Free(record);
    }
  }
}

bool CSyncSink::IsSyncInput(uint64_t pin) {
  return pin == CSYNCSINK_INPUT_VIDEO || pin == CSYNCSINK_INPUT_PDE ||
         pin == CSYNCSINK_INPUT_TIMEMACHINE || pin == CSYNCSINK_INPUT_VIO;
}

void CSyncSink::BufferProcessor(uint64_t input, uint64_t count, CBuffer** buffers, uint64_t length,
                                void* payload) {
  const std::span message(buffers, std::min<uint64_t>(count, vrm::vrmMsg::kMaxBuffers));
  CBuffer* collected[kRecordBuffers];
  uint64_t collectedCount = 0;
  SyncBuffer* record = nullptr;
  for (CBuffer* buffer : message) {
    if (buffer == nullptr || PoolIdOf(buffer) == vrm::CBufferPool::kNotAHostPool) {
      continue;  // not the host's: neither kept nor delivered
    }
    collected[collectedCount++] = buffer;
    record = record != nullptr ? record : RecordOf(buffer);
  }

  const uint64_t channel = input / InputsPerChannel();
  const uint64_t firstInput = channel * InputsPerChannel();
  if (collectedCount != 0 && IsSyncInput(input - firstInput)) {
    if (record == nullptr) {
      record = GetSyncBuffer(payload, length, firstInput);
      queues_[channel].queue.Put(record);
    }
    for (CBuffer* buffer : std::span(collected, collectedCount)) {
      Add(record, buffer);
    }
  } else if (collectedCount != 0) {
    const uint64_t deliverable = std::min<uint64_t>(collectedCount, vrm::kMaxMessageDescriptors);
    if (deliverable < collectedCount) {
      VRM_ERROR("%s: input %zu: %zu buffers, the host takes %zu at once", Name(), input,
                collectedCount, deliverable);
    }
    for (CBuffer* buffer : std::span(collected, deliverable)) {
      CheckValueRefresh(buffer);
    }
    manager_->GiveAccessToHost(static_cast<uint32_t>(input), deliverable, collected,
                               static_cast<uint32_t>(std::min(length, kPayloadBytes)), payload);
  }

  for (CBuffer* buffer : message) {
    if (buffer != nullptr) {
      buffer->Release();
    }
  }
  CheckSyncBufferQ();
}

CSyncSink::SyncBuffer* CSyncSink::GetSyncBuffer(const void* payload, uint64_t length,
                                                uint64_t firstInput) {
  const uint64_t channel = firstInput / InputsPerChannel();
  sChannelQueue& queue = queues_[channel];
  if (queue.queue.Count() >= kQueueDepth) {
    VRM_ERROR("sync buffer for ch=%ld is full!!", static_cast<long>(channel));
    QueueInfo(channel, true);
    Free(static_cast<SyncBuffer*>(queue.queue.Get()));
    ++queue.drops;
    queue.waterMark = kQueueDepth;
  } else if (queue.waterMark <= queue.queue.Count()) {
    queue.waterMark = queue.queue.Count() + 1;
  }

  // Every record in use waits in a queue, and no queue is longer than its share of the pool.
  auto* record = static_cast<SyncBuffer*>(freeRecords_.Get());
  VRM_ASSERT(record != nullptr);
  *record = {.state = 0, .owner = this, .firstInput = firstInput};
  record->payloadLength = std::min(length, kPayloadBytes);
  if (record->payloadLength != 0) {
    std::memcpy(record->payload, payload, record->payloadLength);
  }
  return record;
}

CSyncSink::SyncBuffer* CSyncSink::RecordOf(const CBuffer* buffer) const {
  for (const SyncBuffer& record : records_) {
    const auto held = std::span(record.buffers, record.bufferCount);
    if (record.state != 0 && std::ranges::find(held, buffer) != held.end()) {
      return const_cast<SyncBuffer*>(&record);
    }
  }
  return nullptr;
}

void CSyncSink::Add(SyncBuffer* record, CBuffer* buffer) {
  const auto held = std::span(record->buffers, record->bufferCount);
  if (std::ranges::find(held, buffer) != held.end()) {
    return;
  }
  // One delivery is one host record, which has room for fewer buffers than a sync record.
  if (record->bufferCount >= vrm::kMaxMessageDescriptors) {
    VRM_ERROR("%s: a frame of more than %u buffers; one goes back unused", Name(),
              vrm::kMaxMessageDescriptors);
    return;
  }
  buffer->Retain();
  buffer->ReleaseCallbackSet(&SyncBuffer::Callback, record);
  record->buffers[record->bufferCount++] = buffer;
  record->state = 1;
}

void CSyncSink::SyncBuffer::Callback(void* data, CBuffer* buffer) {
  const auto* record = static_cast<const SyncBuffer*>(data);
  if (buffer->GetRetain() == 1) {
    vrm::os::SemaphoreSignal(record->owner->signal_);
  }
}

bool CSyncSink::IsReady(SyncBuffer* record) {
  const auto held = std::span(record->buffers, record->bufferCount);
  record->readyCount = static_cast<uint64_t>(
      std::ranges::count_if(held, [](const CBuffer* buffer) { return buffer->GetRetain() == 1; }));
  return record->bufferCount != 0 && record->readyCount == record->bufferCount;
}

void CSyncSink::CheckSyncBufferQ() {
  for (uint64_t channel = 0; channel < channels_; ++channel) {
    const vrm::CFifo& queue = queues_[channel].queue;
    while (queue.Count() != 0 && IsReady(static_cast<SyncBuffer*>(queue.PeekByIndex(0)))) {
      DeliverHead(channel);
    }
  }
}

int CSyncSink::SignalProcessor(vrm::Semaphore signal) {
  if (signal != signal_) {
    return -1;
  }
  CheckSyncBufferQ();
  return 0;
}

void CSyncSink::Free(SyncBuffer* record) {
  for (CBuffer* buffer : std::span(record->buffers, record->bufferCount)) {
    // Cleared first, or the release would wake the sink about a record that is gone.
    buffer->ReleaseCallbackSet(nullptr, nullptr);
    buffer->Release();
  }
  // The owner stays: a release in another task may have read the hook just before it was cleared,
  // and then only wakes the sink for nothing.
  *record = {.owner = this};
  freeRecords_.Put(record);
}

void CSyncSink::DrainChannel(uint64_t channel) {
  while (queues_[channel].queue.Count() != 0) {
    DeliverHead(channel);
  }
}

void CSyncSink::Stopped() {
  for (uint64_t channel = 0; channel < channels_; ++channel) {
    DrainChannel(channel);
  }
}

}  // namespace irisk
