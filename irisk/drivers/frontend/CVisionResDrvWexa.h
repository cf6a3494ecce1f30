// A resizer of the generation-12 vision statistics block: a crop of its source scaled to an output
// size, with 1/8-pixel start offsets and 16.16 steps.
#pragma once

#include <cstdint>

#include "base/registers.h"
#include "irisk/bases/CDeviceDriver.h"

namespace irisk {

class CVisionResDrvWexa : public CDeviceDriver {
 public:
  CVisionResDrvWexa(const char* name, vrm::CObject* parent, uint64_t bank0Base, uint64_t bank1Base)
      : CDeviceDriver(name, parent, bank0Base, bank1Base) {}

  int Reset() override { return 0; }
  int Standby(bool) override { return 0; }

  virtual int Enable(bool enable);
  /// 1 in a direction where the output is larger than the source.
  virtual int SetResMode(bool first, bool second);
  virtual int SetSrcSize(uint32_t width, uint16_t height);
  /// The crop (x, y, width, height) of the source scaled to the output size. Single precision,
  /// rounded half away from zero; a zero size gives saturated steps rather than a fault.
  virtual int SetupRes(float x, float y, float width, float height, uint32_t outWidth,
                       uint32_t outHeight);
  /// The same registers from their values.
  virtual int SetupRes(uint32_t startX, uint32_t startY, uint32_t scaleX, uint32_t scaleY,
                       uint32_t inverseX, uint32_t inverseY, uint32_t outWidth, uint32_t outHeight);

 private:
  base::RegisterBlock Registers() const { return base::RegisterBlock(registerBase_); }
};

}  // namespace irisk
