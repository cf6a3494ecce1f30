// The loop's interrupts and events: completions, the debug FIFO, a client's abort and the
// watchdog's reset.

#include "arch/cpu.h"
#include "tensa/abi/engine_registers.h"
#include "tensa/board.h"
#include "tensa/debug/CTraceBuffer.h"
#include "tensa/drivers/CPemvoTDDrv.h"
#include "tensa/drivers/CPemvoTMDrv.h"
#include "tensa/engine/CTensaDebugEventsManager.h"
#include "tensa/engine/CTensaEngineExeLoopVorn.h"
#include "tensa/rpc/CRPCClient.h"
#include "ulmex/kernel/interrupt.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"

namespace tensa {
namespace {

namespace engine = tensa::engine;

constexpr uint32_t kAbortedFlag = 1;
constexpr uint32_t kNoQueue = 8;

// The abort path's traces stand out in the trace buffer.
constexpr const char* kMatchColour = "\x1b[34m";
constexpr const char* kAbortColour = "\x1b[31m";
constexpr const char* kPlainColour = "\x1b[39m";

// The program information's two kinds of abort: a request left to finish at flush priority, and
// one whose queue was aborted.
constexpr uint32_t kAbortRaised = 0;
constexpr uint32_t kAbortHard = 1;

void ReportAbort(uint32_t type, uint32_t count) {
  if (CTensaEngineExeLoop::abortReporter != nullptr) {
    CTensaEngineExeLoop::abortReporter(type, count);
  }
}

const base::RegisterBlock kEngine(board::kEngine.base);

/// Empties the engine's event FIFO, and then its debug FIFO, into the rings. Interrupts are masked.
void FifosDrain(vrm::CInterruptBuffer& events, vrm::CInterruptBuffer& debug, uint32_t status,
                bool acknowledgeEvents, bool acknowledgeDebug) {
  if (acknowledgeEvents) {
    const uint32_t count = kEngine.Read(engine::kEventFifoCount, engine::kEventCount);
    VRM_ASSERT_TEXT(count <= engine::kEventFifoDepth, "eventCount <= 64");
    for (uint32_t i = 0; i < count; ++i) {
      events.Write({kEngine.Read(engine::kEventFifo), status, 0, {0, 0}});
    }
    kEngine.Write(engine::kInterruptStatus, status | engine::kEventsAcknowledged);
  }
  const uint32_t pending = kEngine.Read(engine::kDebugFifoCount, engine::kDebugCount);
  for (uint32_t i = 0; i < pending; ++i) {
    const uint32_t word = kEngine.Read(engine::kDebugFifoWord);
    const uint32_t low = kEngine.Read(engine::kDebugFifoTimeLow);
    const uint32_t high = kEngine.Read(engine::kDebugFifoTimeHigh);
    debug.Write({word, status, base::Join32(high, low), {0, 0}});
  }
  if (acknowledgeDebug) {
    kEngine.Write(engine::kInterruptStatus, status | engine::kDebugEventsAcknowledged);
  }
}

}  // namespace

int CTensaEngineExeLoopVorn::EventIsr(void* argument) {
  auto& loop = *static_cast<CTensaEngineExeLoopVorn*>(argument);
  FifosDrain(loop.eventBuffer, loop.dbgEventBuffer, kEngine.Read(engine::kInterruptStatus), true,
             false);
  vrm::os::SemaphoreSignal(loop.myIntSema);
  return 1;
}

int CTensaEngineExeLoopVorn::DbgEventIsr(void* argument) {
  auto& loop = *static_cast<CTensaEngineExeLoopVorn*>(argument);
  FifosDrain(loop.eventBuffer, loop.dbgEventBuffer, kEngine.Read(engine::kInterruptStatus), false,
             true);
  vrm::os::SemaphoreSignal(loop.dbgQIntSema);
  return 1;
}

void CTensaEngineExeLoopVorn::DrainFifos(bool acknowledgeEvents, bool acknowledgeDebug) {
  ULX_interrupt_guard masked;
  FifosDrain(eventBuffer, dbgEventBuffer, kEngine.Read(engine::kInterruptStatus), acknowledgeEvents,
             acknowledgeDebug);
}

void CTensaEngineExeLoopVorn::DataProcessor(uint64_t, uint64_t length, void* payload) {
  VRM_ASSERT_TEXT(payload != nullptr && length == sizeof(sMessage), "size == sizeof(*pMsg)");
  const auto& message = *static_cast<const sMessage*>(payload);
  switch (message.kind) {
    case kRequest:
      Arrive(static_cast<sTensaRequest*>(message.pointer));
      return;
    case kAbort:
      AbortJob(message.words[0], message.words[1]);
      return;
    case kIdleQuery:
      *static_cast<uint32_t*>(message.pointer) = isAllIdle ? 1 : 0;
      mySyncSema.Signal();
      return;
    default:
      VRM_ASSERT_TEXT(false, "a request, an abort or an idle query");
  }
}

int CTensaEngineExeLoopVorn::SignalProcessor(vrm::Semaphore signal) {
  if (signal == dbgQIntSema) {
    TENSA_TRACE(this, "Debug Queue Interrupt trigger");
    addDbgEvent();
  } else if (signal == myTimeoutSema) {
    TENSA_TRACE(this, "Timeout Interrupt trigger");
    if (cb.resetMode == 1) {
      handleResetSimple();
    }
  } else if (signal == myIntSema) {
    while (!eventBuffer.Empty()) {
      if (CRPCClient::instance != nullptr) {
        CRPCClient::instance->TracePost2Host(2, 1);
      }
      HandleEventInt();
    }
    if (isTensaIdle()) {
      powerDownTensa();
    }
  }
  return 0;
}

void CTensaEngineExeLoopVorn::HandleEventInt() {
  vrm::sInterruptBufferNode record{};
  if (!eventBuffer.Read(&record)) {
    return;
  }
  const uint32_t type = _sTensaEventInfo::kType.Get(record.interrupt);
  const uint32_t nid = _sTensaEventInfo::kNetId.Get(record.interrupt);
  const bool aborted = (record.extra[0] & kAbortedFlag) != 0;
  TENSA_TRACE(this, "[EventInfo] event %d nid %d tid %d irq %d aborted %d", type, nid,
              _sTensaEventInfo::kTaskId.Get(record.interrupt), record.status, aborted);
  if (type == TENSA_TM_EVENT_FINISH_EXECUTION) {
    Complete(nid, aborted);
  } else if (type == TENSA_TM_EVENT_COMMIT) {
    uint32_t priority = 0;
    uint32_t slot = 0;
    if (sTensaRequest* running = FindRunning(nid, &priority, &slot); running != nullptr) {
      running->flags |= isLastTDFetched;
    }
  }
}

void CTensaEngineExeLoopVorn::addDbgEvent() {
  vrm::sInterruptBufferNode record{};
  while (dbgEventBuffer.Read(&record)) {
    const uint32_t nid = _sTensaEventInfo::kNetId.Get(record.interrupt);
    uint32_t priority = 0;
    uint32_t slot = 0;
    sTensaRequest* running = FindRunning(nid, &priority, &slot);
    if (running == nullptr) {
      // The request it belongs to has ended already: nothing keeps its events here.
      continue;
    }
    TENSA_TRACE(this, "Found Matched Priority %d Slot %d", priority, slot);
    TENSA_TRACE(this, "DebugInfo event %d nid %d tid %d irq %d",
                _sTensaEventInfo::kType.Get(record.interrupt), nid,
                _sTensaEventInfo::kTaskId.Get(record.interrupt), record.status);
    if (cb.taskSwitchEventDisplay != 0) {
      printTaskSwitchEvent(record, running->request, priority);
    }
    if (CTensaDebugEventsManager::instance != nullptr &&
        running->dbgEventIdx != CTensaDebugEventsManager::kInvalid) {
      CTensaDebugEventsManager::instance->addEntry(running->dbgEventIdx, {record.interrupt},
                                                   record.timestamp);
    }
  }
}

void CTensaEngineExeLoopVorn::printTaskSwitchEvent(const vrm::sInterruptBufferNode& record,
                                                   const _sEngineRequest& request,
                                                   uint32_t currTQ) {
  const uint32_t type = _sTensaEventInfo::kType.Get(record.interrupt);
  const uint32_t task = _sTensaEventInfo::kTaskId.Get(record.interrupt);
  const uint32_t nid = _sTensaEventInfo::kNetId.Get(record.interrupt);
  if (type == TENSA_TM_EVENT_TASK_SWITCH && task != 0) {
    vrm::CLogger::Print(
        "[TENSA_TM_EVENT_TASK_SWITCH]: tid=%3d, nid=%3d, prevTQ=%3d, progId=%3d, procId=%3d, "
        "currTQ=%d, timeStamp=%lld\n",
        task, nid, _sTensaEventInfo::kExtra.Get(record.interrupt), request.programId,
        request.procedureId, currTQ, static_cast<long long>(record.timestamp));
  } else if (type == TENSA_TM_EVENT_START && task == 0) {
    vrm::CLogger::Print(
        "[TENSA_TM_EVENT_START]:       tid=%3d, nid=%3d, progId=%3d, procId=%3d, currTQ=%d, "
        "timeStamp=%lld\n",
        0, nid, request.programId, request.procedureId, currTQ,
        static_cast<long long>(record.timestamp));
  } else if (type == TENSA_TM_EVENT_FINISH_EXECUTION && task + 1 == request.hwSetInfo.totTdNbr) {
    vrm::CLogger::Print(
        "[TENSA_TM_EVENT_FINISH]:      tid=%3d, nid=%3d, progId=%3d, procId=%3d, currTQ=%d, "
        "timeStamp=%lld\n",
        task, nid, request.programId, request.procedureId, currTQ,
        static_cast<long long>(record.timestamp));
  }
}

void CTensaEngineExeLoopVorn::AbortJob(uint32_t userId, uint32_t jobId) {
  if (userId >= maxClinetNbr || jobId >= maxJobNbr) {
    return;
  }
  // The client's priority queues: the job's entries end, the others keep their order.
  for (uint32_t p = userId; p < priorityQCount; p += maxClinetNbr) {
    vrm::CFifo& queue = *pPriorityQueue[p];
    for (uint64_t n = queue.Count(); n != 0; --n) {
      auto* entry = static_cast<sTensaRequest*>(queue.Get());
      if (entry->jobId == jobId) {
        Answer(*entry, kEngineRequestAborted);
        ScheduleRemove(*entry);
        PoolReturn(entry);
      } else {
        queue.Put(entry);
      }
    }
  }
  vrm::CFifo& jobs = *pJobQueue[JobIndex(userId, jobId)];
  while (auto* entry = static_cast<sTensaRequest*>(jobs.Get())) {
    VRM_ASSERT(entry->userId == userId && entry->jobId == jobId);
    Answer(*entry, kEngineRequestAborted);
    PoolReturn(entry);
  }
  if (cb.abortMode == 1) {
    handleAbort_abortRaisePriority(userId, jobId);
  } else {
    handleAbort_raisePriority(userId, jobId);
  }
}

void CTensaEngineExeLoopVorn::handleAbort_raisePriority(uint32_t userId, uint32_t jobId) {
  for (uint32_t p = 0; p < maxPriorityNbr; ++p) {
    for (uint32_t s = 0; s < engine::kSlots; ++s) {
      sTensaRequest& running = reqRunning[p][s];
      if ((reqRunningStatus[p] & (1u << s)) != 0 && running.userId == userId &&
          running.jobId == jobId) {
        pPemvoDrv->RaiseQueuePriorityForFlush(p);
        running.flags |= isAborting;
      }
    }
  }
}

void CTensaEngineExeLoopVorn::handleAbort_abortRaisePriority(uint32_t userId, uint32_t jobId) {
  uint32_t matched = 0;
  uint32_t queue = kNoQueue;
  uint32_t lastSlot = 0;
  for (uint32_t p = 0; p < maxPriorityNbr; ++p) {
    for (uint32_t s = 0; s < engine::kSlots; ++s) {
      const sTensaRequest& running = reqRunning[p][s];
      if ((reqRunningStatus[p] & (1u << s)) != 0 && running.userId == userId &&
          running.jobId == jobId) {
        VRM_ASSERT_TEXT(queue == kNoQueue || queue == p, "one job on one priority");
        queue = p;
        lastSlot = s;
        ++matched;
      }
    }
  }
  TENSA_TRACE(this, "%s\"reqMatched %d foundQueue %d slotMatched %d\"%s", kMatchColour, matched,
              queue, lastSlot, kPlainColour);
  if (matched == 0) {
    return;
  }
  if (matched == 1 && (reqRunningStatus[queue] & (1u << (1 - lastSlot))) != 0) {
    // The other slot's request is another job's: let this one finish at flush priority.
    pPemvoDrv->RaiseQueuePriorityForFlush(queue);
    reqRunning[queue][lastSlot].flags |= isAborting;
    ReportAbort(kAbortRaised, 1);
    return;
  }
  // A hard abort of the queue, for each of the job's requests on it.
  for (uint32_t i = 0; i < matched; ++i) {
    ReportAbort(kAbortHard, 1);
  }
  pPemvoDrv->DisableTQs();
  pPemvoDrv->waitTMIdle();
  pPemvoDrv->AbortTQ(queue);
  reqRunning[queue][lastSlot].flags &= ~isAborting;
  uint32_t nid = 0;
  uint32_t task = 0;
  pPemvoDrv->GetLastCommittedTDInfo(&nid, &task);
  if (nid == reqRunning[queue][lastSlot].nid && pPemvoNEDrv->isRewindMode() != 0) {
    pPemvoNEDrv->Reset();
  }
  pPemvoDrv->EnableTQs();
  TENSA_TRACE(this, "%s\"[ABORT] queue %d reqMatched ? %d\"%s", kAbortColour, queue, matched,
              kPlainColour);
  DrainFifos(true, true);
  SignalProcessor(dbgQIntSema);
  SignalProcessor(myIntSema);
  for (uint32_t s = 0; s < engine::kSlots; ++s) {
    const sTensaRequest& running = reqRunning[queue][s];
    if ((reqRunningStatus[queue] & (1u << s)) == 0 || running.userId != userId ||
        running.jobId != jobId) {
      continue;
    }
    {
      ULX_interrupt_guard masked;
      const uint32_t word = _sTensaEventInfo::kType(TENSA_TM_EVENT_FINISH_EXECUTION) |
                            _sTensaEventInfo::kNetId(running.nid);
      eventBuffer.Write({word, 0, 0, {kAbortedFlag, 0}});
    }
    TENSA_TRACE(this, "%s\"ABORT queue %d slot %d (nid %d)\"%s", kAbortColour, queue, s,
                running.nid, kPlainColour);
    SignalProcessor(myIntSema);
  }
}

void CTensaEngineExeLoopVorn::handleResetSimple() {
  _sEngineRequest* running[kMaxPriorities * engine::kSlots] = {};
  sTensaRequest* first = nullptr;
  for (uint32_t p = 0; p < maxPriorityNbr; ++p) {
    for (uint32_t s = 0; s < engine::kSlots; ++s) {
      if ((reqRunningStatus[p] & (1u << s)) != 0) {
        running[p * engine::kSlots + s] = &reqRunning[p][s].request;
        if (first == nullptr) {
          first = &reqRunning[p][s];
        }
      }
    }
  }
  // A time-out with nothing running is left over from a request that has ended: nothing to do.
  if (first != nullptr) {
    Answer(*first, kEngineRequestReset, running);
  }
}

}  // namespace tensa
