// The host's packed reference frames: an optional 512-byte separator block ("RefFrame" and a
// zero word), then a 64-byte container header ("IrZv", version 1, decoded and packed lengths)
// and one LZ4 block. Safe in any context; allocates nothing.
#pragma once

#include <cstdint>

namespace irisk {

inline constexpr uint32_t kRefSeparatorBytes = 512;
inline constexpr uint32_t kRefContainerHeaderBytes = 64;
inline constexpr uint64_t kRefSeparatorText = 0x656D617246666552;  // "RefFrame"
inline constexpr uint32_t kRefContainerMagic = 0x765A7249;         // "IrZv"

/// Decodes a container of `srcLength` bytes into `dst`: the decoded length, or -1 (shorter than
/// a header), -2 (a separator and no room for a header after it), -3 (a container behind a
/// separator whose second word is not zero), -4 (not a container), -7 (it would not fit
/// `dstCapacity`), -5 (a corrupt block), -6 (a block of another length than the header says).
int DecodeLZ4(const void* src, uint32_t srcLength, void* dst, int dstCapacity);

}  // namespace irisk
