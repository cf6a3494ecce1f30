// What the kernel's mailbox endpoints have in common: their numbers, the place of a message's type,
// and the word by which either side asks for, grants or names a shared buffer.
#pragma once

#include <cstdint>

#include "base/bits.h"

/// The kernel's endpoints. Numbers from 12 to 31 never exist.
enum : uint32_t {
  ULX_EP_MANAGEMENT = 0,
  ULX_EP_CRASHLOG = 1,
  ULX_EP_SYSLOG = 2,
  ULX_EP_AMBREL = 3,
  ULX_EP_ZORVIK = 4,
  ULX_EP_RTP_CRASHLOG = 6,
  ULX_EP_BRUVO = 8,
  ULX_EP_LAST_SYSTEM = 11,
  ULX_EP_FIRST_PRODUCT = 32,
};

namespace ulmex {

inline constexpr base::Field64 kMessageType{.shift = 52, .width = 4};

/// The syslog and reporting endpoints tell the host's messages apart by the type's upper half only,
/// because the lower half of a grant is its unit.
inline constexpr base::Field64 kMessageClass{.shift = 54, .width = 2};

namespace buffer_word {

inline constexpr base::Field64 kAddress{.shift = 0, .width = 44};  // 0 in a request
inline constexpr base::Field64 kUnits{.shift = 44, .width = 8};
inline constexpr base::Field64 kUnitIs4KiB{.shift = 52};
inline constexpr base::Field64 kUnitIs1MiB{.shift = 53};

inline constexpr uint64_t kSmallUnit = 4 * base::kKiB;
inline constexpr uint64_t kLargeUnit = base::kMiB;

}  // namespace buffer_word
}  // namespace ulmex
