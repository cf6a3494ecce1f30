// The depth engine's register image: a memory copy of the engine's whole 0x23400-byte register
// window, which the register producers fill and the driver carries into the engine range by range.
// Offsets in the image are the offsets of the same registers in the window. Only the ranges of
// kDrusaSentRanges ever reach the engine; words 1 and 2 of its DMA channel descriptors belong to
// the engine and survive every copy.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "base/arithmetic.h"
#include "base/bits.h"
#include "base/layout.h"

namespace irisk {

inline constexpr uint32_t kDrusaWindowBytes = 0x23400;
inline constexpr uint32_t kDrusaWindowWords = kDrusaWindowBytes / 4;

/// The register image. Fields are bit fields of its little-endian words.
struct drusaRegs_t {
  uint32_t word[kDrusaWindowWords];

  uint32_t& At(uint32_t offset) { return word[offset / 4]; }
  uint32_t At(uint32_t offset) const { return word[offset / 4]; }
};
ASSERT_SIZE(drusaRegs_t, 0x23400);

/// One RGS-RFV block (at 0x17000 and 0x19000): 2224 bytes, offsets from its start.
struct drusa_Rgs_t {
  uint32_t word[2224 / 4];

  uint32_t& At(uint32_t offset) { return word[offset / 4]; }
  uint32_t At(uint32_t offset) const { return word[offset / 4]; }
};
ASSERT_SIZE(drusa_Rgs_t, 2224);

/// The generated register structures name the same layouts.
namespace FPStruct {
using drusaRegs_t = ::irisk::drusaRegs_t;
using drusa_Rgs_t = ::irisk::drusa_Rgs_t;
}  // namespace FPStruct

struct sDrusaRange {
  uint32_t offset;
  uint32_t bytes;
  bool engineOwned;  // a DMA descriptor: words 1 and 2 are the engine's
};

inline constexpr sDrusaRange kDrusaSentRanges[] = {
#define DRUSA_SENT(offset, bytes, owned) {offset, bytes, owned != 0},
#include "irisk/depth/drusa_map.def"
};
inline constexpr size_t kDrusaSentRangeCount = std::size(kDrusaSentRanges);
static_assert(kDrusaSentRangeCount == 65);

/// One run of reset words: `count` words from `first`, `stride` bytes apart, word k holding
/// value + k * step.
struct sDrusaResetRun {
  uint32_t first;
  uint32_t count;
  uint32_t stride;
  uint32_t value;
  uint32_t step;
};

inline constexpr sDrusaResetRun kDrusaResetRuns[] = {
#define DRUSA_RESET(first, count, stride, value, step) {first, count, stride, value, step},
#include "irisk/depth/drusa_map.def"
};

inline constexpr uint32_t kDrusaGoRegisters[] = {
#define DRUSA_GO(offset) offset,
#include "irisk/depth/drusa_map.def"
};

inline constexpr uint32_t kDrusaStatusRegisters[] = {
#define DRUSA_STATUS(offset) offset,
#include "irisk/depth/drusa_map.def"
};

/// The bytes of a full copy, and of the partial one (RGS-RFV block 1 and window unit 8).
consteval uint32_t DrusaSentBytes() {
  uint32_t total = 0;
  for (const sDrusaRange& range : kDrusaSentRanges) {
    total += range.bytes;
  }
  return total;
}
static_assert(DrusaSentBytes() == 25852);

inline constexpr sDrusaRange kDrusaPartialRanges[] = {{0x19000, 2224, false}, {0x8000, 112, false}};

// Registers that more than one producer or the driver names.
namespace drusa {
inline constexpr uint32_t kInputUnit0 = 0x1000;
inline constexpr uint32_t kInputUnitStride = 0x1000;
inline constexpr uint32_t kWindowUnit0 = 0x4000;
inline constexpr uint32_t kWindowUnitStride = 0x800;
inline constexpr uint32_t kWindowUnits = 10;
inline constexpr uint32_t kRgsRfvBlock0 = 0x17000;
inline constexpr uint32_t kRgsRfvBlock1 = 0x19000;
inline constexpr uint32_t kRgsRfvBytes = 2224;
inline constexpr uint32_t kRgControl = 0x9008;     // bits 15:0 zero: bit-exact processing
inline constexpr uint32_t kRgReadWindow = 0x900C;  // signed 11-bit line offset, bits 10:0
inline constexpr uint32_t kRgRoi0X = 0x90B0;
inline constexpr uint32_t kRgRoi0Y = 0x90B4;
inline constexpr uint32_t kRgSize = 0x90B8;  // width - 1 bits 9:0, height - 1 bits 25:16
inline constexpr uint32_t kRgReadHeight = 0x90C4;
inline constexpr uint32_t kOutputControl0 = 0x1B010;
inline constexpr uint32_t kOutputControl1 = 0x1B030;
inline constexpr uint32_t kCameraOrder = 0x1B050;  // bits 13:12: 2 when the cameras are swapped
inline constexpr uint32_t kReadChannel0Size = 0x00B0;
inline constexpr uint32_t kReadDescriptor0Size = 0x1E05C;
inline constexpr uint32_t kRgsRfvOff = base::Bit(0);
inline constexpr uint32_t kRgsRfvBitExact = base::Bit(21);
inline constexpr uint32_t kRgsRfvSecondPairOff = base::Bit(20);  // in block 0's first word
}  // namespace drusa

/// A bit field of one image word, named by its register's offset.
struct sDrusaField {
  uint32_t offset;
  uint8_t shift;
  uint8_t width;

