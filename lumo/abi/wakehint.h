// The "wakehint" service: it wakes the host on behalf of others, and collects usage statistics.
//
// KALP_OP_SET_VALUE with a reason gives a hint. The reason then goes to every subscriber as the u32
// payload of a kRecordEvent, and to the host as its wake code too.
#pragma once

#include <cstdint>

#include "base/layout.h"

namespace lumo::aggregate {

inline constexpr char kSupportProperty[] = "LUMOSupportsAggregateDictionary";

/// The "later" forms send only once enough entries have collected.
enum Command : uint32_t {
  kCountNow = 5,
  kAddNow = 8,
  kFlush = 9,
  kFlagNow = 19,
  kSetNow = 20,
  kFlagLater = 21,
  kSetLater = 22,
  kAddLater = 23,
  kCountLater = 24,
  kEnable = 30,
};

struct Update {
  uint32_t key;
  uint32_t value;  // may be missing for a flag
};

enum Kind : uint8_t {
  kFree = 0,
  kFlag = 1,
  kValue = 2,
  kSum = 3,
  kCountedOnce = 6,  // and one more for each further occurrence of the key and value
  kCountedMost = 0xFE,
};

/// The payload of a kRecordAggregate, whose tag is the entry's index.
struct PACKED Entry {
  uint8_t reserved;
  uint8_t kind;
  uint8_t key;  // its low byte
  uint32_t value;
};
ASSERT_SIZE(Entry, 7);

}  // namespace lumo::aggregate
