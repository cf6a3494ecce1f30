// A worker task that runs the jobs posted to it, one after another.

#pragma once

#include "vrm/containers/CFifo.h"
#include "vrm/io/CFilter.h"

namespace vrm {

class CJob : public CObject {
 public:
  /// The status is 0 when the job has run, and -1 when it has not.
  using Callback = void (*)(void* data, CJob* job, uint64_t index, int status);

  CJob(const char* name, CObject* parent, Callback callback, void* data, uint64_t index)
      : CObject(name, parent), callback_(callback), data_(data), index_(index) {}

  virtual void Processor() = 0;
  virtual void Complete(int status) { callback_(data_, this, index_, status); }
  uint64_t Index() const { return index_; }

 private:
  Callback callback_;
  void* data_;
  uint64_t index_;
};

class CJobTask : public CFilter {
 public:
  /// The task is set up but stopped: Start it before posting.
  CJobTask(const char* name, CObject* parent, int priority, int pipeDepth, uint64_t jobSlots,
           uint64_t stackSize);
  ~CJobTask() override;

  /// -1, and no completion, when the pipe had no room in time.
  int Post(CJob* job, int timeout = kForever);

 protected:
  virtual CJob* BeforeStartJob(CJob* job) { return job; }
  virtual CJob* AfterJobProcessed(CJob* job) { return job; }
  /// The payload is a pointer to the job.
  void DataProcessor(uint64_t input, uint64_t length, void* payload) override;

 private:
  enum eSlotState : uint32_t { kFree = 0, kRunning = 3 };
  struct sSlot {
    eSlotState state;
    CJob* job;
  };

  CPipe* pipe_;
  CIndexPool freeSlots_;
  CHeapArray<sSlot> slots_;
};

}  // namespace vrm
