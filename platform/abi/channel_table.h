// The channel table that the firmware builds in the host's memory: the descriptors, on a 64-byte
// boundary, followed by the rings they name.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/layout.h"
#include "vrm/abi/channel_slot.h"

namespace vrm {

inline constexpr size_t kChannelTableAlignment = 64;

/// The host raises doorbell n on interrupt line kFirstDoorbellInterrupt + n.
inline constexpr int kFirstDoorbellInterrupt = 4;
inline constexpr unsigned kDoorbellCount = 4;

struct vrmIOPChannelDescriptor {
  char name[64];  // padded with NULs
  CChannelManagerType type;
  uint32_t managerIndex;  // the doorbell, in both directions
  uint32_t entries;       // slots in the ring
  uint32_t ringAddress;   // of slot 0
  uint32_t reserved[44];
};
ASSERT_OFFSET(vrmIOPChannelDescriptor, type, 0x40);
ASSERT_OFFSET(vrmIOPChannelDescriptor, managerIndex, 0x44);
ASSERT_OFFSET(vrmIOPChannelDescriptor, entries, 0x48);
ASSERT_OFFSET(vrmIOPChannelDescriptor, ringAddress, 0x4C);
ASSERT_SIZE(vrmIOPChannelDescriptor, 256);

}  // namespace vrm
