// What arm64 does where C++ leaves the result undefined. Algorithms that rely on it say so by
// calling these, and then give the same results natively.
#pragma once

#include <concepts>
#include <cstdint>
#include <limits>
#include <type_traits>

namespace base {

// Two's-complement arithmetic that wraps round, for signed types too.

template <std::integral T>
constexpr T WrappingAdd(T a, std::type_identity_t<T> b) {
  return static_cast<T>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}

template <std::integral T>
constexpr T WrappingSubtract(T a, std::type_identity_t<T> b) {
  return static_cast<T>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b));
}

template <std::integral T>
constexpr T WrappingMultiply(T a, std::type_identity_t<T> b) {
  return static_cast<T>(static_cast<uint64_t>(a) * static_cast<uint64_t>(b));
}

/// x / 0 is 0, and the most negative number divided by -1 is itself.
template <std::integral T>
constexpr T DivideOrZero(T dividend, std::type_identity_t<T> divisor) {
  if (divisor == 0) {
    return 0;
  }
  if (std::is_signed_v<T> && divisor == static_cast<T>(-1)) {
    return WrappingSubtract<T>(0, dividend);
  }
  return dividend / divisor;
}

/// x % 0 is x.
template <std::integral T>
constexpr T RemainderOrSelf(T dividend, std::type_identity_t<T> divisor) {
  return WrappingSubtract(dividend, WrappingMultiply(DivideOrZero(dividend, divisor), divisor));
}

/// Converts towards zero, saturating at the ends of `Integer`. NaN gives 0.
template <std::integral Integer, std::floating_point Float>
constexpr Integer SaturatingCast(Float value) {
  using Limits = std::numeric_limits<Integer>;
  if (value != value) {
    return 0;
  }
  if (value <= static_cast<Float>(Limits::min())) {
    return Limits::min();
  }
  if (value >= static_cast<Float>(Limits::max())) {
    return Limits::max();
  }
  return static_cast<Integer>(value);
}

/// Clamps to [low, high], then converts towards zero; NaN gives `ifNaN`. The one road from a
/// floating-point result to a fixed-point field: a caller that must round adds 0.5 (or uses
/// std::round) first, and one that must keep a field on NaN passes the field's previous value.
template <std::integral Integer, std::floating_point Float>
constexpr Integer ClampedCast(Float value, std::type_identity_t<Integer> low,
                              std::type_identity_t<Integer> high,
                              std::type_identity_t<Integer> ifNaN) {
  if (value != value) {
    return ifNaN;
  }
  if (value <= static_cast<Float>(low)) {
    return low;
  }
  if (value >= static_cast<Float>(high)) {
    return high;
  }
  return static_cast<Integer>(value);
}

// Shifts whose count is taken modulo the width of the register.

template <std::integral T>
constexpr auto ShiftLeft(T value, uint64_t count) {
  return value << (count % (8 * sizeof(+value)));
}

template <std::integral T>
constexpr auto ShiftRight(T value, uint64_t count) {
  return value >> (count % (8 * sizeof(+value)));
}

}  // namespace base
