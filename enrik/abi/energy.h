// The energy page, which the image owns and the host reads, and the host's buffers of samples.
#pragma once

#include "base/layout.h"

namespace enrik::abi {

inline constexpr unsigned kMaxEnergyCounters = 64;

struct EnergyPage {
  /// Nanojoules so far; or, for a direct source, the physical address of its own register.
  uint64_t values[kMaxEnergyCounters];
  uint64_t update_times[kMaxEnergyCounters];  // microseconds
  char names[kMaxEnergyCounters][16];
  uint32_t intervals_us[kMaxEnergyCounters];
  uint32_t units_per_nanojoule[kMaxEnergyCounters];
  uint32_t register_bits[kMaxEnergyCounters];
  uint8_t sources[kMaxEnergyCounters];
  uint8_t sub_channels[kMaxEnergyCounters];
  uint8_t is_direct[kMaxEnergyCounters];
  uint8_t can_be_switched[kMaxEnergyCounters];
  uint64_t doorbell_address;
  uint64_t doorbell_bit;
  uint64_t enabled;  // a bit per counter; the host changes it and rings the doorbell
};
ASSERT_OFFSET(EnergyPage, names, 1024);
ASSERT_OFFSET(EnergyPage, sources, 2816);
ASSERT_OFFSET(EnergyPage, enabled, 3088);

inline constexpr uint64_t kUnmappedCounter = ~uint64_t{0};

/// An attached buffer is a ring of these.
struct EnergySample {
  uint64_t nanojoules;  // since the sample before
  uint64_t time_us;
  uint32_t milliwatts;
  uint32_t details[3];  // a rail's mV and mA; the battery's mA and mV
};
ASSERT_SIZE(EnergySample, 32);

}  // namespace enrik::abi
