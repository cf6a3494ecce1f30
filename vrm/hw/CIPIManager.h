// The doorbells between this processor and the host.

#pragma once

#include "vrm/core/CObject.h"

namespace vrm {

class CIPIManager : public CObject {
 public:
  static inline CIPIManager* instance = nullptr;

  CIPIManager(const char* name, CObject* parent) : CObject(name, parent) { instance = this; }
  ~CIPIManager() override { instance = nullptr; }

  /// Rings the other side.
  virtual void Set(uint32_t doorbell) = 0;
  /// Acknowledges the other side's ring.
  virtual void Clear(uint32_t doorbell) = 0;
  virtual uint32_t Pending(uint32_t doorbell) = 0;
};

}  // namespace vrm
