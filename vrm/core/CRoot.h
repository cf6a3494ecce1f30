// "ROOT", the parent of an image's own top-level objects.

#pragma once

#include "vrm/core/CObject.h"

namespace vrm {

class CRoot : public CObject {
 public:
  static inline CRoot* instance = nullptr;

  /// Creates the root on first use, which is during start-up: there is no lock.
  static CRoot* Instance() { return instance != nullptr ? instance : (instance = new CRoot); }

  ~CRoot() override { instance = nullptr; }

 private:
  CRoot() : CObject("ROOT", nullptr) {}
};

}  // namespace vrm
