// The PSB configuration: window unit 8, which counts the near pixels of each frame for the
// near-object test, over the whole image. The last step of every ordinary build and of the
// target-camera update; presets without the unit leave it as it is.

#include "irisk/depth/RegsUpdate.h"

namespace irisk {

namespace {

constexpr uint32_t kPsbUnit = drusa::kWindowUnit0 + 8 * drusa::kWindowUnitStride;

}  // namespace

int RegsUpdateImpl::ProducePsbConfig() {
  if (config_ == nullptr || config_->psbEnable == 0) {
    return 0;
  }
  drusaRegs_t& regs = *working_;
  DrusaWrite(regs, {kPsbUnit, 0, 1}, 1);
  DrusaWrite(regs, {kPsbUnit, 8, 3}, 4);
  // Both groups start at the origin and keep their end.
  DrusaWrite(regs, {kPsbUnit + 0x10, 0, 16}, 0);
  DrusaWrite(regs, {kPsbUnit + 0x20, 0, 16}, 0);
  regs.At(kPsbUnit + 0x30) = 0x3FC00000;
  return 0;
}

}  // namespace irisk
