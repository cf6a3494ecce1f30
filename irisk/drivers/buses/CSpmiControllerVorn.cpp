// The SPMI controller's registers: set-up, reset, the queues and the interrupt vectors of the
// ISP's master.

#include "irisk/drivers/buses/CSpmiControllerVorn.h"

#include "irisk/drivers/buses/spmi_registers.h"
#include "vrm/hw/CISRManager.h"
#include "vrm/log/report.h"
#include "vrm/pools/CScopedLock.h"

namespace irisk {

using namespace spmi;

namespace {

/// The fault queue holds a few words; more than this many in a row means it does not drain.
constexpr int kMaxFaultsPerDrain = 64;
// Four words hold the 16 data bytes of the longest record; ResponseDequeue refuses more, because
// its byte buffer has no room for them.
constexpr uint32_t kDataWordsMax = CSpmiRequest::kDataBytes / 4;

}  // namespace

// This body only stores the master number. A derived constructor such as CSpmiControllerWexa's
// fills in csrGroup_ and csrIndex_ and calls RequestRecordsCreate before it applies the bases,
// because BasesApply reads the routing fields.
CSpmiControllerVorn::CSpmiControllerVorn(const char* name, vrm::CObject* parent, uint8_t master,
                                         uint64_t configBase, uint64_t registerBase, uint32_t line,
                                         int priority)
    : CSpmiController(name, parent, configBase, registerBase, line, priority) {
  master_ = master;
}

// The task is stopped before the lists that it works with are deleted. The pool pointer stands for
// both lists, since RequestRecordsCreate makes them together. The records are members of this
// object, so deleting the lists does not free them.
CSpmiControllerVorn::~CSpmiControllerVorn() {
  TaskStop();
  if (requestPool_ != nullptr) {
    {
      vrm::CScopedLock lock(queueLock_);
      PendingReturnAll();
    }
    delete pending_;
    delete requestPool_;
    pending_ = nullptr;
    requestPool_ = nullptr;
  }
}

// Master 2, for example, uses offset + 2 * kMasterStride. The fault queue, the fault status and
// the external-interrupt enables are accessed without this shift, because the masters share them.
uint64_t CSpmiControllerVorn::QueueOffset(uint64_t offset) const {
  return offset + master_ * kMasterStride;
}

// Both containers are made for kRequests entries, the size of requests_, so each record has a
// place in either. They hold pointers into requests_, which ties their life to this object.
void CSpmiControllerVorn::RequestRecordsCreate() {
  requestPool_ = new vrm::CFifo(kRequests);
  pending_ = new vrm::CList(kRequests);
  for (CSpmiRequest& request : requests_) {
    request.DbgLevelSet(DbgLevel());
    requestPool_->Put(&request);
  }
}

// The records log by their own debugLevel, so a new level has to be copied into each of them as
// well as into the base class.
int CSpmiControllerVorn::DbgLevelSet(int level) {
  for (CSpmiRequest& request : requests_) {
    request.DbgLevelSet(level);
  }
  response_.DbgLevelSet(level);
  fault_.DbgLevelSet(level);
  return CSpmiController::DbgLevelSet(level);
}

uint64_t CSpmiControllerVorn::SpecialFn(uint64_t a, uint64_t b, uint64_t c, uint64_t d) {
  return CSpmiController::SpecialFn(a, b, c, d);
}

void CSpmiControllerVorn::Info() const { CSpmiController::Info(); }

void CSpmiControllerVorn::RegWrite(uint64_t base, uint64_t offset, uint32_t value) {
  if (mapped_ == 0) {
    VRM_ERROR("%s: %s SPMI unmapped, skip! %p %#zx %#08x", Name(), "RegWrite",
              reinterpret_cast<void*>(base), static_cast<size_t>(offset), value);
    return;
  }
  base::RegisterBlock(base).Write(base::Register32{offset}, value);
}

// While unmapped the answer is 0, which IRQGetVector, for one, takes as no pending bit.
uint32_t CSpmiControllerVorn::RegRead(uint64_t base, uint64_t offset) {
  if (mapped_ == 0) {
    VRM_ERROR("%s: %s SPMI unmapped, skip! %p %#zx %#08x", Name(), "RegRead",
              reinterpret_cast<void*>(base), static_cast<size_t>(offset), 0u);
    return 0;
  }
  return base::RegisterBlock(base).Read(base::Register32{offset});
}

uint32_t CSpmiControllerVorn::ConfigAndBaseAddressSet(uint64_t configBase, uint64_t registerBase) {
  return BasesApply(configBase, registerBase, "Vorn", kRouteVorn.offset);
}

// Checks and stores the bases, routes the interrupt line, selects the master, resets the hardware
// and unmasks the line last. With a null base it fails before it changes anything. A later reset
// failure shows only in SpmiHwOK, not in the return value.
uint32_t CSpmiControllerVorn::BasesApply(uint64_t configBase, uint64_t registerBase,
                                         const char* label, uint64_t routeOffset) {
  if (configBase == 0 || registerBase == 0) {
    VRM_ERROR("%s:%s Invalid nullptr address param", Name(), "ConfigAndBaseAddressSet");
    return kFailed;
  }
  configBase_ = configBase;
  spmiBase_ = registerBase;
  registerBase_ = registerBase;
  // This must come before the first RegWrite below, which would otherwise skip the store.
  mapped_ = 1;
  vrm::CLogger::Print("%s: %s %s conf %p base %p\n", Name(), "ConfigAndBaseAddressSet", label,
                      reinterpret_cast<void*>(configBase), reinterpret_cast<void*>(registerBase));
  // A line outside the SPMI lines has no routing word.
  if (csrGroup_ != kNoRoute && csrIndex_ != kNoRoute && master_ < kMasters) {
    // The index picks the 32-bit word and the group picks a four-bit field with one bit per
    // master. Master 0 with group 1 and index 1 writes 1 << 4, that is 0x10, at routeOffset + 4.
    RegWrite(configBase_, routeOffset + 4 * csrIndex_, 1u << (master_ + 4 * csrGroup_));
  }
  const bool valid = master_ < kMasters;
  if (!valid) {
    VRM_ERROR("%s:%s Invalid ISP master number", Name(), "ConfigAndBaseAddressSet");
  }
  // The master number goes into two bytes of the route word and selects one four-bit field of the
  // select word: master 2 gives 0x202 here and 1 << 8 in the next store. An invalid number is
  // logged but does not end the set-up.
  RegWrite(spmiBase_, kMasterRoute.offset, valid ? master_ * 0x101u : 0x400u);
  RegWrite(spmiBase_, kMasterSelect.offset, valid ? 1u << (4 * master_) : 0u);
  RegWrite(spmiBase_, kBasesSet.offset, 1);
  hardwareOk_ = Reset() == 0 ? 1 : 0;
  // Unmasked only after Reset has cleared old status bits, and only if there is a task.
  if (task_ != 0) {
    vrm::CISRManager::instance->Unmask(static_cast<int>(line_));
  }
  return kOk;
}

// Returns the controller to an idle state: faults drained, interrupts off except the fault
// vectors, pending requests handed back, power state 0. It takes controllerLock_ first and
// queueLock_ inside it; keep that order in new code. Without a controller lock it does nothing and
// still answers 0.
int CSpmiControllerVorn::Reset() {
  if (controllerLock_ == 0) {
    return 0;
  }
  vrm::CScopedLock lock(controllerLock_);
  // The faults left over are still processed, but the count is zeroed afterwards, so they do not
  // show in faultCount_.
  DrainFaultQueue(true);
  faultCount_ = 0;
  RegWrite(spmiBase_, kMasterReset[master_ % kMasters].offset, 1);
  for (uint32_t k = 0; k < kInterruptWords; ++k) {
    // Each word is disabled before its status is cleared with all ones, so a cleared vector cannot
    // be raised again through an old enable bit.
    RegWrite(spmiBase_, QueueOffset(kInterruptEnable[k].offset),
             k == kOwnWord ? kFaultVectorsEnabled : 0);
    RegWrite(spmiBase_, QueueOffset(kInterruptStatus[k].offset), 0xFFFFFFFF);
  }
  RegWrite(spmiBase_, kExternalInterruptEnable.offset, 0);
  externalGroupCount_ = 0;
  // Semaphore registrations are lost here, in step with the enable words just cleared. Whoever
  // waits on a vector has to register again after a reset, a standby change or a suspend.
  for (sVectorEntry& entry : vectors_) {
    entry = {};
  }
  if (requestPool_ != nullptr) {
    vrm::CScopedLock queue(queueLock_);
    PendingReturnAll();
  }
  PowerStateSet(0);
  return 0;
}

// Both entering and leaving go through a full Reset. Reset takes controllerLock_ again within this
// scope, so the lock must be one that its holder can take twice.
int CSpmiControllerVorn::Standby(bool enter) {
  if (controllerLock_ == 0) {
    return 0;
  }
  vrm::CScopedLock lock(controllerLock_);
  Reset();
  // This has to follow Reset, which sets power state 0 and would overwrite the 1 for entering or
  // the 2 for leaving.
  PowerStateSet(enter ? 1 : 2);
  return 0;
}

// Like Standby it ends in Reset with the controller lock held, but it leaves the power state at
// the 0 that Reset sets.
uint32_t CSpmiControllerVorn::Suspend() {
  if (controllerLock_ == 0) {
    return 0;
  }
  vrm::CScopedLock lock(controllerLock_);
  if (requestPool_ != nullptr) {
    vrm::CScopedLock queue(queueLock_);
    PendingReturnAll();
  }
  Reset();
  return 0;
}

// Finds the lowest vector that is both raised and enabled, so low numbers are served first. It
// does not clear the status bit; until IRQClearVector does, the same vector can be reported again.
uint32_t CSpmiControllerVorn::IRQGetVector() {
  for (uint32_t k = 0; k < kInterruptWords; ++k) {
    const uint32_t pending = RegRead(spmiBase_, QueueOffset(kInterruptStatus[k].offset)) &
                             RegRead(spmiBase_, QueueOffset(kInterruptEnable[k].offset));
    if (pending != 0) {
      // Bit 5 of word 2 is vector 32 * 2 + 5 = 69. The zero test above is needed because
      // __builtin_ctz is undefined for 0.
      return 32 * k + static_cast<uint32_t>(__builtin_ctz(pending));
    }
  }
  return kVectorCount;
}

// Changes one bit and writes the other 31 enables of the word back as they were read. The answer
// is the state asked for, as 1 or 0; a vector out of range also gives 0.
uint32_t CSpmiControllerVorn::IRQEnableVector(uint32_t vector, bool enable) {
  if (vector >= kVectorCount) {
    return 0;
  }
  const uint64_t offset = QueueOffset(kInterruptEnable[vector / 32].offset);
  const uint32_t bit = 1u << (vector % 32);
  const uint32_t word = RegRead(spmiBase_, offset);
  RegWrite(spmiBase_, offset, enable ? word | bit : word & ~bit);
  return enable;
}

void CSpmiControllerVorn::IRQClearVector(uint32_t vector) {
  // 288 is "none pending": there is no status word for it.
  if (vector >= kVectorCount) {
    return;
  }
  // Only the one bit is written as 1, so the other pending vectors of the word keep their status.
  RegWrite(spmiBase_, QueueOffset(kInterruptStatus[vector / 32].offset), 1u << (vector % 32));
}

// Sends the header and then the extension words, if the command has them. On failure nothing has
// been written to the queue and the entry is not on the pending list, so the caller still has to
// deal with it.
uint32_t CSpmiControllerVorn::RequestEnqueue(CSpmiRequest* entry) {
  const uint32_t status = RegRead(spmiBase_, QueueOffset(kQueueStatus.offset));
  if ((status & queue_status::kRequestsFull) != 0) {
    VRM_ERROR("%s:%s RO_QUEUE full! queue status %#08x", Name(), "RequestEnqueue", status);
    return kFailed;
  }
  {
    vrm::CScopedLock lock(queueLock_);
    // The entry is listed before its first word is written, because the response may come as soon
    // as the hardware has the request.
    if (pending_ == nullptr || pending_->Put(entry) != 0) {
      VRM_ERROR("%s:%s request list put failed", Name(), "RequestEnqueue");
      return kFailed;
    }
  }
  const uint64_t queue = QueueOffset(kRequestQueue.offset);
  RegWrite(spmiBase_, queue, entry->header);
  const uint32_t bytes = entry->ExtDataSizeGet();
  // Bytes are packed lowest first, and a last partial word is filled up with zeros. Six bytes make
  // two words, the second with bytes 4 and 5 in its low half. A size of 0 sends the header alone.
  for (uint32_t i = 0; i < bytes; i += 4) {
    uint32_t word = 0;
    for (uint32_t b = i; b < bytes && b < i + 4; ++b) {
      word |= uint32_t{entry->data[b]} << (8 * (b - i));
    }
    RegWrite(spmiBase_, queue, word);
  }
  return kOk;
}

// Reads one header and the data words that it announces. A response without extension words
// succeeds without DataSet, so its dataSet flag stays 0. When decoding or the word check fails,
// the header has already been taken from the queue.
uint32_t CSpmiControllerVorn::ResponseDequeue(CSpmiResponse* response) {
  if (response == nullptr) {
    VRM_ERROR("%s:%s Invalid nullptr param", Name(), "ResponseDequeue");
    return kFailed;
  }
  const uint32_t status = RegRead(spmiBase_, QueueOffset(kQueueStatus.offset));
  const uint32_t entries = queue_status::kResponseWords.Get(status);
  if ((status & queue_status::kResponsesEmpty) != 0 && entries == 0) {
    VRM_ERROR("%s:%s Response queue empty", Name(), "ResponseDequeue");
    return kFailed;
  }
  const uint64_t queue = QueueOffset(kResponseQueue.offset);
  const uint32_t header = RegRead(spmiBase_, queue);
  const uint32_t decoded = response->Initialize(header);
  if (decoded != kOk) {
    VRM_ERROR("%s:%s Resp init failed %#08x", Name(), "ResponseDequeue", decoded);
    return decoded;
  }
  const uint32_t count = response->extensionCount;
  if (count == 0) {
    return kOk;
  }
  const uint32_t words = (count + 3) / 4;
  // The entry count was read before the header was taken and includes it, so there must be more
  // entries than data words. Five data bytes need two words and therefore at least three entries.
  if (words >= entries || words > kDataWordsMax) {
    vrm::CLogger::Print("%s: %s ext word missing! header %#08x rsp_ent %u expected %u\n", Name(),
                        "ResponseDequeue", header, entries, words + 1);
    return kFailed;
  }
  uint8_t bytes[CSpmiRequest::kDataBytes] = {};
  for (uint32_t w = 0; w < words; ++w) {
    const uint32_t word = RegRead(spmiBase_, queue);
    for (uint32_t b = 0; b < 4 && 4 * w + b < count; ++b) {
      // The test on count in the loop drops the filler of the last word: with 5 bytes, only the
      // lowest byte of the second word is kept.
      bytes[4 * w + b] = static_cast<uint8_t>(word >> (8 * b));
    }
  }
  return response->DataSet(bytes, count);
}

// An empty queue answers kFailed without a log line; DrainFaultQueue uses that as its normal end.
uint32_t CSpmiControllerVorn::FaultDequeue(CSpmiFault* fault) {
  if (fault == nullptr) {
    VRM_ERROR("%s:%s Invalid nullptr param", Name(), "FaultDequeue");
    return kFailed;
  }
  // The queue lock, not the controller lock, keeps a header and its extension word together: a
  // caller holds the controller lock while it waits for its response, and the task must not wait
  // for that caller before it can take the response.
  vrm::CScopedLock lock(queueLock_);
  const uint32_t status = RegRead(spmiBase_, kFaultStatus.offset);
  const uint32_t entries = fault_status::kWords.Get(status);
  if ((status & fault_status::kEmpty) != 0 && entries == 0) {
    return kFailed;
  }
  const uint32_t header = RegRead(spmiBase_, kFaultQueue.offset);
  if (fault->Initialize(header) != kOk) {
    VRM_ERROR("%s: %s Fault init failed %#08x", Name(), "FaultDequeue", header);
  }
  // Only a type 0 header leaves its error in the extension word. If that word is absent, error and
  // extension keep the 0 from Initialize and the fault is still delivered.
  if (fault->type == 0) {
    // The header and its extension word are two entries.
    if (entries >= 2) {
      fault->extension = RegRead(spmiBase_, kFaultQueue.offset);
      fault->error = fault::kExtensionError.Get(fault->extension);
    } else {
      vrm::CLogger::Print("%s: %s ext word missing! header %#08x fault_ent %u\n", Name(),
                          "FaultDequeue", header, entries);
    }
  }
  return kOk;
}

// Takes faults until the queue is empty, the limit is reached or FaultProcess fails; in the last
// case the remaining faults stay queued. Without process the faults are read and dropped
// uncounted. Reaching the limit still answers kOk.
uint32_t CSpmiControllerVorn::DrainFaultQueue(bool process) {
  for (int i = 0; i < kMaxFaultsPerDrain && FaultDequeue(&fault_) == kOk; ++i) {
    if (!process) {
      continue;
    }
    faultCount_ = faultCount_ + 1;
    const uint32_t result = FaultProcess(&fault_);
    if (result != kOk) {
      return result;
    }
  }
  return kOk;
}

// Waits for a response by polling, with a delay of one tick after each miss, so tries also bounds
// the time. With 0 tries it times out without reading the status. After a timeout the fault queue
// is not drained.
uint32_t CSpmiControllerVorn::PollWait(uint32_t tries) {
  bool arrived = false;
  for (uint32_t i = 0; i < tries && !arrived; ++i) {
    const uint32_t status = RegRead(spmiBase_, QueueOffset(kQueueStatus.offset));
    arrived = (status & queue_status::kResponsesEmpty) == 0 &&
              queue_status::kResponseWords.Get(status) != 0;
    if (!arrived) {
      vrm::os::TaskDelay(1);
    }
  }
  if (!arrived) {
    VRM_ERROR("%s:%s Exceeds maximum tries while waiting!", Name(), "PollWait");
    return kTimedOut;
  }
  uint32_t result = ResponseDequeue(&response_);
  if (result == kOk) {
    result = ResponseProcess(&response_);
  }
  // Faults are drained even if the response failed, but an error from the response takes
  // precedence in the answer.
  const uint32_t faults = DrainFaultQueue(true);
  return result != kOk ? result : faults;
}

// Both the empty flag and a word count of 0 are required. PollWait asks for the opposite of both,
// so while the two disagree neither reports its condition as met.
bool CSpmiControllerVorn::ResponseQueueEmpty() {
  const uint32_t status = RegRead(spmiBase_, QueueOffset(kQueueStatus.offset));
  return (status & queue_status::kResponsesEmpty) != 0 &&
         queue_status::kResponseWords.Get(status) == 0;
}

void CSpmiControllerVorn::ShowQueueStatus() {
  vrm::CScopedLock lock(controllerLock_);
  RegRead(spmiBase_, QueueOffset(kQueueStatus.offset));
  RegRead(spmiBase_, kFaultStatus.offset);
}

// With enable set, this turns on the single interrupt given by index, and an index of 16 or more
// is ignored. Without it, index is unused and the call adds one user of the group enable.
uint32_t CSpmiControllerVorn::ExternalInterruptEnable(uint32_t index, bool enable) {
  if (enable) {
    if (index < 16) {
      const uint32_t word = RegRead(spmiBase_, kExternalInterruptEnable.offset);
      RegWrite(spmiBase_, kExternalInterruptEnable.offset, word | 1u << index);
    }
    return 0;
  }
  ++externalGroupCount_;
  const uint32_t word = RegRead(spmiBase_, kExternalInterruptEnable.offset);
  RegWrite(spmiBase_, kExternalInterruptEnable.offset, word | kExternalGroupEnable);
  return 0;
}

uint32_t CSpmiControllerVorn::ExternalInterruptDisable(uint32_t index, bool single) {
  const uint32_t word = RegRead(spmiBase_, kExternalInterruptEnable.offset);
  if (single) {
    if (index < 16) {
      RegWrite(spmiBase_, kExternalInterruptEnable.offset, word & ~(1u << index));
    }
    return 0;
  }
  if (externalGroupCount_ == 0) {
    return 0;
  }
  // The old count is compared, so only the last user clears the group bits: after two group
  // enables the first disable goes from 2 to 1 and leaves them, the second goes from 1 to 0 and
  // clears them.
  if (externalGroupCount_-- == 1) {
    RegWrite(spmiBase_, kExternalInterruptEnable.offset, word & ~kExternalGroupEnable);
  }
  return 0;
}

// Adds a semaphore to the vector's list and enables the vector. A semaphore already listed is not
// added twice, but the call still succeeds and enables the vector again.
uint32_t CSpmiControllerVorn::ExternalInterruptSemaRegister(uint8_t slave, uint32_t vectorIndex,
                                                            vrm::Semaphore semaphore) {
  if (vectorIndex >= kVectors) {
    return kFailed;
  }
  sVectorEntry& entry = vectors_[vectorIndex];
  // The list fills from the front, so a used last slot means that it is full. The search below can
  // therefore leave out that slot and fall back on it.
  if (entry.semaphores[kVectorSemaphores - 1] != 0) {
    vrm::CLogger::Print("%s: %s IRQ %u SEMA list full!\n", Name(), "ExternalInterruptSemaRegister",
                        vectorIndex);
    return kFailed;
  }
  entry.slave = slave;
  int chosen = -1;
  for (int slot = 0; slot < kVectorSemaphores - 1; ++slot) {
    if (entry.semaphores[slot] == semaphore) {
      vrm::CLogger::Print("%s: %s dup IRQ %u idx %u SEMA %p\n", Name(),
                          "ExternalInterruptSemaRegister", vectorIndex, slot,
                          reinterpret_cast<void*>(semaphore));
      // The value -2 keeps both tests below from storing the semaphore a second time.
      chosen = -2;
      break;
    }
    if (chosen == -1 && entry.semaphores[slot] == 0) {
      chosen = slot;
    }
  }
  if (chosen == -1) {
    chosen = kVectorSemaphores - 1;
  }
  if (chosen >= 0) {
    entry.semaphores[chosen] = semaphore;
  }
  // Indexes from kSlaveVectorsLow on skip a gap in the hardware numbering: index kSlaveVectorsLow
  // itself becomes vector kSlaveVectorsHigh. Unregistering must use the same mapping.
  IRQEnableVector(vectorIndex < kSlaveVectorsLow
                      ? vectorIndex
                      : vectorIndex + (kSlaveVectorsHigh - kSlaveVectorsLow),
                  true);
  return 0;
}

uint32_t CSpmiControllerVorn::ExternalInterruptSemaUnregister(uint32_t vectorIndex,
                                                              vrm::Semaphore semaphore) {
  if (vectorIndex >= kVectors) {
    return kFailed;
  }
  sVectorEntry& entry = vectors_[vectorIndex];
  entry.slave = 0;
  int found = -1;
  for (int slot = 0; slot < kVectorSemaphores; ++slot) {
    // A semaphore of 0 marks a free slot, so it must not count as a match.
    if (entry.semaphores[slot] == semaphore && semaphore != 0) {
      found = slot;
      break;
    }
  }
  if (found < 0) {
    return kFailed;
  }
  // The later ones move up, so that the list stays in order and ends at its first 0.
  for (int slot = found; slot < kVectorSemaphores; ++slot) {
    entry.semaphores[slot] = entry.semaphores[slot + 1];
  }
  // The vector stays enabled as long as another semaphore is listed for it.
  if (entry.semaphores[0] == 0) {
    IRQEnableVector(vectorIndex < kSlaveVectorsLow
                        ? vectorIndex
                        : vectorIndex + (kSlaveVectorsHigh - kSlaveVectorsLow),
                    false);
  }
  return 0;
}

// The slave number is reduced to 0-15 to stay within the table, and the value is written
// unchanged.
uint32_t CSpmiControllerVorn::SetClockPause(uint8_t slave, uint32_t value) {
  RegWrite(spmiBase_, kClockPause[slave % 16].offset, value);
  return 0;
}

}  // namespace irisk
