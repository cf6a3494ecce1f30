// The environment's start-up, its end and its plain services.

#include "vrm/core/CEnvironment.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

#include "base/address.h"
#include "base/bits.h"
#include "base/fourcc.h"
#include "vrm/bsp/board.h"
#include "vrm/bsp/exceptions.h"
#include "vrm/bsp/heap.h"
#include "vrm/channel/CSharedMemory.h"
#include "vrm/hw/CGPIOManager.h"
#include "vrm/hw/CSerial.h"
#include "vrm/log/CLoggerInterProcessor.h"
#include "vrm/mmu/CMMU.h"
#include "vrm/pools/CSignalPool.h"
#include "vrm/pools/CTaskPool.h"
#include "vrm/pools/CTimerPool.h"

namespace vrm {
namespace {

void HeapLock(void* lock) { os::ResourceLock(reinterpret_cast<Resource>(lock)); }
void HeapUnlock(void* lock) { os::ResourceUnlock(reinterpret_cast<Resource>(lock)); }

}  // namespace

CEnvironment::CEnvironment(const char* name, bool pageWiring, uint64_t bootArgCount,
                           uint64_t timerSlots, const sResourceConfiguration* counts,
                           bool mmuTracking)
    : CObject(name, nullptr), bootArgCount_(bootArgCount) {
  BSP_init();
  BSP_print_route(nullptr, nullptr);
  mmu_ = new CMMU("MMUManager", this, pageWiring, mmuTracking);
  srand(1);
  if (counts != nullptr) {
    counts_ = *counts;
  }
  bootArgs_ = CHeapArray<uint32_t>(bootArgCount);
  generalTimers_ = CHeapArray<CTimerManager*>(timerSlots);
  logger_ = new CLoggerInterProcessor(BSP_vprintf, vsnprintf, true);
  CLogger::firstAssertHook = [] { Prepare4Coredump(0, nullptr, 1, 1); };
  infoOutputterDefault = CLogger::Print;
  instance = this;
}

CEnvironment::~CEnvironment() {
  logger_->ChannelRelease();
  // What the platform has added is newer than the pools, and needs them to the last.
  while (treeLock_ != 0 && Child(0) != CTaskPool::instance) {
    if (Child(0) == scratchRegisters_) {
      scratchRegisters_ = nullptr;
    }
    delete Child(0);
  }
  delete scratchRegisters_;
  delete mmu_;
  if (treeLock_ != 0) {
    OSRelease();
  }
  CLogger::firstAssertHook = nullptr;
  delete sharedLogger_;
  delete logger_;
  instance = nullptr;
}

CTaskPool* CEnvironment::OSInit() {
  os::KernelStart(counts_);
  CLogger::inInterrupt = os::InInterrupt;
  new CQueuePool("QueuePool", this, counts_.queues);
  new CMailboxPool("MailboxPool", this, counts_.mailboxes);
  ResourceManager();
  new CSemaphorePool("SemaphorePool", this, counts_.semaphores);
  new CSignalPool("SignalPool", this, counts_.signals);
  new CTimerPool("TimerPool", this, counts_.timers);
  return os::TaskPoolCreate("TaskPool", this, counts_.tasks);
}

void CEnvironment::ResourceManager() {
  VRM_ASSERT_TEXT(CResourcePool::instance == nullptr, "resPool == 0");
  auto* pool = new CResourcePool("ResourcePool", this, counts_.resources);
  heapLock_ = pool->Acquire();
  VRM_ASSERT_TEXT(heapLock_ != 0, "heap_resource != (RESOURCE)0");
  BSP_heap_multitasking(HeapLock, HeapUnlock, reinterpret_cast<void*>(heapLock_));
  treeLock_ = pool->Acquire();
  VRM_ASSERT_TEXT(treeLock_ != 0, "tree_resource != (RESOURCE)0");
  CObjectTree::Initialize(os::ResourceLock, os::ResourceUnlock, treeLock_);
}

void CEnvironment::OSRelease() {
  delete CTaskPool::instance;
  delete CTimerPool::instance;
  delete CSignalPool::instance;
  delete CMailboxPool::instance;
  delete CSemaphorePool::instance;
  CObjectTree::Initialize(nullptr, nullptr, 0);
  CResourcePool::instance->Return(treeLock_);
  BSP_heap_multitasking(nullptr, nullptr, nullptr);
  CResourcePool::instance->Return(heapLock_);
  delete CResourcePool::instance;
  delete CQueuePool::instance;
}

void CEnvironment::Idle() { BSP_halt(); }

void CEnvironment::SerialIOInit() {
  if (serial_ != nullptr) {
    serial_->Init(serialClockHz_, serialBaudRate_);
    BSP_print_route(CSerial::PutChar, serial_);
  } else {
    BSP_serial_init(serialClockHz_, serialBaudRate_);
    BSP_print_route([](char character, void*) { BSP_putchar(character); }, nullptr);
  }
}

void CEnvironment::ExtraHeapAdd() {
  if (IsDiagsImage()) {
    extraHeap_.size = 0;
  } else if (hostMode_ && extraHeapRequest_ != 0) {
    const void* block = CSharedMemory::instance->Malloc(extraHeapRequest_ + CMMU::wiringPageMask,
                                                        base::FourCc("MISC"), this);
    extraHeap_ = {.base = base::AlignUp(base::ToAddress(block), CMMU::wiringPageSize),
                  .size = block != nullptr ? extraHeapRequest_ : 0};
  }
  void* memory = extraHeap_.size != 0 ? ExtraHeapMap() : nullptr;
  if (memory != nullptr) {
    vrmHeapAddExtra(memory, extraHeap_.size);
  } else {
    extraHeap_.size = 0;
  }
}

void* CEnvironment::ExtraHeapMap() { return base::ToPointer(extraHeap_.base | kSharedAliasBit); }

void CEnvironment::ChannelMatching(ManagerLookup managerLookup, IndexLookup indexLookup) {
  managerLookup_ = managerLookup;
  indexLookup_ = indexLookup;
}

CChannelManager* CEnvironment::ChannelManagerGet(const char* name) const {
  return managerLookup_ != nullptr ? managerLookup_(name) : nullptr;
}

int CEnvironment::ChannelIndexGet(const char* name) const {
  return indexLookup_ != nullptr ? indexLookup_(name) : -1;
}

void CEnvironment::SuspendHookSet(SuspendHook hook, void* argument) {
  suspendHook_ = hook;
  suspendArgument_ = argument;
}

void CEnvironment::SuspendHookCall(int resumed) const {
  if (suspendHook_ != nullptr) {
    suspendHook_(suspendArgument_, resumed);
  }
}

int CEnvironment::BootArg(uint64_t index, uint32_t* value) const {
  if (index >= bootArgCount_) {
    return -1;
  }
  *value = bootArgs_[index];
  return 0;
}

int CEnvironment::ChipMinorRev() const {
  constexpr uint64_t kRevisionArgument = 32;
  constexpr uint32_t kRevisionGiven = 1;
  constexpr int kRevisionShift = 24;
  uint32_t word = 0;
  BootArg(kRevisionArgument, &word);
  return (word & kRevisionGiven) != 0 ? static_cast<int>(word >> kRevisionShift) : -1;
}

CTimerManager* CEnvironment::GeneralTimerGet(uint64_t slot) const {
  return slot < generalTimers_.size() ? generalTimers_[slot] : nullptr;
}

uint64_t CEnvironment::RestartCounter() const { return bsp_restart_cntr; }

void CEnvironment::UnitTestStatusGet(bool* complete, uint32_t* passes, uint32_t* fails,
                                     uint32_t* elapsedMs) const {
  *complete = unitTests_.complete;
  *passes = unitTests_.passes;
  *fails = unitTests_.fails;
  *elapsedMs = unitTests_.elapsedMs;
}

void CEnvironment::LogToGPR(uint64_t value, uint64_t index) const {
  if (scratchRegisters_ != nullptr) {
    scratchRegisters_->Write(index, value);
  }
}

}  // namespace vrm
