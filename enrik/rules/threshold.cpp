/*
 * Compares a load with the present level's two thresholds. The level is stepped even while the
 * debounce runs, so a caller must adopt it only when the result is true.
 */
#include "enrik/rules/threshold.h"

#include <algorithm>

namespace enrik {

bool enrik_threshold_step(Threshold& record, uint8_t& level, uint32_t value) {
  const auto head = [&record](Threshold::Direction direction, uint32_t debounce) {
    // A change of direction restarts the countdown: with a debounce of 2, the third sample in a
    // row counts.
    if (record.direction != direction) {
      record.countdown = std::min<uint32_t>(debounce, UINT8_MAX);
    } else if (record.countdown > 0) {
      --record.countdown;
    }
    record.direction = direction;
  };

  const Threshold::Point& point = record.points[level];
  if (point.up_level != 0 && value >= point.up_level) {
    head(Threshold::kUp, point.up_debounce);
    level += level < abi::kLevels - 1;
  } else if (value < point.down_level) {
    head(Threshold::kDown, point.down_debounce);
    level -= level > 0;
  } else {
    record.direction = Threshold::kNone;
  }
  return record.countdown == 0;
}

}  // namespace enrik
