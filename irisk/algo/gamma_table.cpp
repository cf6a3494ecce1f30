#include "irisk/algo/gamma_table.h"

#include <cmath>

namespace irisk {
namespace {

// The compiler evaluates these, so the table is constant data in the image.
constexpr double Bt709(double x) { return x < 0.018 ? 4.5 * x : 1.099 * std::pow(x, 0.45) - 0.099; }

constexpr std::array<uint16_t, kGammaNodes> MakeGammaTable() {
  std::array<uint16_t, kGammaNodes> table{};
  for (int i = 0; i < kGammaNodes; ++i) {
    table[i] = static_cast<uint16_t>(std::floor(65280 * Bt709(i / 256.0) + 0.5));
  }
  return table;
}

}  // namespace

constinit const std::array<uint16_t, kGammaNodes> baseGammaTable1 = MakeGammaTable();

}  // namespace irisk
