// The quantisation matrices that the pipe's quantisers know, the scans that both standards code
// them in, and the register word that carries one entry.
//
// A matrix is kept in raster order: entry (x, y) of an n x n matrix at index x + n * y.
#pragma once

#include <array>
#include <cstdint>

#include "base/arithmetic.h"

namespace vexo::scaling {

using Matrix4 = std::array<uint8_t, 16>;
using Matrix8 = std::array<uint8_t, 64>;

/// The word of a matrix register: the reciprocal 65536 / m in bits 16-29 and the entry in bits
/// 0-7. An entry of 0 has the reciprocal 0.
constexpr uint32_t EntryWord(uint32_t m) {
  return ((base::DivideOrZero(uint32_t{65536}, m) & 0x3FFF) << 16) | (m & 0xFF);
}

/// The raster index of scan position i in an n x n block.
template <int n>
struct Scan {
  std::array<uint8_t, n * n> raster;
};

/// H.264's frame zig-zag: odd diagonals run down to the left, even ones up to the right.
template <int n>
constexpr Scan<n> ZigZag() {
  Scan<n> scan{};
  int i = 0;
  for (int s = 0; s <= 2 * (n - 1); ++s) {
    for (int k = 0; k <= s; ++k) {
      const int x = (s % 2) ? s - k : k;
      const int y = s - x;
      if (x < n && y < n) {
        scan.raster[i++] = static_cast<uint8_t>(x + n * y);
      }
    }
  }
  return scan;
}

/// HEVC's up-right diagonal: each diagonal from its lowest-left entry up to the right.
template <int n>
constexpr Scan<n> UpRightDiagonal() {
  Scan<n> scan{};
  int i = 0;
  for (int s = 0; s <= 2 * (n - 1); ++s) {
    for (int y = s; y >= 0; --y) {
      const int x = s - y;
      if (x < n && y < n) {
        scan.raster[i++] = static_cast<uint8_t>(x + n * y);
      }
    }
  }
  return scan;
}

inline constexpr Scan<4> kZigZag4 = ZigZag<4>();
inline constexpr Scan<8> kZigZag8 = ZigZag<8>();
inline constexpr Scan<4> kDiagonal4 = UpRightDiagonal<4>();
inline constexpr Scan<8> kDiagonal8 = UpRightDiagonal<8>();

/// The matrices that a frame's scaling-list mode chooses from.
struct sBuiltInMatrices {
  Matrix4 F4, R2I4, R2P4, R2Cb4, R2Cr4, R2PCb4, R2PCr4, AI4, AP4, BCb4, BCr4, BPCb4, BPCr4, NI4;
  Matrix8 flat8, DI8, DP8, AI8, AP8, BCb8, BCr8, BPCb8, BPCr8, NI8;
};

extern const sBuiltInMatrices kMatrices;

/// The matrices of one frame, by block.
struct sFrameMatrices {
  const Matrix4* luma4[2];    // intra, inter
  const Matrix8* luma8[2];    // intra, inter
  const Matrix4* chroma4[4];  // intra Cb, intra Cr, inter Cb, inter Cr
  const Matrix8* chroma8[4];
  bool strongChromaDc;  // the chroma DC words take the eight values of the strong variant
};

/// False for a mode that the pipe does not know (0, 1, 2, 8 and 9 are).
bool FrameMatrices(uint32_t mode, bool qpHintMode, sFrameMatrices* out);

/// The chroma DC words of the strong variant, in register order.
inline constexpr uint8_t kStrongChromaDc[8] = {8, 6, 11, 6, 8, 6, 11, 6};

}  // namespace vexo::scaling
