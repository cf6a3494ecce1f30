// A token that the two ends of the channels share.

#pragma once

#include "vrm/core/CObject.h"
#include "vrm/pools/pooled.h"

namespace vrm {

class CIPSynchro : public CObject {
 public:
  static inline CIPSynchro* instance = nullptr;

  CIPSynchro(const char* name, CObject* parent, bool available) : CObject(name, parent) {
    if (available) {
      semaphore_.Signal();
    }
    instance = this;
  }
  /// Waits for the token.
  ~CIPSynchro() override {
    instance = nullptr;
    semaphore_.Wait();
  }

  virtual void TokenGet() = 0;
  virtual void TokenGive() = 0;

  void Info() const override {
    CObject::Info();
    InfoPrint("  semaphore = %#08x\n", static_cast<unsigned>(semaphore_.Id()));
  }

 protected:
  CPooledSemaphore semaphore_;
};

}  // namespace vrm
