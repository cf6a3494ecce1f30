#include "tensa/port/CWorkTask.h"

#include <cstring>

#include "platform/ulmex/heap.h"
#include "tensa/drivers/system.h"
#include "vrm/core/CRoot.h"
#include "vrm/io/CPipe.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"
#include "vrm/pools/CSignalPool.h"

namespace {

constexpr uint64_t kCoreStack = 16384;
constexpr int kPipeDepth = 10;
constexpr uint32_t kRpcTagOffset = 8;  // in the request's remote-call record
constexpr double kTicksPerMillisecond = 6000;

}  // namespace

/// A consistency failure of a core or of the registry: logged in the framework's assertion form,
/// and the caller goes no further.
#define TENSA_WORK_CHECK(condition, text) \
  (static_cast<bool>(condition) || (VRM_REPORT("ASSERT: ", "%s", text), false))

CWorkTask::CWorkTask(uint32_t id, uint32_t depth, uint32_t priorityOffset)
    : priority_(kPriorityBase - priorityOffset),
      msgQ_(msgQCreate(kMessageBytes, depth)),
      intQ_(msgQCreate(sizeof(_sIntInfo), kInterruptDepth)),
      sema_(semaCreate(0)),
      id_(id) {
  RUSTREL_CHECK_TEXT(msgQId_Invalid != msgQ_, "msgQId_Invalid != msgQ");
  RUSTREL_CHECK_TEXT(msgQId_Invalid != intQ_, "msgQId_Invalid != intQ");
  core_ = new CWorkTaskCore(this, priority_);
}

CWorkTask::~CWorkTask() {
  stopping_ = true;
  semaDelete(sema_);
  delete core_;
  core_ = nullptr;
  for (const msgQId_t queue : {msgQ_, intQ_}) {
    if (queue != msgQId_Invalid) {
      msgQDelete(queue);
    }
  }
}

bool CWorkTask::rpcHandler(_sRpcMsg&, _sRpcMsg& response) {
  response.status = 0;
  return true;
}

bool CWorkTask::sendMsg(const void* message, bool) {
  if (msgQSend(msgQ_, message, kMessageBytes) != 0) {
    return false;
  }
  if (!RUSTREL_CHECK_TEXT(nullptr != core_, "NULL != pCore")) {
    return false;
  }
  core_->notify();
  return true;
}

CRustrelInterruptBuffer::CRustrelInterruptBuffer(uint32_t records)
    : ring_(static_cast<_sIntInfo*>(vrm::VrmCalloc(records + 1, sizeof(_sIntInfo)))),
      size_(records + 1) {
  RUSTREL_CHECK_TEXT(NULL != ring_, "NULL != pNodeBuf");
}

CRustrelInterruptBuffer::~CRustrelInterruptBuffer() { vrm::VrmFree(ring_); }

bool CRustrelInterruptBuffer::Put(const _sIntInfo& record) {
  const uint32_t next = (write_ + 1) % size_;
  if (ring_ == nullptr || next == read_) {
    return false;
  }
  ring_[write_] = record;
  write_ = next;
  return true;
}

bool CRustrelInterruptBuffer::Take(_sIntInfo* record) {
  if (ring_ == nullptr || read_ == write_) {
    return false;
  }
  ++taken_;
  *record = ring_[read_];
  read_ = size_ != 0 ? (read_ + 1) % size_ : read_;
  return true;
}

CWorkTaskCore::CWorkTaskCore(CWorkTask* task, uint32_t priority)
    : CMultiFilter("myWork", vrm::CRoot::Instance(), static_cast<int>(priority), 1, 0, 1, 0, 2, 0,
                   0),
      task_(task) {
  VRM_ASSERT_TEXT(task != nullptr, "__null != pWorkIn");
  TENSA_WORK_TRACE("%s: Start the initialization! (%p)\n", Name(), static_cast<void*>(this));
  TENSA_WORK_TRACE("%s: Created! (%p)\n", Name(), static_cast<void*>(&interrupts_));
  semaProcDone_ = vrm::SignalAcquire();
  VRM_ASSERT_TEXT(semaProcDone_ != 0, "semaProcDone != (SEMA)0");
  const vrm::Semaphore signals[] = {semaProcDone_};
  Spawn(kCoreStack, signals);
  Setup();
  Start();
  ChannelStart(0);
  pipe_ = new vrm::CPipe("DCNPipeIn", this, kPipeDepth);
  BindInput(0, 0, 0, pipe_);
  TENSA_WORK_TRACE("%s: Created! (%p)", Name(), static_cast<void*>(pipe_));
  initialised_ = true;
}

