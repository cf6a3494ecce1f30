// The AF-tile operations of a front-end statistics block driver: what the dense AF tile grid
// programs. The block driver of each statistics pipe provides them; they write the selected
// register bank and never block.
#pragma once

#include <cstdint>

namespace irisk {

/// Which outputs each AF tile delivers.
enum eAFTileOutSelMode : uint32_t {
  kAFTileOutSelAll = 0,  // every output word
};

class CAFTileDriver {
 public:
  /// The region the tiles cover, statistics pixels, end exclusive.
  virtual void AFTileRegisonSet(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) = 0;
  /// One tile's height and width.
  virtual void AFTileIntervalSet(uint16_t height, uint16_t width) = 0;
  virtual void AFTileOutSelectSet(eAFTileOutSelMode mode) = 0;
  /// The integral outputs of `mode` when `enable` is set, none otherwise.
  virtual void AFTileIntegralModeSet(eAFTileOutSelMode mode, bool enable) = 0;

 protected:
  ~CAFTileDriver() = default;
};

}  // namespace irisk
