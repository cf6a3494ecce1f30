// Random numbers for the sensors' dither, from the processor's random-number device. Bytes come
// from a pool of 128 that is refilled when it runs out. Threads only.
#pragma once

#include <cstdint>

namespace lumo {

/// `count` (at most 4) random bytes as a little-endian number.
uint32_t randomBytes(uint32_t count);
/// A uniform number below `limit` (any 32-bit number for 0), without the bias of a plain modulo.
uint32_t randomBelow(uint32_t limit);

}  // namespace lumo
