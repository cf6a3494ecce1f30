// System registers by their assembler names, such as sctlr_el1 or s3_0_c15_c10_1. No barrier is
// implied.
#pragma once

#include <cstdint>

// A statement expression, so the last line is its value. The name is pasted into the instruction
// as text and cannot be a variable.
#define READ_SYSTEM_REGISTER(name)                          \
  ({                                                        \
    uint64_t register_value_;                               \
    asm volatile("mrs %0, " #name : "=r"(register_value_)); \
    register_value_;                                        \
  })

// The cast and %x0 force a 64-bit register, and Z lets a constant zero use xzr.
#define WRITE_SYSTEM_REGISTER(name, value) \
  asm volatile("msr " #name ", %x0" ::"rZ"(static_cast<uint64_t>(value)) : "memory")

// Clearing comes first, so a bit in both masks ends up set. The read and the write are separate
// instructions, not one atomic step.
#define MODIFY_SYSTEM_REGISTER(name, clear, set) \
  WRITE_SYSTEM_REGISTER(name, (READ_SYSTEM_REGISTER(name) & ~static_cast<uint64_t>(clear)) | (set))

namespace arch {

namespace daif {
// These are positions in the register as read; daifset and daifclr take them shifted down by six.
inline constexpr uint64_t kFiqMasked = 1 << 6;
inline constexpr uint64_t kIrqMasked = 1 << 7;
inline constexpr uint64_t kSErrorMasked = 1 << 8;
inline constexpr uint64_t kDebugMasked = 1 << 9;
}  // namespace daif

namespace sctlr {
inline constexpr uint64_t kMmu = 1 << 0;
inline constexpr uint64_t kAlignmentCheck = 1 << 1;
inline constexpr uint64_t kDataCache = 1 << 2;
inline constexpr uint64_t kInstructionCache = 1 << 12;
}  // namespace sctlr

}  // namespace arch
