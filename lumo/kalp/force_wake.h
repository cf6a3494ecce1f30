// "ap_force_wake": keeps the host awake while any client type asks it to. The first request asserts
// the host's forced wake, the last release deasserts it. Threads only.
#pragma once

#include <cstdint>

#include "lumo/abi/status.h"

namespace lumo {

inline constexpr uint32_t kForceWakeClientTypes = 15;

/// A request (on) or a release. An unknown type, or more releases than requests, stop the firmware.
KalpStatus netRefCount(uint32_t clientType, bool on);

/// The next free client type for a wake-capable endpoint; running out stops the firmware.
uint8_t ForceWakeManager_nextClientId(uint8_t none);

struct ForceWakeCounts {
  int8_t net;
  int8_t perType[kForceWakeClientTypes];
  uint64_t lastPeriodUs;
  uint64_t idleUs;
};
ForceWakeCounts ForceWakeManager_counts();

}  // namespace lumo
