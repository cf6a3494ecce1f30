// The packed floats of the camera modules' calibration memories: IEEE half precision, and a 24-bit
// form with a sign bit, a 7-bit exponent biased by 63 and the top 16 bits of a single-precision
// mantissa. An exponent of 0 decodes as a signed zero and the largest exponent as a signed
// infinity, in both forms. Both read little-endian bytes.

#pragma once

#include <cstdint>

namespace irisk {

float Float16ToFloat32(uint16_t value);
/// `bytes` b0, b1, b2: mantissa b1 << 8 | b0, exponent b2 & 0x7F, sign bit 7 of b2.
float Float24ToFloat32(const uint8_t* bytes);

/// Little-endian fields of a byte image, at any alignment.
uint16_t LoadU16(const uint8_t* bytes);
uint32_t LoadU32(const uint8_t* bytes);
float LoadFloat32(const uint8_t* bytes);
inline float LoadFloat16(const uint8_t* bytes) { return Float16ToFloat32(LoadU16(bytes)); }

}  // namespace irisk
