// What the tests of tensa's porting layer select, and what its image reports.
#pragma once

#include <cstdint>

namespace tensa_port {

enum Case : uint32_t {
  kQueues,
  kSemaphores,
  kMutexes,
  kWorkTasks,
};

}  // namespace tensa_port
