// The static-area task: it takes the bitmaps that the controller queues, three to a period, counts
// them up and makes the period's map while the controller goes on with later frames.
#include "vexo/staticarea/static_area_task.h"

#include "vexo/codec/sCommonParams.h"
#include "vexo/staticarea/static_area.h"
#include "vrm/log/report.h"
#include "vrm/pools/CTaskPool.h"

namespace vexo {
namespace {

constexpr uint32_t kEntries = _CavlcCbp0FlagBufQueueType::kEntries;
constexpr uint32_t kFramesPerPeriod = kBitmapsPerStaticMap;
constexpr uint32_t kPeriodComplete = 4;

uint32_t NextIndex(uint32_t index) { return (index + 1) % kEntries; }

bool IsPending(const _CavlcCbp0FlagBufQueueType& queue) {
  return NextIndex(queue.consumer) != queue.producer;
}

void MakeMap(const sStaticAreaTaskParams& task, sStaticAreaTaskState* state, uint32_t frameValue) {
  state->periodFrames = kPeriodComplete;
  CalculateLowerMbQpFlag(task.params);
  state->reportedFrameValue = frameValue;
  state->mapReady = 1;
  vrm::os::SemaphoreSignal(task.outputReadySema);
}

/// Takes the pending entries until the queue is empty or the period is complete and the next
/// entry does not start another; such an entry waits for its period.
void DrainQueue(const sStaticAreaTaskParams& task, uint32_t* frameValue) {
  sStaticAreaTaskState* state = &task.params->staticArea.task;
  _CavlcCbp0FlagBufQueueType& queue = state->queue;
  while (IsPending(queue)) {
    const sCbp0FlagBuf& entry = queue.entries[NextIndex(queue.consumer)];
    if (entry.startsPeriod) {
      *frameValue = entry.frameValue;
      state->periodFrames = 0;
      state->mapReady = 0;
    } else if (state->periodFrames == kFramesPerPeriod) {
      MakeMap(task, state, *frameValue);
      continue;
    } else if (state->periodFrames == kPeriodComplete) {
      return;
    }
    AccumulateCbp0Cnts(task.params, entry.bitmap, state->periodFrames != 0);
    VRM_ASSERT_TEXT(IsPending(queue), "nSuccess==0");
    queue.consumer = NextIndex(queue.consumer);
    if (++state->periodFrames == kFramesPerPeriod) {
      MakeMap(task, state, *frameValue);
    }
  }
}

}  // namespace

void staticAreaQpTask(void* argument) {
  const sStaticAreaTaskParams& task = *static_cast<const sStaticAreaTaskParams*>(argument);
  uint32_t frameValue = 0;
  while (true) {
    vrm::os::SemaphoreWait(task.inputReadySema);
    if (!vrm::CTaskPool::instance->runUntil()) {
      return;
    }
    DrainQueue(task, &frameValue);
  }
}

}  // namespace vexo
