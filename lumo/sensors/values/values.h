// Values for the sensors' test modes and rate tables: a fast seeded generator and Gaussian noise
// drawn from it, the modifier that replaces or perturbs a sample, and look-ups in tables of
// {key, value} rows kept in key order.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "base/layout.h"

namespace lumo {

void seedRandom(uint32_t seed);
/// The next number of the seeded sequence. Not locked: one caller at a time.
uint32_t nextRandom();
/// A normally distributed value from the seeded sequence. Any thread.
float gaussian(float mean, float sigma);

struct ValueModifier {
  enum Kind : uint32_t { kNone = 0, kUniformNoise = 1, kGaussianNoise = 2, kConstant = 3 };
  enum Combination : uint32_t { kReplace = 0, kAdd = 1, kMultiply = 2 };

  Kind kind;
  Combination combination;
  float a;
  uint32_t b;  // an integer for uniform noise, the bits of a float for Gaussian noise
};
ASSERT_SIZE(ValueModifier, 16);

float modifyValue(const ValueModifier& modifier, float x);
/// The same on a Q16.16 value; the result is truncated back to Q16.16.
int32_t modifyFixed(const ValueModifier& modifier, int32_t v);

template <typename Value>
struct RateRow {
  uint32_t key;
  Value value;
};

/// The first row whose key is at least `v`, or the last row when none is.
template <typename Value>
const RateRow<Value>& lookupAtLeast(std::span<const RateRow<Value>> table, uint32_t v) {
  for (const RateRow<Value>& row : table) {
    if (row.key >= v) {
      return row;
    }
  }
  return table.back();
}

/// The first row whose key is at most `v`, or the last row when none is.
template <typename Value>
const RateRow<Value>& lookupAtMost(std::span<const RateRow<Value>> table, uint32_t v) {
  for (const RateRow<Value>& row : table) {
    if (row.key <= v) {
      return row;
    }
  }
  return table.back();
}

template <typename Value>
std::optional<Value> lookupEqual(std::span<const RateRow<Value>> table, uint32_t v) {
  for (const RateRow<Value>& row : table) {
    if (row.key == v) {
      return row.value;
    }
  }
  return std::nullopt;
}

}  // namespace lumo
