// The base of the hue-map stage of the vision statistics block: a sub-block written through a
// pointer into the register shadow (see register_write.h). The base sets nothing itself.

#pragma once

#include <cstdint>

#include "vrm/core/CObject.h"

namespace irisk {

class CISPHueMapDrv : public vrm::CObject {
 public:
  CISPHueMapDrv(const char* name, vrm::CObject* parent, uint32_t* block)
      : CObject(name, parent), block_(block) {}
  ~CISPHueMapDrv() override = 0;

  virtual int Reset() = 0;
  virtual void Enable(bool enable) = 0;
  virtual void SetSrcSize(uint32_t, uint32_t) {}
  virtual void Config(float, float*, int, int, int) {}
  virtual void MCConfig(bool) {}

  uint32_t* Block() const { return block_; }

 protected:
  uint32_t* block_;
};

}  // namespace irisk
