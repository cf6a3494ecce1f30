// A byte ring between two coprocessors: one writer, one reader, messages in 64-byte units.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/layout.h"

namespace vrm {

inline constexpr uint32_t IOP_RINGBUFFER_VERSION = 0x00070000;
inline constexpr uint16_t kIOPRingFormatCurrent = 7;  // the version's upper half-word
inline constexpr uint16_t kIOPRingFormatOld = 6;
inline constexpr size_t kIOPRingUnit = 64;

/// The data area follows. Each offset has a cache line to itself, so that each side cleans only its
/// own. Equal offsets mean an empty ring.
struct sIOPRingHeader {
  uint32_t dataSize;
  uint32_t version;
  uint32_t reserved0[14];
  uint32_t rdptr;  // written only by the reader
  uint32_t reserved1[15];
  uint32_t wrptr;  // written only by the writer
  uint32_t reserved2[15];
};
ASSERT_OFFSET(sIOPRingHeader, rdptr, 0x40);
ASSERT_OFFSET(sIOPRingHeader, wrptr, 0x80);
ASSERT_SIZE(sIOPRingHeader, 0xC0);

/// The payload follows. A header whose message would run past the end of the data area only marks
/// a wrap: the message itself is at offset 0.
struct sIOPRingMessageHeader {
  uint32_t firstUserWord;  // the old format keeps the length here, and has no user words
  uint32_t length;
  uint32_t secondUserWord;
  uint32_t reserved;
};
ASSERT_SIZE(sIOPRingMessageHeader, 16);

}  // namespace vrm
