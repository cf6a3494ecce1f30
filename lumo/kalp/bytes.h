// The input and the output of a service operation. Either may lie in host memory at any alignment,
// so values are copied in and out, and never beyond the end.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <type_traits>

#include "base/bits.h"
#include "lumo/abi/status.h"

namespace lumo {

/// A run of bytes that somebody else owns.
class Bytes {
 public:
  constexpr Bytes() = default;
  Bytes(const void* data, size_t size) : data_(static_cast<const uint8_t*>(data)), size_(size) {}

  template <typename T>
  static Bytes Of(const T& value) {
    static_assert(std::is_trivially_copyable_v<T>);
    return {&value, sizeof value};
  }

  const uint8_t* data() const { return data_; }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const uint8_t* begin() const { return data_; }
  const uint8_t* end() const { return data_ + size_; }
  uint8_t operator[](size_t index) const { return data_[index]; }

  template <typename T>
  bool holds(size_t offset = 0) const {
    return base::FitsWithin(offset, sizeof(T), size_);
  }

  /// The value at `offset`. Whatever part of it lies beyond the end reads as zero.
  template <typename T>
  T as(size_t offset = 0) const {
    T value{};
    if (holds<T>(offset)) {
      std::memcpy(static_cast<void*>(&value), data_ + offset, sizeof value);
    } else {
      from(offset).copyTo(&value, sizeof value);
    }
    return value;
  }

  Bytes from(size_t offset) const {
    return offset < size_ ? Bytes(data_ + offset, size_ - offset) : Bytes();
  }
  Bytes first(size_t count) const { return {data_, std::min(count, size_)}; }

  /// Copies as much as fits, and returns how much that was.
  size_t copyTo(void* destination, size_t room) const {
    const size_t count = std::min(room, size_);
    if (count != 0) {
      std::memmove(destination, data_, count);
    }
    return count;
  }

 private:
  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
};

/// The pieces of one message, to be gathered in order.
using Pieces = std::span<const Bytes>;

inline size_t Kalp_iov_total_length(Pieces pieces) {
  size_t total = 0;
  for (const Bytes& piece : pieces) {
    total += piece.size();
  }
  return total;
}

/// Room for an answer. It starts empty, so an operation that writes nothing answers nothing.
class Reply {
 public:
  Reply() = default;
  Reply(void* buffer, size_t capacity)
      : data_(static_cast<uint8_t*>(buffer)), capacity_(capacity) {}

  template <typename T>
  static Reply Into(T& value) {
    return {&value, sizeof value};
  }

  uint8_t* data() const { return data_; }
  size_t size() const { return size_; }
  size_t capacity() const { return capacity_; }
  size_t room() const { return capacity_ - size_; }
  Bytes bytes() const { return {data_, size_}; }

  /// After writing through data().
  void resize(size_t size) { size_ = std::min(size, capacity_); }
  void clear() { size_ = 0; }

  /// Appends as much as fits.
  void appendSome(Bytes bytes) { size_ += bytes.copyTo(data_ + size_, room()); }

  /// Appends all of it, or answers `tooSmall` and appends nothing.
  KalpStatus append(Bytes bytes, KalpStatus tooSmall = KALP_ST_BAD_ARGUMENT) {
    if (bytes.size() > room()) {
      return tooSmall;
    }
    appendSome(bytes);
    return KALP_ST_OK;
  }

  template <typename T>
  KalpStatus put(const T& value, KalpStatus tooSmall = KALP_ST_BAD_ARGUMENT) {
    return append(Bytes::Of(value), tooSmall);
  }

 private:
  uint8_t* data_ = nullptr;
  size_t capacity_ = 0;
  size_t size_ = 0;
};

}  // namespace lumo
