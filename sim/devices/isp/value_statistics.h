// What the vision pipes' MMS block and the CV pipes count of a picture: over the values that lie
// in a range, their number, the least and the greatest, the sum and the sum of squares, stored as
// a job's results in five words from one register: the count; the least (bits 0-15) and the
// greatest (16-31), both 0 when nothing was counted; the sum, low word then high; the sum of
// squares alike.
#pragma once

#include <algorithm>
#include <cstdint>

#include "sim/devices/isp/register_bank.h"

namespace sim {

struct ValueStatistics {
  uint32_t low = 0, high = 0xFFFF;  // the range, inclusive
  uint32_t count = 0, least = 0xFFFF, greatest = 0;
  uint64_t sum = 0, squares = 0;

  void Add(uint32_t v) {
    if (v < low || v > high) {
      return;
    }
    ++count;
    least = std::min(least, v);
    greatest = std::max(greatest, v);
    sum += v;
    squares += uint64_t{v} * v;
  }

  /// The count at `count_at`; at `rest_at` the least and greatest, then the sum's two words and
  /// the sum of squares' two, each `spread` bytes after the one before.
  void Store(RegisterBank& bank, uint32_t count_at, uint32_t rest_at, uint32_t spread) const {
    const bool none = count == 0;
    bank.StoreResult(count_at, count);
    bank.StoreResult(rest_at, none ? 0 : least | greatest << 16);
    bank.StoreResult(rest_at + spread, static_cast<uint32_t>(sum));
    bank.StoreResult(rest_at + 2 * spread, static_cast<uint32_t>(sum >> 32));
    bank.StoreResult(rest_at + 3 * spread, static_cast<uint32_t>(squares));
    bank.StoreResult(rest_at + 4 * spread, static_cast<uint32_t>(squares >> 32));
  }
};

}  // namespace sim
