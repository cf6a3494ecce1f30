// The engine's unique ids: a counter that hands out a new value under its lock. Register images
// version their sections, parts and tables with these ids, and copies skip what has an equal id.
// One exists while the engine does. Not for interrupt handlers.

#pragma once

#include <cstdint>

#include "vrm/core/CObject.h"
#include "vrm/pools/pooled.h"

namespace irisk {

class CIspUUId : public vrm::CObject {
 public:
  static inline CIspUUId* instance = nullptr;

  CIspUUId(const char* name, vrm::CObject* parent);
  ~CIspUUId() override;

  /// The next id; it never repeats while the counter has not wrapped.
  uint32_t Get();
  /// The first of `count` consecutive new ids, handed out under one hold of the lock.
  uint32_t Take(uint32_t count);

 private:
  uint32_t counter_ = 0;
  vrm::CPooledResource lock_;
};

}  // namespace irisk
