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
  FifosDrain(loop.events_, loop.debugEvents_, kEngine.Read(engine::kInterruptStatus), true, false);
  vrm::os::SemaphoreSignal(loop.myIntSema_);
  return 1;
}

int CTensaEngineExeLoopVorn::DbgEventIsr(void* argument) {
  auto& loop = *static_cast<CTensaEngineExeLoopVorn*>(argument);
  FifosDrain(loop.events_, loop.debugEvents_, kEngine.Read(engine::kInterruptStatus), false, true);
  vrm::os::SemaphoreSignal(loop.dbgQIntSema_);
  return 1;
}

void CTensaEngineExeLoopVorn::DrainFifos(bool acknowledgeEvents, bool acknowledgeDebug) {
  ULX_interrupt_guard masked;
  FifosDrain(events_, debugEvents_, kEngine.Read(engine::kInterruptStatus), acknowledgeEvents,
             acknowledgeDebug);
}

int CTensaEngineExeLoopVorn::SignalProcessor(vrm::Semaphore signal) {
  if (signal == messageSema_) {
    for (sMessage message; messages_.Get(&message, vrm::kNoWait);) {
      switch (message.kind) {
        case kRequest:
          Arrive(static_cast<sTensaRequest*>(message.pointer));
          break;
        case kAbort:
          AbortJob(message.words[0], message.words[1]);
          break;
        case kIdleQuery:
          *static_cast<uint32_t*>(message.pointer) = isAllIdle_ ? 1 : 0;
          mySyncSema_.Signal();
          break;
      }
    }
  } else if (signal == dbgQIntSema_) {
    TENSA_TRACE(this, "Debug Queue Interrupt trigger");
    addDbgEvent();
  } else if (signal == myTimeoutSema_) {
    TENSA_TRACE(this, "Timeout Interrupt trigger");
    if (cb.resetMode == 1) {
      handleResetSimple();
    }
  } else if (signal == myIntSema_) {
    while (!events_.Empty()) {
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
  if (!events_.Read(&record)) {
    return;
  }
  const uint32_t type = event_word::kType.Get(record.interrupt);
  const uint32_t nid = event_word::kNetId.Get(record.interrupt);
  const bool aborted = (record.extra[0] & kAbortedFlag) != 0;
  TENSA_TRACE(this, "[EventInfo] event %d nid %d tid %d irq %d aborted %d", type, nid,
              event_word::kTaskId.Get(record.interrupt), record.status, aborted);
  if (type == TENSA_TM_EVENT_FINISH_EXECUTION) {
    Complete(nid, aborted);
  } else if (type == TENSA_TM_EVENT_COMMIT) {
    uint32_t priority = 0;
    uint32_t slot = 0;
    if (sTensaRequest* running = FindRunning(nid, &priority, &slot); running != nullptr) {
      running->flags |= kLastTdFetched;
    }
  }
}

void CTensaEngineExeLoopVorn::addDbgEvent() {
  vrm::sInterruptBufferNode record{};
  while (debugEvents_.Read(&record)) {
    const uint32_t nid = event_word::kNetId.Get(record.interrupt);
    uint32_t priority = 0;
    uint32_t slot = 0;
    sTensaRequest* running = FindRunning(nid, &priority, &slot);
    if (running == nullptr) {
      // The request it belongs to has ended already: nothing keeps its events here.
      continue;
    }
    TENSA_TRACE(this, "Found Matched Priority %d Slot %d", priority, slot);
    TENSA_TRACE(this, "DebugInfo event %d nid %d tid %d irq %d",
                event_word::kType.Get(record.interrupt), nid,
                event_word::kTaskId.Get(record.interrupt), record.status);
    if (CTensaDebugEventsManager::instance != nullptr &&
        running->dbgEventIdx != CTensaDebugEventsManager::kInvalid) {
      CTensaDebugEventsManager::instance->addEntry(running->dbgEventIdx, record.interrupt,
                                                   record.timestamp);
    }
    if (cb.taskSwitchEventDisplay != 0) {
      printTaskSwitchEvent(record, running->request, priority);
    }
  }
}

void CTensaEngineExeLoopVorn::printTaskSwitchEvent(const vrm::sInterruptBufferNode& record,
                                                   const _sEngineRequest& request,
                                                   uint32_t currTQ) {
  const uint32_t type = event_word::kType.Get(record.interrupt);
  const uint32_t task = event_word::kTaskId.Get(record.interrupt);
  const uint32_t nid = event_word::kNetId.Get(record.interrupt);
  if (type == TENSA_TM_EVENT_TASK_SWITCH && task != 0) {
    vrm::CLogger::Print(
        "[TENSA_TM_EVENT_TASK_SWITCH]: tid=%3d, nid=%3d, prevTQ=%3d, progId=%3d, procId=%3d, "
        "currTQ=%d, timeStamp=%lld\n",
        task, nid, event_word::kExtra.Get(record.interrupt), request.programId, request.procedureId,
        currTQ, static_cast<long long>(record.timestamp));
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
  uint32_t queued = 0;
  // The client's priority queues: the job's entries end, the others keep their order.
  for (uint32_t p = userId; p < priorityQCount; p += maxClinetNbr) {
    vrm::CFifo& queue = *priorityQueues_[p];
    for (uint64_t n = queue.Count(); n != 0; --n) {
      auto* entry = static_cast<sTensaRequest*>(queue.Get());
      if (entry->jobId == jobId) {
        ++queued;
        Answer(*entry, kEngineRequestAborted);
        ScheduleRemove(*entry);
        PoolReturn(entry);
      } else {
        queue.Put(entry);
      }
    }
  }
  vrm::CFifo& jobs = *jobQueues_[JobIndex(userId, jobId)];
  while (auto* entry = static_cast<sTensaRequest*>(jobs.Get())) {
    ++queued;
    Answer(*entry, kEngineRequestAborted);
    PoolReturn(entry);
  }
  if (queued != 0 && abortReporter != nullptr) {
    abortReporter(0, queued);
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
      sTensaRequest& running = reqRunning_[p][s];
      if ((reqRunningStatus_[p] & (1u << s)) != 0 && running.userId == userId &&
          running.jobId == jobId) {
        manager_->RaiseQueuePriorityForFlush(p);
        running.flags |= kAborting;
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
      const sTensaRequest& running = reqRunning_[p][s];
      if ((reqRunningStatus_[p] & (1u << s)) != 0 && running.userId == userId &&
          running.jobId == jobId) {
        VRM_ASSERT_TEXT(queue == kNoQueue || queue == p, "one job on one priority");
        queue = p;
        lastSlot = s;
        ++matched;
      }
    }
  }
  TENSA_TRACE(this, "reqMatched %d foundQueue %d slotMatched %d", matched, queue, lastSlot);
  if (matched == 0) {
    return;
  }
  if (abortReporter != nullptr) {
    abortReporter(1, matched);
  }
  if (matched == 1 && (reqRunningStatus_[queue] & (1u << (1 - lastSlot))) != 0) {
    // The other slot's request is another job's: let this one finish at flush priority.
    manager_->RaiseQueuePriorityForFlush(queue);
    reqRunning_[queue][lastSlot].flags |= kAborting;
    return;
  }
  manager_->DisableTQs();
  manager_->waitTMIdle();
  manager_->AbortTQ(queue);
  reqRunning_[queue][lastSlot].flags &= ~kAborting;
  uint32_t nid = 0;
  uint32_t task = 0;
  manager_->GetLastCommittedTDInfo(&nid, &task);
  if (nid == reqRunning_[queue][lastSlot].nid && cores_->isRewindMode() != 0) {
    cores_->Reset();
  }
  manager_->EnableTQs();
  TENSA_TRACE(this, "[ABORT] queue %d reqMatched ? %d", queue, matched);
  DrainFifos(true, true);
  SignalProcessor(dbgQIntSema_);
  SignalProcessor(myIntSema_);
  for (uint32_t s = 0; s < engine::kSlots; ++s) {
    const sTensaRequest& running = reqRunning_[queue][s];
    if ((reqRunningStatus_[queue] & (1u << s)) == 0 || running.userId != userId ||
        running.jobId != jobId) {
      continue;
    }
    {
      ULX_interrupt_guard masked;
      const uint32_t word =
          event_word::kType(TENSA_TM_EVENT_FINISH_EXECUTION) | event_word::kNetId(running.nid);
      events_.Write({word, 0, 0, {kAbortedFlag, 0}});
    }
    TENSA_TRACE(this, "ABORT queue %d slot %d (nid %d)", queue, s, running.nid);
    SignalProcessor(myIntSema_);
  }
}

void CTensaEngineExeLoopVorn::handleResetSimple() {
  _sEngineRequest* running[kMaxPriorities * engine::kSlots] = {};
  sTensaRequest* first = nullptr;
  for (uint32_t p = 0; p < maxPriorityNbr; ++p) {
    for (uint32_t s = 0; s < engine::kSlots; ++s) {
      if ((reqRunningStatus_[p] & (1u << s)) != 0) {
        running[p * engine::kSlots + s] = &reqRunning_[p][s].request;
        if (first == nullptr) {
          first = &reqRunning_[p][s];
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
