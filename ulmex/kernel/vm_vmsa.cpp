// Editing and reading the translation tables.
//
// An unmapped entry is 0. An entry whose access has only been withdrawn keeps everything but its
// valid bit. Tables are never given back.

#include <algorithm>
#include <optional>

#include "arch/cpu.h"
#include "ulmex/kernel/abort.h"
#include "ulmex/kernel/long_descriptor.h"
#include "ulmex/kernel/mmu.h"
#include "ulmex/kernel/port.h"

using namespace ulx_descriptor;

constinit ULX_mmu_config _mmu_config{};

namespace {

constinit ULX_spin_lock mmu_lock;

alignas(ULX_PAGE_SIZE) [[gnu::section(".bss._ulx_page_tables")]] uint64_t
    _ulx_page_tables[kUlmexConfig.page_tables * kEntries];

constexpr base::Field kCodeHardwareUse{.shift = 28, .width = 4};
constexpr base::Field kCodeShareability{.shift = 6, .width = 2};
constexpr base::Field kQueryLevel{.shift = 16, .width = 8};
constexpr base::Field kQueryHardwareUse{.shift = 24, .width = 4};

constexpr uint64_t kNeverExecute = kKernelNeverExecute | kUserNeverExecute;
constexpr uint64_t kPermissionMask = kNeverExecute | kReadOnly | kUserAccess;

struct Access {
  uint32_t code;
  uint64_t bits;
};

constexpr Access kAccesses[] = {
    {ULX_MMU_READ, kReadOnly | kNeverExecute},
    {0, kReadOnly | kNeverExecute},
    {ULX_MMU_READ_WRITE, kNeverExecute},
    {ULX_MMU_READ_EXECUTE, kReadOnly},
    {ULX_MMU_USER_READ, kReadOnly | kUserAccess | kNeverExecute},
    {ULX_MMU_USER_READ_RESTRICTED, kReadOnly | kUserAccess | kKernelNeverExecute},
    {ULX_MMU_USER_READ_WRITE, kUserAccess | kNeverExecute},
    {ULX_MMU_USER_READ_EXECUTE, kReadOnly | kUserAccess},
};

/// By attribute index.
constexpr uint32_t kMemoryTypes[] = {
    ULX_MMU_NORMAL,       ULX_MMU_DEVICE,           ULX_MMU_OUTER_CACHED,
    ULX_MMU_INNER_CACHED, ULX_MMU_DEVICE_ALTERNATE, ULX_MMU_TRANSIENT,
};

// Values of the descriptor's field. The code's field has the same two for sharing.
constexpr uint64_t kNonShareable = 0;
constexpr uint64_t kOuterShareable = 2;

uint64_t shareability_of(uint32_t code) {
  if ((code & ULX_MMU_TYPE_MASK) != ULX_MMU_NORMAL) {
    return kNonShareable;
  }
  switch (code & ULX_MMU_SHAREABILITY_MASK) {
    case 0:
      return (code & ULX_MMU_EXECUTE_BIT) != 0 ? kNonShareable : kOuterShareable;
    case ULX_MMU_NON_SHAREABLE:
      return kNonShareable;
    default:
      return kCodeShareability.Get(code);
  }
}

std::optional<uint64_t> attributes_for(uint32_t code) {
  const uint32_t type = code & ULX_MMU_TYPE_MASK;
  const auto* memory = std::ranges::find(kMemoryTypes, type != 0 ? type : ULX_MMU_NORMAL);
  const auto* access = std::ranges::find(kAccesses, code & ULX_MMU_ACCESS_MASK, &Access::code);
  if (memory == std::end(kMemoryTypes) || access == std::end(kAccesses)) {
    return std::nullopt;
  }
  return kValid | kAccessed | access->bits | kAttributeIndex(memory - kMemoryTypes) |
         kShareability(shareability_of(code)) | kHardwareUse(kCodeHardwareUse.Get(code));
}

uint32_t code_for(uint64_t descriptor) {
  const auto* access = std::ranges::find(kAccesses, descriptor & kPermissionMask, &Access::bits);
  const uint64_t index = kAttributeIndex.Get(descriptor);
  if (access == std::end(kAccesses) || index >= std::size(kMemoryTypes)) {
    return 0;
  }
  uint32_t code = access->code | kMemoryTypes[index];
  if (const uint64_t sharing = kShareability.Get(descriptor); sharing != shareability_of(code)) {
    code |= sharing == kNonShareable ? ULX_MMU_NON_SHAREABLE : kCodeShareability(sharing);
  }
  return code | kQueryHardwareUse(kHardwareUse.Get(descriptor));
}

bool is_table(uint64_t entry, unsigned shift) {
  return shift > ULX_PAGE_SHIFT && (entry & (kValid | kTableOrPage)) == (kValid | kTableOrPage);
}

uint64_t* table_of(uint64_t entry) {
  return reinterpret_cast<uint64_t*>((entry & kAddressMask) - _mmu_config.physical_offset);
}

uint64_t leaf_type(unsigned shift) { return shift == ULX_PAGE_SHIFT ? kTableOrPage : 0; }

/// Replaces a block, or an empty entry, by a table that says the same.
void split(uint64_t* entry, unsigned shift) {
  uint64_t* table = ulx_mmu_alloc_table();
  const unsigned lower_shift = shift - kLevelBits;
  for (size_t i = 0; *entry != 0 && i < kEntries; ++i) {
    table[i] = (*entry + (i << lower_shift)) | leaf_type(lower_shift);
  }
  arch::DataSyncBarrier();  // a walk must not find the table before its contents
  *entry = (reinterpret_cast<uintptr_t>(table) + _mmu_config.physical_offset) | kTable;
}

/// Offsets count from the start of the address space.
struct Edit {
  enum { kMap, kUnmap, kUpdate } kind;
  uint64_t attributes;
  uint64_t output_offset;  // for kMap: the physical address less the offset

