// The translation tables. Addresses here are page numbers; edits run with interrupts masked and
// may be made from any context.

#pragma once

#include <cstddef>
#include <cstdint>

#include "ulmex/kernel/interrupt.h"
#include "ulmex/kernel/status.h"

struct ULX_translator_handoff;

/// An attribute code is one memory type, one access and, for ULX_MMU_NORMAL, at most one
/// shareability. Bits 28-31 go to bits 59-62 of the descriptor.
enum ULX_mmu_code : uint32_t {
  ULX_MMU_NO_ACCESS = 0,  // for updates: keeps the output address, but every access faults

  ULX_MMU_READ = 0x01,
  ULX_MMU_READ_WRITE = 0x03,
  ULX_MMU_READ_EXECUTE = 0x05,
  ULX_MMU_USER_READ = 0x09,
  ULX_MMU_USER_READ_RESTRICTED = 0x0b,  // read-only, and not executable at EL1
  ULX_MMU_USER_READ_WRITE = 0x1b,
  ULX_MMU_USER_READ_EXECUTE = 0x2d,
  ULX_MMU_ACCESS_MASK = 0x3f,
  ULX_MMU_EXECUTE_BIT = 0x04,
  ULX_MMU_USER_EXECUTE_BIT = 0x20,

  ULX_MMU_NON_SHAREABLE = 0x40,
  ULX_MMU_OUTER_SHAREABLE = 0x80,
  ULX_MMU_INNER_SHAREABLE = 0xc0,
  ULX_MMU_SHAREABILITY_MASK = 0xc0,

  ULX_MMU_NORMAL = 0x0100,
  ULX_MMU_DEVICE = 0x0200,
  ULX_MMU_OUTER_CACHED = 0x0400,
  ULX_MMU_DEVICE_ALTERNATE = 0x0800,
  ULX_MMU_INNER_CACHED = 0x2000,
  ULX_MMU_TRANSIENT = 0x4000,  // normal while the host is up, device memory otherwise
  ULX_MMU_TYPE_MASK = 0xff00,

  ULX_MMU_KERNEL_TEXT = ULX_MMU_NORMAL | ULX_MMU_USER_READ_EXECUTE,
  ULX_MMU_KERNEL_DATA = ULX_MMU_NORMAL | ULX_MMU_USER_READ_WRITE,
  ULX_MMU_DEVICE_READ_WRITE = ULX_MMU_DEVICE | ULX_MMU_USER_READ_WRITE,
};

inline constexpr uint64_t ULX_MMU_NO_PAGE = ~uint64_t{0};

size_t ULX_mmu_get_page_size();
uint64_t ULX_mmu_page_for_ptr(uintptr_t address);
size_t ULX_mmu_pages_for_size(size_t bytes);

/// ULX_ST_NOT_SUPPORTED outside both address spaces, ULX_ST_INVALID_PARAMETER for a bad code.
/// Running out of tables stops the firmware.
ULX_status ULX_mmu_map(uint64_t virtual_page, uint64_t physical_page, size_t pages, uint32_t code);
ULX_status ULX_mmu_unmap(uint64_t virtual_page, size_t pages);
/// Changes the attributes and keeps the output addresses.
ULX_status ulx_mmu_update_mapping(uint64_t virtual_page, size_t pages, uint32_t code);

/// The three edits themselves, for an image whose start variant replaces the calls above.
ULX_status ulx_mmu_tables_map(uint64_t virtual_page, uint64_t physical_page, size_t pages,
                              uint32_t code);
ULX_status ulx_mmu_tables_unmap(uint64_t virtual_page, size_t pages);
ULX_status ulx_mmu_tables_update(uint64_t virtual_page, size_t pages, uint32_t code);

/// The physical address (not page number) of the page, or ULX_MMU_NO_PAGE if a read would fault.
uint64_t ULX_mmu_virt_to_phys(uint64_t virtual_page);

/// Rebuilds the page's attribute code, or 0 if it is not mapped. Bits 16-23 hold the shift of the
/// level that maps it and bits 24-27 descriptor bits 59-62. The address is optional.
uint32_t ulx_mmu_query(uint64_t virtual_page, uint64_t* out_physical_address);

/// Makes ULX_MMU_TRANSIENT pages normal memory, or device memory.
void ULX_mmu_transients_enable(bool on);

struct ULX_mmu_space {
  uint64_t* top_table;
  unsigned top_shift;
  uint64_t first_page;
  uint64_t page_count;  // 0: not in use
};

struct ULX_mmu_config {
  uint64_t* pool;
  size_t pool_tables;
  size_t tables_used;
  uint64_t physical_offset;  // added to a table's virtual address
  ULX_mmu_space spaces[2];   // TTBR0, TTBR1

  // Filled by a start variant that maps what the loader hands over; the bootstrap then exports it.
  uintptr_t gpu_table;
  size_t gpu_table_size;
  ULX_translator_handoff* handoff;
};
extern ULX_mmu_config _mmu_config;

/// Takes the MMU's spin lock, which guards the tables and the translation registers, and returns
/// the status for the release. Any context.
ULX_status ulx_mmu_lock_irq();
void ulx_mmu_unlock_irq(ULX_status status);

/// Holds the MMU's spin lock for a scope.
class ulx_mmu_guard {
 public:
  ulx_mmu_guard() : status_(ulx_mmu_lock_irq()) {}
  ~ulx_mmu_guard() { ulx_mmu_unlock_irq(status_); }
  ulx_mmu_guard(const ulx_mmu_guard&) = delete;
  ulx_mmu_guard& operator=(const ulx_mmu_guard&) = delete;

 private:
  ULX_status status_;
};

/// The space that holds the whole range, or null.
ULX_mmu_space* ulx_mmu_space_for_range(uint64_t first_page, size_t pages);

/// Points base register 0 or 1 at someone else's tables, for a space of 2^size_bits bytes, or with
/// 0 bits at nothing. The kernel then no longer edits space 0. Images only.
ULX_status ULX_mmu_switch_region_base(uint32_t which, uint64_t table_base, unsigned size_bits);

// The address translator that an image may share with the host. Without a handoff record, idle and
// wake do nothing.

void ulx_mmu_pyrel_lock(ULX_translator_handoff* handoff);
void ulx_mmu_pyrel_unlock(ULX_translator_handoff* handoff);
/// Stops table walks through TTBR0 and tells the host.
void ulx_mmu_pyrel_idle();
void ulx_mmu_pyrel_wake();
