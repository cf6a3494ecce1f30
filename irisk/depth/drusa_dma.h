// The words of the engine's DMA channels and input units that several register producers write:
// where each channel's descriptor lies, its size, stride and address fields, and the input units'
// sizes, sampling and filter weights.
#pragma once

#include <cstdint>

#include "irisk/depth/drusa_regs.h"

namespace irisk {

namespace drusa {
/// Read channels 0 to 4.
inline constexpr uint32_t kReadDescriptors[] = {0x1E040, 0x1E068, 0x1E0B8, 0x1E0E0, 0x1E108};

/// Write channel 0 to 14's descriptor; channels 0 and 1 lie the other way round.
constexpr uint32_t WriteDescriptor(unsigned channel) {
  constexpr uint32_t kFirst[] = {0x1F074, 0x1F040, 0x1F0A8, 0x1F0D8, 0x1F10C};
  return channel < 5 ? kFirst[channel] : 0x1F140 + 0x30 * (channel - 5);
}

inline constexpr uint32_t kWmaEnable = 0x1A000;  // bit n: write channel n
inline constexpr uint32_t kWmaEnable2 = 0x1A080;
inline constexpr uint32_t kWmaChannelBits = 0x73F;  // write channels 0 to 5 and 8 to 10
}  // namespace drusa

/// A Gaussian of unit deviation at the four taps of an input unit's filter, to four decimals.
inline constexpr double kDrusaStereoWeights[4] = {0.3991, 0.2420, 0.0540, 0.0044};

/// A descriptor's size word: `lines` in bits 29:16, `length` in bits 13:0.
inline void DrusaSetSize(drusaRegs_t& regs, uint32_t offset, int64_t lines, int64_t length) {
  DrusaWrite(regs, {offset, 0, 14}, length);
  DrusaWrite(regs, {offset, 16, 14}, lines);
}

/// A descriptor's line stride in 64-byte units, bits 29:6.
inline void DrusaSetStride(drusaRegs_t& regs, uint32_t offset, int64_t units) {
  DrusaWrite(regs, {offset, 6, 24}, units);
}

/// A descriptor's address word, 64-byte aligned; bits 5:0 keep their value.
inline void DrusaSetAddress(drusaRegs_t& regs, uint32_t offset, uint32_t address) {
  regs.At(offset) = (address & ~0x3Fu) | (regs.At(offset) & 0x3Fu);
}

inline void DrusaSetBit(drusaRegs_t& regs, uint32_t offset, unsigned bit, bool on) {
  DrusaWrite(regs, {offset, static_cast<uint8_t>(bit), 1}, on ? 1 : 0);
}

/// Enables a read channel with its address, stride and size.
inline void DrusaProgramRead(drusaRegs_t& regs, unsigned channel, uint32_t address, int64_t stride,
                             int64_t lines, int64_t length) {
  const uint32_t d = drusa::kReadDescriptors[channel];
  DrusaSetBit(regs, d, 0, true);
  DrusaSetAddress(regs, d + 0x10, address);
  DrusaSetStride(regs, d + 0x14, stride);
  DrusaSetSize(regs, d + 0x1C, lines, length);
}

/// Enables a write channel with its address, stride and size, and sets its bit in the first
/// enable mask.
inline void DrusaProgramWrite(drusaRegs_t& regs, unsigned channel, uint32_t address, int64_t stride,
                              int64_t lines, int64_t length) {
  const uint32_t d = drusa::WriteDescriptor(channel);
  DrusaSetBit(regs, d, 0, true);
  DrusaSetAddress(regs, d + 0x14, address);
  DrusaSetStride(regs, d + 0x18, stride);
  DrusaSetSize(regs, d + 0x20, lines, length);
  DrusaSetBit(regs, drusa::kWmaEnable, channel, true);
}

/// Write channels 3 and 4 run tiled: the output mask gives them only their enable, their control
/// word and their bit in the enable mask.
inline void DrusaEnableTiledOutput(drusaRegs_t& regs, unsigned channel) {
  DrusaSetBit(regs, drusa::WriteDescriptor(channel), 0, true);
  DrusaSetBit(regs, channel == 3 ? 0x1A030 : 0x1A034, 0, true);
  DrusaSetBit(regs, drusa::kWmaEnable, channel, true);
}

/// The write channels' fixed-point output format (the half-float one differs by path).
inline void DrusaWriteFixedPointOutput(drusaRegs_t& regs) {
  DrusaWrite(regs, {0x1A028, 0, 16}, 0);
  DrusaWrite(regs, {0x1A01C, 0, 2}, 0);
  DrusaWrite(regs, {0x1A020, 24, 2}, 2);
  DrusaWrite(regs, {0x1A008, 0, 2}, 0);
  DrusaWrite(regs, {0x1A00C, 24, 2}, 1);
  DrusaWrite(regs, {0x1A014, 0, 16}, 0x1FFF);
}

/// ceil(value / 64) for the stride of a line of `value` bytes.
constexpr int64_t DrusaStrideOf(int64_t bytes) { return (bytes + 63) / 64; }

}  // namespace irisk
