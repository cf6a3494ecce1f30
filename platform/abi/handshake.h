// The boot handshake, and the other words that pass through the eight scratch registers.
//
//   firmware   kChannelCount .. kHostFlag, then kState = kReady
//   host       kAddress = boot-info block, then kState = kAcknowledge
//   firmware   kAddress = channel table, then kState = kReady
//   host       prepares the rings it sends on, then kHostReady = kReady
//   firmware   kToken = 0, then kHostReady = 0
#pragma once

#include <cstdint>

#include "base/layout.h"

namespace vrm {

namespace handshake {

inline constexpr uint32_t kReady = 0x08042006;
inline constexpr uint32_t kAcknowledge = ~kReady;
inline constexpr uint32_t kTokenPosted = 0x02030100;

/// Scratch registers by use. Most of them change their meaning as the boot goes on.
enum Scratch : unsigned {
  kChannelCount = 0,
  kAddress = 0,
  kToken = 0,
  kParked = 0,  // kReady once the firmware has suspended or shut down
  kTableSize = 1,
  kDescriptorSize = 2,
  kExtraHeapRequest = 3,
  kHostReady = 3,
  kHostFlag = 4,
  kState = 7,  // also: non-zero at reset asks for a warm resume, which answers kReady
  kScratchCount = 8,
};

}  // namespace handshake

/// Written by the host and read once. Addresses are physical. The boot arguments follow it.
struct sBootInfo {
  uint32_t physicalBase;  // where the image's main memory lies
  uint32_t channelTableAddress;
  uint32_t sharedWindowBase;
  uint32_t sharedWindowSize;
  uint32_t extraHeapBase;
  uint32_t extraHeapSize;  // 0: no extra heap
  uint32_t platformId;
  uint32_t logBufferAddress;  // 0: log on "TERMINAL"
  uint32_t logBufferSize;
  uint32_t logBufferStart;          // offset of the first message, which is also the slot size
  uint32_t channelTableRegionSize;  // stays wired, so the host may keep its messages there too
  uint32_t reserved[4];
  uint32_t bootArgCount;  // 32-bit words
};
ASSERT_OFFSET(sBootInfo, extraHeapBase, 0x10);
ASSERT_OFFSET(sBootInfo, logBufferAddress, 0x1C);
ASSERT_OFFSET(sBootInfo, channelTableRegionSize, 0x28);
ASSERT_OFFSET(sBootInfo, bootArgCount, 0x3C);
ASSERT_SIZE(sBootInfo, 0x40);

}  // namespace vrm
