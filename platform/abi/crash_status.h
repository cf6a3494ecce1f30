// How an image on Ulmex tells its host that it has stopped, besides its crash log.

#pragma once

#include <cstdint>

#include "base/layout.h"

namespace vrm {

/// Bits of the status register, in an image that has one.
inline constexpr uint32_t kStatusAsserted = 1u << 30;
inline constexpr uint32_t kStatusCrashed = 1u << 31;

/// The last scratch register holds its address, as the image sees it.
struct sEarlyPanic {
  uint32_t code;
  char text[1020];
};
ASSERT_SIZE(sEarlyPanic, 1024);

}  // namespace vrm
