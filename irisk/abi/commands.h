// The head of every command message on "IO". The host writes the message into its own memory, and
// the answer is written over it in place; the payload and the reply start where the head ends.
#pragma once

#include <cstdint>

#include "base/layout.h"
#include "irisk/abi/command_ids.h"

namespace irisk {

/// What the answer's status word says.
enum eCIspCmdStatus : uint16_t {
  kCIspCmdStatusDone = 0,
  kCIspCmdStatusFailed = 1,
  kCIspCmdStatusNotAccepted = 2,  // not in the current state
};

/// A controller-wide command; its payload starts at +8.
struct sCIspCmdHeader {
  uint32_t message;  // the framework's word; not read
  eCIspCmdID id;     // may be any value: the host is not bound to the list
  uint16_t status;   // cleared on receipt
};
ASSERT_OFFSET(sCIspCmdHeader, id, 4);
ASSERT_OFFSET(sCIspCmdHeader, status, 6);
ASSERT_SIZE(sCIspCmdHeader, 8);

/// A per-channel command; its payload starts at +12.
struct sCIspCmdChHeader {
  sCIspCmdHeader header;
  uint32_t channel;  // see the accessors below
};
ASSERT_OFFSET(sCIspCmdChHeader, channel, 8);
ASSERT_SIZE(sCIspCmdChHeader, 12);

// The channel word: bits 0-15 the channel, 16-30 the channels of a multi-camera group command,
// bit 31 marks a group command. The I2C commands read the whole word as a bus number.

constexpr uint32_t ChannelIndex(uint32_t channelWord) { return channelWord & 0xFFFF; }
constexpr uint32_t ChannelMask(uint32_t channelWord) { return channelWord >> 16 & 0x7FFF; }
constexpr bool IsGroupCommand(uint32_t channelWord) { return channelWord >> 31 != 0; }

}  // namespace irisk
