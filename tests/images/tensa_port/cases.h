// What the tests of tensa's porting layer select, and what its image reports.
#pragma once

#include <cstdint>

namespace tensa_port {

enum Case : uint32_t {
  kQueues,
  kSemaphores,
  kMutexes,
  kWorkTasks,
  kTaskManager,  // the TD and TM drivers against the engine's model
  kDescriptors,  // the TD driver's parsing and generation
  kTunables,
  kEngineLoop,   // requests of several jobs and priorities through the execution loop
  kHungRequest,  // the host makes the first list hang
  kProfile,
  kBuilders,  // a program built from single descriptors runs, and two of them link
  kSwEngine,  // the software engine's master, its jobs and workers
};

}  // namespace tensa_port
