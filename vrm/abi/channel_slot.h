// One slot of a channel ring, as the host and the firmware both see it.
//
// A slot carries the address of a message and two arguments, never the message itself. Each side
// has an owner value; a slot whose owner bit holds that value is that side's to read and rewrite.
#pragma once

#include <cstdint>

#include "base/layout.h"

namespace vrm {

struct vrmIOPMessageEntry {
  static constexpr uint32_t kOwnerBit = 1u << 0;
  static constexpr uint32_t kOneWayBit = 1u << 1;
  static constexpr uint32_t kAddressMask = ~(kOwnerBit | kOneWayBit);

  uint32_t word0;      // message address | one-way mark | owner bit; written last
  uint32_t argument1;  // for a command: its length
  uint32_t argument2;  // for a command: the room for the reply
  uint32_t reserved[13];
};
ASSERT_OFFSET(vrmIOPMessageEntry, argument1, 0x04);
ASSERT_OFFSET(vrmIOPMessageEntry, argument2, 0x08);
ASSERT_SIZE(vrmIOPMessageEntry, 64);

/// Who speaks first on a channel.
enum CChannelManagerType : uint32_t {
  kChannelHostToTarget = 0,
  kChannelTargetToHost = 1,
  kChannelTerminal = 2,  // target to host, and nothing comes back
};

}  // namespace vrm
