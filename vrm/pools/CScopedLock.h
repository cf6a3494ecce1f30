// Holds a resource for a scope. May nest on one task.

#pragma once

#include "vrm/log/report.h"
#include "vrm/port/kernel.h"

namespace vrm {

class CScopedLock {
 public:
  explicit CScopedLock(Resource lock) : lock_(lock) {
    VRM_ASSERT_TEXT(lock != 0, "lock != nullptr");
    os::ResourceLock(lock_);
  }
  ~CScopedLock() { os::ResourceUnlock(lock_); }
  CScopedLock(const CScopedLock&) = delete;
  CScopedLock& operator=(const CScopedLock&) = delete;

 private:
  Resource lock_;
};

}  // namespace vrm
