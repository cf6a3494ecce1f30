#include "vrm/buffers/CBufferPoolDynamicManager.h"

#include <algorithm>

#include "base/address.h"
#include "base/bits.h"
#include "base/fourcc.h"
#include "vrm/bsp/processor.h"
#include "vrm/channel/CChannelManager.h"
#include "vrm/channel/CSharedMemory.h"
#include "vrm/mmu/CMMU.h"
#include "vrm/pools/CTaskPool.h"

namespace vrm {
namespace {

constexpr size_t kStackSize = 768;

uint64_t HostAddress(const void* pointer) { return base::ToAddress(pointer) & ~kSharedAliasBit; }

vrmInterProcBuffDescr DescriptorOf(uint64_t poolId, uint64_t tag, uint64_t planeCount) {
  return {.planeCount = base::Low32(planeCount),
          .poolIndex = base::Low32(poolId),
          .tagLow = base::Low32(tag),
          .tagHigh = base::High32(tag)};
}

}  // namespace

CBufferPoolDynamicManager::CBufferPoolDynamicManager(const char* name, CObject* parent,
                                                     int priority, CChannelManager* h2tManager,
                                                     uint64_t h2tIndex, CChannelManager* t2hManager,
                                                     uint64_t t2hIndex, uint64_t maxPools,
                                                     bool sendEmptyDescriptors)
    : CObject(name, parent),
      pools_(maxPools),
      priority_(priority),
      sendEmptyDescriptors_(sendEmptyDescriptors),
      h2t_{h2tManager, h2tIndex},
      t2h_{t2hManager, t2hIndex},
      freeRecords_(t2hManager->Size(t2hIndex) + 1),
      records_(static_cast<sBufferRecord*>(CSharedMemory::instance->Malloc(
          freeRecords_.Depth() * sizeof(sBufferRecord), base::FourCc("MISC"), this))) {
  VRM_ASSERT(records_ != nullptr);
  for (size_t i = 0; i < freeRecords_.Depth(); ++i) {
    freeRecords_.Put(&records_[i]);
  }
  os::MailboxSemaphoreSet(mailbox_, mailboxSemaphore_);
}

CBufferPoolDynamicManager::~CBufferPoolDynamicManager() {
  os::MailboxSemaphoreSet(mailbox_, 0);
  CSharedMemory::instance->Free(records_);
}

void CBufferPoolDynamicManager::TaskStart() {
  task_ = CTaskPool::instance->SpawnMethod<&CBufferPoolDynamicManager::Run>(this, priority_,
                                                                            kStackSize);
  acknowledgement_.Wait();
}

void CBufferPoolDynamicManager::TaskEnd() {
  Call({.type = eCommand::kStop});
  CTaskPool::instance->WaitTillDie(task_);
}

void CBufferPoolDynamicManager::sChannel::Register() {
  ring = manager->RegisterByIndex(index, Signal, semaphore.AsArgument(), semaphore);
  VRM_ASSERT(ring != nullptr);
}

void CBufferPoolDynamicManager::Run() {
  h2t_.Register();
  t2h_.Register();
  acknowledgement_.Signal();
  const Semaphore waitList[] = {h2t_.semaphore, t2h_.semaphore, mailboxSemaphore_, 0};
  for (running_ = true; running_;) {
    const Semaphore fired = os::SemaphoreWaitAny(waitList);
    if (fired == mailboxSemaphore_) {
      CmdProcess();
    } else if (fired == h2t_.semaphore) {
      ArrivalsProcess();
    } else {
      RecordsCollect();
    }
  }
  h2t_.manager->Unregister(h2t_.ring);
  t2h_.manager->Unregister(t2h_.ring);
}

CBufferPoolDynamicManager::sCommand CBufferPoolDynamicManager::Call(sCommand command) {
  os::MailboxSend(mailbox_, &command.link, acknowledgement_, kForever);
  return command;
}

void CBufferPoolDynamicManager::Attach(uint64_t poolId, CBufferPoolDynamic* pool) {
  Call({.type = eCommand::kAttach, .poolId = poolId, .pool = pool});
}

void CBufferPoolDynamicManager::Detach(uint64_t poolId) {
  Call({.type = eCommand::kDetach, .poolId = poolId});
}

void CBufferPoolDynamicManager::Recycle(uint64_t poolId, uint32_t mode) {
  Call({.type = eCommand::kRecycle, .poolId = poolId, .value = mode});
}

uint64_t CBufferPoolDynamicManager::InFlight(uint64_t poolId) {
  return Call({.type = eCommand::kInFlight, .poolId = poolId}).value;
}

CBufferPoolDynamic* CBufferPoolDynamicManager::PoolGet(uint64_t poolId) {
  return Call({.type = eCommand::kPoolGet, .poolId = poolId}).pool;
}

void CBufferPoolDynamicManager::CmdProcess() {
  if (sMailboxLink* link = os::MailboxReceive(mailbox_)) {
    CmdApply(*reinterpret_cast<sCommand*>(link));
    ++commandsProcessed_;
    os::MailboxAcknowledge(link);
  }
}

void CBufferPoolDynamicManager::CmdApply(sCommand& command) {
  const uint64_t id = command.poolId;
  switch (command.type) {
    case eCommand::kStop:
      running_ = false;
      break;
    case eCommand::kAttach:
      pools_[id].pool = command.pool;
      RecyclingAllowed(id, pools_[id].recycleMode);
      break;
    case eCommand::kDetach:
      pools_[id].pool = nullptr;
      break;
    case eCommand::kRecycle:
      if (RecyclingAllowed(id, base::Low32(command.value))) {
        pools_[id].recycleMode = base::Low32(command.value);
      }
      break;
    case eCommand::kInFlight:
      command.value = pools_[id].received - pools_[id].returned;
      break;
    case eCommand::kPoolGet:
      command.pool = pools_[id].pool;
      break;
  }
}

/// Warns when it is not.
bool CBufferPoolDynamicManager::RecyclingAllowed(uint64_t poolId, uint32_t mode) const {
  const CBufferPoolDynamic* pool = pools_[poolId].pool;
  if (mode == kRecycleNone || pool == nullptr || pool->IsRecycleModeSupported()) {
    return true;
  }
  VRM_WARNING("pool %zu did not support recycle mode\n", poolId);
  return false;
}

void CBufferPoolDynamicManager::ArrivalsProcess() {
  void* address = nullptr;
  uint32_t word1 = 0;
  uint32_t word2 = 0;
  while (IOProcessorChannelReceive(h2t_.ring, &address, &word1, &word2) == 0) {
    ProcessH2T(address, word1, word2);
    const void* answer = (word2 & kSlotMessageForm) != 0 ? address : nullptr;
    while (IOProcessorChannelSend(h2t_.ring, answer, 0, kSlotAcknowledgement) != 0) {
      Pause();
    }
  }
}

void CBufferPoolDynamicManager::AddBuffer(uint64_t poolId, uint64_t tag, uint64_t blocks,
                                          const sHostPlanes& planes) {
  if (poolId >= pools_.size() || pools_[poolId].pool == nullptr) {
    // Keeping it would lose the host's memory: it goes back as a full pool's refusal does.
    VRM_ERROR("pool %zu is not attached, buffer 0x%zx skipped", poolId, tag);
    // Its return is counted against the id, so its arrival is too: else the pool that is attached
    // there later would seem to have more back than it was lent, and its stop would wait for it.
    if (poolId < pools_.size()) {
      ++pools_[poolId].received;
    }
    DeliveryReturn(poolId, tag, blocks, planes);
    return;
  }
  ++pools_[poolId].received;
  if (!pools_[poolId].pool->Add(tag, blocks, planes)) {
    DeliveryReturn(poolId, tag, blocks, planes);  // the host has it back unused
  }
}

bool CBufferPoolDynamicManager::Return(CBufferPoolDynamic* pool, uint64_t tag, uint64_t planeCount,
                                       const sHostPlanes& planes, bool empty) {
  const uint32_t mode = pools_[pool->PoolIndex()].recycleMode;
  const bool recycle = mode == kRecycleAll || (mode == kRecycleEmpty && empty);
  // An asynchronous pool would hand the buffer straight out again, for ever.
  if (recycle && pool->IsRecycleModeSupported() && pool->Add(tag, planes)) {
    return true;
  }
  if (mode <= kRecycleAll) {
    DeliveryReturn(pool->PoolIndex(), tag, planeCount, planes);
  }
  return false;
}

void CBufferPoolDynamicManager::DeliveryReturn(uint64_t poolId, uint64_t tag, uint64_t planeCount,
                                               const sHostPlanes& planes) {
  sBufferRecord* record = RecordAcquire(eBufferRecordKind::kReturned);
  vrmInterProcBuffDescr& descriptor = record->message.descriptors[record->message.count++];
  descriptor = DescriptorOf(poolId, tag, planeCount);
  std::ranges::transform(planes.address, descriptor.address, base::Low32);
  if (poolId < pools_.size()) {
    ++pools_[poolId].returned;
  }
  RecordSend(record, kSlotMessageForm | kSlotReturned);
}

CBufferPoolDynamic* CBufferPoolDynamicManager::HostPoolOf(const CBuffer* buffer) {
  const bool isHosts =
      buffer != nullptr && buffer->Pool()->PoolIndex() != CBufferPool::kNotAHostPool;
  return isHosts ? static_cast<CBufferPoolDynamic*>(buffer->Pool()) : nullptr;
}

bool CBufferPoolDynamicManager::BufferRefFill(vrmInterProcBuffDescr* descriptor,
                                              CBuffer* buffer) const {
  const bool pending =
      HostPoolOf(buffer) != nullptr && CBufferPool::IPCSyncEntry(buffer) != nullptr;
  return !pending && BufferRefFillForAsync(descriptor, buffer);
}

bool CBufferPoolDynamicManager::BufferRefFillForAsync(vrmInterProcBuffDescr* descriptor,
                                                      CBuffer* buffer) const {
  const CBufferPoolDynamic* pool = HostPoolOf(buffer);
  if (pool == nullptr) {
    if (sendEmptyDescriptors_) {
      *descriptor = {};
    }
    return sendEmptyDescriptors_;
  }
  const uint32_t cleaned = buffer->IsWriteBackPending() ? kPlaneCleaned : 0;
  if (cleaned != 0) {
    buffer->WriteBack();
  }
  *descriptor = DescriptorOf(pool->PoolIndex(), pool->TagGet(buffer), buffer->PlaneCount());
  for (uint64_t i = 0; i < buffer->PlaneCount(); ++i) {
    descriptor->address[i] = base::Low32(base::ToAddress(buffer->Data(i)));
    descriptor->length[i] = (buffer->Payload(i) & kPlaneLengthMask) | cleaned;
  }
  return true;
}

sBufferRecord* CBufferPoolDynamicManager::RecordAcquire(eBufferRecordKind kind) {
  sBufferRecord* record = nullptr;
  while (!freeRecords_.Get(&record, os::TaskCurrent() == task_ ? kNoWait : kForever)) {
    Pause();
  }
  *record = {.kind = kind};
  return record;
}

void CBufferPoolDynamicManager::RecordSend(sBufferRecord* record, uint32_t word2) {
  WriteBackDataCacheRange(record, sizeof(*record));
  const void* address = base::ToPointer(HostAddress(record));
  while (IOProcessorChannelSend(t2h_.ring, address, sizeof(*record), word2) != 0) {
    Pause();
  }
}

/// Waits a tick for the host. The manager's own task gets here through an asynchronous pool, and
/// must not wait for records that only it can collect.
void CBufferPoolDynamicManager::Pause() {
  os::TaskDelay(1);
  if (os::TaskCurrent() == task_) {
    RecordsCollect();
  }
}

void CBufferPoolDynamicManager::RecordsCollect() {
  void* address = nullptr;
  uint32_t unused = 0;
  while (IOProcessorChannelReceive(t2h_.ring, &address, &unused, &unused) == 0) {
    RecordRelease(base::ToAddress(address));
  }
}

void CBufferPoolDynamicManager::RecordRelease(uint64_t address) {
  const uint64_t offset = (address & ~kSharedAliasBit) - HostAddress(records_);
  const uint64_t index = offset / sizeof(sBufferRecord);
  if (index < freeRecords_.Depth() && offset % sizeof(sBufferRecord) == 0) {
    freeRecords_.Put(&records_[index], kNoWait);
  }
}

void CBufferPoolDynamicManager::Info() const {
  const auto channelLine = [this](const char* label, const sChannel& channel) {
    InfoPrint("  %s = %p, [%s], index = %d\n", label, channel.manager, channel.manager->Name(),
              static_cast<int>(channel.index));
  };
  CObject::Info();
  InfoPrint("  Thread = %#x, priority = %d\n", base::Low32(task_), priority_);
  channelLine("chManH2T", h2t_);
  channelLine("chManT2H", t2h_);
  InfoPrint("  Semaphores = %#02x %#02x\n", base::Low32(h2t_.semaphore),
            base::Low32(t2h_.semaphore));
  InfoPrint("  Processed commands = %zu\n", commandsProcessed_);
  InfoPrint("  Buffer messages Received = %zu\n", bufferMessages_);
  InfoPrint("  Managed buffer pools = %zu\n",
            pools_.size() - std::ranges::count(pools_, nullptr, &sPoolEntry::pool));
  for (size_t id = 0; id < pools_.size(); ++id) {
    const sPoolEntry& entry = pools_[id];
    if (entry.pool == nullptr) {
      continue;
    }
    InfoPrint("  pool[%zu] = %p [%s] Recycling %s\n", id, entry.pool, entry.pool->Name(),
              YesNo(entry.recycleMode != kRecycleNone));
    InfoPrint("    Buffers received %zu\n", entry.received.load());
    InfoPrint("    Buffers returned %zu [or pending for synchronous exchanges]\n",
              entry.returned.load());
    InfoPrint("    Buffers in pool %zu\n", entry.pool->BufferInPoolGet());
  }
}

}  // namespace vrm