  /// Whether one entry can stand for `size` bytes at `offset`.
  bool fits_entry(uint64_t offset, uint64_t size, unsigned shift) const {
    const uint64_t span = base::Bit64(shift);
    return size == span && shift <= kLargestBlockShift &&
           (kind != kMap || base::IsAligned(offset + output_offset, span));
  }

  uint64_t new_entry(uint64_t old_entry, uint64_t offset, unsigned shift) const {
    const uint64_t output = kind == kMap ? offset + output_offset : old_entry;
    return kind == kUnmap ? 0 : (output & kAddressMask) | attributes | leaf_type(shift);
  }
};

ULX_status apply(const Edit& edit, uint64_t* table, unsigned shift, uint64_t offset, uint64_t end) {
  while (offset < end) {
    const uint64_t span = base::Bit64(shift);
    const uint64_t stop = std::min(end, base::AlignDown(offset, span) + span);
    uint64_t* entry = &table[index_at(offset, shift)];
    if (*entry == 0 && edit.kind != Edit::kMap) {
      if (edit.kind == Edit::kUpdate) {
        return ULX_ST_NOT_SUPPORTED;
      }
    } else if (!is_table(*entry, shift) && edit.fits_entry(offset, stop - offset, shift)) {
      *entry = edit.new_entry(*entry, offset, shift);
    } else {
      if (!is_table(*entry, shift)) {
        split(entry, shift);
      }
      const ULX_status status = apply(edit, table_of(*entry), shift - kLevelBits, offset, stop);
      if (status != ULX_ST_OK) {
        return status;
      }
    }
    offset = stop;
  }
  return ULX_ST_OK;
}

ULX_status edit_range(decltype(Edit::kind) kind, uint64_t first_page, uint64_t physical_page,
                      size_t pages, std::optional<uint64_t> attributes) {
  ulx_mmu_guard lock;
  const ULX_mmu_space* space = ulx_mmu_space_for_range(first_page, pages);
  if (space == nullptr) {
    return ULX_ST_NOT_SUPPORTED;
  }
  if (!attributes) {
    return ULX_ST_INVALID_PARAMETER;
  }
  const uint64_t offset = (first_page - space->first_page) << ULX_PAGE_SHIFT;
  const Edit edit{kind, *attributes, (physical_page << ULX_PAGE_SHIFT) - offset};
  const ULX_status status =
      apply(edit, space->top_table, space->top_shift, offset, offset + (pages << ULX_PAGE_SHIFT));
  ulx_port_flush_translations();
  return status;
}

}  // namespace

void ulx_mmu_init_pool(uint64_t physical_offset) {
  _mmu_config.pool = _ulx_page_tables;
  _mmu_config.pool_tables = kUlmexConfig.page_tables;
  _mmu_config.tables_used = 0;
  _mmu_config.physical_offset = physical_offset;
}

uint64_t* ulx_mmu_alloc_table() {
  if (_mmu_config.tables_used == _mmu_config.pool_tables) {
    ULX_abort("MMU out of tables: %zu,%zu,%u", _mmu_config.pool_tables, _mmu_config.tables_used, 0);
  }
  uint64_t* table = _mmu_config.pool + _mmu_config.tables_used++ * kEntries;
  std::fill_n(table, kEntries, 0);
  return table;
}

