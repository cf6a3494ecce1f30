// The base of a gain, offset and clip stage: a sub-block inside a larger block, written through a
// pointer into the register shadow (see register_write.h). Per-channel operations take the Bayer
// channel 0-3.

#pragma once

#include <cstdint>

#include "irisk/abi/rect.h"
#include "irisk/bases/frontend_types.h"
#include "vrm/core/CObject.h"

namespace irisk {

class CIspHWRegConfigWexa;

class CISPGOCDrv : public vrm::CObject {
 public:
  static constexpr uint32_t kChannels = 4;

  /// With `config`, the shadow that `block` points into, every write widens its write window.
  CISPGOCDrv(const char* name, vrm::CObject* parent, uint32_t* block,
             CIspHWRegConfigWexa* config = nullptr)
      : CObject(name, parent), block_(block), config_(config) {}
  ~CISPGOCDrv() override = 0;

  /// Clears the bypass bit when enabled.
  virtual void Enable(bool enable) = 0;
  virtual void RegionSet(uint16_t x0, uint16_t y0, uint16_t x1, uint16_t y1) = 0;
  /// {x0, y0, x1 - x0, y1 - y0}.
  virtual void RegionGet(sBTRect* region) = 0;
  virtual void GainSet(eColorChannel channel, uint16_t gain) = 0;
  virtual void GainShiftSet(eColorChannel channel, uint16_t shift) = 0;
  /// The four channels' gains.
  virtual void GainGet(uint16_t gains[kChannels]) = 0;
  virtual void OffsetsSet(eColorChannel channel, uint32_t first, uint32_t second) = 0;
  /// A signed 17-bit low clip and an unsigned 16-bit high clip.
  virtual void ClipsSet(eColorChannel channel, uint32_t low, uint32_t high) = 0;
  virtual void ClipsGet(eColorChannel channel, uint32_t& low, uint32_t& high) = 0;
  /// Pixels below the low limit and above the high limit, as the hardware counted them.
  virtual uint32_t GetLowCount(eColorChannel channel) = 0;
  virtual uint32_t GetHighCount(eColorChannel channel) = 0;

  uint32_t* Block() const { return block_; }

 protected:
  uint32_t* block_;
  CIspHWRegConfigWexa* config_;
};

}  // namespace irisk
