#include "tensa/drivers/CPemvoTMDrv.h"

#include "tensa/board.h"
#include "tensa/debug/CTraceBuffer.h"
#include "tensa/drivers/system.h"
#include "ulmex/kernel/scheduler.h"
#include "vrm/log/report.h"

namespace tensa {
namespace {

bool QueueValid(uint32_t queue) { return queue < engine::kQueues; }

}  // namespace

CPemvoTMDrv::CPemvoTMDrv(const char* name, vrm::CObject* parent, uint64_t base)
    : CDeviceDriver(name, parent, base) {
  VRM_ASSERT_TEXT(pInstance == nullptr, "pInstance == __null");
  pInstance = this;
}

CPemvoTMDrv::~CPemvoTMDrv() { pInstance = nullptr; }

uint32_t CPemvoTMDrv::QueuePriority(uint32_t queue) const {
  return QueueBlock(queue).Read(engine::kQueuePriority, engine::kPriority);
}

void CPemvoTMDrv::RaiseQueuePriorityForFlush(uint32_t queue) {
  VRM_ASSERT_TEXT(QueueValid(queue), "queueId < 8");
  const uint32_t priority = QueuePriority(queue);
  VRM_ASSERT_TEXT(priority == engine::kQueuePriorities[queue] || priority == engine::kFlushPriority,
                  "tqPrty.f.TQPriority == queuePriority[queueId] || tqPrty.f.TQPriority == "
                  "flushQueuePriority");
  if (priority == engine::kFlushPriority) {
    return;
  }
  QueueBlock(queue).Update(engine::kQueuePriority, engine::kPriority, engine::kFlushPriority);
  VRM_ASSERT_TEXT(QueuePriority(queue) == engine::kFlushPriority,
                  "tqPrty.f.TQPriority == flushQueuePriority");
}

bool CPemvoTMDrv::isQueueFlushing(uint32_t queue) const {
  VRM_ASSERT_TEXT(QueueValid(queue), "queueId < 8");
  const uint32_t priority = QueuePriority(queue);
  VRM_ASSERT_TEXT(priority == engine::kQueuePriorities[queue] || priority == engine::kFlushPriority,
                  "tqPrty.f.TQPriority == queuePriority[queueId] || tqPrty.f.TQPriority == "
                  "flushQueuePriority");
  return priority == engine::kFlushPriority;
}

void CPemvoTMDrv::RestoreQueuePriorityFromFlush(uint32_t queue) {
  if (isQueueFlushing(queue)) {
    QueueBlock(queue).Update(engine::kQueuePriority, engine::kPriority,
                             engine::kQueuePriorities[queue]);
  }
}

void CPemvoTMDrv::AbortTQ(uint32_t queue) {
  VRM_ASSERT_TEXT(QueueValid(queue), "queueId < 8");
  registers().Write(engine::kAbort, engine::kAbortQueue(queue) | engine::kAbortRunning(1));
  while (registers().Read(engine::kAbort, engine::kAbortRunning) != 0) {
    ULX_scheduler_pause(kPauseUs);
  }
  QueueBlock(queue).Write(engine::kQueuePriority, engine::kQueuePriorities[queue]);
}

void CPemvoTMDrv::waitTMIdle() {
  bool idle = false;
  do {
    idle = registers().Read(engine::kTmStatus, engine::kTmIdle) != 0;
    ULX_scheduler_pause(kPauseUs);
  } while (!idle);
}

void CPemvoTMDrv::DisableTQs() {
  registers().ClearBits(engine::kTmControl, engine::kQueuesEnabled.Mask());
}
void CPemvoTMDrv::EnableTQs() {
  registers().SetBits(engine::kTmControl, engine::kQueuesEnabled.Mask());
}

void CPemvoTMDrv::GetLastCommittedTDInfo(uint32_t* nid, uint32_t* task) const {
  const uint32_t word = registers().Read(engine::kLastCommitted);
  *nid = engine::kLastCommittedNetId.Get(word);
  *task = engine::kLastCommittedTaskId.Get(word);
}

CPemvoNEDrv::CPemvoNEDrv(const char* name, vrm::CObject* parent, uint64_t base)
    : CDeviceDriver(name, parent, base), chipRevision_(ChipRevGet()) {}

int CPemvoNEDrv::Reset() {
  const base::RegisterBlock control(board::kEngineControl.base);
  control.Write(board::kCoreReset, board::kCoreResetAssert);
  control.Write(board::kCoreReset, 0);
  return 0;
}

uint32_t CPemvoNEDrv::isRewindMode() const {
  if (chipRevision_ == kChipRevisionFirst) {
    return 0;
  }
  const uint32_t config = registers().Read(engine::image::kKernelConfig);
  TENSA_TRACE(this, "kernelCfg 0x%x KeepKernel %d UsePrevKernel %d", config,
              engine::image::kKeepKernel.Get(config),
              engine::image::kUsePreviousKernel.Get(config));
  return engine::image::kKeepKernel.Get(config);
}

}  // namespace tensa
