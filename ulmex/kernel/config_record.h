// What an image decides about its kernel.
//
// Each image has a `config/ulmex_config.h` that includes this file and states what differs from
// the defaults, in the order of the fields:
//
//   inline constexpr ULX_kernel_config kUlmexConfig{
//       .name = "example",
//       .page_shift = 12,
//       .memory_map = kMemoryMap,
//   };
//
// Only configured modules read it (through config.h). The kernel's public headers do not depend on
// it, so any module may include them.

#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "ulmex/kernel/mmu.h"
#include "ulmex/kernel/status.h"
#include "ulmex/kernel/vm.h"

/// Which translation base registers an image uses.
enum ULX_ttbr_selection : uint64_t {
  ULX_TTBR0_ONLY = 1,
  ULX_TTBR1_ONLY = 2,  // the image is linked into the top of the address range
  ULX_TTBR_BOTH = 3,   // the image lies in a small TTBR0 space; the TTBR1 space starts empty
};

/// The range of addresses that a virtual-memory region hands out.
struct ULX_vm_memory_map_record {
  uint32_t region;
  uint64_t start;
  uint64_t end;
};

/// A mapping that exists from start-up on.
struct ULX_vm_mapped_memory_record {
  uint64_t physical_start;
  uint64_t virtual_start;
  uint64_t virtual_end;
  uint32_t code;
};

/// Where an image with its own way of translating addresses enters the start-up and the MMU
/// calls. Null members leave the kernel's own behaviour.
struct ULX_start_variant {
  /// Low and high bits of the boot map's page descriptors.
  uint64_t text_descriptor = 0x483;
  uint64_t data_descriptor = 0x60000000000403;
  bool cacheable_walks = true;
  /// Parks the core when a reset finds that the last hibernation has been resumed already.
  bool park_on_unexpected_reset = false;

  /// Last step before the MMU goes on, on cold starts and resumes. Runs at the load address on a
  /// small stack: it may write system registers, but must not touch data. Adding `link_delta` to
  /// the address of a function gives its link address.
  void (*before_mmu)(uint64_t link_delta) = nullptr;
  /// In the bootstrap, once the MMU configuration is filled and before virtual memory is set up.
  void (*after_mmu)() = nullptr;
  /// On resume, with the MMU registers restored and before the thread continues.
  void (*resume)() = nullptr;

  /// Replacements for the table edits; the kernel's own stay available as `ulx_mmu_tables_*`.
  ULX_status (*map)(uint64_t virtual_page, uint64_t physical_page, size_t pages,
                    uint32_t code) = nullptr;
  ULX_status (*unmap)(uint64_t virtual_page, size_t pages) = nullptr;
  ULX_status (*update)(uint64_t virtual_page, size_t pages, uint32_t code) = nullptr;
  /// Replacements for `ulx_mmu_pyrel_idle` and `ulx_mmu_pyrel_wake` around a power-down.
  void (*translator_idle)() = nullptr;
  void (*translator_wake)() = nullptr;
};

struct ULX_kernel_config {
  /// Goes into the image's identifier.
  const char* name = "ulmex";
  bool debug_assertions = false;

  // Address translation.
  unsigned page_shift = 14;  // 12 or 14, as the page size given to the linker
  unsigned address_space_bits = 36;
  ULX_ttbr_selection ttbr_selection = ULX_TTBR0_ONLY;
  size_t page_tables = 32;  // the pool for mappings made after start-up
  size_t vm_preallocated_nodes = 64;
  /// Empty: regions 0 to 4 lie at fixed offsets above the image.
  std::span<const ULX_vm_memory_map_record> memory_map = {};
  std::span<const ULX_vm_mapped_memory_record> mapped_memory = {};
  size_t remote_mappings = 16;

  // Stacks.
  size_t init_stack_size = 0x4000;
  size_t irq_stack_size = 0x1000;
  size_t exc_stack_size = 0x1000;  // the reset code's
  size_t terminator_stack_size = 0x1000;
  unsigned terminator_priority = 60;

  // Heap.
  size_t heap_size = 0x1000;     // the first pool
  size_t extra_heap_size = 0;    // a second pool in the image's zero-fill area
  unsigned heap_aslr_pages = 0;  // non-zero: both move, by up to this many pages, into region 2

  // Built-in values of loader parameters.
  uint64_t aslr_slide = 0;
  uint64_t private_space_size = 0;

  // The generic timer's interrupt. With a deferring line, that is the timer's own line, and
  // callbacks run on `timer_expiry_line`, raised by software.
  uint32_t timer_expiry_line = 0x70001;
  uint32_t timer_deferring_line = 0;

  bool trace_user_id_events = false;

  // Start-up.
  /// Physical address of a 32-bit register that must be non-zero for a start to be a resume.
  uint64_t resume_gate_register = 0;
  /// Physical address of the L2 error status register, which every start clears.
  uint64_t cache_error_register = 0;
  /// Whether the core needs the hardware-prefetch workaround around every wait.
  bool wait_workaround = false;
  /// Clears the zero-fill area in the kernel's place, and says so in bit 0 of its result.
  int (*clear_zerofill)() = nullptr;
  /// Places the initialised data in the kernel's place. Gets its source and its length.
  void (*copy_init_data)(uintptr_t source, size_t length) = nullptr;
  ULX_start_variant variant = {};
};
