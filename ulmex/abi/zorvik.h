// Endpoint 4: groups of counters in one shared buffer, refreshed whenever the host asks.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/bits.h"
#include "base/fourcc.h"
#include "base/layout.h"
#include "ulmex/abi/mailbox.h"

enum : uint32_t {
  ULX_ZORVIK_SIMPLE = 1,     // one value
  ULX_ZORVIK_STATE_SET = 2,  // two values for each of two or more channels
  ULX_ZORVIK_ARRAY = 3,      // one value for each channel
};

// Format words.
inline constexpr uint32_t ULX_ZORVIK_FORMAT_POWER = 2;
inline constexpr uint32_t ULX_ZORVIK_FORMAT_PERFORMANCE = 8;

// Unit words.
inline constexpr uint64_t ULX_ZORVIK_UNIT_NONE = 0;
inline constexpr uint64_t ULX_ZORVIK_UNIT_COUNT = 0x6400000000000000;
inline constexpr uint64_t ULX_ZORVIK_UNIT_MICROSECONDS = 0x0100007900000000;
inline constexpr uint64_t ULX_ZORVIK_UNIT_BYTES = 0x0900820000000000;

/// Up to eight characters, the first in the top byte: a channel's name, or a group's key.
constexpr uint64_t ULX_zorvik_pack_name(const char* text) {
  uint64_t packed = 0;
  for (int shift = 56; shift >= 0 && text != nullptr && *text != '\0'; shift -= 8) {
    packed |= uint64_t{static_cast<uint8_t>(*text++)} << shift;
  }
  return packed;
}

namespace ulmex::zorvik {

inline constexpr uint32_t kMagic = base::FourCc("ZRVb");
inline constexpr uint32_t kRequestedSize = 0x4000;

/// The group records follow it, end to end.
struct BufferHeader {
  uint32_t magic;
  uint32_t groups;
  uint64_t published_us;
};
ASSERT_SIZE(BufferHeader, 16);

/// Followed by one value, or by an entry for each channel.
struct GroupHeader {
  uint64_t key;
  uint32_t kind;
  uint32_t format;
  char name[16];
  char group[16];
  uint64_t unit;
  uint64_t routine;  // the image's own; these two mean nothing to the host
  uint64_t user;
  uint32_t channels;
  uint32_t flags;
};
ASSERT_OFFSET(GroupHeader, name, 16);
ASSERT_OFFSET(GroupHeader, unit, 48);
ASSERT_OFFSET(GroupHeader, channels, 72);
ASSERT_SIZE(GroupHeader, 80);

inline constexpr uint32_t kNamesChanged = base::Bit(0);

struct StateEntry {
  uint64_t value;
  uint64_t second_value;
  uint64_t name;
};
ASSERT_SIZE(StateEntry, 24);

struct ArrayEntry {
  uint64_t value;
  uint64_t name;
};
ASSERT_SIZE(ArrayEntry, 16);

/// The length of a whole group record; 0 for an unknown kind.
constexpr size_t RecordSize(uint32_t kind, uint32_t channels) {
  switch (kind) {
    case ULX_ZORVIK_SIMPLE:
      return sizeof(GroupHeader) + sizeof(uint64_t);
    case ULX_ZORVIK_STATE_SET:
      return sizeof(GroupHeader) + channels * sizeof(StateEntry);
    case ULX_ZORVIK_ARRAY:
      return sizeof(GroupHeader) + channels * sizeof(ArrayEntry);
    default:
      return 0;
  }
}

/// From the image, in kMessageType. Types 1 and 2 are buffer words.
enum class Type : uint8_t { kRefreshed = 4, kGroupAdded = 8, kBufferReset = 12 };

/// From the host, in kMessageClass.
enum class HostClass : uint8_t { kGrant = 0, kRefresh = 1, kGroupSeen = 2 };

}  // namespace ulmex::zorvik
