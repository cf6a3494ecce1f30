// A 64-bit value in a host-visible record, stored as two 32-bit halves, low half first, so that it
// may lie at any multiple of 4 and the record keeps an alignment of 4.
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "base/layout.h"

namespace irisk {

template <typename T>
struct sHostWord64 {
  static_assert(sizeof(T) == 8 && std::is_trivially_copyable_v<T>);
  uint32_t half[2];

  void Set(T value) { std::memcpy(half, &value, sizeof value); }
  T Get() const {
    T value;
    std::memcpy(&value, half, sizeof value);
    return value;
  }
};
using sHostU64 = sHostWord64<uint64_t>;
using sHostF64 = sHostWord64<double>;
static_assert(sizeof(sHostU64) == 8 && alignof(sHostU64) == 4);

}  // namespace irisk
