// Which front-end processing unit (FEP) serves a channel. Units are assigned to channels in the
// fixed way: channels 0-3 each have their own and channel 4 shares the fourth's.

#pragma once

#include <cstdint>

namespace irisk {

inline constexpr uint32_t kFepUnits = 4;

/// 0, with the error "Invalid channelId", for a channel beyond 4.
uint32_t GetFEPIndex(uint64_t channel);

}  // namespace irisk
