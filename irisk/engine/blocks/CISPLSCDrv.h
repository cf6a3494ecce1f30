// The base of a lens-shading stage: a sub-block inside a larger block, written through a pointer
// into the register shadow (see register_write.h).

#pragma once

#include <cstdint>

#include "irisk/abi/rect.h"
#include "irisk/bases/frontend_types.h"
#include "vrm/core/CObject.h"

namespace irisk {

class CIspHWRegConfigWexa;

class CISPLSCDrv : public vrm::CObject {
 public:
  /// With `config`, the shadow that `block` points into, every write widens its write window.
  CISPLSCDrv(const char* name, vrm::CObject* parent, uint32_t* block,
             CIspHWRegConfigWexa* config = nullptr)
      : CObject(name, parent), block_(block), config_(config) {}
  ~CISPLSCDrv() override = 0;

  /// Describes nothing in this block.
  virtual void DMAInfo() {}
  /// Clears the bypass bit when enabled.
  virtual void Enable(bool enable) = 0;
  virtual void ConfigFirstPix(eFEFirstPixelType firstPixel) = 0;
  virtual void RegionSet(uint16_t x0, uint16_t y0, uint16_t x1, uint16_t y1) = 0;
  virtual void RegionGet(sBTRect* region) = 0;
  virtual void GridIntervalSet(uint32_t horizontal, uint32_t vertical) = 0;
  virtual void GridAccessSet() = 0;
  virtual void GridOffsetSet(uint32_t horizontal, uint32_t vertical) = 0;
  virtual void GridSpacingSet(uint16_t horizontal, uint16_t vertical) = 0;
  virtual void LSCTableSet() = 0;
  virtual void ConfigPixelFormat() = 0;

  uint32_t* Block() const { return block_; }

 protected:
  uint32_t* block_;
  CIspHWRegConfigWexa* config_;
};

}  // namespace irisk
