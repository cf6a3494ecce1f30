// The camera bridge's I2C controller: construction, its task, the SPMI accesses to the bridge and
// the operations that only enqueue or look.

#include "irisk/drivers/buses/CSMBusControllerHarroBridge.h"

#include <cstring>

#include "irisk/bases/isp_utilities.h"
#include "irisk/drivers/buses/CSpmiController.h"
#include "irisk/drivers/buses/harro_bridge_registers.h"
#include "vrm/log/report.h"
#include "vrm/pools/CRTOSObjectPool.h"
#include "vrm/pools/CScopedLock.h"
#include "vrm/pools/CSignalPool.h"
#include "vrm/pools/CTaskPool.h"

namespace irisk {

CSMBusControllerHarroBridge::CSMBusControllerHarroBridge(const char* name, vrm::CObject* parent,
                                                         CSpmiController* spmi, uint32_t spmiIndex,
                                                         uint32_t sib, int priority)
    : CSMBusController(name, parent), spmi_(spmi), spmiIndex_(spmiIndex) {
  // A rejected SIB returns before requestPool_ is set, and Usable() tests that pointer. The
  // guarded operations then fail and the destructor skips its teardown, so anything added above
  // this check must not need freeing.
  if (sib >= kSibs) {
    VRM_ERROR("%s:%s SMB %u invalid for Harro on SPMI controller %u", Name(),
              "CSMBusControllerHarroBridge", sib, spmiIndex);
    return;
  }
  // Must be set before the task starts: SibIndex() reads it, and both register addresses and
  // vector numbers come from that. SIB 2, for example, has its registers at 0x3000 + (2 << 8) =
  // 0x3200 plus the offset.
  deviceId_ = sib;
  transferState_ = kPending;
  controllerLock_ = vrm::CResourcePool::instance->Acquire();
  queueLock_ = vrm::CResourcePool::instance->Acquire();
  completion_ = vrm::CSemaphorePool::instance->Acquire();
  VRM_ASSERT(controllerLock_ != 0 && queueLock_ != 0 && completion_ != 0);
  // Supplies the requests waiting in the trigger queue as well as those in flight. The trigger
  // queue has the same 128 entries, so it has a slot for any request this pool can hand out.
  requestPool_ = new vrm::CPool(kRequests, sizeof(sHarroSMBRequest), 1);
  // Lists, so that a request that never reached the bridge can leave from the end.
  priorityQueue_[kSibLowPriority] = new vrm::CList(kInFlight);
  priorityQueue_[kSibHighPriority] = new vrm::CList(kInFlight);
  triggerQueue_ = new vrm::CFifo(kRequests);
  lpDone_ = vrm::SignalAcquire();
  hpDone_ = vrm::SignalAcquire();
  error_ = vrm::SignalAcquire();
  warning_ = vrm::SignalAcquire();
  nack_ = vrm::SignalAcquire();
  // A count left on the semaphore would let the wait below return before the task has finished its
  // reset.
  vrm::os::SemaphoreClear(completion_);
  task_ = vrm::CTaskPool::instance->SpawnMethod<&CSMBusControllerHarroBridge::SmbTask>(
      this, priority, kTaskStack);
  // The task's first reset unregisters the vectors; the set-up that follows construction
  // registers them, so it must come after.
  vrm::os::SemaphoreWait(completion_);
}

CSMBusControllerHarroBridgeB0::CSMBusControllerHarroBridgeB0(const char* name, vrm::CObject* parent,
                                                             CSpmiController* spmi,
                                                             uint32_t spmiIndex, uint32_t sib,
                                                             int priority)
    : CSMBusControllerHarroBridge(name, parent, spmi, spmiIndex, sib, priority) {
  // Command ids have 6 bits here, 0 to 63, against the base class's mask of 15. The base
  // constructor has returned by now, so the task may already be running.
  commandIdMask_ = 63;
}

CSMBusControllerHarroBridge::~CSMBusControllerHarroBridge() {
  if (!Usable()) {
    return;
  }
  // The order matters: first the bridge loses its way to signal the semaphores, then the task that
  // waits on them and works on the queues ends, and after that the objects both depend on are
  // released.
  VectorsUnregister();
  vrm::CTaskPool::instance->Terminate(task_);
  vrm::os::SemaphoreClear(completion_);
  vrm::CSemaphorePool::instance->Return(completion_);
  {
    // This block ends before queueLock_ goes back to its pool, since the scoped lock must release
    // a resource that is still owned here.
    vrm::CScopedLock lock(queueLock_);
    for (vrm::CFifo* queue : priorityQueue_) {
      // Get() gives null once the queue is empty, which ends the loop. The requests go back before
      // requestPool_ itself is deleted.
      while (auto* request = static_cast<sHarroSMBRequest*>(queue->Get())) {
        requestPool_->Return(request);
      }
    }
    TriggerQueueReturnAll();
  }
  delete priorityQueue_[kSibLowPriority];
  delete priorityQueue_[kSibHighPriority];
  delete triggerQueue_;
  delete requestPool_;
  vrm::CResourcePool::instance->Return(controllerLock_);
  vrm::CResourcePool::instance->Return(queueLock_);
  for (vrm::Semaphore semaphore : {lpDone_, hpDone_, error_, warning_, nack_}) {
    vrm::SignalReturn(semaphore);
  }
}

void CSMBusControllerHarroBridge::SmbTask() {
  Reset();
  // Releases the constructor, which waits on this same semaphore.
  vrm::os::SemaphoreSignal(completion_);
  // The handles are copied once, so the constructor has to acquire all five before it spawns the
  // task.
  const vrm::Semaphore events[] = {lpDone_, hpDone_, error_, warning_, nack_, 0};
  for (;;) {
    // One event is handled per pass, and the handlers run in this task one after another, so a
    // handler that blocks delays the others.
    const vrm::Semaphore event = vrm::os::SemaphoreWaitAny(events);
    if (event == lpDone_) {
      XenProcess(kSibLowPriority);
    } else if (event == hpDone_) {
      XenProcess(kSibHighPriority);
    } else if (event == error_) {
      vrm::CLogger::Print("%s: %s Recieved error IRQ\n", Name(), "SmbTask");
      ErrProcess();
    } else if (event == warning_) {
      WarnProcess();
    } else if (event == nack_) {
      NackProcess();
    }
  }
}

// The result indexes two-element arrays such as priorityQueue_, so a caller's 7 has to become 0
// here rather than reach past their end.
eHarroSibPriority CSMBusControllerHarroBridge::PriorityOf(uint32_t priority) {
  // Anything but LP and HP is the default, which is LP.
  return priority == kSibHighPriority ? kSibHighPriority : kSibLowPriority;
}

const char* CSMBusControllerHarroBridge::PriorityName(int32_t priority) {
  return priority == kSibLowPriority ? "LP" : priority == kSibHighPriority ? "HP" : "INVALID";
}

uint32_t CSMBusControllerHarroBridge::SpmiRead(uint16_t reg, uint8_t* data, uint64_t length) {
  // The constructor accepts a null SPMI controller, so the accesses report failure here instead of
  // dereferencing it.
  if (spmi_ == nullptr) {
    return kFailed;
  }
  // The register number goes out high byte first whatever the processor's byte order: 0x3105
  // becomes 0x31, 0x05.
  const uint8_t address[2] = {static_cast<uint8_t>(reg >> 8), static_cast<uint8_t>(reg)};
  return spmi_->Read(kSlave, address, 2, data, length, kTimeoutTicks);
}

uint32_t CSMBusControllerHarroBridge::SpmiWrite(uint16_t reg, const uint8_t* data,
                                                uint64_t length) {
  if (spmi_ == nullptr) {
    return kFailed;
  }
  const uint8_t address[2] = {static_cast<uint8_t>(reg >> 8), static_cast<uint8_t>(reg)};
  return spmi_->Write(kSlave, address, 2, data, length, kTimeoutTicks);
}

uint32_t CSMBusControllerHarroBridge::SpmiByteRead(uint16_t reg, uint8_t& value) {
  return SpmiRead(reg, &value, 1);
}

uint32_t CSMBusControllerHarroBridge::SpmiByteWrite(uint16_t reg, uint8_t value) {
  return SpmiWrite(reg, &value, 1);
}

void CSMBusControllerHarroBridge::VectorsUnregister() {
  if (spmi_ == nullptr) {
    return;
  }
  const uint32_t n = SibIndex();
  // The NACK vector is the same number for all SIBs, while the others are offset by the SIB: SIB 2
  // uses kErrorVector + 2.
  spmi_->ExternalInterruptSemaUnregister(sib::kNackVector, nack_);
  spmi_->ExternalInterruptSemaUnregister(sib::kErrorVector + n, error_);
  spmi_->ExternalInterruptSemaUnregister(sib::kHpDoneVector + n, hpDone_);
  spmi_->ExternalInterruptSemaUnregister(sib::kLpDoneVector + n, lpDone_);
}

// Leaves the vectors unregistered. SetSMBRegisters has to run afterwards before completions,
// errors and NACKs reach the task again.
int CSMBusControllerHarroBridge::Reset() {
  if (!Usable()) {
    return static_cast<int>(kFailed);
  }
  {
    vrm::CScopedLock lock(controllerLock_);
    // Comes first so that the bridge signals no further completions while the queues and counts
    // they refer to are being cleared.
    VectorsUnregister();
    QueueFlush(kSibLowPriority);
    QueueFlush(kSibHighPriority);
    PowerStateSet(0);
    issued_[kSibLowPriority] = issued_[kSibHighPriority] = 0;
    processed_[kSibLowPriority] = processed_[kSibHighPriority] = 0;
    fifoOccupancy_[kSibLowPriority] = 0;
  }
  // Stays 0 on a controller built with an invalid SIB, because Reset leaves early there, so
  // SmbHwOK() reports false for it.
  hardwareOk_ = 1;
  errDetected_ = 0;
  return 0;
}

int CSMBusControllerHarroBridge::Standby(bool enter) {
  if (!Usable()) {
    return static_cast<int>(kFailed);
  }
  // Keeps the power state from changing in the middle of an operation that holds the controller
  // lock.
  vrm::CScopedLock lock(controllerLock_);
  PowerStateSet(enter ? 1 : 2);
  return 0;
}

void CSMBusControllerHarroBridge::RequestReturn(sHarroSMBRequest* request) {
  requestPool_->Return(request);
}

// Drops requests that were queued but not yet sent. No semaphore is signalled for them, so a
// caller waiting on one learns nothing from this. The caller holds the queue lock.
void CSMBusControllerHarroBridge::TriggerQueueReturnAll() {
  while (auto* request = static_cast<sHarroSMBRequest*>(triggerQueue_->Get())) {
    RequestReturn(request);
  }
}

// Fills in a request and puts it in the trigger queue; nothing reaches the bridge until Trigger.
// Unless `quick` is set, only the pointers are stored, so the sub-address and data buffers must
// outlive the call: until the packet is sent for a write, until the data has arrived for a read.
uint32_t CSMBusControllerHarroBridge::EnqueueOps(bool read, uint16_t address,
                                                 const uint8_t* subAddr, uint64_t subAddrLen,
                                                 const uint8_t* data, uint64_t dataLen,
                                                 eHarroSibPriority priority, bool quick,
                                                 uint32_t subAddrValue, uint32_t value) {
  if (!Usable()) {
    return kFailed;
  }
  sHarroSMBRequest* request = nullptr;
  {
    vrm::CScopedLock lock(queueLock_);
    // The limit concerns requests in flight on this priority, not those still in the trigger
    // queue. With 64 LP requests outstanding, the next LP one flushes the LP queue and leaves HP
    // alone. QueueFlush may take the queue lock again because it is recursive.
    if (priorityQueue_[priority]->Count() >= static_cast<uint64_t>(kInFlight)) {
      vrm::CLogger::Print("%s: %s %s SW queue full, flush to recover %zu\n", Name(), "EnqueueOps",
                          PriorityName(priority), static_cast<size_t>(kInFlight));
      QueueFlush(priority);
    }
    request = static_cast<sHarroSMBRequest*>(requestPool_->Get());
  }
  // Happens when all 128 requests are taken, for instance by a caller that keeps enqueueing
  // without a Trigger.
  if (request == nullptr) {
    VRM_ERROR("%s: %s request pool empty", Name(), "EnqueueOps");
    return kFailed;
  }
  // Pool blocks are reused, so a command id or byte count from an earlier transfer would otherwise
  // survive.
  std::memset(request, 0, sizeof *request);
  sSMBRequest& r = request->base;
  // Records when the request was queued, which can be well before it is sent.
  r.timestamp = IspTimeCodeGet();
  r.kind = read ? sSMBRequest::kRead : sSMBRequest::kWrite;
  r.address = address;
  r.quick = quick ? 1 : 0;
  // Quick requests carry their sub-address and data by value, and r.quick tells later code which
  // form to read. The values are 32 bits wide, so lengths are cut to 4: a dataLen of 6 becomes 4.
  if (quick) {
    r.subAddr.value = subAddrValue;
    r.data.value = value;
    r.subAddrLen = subAddrLen > 4 ? 4 : subAddrLen;
    r.dataLen = dataLen > 4 ? 4 : dataLen;
  } else {
    r.subAddr.bytes = subAddr;
    r.data.source = data;
    // A null sub-address forces the length to 0, so code that goes by the length does not follow
    // the null pointer.
    r.subAddrLen = subAddr != nullptr ? subAddrLen : 0;
    r.dataLen = dataLen;
  }
  request->priority = priority;
  triggerQueue_->Put(request);
  return kOk;
}

// kOk means queued, not written. `subAddr` and `data` must stay valid until a Trigger has sent the
// request.
uint32_t CSMBusControllerHarroBridge::EnqueueWrite(uint16_t address, const uint8_t* subAddr,
                                                   uint64_t subAddrLen, const uint8_t* data,
                                                   uint64_t dataLen, uint32_t priority) {
  if (!Usable()) {
    return kFailed;
  }
  vrm::CScopedLock lock(controllerLock_);
  return EnqueueOps(false, address, subAddr, subAddrLen, data, dataLen, PriorityOf(priority), false,
                    0, 0);
}

// Both values are copied into the request, so the caller has no buffer to keep alive, unlike with
// EnqueueWrite.
uint32_t CSMBusControllerHarroBridge::EnqueueQuickWrite(uint16_t address, uint32_t subAddrValue,
                                                        uint64_t subAddrLen, uint32_t value,
                                                        uint64_t valueLen, uint32_t priority) {
  if (!Usable()) {
    return kFailed;
  }
  vrm::CScopedLock lock(controllerLock_);
  return EnqueueOps(false, address, nullptr, subAddrLen, nullptr, valueLen, PriorityOf(priority),
                    true, subAddrValue, value);
}

uint32_t CSMBusControllerHarroBridge::ReadAsync(uint16_t address, const uint8_t* subAddr,
                                                uint64_t subAddrLen, uint8_t* data,
                                                uint64_t dataLen, vrm::Semaphore semaphore,
                                                uint32_t priority) {
  // Checked before anything is queued, so a refused read leaves no request behind for a later
  // Trigger.
  if (dataLen > kMaxReadBytes || !Usable()) {
    return kFailed;
  }
  vrm::CScopedLock lock(controllerLock_);
  const uint32_t result = EnqueueOps(true, address, subAddr, subAddrLen, data, dataLen,
                                     PriorityOf(priority), false, 0, 0);
  // Trigger works on the whole trigger queue, so writes enqueued earlier go out with this read and
  // ahead of it. It can take the controller lock again because that lock is recursive. `data` must
  // stay valid until the read has completed.
  return result != kOk ? result : Trigger(false, kI2CUpdateNone, semaphore);
}

uint32_t CSMBusControllerHarroBridge::Read(uint16_t address, const uint8_t* subAddr,
                                           uint64_t subAddrLen, uint8_t* data, uint64_t dataLen,
                                           uint32_t timeout) {
  return ReadInternal(address, subAddr, subAddrLen, data, dataLen, timeout, kSibLowPriority);
}

uint32_t CSMBusControllerHarroBridge::Write(uint16_t address, const uint8_t* subAddr,
                                            uint64_t subAddrLen, const uint8_t* data,
                                            uint64_t dataLen, uint32_t timeout) {
  return WriteInternal(address, subAddr, subAddrLen, data, dataLen, timeout, kSibLowPriority);
}

// The type of `value` alone selects how many data bytes are sent, so a plain int constant must be
// cast: it matches none of the three overloads better than another. The bytes live in this stack
// frame, which works because WriteInternal is synchronous.
uint32_t CSMBusControllerHarroBridge::Write(uint16_t address, uint16_t reg, uint8_t value,
                                            uint32_t priority) {
  const uint8_t sub[2] = {static_cast<uint8_t>(reg >> 8), static_cast<uint8_t>(reg)};
  return WriteInternal(address, sub, 2, &value, 1, kTimeoutTicks, PriorityOf(priority));
}

uint32_t CSMBusControllerHarroBridge::Write(uint16_t address, uint16_t reg, uint16_t value,
                                            uint32_t priority) {
  const uint8_t sub[2] = {static_cast<uint8_t>(reg >> 8), static_cast<uint8_t>(reg)};
  // Most significant byte first: 0x1234 is sent as 0x12, 0x34.
  const uint8_t bytes[2] = {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
  return WriteInternal(address, sub, 2, bytes, 2, kTimeoutTicks, PriorityOf(priority));
}

uint32_t CSMBusControllerHarroBridge::Write(uint16_t address, uint16_t reg, uint32_t value,
                                            uint32_t priority) {
  const uint8_t sub[2] = {static_cast<uint8_t>(reg >> 8), static_cast<uint8_t>(reg)};
  // 0x11223344 is sent as 0x11, 0x22, 0x33, 0x44.
  const uint8_t bytes[4] = {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16),
                            static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
  return WriteInternal(address, sub, 2, bytes, 4, kTimeoutTicks, PriorityOf(priority));
}

uint32_t CSMBusControllerHarroBridge::ReadWithPriority(uint16_t address, const uint8_t* subAddr,
                                                       uint64_t subAddrLen, uint8_t* data,
                                                       uint64_t dataLen, uint32_t priority,
                                                       uint32_t timeout) {
  return ReadInternal(address, subAddr, subAddrLen, data, dataLen, timeout, PriorityOf(priority));
}

uint32_t CSMBusControllerHarroBridge::WriteWithPriority(uint16_t address, const uint8_t* subAddr,
                                                        uint64_t subAddrLen, const uint8_t* data,
                                                        uint64_t dataLen, uint32_t priority,
                                                        uint32_t timeout) {
  return WriteInternal(address, subAddr, subAddrLen, data, dataLen, timeout, PriorityOf(priority));
}

// Lets a caller complete a transfer by polling instead of through the done interrupt. The flag is
// read at least once, even for `polls` 0; with 3 there are three reads and two one-tick delays.
// The controller lock is held throughout, delays included.
uint32_t CSMBusControllerHarroBridge::Wait(uint32_t polls, uint32_t priority) {
  if (!Usable()) {
    return kFailed;
  }
  const eHarroSibPriority p = PriorityOf(priority);
  {
    vrm::CScopedLock lock(controllerLock_);
    uint32_t poll = 0;
    for (;; ++poll) {
      uint8_t done = 0;
      // A failed SPMI read is treated like a flag that is not yet set and uses up one poll.
      if (SpmiByteRead(SibRegister(sib::kDone[p]), done) == kOk && done == 1) {
        // Cleared so that the next Wait does not take this completion for its own.
        SpmiByteWrite(SibRegister(sib::kDone[p]), 0);
        break;
      }
      if (poll + 1 >= polls) {
        return kFailed;
      }
      vrm::os::TaskDelay(1);
    }
  }
  // Runs after the controller lock is released and does the work SmbTask does for a done
  // interrupt, so XenProcess can be entered from either task. The kOk below says that the flag
  // came, not how the transfer went.
  XenProcess(p);
  return kOk;
}

void CSMBusControllerHarroBridge::RegisterVBlankMargin(VBlankMargin callback, void* context) {
  if (!Usable()) {
    return;
  }
  // Callback and context change together, so code holding the lock does not see a new callback
  // with the old context.
  vrm::CScopedLock lock(controllerLock_);
  vblankMargin_ = callback;
  vblankContext_ = context;
}

uint16_t CSMBusControllerHarroBridge::CmdFifoOccupancyGet(eHarroSibPriority priority) {
  uint8_t value = 0;
  if (priority == kSibHighPriority) {
    // One that cannot be read counts as full.
    return SpmiByteRead(SibRegister(sib::kCommandOccupancy[1]), value) == kOk ? value
                                                                              : kHpBatchBytes;
  }
  // 0xC0 may be the moment of an update: look once more.
  if (SpmiByteRead(SibRegister(sib::kCommandOccupancy[0]), value) == kOk && value != 0xC0) {
    // A failed first read falls through to the second one, just as 0xC0 does.
    return value;
  }
  // The second answer stands, even if it is 0xC0 again: reads of 0xC0 then 0x10 give 0x10. If this
  // read fails, the result is 0xC0, or 192, which equals kLpBatchBytes and so counts as full.
  return SpmiByteRead(SibRegister(sib::kCommandOccupancy[0]), value) == kOk ? value : 0xC0;
}

uint16_t CSMBusControllerHarroBridgeB0::CmdFifoOccupancyGet(eHarroSibPriority priority) {
  if (priority == kSibHighPriority) {
    // The qualified name is needed: an unqualified call would dispatch back to this override and
    // recurse without end.
    return CSMBusControllerHarroBridge::CmdFifoOccupancyGet(priority);
  }
  uint8_t value = 0;
  // B0 takes the first LP reading as it is, without the base class's second look at 0xC0; a failed
  // read still counts as full.
  return SpmiByteRead(SibRegister(sib::kCommandOccupancy[0]), value) == kOk ? value : 0xC0;
}

}  // namespace irisk
