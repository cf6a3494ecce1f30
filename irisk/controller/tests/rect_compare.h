// Comparing and printing rectangles in the tests' expectations.

#pragma once

#include <ostream>

#include "irisk/abi/rect.h"

namespace irisk {

// Found by argument-dependent lookup from the tests' comparisons.
[[maybe_unused]] static bool operator==(const sCIspRect& a, const sCIspRect& b) {
  return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}
[[maybe_unused]] static std::ostream& operator<<(std::ostream& out, const sCIspRect& r) {
  return out << "{" << r.x << ", " << r.y << ", " << r.width << ", " << r.height << "}";
}

}  // namespace irisk
