// The generation-12 hue-map stage of the vision statistics block. Word 0 holds the source size,
// word 11 the enable and mode, words 12-35 the parameters and the motion-compensation constants.

#pragma once

#include "irisk/engine/blocks/CISPHueMapDrv.h"

namespace irisk {

class CISPHueMapDrvWexa : public CISPHueMapDrv {
 public:
  using CISPHueMapDrv::CISPHueMapDrv;
  ~CISPHueMapDrvWexa() override;

  /// Writes nothing.
  int Reset() override { return 0; }
  /// Bit 0 of word 11, not inverted.
  void Enable(bool enable) override;
  void SetSrcSize(uint32_t width, uint32_t height) override;
  /// `x` a scale, `v` three weights, `p1` and `p2` two parameters, `mode` 2 bits.
  void Config(float x, float* v, int p1, int p2, int mode) override;
  void MCConfig(bool on) override;
};

}  // namespace irisk
