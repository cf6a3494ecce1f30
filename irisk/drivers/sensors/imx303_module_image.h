// The IMX303 driver's view of its module-memory image, shared by the calibration loaders.
// Private to the driver.
//
// Notation: b(k) byte k, W(k) the big-endian word at k, S(k) the same signed, LE(k) the
// little-endian word, T(k) and D(k) the big-endian 24- and 32-bit numbers. "P13x" is project 13
// with version 10, 12 or 22.
#pragma once

#include <cstdint>
#include <cstring>

#include "base/arithmetic.h"
#include "irisk/drivers/sensors/CSensorIMX303NvmParser.h"

namespace irisk::imx303 {

inline constexpr uint32_t kProject13 = 13;
inline constexpr uint32_t kProject14 = 14;

/// A view of the module memory with the layout's accessors; bytes past the image read as 0.
class CModuleImage {
 public:
  explicit CModuleImage(const uint8_t* bytes) : bytes_(bytes) {}
  uint8_t b(uint32_t k) const { return k < kSize ? bytes_[k] : 0; }
  uint32_t W(uint32_t k) const { return uint32_t{b(k)} << 8 | b(k + 1); }
  int32_t S(uint32_t k) const { return static_cast<int16_t>(W(k)); }
  uint32_t LE(uint32_t k) const { return uint32_t{b(k + 1)} << 8 | b(k); }
  uint32_t T(uint32_t k) const { return uint32_t{b(k)} << 16 | W(k + 1); }
  uint32_t D(uint32_t k) const { return W(k) << 16 | W(k + 2); }
  uint32_t Project() const { return b(1); }
  uint32_t Version() const { return b(2); }
  uint32_t Build() const { return b(4); }
  uint32_t ModuleField() const { return b(3) >> 3; }
  bool P13x() const {
    return Project() == kProject13 && (Version() == 10 || Version() == 12 || Version() == 22);
  }

 private:
  static constexpr uint32_t kSize = 4096;
  const uint8_t* bytes_;
};

inline float QS(uint32_t raw, uint32_t m, uint32_t o, uint32_t exponent = 0) {
  return ConvertQS(raw, m, o, exponent);
}
inline float AS(uint32_t raw, uint32_t m, uint32_t o, float offset = 0) {
  return ConvertAS(raw, m, o, 1.0f, offset);
}

/// Places `value` at byte `offset` of `record`, for the positions that have no name.
template <typename Record, typename T>
void Put(Record* record, uint32_t offset, T value) {
  static_assert(sizeof(Record) > sizeof(T));
  std::memcpy(reinterpret_cast<uint8_t*>(record) + offset, &value, sizeof value);
}

template <typename T>
T Get(const void* record, uint32_t offset) {
  T value;
  std::memcpy(&value, static_cast<const uint8_t*>(record) + offset, sizeof value);
  return value;
}

/// x / d, or 0 where d is 0 and the quotient has no finite value.
inline float Quotient(float x, float d) { return d != 0.0f ? x / d : 0.0f; }

inline int32_t ToInt(double value) { return base::SaturatingCast<int32_t>(value); }

}  // namespace irisk::imx303
