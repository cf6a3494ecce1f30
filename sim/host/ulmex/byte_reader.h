#pragma once

#include <cstdint>
#include <span>

#include "base/bytes.h"
#include "sim/core/error.h"

namespace sim {

/// Takes records off the front of bytes that an image wrote. Running out fails the run.
class ByteReader {
 public:
  ByteReader(std::span<const uint8_t> bytes, const char* what) : bytes_(bytes), what_(what) {}

  size_t left() const { return bytes_.size(); }

  std::span<const uint8_t> Take(size_t count) {
    if (count > left()) {
      Fail("{} ends too early", what_);
    }
    const std::span<const uint8_t> taken = bytes_.first(count);
    bytes_ = bytes_.subspan(count);
    return taken;
  }

  template <typename T>
  T Read() {
    return base::LoadUnaligned<T>(Take(sizeof(T)).data());
  }

 private:
  std::span<const uint8_t> bytes_;
  const char* what_;
};

}  // namespace sim
