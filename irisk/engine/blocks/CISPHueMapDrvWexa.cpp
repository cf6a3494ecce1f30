// The hue-map stage.

#include "irisk/engine/blocks/CISPHueMapDrvWexa.h"

#include "irisk/engine/blocks/register_write.h"

namespace irisk {

namespace {

constexpr uint32_t kSourceSize = 0;
constexpr uint32_t kControl = 11;
constexpr uint32_t kMotionControl = 12;
constexpr uint32_t kControl2 = 13;
constexpr uint32_t kParameter = 14;  // 14 and 15
constexpr uint32_t kInverse = 16;    // 16-18
constexpr uint32_t kWeight = 22;     // 22-24
constexpr uint32_t kScale = 25;
constexpr uint32_t kLow16 = 0xFFFF;

}  // namespace

CISPHueMapDrvWexa::~CISPHueMapDrvWexa() = default;

void CISPHueMapDrvWexa::Enable(bool enable) {
  blocks::CSubBlock(block_, config_).Field(kControl, base::Field{.shift = 0}, enable ? 1 : 0);
}

void CISPHueMapDrvWexa::SetSrcSize(uint32_t width, uint32_t height) {
  blocks::CSubBlock(block_, config_)
      .Modify(kSourceSize, blocks::kRectKeep, blocks::RectBits(width, height));
}

void CISPHueMapDrvWexa::Config(float x, float* v, int p1, int p2, int mode) {
  const blocks::CSubBlock b(block_, config_);
  // Bits 1 and 13 set, bits 3-4 the mode; bits 2, 5, 6, 9-12 and 16 cleared.
  b.Modify(kControl, ~0x13E7Eu, 0x2002u | (static_cast<uint32_t>(mode) & 3) << 3);
  b.Modify(kControl2, ~7u, 7u);
  b.Modify(kParameter, ~kLow16, static_cast<uint32_t>(p1) & kLow16);
  b.Modify(kParameter + 1, ~kLow16, static_cast<uint32_t>(p2) & kLow16);
  for (uint32_t k = 0; k < 3; ++k) {
    // A weight of 0 gives an infinite quotient, which saturates before its low bits are kept.
    b.Modify(kInverse + k, ~kLow16, blocks::RoundUnsignedLow16(1024.0 / static_cast<double>(v[k])));
    b.Modify(kWeight + k, ~kLow16, blocks::RoundUnsignedLow16(static_cast<double>(v[k]) * 16384.0));
  }
  b.Modify(kScale, ~kLow16, blocks::RoundUnsignedLow16(static_cast<double>(x) * 1024.0));
}

void CISPHueMapDrvWexa::MCConfig(bool on) {
  const blocks::CSubBlock b(block_, config_);
  b.Modify(kMotionControl, ~0x0707000Fu, 0x07070000u | (on ? 0xFu : 0u));
  b.Modify(28, ~kLow16, 0x490);
  b.Modify(29, 0x80008000u, 0x0CCD0021u);
  b.Modify(30, 0xE0FF0000u, 0x040050CFu);
  b.Modify(31, ~kLow16, 0x8000);
  b.Modify(32, ~0xFFu, 0x40);
  b.Modify(33, 0xE0FF0000u, 0x4001u);
  b.Modify(34, ~0x7FFu, 0x482);
  b.Modify(35, ~kLow16, 0x39B5);
}

}  // namespace irisk
