#include "irisk/drivers/frontend/CGOCDrvWexa.h"

namespace irisk {
namespace {

namespace goc {
constexpr base::Register32 kControl{0x00};
constexpr base::Field kBypass{.shift = 0};
constexpr base::Register32 kRegionStart{0x0C};
constexpr base::Register32 kRegionEnd{0x10};
constexpr base::Register32 kGain{0x14};
constexpr base::Register32 kFirstOffset{0x24};
constexpr base::Register32 kSecondOffset{0x34};
constexpr base::Register32 kFirstClip{0x44};
constexpr base::Register32 kSecondClip{0x54};
constexpr base::Register32 kLowCount{0x64};
constexpr base::Register32 kHighCount{0x74};
constexpr uint32_t kSeventeenBits = 0x1FFFF;
constexpr uint32_t kSixteenBits = 0xFFFF;
constexpr uint32_t kCountBits = 0x3FFFFF;
}  // namespace goc

}  // namespace

sBTRect goc_region::Unpack(uint32_t start, uint32_t end) {
  const uint32_t x = kX.Get(start);
  const uint32_t y = kY.Get(start);
  return {x, y, kX.Get(end) - x, kY.Get(end) - y};
}

int CGOCDrvWexa::Enable(bool enable) {
  Registers().Update(goc::kControl, goc::kBypass, !enable);
  return 0;
}

int CGOCDrvWexa::RegionSet(uint16_t x0, uint16_t y0, uint16_t x1, uint16_t y1) {
  const base::RegisterBlock registers = Registers();
  registers.Modify(goc::kRegionStart, ~goc_region::kKept, goc_region::Pack(x0, y0));
  registers.Modify(goc::kRegionEnd, ~goc_region::kKept, goc_region::Pack(x1, y1));
  return 0;
}

int CGOCDrvWexa::RegionGet(sBTRect* region) {
  *region =
      goc_region::Unpack(Registers().Read(goc::kRegionStart), Registers().Read(goc::kRegionEnd));
  return 0;
}

int CGOCDrvWexa::GainSet(eColorChannel channel, uint16_t gain) {
  if (channel >= kChannels) {
    return -1;
  }
  Registers().Write(goc::kGain[channel], gain);
  return 0;
}

int CGOCDrvWexa::OffsetsSet(eColorChannel channel, uint32_t first, uint32_t second) {
  if (channel >= kChannels) {
    return -1;
  }
  Registers().Write(goc::kFirstOffset[channel], first & goc::kSeventeenBits);
  Registers().Write(goc::kSecondOffset[channel], second & goc::kSeventeenBits);
  return 0;
}

int CGOCDrvWexa::ClipsSet(eColorChannel channel, uint32_t first, uint32_t second) {
  if (channel >= kChannels) {
    return -1;
  }
  Registers().Write(goc::kFirstClip[channel], first & goc::kSeventeenBits);
  Registers().Write(goc::kSecondClip[channel], second & goc::kSixteenBits);
  return 0;
}

uint32_t CGOCDrvWexa::GetLowCount(eColorChannel channel) {
  return channel < kChannels ? Registers().Read(goc::kLowCount[channel]) & goc::kCountBits : 0;
}

uint32_t CGOCDrvWexa::GetHighCount(eColorChannel channel) {
  return channel < kChannels ? Registers().Read(goc::kHighCount[channel]) & goc::kCountBits : 0;
}

}  // namespace irisk
