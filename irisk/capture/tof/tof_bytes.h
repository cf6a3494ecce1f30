// Byte order of the sensor's registers: the ToF sensor takes multi-byte values most significant
// byte first, the host writes them least significant first.
#pragma once

#include <cstdint>

namespace irisk::tof {

inline uint16_t Swap(uint16_t value) { return __builtin_bswap16(value); }
inline uint32_t Swap(uint32_t value) { return __builtin_bswap32(value); }

}  // namespace irisk::tof
