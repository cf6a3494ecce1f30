// Small number conversions.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

namespace vrm {

/// The smallest power of two that is at least `n`; 2 when `n` is not positive.
constexpr uint32_t MGB2(int n) { return n <= 0 ? 2 : std::bit_ceil(static_cast<uint32_t>(n)); }

/// Writes a little-endian number, such as a module's serial number, in base 34 (digits and letters
/// without I and O), lowest digit first and without a terminator. Returns the number of characters,
/// which is 0 for the value 0, or -2 for more than 16 bytes.
int stringDecodeBase34(const uint8_t* data, size_t length, char* out, size_t outLength);

}  // namespace vrm
