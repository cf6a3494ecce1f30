/*
 * Counts up from 0 under a pooled lock. The newest object publishes itself as the instance, and a
 * destructor clears that pointer only if it is still its own.
 */
#include "irisk/engine/CIspUUId.h"

#include "vrm/pools/CScopedLock.h"

namespace irisk {

CIspUUId::CIspUUId(const char* name, vrm::CObject* parent) : vrm::CObject(name, parent) {
  instance = this;
}

CIspUUId::~CIspUUId() {
  if (instance == this) {
    instance = nullptr;
  }
}

uint32_t CIspUUId::Get() {
  vrm::CScopedLock hold(lock_);
  return counter_++;
}

uint32_t CIspUUId::Take(uint32_t count) {
  vrm::CScopedLock hold(lock_);
  const uint32_t first = counter_;
  counter_ += count;
  return first;
}

}  // namespace irisk
