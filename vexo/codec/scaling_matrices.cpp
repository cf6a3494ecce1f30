/*
 * Holds the built-in quantisation matrices as one constant table and chooses from it the set that
 * a frame uses. The two default 8x8 matrices are listed in scan order and put into raster order
 * while compiling; several other 8x8 matrices are made from them by replacing whole rows.
 * FrameMatrices maps a mode and the QP hint flag to pointers into that table, so nothing is copied
 * per frame and the pointers stay valid for the life of the program.
 */
#include "vexo/codec/scaling_matrices.h"

#include <algorithm>

namespace vexo::scaling {
namespace {

// The standard's default 8x8 matrices, in up-right diagonal order.
constexpr uint8_t kDefaultIntra8[64] = {
    16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 17, 16, 17, 16, 17, 18, 17, 18, 18, 17, 18, 21,
    19, 20, 21, 20, 19, 21, 24, 22, 22, 24, 24, 22, 22, 24, 25, 25, 27, 30, 27, 25, 25, 29,
    31, 35, 35, 31, 29, 36, 41, 44, 41, 36, 47, 54, 54, 47, 65, 70, 65, 88, 88, 115};
constexpr uint8_t kDefaultInter8[64] = {
    16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 17, 17, 17, 17, 17, 18, 18, 18, 18, 18, 18, 20,
    20, 20, 20, 20, 20, 20, 24, 24, 24, 24, 24, 24, 24, 24, 25, 25, 25, 25, 25, 25, 25, 28,
    28, 28, 28, 28, 28, 33, 33, 33, 33, 33, 41, 41, 41, 41, 54, 54, 54, 71, 71, 91};

// Undoes the diagonal scan: value i goes to the raster index that kDiagonal8 gives for position i.
// Position 1 lands at index 8 (x 0, y 1), position 2 at index 1, and position 10, the first of the
// fifth diagonal, at index 32. The scan visits each index once, so no entry keeps its initial
// zero.
constexpr Matrix8 FromDiagonal(const uint8_t (&scanned)[64]) {
  Matrix8 m{};
  for (int i = 0; i < 64; ++i) {
    m[kDiagonal8.raster[i]] = scanned[i];
  }
  return m;
}

// These two serve twice, as matrices of their own and as the bases whose remaining rows show
// through in the WithRows entries below.
constexpr Matrix8 kDI8 = FromDiagonal(kDefaultIntra8);
constexpr Matrix8 kDP8 = FromDiagonal(kDefaultInter8);

/// `base` with rows from `first` on replaced by `rows` (whole rows of eight).
template <size_t N>
constexpr Matrix8 WithRows(const Matrix8& base, int first, const std::array<uint8_t, N>& rows) {
  // A partial last row would leave a row mixed from both sources, so only multiples of eight
  // compile. The caller must also keep first + N / 8 within eight rows: 32 values from row 4 fill
  // indices 32 to 63 exactly.
  static_assert(N % 8 == 0);
  Matrix8 m = base;
  for (size_t i = 0; i < N; ++i) {
    m[first * 8 + i] = rows[i];
  }
  return m;
}

constexpr Matrix8 Filled8(uint8_t v) {
  Matrix8 m{};
  for (auto& e : m) {
    e = v;
  }
  return m;
}

}  // namespace

// Entries are in raster order, unlike the default lists above. The designators must follow the
// order of the members in sBuiltInMatrices. Where WithRows is used, the number of values tells how
// much of the base is lost: the 24 values of BCb8 replace rows 0 to 2 of DI8 and leave rows 3 to
// 7.
const sBuiltInMatrices kMatrices = {
    .F4 = {16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16},
    .R2I4 = {16, 16, 24, 32, 16, 20, 28, 36, 24, 28, 36, 44, 32, 36, 44, 48},
    .R2P4 = {16, 16, 20, 24, 16, 18, 22, 26, 20, 22, 26, 30, 24, 26, 30, 32},
    .R2Cb4 = {16, 16, 36, 56, 16, 26, 46, 66, 36, 46, 66, 86, 56, 66, 86, 96},
    .R2Cr4 = {16, 16, 48, 80, 16, 32, 64, 96, 48, 64, 96, 128, 80, 96, 128, 144},
    .R2PCb4 = {16, 16, 32, 48, 16, 24, 40, 56, 32, 40, 56, 72, 48, 56, 72, 80},
    .R2PCr4 = {16, 16, 44, 72, 16, 30, 58, 86, 44, 58, 86, 114, 72, 86, 114, 128},
    .AI4 = {16, 16, 16, 21, 16, 16, 18, 25, 16, 18, 31, 51, 21, 25, 51, 109},
    .AP4 = {16, 16, 16, 18, 16, 16, 18, 23, 16, 18, 23, 31, 18, 23, 31, 60},
    .BCb4 = {8, 11, 14, 16, 11, 14, 16, 18, 14, 16, 18, 23, 16, 18, 23, 31},
    .BCr4 = {6, 9, 12, 16, 9, 12, 16, 18, 12, 16, 18, 23, 16, 18, 23, 31},
    .BPCb4 = {11, 14, 16, 18, 14, 16, 18, 23, 16, 18, 23, 31, 18, 23, 31, 60},
    .BPCr4 = {6, 9, 12, 18, 9, 12, 18, 23, 12, 18, 23, 31, 18, 23, 31, 60},
    .NI4 = {16, 16, 16, 19, 16, 16, 17, 22, 16, 17, 28, 43, 19, 22, 43, 84},
    .flat8 = Filled8(16),
    .DI8 = kDI8,
    .DP8 = kDP8,
    .AI8 = {16, 16, 16, 18, 21, 26,  36,  50,  16, 16, 17, 18, 21,  28,  38,  53,
            16, 17, 19, 21, 27, 34,  45,  64,  18, 18, 21, 27, 35,  45,  61,  86,
            21, 21, 27, 35, 48, 65,  89,  125, 26, 28, 34, 45, 65,  93,  135, 198,
            36, 38, 45, 61, 89, 135, 207, 255, 50, 53, 64, 86, 125, 198, 255, 255},
    .AP8 = WithRows(kDP8, 4, std::array<uint8_t, 32>{17, 18, 20, 24, 25, 28, 33, 42, 18, 20, 24,
                                                     25, 28, 33, 42, 60, 20, 24, 25, 28, 33, 42,
                                                     60, 84, 24, 25, 28, 33, 42, 60, 84, 114}),
    .BCb8 =
        WithRows(kDI8, 0, std::array<uint8_t, 24>{8,  11, 14, 16, 17, 18, 21, 24, 11, 14, 16, 16,
                                                  17, 19, 22, 25, 14, 16, 17, 18, 20, 22, 25, 29}),
    .BCr8 = WithRows(kDI8, 0, std::array<uint8_t, 32>{6,  8,  11, 14, 17, 18, 21, 24, 8,  11, 14,
                                                      16, 17, 19, 22, 25, 11, 14, 17, 18, 20, 22,
                                                      25, 29, 14, 16, 18, 21, 24, 27, 31, 36}),
    .BPCb8 = WithRows(
        kDP8, 0,
        std::array<uint8_t, 16>{11, 14, 16, 16, 17, 18, 20, 24, 14, 16, 16, 17, 18, 20, 24, 25}),
    .BPCr8 = WithRows(
        kDP8, 0, std::array<uint8_t, 40>{6,  9,  11, 14, 16, 18, 20, 24, 9,  11, 14, 16, 18, 20,
                                         24, 25, 11, 14, 16, 18, 20, 24, 25, 28, 14, 16, 18, 20,
                                         24, 25, 28, 33, 16, 18, 20, 24, 25, 28, 33, 41}),
    .NI8 = WithRows(kDI8, 4, std::array<uint8_t, 32>{17, 17,  20, 24, 30, 35, 43, 51, 18,  19, 22,
                                                     27, 35,  48, 62, 75, 21, 22, 25, 31,  43, 62,
                                                     84, 108, 24, 25, 29, 36, 51, 75, 108, 149}),
};

// Each known mode assigns the whole of `out`, so nothing survives from an earlier call. In every
// set the intra matrices come before the inter ones, and in chroma Cb comes before Cr.
bool FrameMatrices(uint32_t mode, bool qpHintMode, sFrameMatrices* out) {
  const sBuiltInMatrices& k = kMatrices;
  switch (mode) {
    // Modes 0 and 1 ignore qpHintMode and always leave the strong chroma DC off.
    case 0:
      *out = {{&k.F4, &k.F4},
              {&k.flat8, &k.flat8},
              {&k.F4, &k.F4, &k.F4, &k.F4},
              {&k.flat8, &k.flat8, &k.flat8, &k.flat8},
              false};
      return true;
    case 1:
      *out = {{&k.F4, &k.F4},
              {&k.DI8, &k.DP8},
              {&k.F4, &k.F4, &k.F4, &k.F4},
              {&k.DI8, &k.DI8, &k.DP8, &k.DP8},
              false};
      return true;
    // The 8x8 choices are those of mode 1; only the 4x4 matrices and the DC flag differ. Here, as
    // in mode 9, the hint changes nothing but the DC flag.
    case 2:
      *out = {{&k.R2I4, &k.R2P4},
              {&k.DI8, &k.DP8},
              {&k.R2Cb4, &k.R2Cr4, &k.R2PCb4, &k.R2PCr4},
              {&k.DI8, &k.DI8, &k.DP8, &k.DP8},
              qpHintMode};
      return true;
    case 8:
      // Only in this mode does the hint change the matrices themselves. With it, inter 4x4 luma
      // takes the intra matrix AI4, 8x8 luma returns to the defaults, and Cb and Cr get separate
      // matrices; without it, chroma shares the luma matrices.
      if (qpHintMode) {
        *out = {{&k.AI4, &k.AI4},
                {&k.DI8, &k.DP8},
                {&k.BCb4, &k.BCr4, &k.BPCb4, &k.BPCr4},
                {&k.BCb8, &k.BCr8, &k.BPCb8, &k.BPCr8},
                true};
      } else {
        *out = {{&k.AI4, &k.AP4},
                {&k.AI8, &k.AP8},
                {&k.AI4, &k.AI4, &k.AP4, &k.AP4},
                {&k.AI8, &k.AI8, &k.AP8, &k.AP8},
                false};
      }
      return true;
    case 9:
      *out = {{&k.NI4, &k.AP4},
              {&k.NI8, &k.AP8},
              {&k.NI4, &k.NI4, &k.AP4, &k.AP4},
              {&k.NI8, &k.NI8, &k.AP8, &k.AP8},
              qpHintMode};
      return true;
    default:
      // `out` is left untouched here, so its contents mean something only after a true result.
      return false;
  }
}

}  // namespace vexo::scaling
