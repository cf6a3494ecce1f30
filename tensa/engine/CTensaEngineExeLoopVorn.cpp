// The loop's requests, queues and scheduling, and its power.

#include "tensa/engine/CTensaEngineExeLoopVorn.h"

#include <cstring>

#include "tensa/board.h"
#include "tensa/debug/CTraceBuffer.h"
#include "tensa/drivers/CPemvoTDDrv.h"
#include "tensa/drivers/CPemvoTMDrv.h"
#include "tensa/drivers/system.h"
#include "tensa/engine/CTensaDebugEventsManager.h"
#include "tensa/power/CPowerControlService.h"
#include "tensa/rpc/CRPCClient.h"
#include "tensa/tunables/TunableManager.h"
#include "ulmex/kernel/scheduler.h"
#include "vrm/bsp/mmu.h"
#include "vrm/hw/CISRManager.h"
#include "vrm/log/report.h"
#include "vrm/pools/CScopedLock.h"
#include "vrm/pools/CSignalPool.h"

namespace tensa {
namespace {

constexpr uint64_t kStackSize = 8192;
constexpr uint32_t kMessages = 10;
constexpr int64_t kIdlePollUs = 2000;
constexpr uint32_t kMaxTdCount = 0xFFFF;

void Trace(uint32_t code, uint32_t a = 0, uint32_t b = 0) {
  if (CRPCClient::instance != nullptr) {
    CRPCClient::instance->TracePost2Host(2, code, a, b);
  }
}

}  // namespace

CTensaEngineExeLoop* LoadTensaEngine(const char* name, vrm::CObject* parent, int priority,
                                     uint32_t priorities, uint32_t jobs, uint32_t clients,
                                     uint32_t queueDepth, uint32_t userRequests) {
  return new CTensaEngineExeLoopVorn(name, parent, priority, priorities, jobs, clients, queueDepth,
                                     userRequests);
}

CTensaEngineExeLoop* CTensaEngineExeLoop::CreateTensaEngine(const char* name, vrm::CObject* parent,
                                                            int priority, CTensaHWState*) {
  VRM_ASSERT_TEXT(mInstance == nullptr, "mInstance == __null");
  mInstance = LoadTensaEngine(name, parent, priority, kMaxPriorities, kMaxJobs, kMaxClients,
                              kMaxQueueDepth, kMaxUserRequests);
  return mInstance;
}

CTensaEngineExeLoopVorn::CTensaEngineExeLoopVorn(const char* name, vrm::CObject* parent,
                                                 int priority, uint32_t priorities, uint32_t jobs,
                                                 uint32_t clients, uint32_t queueDepth,
                                                 uint32_t userRequests)
    : CTensaEngineExeLoop(name, parent, priority, priorities, jobs, clients, queueDepth,
                          userRequests),
      pool_(userRequests),
      poolFree_(userRequests),
      priorityQueues_(priorityQCount),
      jobQueues_(jobQCount),
      scheduleInfo_(jobQCount),
      events_("EventBuffer", this, kEventRecords),
      debugEvents_("DbgEventBuffer", this, kDebugRecords),
      messages_(kMessages) {
  for (vrm::CFifo*& queue : priorityQueues_) {
    queue = new vrm::CFifo(avgQueueDepth);
  }
  for (vrm::CFifo*& queue : jobQueues_) {
    queue = new vrm::CFifo(avgQueueDepth);
  }
  for (sSchedule& schedule : scheduleInfo_) {
    schedule = {kNone, 0};
  }
  messageSema_ = vrm::SignalAcquire();
  myIntSema_ = vrm::SignalAcquire();
  dbgQIntSema_ = vrm::SignalAcquire();
  myTimeoutSema_ = vrm::SignalAcquire();
  VRM_ASSERT_TEXT(messageSema_ != 0 && myIntSema_ != 0 && dbgQIntSema_ != 0 && myTimeoutSema_ != 0,
                  "signalAvail == true");
  vrm::os::QueueEventSet(messages_, vrm::os::eQueueEvent::kNotEmpty, messageSema_);
  const vrm::Semaphore signals[] = {messageSema_, myIntSema_, dbgQIntSema_, myTimeoutSema_};
  Spawn(kStackSize, signals);
  Setup();
  Start();
  manager_ = CPemvoTMDrv::createCPemvoTMDrv("PemvoTMDrv", this, board::kEngine.base);
  descriptors_ = new CPemvoTDDrv("PemvoTDDrv", this, board::kEngine.base);
  cores_ = new CPemvoNEDrv("PemvoNEDrv", this, board::kEngine.base);
  tunables_ = TunableManager::Create(TensaVersionGet(), this);
  vrm::CISRManager& interrupts = *vrm::CISRManager::instance;
  eventHandle_ = interrupts.Register(board::kEngineInterrupt, EventIsr, this);
  debugHandle_ = interrupts.Register(board::kDebugInterrupt, DbgEventIsr, this);
  interrupts.Unmask(board::kEngineInterrupt);
  interrupts.Unmask(board::kDebugInterrupt);
  if (CPowerControlService::instance != nullptr) {
    CPowerControlService::instance->TurnOnDPE();
  }
}

CTensaEngineExeLoopVorn::~CTensaEngineExeLoopVorn() {
  VRM_ASSERT_TEXT(isAllIdle_, "isAllIdle");
  CmdTaskDie();
  ULX_timer_cancel(&frameDoneTimer_);
  vrm::CISRManager::instance->Mask(board::kEngineInterrupt);
  vrm::CISRManager::instance->Mask(board::kDebugInterrupt);
  vrm::CISRManager::instance->Unregister(eventHandle_);
  vrm::CISRManager::instance->Unregister(debugHandle_);
  delete tunables_;
  delete cores_;
  delete descriptors_;
  delete manager_;
  for (vrm::CFifo* queue : priorityQueues_) {
    delete queue;
  }
  for (vrm::CFifo* queue : jobQueues_) {
    delete queue;
  }
}

int CTensaEngineExeLoopVorn::SendHWRequest(uint32_t userId, const _sEngineRequest& request,
                                           uint32_t jobId, uint32_t priority) {
  Trace(2);
  uint64_t index = vrm::CIndexPool::invalidIndex;
  {
    vrm::CScopedLock lock(poolMutex_);
    index = poolFree_.Get();
  }
  // The clients keep within the loop's capacity; one that does not is refused here.
  if (index == vrm::CIndexPool::invalidIndex || userId >= maxClinetNbr || jobId >= maxJobNbr ||
      priority >= maxPriorityNbr) {
    VRM_LOG_ERROR("Allocate user request fail\n");
    if (index != vrm::CIndexPool::invalidIndex) {
      vrm::CScopedLock lock(poolMutex_);
      poolFree_.Return(index);
    }
    return -1;
  }
  sTensaRequest& record = pool_[index];
  record = {.request = request, .userId = userId, .jobId = jobId, .priority = priority};
  record.dbgEventIdx = ~uint64_t{0};
  messages_.Put({.kind = kRequest, .pointer = &record});
  Trace(3);
  return 0;
}

int CTensaEngineExeLoopVorn::SendAbortRequest(uint32_t userId, uint32_t jobId) {
  Trace(4);
  messages_.Put({.kind = kAbort, .words = {userId, jobId}});
  Trace(5);
  return 0;
}

void CTensaEngineExeLoopVorn::WaitAllIdle() {
  for (;;) {
    uint32_t idle = 0;
    messages_.Put({.kind = kIdleQuery, .pointer = &idle});
    mySyncSema_.Wait();
    if (idle == 1) {
      return;
    }
    ULX_scheduler_pause(kIdlePollUs);
  }
}

void CTensaEngineExeLoopVorn::PoolReturn(sTensaRequest* request) {
  vrm::CScopedLock lock(poolMutex_);
  poolFree_.Return(static_cast<uint64_t>(request - pool_.data()));
}

bool CTensaEngineExeLoopVorn::Admits(const sTensaRequest& request) const {
  const sSchedule& schedule = scheduleInfo_[JobIndex(request.userId, request.jobId)];
  return (schedule.priority == kNone && schedule.count == 0) ||
         schedule.priority == request.priority;
}

bool CTensaEngineExeLoopVorn::QueueCanTake(uint32_t priority, uint32_t tds) const {
  const uint32_t pending = manager_->getTQCount(priority);
  VRM_ASSERT(pending <= kMaxTdCount && tds <= kMaxTdCount);
  return pending + tds < 0x10000;
}

bool CTensaEngineExeLoopVorn::isHWReady(const sTensaRequest& request) const {
  if (isAllIdle_) {
    return true;
  }
  const uint32_t p = PriorityIndex(request.userId, request.priority);
  if (priorityQueues_[p]->Count() != 0) {
    TENSA_TRACE(this, "[isHWReady] priority queue is full!");
    return false;
  }
  if (jobQueues_[JobIndex(request.userId, request.jobId)]->Count() != 0) {
    TENSA_TRACE(this, "[isHWReady] job queue is full!");
    return false;
  }
  if (reqRunningStatus_[request.priority] == 3) {
    TENSA_TRACE(this, "[isHWReady] no free slot!");
    return false;
  }
  if (!Admits(request)) {
    TENSA_TRACE(this, "[isHWReady] schedule info is not available!");
    return false;
  }
  if (!QueueCanTake(request.priority, request.request.hwSetInfo.totTdNbr)) {
    TENSA_TRACE(this, "[isHWReady] TQ%d TD count is full!", request.priority);
    return false;
  }
  TENSA_TRACE(this, "[isHWReady] ready!");
  return true;
}

uint32_t CTensaEngineExeLoopVorn::SlotTake(uint32_t priority) {
  uint32_t& status = reqRunningStatus_[priority];
  const uint32_t slot = (status & 1) == 0 ? 0 : 1;
  status |= 1u << slot;
  return slot;
}

void CTensaEngineExeLoopVorn::ScheduleAdd(const sTensaRequest& request) {
  sSchedule& schedule = scheduleInfo_[JobIndex(request.userId, request.jobId)];
  if (schedule.priority == kNone) {
    VRM_ASSERT(schedule.count == 0);
    schedule = {request.priority, 1};
  } else {
    VRM_ASSERT(schedule.priority == request.priority);
    ++schedule.count;
  }
}

void CTensaEngineExeLoopVorn::ScheduleRemove(const sTensaRequest& request) {
  sSchedule& schedule = scheduleInfo_[JobIndex(request.userId, request.jobId)];
  VRM_ASSERT(schedule.priority != kNone && schedule.count != 0);
  if (--schedule.count == 0) {
    schedule.priority = kNone;
  }
}

void CTensaEngineExeLoopVorn::Arrive(sTensaRequest* request) {
  VRM_ASSERT(request->priority < maxPriorityNbr);
  const uint32_t p = PriorityIndex(request->userId, request->priority);
  Trace(0, request->priority, p);
  if (isHWReady(*request)) {
    const uint32_t slot = SlotTake(request->priority);
    powerUpTensa();
    ScheduleAdd(*request);
    pushToHW(request->priority, slot, request);
    PoolReturn(request);
    return;
  }
  if (Admits(*request) && jobQueues_[JobIndex(request->userId, request->jobId)]->Count() == 0 &&
      priorityQueues_[p]->Put(request) == 0) {
    ScheduleAdd(*request);
    return;
  }
  if (jobQueues_[JobIndex(request->userId, request->jobId)]->Put(request) != 0) {
    // A client past its 32 waiting requests: answered as aborted, and forgotten.
    VRM_LOG_ERROR("job %u of client %u has too many requests waiting", request->jobId,
                  request->userId);
    Answer(*request, kEngineRequestAborted);
    PoolReturn(request);
  }
}

void CTensaEngineExeLoopVorn::pushToHW(uint32_t priority, uint32_t slot, sTensaRequest* request) {
  uint64_t index = vrm::CIndexPool::invalidIndex;
  {
    vrm::CScopedLock lock(nidMutex_);
    index = nids_.Get();
  }
  VRM_ASSERT_TEXT(index != vrm::CIndexPool::invalidIndex, "nid");
  const auto nid = static_cast<uint32_t>(index + 1);
  sTensaEngineRequest& hw = request->request.hwSetInfo;
  void* head = reinterpret_cast<void*>(
      static_cast<uintptr_t>(vrm::BSP_SHARED_CACHED_VIRTUAL_VP(hw.tdAddress)));
  VRM_ASSERT(descriptors_->AssignNID(head, hw.firstTdBytes, nid) == 1);
  request->nid = nid;
  CTensaDebugEventsManager* records = CTensaDebugEventsManager::instance;
  request->dbgEventIdx =
      records != nullptr
          ? records->allocDbgEventIdx(
                nid, hw.totTdNbr, request->request.dbgEventMode,
                static_cast<sCTensaStatsDataDbgEventHeader*>(request->request.dbgEventArea))
          : CTensaDebugEventsManager::kInvalid;
  request->flags = 0;
  request->startTime = IspTimeCodeGet();
  reqRunning_[priority][slot] = *request;
  _ulx_timer_call* timer = cb.resetMode == 1 ? &frameDoneTimer_ : nullptr;
  if (manager_->enqueueTM(hw, priority, slot, myTimeoutSema_, timer, false) != 0) {
    // The request cannot go to the hardware: it ends as aborted, and its slot is free again.
    reqRunningStatus_[priority] &= ~(1u << slot);
    if (records != nullptr && request->dbgEventIdx != CTensaDebugEventsManager::kInvalid) {
      records->freeDbgEventPoolIdx(request->dbgEventIdx);
    }
    ScheduleRemove(*request);
    {
      vrm::CScopedLock lock(nidMutex_);
      nids_.Return(index);
    }
    Answer(reqRunning_[priority][slot], kEngineRequestAborted);
    return;
  }
  Answer(reqRunning_[priority][slot], kEngineRequestStarted);
}

void CTensaEngineExeLoopVorn::Answer(sTensaRequest& request, eEngineRequestCallBackEvent event,
                                     void* extra) {
  if (const EngineCallback callback = GetCBFunc(request.userId); callback != nullptr) {
    callback(&request.request, event, extra);
  }
}

CTensaEngineExeLoopVorn::sTensaRequest* CTensaEngineExeLoopVorn::FindRunning(uint32_t nid,
                                                                             uint32_t* priority,
                                                                             uint32_t* slot) {
  for (uint32_t p = 0; p < maxPriorityNbr; ++p) {
    for (uint32_t s = 0; s < engine::kSlots; ++s) {
      if ((reqRunningStatus_[p] & (1u << s)) != 0 && reqRunning_[p][s].nid == nid) {
        *priority = p;
        *slot = s;
        return &reqRunning_[p][s];
      }
    }
  }
  return nullptr;
}

void CTensaEngineExeLoopVorn::Complete(uint32_t nid, bool aborted) {
  uint32_t priority = 0;
  uint32_t slot = 0;
  sTensaRequest* running = FindRunning(nid, &priority, &slot);
  VRM_ASSERT_TEXT(running != nullptr, "a completion of a request that runs");
  if (manager_->isQueueFlushing(priority)) {
    const sTensaRequest& other = reqRunning_[priority][1 - slot];
    const bool otherAborting =
        (reqRunningStatus_[priority] & (1u << (1 - slot))) != 0 && (other.flags & kAborting) != 0;
    if (!otherAborting) {
      manager_->RestoreQueuePriorityFromFlush(priority);
    }
  }
  running->flags |= kLastTdCompleted;
  manager_->ClearNID(priority, slot, nid);
  {
    vrm::CScopedLock lock(nidMutex_);
    VRM_ASSERT(nid >= 1 && nid <= kNids + 1);
    nids_.Return(nid - 1);
  }
  ScheduleRemove(*running);
  if (!debugEvents_.Empty()) {
    addDbgEvent();
  }
  CTensaDebugEventsManager* records = CTensaDebugEventsManager::instance;
  const bool recorded =
      records != nullptr && running->dbgEventIdx != CTensaDebugEventsManager::kInvalid;
  if (recorded) {
    for (uint32_t type = 0; type < TENSA_TM_EVENT_MAX; ++type) {
      running->request.dbgEventCount[type] =
          records->getDebugEventCount(running->dbgEventIdx, type);
      running->request.dbgEventFirstTid[type] =
          records->getDebugEventFirstTID(running->dbgEventIdx, type);
    }
  }
  Answer(*running, aborted ? kEngineRequestAborted : kEngineRequestCompleted);
  if (recorded) {
    records->print(running->dbgEventIdx, running->request.dbgEventMode);
    records->freeDbgEventPoolIdx(running->dbgEventIdx);
    running->dbgEventIdx = CTensaDebugEventsManager::kInvalid;
  }
  VRM_ASSERT((reqRunningStatus_[priority] & (1u << slot)) != 0);
  reqRunningStatus_[priority] &= ~(1u << slot);
  const sTensaRequest finished = *running;
  MigrateJobQueue(finished.userId, finished.jobId);
  StartWaiting(finished);
}

void CTensaEngineExeLoopVorn::MigrateJobQueue(uint32_t userId, uint32_t jobId) {
  vrm::CFifo& jobs = *jobQueues_[JobIndex(userId, jobId)];
  while (jobs.Count() != 0) {
    auto* head = static_cast<sTensaRequest*>(jobs.PeekByIndex(0));
    if (!Admits(*head)) {
      return;
    }
    jobs.Get();
    ScheduleAdd(*head);
    VRM_ASSERT_TEXT(priorityQueues_[PriorityIndex(head->userId, head->priority)]->Put(head) == 0,
                    "a priority queue with room");
  }
}

void CTensaEngineExeLoopVorn::StartWaiting(const sTensaRequest& finished) {
  for (uint32_t p = 0; p < priorityQCount; ++p) {
    vrm::CFifo& queue = *priorityQueues_[p];
    while (queue.Count() != 0) {
      auto* head = static_cast<sTensaRequest*>(queue.PeekByIndex(0));
      const bool related = head->priority == finished.priority ||
                           (head->userId == finished.userId && head->jobId == finished.jobId);
      if (!related || reqRunningStatus_[head->priority] == 3 ||
          !QueueCanTake(head->priority, head->request.hwSetInfo.totTdNbr)) {
        break;
      }
      queue.Get();
      pushToHW(head->priority, SlotTake(head->priority), head);
      PoolReturn(head);
    }
  }
}

bool CTensaEngineExeLoopVorn::isTensaIdle() const {
  for (vrm::CFifo* queue : priorityQueues_) {
    if (queue->Count() != 0) {
      return false;
    }
  }
  for (uint32_t p = 0; p < maxPriorityNbr; ++p) {
    if (reqRunningStatus_[p] != 0) {
      return false;
    }
  }
  for (uint32_t q = 0; q < engine::kQueues; ++q) {
    if (manager_->getTQCount(q) != 0) {
      return false;
    }
  }
  return true;
}

void CTensaEngineExeLoopVorn::powerUpTensa() {
  isAllIdle_ = false;
  CPowerControlService* power = CPowerControlService::instance;
  if (power != nullptr && !powered_ && power->PowerUp()) {
    powered_ = true;
    if (tunables_ != nullptr) {
      tunables_->ReloadTunables();
    }
    power->TurnOnDPE();
  }
}

void CTensaEngineExeLoopVorn::powerDownTensa() {
  isAllIdle_ = true;
  // Nothing runs, so no watchdog has anything to watch.
  ULX_timer_cancel(&frameDoneTimer_);
  CPowerControlService* power = CPowerControlService::instance;
  if (power != nullptr && powered_ && power->PowerDown()) {
    powered_ = false;
  }
}

void CTensaEngineExeLoopVorn::updateDSID(uint32_t dsid) {
  if (tunables_ != nullptr) {
    tunables_->SetDSID(dsid, dsid, dsid);
  }
}

void CTensaEngineExeLoopVorn::Reset() {
  vrm::CISRManager::instance->Unmask(board::kEngineInterrupt);
  vrm::CISRManager::instance->Unmask(board::kDebugInterrupt);
  manager_->Reset();
  if (tunables_ != nullptr) {
    tunables_->Reset();
  }
}

}  // namespace tensa
