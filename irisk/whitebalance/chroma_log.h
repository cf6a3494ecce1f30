// The logarithm of the chroma space: 32 log2 of a colour component in [0, 255], from the same
// 256-entry table that the statistics block bins its pixels by. Here rather than in a source file
// so that the tile walk, which looks up three logarithms a tile, can have them inline. Pure
// functions; safe in any context.
#pragma once

#include <algorithm>
#include <cstdint>

#include "base/arithmetic.h"

namespace irisk::chroma_log {

// A natural logarithm that the compiler can evaluate, for the log table: m 2^e with m in [1, 2),
// then the atanh series of m, which converges fast there.
inline constexpr double kLn2 = 0.69314718055994530942;
constexpr double Ln(double x) {
  int e = 0;
  while (x >= 2.0) {
    x /= 2.0;
    ++e;
  }
  const double z = (x - 1.0) / (x + 1.0);
  double term = z;
  double sum = 0.0;
  for (int k = 1; k < 60; k += 2) {
    sum += term / k;
    term *= z * z;
  }
  return e * kLn2 + 2.0 * sum;
}

struct sLogTable {
  uint16_t entry[256];
};

/// 32 log2 i, rounded and capped at 255; entry 1 is 16, as the block's own table has it.
constexpr sLogTable MakeLogTable() {
  sLogTable t{};
  t.entry[0] = 0;
  t.entry[1] = 16;
  for (int i = 2; i < 256; ++i) {
    const double v = 32.0 * Ln(i) / kLn2 + 0.5;
    t.entry[i] = base::SaturatingCast<uint16_t>(std::min(255.0, v));
  }
  return t;
}
inline constexpr sLogTable kTable = MakeLogTable();
static_assert(kTable.entry[2] == 32 && kTable.entry[128] == 224 && kTable.entry[255] == 255);

/// The table's value at v, without interpolation; 0 for v <= 0 or NaN.
inline float Entry(float v) {
  if (!(v > 0.0f)) {
    return 0.0f;
  }
  return kTable.entry[base::SaturatingCast<unsigned>(std::min(v, 255.0f))];
}

/// The table's value at v, interpolated between the integer entries; 0 for v <= 0 or NaN.
inline float Interpolated(float v) {
  if (!(v > 0.0f)) {
    return 0.0f;
  }
  // v now lies in (0, 255]: both conversions are in range, and need no saturation.
  v = std::min(v, 255.0f);
  const unsigned i = static_cast<unsigned>(v);
  const unsigned j = static_cast<unsigned>(std::min(v + 1.0f, 255.0f));
  if (j <= i) {
    return kTable.entry[i];
  }
  const float f = (v - static_cast<float>(i)) / static_cast<float>(j - i);
  return (1.0f - f) * kTable.entry[i] + f * kTable.entry[j];
}

}  // namespace irisk::chroma_log
