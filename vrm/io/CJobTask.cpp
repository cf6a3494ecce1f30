#include "vrm/io/CJobTask.h"

#include "vrm/io/CPipe.h"

namespace vrm {

CJobTask::CJobTask(const char* name, CObject* parent, int priority, int pipeDepth,
                   uint64_t jobSlots, uint64_t stackSize)
    : CFilter(name, parent, priority, 1, 0, 0),
      pipe_(new CPipe("DCNPipeIn", this, pipeDepth)),
      freeSlots_(jobSlots),
      slots_(jobSlots) {
  Spawn(stackSize);
  Setup();
  BindInput(0, pipe_);
}

CJobTask::~CJobTask() {
  Stop();
  CmdTaskDie();
}

int CJobTask::Post(CJob* job, int timeout) { return pipe_->Post(vrmMsg::Data(job), timeout); }

void CJobTask::DataProcessor(uint64_t input, uint64_t length, void* payload) {
  CJob* job = length >= sizeof(job) ? *static_cast<CJob**>(payload) : nullptr;
  if (job == nullptr) {
    VRM_ERROR("JobTask Got Null Job\n");
    return;
  }
  const uint64_t slot = input == 0 ? freeSlots_.Get() : CIndexPool::invalidIndex;
  if (slot == CIndexPool::invalidIndex) {
    job->Complete(-1);
    return;
  }
  slots_[slot] = {kRunning, job};
  BeforeStartJob(job);
  job->Processor();
  AfterJobProcessed(job);
  slots_[slot] = {kFree, nullptr};
  freeSlots_.Return(slot);
  job->Complete(0);
}

}  // namespace vrm
