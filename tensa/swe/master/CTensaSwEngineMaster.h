// The software engine: operations of a program that run on this processor instead of the engine.
// The master owns a fixed set of worker tasks and a pool of 128 jobs. A requester takes a free job,
// fills in its configuration and posts it to a worker; when the worker has run it (or could not
// take it), the job goes back to the pool and the requester's completion function is called.
#pragma once

#include <cstdint>

#include "tensa/debug/CProfileUtility.h"
#include "tensa/swe/reduce.h"
#include "vrm/containers/CFifo.h"
#include "vrm/core/CHeapArray.h"
#include "vrm/io/CJobTask.h"
#include "vrm/pools/pooled.h"

namespace tensa {

class CTensaSwEngineJob : public vrm::CJob {
 public:
  static constexpr uint32_t kMaxTensors = 32;
  enum eKind : uint32_t { kNone = 0, kReduce = 1, kKinds = 2 };
  /// Status 0 when the operation ran, -1 when no worker could take the job or the operation
  /// refused its request.
  using Completion = void (*)(int status, void* requester, uint64_t user1, uint64_t user2);

  struct Config {
    uint32_t jobId;  // the job's index in the master's pool
    void* requester;
    Completion completion;  // optional
    uint64_t user1;
    uint64_t user2;
    uint32_t kind;  // eKind
    /// For a reduce, an swe::sReduceParams.
    const void* params;
    uint32_t numTensors;
    CPemvoTensor tensors[kMaxTensors];  // a reduce's input, then its output
  };

  CTensaSwEngineJob(const char* name, vrm::CObject* parent, Callback callback, void* data,
                    uint64_t index);

  /// Runs the operation of its kind; a job of no operation does nothing.
  void Processor() override;

  Config config{};
  /// What the operation answered: 0, or -1 when it refused the request.
  int result = 0;
};

namespace swe {
/// The reduce of a job: its parameters and its two tensors, timed by the master's profiler.
struct OpReduce {
  static int Compute(const CTensaSwEngineJob::Config& config);
};
}  // namespace swe

/// The operations by kind; entry 0 is none.
struct OpComputeKernelMap {
  using Kernel = int (*)(const CTensaSwEngineJob::Config& config);
  static const Kernel kernels[CTensaSwEngineJob::kKinds];
};

class CTensaSwEngineMaster : public vrm::CObject {
 public:
  static constexpr uint32_t kMaxWorkers = 8;
  static constexpr uint32_t kJobs = 128;
  static constexpr int kWorkerPriority = 60;
  static constexpr int kWorkerPriorityStep = 4;
  static constexpr uint64_t kWorkerStack = 0x4000;
  enum eProfileNode : uint32_t { kNodeStart, kNodeOuterLoop, kNodeInnerLoop, kNodes };

  struct Config {
    uint32_t numWorkers;
    uint64_t pipeDepth;
    uint64_t jobSlots;
  };

  static inline CTensaSwEngineMaster* pInstance_ = nullptr;

  /// The controller makes the one master with 8 workers, pipes of 8 and 8 slots each.
  CTensaSwEngineMaster(const char* name, vrm::CObject* parent, const Config& cfg);
  ~CTensaSwEngineMaster() override;

  /// The master's profiler; a stop without a master.
  static CProfileUtility* Profiler();

  /// A free job with its id set and the rest of its configuration cleared; null when all are out.
  CTensaSwEngineJob* Acquire();
  /// Posts a job to a worker; -1 for a bad job or worker, or a full pipe, and the job stays the
  /// requester's.
  int Submit(CTensaSwEngineJob* job, uint32_t worker);
  /// Gives back a job that is not to be submitted.
  void Release(CTensaSwEngineJob* job);

  uint64_t FreeJobs() const { return pool_.Count(); }
  uint32_t Workers() const { return cfg_.numWorkers; }

 private:
  static void JobDone(void* data, vrm::CJob* job, uint64_t index, int status);
  bool PoolReturn(uint64_t index);

  Config cfg_;
  vrm::CHeapArray<vrm::CJobTask*> workers_;
  vrm::CHeapArray<CTensaSwEngineJob*> jobs_;
  vrm::CIndexPool pool_;
  vrm::CPooledResource poolLock_;
  CProfileUtility* profiler_ = nullptr;
};

}  // namespace tensa
