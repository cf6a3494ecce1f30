/*
 * Runs jobs on a task of its own: a command's bytes are copied into a job, whose function is then
 * called under the lock, between two trace marks.
 */
#include "irisk/controller/CParallelTaskProc.h"

#include <cstring>

#include "irisk/bases/controller_trace.h"

namespace irisk {

CParallelTaskProc::CParallelTaskProc(const char* name, vrm::CObject* parent, int priority)
    : CFilter(name, parent, priority, 0, 0, 0) {
  Spawn(kStackSize);
}

// Ends the task before the members that it uses, such as lock_, are destroyed.
CParallelTaskProc::~CParallelTaskProc() { CmdTaskDie(); }

int CParallelTaskProc::CmdProcessor(uint64_t type, uint64_t length, uint64_t /*room*/,
                                    void* arguments) {
  // A rejected command returns 0, just as a finished job does.
  if (type != kCmdJob || length < sizeof(sJob)) {
    return 0;
  }
  sJob job;
  std::memcpy(&job, arguments, sizeof job);
  if (job.function == nullptr) {
    return 0;
  }
  vrm::os::ResourceLock(lock_);
  busy_ = true;
  TraceEventMark(eControllerTraceEvent::kParallelJobStarted);
  job.function(job.first, job.second);
  TraceEventMark(eControllerTraceEvent::kParallelJobDone);
  busy_ = false;
  vrm::os::ResourceUnlock(lock_);
  return 0;
}

void CParallelTaskProc::Info() const { CIOObject::Info(); }

}  // namespace irisk