  constexpr base::Field Bits() const { return {.shift = shift, .width = width}; }
};

/// Writes the field by read-modify-write; the value is cut to the field's width (two's complement
/// for negative values).
inline void DrusaWrite(drusaRegs_t& regs, sDrusaField field, int64_t value) {
  uint32_t& word = regs.At(field.offset);
  word = field.Bits().Set(word, static_cast<uint64_t>(value));
}

inline uint32_t DrusaRead(const drusaRegs_t& regs, sDrusaField field) {
  return field.Bits().Get(regs.At(field.offset));
}

/// x rounded to the nearest integer, halves away from zero, saturated to 64 bits; NaN gives 0.
/// Every real value that reaches a register field goes through here.
inline int64_t DrusaRound(double value) { return base::SaturatingCast<int64_t>(std::round(value)); }

/// ceil(x), saturated to 64 bits; NaN gives 0.
inline int64_t DrusaCeil(double value) { return base::SaturatingCast<int64_t>(std::ceil(value)); }

/// 8 ceil(x / 8): a size rounded up to whole groups of eight, wrapping as the hardware's field
/// would for a size that no image has.
inline int64_t DrusaCeil8(double value) {
  return base::WrappingMultiply<int64_t>(DrusaCeil(value / 8), 8);
}

/// A real value in a fixed-point field with `fractionBits` fraction bits: scaled, rounded half
/// away from zero, and cut to the field's low bits.
inline void DrusaWriteFixed(drusaRegs_t& regs, sDrusaField field, double value, int fractionBits) {
  DrusaWrite(regs, field, DrusaRound(std::ldexp(value, fractionBits)));
}

/// Sets the whole image to the engine's reset state.
void drusaResetValues(drusaRegs_t* regs);

/// Cleans the ranges that reach the engine from the data cache, before a DMA master reads them.
void DrusaCleanSentRanges(const drusaRegs_t& regs);

/// Copies `src` onto `dst`: with `partial` only RGS-RFV block 1 and window unit 8, otherwise the
/// sent ranges in order, keeping `dst`'s engine-owned words. Each range is cleaned from the data
/// cache once it is written. `dst` may be the engine's register window itself, which is written
/// only by 32-bit stores.
void DrusaCopyImage(volatile uint32_t* dst, const drusaRegs_t& src, bool partial);

}  // namespace irisk
