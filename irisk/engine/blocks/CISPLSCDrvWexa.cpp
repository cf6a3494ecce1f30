// The lens-shading stage.

#include "irisk/engine/blocks/CISPLSCDrvWexa.h"

#include "irisk/engine/blocks/register_write.h"

namespace irisk {

namespace {

constexpr uint32_t kBypass = 0;
constexpr uint32_t kRegionStart = 3;
constexpr uint32_t kRegionEnd = 4;
constexpr uint32_t kFirstPixel = 5;
constexpr uint32_t kIntervalH = 6;
constexpr uint32_t kIntervalV = 7;
constexpr uint32_t kSpacing = 8;
constexpr uint32_t kOffsetH = 9;
constexpr uint32_t kOffsetV = 10;
constexpr uint32_t kOffsetBits = 0x1FFFFFFF;

}  // namespace

CISPLSCDrvWexa::~CISPLSCDrvWexa() = default;

void CISPLSCDrvWexa::Enable(bool enable) {
  blocks::CSubBlock(block_, config_).Field(kBypass, base::Field{.shift = 0}, enable ? 0 : 1);
}

void CISPLSCDrvWexa::ConfigFirstPix(eFEFirstPixelType firstPixel) {
  blocks::CSubBlock(block_, config_).Set(kFirstPixel, firstPixel & 3);
}

void CISPLSCDrvWexa::RegionSet(uint16_t x0, uint16_t y0, uint16_t x1, uint16_t y1) {
  const blocks::CSubBlock b(block_, config_);
  b.Set(kRegionStart, blocks::RectBits(x0, y0));
  b.Set(kRegionEnd, blocks::RectBits(x1, y1));
}

void CISPLSCDrvWexa::RegionGet(sBTRect* region) {
  const blocks::CSubBlock b(block_, config_);
  *region = blocks::RegionOf(b.Word(kRegionStart), b.Word(kRegionEnd));
}

void CISPLSCDrvWexa::GridIntervalSet(uint32_t horizontal, uint32_t vertical) {
  const blocks::CSubBlock b(block_, config_);
  b.Set(kIntervalH, horizontal);
  b.Set(kIntervalV, vertical);
}

void CISPLSCDrvWexa::GridOffsetSet(uint32_t horizontal, uint32_t vertical) {
  const blocks::CSubBlock b(block_, config_);
  b.Set(kOffsetH, horizontal & kOffsetBits);
  b.Set(kOffsetV, vertical & kOffsetBits);
}

void CISPLSCDrvWexa::GridSpacingSet(uint16_t horizontal, uint16_t vertical) {
  blocks::CSubBlock(block_, config_).Set(kSpacing, (horizontal & 3u) | (vertical & 3u) << 16);
}

}  // namespace irisk
