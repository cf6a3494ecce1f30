// The translation tables: 16 KiB pages and 36-bit addresses, in two levels.
//
// An entry of the top table covers a 32 MiB slot. A slot that holds one kind of memory is a single
// block; any other gets a page table. A descriptor without access keeps its address, so that wiring
// a page changes only its attributes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace vrm {

inline constexpr uint64_t kMMUPageSize = 0x4000;

/// The descriptors' attribute indices refer to this MAIR_EL1.
inline constexpr uint64_t kMMUMemoryAttributes = 0xF0F404FF;
/// TCR_EL1: 36-bit addresses from TTBR0 only, 16 KiB granule, cached walks, 40-bit output.
inline constexpr uint64_t kMMUTranslationControl = 0x20F808F1C;

enum class eMemoryType : uint32_t { kNoAccess = 0, kUncached = 1, kCached = 2, kDevice = 5 };

struct sMMURegion {
  uint64_t physical;
  uint64_t virtualAddress;
  uint64_t size;  // 0: the entry is unused
  bool code;      // only with kCached
  bool enabled;   // false: mapped page by page, so that pages can be wired later
  eMemoryType type;
};

/// Builds the tables in the heap and activates them. Where regions overlap, the first wins. Stops
/// the firmware when a region is not whole pages within the address space, or the heap is too
/// small.
void MMUInit(const sMMURegion* table, size_t count);

/// Gives the region's pages the attributes of its code flag and type. Returns 0. Callers serialise
/// changes to the same pages.
int MMUReconfigure(const sMMURegion* region);

/// Whether or not the page is accessible; 0 before MMUInit().
uint64_t MMUPhysicalAddress(const void* va);

// The processor's side.

/// Makes descriptors that were just written visible to the table walker.
void MMUPublish(std::span<const uint64_t> descriptors);
/// Turns on the MMU and both caches.
void MMUActivate(const uint64_t* topTable);

}  // namespace vrm
