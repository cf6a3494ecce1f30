// The calibration memories' packed floats, widened to single precision bit by bit.

#include "irisk/drivers/nvm/calibration_floats.h"

#include <bit>
#include <cstring>

namespace irisk {
namespace {

constexpr uint32_t kSingleInfinity = 0x7F800000;

}  // namespace

float Float16ToFloat32(uint16_t value) {
  const uint32_t sign = uint32_t{value} >> 15 << 31;
  const uint32_t exponent = value >> 10 & 0x1F;
  const uint32_t mantissa = value & 0x3FF;
  if (exponent == 0) {
    return std::bit_cast<float>(sign);
  }
  if (exponent == 0x1F) {
    return std::bit_cast<float>(sign | kSingleInfinity);
  }
  return std::bit_cast<float>(sign | (exponent - 15 + 127) << 23 | mantissa << 13);
}

float Float24ToFloat32(const uint8_t* bytes) {
  const uint32_t sign = uint32_t{bytes[2]} >> 7 << 31;
  const uint32_t exponent = bytes[2] & 0x7Fu;
  const uint32_t mantissa = uint32_t{bytes[1]} << 8 | bytes[0];
  if (exponent == 0) {
    return std::bit_cast<float>(sign);
  }
  if (exponent == 0x7F) {
    return std::bit_cast<float>(sign | kSingleInfinity);
  }
  return std::bit_cast<float>(sign | (exponent - 63 + 127) << 23 | mantissa << 7);
}

uint16_t LoadU16(const uint8_t* bytes) { return static_cast<uint16_t>(bytes[0] | bytes[1] << 8); }

uint32_t LoadU32(const uint8_t* bytes) {
  return uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 |
         uint32_t{bytes[3]} << 24;
}

float LoadFloat32(const uint8_t* bytes) { return std::bit_cast<float>(LoadU32(bytes)); }

float LoadFloat24(base::ByteView view, uint64_t offset) {
  const uint8_t* bytes = view.At(offset, 3);
  return bytes == nullptr ? 0.0f : Float24ToFloat32(bytes);
}

}  // namespace irisk
