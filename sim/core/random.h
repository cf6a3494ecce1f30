/*
 * Steps a 64-bit state and scrambles it into each number; the other draws all come from that one
 * stream, so the order of calls decides what a seed yields.
 */
#pragma once

#include <cmath>
#include <cstdint>
#include <numbers>

namespace sim {

/// Random numbers that are the same with every compiler and library (SplitMix64).
class Random {
 public:
  explicit Random(uint64_t seed = 1) : state_(seed) {}

  uint64_t Next() {
    uint64_t value = state_ += 0x9e37'79b9'7f4a'7c15;
    value = (value ^ value >> 30) * 0xbf58'476d'1ce4'e5b9;
    value = (value ^ value >> 27) * 0x94d0'49bb'1331'11eb;
    return value ^ value >> 31;
  }

  // The limit must not be zero.
  uint64_t Below(uint64_t limit) { return Next() % limit; }
  /// Both ends included.
  int64_t Between(int64_t low, int64_t high) {
    return low + static_cast<int64_t>(Below(high - low + 1));
  }
  /// In [0, 1).
  double Uniform() { return std::ldexp(static_cast<double>(Next() >> 11), -53); }
  bool Chance(double probability) { return Uniform() < probability; }

  double Gaussian(double deviation = 1) {
    // One minus the draw lies in (0, 1], so the logarithm stays finite.
    const double radius = std::sqrt(-2 * std::log(1 - Uniform()));
    return deviation * radius * std::cos(2 * std::numbers::pi * Uniform());
  }

 private:
  uint64_t state_;
};

}  // namespace sim
