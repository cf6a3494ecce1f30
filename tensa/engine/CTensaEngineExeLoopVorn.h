// The execution loop of this generation. It admits the clients' requests to the engine's task
// queues, at most two running for each hardware priority, keeps the rest in priority and job
// queues, reacts to the engine's completion events, aborts a client's job, hands running requests
// to their client when the watchdog runs out, and powers the engine up when work arrives and down
// when it is idle.
//
// Every queue, slot and count is touched only on the loop's task. The interrupt handlers only
// fill the two event rings and signal it.
#pragma once

#include <cstdint>

#include "tensa/engine/CTensaEngineExeLoop.h"
#include "ulmex/kernel/timer.h"
#include "vrm/hw/CInterruptBuffer.h"

namespace vrm {
class CPipe;
}  // namespace vrm

namespace tensa {

class CPemvoNEDrv;
class CPemvoTDDrv;
class CPemvoTMDrv;
class TunableManager;

class CTensaEngineExeLoopVorn : public CTensaEngineExeLoop {
 public:
  /// The mode switches, for every client: abort mode 1 aborts a job's queue, otherwise it only
  /// raises the queue's priority; reset mode 1 watches each running request with a timer.
  struct sModes {
    uint32_t abortMode;
    uint32_t resetMode;
    uint32_t taskSwitchEventDisplay;
  };
  static inline sModes cb = {1, 0, 0};

  CTensaEngineExeLoopVorn(const char* name, vrm::CObject* parent, int priority, uint32_t priorities,
                          uint32_t jobs, uint32_t clients, uint32_t queueDepth,
                          uint32_t userRequests);
  ~CTensaEngineExeLoopVorn() override;

  int SendHWRequest(uint32_t userId, const _sEngineRequest& request, uint32_t jobId,
                    uint32_t priority) override;
  int SendAbortRequest(uint32_t userId, uint32_t jobId) override;
  void powerUpTensa() override;
  void powerDownTensa() override;
  void updateDSID(uint32_t dsid) override;
  void setAbortMode(uint8_t mode) override { cb.abortMode = mode; }
  void WaitAllIdle() override;
  void setResetMode(uint8_t mode) override { cb.resetMode = mode; }
  void setTaskSwitchEventDisp(uint8_t mode) override { cb.taskSwitchEventDisplay = mode; }
  void Reset() override;

  bool IsPowered() const { return powered; }

 private:
  enum eFlags : uint32_t {
    isLastTDFetched = 1,
    isLastTDCompleted = 2,
    isAborting = 4,
  };
  struct sTensaRequest {
    _sEngineRequest request;
    uint32_t userId;
    uint32_t jobId;
    uint32_t priority;
    uint64_t startTime;
    uint32_t nid;
    uint32_t flags;
    uint64_t dbgEventIdx;
  };
  struct sSchedule {
    uint32_t priority;  // kNone without requests in flight
    uint32_t count;
  };
  enum eMessage : uint32_t { kRequest = 1, kAbort = 2, kIdleQuery = 3 };
  /// What the clients post to the loop's pipe: a kind and an 8-byte body.
  struct sMessage {
    uint32_t kind;  // eMessage
    uint32_t reserved;
    union {
      void* pointer;      // the request, or the word that receives the idle state
      uint32_t words[2];  // the user and job of an abort
    };
  };
  static_assert(sizeof(sMessage) == 16);
  static constexpr uint32_t kNone = 0xFFFFFFFF;
  static constexpr uint32_t kNids = 63;
  static constexpr uint32_t kEventRecords = 256;
  static constexpr uint32_t kDebugRecords = 4096;

  void DataProcessor(uint64_t input, uint64_t length, void* payload) override;
  int SignalProcessor(vrm::Semaphore signal) override;
  void Post(const sMessage& message);
  void Arrive(sTensaRequest* request);
  void AbortJob(uint32_t userId, uint32_t jobId);
  bool isHWReady(const sTensaRequest& request) const;
  bool Admits(const sTensaRequest& request) const;
  bool QueueCanTake(uint32_t priority, uint32_t tds) const;
  uint32_t SlotTake(uint32_t priority);
  void ScheduleAdd(const sTensaRequest& request);
  void ScheduleRemove(const sTensaRequest& request);
  void pushToHW(uint32_t priority, uint32_t slot, sTensaRequest* request);
  void PoolReturn(sTensaRequest* request);
  /// The running copy of `nid`, or null; `priority` and `slot` say where.
  sTensaRequest* FindRunning(uint32_t nid, uint32_t* priority, uint32_t* slot);
  void Complete(uint32_t nid, bool aborted);
  void MigrateJobQueue(uint32_t userId, uint32_t jobId);
  void StartWaiting(const sTensaRequest& finished);
  void Answer(sTensaRequest& request, eEngineRequestCallBackEvent event, void* extra = nullptr);
  bool isTensaIdle() const;
  void HandleEventInt();
  void addDbgEvent();
  /// The task-switch display of one debug event: switches, the network's start and its finish.
  void printTaskSwitchEvent(const vrm::sInterruptBufferNode& record, const _sEngineRequest& request,
                            uint32_t currTQ);
  void handleResetSimple();
  void handleAbort_raisePriority(uint32_t userId, uint32_t jobId);
  void handleAbort_abortRaisePriority(uint32_t userId, uint32_t jobId);
  void DrainFifos(bool acknowledgeEvents, bool acknowledgeDebug);
  static int EventIsr(void* loop);
  static int DbgEventIsr(void* loop);
  uint32_t PriorityIndex(uint32_t userId, uint32_t priority) const {
    return userId + maxClinetNbr * priority;
  }
  uint32_t JobIndex(uint32_t userId, uint32_t jobId) const { return userId + maxClinetNbr * jobId; }

  vrm::CHeapArray<sTensaRequest> pReqPool;
  vrm::CIndexPool reqPoolFree;
  vrm::CPooledResource poolMutex;
  vrm::CHeapArray<vrm::CFifo*> pPriorityQueue;
  vrm::CHeapArray<vrm::CFifo*> pJobQueue;
  vrm::CIndexPool nidPool{kNids};
  vrm::CPooledResource nidMutex;
  vrm::CHeapArray<sSchedule> scheduleInfo;
  uint32_t reqRunningStatus[kMaxPriorities] = {};
  sTensaRequest reqRunning[kMaxPriorities][engine::kSlots] = {};
  bool isAllIdle = true;
  bool powered = true;
  vrm::CInterruptBuffer eventBuffer;
  vrm::CInterruptBuffer dbgEventBuffer;
  int intHandler = 0;
  int dbgQintHandler = 0;
  vrm::CPipe* inputPipe = nullptr;
  vrm::Semaphore myIntSema;
  vrm::Semaphore dbgQIntSema;
  vrm::Semaphore myTimeoutSema;
  vrm::CPooledSemaphore mySyncSema;
  _ulx_timer_call* pFrameDoneTimer = nullptr;
  CPemvoTMDrv* pPemvoDrv;
  CPemvoTDDrv* pPemvoTDDrv;
  CPemvoNEDrv* pPemvoNEDrv;
  TunableManager* pTunableManager;
};

}  // namespace tensa
