// The generation-12 gain, offset and clip stage: black level, white-balance gains and the like in
// the statistics, raw, colour and raw-scaler blocks. Words from the block's first register: 0 the
// bypass, 3 and 4 the region, 5 + c the gain and gain shift of channel c, 9 + c and 13 + c its two
// offsets, 17 + c and 21 + c its two clips, 25 + c and 29 + c the hardware's pixel counts.

#pragma once

#include "irisk/engine/blocks/CISPGOCDrv.h"

namespace irisk {

class CISPGOCDrvWexa : public CISPGOCDrv {
 public:
  using CISPGOCDrv::CISPGOCDrv;
  ~CISPGOCDrvWexa() override;

  void Enable(bool enable) override;
  /// Keeps bits 13-15 and 29-31 of the two words.
  void RegionSet(uint16_t x0, uint16_t y0, uint16_t x1, uint16_t y1) override;
  void RegionGet(sBTRect* region) override;
  /// The gain as the whole word.
  void GainSet(eColorChannel channel, uint16_t gain) override;
  /// Bits 20-22 of the gain word.
  void GainShiftSet(eColorChannel channel, uint16_t shift) override;
  void GainGet(uint16_t gains[kChannels]) override;
  /// Both offsets as whole words of 17 bits.
  void OffsetsSet(eColorChannel channel, uint32_t first, uint32_t second) override;
  /// The low clip in 17 bits, the high in 16; the low clip reads back sign-extended.
  void ClipsSet(eColorChannel channel, uint32_t low, uint32_t high) override;
  void ClipsGet(eColorChannel channel, uint32_t& low, uint32_t& high) override;
  uint32_t GetLowCount(eColorChannel channel) override;
  uint32_t GetHighCount(eColorChannel channel) override;
};

}  // namespace irisk