CWorkTaskCore::~CWorkTaskCore() {
  if (!initialised_) {
    return;
  }
  ChannelStop(0);
  Stop();
  BindInput(0, 0, 0, nullptr);
  CmdTaskDie();
  delete pipe_;
}

void CWorkTaskCore::notify() {
  sReq request{.kind = kServe};
  pipe_->Post(vrm::vrmMsg::Data(request));
}

void CWorkTaskCore::Started() {
  if (CWorkThreadInfo::pInstance != nullptr) {
    CWorkThreadInfo::pInstance->AddWorkThread(this, task_->WorkThreadId());
  }
  FilterStarted();
}

void CWorkTaskCore::Stopped() {
  if (CWorkThreadInfo::pInstance != nullptr) {
    CWorkThreadInfo::pInstance->DeleteCurrThread(this);
  }
  FilterStopped();
}

int CWorkTaskCore::CmdProcessor(uint64_t type, uint64_t, uint64_t, void*) {
  if (type <= 1) {
    return 0;
  }
  TENSA_WORK_CHECK(false, "0");  // a core takes no other command
  return -1;
}

void CWorkTaskCore::Serve() {
  _sMessage message;
  for (uint32_t size = sizeof message; msgQRecv(task_->MessageQueue(), &message, &size) == 0;
       size = sizeof message) {
    task_->msgHandler(message, size);
  }
  _sIntInfo record;
  for (uint32_t size = sizeof record; msgQRecv(task_->InterruptQueue(), &record, &size) == 0;
       size = sizeof record) {
    task_->intHandler(record, size);
  }
}

void CWorkTaskCore::DataProcessor(uint64_t input, uint64_t length, void* payload) {
  if (PinNumberGet(input) != 0) {
    return;  // input 1 of the channel takes nothing
  }
  if (!TENSA_WORK_CHECK(nullptr != payload, "__null != pRequest") ||
      !TENSA_WORK_CHECK(length == sizeof(sReq), "size == sizeof(sReq)")) {
    return;
  }
  const auto& request = *static_cast<const sReq*>(payload);
  if (request.kind == kServe) {
    Serve();
  } else if (request.kind == kRemoteCall) {
    uint16_t tag = 0;
    std::memcpy(&tag, request.rpc.bytes + kRpcTagOffset, sizeof tag);
    if (tag == kRpcTag) {
      _sRpcMsg copy = request.rpc;
      _sRpcMsg response{};
      task_->rpcHandler(copy, response);
    }
  }
  TENSA_WORK_TRACE("WorkTask Core Finished One Request @ %f ms\n",
                   static_cast<double>(tensa::IspTimeCodeGet()) / kTicksPerMillisecond);
}

int CWorkTaskCore::SignalProcessor(vrm::Semaphore signal) {
  if (signal != semaProcDone_) {
    return 0;
  }
  _sIntInfo record;
  while (interrupts_.Take(&record)) {
    task_->intHandler(record, sizeof record);
  }
  return 0;
}

CWorkThreadInfo::CWorkThreadInfo(const char* name, vrm::CObject* parent)
    : CObject(name, parent), threadLock_(mutexCreate("MyThread", 0)) {
  VRM_ASSERT_TEXT(pInstance == nullptr, "__null == pInstance");
  VRM_ASSERT_TEXT(threadLock_ != mutexId_Invalid, "((mutexId_t) -1) != threadLock");
  pInstance = this;
}

CWorkThreadInfo::~CWorkThreadInfo() {
  mutexDelete(threadLock_);
  pInstance = nullptr;
}

bool CWorkThreadInfo::AddWorkThread(CWorkTaskCore* core, uint32_t id) {
  if (!TENSA_WORK_CHECK(core != nullptr, "__null != pThread")) {
    return false;
  }
  const vrm::Task self = vrm::os::TaskCurrent();
  mutexTake(threadLock_);
  sEntry* free = nullptr;
  for (sEntry& entry : entries_) {
    if (entry.used && entry.thread == self) {
      mutexGive(threadLock_);
      return false;
    }
    if (!entry.used && free == nullptr) {
      free = &entry;
    }
  }
  if (free != nullptr) {
    *free = {self, core, id, true};
  }
  mutexGive(threadLock_);
  return free != nullptr;
}

bool CWorkThreadInfo::DeleteCurrThread(CWorkTaskCore* core) {
  const vrm::Task self = vrm::os::TaskCurrent();
  mutexTake(threadLock_);
  for (sEntry& entry : entries_) {
    if (entry.used && entry.thread == self) {
      const bool ours = entry.core == core;
      if (ours) {
        entry = {};
      }
      mutexGive(threadLock_);
      return ours;
    }
  }
  mutexGive(threadLock_);
  return false;
}
