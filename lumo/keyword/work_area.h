// The room inside a model blob from which every buffer of the loaded model comes. It hands out
// pieces in order, each rounded up to 16 bytes, and only while a load is under way; once it runs
// out it answers null, and the load that asked is refused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

namespace lumo::keyword {

class CWorkArea {
 public:
  /// Zeroes the area and opens it for allocation.
  void begin(uint8_t* base, size_t size);
  /// Closes the area: nothing more is handed out until the next `begin`.
  void end() { open_ = false; }

  /// `bytes` of zeroed room, 16-byte aligned; null when the area is closed or exhausted.
  void* allocate(size_t bytes);

  template <typename T>
  T* allocateArray(size_t count) {
    if (count > SIZE_MAX / sizeof(T)) {
      return nullptr;
    }
    return static_cast<T*>(allocate(count * sizeof(T)));
  }

  /// Builds one object in the area; null when there is no room.
  template <typename T, typename... Args>
  T* create(Args&&... args) {
    void* room = allocate(sizeof(T));
    return room != nullptr ? new (room) T(static_cast<Args&&>(args)...) : nullptr;
  }

 private:
  uint8_t* base_ = nullptr;
  size_t size_ = 0;
  size_t used_ = 0;
  bool open_ = false;
};

}  // namespace lumo::keyword
