// The scale of a lux level that the lux-adaptation tables are looked up by.
#pragma once

#include <cstdint>

namespace irisk {

/// How the lux level is kept: as given, or as its 4.4 fixed-point log2 (the tables' own scale,
/// to which a linear level is converted first).
enum eLuxScale : uint32_t { kLuxScaleLinear = 0, kLuxScaleLog2 = 1 };

}  // namespace irisk
