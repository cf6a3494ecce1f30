// The vision agent: its engine resources, its operation slots, and one general-process request.

#include "irisk/engine/agent/CIspEngineAgentVisionWexa.h"

#include <cstring>

#include "base/address.h"
#include "irisk/abi/general_process_lists.h"
#include "irisk/bases/isp_utilities.h"
#include "irisk/engine/CISPLogicalDMAManagerWexa.h"
#include "irisk/engine/CIspHWRegConfigWexa.h"
#include "irisk/engine/CIspOperationResKeyWexa.h"
#include "irisk/engine/agent/general_process_job.h"
#include "irisk/records/general_process.h"
#include "vrm/buffers/CBuffer.h"
#include "vrm/channel/CSharedMemory.h"
#include "vrm/io/CPipe.h"
#include "vrm/io/vrmMsg.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"
#include "vrm/pools/CScopedLock.h"
#include "vrm/pools/CSignalPool.h"

namespace irisk {

namespace {

using Entry = sCIspGeneralProcessOperationEntry;
using KeyConfig = sCIspGeneralProcessGCPrimConf_KostrelResKey;

// The data source whose DMAs are switched off on each manager as the agent takes it.
constexpr eDataSource kVisionSource{18};

}  // namespace

// Takes the engine resources first, then the size of one operation's memory slice. constructed_ is
// set near the end because the destructor releases nothing while it is 0.
CIspEngineAgentVisionWexa::CIspEngineAgentVisionWexa(const char* name, vrm::CObject* parent,
                                                     int priority, uint64_t, uint64_t channels)
    : CMultiFilter(name, parent, priority, channels, channels, 1, 1, 1, 1, 1) {
  Initialization();
  uint32_t image = 0, result = 0;
  // The distance between neighbouring slots in operationMemory_; the global and local slot
  // addresses are multiples of it.
  pioSize_ = CIspOperationResKeyWexa::GetPIOMemroySize(&image, &result);
  dualBank_ = 0;
  constructed_ = 1;
  DbgLevelSet(50);
}

// Acquires in dependency order: the client, its interrupt handlers, the pooled index and managers,
// the semaphores, and only then the task that uses them.
void CIspEngineAgentVisionWexa::Initialization() {
  char child[vrm::CObject::kNameSize];
  vrm::CLogger::snprintInternal(child, sizeof(child), "%sIspEngVisionClient", Name());
  client_ = new CIspEngineClientWexa(child, this, 2, 0);
  // Each handler is registered before its source is unmasked, so no interrupt arrives without one.
  handles_[0] = client_->InterruptRegister(kSourceDoneLow, ISRVisProcDoneFe, this);
  client_->Unmask(kSourceDoneLow);
  handles_[1] = client_->InterruptRegister(kSourceDoneHigh, ISRVisProcDoneBe, this);
  client_->Unmask(kSourceDoneHigh);
  {
    // The request index pool is reached through the class and not through this client, so taking
    // from it, and returning to it in the destructor, is done under the client's lock.
    vrm::CScopedLock hold(client_->Lock());
    CPoolSecured* pool = CIspEngineClientWexa::RequestIndexPool();
    // With no pool or no free element requestConfig_ is not set, and the destructor takes a null
    // there to mean that nothing has to be returned.
    if (void* element = pool != nullptr ? pool->Get() : nullptr; element != nullptr) {
      requestIndex_ = pool->IndexOf(element);
      requestConfig_ = CIspEngineClientWexa::RequestConfig(requestIndex_);
    }
    // The two arrays run in parallel: entry n of one is the manager, entry n of the other its
    // index. The destructor lists them in the same order to pair them again.
    CISPLogicalDMAManagerWexa** managers[3] = {&firstManager_, &managers_[0], &managers_[1]};
    uint32_t* indexes[3] = {&firstManagerIndex_, &managerIndexes_[0], &managerIndexes_[1]};
    for (uint32_t n = 0; n < 3; ++n) {
      *indexes[n] = client_->NoManagerIndex();
      // A manager that cannot be had leaves its index at NoManagerIndex and its pointer untouched;
      // construction goes on without it.
      if (void* element = client_->ManagerIndexPool().Get(); element != nullptr) {
        *indexes[n] = client_->ManagerIndexPool().IndexOf(element);
        *managers[n] = client_->Manager(*indexes[n]);
        (*managers[n])->DisableAllDMABySource(kVisionSource);
      }
    }
  }
  semaphores_[0] = vrm::SignalAcquire();
  semaphores_[1] = vrm::SignalAcquire();
  // The completion semaphores are waited on only inside a request: as task signals, a late one
  // would be taken by the idle task and lost to the wait it belongs to.
  Spawn(kStackSize);
  Setup();
}

// Releases in roughly the reverse order. The task is ended first, because it could still be using
// everything freed below.
CIspEngineAgentVisionWexa::~CIspEngineAgentVisionWexa() {
  Stop();
  CmdTaskDie();
  if (constructed_ == 0) {
    return;
  }
  // The operations go before operationMemory_, since each was given a slice of it. Empty slots are
  // null, which delete accepts.
  for (uint32_t n = 0; n < kSlots; ++n) {
    delete globalOps_[n];
    delete localOps_[n];
  }
  if (operationMemory_ != nullptr && vrm::CSharedMemory::instance != nullptr) {
    vrm::CSharedMemory::instance->Free(operationMemory_, kOperationMemoryTag);
  }
  {
    // The inner scope ends before `delete client_`, because the lock belongs to the client.
    vrm::CScopedLock hold(client_->Lock());
    if (requestConfig_ != nullptr) {
      CPoolSecured* pool = CIspEngineClientWexa::RequestIndexPool();
      pool->Return(pool->ElementAt(requestIndex_));
    }
    CISPLogicalDMAManagerWexa* managers[3] = {firstManager_, managers_[0], managers_[1]};
    const uint32_t indexes[3] = {firstManagerIndex_, managerIndexes_[0], managerIndexes_[1]};
    for (uint32_t n = 0; n < 3; ++n) {
      if (managers[n] == nullptr) {
        continue;
      }
      // Cleared before the manager goes back to the pool, so its next holder does not inherit
      // enabled DMAs.
      managers[n]->EnableFlagsClear();
      client_->ManagerIndexPool().Return(client_->ManagerIndexPool().ElementAt(indexes[n]));
    }
  }
  client_->InterruptUnregister(handles_[0]);
  client_->Mask(kSourceDoneLow);
  client_->InterruptUnregister(handles_[1]);
  client_->Mask(kSourceDoneHigh);
  delete client_;
  // Returned last, when the handlers are unregistered and the client is gone.
  vrm::SignalReturn(semaphores_[0]);
  vrm::SignalReturn(semaphores_[1]);
}

void CIspEngineAgentVisionWexa::SetDualBank(bool on) {
  dualBank_ = on ? 1 : 0;
  vrm::CLogger::Print("GPVis: dual bank %s\n", on ? "On" : "Off");
}

// Brings one slot up to date from list entry `entry`. The slot is passed by reference, so an
// operation created here stays in the caller's table and is reused by later requests. Null means
// the entry was out of bounds and the slot is unchanged.
CIspOperationResKeyWexa* CIspEngineAgentVisionWexa::Apply(CIspOperationWexa*& slot,
                                                          const sList& operations, uint32_t entry,
                                                          uint8_t* memory) {
  // Asks for the entry and the key record behind it together; the callers have checked only the
  // entry itself.
  const uint8_t* at = operations.At(entry, sizeof(Entry) + sizeof(KeyConfig));
  if (at == nullptr) {
    VRM_ERROR("GPVis: operation %u lies outside its list\n", entry);
    return nullptr;
  }
  KeyConfig record;
  // Copied out, as the list is raw bytes and need not be aligned for the record.
  std::memcpy(&record, at + sizeof(Entry), sizeof(record));
  if (slot == nullptr) {
    slot = new CIspOperationResKeyWexa("KeyOp", this, &record, memory, pioSize_);
    InfoKeyConfig(record, DbgLevel());
    return static_cast<CIspOperationResKeyWexa*>(slot);
  }
  // The kind has to be checked before the cast below, which does no check itself.
  if (slot->Kind() != CIspOperationWexa::kKindResolutionKey) {
    VRM_WARNING_AT(DbgLevel(), "GPVis: Move operation into the right pool\n");
    VRM_ASSERT_TEXT(false, "an operation slot holds another kind");
  }
  auto* key = static_cast<CIspOperationResKeyWexa*>(slot);
  key->CommonInit(record, memory, pioSize_);
  return key;
}

// Loads the entries that name a global slot. Bad entries are logged and passed over without
// stopping the rest. If two entries name the same slot, the later one wins, as it initialises the
// operation again.
void CIspEngineAgentVisionWexa::CheckAndUpdateAnGlobalOp(const sList& operations) {
  for (uint32_t n = 0; n < operations.count; ++n) {
    const uint8_t* at = operations.At(n, sizeof(Entry));
    if (at == nullptr) {
      VRM_ERROR("GPVis: operation %u lies outside its list\n", n);
      continue;
    }
    Entry entry;
    std::memcpy(&entry, at, sizeof(entry));
    // Local entries are passed over silently; UpdateAnLocalOp loads them when they are first
    // referred to.
    if (entry.kind != Entry::kKindResolutionKey || entry.globalSlot == Entry::kNoGlobalSlot) {
      continue;
    }
    // Must precede Apply, which would otherwise get a reference beyond globalOps_.
    if (entry.globalSlot >= kSlots) {
      VRM_ERROR("GPVis: operation %u names global slot %u\n", n, entry.globalSlot);
      continue;
    }
    Apply(globalOps_[entry.globalSlot], operations, n,
          operationMemory_ + pioSize_ * entry.globalSlot);
  }
}

// Loads a local operation on demand. `index` is both the list position and the slot, and must be
// below kSlots; OperationOf checks that.
CIspOperationResKeyWexa* CIspEngineAgentVisionWexa::UpdateAnLocalOp(const sList& operations,
                                                                    uint32_t index) {
  // While the mark is set, further references share the operation already loaded and do not
  // initialise it again.
  if (localMarks_[index] != 0) {
    return static_cast<CIspOperationResKeyWexa*>(localOps_[index]);
  }
  const uint8_t* at = operations.At(index, sizeof(Entry));
  // Zeroed so that the error below prints a defined kind when the entry is missing.
  Entry entry{};
  if (at != nullptr) {
    std::memcpy(&entry, at, sizeof(entry));
  }
  if (at == nullptr || entry.kind != Entry::kKindResolutionKey) {
    VRM_ERROR("GPVis: local operation %u is missing or of kind %u\n", index, entry.kind);
    return nullptr;
  }
  // Local slices follow the kSlots global ones: local 1 starts at pioSize_ * (kSlots + 1), so the
  // two sets never overlap.
  CIspOperationResKeyWexa* key =
      Apply(localOps_[index], operations, index, operationMemory_ + pioSize_ * (kSlots + index));
  if (key != nullptr) {
    // Marked only on success, so a failed load is tried again at the next reference.
    localMarks_[index] = 1;
  }
  return key;
}

// Turns an execution entry's reference into an operation, or null when there is none to run. The
// kLocal bit selects the table and the remaining bits are the slot.
CIspOperationResKeyWexa* CIspEngineAgentVisionWexa::OperationOf(const sList& operations,
                                                                uint32_t reference) {
  const uint32_t index = reference & ~sCIspGeneralProcessExecutionEntry::kLocal;
  // Only kLocal is stripped, so any stray higher bit makes the index too large and is refused here
  // too.
  if (index >= kSlots) {
    VRM_ERROR("GPVis: operation reference 0x%x beyond the slots\n", reference);
    return nullptr;
  }
  if ((reference & sCIspGeneralProcessExecutionEntry::kLocal) != 0) {
    return UpdateAnLocalOp(operations, index);
  }
  // An empty global slot has nothing to run: the entry is skipped.
  if (globalOps_[index] == nullptr) {
    VRM_ERROR("GPVis: global slot %u is empty\n", index);
    return nullptr;
  }
  // The cast holds because Apply, which fills these slots, creates only this kind.
  return static_cast<CIspOperationResKeyWexa*>(globalOps_[index]);
}

}  // namespace irisk
