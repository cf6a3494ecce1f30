#include "tensa/drivers/CPemvoTMDrv.h"

#include "tensa/board.h"
#include "tensa/debug/CTraceBuffer.h"
#include "tensa/drivers/CPemvoTDDrv.h"
#include "tensa/drivers/system.h"
#include "ulmex/kernel/cache.h"
#include "ulmex/kernel/scheduler.h"
#include "ulmex/kernel/timer.h"
#include "vrm/bsp/mmu.h"
#include "vrm/log/report.h"

namespace tensa {
namespace {

namespace engine = tensa::engine;

constexpr uint32_t kPendingReads = 10000;

bool QueueValid(uint32_t queue) { return queue < engine::kQueues; }

}  // namespace

CPemvoTMDrv* CPemvoTMDrv::createCPemvoTMDrv(const char* name, vrm::CObject* parent, uint64_t base) {
  auto* driver = new CPemvoTMDrv(name, parent, base);
  driver->Reset();
  return driver;
}

CPemvoTMDrv::CPemvoTMDrv(const char* name, vrm::CObject* parent, uint64_t base)
    : CDeviceDriver(name, parent, base) {
  VRM_ASSERT_TEXT(pInstance == nullptr, "pInstance == __null");
  pInstance = this;
}

CPemvoTMDrv::~CPemvoTMDrv() { pInstance = nullptr; }

int CPemvoTMDrv::Reset() {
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

uint32_t CPemvoTMDrv::getTQCount(uint32_t queue) const {
  VRM_ASSERT_TEXT(QueueValid(queue), "queueId < 8");
  return QueueBlock(queue).Read(engine::kQueuePending, engine::kPendingLists);
}

uint32_t CPemvoTMDrv::QueuePriority(uint32_t queue) const {
  return QueueBlock(queue).Read(engine::kQueuePriority, engine::kPriority);
}

int CPemvoTMDrv::enqueueTM(const sTensaEngineRequest& entry, uint32_t queue, uint32_t slot,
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

int CPemvoTMDrv::WaitedOut(uint32_t queue, uint32_t tries) {
  for (uint32_t i = 0; i < tries && getTQCount(queue) != 0; ++i) {
    ULX_scheduler_pause(kPauseUs);
  }
  return getTQCount(queue) == 0 ? 1 : 0;
}

int CPemvoTMDrv::ClearNID(uint32_t queue, uint32_t slot, uint32_t nid) {
  VRM_ASSERT_TEXT(QueueValid(queue), "queueId < 8");
  VRM_ASSERT_TEXT(slot == 0 || slot == 1, "slot == 0 || slot == 1");
  const base::RegisterBlock block = QueueBlock(queue);
  const base::Register32 reg = engine::kSlotRegisters[slot].netId;
  const uint32_t word = block.Read(reg);
  VRM_ASSERT_TEXT(engine::kSlotNetId.Get(word) == nid, "regs.f.NID == nid");
  block.Write(reg, engine::kSlotValid.Set(word, 0));
  return 1;
}

void CPemvoTMDrv::RaiseQueuePriorityForFlush(uint32_t queue) {
  VRM_ASSERT_TEXT(QueueValid(queue), "queueId < 8");
  const uint32_t priority = QueuePriority(queue);
  VRM_ASSERT_TEXT(priority == engine::kQueuePriorities[queue] || priority == engine::kFlushPriority,
                  "tqPrty.f.TQPriority == queuePriority[queueId] || tqPrty.f.TQPriority == "
                  "flushQueuePriority");
  if (priority == engine::kFlushPriority) {
    return;
  }
  QueueBlock(queue).Update(engine::kQueuePriority, engine::kPriority, engine::kFlushPriority);
  VRM_ASSERT_TEXT(QueuePriority(queue) == engine::kFlushPriority,
                  "tqPrty.f.TQPriority == flushQueuePriority");
}

bool CPemvoTMDrv::isQueueFlushing(uint32_t queue) const {
  VRM_ASSERT_TEXT(QueueValid(queue), "queueId < 8");
  const uint32_t priority = QueuePriority(queue);
  VRM_ASSERT_TEXT(priority == engine::kQueuePriorities[queue] || priority == engine::kFlushPriority,
                  "tqPrty.f.TQPriority == queuePriority[queueId] || tqPrty.f.TQPriority == "
                  "flushQueuePriority");
  return priority == engine::kFlushPriority;
}

void CPemvoTMDrv::RestoreQueuePriorityFromFlush(uint32_t queue) {
  if (isQueueFlushing(queue)) {
    QueueBlock(queue).Update(engine::kQueuePriority, engine::kPriority,
                             engine::kQueuePriorities[queue]);
  }
}

int CPemvoTMDrv::FlushQueue(uint32_t queue) {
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

void CPemvoTMDrv::AbortTQ(uint32_t queue) {
  VRM_ASSERT_TEXT(QueueValid(queue), "queueId < 8");
  registers().Write(engine::kAbort, engine::kAbortQueue(queue) | engine::kAbortRunning(1));
  while (registers().Read(engine::kAbort, engine::kAbortRunning) != 0) {
    ULX_scheduler_pause(kPauseUs);
  }
  QueueBlock(queue).Write(engine::kQueuePriority, engine::kQueuePriorities[queue]);
}

void CPemvoTMDrv::waitTMIdle() {
  bool idle = false;
  do {
    idle = registers().Read(engine::kTmStatus, engine::kTmIdle) != 0;
    ULX_scheduler_pause(kPauseUs);
  } while (!idle);
}

void CPemvoTMDrv::DisableTQs() {
  registers().ClearBits(engine::kTmControl, engine::kQueuesEnabled.Mask());
}
void CPemvoTMDrv::EnableTQs() {
  registers().SetBits(engine::kTmControl, engine::kQueuesEnabled.Mask());
}

void CPemvoTMDrv::GetLastCommittedTDInfo(uint32_t* nid, uint32_t* task) const {
  const uint32_t word = registers().Read(engine::kLastCommitted);
  *nid = engine::kLastCommittedNetId.Get(word);
  *task = engine::kLastCommittedTaskId.Get(word);
}

void CPemvoTMDrv::StopTqEnable() {
  VRM_ERROR("StopTq not supported");
  VRM_ASSERT_TEXT(false, "StopTq not supported");
  __builtin_unreachable();
}

int CPemvoTMDrv::ParseTD(const void* td, uint32_t size, TENSARegs_t* image,
                         tensa_TD_HEADER_t* header, bool) const {
  return CPemvoTDDrv::Parse(DbgLevel(), td, size, image, header, false, false);
}

int CPemvoTMDrv::GenerateTD(void* buffer, uint32_t* capacity, const TENSARegs_t* image,
                            const tensa_TD_HEADER_t* header) const {
  if (CPemvoTDDrv::Generate(buffer, capacity, image, header) != 1) {
    return 0;
  }
  ULX_cache_clean(buffer, *capacity);
  return 1;
}

CPemvoNEDrv::CPemvoNEDrv(const char* name, vrm::CObject* parent, uint64_t base)
    : CDeviceDriver(name, parent, base), chipRevision_(ChipRevGet()) {}

int CPemvoNEDrv::Reset() {
  const base::RegisterBlock control(board::kEngineControl.base);
  control.Write(board::kCoreReset, board::kCoreResetAssert);
  control.Write(board::kCoreReset, 0);
  return 0;
}

uint32_t CPemvoNEDrv::isRewindMode() const {
  if (chipRevision_ == 0) {
    return 0;
  }
  const uint32_t config = registers().Read(engine::image::kKernelConfig);
  TENSA_TRACE(this, "kernelCfg 0x%x KeepKernel %d UsePrevKernel %d", config,
              engine::image::kKeepKernel.Get(config),
              engine::image::kUsePreviousKernel.Get(config));
  return engine::image::kKeepKernel.Get(config);
}

}  // namespace tensa
