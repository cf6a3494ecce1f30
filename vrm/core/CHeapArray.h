// A zeroed array on the heap whose size is fixed when it is made.

#pragma once

#include <cstddef>
#include <utility>

#include "vrm/log/report.h"

namespace vrm {

template <typename T>
class CHeapArray {
 public:
  CHeapArray() = default;
  explicit CHeapArray(size_t size) : data_(size != 0 ? new T[size]() : nullptr), size_(size) {}
  /// `missing` is the text the firmware stops with when the heap has no room for it.
  CHeapArray(size_t size, const char* missing) : CHeapArray(size) {
    VRM_ASSERT_TEXT(size == 0 || data_ != nullptr, missing);
  }
  CHeapArray(CHeapArray&& other) { *this = std::move(other); }
  CHeapArray& operator=(CHeapArray&& other) {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    return *this;
  }
  ~CHeapArray() { delete[] data_; }

  T& operator[](size_t index) const {
    VRM_ASSERT(index < size_);
    return data_[index];
  }
  T* data() const { return data_; }
  size_t size() const { return size_; }
  T* begin() const { return data_; }
  T* end() const { return data_ + size_; }

 private:
  T* data_ = nullptr;
  size_t size_ = 0;
};

}  // namespace vrm
