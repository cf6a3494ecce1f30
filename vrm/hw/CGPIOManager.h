// The scratch registers that the host can read and write.

#pragma once

#include "vrm/core/CObject.h"

namespace vrm {

class CGPIOManager : public CObject {
 public:
  static inline CGPIOManager* instance = nullptr;

  CGPIOManager(const char* name, CObject* parent, uint64_t registers)
      : CObject(name, parent), registers_(registers) {
    instance = this;
  }
  ~CGPIOManager() override { instance = nullptr; }

  virtual uint32_t Read(uint64_t index) = 0;
  virtual void Write(uint64_t index, uint64_t value) = 0;

  void Info() const override {
    CObject::Info();
    InfoPrint("  GPIO registers = %zu\n", registers_);
  }

 private:
  uint64_t registers_;
};

}  // namespace vrm
