// Endpoint 3: the Ambrel trace, a ring of fixed-size event records with a filter.
#pragma once

#include <cstdint>

#include "base/bits.h"
#include "base/layout.h"

namespace ulmex::ambrel {

inline constexpr uint32_t kMaxArguments = 4;

struct Record {
  uint64_t timestamp;  // timebase ticks, written last; 0 marks an empty slot
  uint32_t code;
  uint32_t thread;
  uint32_t arguments[kMaxArguments];
};
ASSERT_OFFSET(Record, arguments, 16);
ASSERT_SIZE(Record, 32);

/// The filter has a bit for each class of event, the upper half of its code. A set bit admits it.
inline constexpr uint32_t kFilterSize = 8192;
inline constexpr base::Field kFilterBit{.shift = 16, .width = 3};
inline constexpr base::Field kFilterByte{.shift = 19, .width = 13};

inline constexpr base::Field64 kType{.shift = 48, .width = 8};
inline constexpr base::Field64 kValue{.shift = 0, .width = 48};

enum class ImageType : uint8_t {
  kRingRequest = 1,  // the number of records
  kOwnRing = 2,      // kRingPage and kRingRecords
  kOwnFilter = 3,    // its physical address
  kWriteIndex = 4,
  kTimeType = 6,
};
inline constexpr base::Field64 kRingRecords{.shift = 0, .width = 24};
inline constexpr base::Field64 kRingPage{.shift = 24, .width = 24};
inline constexpr unsigned kRingPageShift = 12;

enum class HostType : uint8_t {
  kRing = 1,    // its physical address
  kFilter = 2,  // likewise
  kReadIndex = 3,
  kReset = 4,
  kStop = 5,
  kStart = 6,
  kNotifyMe = 7,
  kAnnounceBuffers = 8,
  kFilterChanged = 9,
};

}  // namespace ulmex::ambrel
