// The gain, offset and clip stage.

#include "irisk/engine/blocks/CISPGOCDrvWexa.h"

#include "base/bits.h"
#include "irisk/engine/blocks/register_write.h"
#include "vrm/log/report.h"

namespace irisk {

namespace {

constexpr uint32_t kBypass = 0;
constexpr uint32_t kRegionStart = 3;
constexpr uint32_t kRegionEnd = 4;
constexpr uint32_t kGain = 5;
constexpr uint32_t kFirstOffset = 9;
constexpr uint32_t kSecondOffset = 13;
constexpr uint32_t kFirstClip = 17;
constexpr uint32_t kSecondClip = 21;
constexpr uint32_t kLowCount = 25;
constexpr uint32_t kHighCount = 29;
constexpr base::Field kGainShift{.shift = 20, .width = 3};
constexpr uint32_t kSeventeenBits = 0x1FFFF;
constexpr uint32_t kCountBits = 0x3FFFFF;

/// The channel's index, or nothing for a channel the stage does not have.
bool ChannelValid(const vrm::CObject& owner, eColorChannel channel) {
  if (channel < CISPGOCDrv::kChannels) {
    return true;
  }
  VRM_ERROR_AT(owner.DbgLevel(), "%s: no colour channel %u", owner.Name(), channel);
  return false;
}

}  // namespace

CISPGOCDrvWexa::~CISPGOCDrvWexa() = default;

void CISPGOCDrvWexa::Enable(bool enable) {
  blocks::CSubBlock(block_, config_).Field(kBypass, base::Field{.shift = 0}, enable ? 0 : 1);
}

void CISPGOCDrvWexa::RegionSet(uint16_t x0, uint16_t y0, uint16_t x1, uint16_t y1) {
  const blocks::CSubBlock b(block_, config_);
  b.Modify(kRegionStart, blocks::kRectKeep, blocks::RectBits(x0, y0));
  b.Modify(kRegionEnd, blocks::kRectKeep, blocks::RectBits(x1, y1));
}

void CISPGOCDrvWexa::RegionGet(sBTRect* region) {
  const blocks::CSubBlock b(block_, config_);
  *region = blocks::RegionOf(b.Word(kRegionStart), b.Word(kRegionEnd));
}

void CISPGOCDrvWexa::GainSet(eColorChannel channel, uint16_t gain) {
  if (ChannelValid(*this, channel)) {
    blocks::CSubBlock(block_, config_).Set(kGain + channel, gain);
  }
}

void CISPGOCDrvWexa::GainShiftSet(eColorChannel channel, uint16_t shift) {
  if (ChannelValid(*this, channel)) {
    blocks::CSubBlock(block_, config_).Field(kGain + channel, kGainShift, shift);
  }
}

void CISPGOCDrvWexa::GainGet(uint16_t gains[kChannels]) {
  for (uint32_t c = 0; c < kChannels; ++c) {
    gains[c] = static_cast<uint16_t>(blocks::CSubBlock(block_, config_).Word(kGain + c));
  }
}

void CISPGOCDrvWexa::OffsetsSet(eColorChannel channel, uint32_t first, uint32_t second) {
  if (ChannelValid(*this, channel)) {
    const blocks::CSubBlock b(block_, config_);
    b.Set(kFirstOffset + channel, first & kSeventeenBits);
    b.Set(kSecondOffset + channel, second & kSeventeenBits);
  }
}

void CISPGOCDrvWexa::ClipsSet(eColorChannel channel, uint32_t low, uint32_t high) {
  if (ChannelValid(*this, channel)) {
    const blocks::CSubBlock b(block_, config_);
    b.Set(kFirstClip + channel, low & kSeventeenBits);
    b.Set(kSecondClip + channel, high & 0xFFFF);
  }
}

void CISPGOCDrvWexa::ClipsGet(eColorChannel channel, uint32_t& low, uint32_t& high) {
  if (ChannelValid(*this, channel)) {
    const blocks::CSubBlock b(block_, config_);
    low =
        static_cast<uint32_t>(base::SignExtend(b.Word(kFirstClip + channel) & kSeventeenBits, 17));
    high = b.Word(kSecondClip + channel) & 0xFFFF;
  }
}

uint32_t CISPGOCDrvWexa::GetLowCount(eColorChannel channel) {
  return ChannelValid(*this, channel)
             ? blocks::CSubBlock(block_, config_).Word(kLowCount + channel) & kCountBits
             : 0;
}

uint32_t CISPGOCDrvWexa::GetHighCount(eColorChannel channel) {
  return ChannelValid(*this, channel)
             ? blocks::CSubBlock(block_, config_).Word(kHighCount + channel) & kCountBits
             : 0;
}

}  // namespace irisk
