// Values at any alignment in a run of bytes. The cores are little-endian; some devices are not.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace base {

template <typename T>
T LoadUnaligned(const void* source) {
  T value;
  std::memcpy(static_cast<void*>(&value), source, sizeof value);
  return value;
}

template <typename T>
void StoreUnaligned(void* destination, const T& value) {
  std::memcpy(destination, &value, sizeof value);
}

template <std::integral T>
constexpr T LoadBigEndian(const uint8_t* source) {
  uint64_t value = 0;
  for (size_t i = 0; i < sizeof(T); ++i) {
    value = value << 8 | source[i];
  }
  return static_cast<T>(value);
}

template <std::integral T>
constexpr void StoreBigEndian(uint8_t* destination, T value) {
  for (size_t i = 0; i < sizeof(T); ++i) {
    destination[i] = static_cast<uint8_t>(value >> 8 * (sizeof(T) - 1 - i));
  }
}

}  // namespace base
