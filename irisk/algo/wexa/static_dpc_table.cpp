// Cutting the sensor's static defect list to a raw scaler's window.

#include "irisk/algo/wexa/static_dpc_table.h"

#include <algorithm>

namespace irisk {

// Cuts the list in one pass, then sorts the kept entries in place and shifts the high rows up by
// one to admit the marker. Each output word carries its uncut row until the last loop, because
// both the sort and the search for the marker's place depend on it. CopyStaticDefects does none of
// this and only truncates.
sStaticDefectTable CropStaticDefects(std::span<const uint32_t> list, const sCIspRect& window,
                                     std::span<uint32_t> out) {
  sStaticDefectTable result = {};
  if (out.empty()) {
    result.dropped = static_cast<uint32_t>(list.size());
    return result;
  }
  const size_t room = out.size() - 1;  // the marker's place
  uint32_t rowBase = 0;
  size_t kept = 0;
  for (const uint32_t entry : list) {
    if ((entry & kStaticDefectMarker) == kStaticDefectMarker) {
      // Set, not added to, so a repeated marker changes nothing.
      rowBase = kStaticDefectMarkerRows;
      continue;
    }
    // Signed 64-bit, so a defect left of or above the window goes negative instead of wrapping.
    const int64_t column = int64_t{entry & kStaticDefectColumnMask} - window.x;
    const int64_t row =
        int64_t{(entry >> kStaticDefectRowShift & kStaticDefectRowMask) + rowBase} - window.y;
    if (column < 0 || column >= window.width || row < 0 || row >= window.height) {
      continue;
    }
    // Counting continues when full; the defects kept are the first in list order, not in sorted
    // order.
    if (kept == room) {
      ++result.dropped;
      continue;
    }
    // The full row, whose bit 24 sorts the rows past the marker after the others.
    out[kept++] = static_cast<uint32_t>(column) | static_cast<uint32_t>(row)
                                                      << kStaticDefectRowShift;
  }
  std::sort(out.begin(), out.begin() + static_cast<ptrdiff_t>(kept));
  const auto beyond = std::find_if(
      out.begin(), out.begin() + static_cast<ptrdiff_t>(kept),
      [](uint32_t e) { return (e >> kStaticDefectRowShift) >= kStaticDefectMarkerRows; });
  if (beyond != out.begin() + static_cast<ptrdiff_t>(kept)) {
    std::copy_backward(beyond, out.begin() + static_cast<ptrdiff_t>(kept),
                       out.begin() + static_cast<ptrdiff_t>(kept) + 1);
    *beyond = kStaticDefectMarker;
    ++kept;
  }
  // Row 2050, column 5 is 0x1004005 here and becomes 0x004005, row 2 after the marker.
  for (size_t i = 0; i < kept; ++i) {
    out[i] &= 0xFFFFFF;
  }
  result.count = static_cast<uint32_t>(kept);
  return result;
}

sStaticDefectTable CopyStaticDefects(std::span<const uint32_t> list, std::span<uint32_t> out) {
  // Guards the subtraction from wrapping on an empty output.
  const size_t room = out.empty() ? 0 : out.size() - 1;
  const size_t kept = std::min(room, list.size());
  std::copy_n(list.begin(), kept, out.begin());
  return {static_cast<uint32_t>(kept), static_cast<uint32_t>(list.size() - kept)};
}

}  // namespace irisk
