#include "tensa/port/rustrel.h"

#include <cstdarg>
#include <cstring>

#include "platform/ulmex/heap.h"
#include "tensa/port/CWorkTask.h"
#include "vrm/channel/CSharedMemory.h"
#include "vrm/core/CRoot.h"
#include "vrm/log/CLogger.h"
#include "vrm/pools/CRTOSObjectPool.h"

namespace {

/// One module: its lock and whether it is up.
struct sModule {
  mutexId_t lock = mutexId_Invalid;
  bool inited = false;
};

/// Holds a module's lock for a scope.
class CModuleLock {
 public:
  explicit CModuleLock(mutexId_t lock) : lock_(lock) { mutexTake(lock_); }
  ~CModuleLock() { mutexGive(lock_); }
  CModuleLock(const CModuleLock&) = delete;
  CModuleLock& operator=(const CModuleLock&) = delete;

 private:
  mutexId_t lock_;
};

struct sSema {
  vrm::Semaphore sema;
  uint64_t count;
  bool isUsed;
};

struct sMsgQ {
  bool used;
  mutexId_t lock;
  semaId_t seamIdSend;
  semaId_t seamIdRecv;
  uint32_t depth;
  uint32_t width;
  uint16_t rd;
  uint16_t wr;
  uint8_t* pBuffer;
};

struct sMemObject {
  bool used;
  void* block;
};

sModule semaModule;
sSema sema[MAXSEMANBR];
sModule msgQModule;
sMsgQ msgQCb[MAXMSGQNBR];
sModule memObjModule;
sMemObject memObj[MAXMEMOBJNBR];
CWorkThreadInfo* registry;

uint16_t Next(const sMsgQ& queue, uint16_t index) {
  return index + 1u == queue.depth + 1u ? 0 : static_cast<uint16_t>(index + 1);
}

bool ModuleStart(sModule& module, const char* lockCheck) {
  module.lock = mutexCreate(lockCheck, 0);
  if (!(check_abort(module.lock != mutexId_Invalid, "%s/%d assertion failed: %s\n", __FILE__,
                    __LINE__, lockCheck) &
        1)) {
    return false;
  }
  module.inited = true;
  return true;
}

void ModuleStop(sModule& module) {
  mutexDelete(module.lock);
  module.lock = mutexId_Invalid;
  module.inited = false;
}

}  // namespace

