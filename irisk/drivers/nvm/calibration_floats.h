// The packed floats of the camera modules' calibration memories: IEEE half precision, and a 24-bit
// form with a sign bit, a 7-bit exponent biased by 63 and the top 16 bits of a single-precision
// mantissa. An exponent of 0 decodes as a signed zero and the largest exponent as a signed
// infinity, in both forms. Both read little-endian bytes. The calibration parsers and the sensor
// drivers that read a module's memory by hand share these.

#pragma once

#include <cstdint>

#include "base/bounds.h"

namespace irisk {

float Float16ToFloat32(uint16_t value);
/// `bytes` b0, b1, b2: mantissa b1 << 8 | b0, exponent b2 & 0x7F, sign bit 7 of b2.
float Float24ToFloat32(const uint8_t* bytes);
/// A signed 8.8 fixed-point value.
inline float Fixed8_8ToFloat32(int16_t value) { return static_cast<float>(value) / 256.0f; }

/// Little-endian fields of a byte image, at any alignment.
uint16_t LoadU16(const uint8_t* bytes);
uint32_t LoadU32(const uint8_t* bytes);
float LoadFloat32(const uint8_t* bytes);
inline float LoadFloat16(const uint8_t* bytes) { return Float16ToFloat32(LoadU16(bytes)); }

/// The same fields read through a bounded view: a field that does not lie wholly inside the view
/// reads as 0.
inline float LoadFloat16(base::ByteView view, uint64_t offset) {
  return Float16ToFloat32(view.U16(offset));
}
float LoadFloat24(base::ByteView view, uint64_t offset);
inline float LoadFloat32(base::ByteView view, uint64_t offset) { return view.Load<float>(offset); }

}  // namespace irisk
