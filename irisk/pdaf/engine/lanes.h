// Eight 16-bit lanes with the saturating operations of the vector forms, written portably so that
// the same code runs natively and on the firmware's vector unit.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

namespace irisk::PDAF::PixelEngine {

inline constexpr int kVectorLanes = 8;

struct Lanes {
  std::array<int16_t, kVectorLanes> v{};

  template <typename F>
  static Lanes Map(F f) {
    Lanes out;
    for (int i = 0; i < kVectorLanes; ++i) {
      out.v[i] = f(i);
    }
    return out;
  }
};

inline int16_t Saturate16(int32_t x) {
  return static_cast<int16_t>(std::clamp<int32_t>(x, INT16_MIN, INT16_MAX));
}

/// |x|, saturating: |-32768| is 32767.
inline Lanes AbsSaturating(const Lanes& a) {
  return Lanes::Map([&](int i) { return Saturate16(a.v[i] < 0 ? -int32_t{a.v[i]} : a.v[i]); });
}

/// x >> n, arithmetic.
inline Lanes ShiftRightArith(const Lanes& a, int n) {
  return Lanes::Map([&](int i) { return static_cast<int16_t>(a.v[i] >> n); });
}

/// x << n for n >= 0 and x >> -n for n < 0, saturating (the vector unit's signed shift).
inline Lanes ShiftSaturating(const Lanes& a, int n) {
  return Lanes::Map([&](int i) {
    if (n < 0) {
      return static_cast<int16_t>(a.v[i] >> std::min(-n, 15));
    }
    const int64_t shifted = int64_t{a.v[i]} * (int64_t{1} << std::min(n, 16));
    return static_cast<int16_t>(std::clamp<int64_t>(shifted, INT16_MIN, INT16_MAX));
  });
}

/// (2 x a x b) >> 16 = (a x b) >> 15, saturating: the doubling high-half multiply.
inline Lanes MultiplyHigh(const Lanes& a, const Lanes& b) {
  return Lanes::Map([&](int i) {
    return Saturate16(static_cast<int32_t>((2 * int64_t{a.v[i]} * b.v[i]) >> 16));
  });
}

inline Lanes Min(const Lanes& a, int16_t limit) {
  return Lanes::Map([&](int i) { return std::min(a.v[i], limit); });
}

}  // namespace irisk::PDAF::PixelEngine
