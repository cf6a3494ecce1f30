// Writing through the pointers that a filter command's record carries, as the filter would.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace irisk::testing {

/// Writes `value` through the pointer that a record holds at `offset`.
template <typename T>
void ThroughPointer(uint8_t* record, uint32_t offset, const T& value) {
  void* target = nullptr;
  std::memcpy(&target, record + offset, sizeof target);
  std::memcpy(target, &value, sizeof value);
}

/// Writes `value` as element `index` of the array that the pointer at `offset` points to.
template <typename T>
void ThroughPointerAt(uint8_t* record, uint32_t offset, size_t index, const T& value) {
  T* target = nullptr;
  std::memcpy(&target, record + offset, sizeof target);
  std::memcpy(target + index, &value, sizeof value);
}

}  // namespace irisk::testing
