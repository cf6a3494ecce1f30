// Trace points: kept in buffers of 64 records and sent to the host as one group, when a buffer is
// full or when the flush timer runs out.

#include <cstring>

#include "tensa/debug/CTraceBuffer.h"
#include "tensa/drivers/system.h"
#include "tensa/rpc/CRPCClient.h"
#include "tensa/rpc/trace_store.h"
#include "ulmex/kernel/timebase.h"
#include "vrm/log/report.h"
#include "vrm/pools/CScopedLock.h"
#include "vrm/pools/CTaskPool.h"

namespace tensa {
namespace {

/// The timebase, which drives the timer manager, runs at 24 MHz.
constexpr uint64_t kCounterTicksPerMicrosecond = 24;

}  // namespace

// The semaphore is cleared after the timer has stopped, so an expiry that was already signalled
// does not cause another flush.
void CRPCClient::FlushTimerStop() {
  if (flushTimerRunning_) {
    vrm::os::TimerStop(traceFlushTimer);
    vrm::os::SemaphoreClear(traceFlushSema);
    flushTimerRunning_ = false;
  } else {
    vrm::CLogger::Print("WRN: vrmTimerStop() called without start from %s\n",
                        vrm::CTaskPool::instance->AbsoluteLabelGet(vrm::os::TaskCurrent()));
  }
}

// Adds a point to the current buffer under the lock. A full buffer is not sent at once: the 65th
// point pushes it, starts a new buffer and posts the trace group command.
void CRPCClient::TracePost2Host(uint32_t type, uint32_t code, uint32_t a, uint32_t b, uint32_t c,
                                uint32_t d) {
  TENSA_TRACE(this, "trace type %zu code %d  %d %d %d %d", static_cast<size_t>(type), code, a, b, c,
              d);
  // The range test must come first, as shifting a 32-bit one by 32 or more is undefined. Type 3 is
  // let through by mask bit 0x8.
  if (type >= 32 || (traceMask_ & (1u << type)) == 0) {
    return;
  }
  bool pushed = false;
  {
    vrm::CScopedLock lock(traceBufferMutex);
    FlushTimerStop();
    sTraceStore& store = *trace_;
    if (store.current != sTraceStore::kNone && store.currentCount == sTracePointGroup::kMaxPoints) {
      // The ring of full buffers has as many places as there are buffers, and an index is in one
      // place at a time, so it cannot overflow.
      VRM_ASSERT_TEXT(store.Push(store.current), "pushCQ(traceBuffer) != -1");
      store.current = sTraceStore::kNone;
      pushed = true;
    }
    if (store.current == sTraceStore::kNone) {
      if (!store.Take(&store.current)) {
        VRM_LOG_ERROR("All %d of trace buffer cache is used. (trace point drops)", kTraceBuffers);
        return;
      }
      store.currentCount = 0;
    }
    const uint64_t now = IspTimeCodeGet();
    // Both clocks are stored; at 24 ticks per microsecond, 2400 timebase ticks become 100.
    store.buffers[store.current].points[store.currentCount++] = {
        .id = CH_SIGNPOST_NOTIFICATION,
        .typeCode = trace_point::kType(type) | trace_point::kCode(code),
        .values = {a, b, c, d},
        .timeCode = now,
        .microseconds = ulx_timebase_get_ticks() / kCounterTicksPerMicrosecond,
    };
    // The timer restarts with each such point, so it runs out after a quiet spell rather than a
    // fixed time after the first point.
    if (!pushed) {
      vrm::os::TimerStart(traceFlushTimer, static_cast<int>(flushTimeMs_), 0, traceFlushSema);
      flushTimerRunning_ = true;
    }
  }
  // Posted after the lock is released, since TraceGroupSend takes the same lock.
  if (pushed) {
    Post({.type = kTraceGroup});
  }
}

// Sends at most one group per call: a full buffer if there is one, otherwise the part-filled
// current one.
void CRPCClient::TraceGroupSend() {
  vrm::CScopedLock lock(traceBufferMutex);
  sTraceStore& store = *trace_;
  if (store.fullCount == 0 && (store.current == sTraceStore::kNone || store.currentCount == 0)) {
    return;
  }
  // The host owns the shared buffer from sending until AnswerProcess sets this flag again. This
  // test and the next come before the store is touched, so the points stay there for a later call.
  if (!traceShareFree_) {
    VRM_LOG_ERROR("[Can't post] Driver has trace shared buffer handle!");
    return;
  }
  if (!RingHasRoom()) {
    return;  // it goes when the host's next answer frees an entry of the ring
  }
  std::memset(traceShare_, 0, sizeof(*traceShare_));
  if (store.fullCount != 0) {
    const uint32_t index = store.Pop();
    std::memcpy(traceShare_->points, store.buffers[index].points, sizeof(traceShare_->points));
    traceShare_->count = sTracePointGroup::kMaxPoints;
    store.Give(index);
  } else {
    std::memcpy(traceShare_->points, store.buffers[store.current].points,
                store.currentCount * sizeof(sTracePoint));
    traceShare_->count = store.currentCount;
    // The buffer goes back to the pool though it was only part-filled, so the next point has to
    // take a new one.
    store.Give(store.current);
    store.current = sTraceStore::kNone;
    store.currentCount = 0;
  }
  traceShareFree_ = false;
  const sMapEntry& entry = MapTake(CH_SIGNPOST_NOTIFICATION_GROUP, 0, nullptr);
  traceShare_->header.tag = entry.tag;
  traceShare_->header.id = CH_SIGNPOST_NOTIFICATION_GROUP;
  PostCmd(traceShare_, sizeof(*traceShare_), sizeof(*traceShare_));
}

}  // namespace tensa