extern "C" {

uint64_t check_abort(uint64_t condition, const char* format, ...) {
  if ((condition & 1) == 0) {
    va_list arguments;
    va_start(arguments, format);
    vrm::CLogger::VPrint(format, arguments);
    va_end(arguments);
  }
  return condition;
}

const char* debug(const char* text) { return text; }

uint64_t mutexInit(uint64_t word) { return word; }
uint64_t mutexDeInit(uint64_t word) { return word; }

mutexId_t mutexCreate(const char* /*name*/, uint64_t /*attributes*/) {
  const long lock = vrm::CResourcePool::instance->Acquire();
  return lock != 0 ? lock : mutexId_Invalid;
}

int mutexTake(mutexId_t mutex) {
  if (RUSTREL_CHECK(mutex != mutexId_Invalid)) {
    vrm::os::ResourceLock(mutex);
  }
  return 0;
}

int mutexGive(mutexId_t mutex) {
  if (RUSTREL_CHECK(mutex != mutexId_Invalid)) {
    vrm::os::ResourceUnlock(mutex);  // nothing unless the caller holds it
  }
  return 0;
}

int mutexDelete(mutexId_t mutex) {
  if (mutex == mutexId_Invalid) {
    return -1;
  }
  vrm::CResourcePool::instance->Return(mutex);
  return 0;
}

void semaInit(uint64_t) {
  if (!RUSTREL_CHECK_TEXT(0 == semaModule.inited, "0 == inited")) {
    return;
  }
  std::memset(sema, 0, sizeof(sema));
  ModuleStart(semaModule, "mutexId_Invalid != semaLock");
}

uint64_t semaDeInit(uint64_t word) {
  if (!semaModule.inited) {
    return word;
  }
  {
    CModuleLock lock(semaModule.lock);
    for (sSema& entry : sema) {
      if (entry.isUsed) {
        vrm::CSemaphorePool::instance->Return(entry.sema);
        entry = {};
      }
    }
  }
  ModuleStop(semaModule);
  return 0;
}

semaId_t semaCreate(uint64_t count) {
  if (!RUSTREL_CHECK_TEXT(1 == semaModule.inited, "1 == inited")) {
    return semaId_Invalid;
  }
  CModuleLock lock(semaModule.lock);
  for (uint32_t i = 0; i < MAXSEMANBR; ++i) {
    if (!sema[i].isUsed) {
      const vrm::Semaphore object = vrm::CSemaphorePool::instance->Acquire();
      if (!RUSTREL_CHECK_TEXT((vrm::Semaphore)0 != object, "(SEMA)0 != sema[i].sema")) {
        return semaId_Invalid;
      }
      sema[i] = {object, count, true};
      return static_cast<semaId_t>(i);
    }
  }
  return semaId_Invalid;
}

int semaGive(semaId_t id) {
  if (!RUSTREL_CHECK_TEXT(1 == semaModule.inited, "1 == inited") ||
      !RUSTREL_CHECK_TEXT(uint32_t(id) < MAXSEMANBR, "semaId < MAXSEMANBR")) {
    return -1;
  }
  {
    CModuleLock lock(semaModule.lock);
    ++sema[id].count;
  }
  // Every give wakes a waiter, who looks at the count again.
  vrm::os::SemaphoreSignal(sema[id].sema);
  return 0;
}

int semaTake(semaId_t id, bool wait) {
  if (!RUSTREL_CHECK_TEXT(1 == semaModule.inited, "1 == inited") ||
      !RUSTREL_CHECK_TEXT(uint32_t(id) < MAXSEMANBR, "semaId < MAXSEMANBR")) {
    return -1;
  }
  mutexTake(semaModule.lock);
  while (sema[id].count == 0) {
    if (!wait) {
      mutexGive(semaModule.lock);
      return -1;
    }
    mutexGive(semaModule.lock);
    vrm::os::SemaphoreWait(sema[id].sema, vrm::kForever);
    mutexTake(semaModule.lock);
  }
  --sema[id].count;
  mutexGive(semaModule.lock);
  return 0;
}

void semaDelete(semaId_t id) {
  if (!RUSTREL_CHECK_TEXT(1 == semaModule.inited, "1 == inited") ||
      !RUSTREL_CHECK_TEXT(uint32_t(id) < MAXSEMANBR, "semaId < MAXSEMANBR") ||
      !RUSTREL_CHECK_TEXT(sema[id].isUsed, "sema[semaId].isUsed")) {
    return;
  }
  CModuleLock lock(semaModule.lock);
  sema[id].isUsed = false;
  vrm::os::SemaphoreWait(sema[id].sema, 1);  // takes a pending signal, for up to a millisecond
  vrm::CSemaphorePool::instance->Return(sema[id].sema);
  sema[id] = {};
}

void msgQInit() {
  if (!RUSTREL_CHECK_TEXT(false == msgQModule.inited, "false == inited")) {
    return;
  }
  std::memset(msgQCb, 0, sizeof(msgQCb));
  ModuleStart(msgQModule, "mutexId_Invalid != msgQLock");
}

namespace {

void QueueRelease(sMsgQ& queue) {
  semaDelete(queue.seamIdSend);
  semaDelete(queue.seamIdRecv);
  mutexDelete(queue.lock);
  vrm::VrmFree(queue.pBuffer);
  queue = {};
}

bool QueueValid(msgQId_t id) {
  return RUSTREL_CHECK_TEXT(uint32_t(id) < MAXMSGQNBR, "msgQ < MAXMSGQNBR") &&
         RUSTREL_CHECK_TEXT(true == msgQCb[id].used, "true == msgQCb[msgQ].used");
}

}  // namespace

uint64_t msgQDeInit(uint64_t word) {
  if (!msgQModule.inited) {
    return word;
  }
  {
    CModuleLock lock(msgQModule.lock);
    for (sMsgQ& queue : msgQCb) {
      if (queue.used) {
        QueueRelease(queue);
      }
    }
  }
  ModuleStop(msgQModule);
  return 0;
}

msgQId_t msgQCreate(uint32_t width, uint32_t depth) {
  if (!msgQModule.inited) {
    return msgQId_Invalid;
  }
  CModuleLock lock(msgQModule.lock);
  for (uint32_t i = 0; i < MAXMSGQNBR; ++i) {
    sMsgQ& queue = msgQCb[i];
    if (queue.used) {
      continue;
    }
    queue = {};
    queue.lock = mutexCreate("msgQ", 0);
    queue.seamIdSend = semaCreate(depth);
    queue.seamIdRecv = semaCreate(0);
    queue.width = width;
    queue.depth = depth;
    const size_t bytes = size_t{width} * (depth + 1);
    queue.pBuffer = static_cast<uint8_t*>(vrm::VrmCalloc(1, bytes));
    if (!RUSTREL_CHECK_TEXT(mutexId_Invalid != queue.lock, "mutexId_Invalid!= msgQCb[i].lock") ||
        !RUSTREL_CHECK_TEXT(semaId_Invalid != queue.seamIdSend,
                            "semaId_Invalid != msgQCb[i].seamIdSend") ||
        !RUSTREL_CHECK_TEXT(semaId_Invalid != queue.seamIdRecv,
                            "semaId_Invalid != msgQCb[i].seamIdRecv") ||
        !RUSTREL_CHECK_TEXT(nullptr != queue.pBuffer, "NULL != msgQCb[i].pBuffer")) {
      QueueRelease(queue);
      return msgQId_Invalid;
    }
    queue.used = true;
    return static_cast<msgQId_t>(i);
  }
  return msgQId_Invalid;
}

int msgQSend(msgQId_t id, const void* message, uint32_t length) {
  if (!QueueValid(id) ||
      !RUSTREL_CHECK_TEXT(length <= msgQCb[id].width, "msgSize <= msgQCb[msgQ].width")) {
    return -1;
  }
  sMsgQ& queue = msgQCb[id];
  semaTake(queue.seamIdSend, true);
  {
    CModuleLock lock(queue.lock);
    const uint16_t nextWr = Next(queue, queue.wr);
    RUSTREL_CHECK_TEXT(queue.depth >= queue.wr, "msgQCb[msgQ].depth >= msgQCb[msgQ].wr");
    RUSTREL_CHECK_TEXT(nextWr != queue.rd, "nextWr != msgQCb[msgQ].rd");
    uint8_t* slot = queue.pBuffer + size_t{queue.wr} * queue.width;
    std::memset(slot, 0, queue.width);
    std::memcpy(slot, message, length);
    queue.wr = nextWr;
  }
  semaGive(queue.seamIdRecv);
  return 0;
}

int msgQRecv(msgQId_t id, void* buffer, uint32_t* size) {
  if (!QueueValid(id) ||
      !RUSTREL_CHECK_TEXT(*size >= msgQCb[id].width, "*pMsgSize >= msgQCb[msgQ].width")) {
    return -1;
  }
  sMsgQ& queue = msgQCb[id];
  if (semaTake(queue.seamIdRecv, false) != 0) {
    return -1;
  }
  {
    CModuleLock lock(queue.lock);
    RUSTREL_CHECK_TEXT(queue.depth >= queue.rd, "msgQCb[msgQ].depth >= msgQCb[msgQ].rd");
    RUSTREL_CHECK_TEXT(queue.rd != queue.wr, "msgQCb[msgQ].rd != msgQCb[msgQ].wr");
    std::memcpy(buffer, queue.pBuffer + size_t{queue.rd} * queue.width, queue.width);
    *size = queue.width;
    queue.rd = Next(queue, queue.rd);
  }
  semaGive(queue.seamIdSend);
  return 0;
}

void msgQDelete(msgQId_t id) {
  if (!QueueValid(id)) {
    return;
  }
  CModuleLock lock(msgQModule.lock);
  QueueRelease(msgQCb[id]);
}

void memObjectInit(uint64_t) {
  if (memObjModule.inited) {
    return;
  }
  std::memset(memObj, 0, sizeof(memObj));
  ModuleStart(memObjModule, "mutexId_Invalid != mutex");
}

uint64_t memObjectDeInit(uint64_t word) {
  if (!memObjModule.inited) {
    return word;
  }
  {
    CModuleLock lock(memObjModule.lock);
    for (sMemObject& object : memObj) {
      if (object.used) {
        vrm::CSharedMemory::instance->Free(object.block);
        object = {};
      }
    }
  }
  ModuleStop(memObjModule);
  return 0;
}

CWorkThreadInfo* rustrelVrmInit(uint64_t) {
  mutexInit(0);
  memObjectInit(0);
  semaInit(0);
  msgQInit();
  registry = new CWorkThreadInfo("MyThread", vrm::CRoot::Instance());
  return registry;
}

void rustrelVrmDeInit(uint64_t) {
  msgQDeInit(0);
  semaDeInit(0);
  memObjectDeInit(0);
  mutexDeInit(0);
  delete registry;
  registry = nullptr;
}

}  // extern "C"
