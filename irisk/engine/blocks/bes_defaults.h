// The back-end scaler's default registers: the one table that a reset of the driver writes, first
// the auxiliary pyramid, then scaler 0's block and its own DMA channels, each at ascending offsets.
//
// The hardware's own reset data are not known to us. Where the back-end set-up writes a fixed value
// into a register of these blocks, the table takes that value; every other value is ours, chosen so
// that a reset brings the block back to the state the set-up leaves, and its source says so. The
// table writes only registers of the scaler's own sections (36 and 39): scaler 1's block, the
// records at 0xF000 and the other sections' DMA channels between 0x94000 and 0x94F40 are left as
// they are, and so are the registers that the hardware writes and those that copies leave out.
#pragma once

#include <cstdint>
#include <span>

namespace irisk::bes_defaults {

/// Where a default's value comes from.
enum class eSource : uint8_t {
  /// The value that the back-end set-up writes on every frame while distortion correction and
  /// the pyramid are off, the state in which a channel starts.
  kSetUp,
  /// Ours: a size, crop or tile word that only a stream gives; 0 until one does.
  kNoStream,
  /// Ours: what the set-up leaves for a stream that is not scaled, a step of 1.0 and the
  /// coefficients that the calculator gives for it.
  kUnscaled,
  /// Ours: a DMA channel that no logical DMA has programmed is off, all its words 0.
  kChannelOff,
};

/// What the registers of a row take.
enum class eValue : uint8_t {
  kWord,                  // `value`, in every register of the row
  kUnscaledCoefficients,  // the 72 coefficients of an unscaled stream, one to a register
};

struct sDefault {
  uint32_t first;  // register byte offset
  uint32_t words;  // consecutive registers
  uint32_t value;
  eValue kind;
  eSource source;
};

/// In the order in which a reset writes them.
std::span<const sDefault> Table();

}  // namespace irisk::bes_defaults
