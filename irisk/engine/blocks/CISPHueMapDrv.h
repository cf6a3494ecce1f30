// The base of the hue-map stage of the vision statistics block: a sub-block written through a
// pointer into the register shadow (see register_write.h). The base sets nothing itself.

#pragma once

#include <cstdint>

#include "vrm/core/CObject.h"

namespace irisk {

class CIspHWRegConfigWexa;

class CISPHueMapDrv : public vrm::CObject {
 public:
  /// With `config`, the shadow that `block` points into, every write widens its write window.
  CISPHueMapDrv(const char* name, vrm::CObject* parent, uint32_t* block,
                CIspHWRegConfigWexa* config = nullptr)
      : CObject(name, parent), block_(block), config_(config) {}
  ~CISPHueMapDrv() override = 0;

  virtual int Reset() = 0;
  virtual void Enable(bool enable) = 0;
  virtual void SetSrcSize(uint32_t, uint32_t) {}
  virtual void Config(float, float*, int, int, int) {}
  virtual void MCConfig(bool) {}

  uint32_t* Block() const { return block_; }

 protected:
  uint32_t* block_;
  CIspHWRegConfigWexa* config_;
};

}  // namespace irisk
