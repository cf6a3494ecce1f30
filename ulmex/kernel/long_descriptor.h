// The Armv8 translation table format, for the image's page size. Internal.

#pragma once

#include <cstdint>

#include "base/bits.h"
#include "ulmex/kernel/config.h"

namespace ulx_descriptor {

inline constexpr uint64_t kValid = 1 << 0;
inline constexpr uint64_t kTableOrPage = 1 << 1;  // clear in a block
inline constexpr base::Field64 kAttributeIndex{.shift = 2, .width = 3};
inline constexpr uint64_t kUserAccess = 1 << 6;
inline constexpr uint64_t kReadOnly = 1 << 7;
inline constexpr base::Field64 kShareability{.shift = 8, .width = 2};
inline constexpr uint64_t kAccessed = 1 << 10;
inline constexpr uint64_t kAddressMask = base::LowBits(48) & ~ULX_PAGE_MASK;
inline constexpr uint64_t kKernelNeverExecute = base::Bit64(53);
inline constexpr uint64_t kUserNeverExecute = base::Bit64(54);
inline constexpr base::Field64 kHardwareUse{.shift = 59, .width = 4};

inline constexpr uint64_t kTable = kValid | kTableOrPage | kAccessed;

/// A table fills one page, and resolves this many bits of an address.
inline constexpr unsigned kLevelBits = ULX_PAGE_SHIFT - 3;
inline constexpr size_t kEntries = size_t{1} << kLevelBits;
/// The highest level that may hold blocks: 1 GB with 4 KB pages, 32 MB with 16 KB pages.
inline constexpr unsigned kLargestBlockShift = ULX_PAGE_SHIFT == 12 ? 30 : 25;

constexpr size_t index_at(uint64_t offset, unsigned shift) {
  return offset >> shift & (kEntries - 1);
}

/// The level at which the walk of a space of 2^bits bytes begins.
constexpr unsigned top_shift(unsigned bits) {
  return ULX_PAGE_SHIFT + (bits - ULX_PAGE_SHIFT - 1) / kLevelBits * kLevelBits;
}

}  // namespace ulx_descriptor

/// The transient attribute's place in MAIR_EL1, and that register's value at start-up.
inline constexpr unsigned ULX_TRANSIENT_ATTRIBUTE_INDEX = 5;
inline constexpr uint64_t ULX_MEMORY_ATTRIBUTES = 0x0000'ff00'4ff4'00ff;

/// Gives the kernel its pool of tables, which lie `physical_offset` from their virtual addresses.
void ulx_mmu_init_pool(uint64_t physical_offset);
/// A zeroed table. Stops the firmware when the pool is used up.
uint64_t* ulx_mmu_alloc_table();
/// Describes space 0 or 1, of 2^bits bytes.
void ulx_mmu_init_space(unsigned which, unsigned bits, uint64_t* top_table);
