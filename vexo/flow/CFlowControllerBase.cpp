// Construction and destruction of the flow controller, and its trace.
#include "vexo/flow/CFlowControllerBase.h"

#include <cstring>
#include <utility>

#include "base/fourcc.h"
#include "ulmex/kernel/scheduler.h"
#include "vexo/drivers/config/CConfigVexo.h"
#include "vexo/drivers/tunable/TunableManager.h"
#include "vexo/isr/CVEXOPipeISRManager.h"
#include "vexo/mcpu/CVEXOPipeMcpuControllerBase.h"
#include "vrm/channel/CSharedMemory.h"
#include "vrm/hw/CGPIOManager.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"
#include "vrm/pools/CTaskPool.h"

namespace vexo {
namespace {

constexpr int kHeartBeatStackSize = 4096;
constexpr int kStitchingPriority = 1;  // most urgent: the engines wait for their buffers
constexpr int kStitchingStackSize = 4096;
constexpr int64_t kHeartBeatPeriodUs = 1'000'000;

}  // namespace

// The interrupt manager and micro-CPU controller stay null here. Their factories are pure virtual
// and the derived object does not exist yet, so they can only be made after construction.
CFlowControllerBase::CFlowControllerBase(const char* name, CObject* parent, int priority,
                                         vrm::CChannelManager* ioManager, uint64_t ioIndex,
                                         vrm::CChannelManager* t2hManager, uint64_t t2hIndex)
    : CHeartBeatController(name, parent, priority, false, ioManager, ioIndex, t2hManager, t2hIndex),
      ioChannelManager(ioManager),
      ioChannelIndex(ioIndex),
      t2hChannelManager(t2hManager),
      t2hChannelIndex(t2hIndex) {
  Print("+ %s::%s: uCVexoCmd:%lu, %d, uCVexoNotification:%lu, %d\n", Name(), "CFlowControllerBase",
        static_cast<unsigned long>(sizeof(uCVexoCmd)), static_cast<int>(sizeof(uCVexoCmd)),
        static_cast<unsigned long>(sizeof(uCVexoNotification)),
        static_cast<int>(sizeof(uCVexoNotification)));
  notificationBuffer = static_cast<uCVexoNotification*>(vrm::CSharedMemory::instance->Malloc(
      kNotificationRecords * sizeof(uCVexoNotification), base::FourCc("MISC"), this));
  VRM_ASSERT(notificationBuffer != 0);
  cmdLog = new sCmdLogRecord[kCmdLogSize]{};
  VRM_ASSERT(cmdLog != 0);
  mDrvConfig = CConfigVexo::Create(ChipIDGet(), this);
  VRM_ASSERT(mDrvConfig);
  mTunableManager = TunableManager::Create(ChipIDGet(), this);
  VRM_ASSERT(mTunableManager);
  CreateStageMachines();

  // A count left on either semaphore could wake the stitching task, or answer for it, before any
  // work is asked of it, so both are cleared before the task starts.
  for (const vrm::CPooledSemaphore& semaphore : signalArrayExtn) {
    semaphore.Clear();
  }
  StitchingTaskParams = {.wake = signalArrayExtn[0],
                         .done = signalArrayExtn[1],
                         .lock = StitchingTaskParamsLock,
                         .flags = &StitchingFlags};
  // The task gets a pointer to a member, so this object must outlive it; Shut() waits for the task
  // to die.
  stitchingTask =
      vrm::CTaskPool::instance->Spawn("StitchingTask", kStitchingPriority, kStitchingStackSize,
                                      ::vexo::stitchingTask, &StitchingTaskParams);

  Spawn(kStackSize);

  vrm::CGPIOManager::instance->Write(kHeartBeatScratchRegister, heartBeatCounter);
  // Larger numbers are less urgent, so the heartbeat runs just behind the controller it wakes.
  const int heartBeatPriority = priority + 1;
  heartBeatSemaphore = HeartBeatSemaphore();
  // The semaphore's handle itself travels in the pointer argument, and HeartBeatTask casts it
  // back; it is not an address to read through.
  heartBeatTask = vrm::CTaskPool::instance->Spawn(
      "CControllerHeartBeat", heartBeatPriority, kHeartBeatStackSize, HeartBeatTask,
      reinterpret_cast<void*>(static_cast<uintptr_t>(heartBeatSemaphore)));
  hClientQueue.verbose = verbose;
  Print("- %s::%s\n", Name(), "CFlowControllerBase");
}

CFlowControllerBase::~CFlowControllerBase() {
  // Shut() calls pure virtual deleters, which can no longer reach the derived class from this
  // destructor.
  VRM_ASSERT_TEXT(shut_, "the concrete controller shuts the flow controller");
  delete mDrvConfig;
  delete mTunableManager;
  delete[] cmdLog;
  vrm::CSharedMemory::instance->Free(notificationBuffer);
}

void CFlowControllerBase::Shut() {
  if (std::exchange(shut_, true)) {
    return;
  }
  // The stages' signals go back to the pool with nothing pending on them.
  for (const vrm::Semaphore signal : EventSemaphores()) {
    // Takes pending signals without blocking until none is left, so a signal raised three times
    // needs three successful rounds.
    while (vrm::os::SemaphoreWait(signal, vrm::kNoWait)) {
    }
  }
  // The heartbeat task looks for this request only after its pause, so the wait below can last
  // about a second.
  vrm::CTaskPool::instance->Terminate(heartBeatTask);
  vrm::CTaskPool::instance->WaitTillDie(heartBeatTask);
  vrm::CTaskPool::instance->Terminate(stitchingTask);
  // Signalled after Terminate(), so that a stitching task asleep on its wake-up finds the request
  // when it runs. The other way round, it could wake too early and sleep again.
  signalArrayExtn[0].Signal();
  vrm::CTaskPool::instance->WaitTillDie(stitchingTask);
  // The controller's own task drives the stage machines, so it ends before they are deleted.
  TaskEnd();
  DeleteStageMachines();
  PipeISRManagerDelete(std::exchange(hVexoPipeISRManager, nullptr));
  McpuControllerDelete(std::exchange(hMcpuCtrl, nullptr));
}

/// Wakes the controller once a second until it is told to end.
void CFlowControllerBase::HeartBeatTask(void* semaphore) {
  const auto heartBeat = static_cast<vrm::Semaphore>(reinterpret_cast<uintptr_t>(semaphore));
  for (;;) {
    const ULX_status r = ULX_scheduler_pause(kHeartBeatPeriodUs);
    VRM_ASSERT(!r);
    // Tested between the pause and the signal, so a task told to end during its pause leaves
    // without one more heartbeat.
    if (!vrm::CTaskPool::instance->runUntil()) {
      return;
    }
    vrm::os::SemaphoreSignal(heartBeat);
  }
}

}  // namespace vexo
