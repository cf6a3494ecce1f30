// The focus filter's parameter records as its commands carry them.
#pragma once

#include <cstdint>

#include "base/layout.h"

namespace irisk {

inline constexpr unsigned kAFWindows = 16;

/// The lens positions of a one-shot search.
struct sAFSearchPos {
  uint8_t* positions;
  uint16_t count;
};
ASSERT_OFFSET(sAFSearchPos, count, 8);
ASSERT_SIZE(sAFSearchPos, 16);

struct sAFEarlyOutParams {
  uint8_t values[4];
};
ASSERT_SIZE(sAFEarlyOutParams, 4);

struct sAFFocusNowHintFWParams {
  uint8_t enable;
};

/// One flag for the new contrast statistics.
struct sAFNewCBAFStatsParams {
  uint8_t enable;
};

/// The new search's flags, in this order.
struct sAFNewCBAFSearchParams {
  uint8_t searchEnable;
  uint8_t peakTracking;
  uint8_t jumpEnable;
  uint8_t trackingEnable;
  uint8_t aft;
};
ASSERT_SIZE(sAFNewCBAFSearchParams, 5);

struct sAFZarvoParams {
  uint8_t enable;
};

struct sAFFocusRangeRestrictionModeParams {
  uint8_t mode;
};

struct sAFFocusNowHintPreFlashFWParams {
  uint8_t hint;              // the filter's answer
  uint8_t multiCameraFlash;  // the caller's
};
ASSERT_SIZE(sAFFocusNowHintPreFlashFWParams, 2);

}  // namespace irisk
