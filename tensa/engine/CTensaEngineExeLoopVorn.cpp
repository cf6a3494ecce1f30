// The loop's requests, queues and scheduling, and its power.

#include "tensa/engine/CTensaEngineExeLoopVorn.h"

#include <cstring>

#include "tensa/board.h"
#include "tensa/debug/CTraceBuffer.h"
#include "tensa/drivers/CPemvoTDDrvVorn.h"
#include "tensa/drivers/CPemvoTMDrv.h"
#include "tensa/drivers/system.h"
#include "tensa/engine/CTensaDebugEventsManager.h"
#include "tensa/power/CPowerControlService.h"
#include "tensa/rpc/CRPCClient.h"
#include "tensa/tunables/TunableManager.h"
#include "ulmex/kernel/scheduler.h"
#include "vrm/bsp/mmu.h"
#include "vrm/hw/CISRManager.h"
#include "vrm/io/CPipe.h"
#include "vrm/log/report.h"
#include "vrm/pools/CScopedLock.h"
#include "vrm/pools/CSignalPool.h"

namespace tensa {
namespace {

constexpr uint64_t kStackSize = 8192;
constexpr uint32_t kPipeDepth = 10;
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
      pReqPool(userRequests),
      reqPoolFree(userRequests),
      pPriorityQueue(priorityQCount),
      pJobQueue(jobQCount),
      scheduleInfo(jobQCount),
      eventBuffer("EventBuffer", this, kEventRecords),
      dbgEventBuffer("DbgEventBuffer", this, kDebugRecords) {
  for (vrm::CFifo*& queue : pPriorityQueue) {
    queue = new vrm::CFifo(avgQueueDepth);
    VRM_ASSERT_TEXT(queue != nullptr, "pPriorityQueue");
  }
  for (vrm::CFifo*& queue : pJobQueue) {
    queue = new vrm::CFifo(avgQueueDepth);
  }
  for (sSchedule& schedule : scheduleInfo) {
    schedule = {kNone, 0};
  }
  VRM_ASSERT_TEXT(nidMutex != 0, "nidMutex != (VRMMUTEX)0");
  myIntSema = vrm::SignalAcquire();
  dbgQIntSema = vrm::SignalAcquire();
  myTimeoutSema = vrm::SignalAcquire();
  VRM_ASSERT_TEXT(myIntSema != 0 && dbgQIntSema != 0 && myTimeoutSema != 0, "signalAvail == true");
  const vrm::Semaphore signals[] = {myIntSema, dbgQIntSema, myTimeoutSema};
  Spawn(kStackSize, signals);
  Setup();
  Start();
  pFrameDoneTimer = new _ulx_timer_call{};
  VRM_ASSERT_TEXT(pFrameDoneTimer != nullptr, "pFrameDoneTimer != 0");
  pPemvoDrv = CPemvoTMDrv::createCPemvoTMDrv("PemvoTMDrv", this, board::kEngine.base);
  pPemvoTDDrv = new CPemvoTDDrvVorn("PemvoTDDrv", this, board::kEngine.base);
  pPemvoNEDrv = new CPemvoNEDrv("PemvoNEDrv", this, board::kEngine.base);
  inputPipe = new vrm::CPipe("CTensaEngineExeLoopVornPipe", this, kPipeDepth);
  BindInput(0, inputPipe);
  pTunableManager = TunableManager::Create(TensaVersionGet(), this);
  vrm::CISRManager& interrupts = *vrm::CISRManager::instance;
  intHandler = interrupts.Register(board::kEngineInterrupt, EventIsr, this);
  dbgQintHandler = interrupts.Register(board::kDebugInterrupt, DbgEventIsr, this);
  interrupts.Unmask(board::kEngineInterrupt);
  interrupts.Unmask(board::kDebugInterrupt);
  if (CPowerControlService::instance != nullptr) {
    CPowerControlService::instance->TurnOnDPE();
  }
}

CTensaEngineExeLoopVorn::~CTensaEngineExeLoopVorn() {
  VRM_ASSERT_TEXT(isAllIdle, "isAllIdle");
  Stop();
  BindInput(0, nullptr);
  CmdTaskDie();
  ULX_timer_cancel(pFrameDoneTimer);
  delete pFrameDoneTimer;
  vrm::CISRManager::instance->Mask(board::kEngineInterrupt);
  vrm::CISRManager::instance->Mask(board::kDebugInterrupt);
  vrm::CISRManager::instance->Unregister(intHandler);
  vrm::CISRManager::instance->Unregister(dbgQintHandler);
  delete pTunableManager;
  delete pPemvoNEDrv;
  delete pPemvoTDDrv;
  delete pPemvoDrv;
  for (vrm::CFifo* queue : pPriorityQueue) {
    delete queue;
  }
  for (vrm::CFifo* queue : pJobQueue) {
    delete queue;
  }
  delete inputPipe;
}

void CTensaEngineExeLoopVorn::Post(const sMessage& message) {
  const int rc = inputPipe->Post(vrm::vrmMsg::Data(message));
  VRM_ASSERT_TEXT(rc == 0, "rc == 0");
}

int CTensaEngineExeLoopVorn::SendHWRequest(uint32_t userId, const _sEngineRequest& request,
                                           uint32_t jobId, uint32_t priority) {
  Trace(2);
  uint64_t index = vrm::CIndexPool::invalidIndex;
  {
    vrm::CScopedLock lock(poolMutex);
    index = reqPoolFree.Get();
  }
  // The clients keep within the loop's capacity; one that does not is refused here.
  if (index == vrm::CIndexPool::invalidIndex || userId >= maxClinetNbr || jobId >= maxJobNbr ||
      priority >= maxPriorityNbr) {
    VRM_LOG_ERROR("Allocate user request fail\n");
    if (index != vrm::CIndexPool::invalidIndex) {
      vrm::CScopedLock lock(poolMutex);
      reqPoolFree.Return(index);
    }
    return -1;
  }
  sTensaRequest& record = pReqPool[index];
  record = {.request = request, .userId = userId, .jobId = jobId, .priority = priority};
  record.dbgEventIdx = ~uint64_t{0};
  Post({.kind = kRequest, .reserved = 0, .pointer = &record});
  Trace(3);
  return 0;
}

int CTensaEngineExeLoopVorn::SendAbortRequest(uint32_t userId, uint32_t jobId) {
  Trace(4);
  Post({.kind = kAbort, .reserved = 0, .words = {userId, jobId}});
  Trace(5);
  return 0;
}

void CTensaEngineExeLoopVorn::WaitAllIdle() {
  for (;;) {
    uint32_t idle = 0;
    Post({.kind = kIdleQuery, .reserved = 0, .pointer = &idle});
    mySyncSema.Wait();
    if (idle == 1) {
      return;
    }
    ULX_scheduler_pause(kIdlePollUs);
  }
}

void CTensaEngineExeLoopVorn::PoolReturn(sTensaRequest* request) {
  vrm::CScopedLock lock(poolMutex);
  reqPoolFree.Return(static_cast<uint64_t>(request - pReqPool.data()));
}

bool CTensaEngineExeLoopVorn::Admits(const sTensaRequest& request) const {
  const sSchedule& schedule = scheduleInfo[JobIndex(request.userId, request.jobId)];
  return (schedule.priority == kNone && schedule.count == 0) ||
         schedule.priority == request.priority;
}

bool CTensaEngineExeLoopVorn::QueueCanTake(uint32_t priority, uint32_t tds) const {
  const uint32_t pending = pPemvoDrv->getTQCount(priority);
  VRM_ASSERT(pending <= kMaxTdCount && tds <= kMaxTdCount);
  return pending + tds < 0x10000;
}

bool CTensaEngineExeLoopVorn::isHWReady(const sTensaRequest& request) const {
  if (isAllIdle) {
    return true;
  }
  const uint32_t p = PriorityIndex(request.userId, request.priority);
  if (pPriorityQueue[p]->Count() != 0) {
    TENSA_TRACE(this, "[isHWReady] priority queue is full!");
    return false;
  }
  if (pJobQueue[JobIndex(request.userId, request.jobId)]->Count() != 0) {
    TENSA_TRACE(this, "[isHWReady] job queue is full!");
    return false;
  }
  if (reqRunningStatus[request.priority] == 3) {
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
  uint32_t& status = reqRunningStatus[priority];
  const uint32_t slot = (status & 1) == 0 ? 0 : 1;
  status |= 1u << slot;
  return slot;
}

void CTensaEngineExeLoopVorn::ScheduleAdd(const sTensaRequest& request) {
  sSchedule& schedule = scheduleInfo[JobIndex(request.userId, request.jobId)];
  if (schedule.priority == kNone) {
    VRM_ASSERT(schedule.count == 0);
    schedule = {request.priority, 1};
  } else {
    VRM_ASSERT(schedule.priority == request.priority);
    ++schedule.count;
  }
}

void CTensaEngineExeLoopVorn::ScheduleRemove(const sTensaRequest& request) {
  sSchedule& schedule = scheduleInfo[JobIndex(request.userId, request.jobId)];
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
  if (Admits(*request) && pJobQueue[JobIndex(request->userId, request->jobId)]->Count() == 0 &&
      pPriorityQueue[p]->Put(request) == 0) {
    ScheduleAdd(*request);
    return;
  }
  if (pJobQueue[JobIndex(request->userId, request->jobId)]->Put(request) != 0) {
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
    vrm::CScopedLock lock(nidMutex);
    index = nidPool.Get();
  }
  VRM_ASSERT_TEXT(index != vrm::CIndexPool::invalidIndex, "nid");
  const auto nid = static_cast<uint32_t>(index + 1);
  sTensaEngineRequest& hw = request->request.hwSetInfo;
  void* head = reinterpret_cast<void*>(
      static_cast<uintptr_t>(vrm::BSP_SHARED_CACHED_VIRTUAL_VP(hw.tdAddress)));
  VRM_ASSERT(pPemvoTDDrv->AssignNID(head, hw.firstTdBytes, nid) == 1);
  request->nid = nid;
  CTensaDebugEventsManager* records = CTensaDebugEventsManager::instance;
  request->dbgEventIdx =
      records != nullptr
          ? records->allocDbgEventIdx(
                nid, hw.totTdNbr, request->request.dbgEventMode,
                static_cast<_sCTensaStatsDataDbgEvent*>(request->request.dbgEventArea))
          : CTensaDebugEventsManager::kInvalid;
  request->flags = 0;
  request->startTime = IspTimeCodeGet();
  reqRunning[priority][slot] = *request;
  _ulx_timer_call* timer = cb.resetMode == 1 ? pFrameDoneTimer : nullptr;
  if (pPemvoDrv->enqueueTM(hw, priority, slot, myTimeoutSema, timer, false) != 0) {
    // The request cannot go to the hardware: it ends as aborted, and its slot is free again.
    reqRunningStatus[priority] &= ~(1u << slot);
    if (records != nullptr && request->dbgEventIdx != CTensaDebugEventsManager::kInvalid) {
      records->freeDbgEventPoolIdx(request->dbgEventIdx);
    }
    ScheduleRemove(*request);
    {
      vrm::CScopedLock lock(nidMutex);
      nidPool.Return(index);
    }
    Answer(reqRunning[priority][slot], kEngineRequestAborted);
    return;
  }
  Answer(reqRunning[priority][slot], kEngineRequestStarted);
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
      if ((reqRunningStatus[p] & (1u << s)) != 0 && reqRunning[p][s].nid == nid) {
        *priority = p;
        *slot = s;
        return &reqRunning[p][s];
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
  if (pPemvoDrv->isQueueFlushing(priority)) {
    const sTensaRequest& other = reqRunning[priority][1 - slot];
    const bool otherAborting =
        (reqRunningStatus[priority] & (1u << (1 - slot))) != 0 && (other.flags & isAborting) != 0;
    if (!otherAborting) {
      VRM_ASSERT_TEXT((running->flags & isAborting) != 0, "isAborting");
      pPemvoDrv->RestoreQueuePriorityFromFlush(priority);
    }
  } else {
    VRM_ASSERT_TEXT((running->flags & isAborting) == 0, "!isAborting");
  }
  running->flags |= isLastTDCompleted;
  pPemvoDrv->ClearNID(priority, slot, nid);
  {
    vrm::CScopedLock lock(nidMutex);
    VRM_ASSERT(nid >= 1 && nid <= kNids + 1);
    nidPool.Return(nid - 1);
  }
  ScheduleRemove(*running);
  if (!dbgEventBuffer.Empty()) {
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
  VRM_ASSERT((reqRunningStatus[priority] & (1u << slot)) != 0);
  reqRunningStatus[priority] &= ~(1u << slot);
  const sTensaRequest finished = *running;
  MigrateJobQueue(finished.userId, finished.jobId);
  StartWaiting(finished);
}

void CTensaEngineExeLoopVorn::MigrateJobQueue(uint32_t userId, uint32_t jobId) {
  vrm::CFifo& jobs = *pJobQueue[JobIndex(userId, jobId)];
  while (jobs.Count() != 0) {
    auto* head = static_cast<sTensaRequest*>(jobs.PeekByIndex(0));
    if (!Admits(*head)) {
      return;
    }
    jobs.Get();
    ScheduleAdd(*head);
    VRM_ASSERT_TEXT(pPriorityQueue[PriorityIndex(head->userId, head->priority)]->Put(head) == 0,
                    "a priority queue with room");
  }
}

void CTensaEngineExeLoopVorn::StartWaiting(const sTensaRequest& finished) {
  for (uint32_t p = 0; p < priorityQCount; ++p) {
    vrm::CFifo& queue = *pPriorityQueue[p];
    while (queue.Count() != 0) {
      auto* head = static_cast<sTensaRequest*>(queue.PeekByIndex(0));
      const bool related = head->priority == finished.priority ||
                           (head->userId == finished.userId && head->jobId == finished.jobId);
      if (!related || reqRunningStatus[head->priority] == 3 ||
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
  for (vrm::CFifo* queue : pPriorityQueue) {
    if (queue->Count() != 0) {
      return false;
    }
  }
  for (uint32_t p = 0; p < maxPriorityNbr; ++p) {
    if (reqRunningStatus[p] != 0) {
      return false;
    }
  }
  for (uint32_t q = 0; q < engine::kQueues; ++q) {
    if (pPemvoDrv->getTQCount(q) != 0) {
      return false;
    }
  }
  return true;
}

void CTensaEngineExeLoopVorn::powerUpTensa() {
  isAllIdle = false;
  CPowerControlService* power = CPowerControlService::instance;
  if (power != nullptr && !powered && power->PowerUp()) {
    powered = true;
    if (pTunableManager != nullptr) {
      pTunableManager->ReloadTunables();
    }
    power->TurnOnDPE();
  }
}

void CTensaEngineExeLoopVorn::powerDownTensa() {
  isAllIdle = true;
  // Nothing runs, so no watchdog has anything to watch.
  ULX_timer_cancel(pFrameDoneTimer);
  CPowerControlService* power = CPowerControlService::instance;
  if (power != nullptr && powered && power->PowerDown()) {
    powered = false;
  }
}

void CTensaEngineExeLoopVorn::updateDSID(uint32_t dsid) {
  if (pTunableManager != nullptr) {
    pTunableManager->SetDSID(dsid, dsid, dsid);
  }
}

void CTensaEngineExeLoopVorn::Reset() {
  vrm::CISRManager::instance->Unmask(board::kEngineInterrupt);
  vrm::CISRManager::instance->Unmask(board::kDebugInterrupt);
  pPemvoDrv->Reset();
  if (pTunableManager != nullptr) {
    pTunableManager->Reset();
  }
}

}  // namespace tensa
