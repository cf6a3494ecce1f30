// Turns a measured load into a level, one step at a time and only once the load has lasted.
#pragma once

#include <cstdint>

#include "enrik/abi/shared_buffer.h"

namespace enrik {

struct Threshold {
  /// A level of 0 disables its direction. A debounce counts the samples after the first.
  struct Point {
    uint32_t up_level;
    uint32_t up_debounce;
    uint32_t down_level;
    uint32_t down_debounce;
  };

  enum Direction : uint8_t { kDown = 1, kNone = 2, kUp = 3 };

  void Restart() {
    direction = kNone;
    countdown = 0;
  }

  Point points[abi::kLevels];  // by the present level
  Direction direction = kNone;
  uint8_t countdown = 0;
};

/// Moves `level` the way that `value` calls for, and returns whether the debounce lets it count.
bool enrik_threshold_step(Threshold& record, uint8_t& level, uint32_t value);

}  // namespace enrik
