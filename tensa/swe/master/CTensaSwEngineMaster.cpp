/*
 * Runs reduce operations on worker tasks and reports each outcome to its requester. A job from
 * Acquire is configured and goes through Submit to a worker, where Processor leaves the
 * operation's answer in the job. JobDone combines that answer with the worker's status, returns
 * the index to the pool and calls the completion. Requesters and finishing jobs share the pool, so
 * its Get and Return run under one lock. The master must exist before a reduce runs, because the
 * reduce finds its profiler through the single instance pointer.
 */
#include "tensa/swe/master/CTensaSwEngineMaster.h"

#include <cstdio>
#include <cstring>

#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"
#include "vrm/pools/CScopedLock.h"

namespace tensa {

namespace {

constexpr const char* kProfileNodes[CTensaSwEngineMaster::kNodes] = {"amaxStart", "amaxOutloop",
                                                                     "amaxInnerloop"};

/// The reduce's phases, marked on the master's profiler: its nodes are the reduce's, in order.
class MasterProfile final : public swe::ReduceProfile {
 public:
  explicit MasterProfile(CProfileUtility* profiler) : profiler_(profiler) {}
  void Start(eNode node) override { profiler_->startNode(node); }
  void Stop(eNode node) override { profiler_->stopNode(node); }

 private:
  CProfileUtility* profiler_;
};

// MasterProfile hands a reduce node to the profiler unchanged, so both enumerations must number
// the phases alike; reordering one alone would book time under another phase's name.
static_assert(uint32_t{swe::ReduceProfile::kOperation} == CTensaSwEngineMaster::kNodeStart &&
              uint32_t{swe::ReduceProfile::kOutputWalk} == CTensaSwEngineMaster::kNodeOuterLoop &&
              uint32_t{swe::ReduceProfile::kLineScan} == CTensaSwEngineMaster::kNodeInnerLoop);

}  // namespace

int swe::OpReduce::Compute(const CTensaSwEngineJob::Config& config) {
  if (config.params == nullptr) {
    vrm::CLogger::Print("the reduce has no parameters\n");
    return -1;
  }
  swe::sReduceConfig reduce{};
  reduce.numTensors = config.numTensors;
  reduce.params = static_cast<const swe::sReduceParams*>(config.params);
  // Both slots are copied whatever numTensors says: the array always has them, and ReduceCompute
  // refuses any count but 2.
  reduce.tensors[0] = config.tensors[0];
  reduce.tensors[1] = config.tensors[1];
  MasterProfile profile(CTensaSwEngineMaster::Profiler());
  reduce.profile = &profile;
  return swe::ReduceCompute(reduce);
}

const OpComputeKernelMap::Kernel OpComputeKernelMap::kernels[CTensaSwEngineJob::kKinds] = {
    nullptr, swe::OpReduce::Compute};

CTensaSwEngineJob::CTensaSwEngineJob(const char* name, vrm::CObject* parent, Callback callback,
                                     void* data, uint64_t index)
    : CJob(name, parent, callback, data, index) {}

void CTensaSwEngineJob::Processor() {
  // Only kReduce reaches the table, so its null entry 0 is never called; any other kind gives 0.
  // The assignment also overwrites the answer left by the job's previous use, which Acquire does
  // not clear.
  result = config.kind == kReduce ? OpComputeKernelMap::kernels[kReduce](config) : 0;
}

CTensaSwEngineMaster::CTensaSwEngineMaster(const char* name, vrm::CObject* parent,
                                           const Config& cfg)
    : CObject(name, parent),
      cfg_(cfg),
      workers_(cfg.numWorkers <= kMaxWorkers ? cfg.numWorkers : 0),
      jobs_(kJobs),
      pool_(kJobs) {
  VRM_ASSERT_TEXT(cfg.numWorkers <= kMaxWorkers, "cfg.numWorkers <= (8)");
  VRM_ASSERT_TEXT(pInstance_ == nullptr, "!pInstance_");
  char label[24];
  for (uint32_t i = 0; i < cfg_.numWorkers; ++i) {
    std::snprintf(label, sizeof label, "worker%u", i);
    // Priorities rise with the index: worker 0 gets 60 and worker 7 gets 60 + 4 * 7 = 88.
    workers_[i] = new vrm::CJobTask(label, this, kWorkerPriority + kWorkerPriorityStep * int(i),
                                    static_cast<int>(cfg_.pipeDepth), cfg_.jobSlots, kWorkerStack);
    workers_[i]->Start();
  }
  for (uint32_t i = 0; i < kJobs; ++i) {
    std::snprintf(label, sizeof label, "job%u", i);
    jobs_[i] = new CTensaSwEngineJob(label, this, JobDone, this, i);
    VRM_ASSERT_TEXT(jobs_[i] != nullptr, "jobs[i]");
  }
  profiler_ = new CProfileUtility(kProfileNodes, kNodes);
  pInstance_ = this;
}

CTensaSwEngineMaster::~CTensaSwEngineMaster() {
  delete profiler_;
  profiler_ = nullptr;
  for (CTensaSwEngineJob*& job : jobs_) {
    delete job;
    job = nullptr;
  }
  for (vrm::CJobTask*& worker : workers_) {
    delete worker;
    worker = nullptr;
  }
  pInstance_ = nullptr;
}

CProfileUtility* CTensaSwEngineMaster::Profiler() {
  VRM_ASSERT_TEXT(pInstance_ != nullptr && pInstance_->profiler_ != nullptr,
                  "pInstance_ && pInstance_->profiler_");
  return pInstance_->profiler_;
}

CTensaSwEngineJob* CTensaSwEngineMaster::Acquire() {
  uint64_t index = vrm::CIndexPool::invalidIndex;
  {
    // The lock covers just the pool: once Get has handed out the index, the job belongs to this
    // caller alone and can be cleared unlocked.
    vrm::CScopedLock lock(poolLock_);
    index = pool_.Get();
  }
  if (index == vrm::CIndexPool::invalidIndex) {
    return nullptr;
  }
  CTensaSwEngineJob* job = jobs_[index];
  job->config = {};
  job->config.jobId = static_cast<uint32_t>(index);
  return job;
}

int CTensaSwEngineMaster::Submit(CTensaSwEngineJob* job, uint32_t worker) {
  // The index is tested before it serves as a subscript; the pointer comparison then rejects a job
  // of another master that has the same index.
  if (job == nullptr || job->Index() >= kJobs || jobs_[job->Index()] != job ||
      worker >= cfg_.numWorkers) {
    VRM_ERROR("a job of the master's to one of its workers");
    return -1;
  }
  return workers_[worker]->Post(job, 0);
}

void CTensaSwEngineMaster::Release(CTensaSwEngineJob* job) {
  if (job != nullptr) {
    PoolReturn(job->Index());
  }
}

bool CTensaSwEngineMaster::PoolReturn(uint64_t index) {
  vrm::CScopedLock lock(poolLock_);
  if (index >= kJobs || pool_.Return(index) != 0) {
    VRM_ERROR("the job goes back to the pool");
    return false;
  }
  return true;
}

void CTensaSwEngineMaster::JobDone(void* data, vrm::CJob* job, uint64_t index, int status) {
  auto* master = static_cast<CTensaSwEngineMaster*>(data);
  VRM_ASSERT_TEXT(master != nullptr && index < kJobs, "jobId < 128");
  auto* own = static_cast<CTensaSwEngineJob*>(job);
  // The configuration is the requester's again once the job is back: take what is needed first.
  const CTensaSwEngineJob::Config& config = own->config;
  const auto completion = config.completion;
  void* requester = config.requester;
  const uint64_t user1 = config.user1;
  const uint64_t user2 = config.user2;
  // Run means run to its end: an operation that refused its request says so too.
  const int outcome = status == 0 && own->result == 0 ? 0 : -1;
  // The job goes back before the completion runs, and the pool's lock is released again by then,
  // so a completion that calls Acquire may find a free job even if all 128 were out.
  if (!master->PoolReturn(index)) {
    return;
  }
  if (completion != nullptr) {
    // A job that no worker could take says so, rather than report a run.
    completion(outcome, requester, user1, user2);
  }
}

}  // namespace tensa
