// A worker task of one stream: it runs the jobs that are sent to it, one at a time, at a priority
// below the controller's, so that long work leaves the controller free for the host.

#pragma once

#include <cstdint>

#include "vrm/io/CFilter.h"
#include "vrm/pools/pooled.h"

namespace irisk {

class CParallelTaskProc : public vrm::CFilter {
 public:
  static constexpr int32_t kCmdJob = 0;
  static constexpr uint64_t kStackSize = 1024;

  /// A job: a function and its two words.
  struct sJob {
    void (*function)(uint64_t first, uint64_t second);
    uint64_t first;
    uint64_t second;
  };

  /// Spawns the task.
  CParallelTaskProc(const char* name, vrm::CObject* parent, int priority);
  ~CParallelTaskProc() override;

  /// Runs the job on the worker and waits until it is done.
  int Run(const sJob& job) { return CmdSend(kCmdJob, job, vrm::kForever); }

  void Info() const override;

 protected:
  int CmdProcessor(uint64_t type, uint64_t length, uint64_t room, void* arguments) override;

 private:
  vrm::CPooledResource lock_;
  bool busy_ = false;
};

}  // namespace irisk
