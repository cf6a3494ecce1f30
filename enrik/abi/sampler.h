// How the host describes a field of a memory-sampler record.
#pragma once

#include "base/bits.h"

namespace enrik::abi {

namespace sampler_code {
inline constexpr base::Field kKind{.shift = 0, .width = 3};
inline constexpr base::Field kOperand{.shift = 3, .width = 29};

enum Kind : uint32_t {
  kRegister32 = 0,    // the operand is the offset in the SoC window, in words
  kRegister64 = 1,    // in double words
  kSplitCounter = 2,  // in words; a 64-bit counter whose halves are read apart
  kPmuRegister = 3,   // its address on SPMI
  kTimestamp = 4,
  kKinds = 5,
};
}  // namespace sampler_code

namespace sampler_format {
inline constexpr base::Field kOperation{.shift = 0, .width = 3};
inline constexpr base::Field kShift{.shift = 3, .width = 6};
inline constexpr base::Field kSampleWidth{.shift = 9, .width = 7};
inline constexpr base::Field kOutputWidth{.shift = 16, .width = 7};  // 64 and more: uncut
inline constexpr base::Field kDifference{.shift = 23, .width = 2};  // 1 subtracts the sample before
inline constexpr base::Field kDecimal{.shift = 25};                 // else the exponent is of 2
inline constexpr base::Field kExponent{.shift = 26, .width = 6};    // signed

/// Any other operation gives the sample as it is.
enum Operation : uint32_t { kValue = 0, kPerSecond = 1, kPercentOfTime = 2, kScaledRate = 3 };
}  // namespace sampler_format

}  // namespace enrik::abi
