/*
 * Finds the lowest level whose clock meets the wanted one, then splits the period between it and
 * the level below so that the average matches.
 */
#include "enrik/rules/clock_grant.h"

namespace enrik {
namespace {

/// A shorter stay at a level is not worth the two transitions.
constexpr uint32_t kShortestStayUs = 200;

}  // namespace

ClockGrant GrantClock(std::span<const uint16_t, abi::kLevels> clocks, uint16_t wanted,
                      uint16_t period_us) {
  uint8_t level = 0;
  while (wanted > clocks[level] && level + 1u < clocks.size() && clocks[level + 1] != 0) {
    ++level;
  }
  const ClockGrant steady{.level = level, .megahertz = clocks[level]};
  if (level == 0 || wanted > clocks[level] || period_us == 0) {
    return steady;
  }

  const uint16_t below = clocks[level - 1];
  // For 150 between 100 and 200 in 1000 us this is 500. The loop left `wanted` above `below`, so
  // the divisor is positive.
  const uint16_t upper_us = uint32_t{period_us} * (wanted - below) / (clocks[level] - below);
  const uint16_t lower_us = period_us - upper_us;
  if (upper_us < kShortestStayUs) {
    return {.level = static_cast<uint8_t>(level - 1), .megahertz = below};
  }
  return lower_us < kShortestStayUs ? steady : ClockGrant{level, wanted, upper_us, lower_us};
}

}  // namespace enrik
