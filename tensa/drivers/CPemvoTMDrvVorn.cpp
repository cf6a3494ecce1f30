#include "tensa/drivers/CPemvoTMDrvVorn.h"

#include "tensa/debug/CTraceBuffer.h"
#include "tensa/drivers/CPemvoTDDrvVorn.h"
#include "ulmex/kernel/cache.h"
#include "ulmex/kernel/scheduler.h"
#include "ulmex/kernel/timer.h"
#include "vrm/bsp/mmu.h"
#include "vrm/log/report.h"

namespace tensa {
namespace {

constexpr uint32_t kPendingReads = 10000;

bool QueueValid(uint32_t queue) { return queue < engine::kQueues; }

}  // namespace

CPemvoTMDrvVorn::CPemvoTMDrvVorn(const char* name, vrm::CObject* parent, uint64_t base)
    : CPemvoTMDrv(name, parent, base) {}

CPemvoTMDrv* CPemvoTMDrv::createCPemvoTMDrv(const char* name, vrm::CObject* parent, uint64_t base) {
  auto* driver = new CPemvoTMDrvVorn(name, parent, base);
  driver->Reset();
  return driver;
}

int CPemvoTMDrvVorn::Reset() {
  VRM_ASSERT_TEXT(registers().IsMapped(), "baseAddr");
  for (uint32_t queue = 0; queue < engine::kQueues; ++queue) {
    const uint64_t offset =
        engine::kQueueBase + queue * engine::kQueueStride + engine::kQueuePriority.offset;
    TENSA_TRACE(this, "Offset 0x%ld with value %d", static_cast<long>(offset),
                engine::kQueuePriorities[queue]);
    QueueBlock(queue).Write(engine::kQueuePriority, engine::kQueuePriorities[queue]);
  }
  registers().Write(engine::kTmSetupA, engine::kTmSetupAValue);
  registers().Write(engine::kTmSetupB, engine::kTmSetupBValue);
  return 0;
}

uint32_t CPemvoTMDrvVorn::getTQCount(uint32_t queue) const {
  VRM_ASSERT_TEXT(QueueValid(queue), "queueId < 8");
  return QueueBlock(queue).Read(engine::kQueuePending, engine::kPendingLists);
}

int CPemvoTMDrvVorn::enqueueTM(const sTensaEngineRequest& entry, uint32_t queue, uint32_t slot,
                               vrm::Semaphore semaphore, _ulx_timer_call* timer, bool) {
  const uint64_t address = entry.tdAddress;
  const uint32_t size = entry.firstTdBytes;
  // The head TD must lie within one 16 KB block: its last byte, not the one after it.
  const char* failed = !registers().IsMapped()                     ? "baseAddr"
                       : !QueueValid(queue)                        ? "queueId < 8"
                       : slot >= engine::kSlots                    ? "slot < 2"
                       : CPemvoTDDrv::pInstance == nullptr         ? "__null!= pInstance"
                       : (address & (td::kListAlignment - 1)) != 0 ? "0 == (addr & 0xFF)"
                       : size < td::kHeaderBytes ? "size >= sizeof(tensa_TD_HEADER_t) - 4"
                       : (address + size - 1) / td::kHeadBlockBytes != address / td::kHeadBlockBytes
                           ? "((addr + size - 1) >> 14 << 14) == (addr >> 14 << 14)"
                       : (size & 3) != 0 ? "0 == (size & 0x3)"
                                         : nullptr;
  if (failed != nullptr) {
    VRM_ERROR("enqueue refused: queue %u slot %u TD list %#llx of %u bytes: ASSERT: %s", queue,
              slot, static_cast<unsigned long long>(address), size, failed);
    return -1;
  }
  const void* head = reinterpret_cast<const void*>(
      static_cast<uintptr_t>(vrm::BSP_SHARED_CACHED_VIRTUAL_VP(address)));
  const uint32_t nid = CPemvoTDDrv::pInstance->GetNID(head, entry.textSize);
  if (nid == 0) {
    return -1;
  }
  if (CTraceBuffer::instance != nullptr) {
    for (uint32_t i = 0; i < engine::kBars; ++i) {
      CTraceBuffer::instance->addItem(255, "bar %d: 0x%x\n", i, entry.bars[i]);
    }
  }
  for (uint32_t reads = 0; reads < kPendingReads && getTQCount(queue) != 0; ++reads) {
  }
  const base::RegisterBlock block = QueueBlock(queue);
  block.Write(engine::kQueueArm, 1);
  const engine::SlotRegisters& chosen = engine::kSlotRegisters[slot];
  const engine::SlotRegisters& other = engine::kSlotRegisters[1 - slot];
  block.Write(chosen.netId, engine::kSlotNetId(nid) | engine::kSlotValid(1));
  for (uint32_t i = 0; i < engine::kBars; ++i) {
    block.Write(chosen.bars[i], entry.bars[i]);
  }
  // The size word and the address of an enqueue through one slot go in the other's pair.
  block.Write(other.size, engine::kSlotSizeWordsLess1(size / 4 - 1));
  block.Write(other.address, base::Low32(address));
  block.Write(chosen.size, 0);
  block.Write(chosen.address, 0);
  TENSA_TRACE(this, "Pushing a TD List with NID %d slot %d queue %d\n", nid, slot, queue);
  const uint32_t otherNid = block.Read(other.netId);
  if (engine::kSlotValid.Get(otherNid) != 0 && engine::kSlotNetId.Get(otherNid) == nid) {
    VRM_ERROR("Invalid BAR config. Duplicate NID");
    VRM_ASSERT_TEXT(false, "Invalid BAR config. Duplicate NID");
  }
  registers().Write(engine::kEnqueueAddress, base::Low32(address));
  registers().Write(engine::kEnqueueSize, engine::kEnqueueCount(entry.totTdNbr) |
                                              engine::kEnqueueFirstWordsLess1(size / 4 - 1));
  registers().Write(engine::kEnqueueCommit,
                    engine::kCommitQueue(queue) | engine::kCommitPriority(QueuePriority(queue)));
  if (timer != nullptr) {
    timer->callback = [](void* user) {
      vrm::os::SemaphoreSignal(static_cast<vrm::Semaphore>(reinterpret_cast<intptr_t>(user)));
    };
    timer->user = reinterpret_cast<void*>(static_cast<intptr_t>(semaphore));
    ULX_timer_call_after(timer, kWatchdogUs);
  }
  return 0;
}

int CPemvoTMDrvVorn::WaitedOut(uint32_t queue, uint32_t tries) {
  for (uint32_t i = 0; i < tries && getTQCount(queue) != 0; ++i) {
    ULX_scheduler_pause(kPauseUs);
  }
  return getTQCount(queue) == 0 ? 1 : 0;
}

int CPemvoTMDrvVorn::ClearNID(uint32_t queue, uint32_t slot, uint32_t nid) {
  VRM_ASSERT_TEXT(QueueValid(queue), "queueId < 8");
  VRM_ASSERT_TEXT(slot == 0 || slot == 1, "slot == 0 || slot == 1");
  const base::RegisterBlock block = QueueBlock(queue);
  const base::Register32 reg = engine::kSlotRegisters[slot].netId;
  const uint32_t word = block.Read(reg);
  VRM_ASSERT_TEXT(engine::kSlotNetId.Get(word) == nid, "regs.f.NID == nid");
  block.Write(reg, engine::kSlotValid.Set(word, 0));
  return 1;
}

int CPemvoTMDrvVorn::FlushQueue(uint32_t queue) {
  VRM_ASSERT_TEXT(QueueValid(queue), "queueId < 8");
  VRM_ASSERT_TEXT(QueuePriority(queue) == engine::kQueuePriorities[queue],
                  "tqPrty.f.TQPriority == queuePriority[queueId]");
  RaiseQueuePriorityForFlush(queue);
  while (const uint32_t pending = getTQCount(queue)) {
    TENSA_TRACE(this, "Flushing the TQ %d with pending %d networks\n", queue, pending);
    ULX_scheduler_pause(kPauseUs);
  }
  RestoreQueuePriorityFromFlush(queue);
  return 0;
}

void CPemvoTMDrvVorn::StopTqEnable() {
  VRM_ERROR("StopTq not supported");
  VRM_ASSERT_TEXT(false, "StopTq not supported");
  __builtin_unreachable();
}

int CPemvoTMDrvVorn::ParseTD(const void* td, uint32_t size, TENSARegs_t* image,
                             tensa_TD_HEADER_t* header, bool) const {
  return CPemvoTDDrvVorn::Parse(DbgLevel(), td, size, image, header, false, false);
}

int CPemvoTMDrvVorn::GenerateTD(void* buffer, uint32_t* capacity, const TENSARegs_t* image,
                                const tensa_TD_HEADER_t* header) const {
  if (CPemvoTDDrvVorn::Generate(buffer, capacity, image, header) != 1) {
    return 0;
  }
  ULX_cache_clean(buffer, *capacity);
  return 1;
}

}  // namespace tensa
