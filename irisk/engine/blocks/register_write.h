// How every block driver writes its registers. A top-level driver writes into the register shadow
// of its channel through the shadow's own register access, one 32-bit word at a time: a field is a
// read-modify-write that keeps every other bit, a whole word skips the read, and each write widens
// the write window of the register's section so that the engine sees what changed. The small
// sub-drivers (gain/offset/clip, lens shading, hue map) hold a pointer into the shadow instead and
// write through it with the same read-modify-write, leaving the window alone.
//
// Signed values are stored in two's complement cut to the field's width; booleans as 0 or 1.
// Called on the owning driver's task only; nothing here blocks.

#pragma once

#include <cstdint>

#include "base/arithmetic.h"
#include "base/bits.h"
#include "irisk/abi/rect.h"

namespace irisk {

class CIspHWRegConfigWexa;

namespace blocks {

/// The word at `offset` in the shadow.
uint32_t RegRead(CIspHWRegConfigWexa& config, uint32_t offset);
/// A whole word, without reading the old one.
void RegWrite(CIspHWRegConfigWexa& config, uint32_t offset, uint32_t value);
/// `count` whole words from `offset`, as RegWrite on each in turn.
void RegWrites(CIspHWRegConfigWexa& config, uint32_t offset, const uint32_t* values,
               uint32_t count);
/// (old & keep) | bits: several fields of one word in one read-modify-write.
void RegModify(CIspHWRegConfigWexa& config, uint32_t offset, uint32_t keep, uint32_t bits);
/// One field, cut to its width.
inline void FieldWrite(CIspHWRegConfigWexa& config, uint32_t offset, base::Field field,
                       uint32_t value) {
  RegModify(config, offset, ~field.Mask(), field(value));
}
inline uint32_t FieldRead(CIspHWRegConfigWexa& config, uint32_t offset, base::Field field) {
  return field.Get(RegRead(config, offset));
}
/// Bit 0 of a bypass register (1 = bypassed).
inline void BypassWrite(CIspHWRegConfigWexa& config, uint32_t offset, bool bypass) {
  FieldWrite(config, offset, base::Field{.shift = 0}, bypass ? 1 : 0);
}

/// Width in bits 0-12 and height in bits 16-28, keeping bits 13-15 and 29-31.
inline constexpr uint32_t kRectKeep = 0xE000E000;
inline constexpr uint32_t RectBits(uint32_t x, uint32_t y) {
  return (x & 0x1FFF) | (y & 0x1FFF) << 16;
}

/// {x0, y0, x1 - x0, y1 - y0} from a start word and an end word.
inline sBTRect RegionOf(uint32_t start, uint32_t end) {
  const uint32_t x0 = start & 0x1FFF, y0 = start >> 16 & 0x1FFF;
  return {x0, y0, (end & 0x1FFF) - x0, (end >> 16 & 0x1FFF) - y0};
}

/// A register block inside a shadow, addressed by word index. A null block (a live bank or a light
/// image has no shadow to point into) reads 0 and takes no writes. Given the shadow's register
/// configuration, each write also widens the write window, so that the engine sees it.
class CSubBlock {
 public:
  explicit CSubBlock(uint32_t* block, CIspHWRegConfigWexa* config = nullptr)
      : block_(block), config_(config) {}
  uint32_t* Block() const { return block_; }
  uint32_t Word(uint32_t index) const { return block_ == nullptr ? 0 : block_[index]; }
  void Set(uint32_t index, uint32_t value) const {
    if (block_ != nullptr) {
      block_[index] = value;
      if (config_ != nullptr) {
        SubBlockWindowWiden(*config_, block_ + index);
      }
    }
  }
  void Modify(uint32_t index, uint32_t keep, uint32_t bits) const {
    Set(index, (Word(index) & keep) | bits);
  }
  void Field(uint32_t index, base::Field field, uint32_t value) const {
    Modify(index, ~field.Mask(), field(value));
  }

 private:
  static void SubBlockWindowWiden(CIspHWRegConfigWexa& config, const uint32_t* word);
  uint32_t* block_;
  CIspHWRegConfigWexa* config_;
};

/// The word pointer that a sub-driver at register offset `offset` takes, or null without a shadow.
uint32_t* SubBlockOf(CIspHWRegConfigWexa& config, uint32_t offset);

/// Rounds half away from zero in double precision and saturates to T; NaN gives 0.
template <typename T>
constexpr T RoundHalfAway(double value) {
  return base::SaturatingCast<T>(value < 0 ? value - 0.5 : value + 0.5);
}
/// The same, then negative results become 0 and only the low 16 bits are kept.
inline constexpr uint16_t RoundUnsignedLow16(double value) {
  return static_cast<uint16_t>(RoundHalfAway<uint32_t>(value < 0 ? 0.0 : value));
}

}  // namespace blocks
}  // namespace irisk
