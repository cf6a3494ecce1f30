// Requests on "SHAREDMALLOC". The host answers each in its slot.
//
//              address   argument 1   argument 2    the host's answer
//   allocate   0         size         encoded tag   address (0: refused), -, the block's handle
//   free       block     0            0             anything
//   remap      0         0            handle        address (0: refused), size, -

#pragma once

#include <cstdint>

#include "base/bits.h"

namespace vrm::shared_tag {

/// Clear: the other bits are the four-character tag, and the block is cached.
inline constexpr base::Field kPacked{.shift = 31};
/// The fields of a packed tag. Characters take five bits each: '0' is 0, and letters count from 1.
inline constexpr base::Field kCacheMode{.shift = 20, .width = 4};
inline constexpr base::Field kCharacters{.shift = 0, .width = 20};
inline constexpr unsigned kBitsPerCharacter = 5;

}  // namespace vrm::shared_tag
