// The back channel's objects, and the operations through which other tasks reach it.

#include "tensa/rpc/CRPCClient.h"

#include <algorithm>
#include <cstring>

#include "tensa/debug/CTraceBuffer.h"
#include "tensa/drivers/system.h"
#include "tensa/rpc/trace_store.h"
#include "vrm/channel/CChannelManager.h"
#include "vrm/channel/CSharedMemory.h"
#include "vrm/log/report.h"
#include "vrm/pools/CScopedLock.h"
#include "vrm/pools/CSignalPool.h"
#include "vrm/pools/CTimerPool.h"

namespace tensa {
namespace {

// Builds and tears down the back channel's client, and turns calls from other tasks into sCommand
// records on one queue of 110 entries. Callers only fill in a record and post it; a `words` layout
// is private to each command type, so whatever reads the record must agree with the function that
// filled it. Calls that need the host's answer post one of the client's own semaphores and wait on
// it. Construction makes the pools, signals and queue event ready before the task starts, and
// publishes `instance` last.
constexpr uint32_t kCommandDepth = 100 + 10;

// Index 0 travels as 1, so no entry is a null pointer. Whoever takes an entry out must subtract
// the 1 again.
void* AsEntry(uint64_t index) { return reinterpret_cast<void*>(index + 1); }

// Registered with the ring together with cmdSemaT2H, so activity on the channel reaches the
// client's task as one of the signals it was spawned with.
void SignalListener(void* semaphore) { vrm::SemaphoreCallback(semaphore); }

}  // namespace

CRPCClient::CRPCClient(const char* name, vrm::CObject* parent, int priority,
                       vrm::CChannelManager* manager, uint64_t index)
    : CIOObject(name, parent, priority, 0, 0, 0),
      manager_(manager),
      freeSlots_(kSlots),
      overflow_(size_t{kOverflowBuffers} * kOverflowBytes),
      freeOverflow_(kOverflowBuffers),
      overflowQueue_(kOverflowBuffers),
      map_(kMapEntries),
      freeEntries_(kMapEntries),
      commands_(kCommandDepth),
      fileSema("fileSema != (SEMA)0"),
      pcSema("pcSema != (SEMA)0"),
      mutex_("mutex != (VRMMUTEX)0"),
      resetMutex("resetMutex != (VRMMUTEX)0"),
      traceBufferMutex("traceBufferMutex != (VRMMUTEX)0"),
      trace_(new sTraceStore(kTraceBuffers)) {
  VRM_ASSERT_TEXT(instance == nullptr, "__null == instance");
  slots_ = static_cast<uint8_t*>(
      vrm::CSharedMemory::instance->Malloc(kSlots * kSlotBytes, MemoryTag("RPCC"), this));
  VRM_ASSERT_TEXT(slots_ != nullptr, "pCmdBuf != __null");
  traceShare_ = static_cast<sTracePointGroup*>(
      vrm::CSharedMemory::instance->Malloc(sizeof(sTracePointGroup), MemoryTag("MISC"), this));
  VRM_ASSERT_TEXT(traceShare_ != nullptr, "traceBufferShare");
  for (uint32_t i = 0; i < kSlots; ++i) {
    freeSlots_.Put(AsEntry(i));
  }
  for (uint32_t i = 0; i < kOverflowBuffers; ++i) {
    freeOverflow_.Put(AsEntry(i));
  }
  // The 527 entries equal the 15 slots plus the 512 overflow buffers. Each entry keeps its own
  // index, and the initialiser clears the rest, so none starts out waiting.
  for (uint32_t i = 0; i < kMapEntries; ++i) {
    map_[i] = {.index = static_cast<uint16_t>(i)};
    freeEntries_.Put(AsEntry(i));
  }
  traceFlushTimer = vrm::CTimerPool::instance->Acquire();
  VRM_ASSERT_TEXT(traceFlushTimer != 0, "traceFlushTimer != __null");
  commandSema_ = vrm::SignalAcquire();
  VRM_ASSERT_TEXT(commandSema_ != 0, "signalAvail == true");
  cmdSemaT2H = vrm::SignalAcquire();
  VRM_ASSERT_TEXT(cmdSemaT2H != 0, "cmdSemaT2H != (SEMA)0");
  traceFlushSema = vrm::SignalAcquire();
  VRM_ASSERT_TEXT(traceFlushSema != 0, "traceFlushSema != (SEMA)0");
  // Ties the queue to a signal, so that a posted command wakes a task that waits on signals. It is
  // set before the task is spawned.
  vrm::os::QueueEventSet(commands_, vrm::os::eQueueEvent::kNotEmpty, commandSema_);
  const vrm::Semaphore signals[] = {cmdSemaT2H, traceFlushSema, commandSema_};
  Spawn(kStackSize, signals);
  Setup();
  Start();
  VRM_ASSERT_TEXT(manager_ != nullptr, "t2hchIOMan != 0");
  ring_ = manager_->RegisterByIndex(index, SignalListener, reinterpret_cast<void*>(cmdSemaT2H));
  VRM_ASSERT_TEXT(ring_ != nullptr, "chT2H != 0");
  // Set last, so a task that finds the client through `instance` also finds its ring registered.
  instance = this;
}

CRPCClient::~CRPCClient() {
  CmdTaskDie();
  manager_->Unregister(ring_);
  // A request still unanswered at this point is only reported; its semaphore is not signalled
  // here.
  for (const sMapEntry& entry : map_) {
    if (entry.waiting) {
      VRM_LOG_ERROR("RPCEventMap[%d] is dirty. (No ack from driver) : cmd[%d]", entry.index,
                    entry.id);
    }
  }
  // The timer is stopped before it goes back to the pool, so it cannot still be running for its
  // next owner.
  vrm::os::TimerStop(traceFlushTimer);
  vrm::CTimerPool::instance->Return(traceFlushTimer);
  delete trace_;
  vrm::CSharedMemory::instance->Free(traceShare_, MemoryTag("MISC"));
  vrm::CSharedMemory::instance->Free(slots_, MemoryTag("RPCC"));
  instance = nullptr;
}

void CRPCClient::Post(const sCommand& command) {
  // With the queue full the poster waits for room without a time limit, so the log line is reached
  // only when Put itself fails.
  if (!commands_.Put(command, vrm::kForever)) {
    VRM_ERROR("%s: KTrace lost", Name());
  }
}

void CRPCClient::ErrorNotification(uint32_t channel, uint64_t error, vrm::Semaphore semaphore) {
  Post({.type = kError, .words = {channel}, .value = error, .semaphore = semaphore});
}

void CRPCClient::ProgramEvent(uint32_t program, uint32_t process, uint32_t procedure,
                              uint64_t userData, uint32_t eventType, vrm::Semaphore semaphore) {
  Post({.type = kProgramEvent,
        .words = {program, process, procedure, eventType},
        .value = userData,
        .semaphore = semaphore});
}

void CRPCClient::DbgEvent(uint32_t program, uint32_t process, uint32_t procedure, uint32_t value,
                          uint64_t userData, uint32_t kind, vrm::Semaphore semaphore) {
  // `value` goes into words[3], while the record's 64-bit `value` field carries userData.
  Post({.type = kDebugEvent,
        .words = {program, process, procedure, value, kind},
        .value = userData,
        .semaphore = semaphore});
}

void CRPCClient::signalResetNotification(bool start, bool end, const uint16_t* ids) {
  // Held until the host has answered, because resetSema_ is shared: two resets under way at once
  // could take each other's answer.
  vrm::CScopedLock lock(resetMutex);
  TENSA_TRACE(this, "sending reset notification to driver");
  sCommand command{
      .type = kReset,
      .words = {(start ? sResetNotification::kStart : 0u) | (end ? sResetNotification::kEnd : 0u)},
      .semaphore = resetSema_};
  for (uint32_t i = 0; i < sResetNotification::kMaxIds; ++i) {
    // A given `ids` is read for all kMaxIds entries, so a shorter list must be padded with kNoId.
    // Null fills every entry with kNoId.
    command.ids[i] = ids != nullptr ? ids[i] : sResetNotification::kNoId;
  }
  Post(command);
  resetSema_.Wait();
}

int CRPCClient::PropertyWrite(uint32_t property, uint32_t value) {
  switch (property) {
    case 0x1601:
      // Any nonzero value is sent as 1, and the caller is held until pcSema is signalled.
      Post({.type = kPowerControl, .words = {value != 0 ? 1u : 0u}, .semaphore = pcSema});
      pcSema.Wait();
      return 0;
    case 0x1602:
      traceMask_ = value;
      return 0;
    case 0x1603:
      // The limit is exclusive: 29 is taken, while 30 leaves the old time in place and still
      // returns 0.
      if (value < kMaxFlushMs) {
        flushTimeMs_ = value;
        TENSA_TRACE(this, "TENSA_PROPERTY_PRCDAEMON_KTRACE_FLUSH_TIME %d", value);
      }
      return 0;
    // Accepted without any effect, so callers do not get the -1 of an unknown property.
    case 0x1604:
      return 0;
    default:
      return -1;
  }
}

/// Posts a request on the named file, whose data lies at `data`. With the caller's semaphore the
/// request is posted; without one the caller waits for the host, one such caller at a time.
int CRPCClient::FilePost(sCommand command, const char* name, uint32_t nameLength,
                         const void* data) {
  // Only the pointer is stored, so with the caller's own semaphore the name must stay valid after
  // this returns, until the request has been dealt with.
  command.name = name;
  command.nameLength = nameLength;
  command.data = reinterpret_cast<uintptr_t>(data);
  if (command.semaphore != 0) {
    Post(command);
    return 0;
  }
  // fileSema serves all waiting callers, so the lock is kept across the wait; otherwise one caller
  // could wake on another's answer. The 0 returned says that the wait ended, not that the host
  // succeeded.
  vrm::CScopedLock lock(mutex_);
  command.semaphore = fileSema;
  Post(command);
  fileSema.Wait();
  return 0;
}

int CRPCClient::FileInfo(const char* name, uint32_t nameLength, uint32_t* fileLength,
                         vrm::Semaphore semaphore) {
  VRM_ASSERT_TEXT(nameLength <= sFileArguments::kMaxName, "nameLen <= maxNameLen");
  VRM_ASSERT(name != nullptr && fileLength != nullptr);
  // fileLength travels as the request's data address, so it must stay valid until the answer has
  // come.
  sCommand command{.type = kFile, .words = {kFileInformation}, .semaphore = semaphore};
  return FilePost(command, name, nameLength, fileLength);
}

int CRPCClient::FileRead(const char* name, uint32_t nameLength, void* data, uint32_t bytes,
                         uint32_t offset, vrm::Semaphore semaphore) {
  VRM_ASSERT_TEXT(nameLength <= sFileArguments::kMaxName, "nameLen <= maxNameLen");
  VRM_ASSERT(name != nullptr && data != nullptr);
  // The offset comes before the byte count here, while FileWrite puts the byte count in words[1]
  // and its flag in words[2].
  sCommand command{.type = kFile, .words = {kFileRead, offset, bytes}, .semaphore = semaphore};
  return FilePost(command, name, nameLength, data);
}

int CRPCClient::FileWrite(const char* name, uint32_t nameLength, const void* data, uint32_t bytes,
                          uint32_t flag, vrm::Semaphore semaphore) {
  VRM_ASSERT_TEXT(nameLength <= sFileArguments::kMaxName, "nameLen <= maxNameLen");
  VRM_ASSERT(name != nullptr && data != nullptr);
  sCommand command{.type = kFile, .words = {kFileWrite, bytes, flag}, .semaphore = semaphore};
  return FilePost(command, name, nameLength, data);
}

void CRPCClient::Info() const {
  CIOObject::Info();
  // The overflow figure counts messages waiting for a slot, not free buffers. An idle client shows
  // 15 free slots, 0 overflow and 527 free requests.
  InfoPrint("  free slots %zu, overflow %zu, free requests %zu, trace mask %#x\n",
            static_cast<size_t>(freeSlots_.Count()), static_cast<size_t>(overflowQueue_.Count()),
            static_cast<size_t>(freeEntries_.Count()), traceMask_);
}

}  // namespace tensa
