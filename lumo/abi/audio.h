// What the host and the voice trigger see of the audio graph: packets, the send header of the
// mailbox, client power requests, the channel control and stream descriptions.
#pragma once

#include <cstdint>

#include "base/fourcc.h"
#include "base/layout.h"

namespace lumo {

/// The format of a node's input or output (its properties 106 and 107).
struct StreamDescription {
  uint32_t format;  // 'PCML': 16-bit linear PCM
  uint32_t sampleRate;
  uint32_t channels;
  uint32_t bytesPerChannel;

  constexpr uint32_t frameBytes() const { return channels * bytesPerChannel; }
};
ASSERT_SIZE(StreamDescription, 16);

inline constexpr uint32_t kFormatLinearPcm = base::FourCc("PCML");

enum AudioPacketKind : uint32_t {
  kAudioPacketData = 1,
  kAudioPacketWakeHint = 2,
  kAudioPacketRestart = 4,  // the voice trigger starts over
  kAudioPacketHistoryMarker = 5,
};

/// Every audio packet starts so; interleaved PCM frames follow.
struct PACKED AudioPacketHeader {
  uint32_t identifier;   // of the sending node, or the mailbox's property 201
  uint32_t kind;         // AudioPacketKind
  uint32_t sequence;     // per node from 1; history markers count on their own
  uint32_t flags;        // kAudioPacketDiscontinuity
  uint64_t timestamp;    // the host time given with the frames
  uint32_t checksum;     // XOR of the payload's whole 32-bit words
  uint32_t totalLength;  // header and payload
  uint32_t reserved;
};
ASSERT_OFFSET(AudioPacketHeader, timestamp, 16);
ASSERT_OFFSET(AudioPacketHeader, checksum, 24);
ASSERT_OFFSET(AudioPacketHeader, totalLength, 28);
ASSERT_SIZE(AudioPacketHeader, 36);

inline constexpr uint32_t kAudioPacketDiscontinuity = 1u << 0;

/// What the mailbox puts before each packet, and before the history.
struct PACKED AudioSendHeader {
  uint64_t timestamp;
  uint64_t samplePosition;  // bytes
  uint32_t length;          // what follows, and this header's own 20 bytes for a live packet
};
ASSERT_SIZE(AudioSendHeader, 20);

/// A client's request to move a chain: command 0x25, or property 202 of the chain.
struct ClientPowerRequest {
  uint32_t chain;  // the controller routes by it
  uint32_t client;
  uint8_t reserved0[12];
  uint32_t requestedState;  // 'idle', 'pw0 ', 'pw1 ', 'pwrd' or 'runn'
  uint8_t reserved1[8];
  uint64_t completion;  // a function inside the firmware, or 0; the host's is always made 0
  uint8_t reserved2[8];
};
ASSERT_OFFSET(ClientPowerRequest, requestedState, 20);
ASSERT_OFFSET(ClientPowerRequest, completion, 32);
ASSERT_SIZE(ClientPowerRequest, 48);

/// Command 0x26: a request to play a haptic pattern, routed to its object's property 300. This
/// image has no haptics, so no object takes it; the controller only routes it.
struct ClientPlayHapticRequest {
  uint32_t target;  // the object the controller routes it to
  uint8_t reserved[44];
};
ASSERT_SIZE(ClientPlayHapticRequest, 48);

/// Which microphones the low-power path takes, and which the voice trigger and the history get.
struct LumoChannelControl {
  uint32_t availableChannels;
  uint32_t enabledChannels;
  uint32_t voiceTriggerChannels;  // exactly one bit
  uint32_t historyChannels;
};
ASSERT_SIZE(LumoChannelControl, 16);

}  // namespace lumo