void ulx_mmu_init_space(unsigned which, unsigned bits, uint64_t* top_table) {
  const uint64_t start = which == 0 ? 0 : -base::Bit64(bits);
  _mmu_config.spaces[which] = {
      .top_table = top_table,
      .top_shift = top_shift(bits),
      .first_page = start >> ULX_PAGE_SHIFT,
      .page_count = base::Bit64(bits - ULX_PAGE_SHIFT),
  };
}

ULX_mmu_space* ulx_mmu_space_for_range(uint64_t first_page, size_t pages) {
  for (ULX_mmu_space& space : _mmu_config.spaces) {
    if (space.page_count != 0 &&
        base::FitsWithin(first_page - space.first_page, pages, space.page_count)) {
      return &space;
    }
  }
  return nullptr;
}

size_t ULX_mmu_get_page_size() { return ULX_PAGE_SIZE; }

uint64_t ULX_mmu_page_for_ptr(uintptr_t address) { return address >> ULX_PAGE_SHIFT; }

size_t ULX_mmu_pages_for_size(size_t bytes) {
  return (bytes >> ULX_PAGE_SHIFT) + ((bytes & ULX_PAGE_MASK) != 0);
}

ULX_status ulx_mmu_tables_map(uint64_t virtual_page, uint64_t physical_page, size_t pages,
                              uint32_t code) {
  return edit_range(Edit::kMap, virtual_page, physical_page, pages, attributes_for(code));
}

ULX_status ulx_mmu_tables_unmap(uint64_t virtual_page, size_t pages) {
  return edit_range(Edit::kUnmap, virtual_page, 0, pages, 0);
}

ULX_status ulx_mmu_tables_update(uint64_t virtual_page, size_t pages, uint32_t code) {
  return edit_range(Edit::kUpdate, virtual_page, 0, pages,
                    code == ULX_MMU_NO_ACCESS ? kAccessed : attributes_for(code));
}

ULX_status ULX_mmu_map(uint64_t virtual_page, uint64_t physical_page, size_t pages, uint32_t code) {
  return ulx_hook_or<kUlmexConfig.variant.map, ulx_mmu_tables_map>(virtual_page, physical_page,
                                                                   pages, code);
}

ULX_status ULX_mmu_unmap(uint64_t virtual_page, size_t pages) {
  return ulx_hook_or<kUlmexConfig.variant.unmap, ulx_mmu_tables_unmap>(virtual_page, pages);
}

ULX_status ulx_mmu_update_mapping(uint64_t virtual_page, size_t pages, uint32_t code) {
  return ulx_hook_or<kUlmexConfig.variant.update, ulx_mmu_tables_update>(virtual_page, pages, code);
}

uint64_t ULX_mmu_virt_to_phys(uint64_t virtual_page) {
  return ulx_port_translate(virtual_page << ULX_PAGE_SHIFT);
}

// Takes no lock, for the crash log's sake: every edit leaves the tables walkable at each step.
uint32_t ulx_mmu_query(uint64_t virtual_page, uint64_t* out_physical_address) {
  const ULX_mmu_space* space = ulx_mmu_space_for_range(virtual_page, 1);
  if (space == nullptr) {
    return 0;
  }
  const uint64_t offset = (virtual_page - space->first_page) << ULX_PAGE_SHIFT;
  unsigned shift = space->top_shift;
  uint64_t entry = space->top_table[index_at(offset, shift)];
  while (is_table(entry, shift)) {
    shift -= kLevelBits;
    entry = table_of(entry)[index_at(offset, shift)];
  }
  if ((entry & kValid) == 0) {
    return 0;
  }
  if (out_physical_address != nullptr) {
    *out_physical_address = (entry & kAddressMask) + (offset & base::LowBits(shift));
  }
  return code_for(entry) | kQueryLevel(shift);
}

void ULX_mmu_transients_enable(bool on) {
  constexpr uint8_t kWriteBack = 0xff;
  constexpr uint8_t kDevice = 0x00;
  ULX_interrupt_guard masked;
  ulx_port_set_memory_attribute(ULX_TRANSIENT_ATTRIBUTE_INDEX, on ? kWriteBack : kDevice);
  ulx_port_flush_translations();
}

ULX_status ulx_mmu_lock_irq() { return ulx_spin_lock_irq(&mmu_lock); }

void ulx_mmu_unlock_irq(ULX_status status) { ulx_spin_unlock_irq_status(&mmu_lock, status); }
