#include "vrm/buffers/CBufferPoolDynamicManagerSynch.h"

#include <algorithm>
#include <cstring>

#include "base/address.h"
#include "base/bits.h"
#include "vrm/bsp/processor.h"
#include "vrm/pools/CScopedLock.h"

namespace vrm {
namespace {

std::span<const vrmInterProcBuffDescr> Descriptors(const sBufferRecord& record) {
  return {record.message.descriptors, std::min(record.message.count, kMaxMessageDescriptors)};
}

uint64_t TagOf(const vrmInterProcBuffDescr& descriptor) {
  return base::Join32(descriptor.tagHigh, descriptor.tagLow);
}

void UserDataSet(vrmInterProcMsgBuff& message, uint32_t length, const void* data) {
  VRM_ASSERT(length <= sizeof(message.userData));
  message.userLength = length;
  std::copy_n(static_cast<const uint8_t*>(data), length, message.userData);
}

}  // namespace

CBufferPoolDynamicManagerSynch::CBufferPoolDynamicManagerSynch(
    const char* name, CObject* parent, int priority, CChannelManager* h2tManager, uint64_t h2tIndex,
    CChannelManager* t2hManager, uint64_t t2hIndex, uint64_t maxPools, bool sendEmptyDescriptors)
    : CBufferPoolDynamicManager(name, parent, priority, h2tManager, h2tIndex, t2hManager, t2hIndex,
                                maxPools, sendEmptyDescriptors),
      nodes_(maxPools + 1) {
  for (sPending& node : nodes_) {
    node.next = std::exchange(freeNodes_, &node);
  }
  TaskStart();
}

void CBufferPoolDynamicManagerSynch::InstallCallback(CompletionCallback callback, void* data) {
  CScopedLock lock(lock_);
  callback_ = callback;
  callbackData_ = data;
}

void CBufferPoolDynamicManagerSynch::MessageRelease(const vrmInterProcMsgBuff* message) {
  RecordRelease(base::ToAddress(message) - offsetof(sBufferRecord, message));
}

void CBufferPoolDynamicManagerSynch::ProcessH2T(void* address, uint32_t word1, uint32_t word2) {
  if ((word2 & kSlotMessageForm) != 0) {
    RecordProcess(static_cast<const sBufferRecord*>(address));
  } else {
    AddBuffer(word2 & kSlotPoolMask, word1, 1, {{base::ToAddress(address)}});
  }
  ++bufferMessages_;
}

void CBufferPoolDynamicManagerSynch::RecordProcess(const sBufferRecord* record) {
  InvalidateDataCacheRange(record, sizeof(*record));
  const uint32_t count = record->message.count;
  if (count > kMaxMessageDescriptors) {
    VRM_ERROR("record of %u descriptors skipped", count);
    return;
  }
  for (uint32_t i = 0; i < count; ++i) {
    const vrmInterProcBuffDescr descriptor = record->message.descriptors[i];
    sHostPlanes planes{};
    const uint32_t planeCount = std::min(descriptor.planeCount, kMaxPlanes);
    std::copy_n(descriptor.address, planeCount, planes.address);
    for (uint32_t plane = 0; plane < planeCount; ++plane) {
      planes.length[plane] = descriptor.length[plane] & kPlaneLengthMask;
    }
    if (descriptor.planeCount != 0) {
      AddBuffer(descriptor.poolIndex, TagOf(descriptor), descriptor.planeCount, planes);
    }
  }
}

bool CBufferPoolDynamicManagerSynch::GoesToHost(const CBuffer* buffer) const {
  const CBufferPoolDynamic* pool = HostPoolOf(buffer);
  return pool != nullptr && pools_[pool->PoolIndex()].recycleMode != kRecycleAll;
}

CBufferPoolDynamicManagerSynch::sPending* CBufferPoolDynamicManagerSynch::FindFirstSyncEntry(
    std::span<CBuffer* const> buffers) {
  for (const CBuffer* buffer : buffers) {
    if (HostPoolOf(buffer) != nullptr && CBufferPool::IPCSyncEntry(buffer) != nullptr) {
      return static_cast<sPending*>(CBufferPool::IPCSyncEntry(buffer));
    }
  }
  return nullptr;
}

void CBufferPoolDynamicManagerSynch::SetBufferSyncEntry(CBuffer* buffer, sPending* pending) {
  if (HostPoolOf(buffer)->IsSynced()) {
    CBufferPool::IPCSyncEntrySet(buffer, pending);
  }
}

void CBufferPoolDynamicManagerSynch::GiveAccessToHost(uint32_t pin, uint64_t count,
                                                      CBuffer* const buffers[], uint32_t userLength,
                                                      const void* userData) {
  const std::span list(buffers, count);
  if (std::ranges::none_of(list, [this](const CBuffer* buffer) { return GoesToHost(buffer); })) {
    return;
  }
  // The record comes before the lock: others need the lock to send the ones that are out.
  sBufferRecord* record =
      FindFirstSyncEntry(list) == nullptr ? RecordAcquire(eBufferRecordKind::kGiven) : nullptr;
  CScopedLock lock(lock_);
  sPending* pending = FindFirstSyncEntry(list);
  if (pending == nullptr) {
    pending = PendingOpen(record, pin);
  } else if (record != nullptr) {
    RecordRelease(base::ToAddress(record));
  }
  for (CBuffer* buffer : list) {
    if (GoesToHost(buffer)) {
      PendingAppend(pending, buffer);
    }
  }
  UserDataSet(pending->record->message, userLength, userData);
  CompletedSend();  // a message of nothing but null addresses has no release to wait for
}

CBufferPoolDynamicManagerSynch::sPending* CBufferPoolDynamicManagerSynch::PendingOpen(
    sBufferRecord* record, uint32_t pin) {
  VRM_ASSERT(freeNodes_ != nullptr);
  sPending* node = std::exchange(freeNodes_, freeNodes_->next);
  *node = {.next = pending_, .pin = pin, .outstanding = 0, .record = record};
  return pending_ = node;
}

void CBufferPoolDynamicManagerSynch::PendingAppend(sPending* pending, CBuffer* buffer) {
  vrmInterProcMsgBuff& message = pending->record->message;
  vrmInterProcBuffDescr descriptor;
  if (!BufferRefFill(&descriptor, buffer)) {
    return;
  }
  VRM_ASSERT(message.count < kMaxMessageDescriptors);
  message.descriptors[message.count++] = descriptor;
  if (descriptor.address[0] != 0) {
    ++pending->outstanding;
    SetBufferSyncEntry(buffer, pending);
  }
}

void CBufferPoolDynamicManagerSynch::Async(uint64_t count, CBuffer* const buffers[],
                                           uint32_t value) {
  VRM_ASSERT(count <= kMaxMessageDescriptors);
  sBufferRecord* record = RecordAcquire(eBufferRecordKind::kAsynchronous);
  record->message.count = base::Low32(count);
  for (uint64_t i = 0; i < count; ++i) {
    BufferRefFillForAsync(&record->message.descriptors[i], buffers[i]);
  }
  UserDataSet(record->message, sizeof(value), &value);
  RecordSend(record, kSlotMessageForm);
}

bool CBufferPoolDynamicManagerSynch::Return(CBufferPoolDynamic* pool, uint64_t tag,
                                            uint64_t planeCount, const sHostPlanes& planes,
                                            bool /*empty*/) {
  // Whatever it holds, a buffer that was not given to the host counts as empty.
  return !Match(planes.address[0]) &&
         CBufferPoolDynamicManager::Return(pool, tag, planeCount, planes, true);
}

bool CBufferPoolDynamicManagerSynch::Match(uint64_t address) {
  if (address == 0) {
    return false;
  }
  CScopedLock lock(lock_);
  int matches = 0;
  uint32_t poolIndex = 0;
  for (sPending* node = pending_; node != nullptr; node = node->next) {
    const auto descriptors = Descriptors(*node->record);
    const auto found = std::ranges::find(descriptors, base::Low32(address),
                                         [](const auto& entry) { return entry.address[0]; });
    if (found != descriptors.end()) {
      --node->outstanding;
      ++matches;
      poolIndex = found->poolIndex;
    }
  }
  if (matches > 1) {
    VRM_ERROR("firstBlock %p of pool %d existed in %d entries", reinterpret_cast<void*>(address),
              poolIndex, matches);
  }
  VRM_ASSERT(matches <= 1);
  if (matches == 1) {
    ++pools_[poolIndex].returned;
    CompletedSend();
  }
  return matches == 1;
}

void CBufferPoolDynamicManagerSynch::CompletedSend() {
  sPending** link = &pending_;
  while (*link != nullptr && (*link)->outstanding != 0) {
    link = &(*link)->next;
  }
  if (*link == nullptr) {
    return;
  }
  sPending* node = std::exchange(*link, (*link)->next);
  const sPending done = *node;
  node->next = std::exchange(freeNodes_, node);
  if (callback_ == nullptr || callback_(callbackData_, &done.record->message) == 0) {
    RecordSend(done.record, done.pin | kSlotMessageForm);
  }
}

void CBufferPoolDynamicManagerSynch::Info() const {
  CBufferPoolDynamicManager::Info();
  InfoPrint("  Buffers waiting to be delivered:\n");
  CScopedLock lock(lock_);
  if (pending_ == nullptr) {
    InfoPrint("    NONE\n");
  }
  unsigned position = 0;
  for (const sPending* node = pending_; node != nullptr; node = node->next) {
    InfoPrint("    [%02u] [pin = %u] Buffers %u, to be released %u\n", position++, node->pin,
              node->record->message.count, node->outstanding);
    unsigned index = 0;
    for (const vrmInterProcBuffDescr& descriptor : Descriptors(*node->record)) {
      const CObject* pool = pools_[descriptor.poolIndex].pool;
      InfoPrint("      [%u] pool[%u] %p [%s], tag = %#08lx\n", index++, descriptor.poolIndex, pool,
                pool != nullptr ? pool->Name() : "NULL", TagOf(descriptor));
    }
  }
}

}  // namespace vrm
