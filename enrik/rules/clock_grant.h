// A block's clock comes with its cluster's level. A clock between two levels' is had by dithering:
// the cluster spends a part of each period at the upper level and the rest at the lower.
#pragma once

#include <cstdint>
#include <span>

#include "enrik/abi/shared_buffer.h"

namespace enrik {

struct ClockGrant {
  uint8_t level = 0;  // the upper one, when dithering
  uint16_t megahertz = 0;
  uint16_t upper_us = 0;  // 0: no dithering
  uint16_t lower_us = 0;
};

/// `clocks` rises with the level, and ends early with 0. A `period_us` of 0 forbids dithering.
ClockGrant GrantClock(std::span<const uint16_t, abi::kLevels> clocks, uint16_t wanted,
                      uint16_t period_us);

}  // namespace enrik
