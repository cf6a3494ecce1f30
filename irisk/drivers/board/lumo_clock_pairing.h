// The host's pairing of the ISP's time code with the always-on processor's clock
// (CISP_CMD_MIRSK2_CLOCK_SET): two slots that the host's pairs fill in turn, the one written last
// valid. The host command controller writes it from its task; the motion link reads it for its
// sample log only, so a pair read while the host replaces it costs at most one odd log line.

#pragma once

#include <cstdint>

namespace irisk {

struct sLumoClockPairing {
  uint64_t ispTime[2] = {};  // the ISP's time code
  uint64_t lumoUs[2] = {};   // the always-on processor's clock, µs
  int32_t valid = -1;        // the slot written last; -1 until the host gives a pair
};

inline sLumoClockPairing lumoClockPairing;

}  // namespace irisk
