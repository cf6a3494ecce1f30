/*
 * Builds a two-level translation table from a list of regions and later edits its descriptors in
 * place. The top table has one entry per slot, which is either a block or a link to a page table.
 * MMUInit plans the slots, allocates and fills the tables, then publishes and activates them; it
 * needs a working heap. MMUReconfigure and MMUPhysicalAddress find descriptors through gTopTable,
 * which is null until then.
 */
#include "platform/rtxc/page_tables.h"

#include <algorithm>

#include "base/bits.h"
#include "vrm/bsp/exceptions.h"
#include "vrm/bsp/heap.h"

namespace vrm {

namespace {

// Everything follows from the page size: 64 KiB pages would give 8192 entries per table, slots of
// 512 MiB and an address space of 4 TiB.
constexpr size_t kEntries = kMMUPageSize / sizeof(uint64_t);  // of every table
constexpr uint64_t kSlotSize = kEntries * kMMUPageSize;
constexpr uint64_t kAddressSpace = kEntries * kSlotSize;

constexpr uint64_t kValid = 1;
constexpr uint64_t kTableOrPage = 2;  // clear in a block
// Bits 47 down to the page size; the attributes lie above and below them.
constexpr uint64_t kOutputAddress = base::LowBits(48) & ~(kMMUPageSize - 1);

// Picks a byte of the register that MMUActivate loads with kMMUMemoryAttributes, so the indices
// used below must match its layout.
constexpr base::Field64 kAttributeIndex{.shift = 2, .width = 3};
constexpr uint64_t kEl0Access = 1 << 6;
constexpr uint64_t kOuterShareable = 2 << 8;
// Without this flag the first access to a page would fault.
constexpr uint64_t kAccessFlag = 1 << 10;
constexpr uint64_t kNeverExecute = base::Bit64(53) | base::Bit64(54);

constexpr uint64_t kData = kValid | kAccessFlag | kEl0Access | kNeverExecute;
// Leaves out kEl0Access, because the architecture does not let EL1 execute memory that EL0 can
// write.
constexpr uint64_t kCode = kValid | kAccessFlag | kOuterShareable | kAttributeIndex(0);
constexpr uint64_t kTable = kValid | kTableOrPage | kAccessFlag | kOuterShareable;

// No access yields 0, which lacks kValid, so any access faults. The code flag counts only for
// cached memory.
uint64_t Attributes(const sMMURegion& region) {
  switch (region.type) {
    case eMemoryType::kCached:
      return region.code ? kCode : kData | kOuterShareable | kAttributeIndex(0);
    case eMemoryType::kUncached:
      return kData | kAttributeIndex(2);
    case eMemoryType::kDevice:
      return kData | kAttributeIndex(5);
    case eMemoryType::kNoAccess:
      break;
  }
  return 0;
}

/// What the regions ask of one slot.
struct sSlotPlan {
  bool used;
  // Once set it stays set, whatever later regions ask.
  bool paged;
  uint64_t attributes;
  // Null for a slot that is mapped as one block.
  uint64_t* pageTable;
};

using Regions = std::span<const sMMURegion>;
using Plan = std::span<sSlotPlan>;

uint64_t* gTopTable;  // the page tables follow it

void Require(bool condition) {
  if (!condition) {
    BSP_halt();
  }
}

// With 64 KiB pages, address 0x20010000 is page 1 of slot 1.
size_t SlotOf(uint64_t va) { return va / kSlotSize % kEntries; }
size_t PageInSlot(uint64_t va) { return va / kMMUPageSize % kEntries; }
uint64_t End(const sMMURegion& region) { return region.virtualAddress + region.size; }

/// With the MMU off, the C library's memset would fault.
template <typename T>
T* AllocateZeroed(size_t count, size_t alignment = alignof(T)) {
  // The heap need not align to a page, so the slack leaves room to round up: 65528 bytes for 64
  // KiB alignment. The result may then differ from the heap's block and must not be freed.
  void* block = vrmMalloc(count * sizeof(T) + alignment - alignof(T));
  Require(block != nullptr);
  const uintptr_t start = base::AlignUp(reinterpret_cast<uintptr_t>(block), alignment);
  // Volatile keeps the compiler from turning the loop into a memset call. It clears whole words,
  // so the size of T has to be a multiple of eight.
  auto* words = reinterpret_cast<volatile uint64_t*>(start);
  for (size_t i = 0; i < count * sizeof(T) / sizeof(uint64_t); ++i) {
    words[i] = 0;
  }
  return reinterpret_cast<T*>(start);
}

/// Decides which slots need a page table, and allocates all tables. Returns them.
std::span<uint64_t> MMUAllocatePageTables(Regions regions, Plan plan) {
  for (const sMMURegion& region : regions) {
    for (uint64_t va = region.virtualAddress; va < End(region);
         va = base::AlignUp(va + 1, kSlotSize)) {
      sSlotPlan& slot = plan[SlotOf(va)];
      // A slot needs pages if it will be changed page by page later, or if two regions in it
      // differ. No access on RAM's first page and cached code behind it are such a pair.
      slot.paged |= !region.enabled || (slot.used && slot.attributes != Attributes(region));
      slot.used = true;
      slot.attributes = Attributes(region);
    }
  }
  // One area holds the top table and then the page tables, so a single range covers them all.
  // Three paged slots make four tables.
  const size_t words = (1 + std::ranges::count(plan, true, &sSlotPlan::paged)) * kEntries;
  uint64_t* const area = AllocateZeroed<uint64_t>(words, kMMUPageSize);
  uint64_t* table = area;
  for (sSlotPlan& slot : plan) {
    if (slot.paged) {
      // Advances before assigning, which steps over the top table the first time.
      slot.pageTable = table += kEntries;
    }
  }
  return {area, words};
}

// The first region listed wins where regions overlap. A page without access holds its place too,
// since kTableOrPage makes its descriptor non-zero.
void SetIfEmpty(uint64_t& descriptor, uint64_t value) {
  if (descriptor == 0) {
    descriptor = value;
  }
}

void MMUFillPageTables(Regions regions, Plan plan) {
  for (const sMMURegion& region : regions) {
    const uint64_t attributes = Attributes(region);
    for (uint64_t va = region.virtualAddress; va < End(region);) {
      const uint64_t pa = region.physical + (va - region.virtualAddress);
      uint64_t& top = gTopTable[SlotOf(va)];
      if (uint64_t* pageTable = plan[SlotOf(va)].pageTable) {
        top = kTable | reinterpret_cast<uintptr_t>(pageTable);
        SetIfEmpty(pageTable[PageInSlot(va)], attributes | kTableOrPage | pa);
        va += kMMUPageSize;
      } else {
        // A block maps its whole slot, so the physical address is rounded down to the slot's
        // start.
        SetIfEmpty(top, attributes | base::AlignDown(pa, kSlotSize));
        va = base::AlignUp(va + 1, kSlotSize);
      }
    }
  }
}

/// The page or block descriptor of an address.
uint64_t* DescriptorOf(uint64_t va) {
  if (gTopTable == nullptr) {
    return nullptr;
  }
  uint64_t& top = gTopTable[SlotOf(va)];
  // Clear in a block and in an empty entry, so the top entry itself is the descriptor.
  if ((top & kTableOrPage) == 0) {
    return &top;
  }
  auto* pageTable = reinterpret_cast<uint64_t*>(top & kOutputAddress);
  return pageTable == nullptr ? nullptr : &pageTable[PageInSlot(va)];
}

}  // namespace

void MMUInit(const sMMURegion* table, size_t count) {
  const Regions regions(table, count);
  for (const sMMURegion& region : regions) {
    // Empty regions pass unchecked, as the loops below skip them. For the others, one OR tests all
    // three values for alignment.
    Require(region.size == 0 ||
            (base::IsAligned(region.virtualAddress | region.physical | region.size, kMMUPageSize) &&
             base::FitsWithin(region.virtualAddress, region.size, kAddressSpace)));
  }
  const Plan plan(AllocateZeroed<sSlotPlan>(kEntries), kEntries);
  const std::span<uint64_t> tables = MMUAllocatePageTables(regions, plan);
  // Set before the filling, which writes through it.
  gTopTable = tables.data();
  MMUFillPageTables(regions, plan);
  MMUPublish(tables);
  MMUActivate(gTopTable);
  // The plan asked for no extra alignment, so its address is still the one the heap gave out.
  vrmFree(plan.data());
}

// In a slot mapped as a block, the change reaches the whole slot. Regions to be changed by the
// page must therefore be listed as not enabled in MMUInit.
int MMUReconfigure(const sMMURegion* region) {
  const uint64_t attributes = Attributes(*region);
  uint64_t* lowest = nullptr;
  uint64_t* highest = nullptr;
  for (uint64_t va = region->virtualAddress; va < End(*region); va += kMMUPageSize) {
    uint64_t* descriptor = DescriptorOf(va);
    Require(descriptor != nullptr);
    // Keeps the output address and the descriptor's kind and replaces only the attributes. An
    // unwired page thus still knows its physical address.
    const uint64_t wanted = attributes | (*descriptor & (kOutputAddress | kTableOrPage));
    if (*descriptor != wanted) {
      *descriptor = wanted;
      // Blocks lie before all page tables, so the order of writing is not the order in memory.
      lowest = lowest == nullptr ? descriptor : std::min(lowest, descriptor);
      highest = std::max(highest, descriptor);
    }
  }
  // If nothing changed, the TLB is left alone. Otherwise the range runs from the lowest to the
  // highest changed descriptor, with any untouched ones between them.
  if (lowest != nullptr) {
    MMUPublish({lowest, highest + 1});
  }
  return 0;
}

// Also answers for a page without access, from the address its descriptor keeps. Returns 0 before
// MMUInit.
uint64_t MMUPhysicalAddress(const void* va) {
  const auto address = reinterpret_cast<uintptr_t>(va);
  const uint64_t* descriptor = DescriptorOf(address);
  if (descriptor == nullptr) {
    return 0;
  }
  // The offset is taken within a page or a whole slot: a page at 0x20010000 and an offset of 0x234
  // give 0x20010234.
  const uint64_t span = (*descriptor & kTableOrPage) != 0 ? kMMUPageSize : kSlotSize;
  return base::AlignDown(*descriptor & kOutputAddress, span) | address % span;
}

}  // namespace vrm
