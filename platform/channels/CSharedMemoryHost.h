// The host's end of "SHAREDMALLOC" in an image that has no host: a task that serves the requests
// from the pool of "vrm/channel/sm.h".

#pragma once

#include "vrm/channel/CChannelManager.h"

namespace vrm {

class CSharedMemoryHost : public CObject {
 public:
  static inline CSharedMemoryHost* instance = nullptr;

  /// Starts the task and waits until it listens. The flag has no effect.
  CSharedMemoryHost(const char* name, CObject* parent, int priority, bool flag,
                    CChannelManager* manager, uint64_t index);
  ~CSharedMemoryHost() override;

 private:
  static constexpr size_t kStackSize = 1024;

  static void Signal(void* semaphore) { SemaphoreCallback(semaphore); }
  void Run();

  CChannelManager* manager_;
  uint64_t index_;
  CPooledSemaphore startGate_;
  CPooledSemaphore die_;  // also tells the constructor that the task runs
  Task task_;
};

}  // namespace vrm
