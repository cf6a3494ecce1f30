// The generation-12 gain-offset-clip block: per colour channel a gain, two offsets and two clips,
// over a region, with counters of the pixels clipped low and high. The statistics pipes carry
// three of them (black level, inverse black level, the focus path's inverse black level), and the
// focus front one as its level stage.
#pragma once

#include <cstdint>

#include "base/registers.h"
#include "irisk/drivers/frontend/CBankedBlock.h"

namespace irisk {

/// The region packing of the gain-offset-clip and lens-shading blocks: x in bits 2-12, y / 4 in
/// bits 18-28; both are multiples of 4.
namespace goc_region {
inline constexpr uint32_t kXMask = 0x1FFC;
inline constexpr base::Field kY4{.shift = 18, .width = 11};
inline constexpr base::Field kX{.shift = 0, .width = 13};
inline constexpr base::Field kY{.shift = 16, .width = 13};
/// Bits that a gain block's region words keep.
inline constexpr uint32_t kKept = 0xE000E000;

constexpr uint32_t Pack(uint32_t x, uint32_t y) { return (x & kXMask) | kY4(y / 4); }
/// x, y, width and height from the start and end words.
sBTRect Unpack(uint32_t start, uint32_t end);
}  // namespace goc_region

class CGOCDrvWexa : public CGOCDrv {
 public:
  static constexpr uint32_t kChannels = 4;

  using CGOCDrv::CGOCDrv;

  int Enable(bool enable) override;
  /// Start and end corners.
  int RegionSet(uint16_t x0, uint16_t y0, uint16_t x1, uint16_t y1) override;
  int RegionGet(sBTRect* region) override;
  // A channel beyond 3 names no register: these write nothing and return -1 (the counters 0).
  int GainSet(eColorChannel channel, uint16_t gain) override;
  int OffsetsSet(eColorChannel channel, uint32_t first, uint32_t second) override;
  int ClipsSet(eColorChannel channel, uint32_t first, uint32_t second) override;
  uint32_t GetLowCount(eColorChannel channel) override;
  uint32_t GetHighCount(eColorChannel channel) override;

 private:
  base::RegisterBlock Registers() const { return base::RegisterBlock(registerBase_); }
};

}  // namespace irisk
