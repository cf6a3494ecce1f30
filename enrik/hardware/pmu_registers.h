// The ADCs of the three kinds of PMU. Each has two lists of channels, sums every channel's samples,
// and counts them. Values of more than a byte are little-endian.
#pragma once

#include <cstdint>

#include "base/bits.h"

namespace enrik::pmu {

inline constexpr unsigned kLists = 2;
inline constexpr unsigned kListChannels = 16;
inline constexpr uint8_t kEndOfList = 255;

/// Microseconds, by rate code.
using Periods = uint32_t[8];

namespace orvak {
struct List {
  uint16_t control;
  uint16_t channels;
  uint16_t results;
  uint16_t sample_count;
};

struct Registers {
  List lists[kLists];
  uint8_t sample_count_bytes;
  uint16_t extra_interval;  // in units of 2 ms
  uint16_t extra_enable;
  uint16_t extra_restart;  // 0: none
  uint16_t extra_results;
  uint16_t acknowledge;  // this and the next: one per list
  uint16_t interrupt_mask;
  uint16_t first_clear;  // this and the next: from a list's control register
  uint16_t second_clear;
};

inline constexpr Registers kVariants[] = {
    {{{0x2007, 0x2008, 0x2038, 0x2078}, {0x2008, 0x207e, 0x20b0, 0x20f0}},
     3,
     0x20f7,
     0x20f8,
     0x20f9,
     0x20fa,
     0x213a,
     0x214e,
     0x74,
     0x75},
    {{{0x7e07, 0x8000, 0x81bc, 0x81fc}, {0x8000, 0x8080, 0x833c, 0x837c}},
     4,
     0x7e11,
     0x7e12,
     0,
     0x8418,
     0x7e34,
     0x7e48,
     2,
     3},
};

inline constexpr Periods kPeriods[kLists] = {
    {1000, 1000, 2000, 4000, 8000, 16000, 32000, 64000},
    {128000, 128000, 256000, 512000, 1024000, 2048000, 4096000, 8192000},
};

// A list's control register.
inline constexpr uint8_t kEnable = 0x03;
inline constexpr base::Field kCommand{.shift = 2, .width = 2};
inline constexpr uint8_t kStart = 1;
inline constexpr base::Field kRate{.shift = 4, .width = 3};
inline constexpr uint8_t kAccumulate = 0x80;

/// In list 0 the codes from here up ask for extra channels, and code 0 stands for the next of
/// those.
inline constexpr uint8_t kFirstExtraCode = 0xef;
inline constexpr uint16_t kExtraStride = 8;
inline constexpr uint16_t kExtraAccumulator = 6;  // three bytes, cleared by reading
}  // namespace orvak

namespace dialog {
struct Registers {
  uint16_t lists[kLists];
  uint16_t extra_select;
  uint16_t acknowledge;  // one per list
  uint16_t interrupt_mask;
  // From a list's base.
  uint16_t rate;
  uint16_t start;
  uint16_t busy;
  uint16_t channels;
  uint16_t results;
  uint16_t sample_count;
  uint16_t finish;

  uint8_t result_bytes;
  uint8_t sample_count_bytes;
  uint16_t test_mode;  // the access code follows it
  uint8_t test_mode_ready;
};

/// Variant 0 is not on SPMI.
inline constexpr Registers kVariants[] = {
    {{0x4008, 0x4075}, 0, 0, 0, 0, 1, 4, 7, 0x3a, 0x6a, 0x6c, 3, 2, 0x7000, 0x04},
    {{0x3008, 0x30aa}, 0x314c, 0x314d, 0x3220, 0, 5, 8, 0xb, 0x3e, 0x9e, 0xa1, 4, 3, 0x7000, 0x08},
    {{0x4008, 0x40aa}, 0x414c, 0x414d, 0x4220, 0, 5, 8, 0xb, 0x3e, 0x9e, 0xa1, 4, 3, 0xa000, 0x08},
};

inline constexpr Periods kPeriods[kLists] = {
    {0, 1000, 2000, 4000, 8000, 16000, 32000, 64000},
    {250000, 500000, 1000000, 2000000, 4000000, 8000000, 16000000, 32000000},
};

inline constexpr uint8_t kEnable = 0x07;
inline constexpr base::Field kRate{.shift = 5, .width = 3};
inline constexpr uint8_t kStartPlain = 1;
inline constexpr uint8_t kStartWithExtras = 2;
inline constexpr uint8_t kBusyBits = 0x03;
constexpr uint8_t InterruptMaskBit(unsigned list) { return 4 << list; }
inline constexpr int kNoTrim = 127;

// The words of variant 0's serial path.
inline constexpr uint32_t kPathRead = 0x40000000;
inline constexpr uint32_t kPathWrite = 0x60000000;
inline constexpr base::Field kPathRegister{.shift = 8, .width = 16};
}  // namespace dialog

namespace pbatt {
inline constexpr uint16_t kControl = 0x7e0b;
inline constexpr uint8_t kRun = 0x87;
inline constexpr uint8_t kHalt = 0x97;

inline constexpr uint16_t kResults = 0x8200;
inline constexpr unsigned kResultWords = 16;
/// The words that matter, in the order of a list's channels.
inline constexpr uint8_t kReportedWords[] = {4, 3, 11, 12, 13, 14};

inline constexpr Periods kPeriods = {0, 1000, 10000, 100000, 1000000, 2000000, 4000000, 8000000};
}  // namespace pbatt

}  // namespace enrik::pmu
