// From the first C++ at the link address to `main`.
//
// Until `place_data` has returned, no variable may be used but those of the parameter block.

#include <algorithm>
#include <cstring>

#include "arch/arm64/runtime.h"
#include "arch/cpu.h"
#include "ulmex/kernel/abort.h"
#include "ulmex/kernel/arm64/start.h"
#include "ulmex/kernel/cache.h"
#include "ulmex/kernel/cpu.h"
#include "ulmex/kernel/long_descriptor.h"
#include "ulmex/kernel/parameters.h"
#include "ulmex/kernel/port.h"
#include "ulmex/kernel/stack_watermark.h"

extern "C" {
[[gnu::section(".ulx.power")]] uint64_t _ulx_crt_mmu_addr_space_size_log2 =
    kUlmexConfig.address_space_bits;
[[gnu::section(".ulx.power")]] uint64_t _ulx_crt_mmu_ttbr_select_bitmap =
    kUlmexConfig.ttbr_selection;
uint64_t ulx_loader_argument;

extern const uint64_t ulx_linked_page_size;
[[gnu::weak]] extern const uint8_t __data_copy[];

/// C++ forbids calling `main` by that name.
int ulx_application_main(int argument) asm("main");
}

namespace {

const ULX_image_layout& image = ulx_image_layout;

constexpr unsigned kLargestSpaceBits = ULX_PAGE_SHIFT == 12 ? 39 : 46;

void clear(uintptr_t start, uintptr_t end) {
  if (start < end) {
    memset(reinterpret_cast<void*>(start), 0, end - start);
  }
}

void clear_zerofill() {
  if constexpr (ulx_has_hook<kUlmexConfig.clear_zerofill>) {
    if ((ulx_hook_or<kUlmexConfig.clear_zerofill, nullptr>() & 1) != 0) {
      return;
    }
  }
  ULX_memory_range range{_ulx_patch__zerofill_start.get(), _ulx_patch__zerofill_length.get()};
  if (range.start == 0) {
    range = image.zerofill;
  }
  // Around the stack that this code runs on.
  const ULX_memory_range stack = ulx_init_stack_range();
  const uintptr_t end = range.start + range.size;
  clear(range.start, std::min(end, stack.start));
  clear(std::max(range.start, stack.start + stack.size), end);
}

/// The boot map's entry for the image's first page, which has done its work and can be a window.
uint64_t* first_page_entry(uint64_t data_offset) {
  const unsigned bits = kUlmexConfig.ttbr_selection == ULX_TTBR_BOTH
                            ? ULX_SMALL_SPACE_BITS
                            : kUlmexConfig.address_space_bits;
  const uint64_t offset = image.text.start & base::LowBits(bits);
  auto* table = reinterpret_cast<uint64_t*>(image.boot_tables.start);
  for (unsigned shift = ulx_descriptor::top_shift(bits); shift > ULX_PAGE_SHIFT;
       shift -= ulx_descriptor::kLevelBits) {
    const uint64_t entry = table[ulx_descriptor::index_at(offset, shift)];
    table = reinterpret_cast<uint64_t*>((entry & ulx_descriptor::kAddressMask) - data_offset);
  }
  return &table[ulx_descriptor::index_at(offset, ULX_PAGE_SHIFT)];
}

/// Copies the initialised data from where the file has it, behind the text, which is not mapped.
void copy_data_from_behind_text(uint64_t text_offset, uint64_t data_offset) {
  uint64_t* entry = first_page_entry(data_offset);
  const uint64_t saved_entry = *entry;
  const uintptr_t end = image.initialised_data.start + image.initialised_data.size;
  for (uintptr_t target = image.initialised_data.start; target < end;) {
    const uintptr_t page = base::AlignDown(target, ULX_PAGE_SIZE);
    const size_t bytes = std::min(end, page + ULX_PAGE_SIZE) - target;
    *entry = (page + text_offset) | kUlmexConfig.variant.data_descriptor;
    ulx_port_flush_translations();
    memcpy(reinterpret_cast<void*>(target),
           reinterpret_cast<void*>(image.text.start + (target - page)), bytes);
    target += bytes;
  }
  *entry = saved_entry;
  ulx_port_flush_translations();
}

void place_data(uint64_t text_offset, uint64_t data_offset) {
  clear_zerofill();
  if constexpr (ulx_has_hook<kUlmexConfig.copy_init_data>) {
    ulx_call_hook<kUlmexConfig.copy_init_data>(reinterpret_cast<uintptr_t>(__data_copy),
                                               image.initialised_data.size);
  } else if (_ulx_patch__dseg_relocate.get() != 0) {
    if (const uint64_t source = _ulx_patch__dseg_virt_source.get(); source != 0) {
      memmove(reinterpret_cast<void*>(image.initialised_data.start),
              reinterpret_cast<void*>(source),
              std::min(_ulx_patch__dseg_copy_length.get(), image.initialised_data.size));
    } else if (text_offset != data_offset) {
      copy_data_from_behind_text(text_offset, data_offset);
    }
  }
}

void add_upper_space(uint64_t control) {
  const ulx_tcr::Half& upper = ulx_tcr::kHalves[1];
  uint64_t* top_table = ulx_mmu_alloc_table();
  ulx_mmu_init_space(1, kUlmexConfig.address_space_bits, top_table);
  control = upper.size_offset.Set(control, 64 - kUlmexConfig.address_space_bits);
  WRITE_SYSTEM_REGISTER(ttbr1_el1,
                        reinterpret_cast<uintptr_t>(top_table) + _mmu_config.physical_offset);
  WRITE_SYSTEM_REGISTER(tcr_el1, upper.walks_disabled.Set(control, false));
  ulx_port_flush_translations();
}

/// Makes the reset code's map the kernel's own.
void adopt_boot_map(uint64_t data_offset) {
  if (ulx_linked_page_size != ULX_PAGE_SIZE) {
    ULX_abort("MMU invalid page size: %x", static_cast<unsigned>(ulx_linked_page_size));
  }
  ulx_mmu_init_pool(data_offset);

  const uint64_t control = READ_SYSTEM_REGISTER(tcr_el1);
  const size_t size_offsets[] = {ulx_tcr::kHalves[0].size_offset.Get(control),
                                 ulx_tcr::kHalves[1].size_offset.Get(control)};
  const unsigned image_half = kUlmexConfig.ttbr_selection == ULX_TTBR1_ONLY;
  if (kUlmexConfig.address_space_bits > kLargestSpaceBits || size_offsets[image_half] == 0) {
    ULX_abort("MMU VA sz %u 0=%zu 1=%zu", kUlmexConfig.address_space_bits, size_offsets[0],
              size_offsets[1]);
  }
  ulx_mmu_init_space(image_half, 64 - size_offsets[image_half],
                     reinterpret_cast<uint64_t*>(image.boot_tables.start));

  const unsigned long long private_size = _ulx_patch_mmu_ttbr1_private_space_size.get();
  const unsigned long long private_base = _ulx_patch_page_table_virt_base.get();
  if (image_half == 1 && private_size != 0 && private_base != 0) {
    ULX_abort("MMU private: s:%llx!=%llx b:%llx!=%llx", private_size, 0ull, private_base, 0ull);
  }
  if (kUlmexConfig.ttbr_selection == ULX_TTBR_BOTH) {
    add_upper_space(control);
  }
}

ULX_status export_range(uintptr_t address, size_t size) {
  if (address == 0) {
    return ULX_ST_OK;
  }
  return ulx_vm_add_export_range(ULX_mmu_page_for_ptr(address), ULX_mmu_pages_for_size(size));
}

void start_virtual_memory() {
  ulx_vm_init();
  ULX_status status = export_range(_mmu_config.gpu_table, _mmu_config.gpu_table_size);
  if (ULX_ST_IS_ERROR(status)) {
    ULX_abort("GPTBAT !vm export: %x", status);
  }
  status = export_range(reinterpret_cast<uintptr_t>(_mmu_config.handoff), ULX_PAGE_SIZE);
  if (ULX_ST_IS_ERROR(status)) {
    ULX_abort("Quenso handoff !vm export: %x", status);
  }
  if (image.text.start == 0) {
    ULX_mmu_unmap(0, 1);  // so that null pointers fault
  }
}

}  // namespace

void _ulx_arm_start_bootstrap_area(uint64_t load_address, uint64_t data_slide,
                                   uint64_t loader_argument) {
  const uint64_t text_offset = load_address - image.text.start;
  const uint64_t data_offset = text_offset + data_slide;

  ulx_port_unmask_serror();
  place_data(text_offset, data_offset);
  ulx_arch_configure_core();  // may abort, which needs the data
  ulx_loader_argument = loader_argument;

  adopt_boot_map(data_offset);
  ulx_call_hook<kUlmexConfig.variant.after_mmu>();
  start_virtual_memory();

  ulx_cache_init();
  arch::SetStackGuard(_ulx_patch__ulx_stack_guard.get());
  arch::InstallThreadLocalStorage();
  arch::RunStaticConstructors();
  ulx_application_main(0);
  ulx_fatal_halt(ULX_STOP_MAIN_RETURNED);
}
