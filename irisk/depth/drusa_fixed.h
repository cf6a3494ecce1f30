// The pieces of the fixed register configurations: lists of whole words, the DMA descriptors that
// they enable, the input units' 5 x 5 filter banks and the RG block's 320 x 240 grid. A fixed
// configuration is written over the base preset, so only the words that differ from it are listed;
// words that restate the preset are left to it.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "irisk/depth/drusa_regs.h"

namespace irisk {

namespace drusa::descriptor {
// The words of a DMA channel descriptor, from its start. Words 1 and 2 belong to the engine and
// are never written.
inline constexpr uint32_t kDescriptorWord3 = 0x0C;
inline constexpr uint32_t kReadAddress = 0x10;
inline constexpr uint32_t kReadStride = 0x14;  // bits 29:6, in 64-byte units
inline constexpr uint32_t kReadSize = 0x1C;    // width bits 13:0, height bits 29:16
inline constexpr uint32_t kWriteAddress = 0x14;
inline constexpr uint32_t kWriteStride = 0x18;
inline constexpr uint32_t kWriteSize = 0x20;
inline constexpr uint32_t kWriteWord10 = 0x28;
}  // namespace drusa::descriptor

struct sDrusaWord {
  uint32_t offset;
  uint32_t value;
};

/// A word of both input units: `offset` from the unit's start, one value for each.
struct sDrusaUnitWord {
  uint32_t offset;
  uint32_t unit0;
  uint32_t unit1;
};

/// width x height as the engine packs a size: width in the low half, height in the high half.
constexpr uint32_t DrusaSize(uint32_t width, uint32_t height) { return height << 16 | width; }

/// A read channel that a configuration enables: its descriptor, word 3, address, line stride and,
/// unless 0, its size.
struct sDrusaReadChannel {
  uint32_t descriptor;
  uint32_t word3;
  uint32_t address;
  uint32_t stride;
  uint32_t size;
};

/// A write channel that a configuration enables. Words 3 and 10 are written only when not 0.
struct sDrusaWriteChannel {
  uint32_t descriptor;
  uint32_t address;
  uint32_t stride;
  uint32_t size;
  uint32_t word3;
  uint32_t word10;
};

/// A 5 x 5 kernel of signed 9-bit taps, row by row, and the five of an input unit's bank.
using DrusaKernel = std::array<int16_t, 25>;
using DrusaKernelBank = std::array<DrusaKernel, 5>;

constexpr DrusaKernel DrusaTransposed(const DrusaKernel& k) {
  DrusaKernel t{};
  for (int r = 0; r < 5; ++r) {
    for (int c = 0; c < 5; ++c) {
      t[5 * r + c] = k[5 * c + r];
    }
  }
  return t;
}

/// Mirrored left to right.
constexpr DrusaKernel DrusaMirrored(const DrusaKernel& k) {
  DrusaKernel m{};
  for (int r = 0; r < 5; ++r) {
    for (int c = 0; c < 5; ++c) {
      m[5 * r + c] = k[5 * r + 4 - c];
    }
  }
  return m;
}

void DrusaWriteWords(drusaRegs_t& regs, std::span<const sDrusaWord> words);
void DrusaWriteUnitWords(drusaRegs_t& regs, std::span<const sDrusaUnitWord> words);
void DrusaEnableReadChannels(drusaRegs_t& regs, std::span<const sDrusaReadChannel> channels);
void DrusaEnableWriteChannels(drusaRegs_t& regs, std::span<const sDrusaWriteChannel> channels);
/// The bank of one input unit (0 or 1), three taps a word in bits 8:0, 18:10 and 28:20.
void DrusaWriteKernelBank(drusaRegs_t& regs, unsigned unit, const DrusaKernelBank& bank);
/// The rear configurations' RG grid: region of interest 0 over 320 x 240 from 672 x 480 inputs,
/// and the four ramps of 16 entries (2i + 1) * 256.
void DrusaWriteRgGrid320x240(drusaRegs_t& regs);
/// The RG block's four ramps of 16 entries (2i + 1) * 256 alone.
void DrusaWriteRgRamps(drusaRegs_t& regs);

}  // namespace irisk
