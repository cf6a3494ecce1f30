// The boot map and the MMU's registers.
//
// This runs at the load address with the MMU off. Code and constants are found relative to the
// program counter; data must go through `in_place`; the C library must not be called.

#include "arch/cpu.h"
#include "base/registers.h"
#include "ulmex/kernel/arm64/start.h"
#include "ulmex/kernel/cpu.h"
#include "ulmex/kernel/long_descriptor.h"
#include "ulmex/kernel/parameters.h"

using namespace ulx_descriptor;

namespace {

constexpr uint64_t kClearCacheErrors = 0x10001bfc00000000;
constexpr uint64_t kLargestPhysicalSize = 5;  // 48 bits, as much as a descriptor holds

template <class T>
volatile T& in_place(T& variable, uint64_t data_slide) {
  return *reinterpret_cast<volatile T*>(reinterpret_cast<uintptr_t>(&variable) + data_slide);
}

/// Builds a map of single pages. All its table addresses are physical.
class BootMap {
 public:
  BootMap(uint64_t tables, uint64_t space_start, unsigned space_bits)
      : next_table_(tables),
        space_start_(space_start),
        space_bits_(space_bits),
        top_(new_table()) {}

  /// Leaves out what lies beyond the space.
  void map(ULX_memory_range range, uint64_t physical, uint64_t attributes) {
    for (uint64_t done = 0; done < range.size; done += ULX_PAGE_SIZE) {
      const uint64_t offset = range.start + done - space_start_;
      if (offset >> space_bits_ == 0) {
        *entry_for(offset) = (physical + done) | attributes;
      }
    }
    arch::DataSyncBarrier();
  }

 private:
  volatile uint64_t* new_table() {
    auto* table = reinterpret_cast<volatile uint64_t*>(next_table_);
    next_table_ += ULX_PAGE_SIZE;
    for (size_t i = 0; i < kEntries; ++i) {
      table[i] = 0;
    }
    return table;
  }

  volatile uint64_t* entry_for(uint64_t offset) {
    volatile uint64_t* table = top_;
    for (unsigned shift = top_shift(space_bits_); shift > ULX_PAGE_SHIFT; shift -= kLevelBits) {
      volatile uint64_t& entry = table[index_at(offset, shift)];
      if (entry == 0) {
        entry = reinterpret_cast<uintptr_t>(new_table()) | kTable;
      }
      table = reinterpret_cast<volatile uint64_t*>(entry & kAddressMask);
    }
    return &table[index_at(offset, ULX_PAGE_SHIFT)];
  }

  uint64_t next_table_;
  uint64_t space_start_;
  unsigned space_bits_;
  volatile uint64_t* top_;
};

[[noreturn, gnu::noinline]] void ulx_unexpected_reset() {
  while (true) {
    arch::WaitForInterrupt();
  }
}

bool is_resume(uint64_t data_slide) {
  const uint64_t flag = in_place(arm_resume_flag, data_slide);
  if (kUlmexConfig.variant.park_on_unexpected_reset && flag == ULX_RESUME_DONE) {
    ulx_unexpected_reset();
  }
  if (kUlmexConfig.resume_gate_register != 0 &&
      base::RegisterBlock(kUlmexConfig.resume_gate_register).Read(base::Register32{0}) == 0) {
    return false;
  }
  return flag == ULX_RESUME_PENDING;
}

/// Only the half that holds the image is walked; the other gets a valid granule and size anyway.
uint64_t translation_control(unsigned image_half, unsigned bits) {
  const uint64_t physical_size = READ_SYSTEM_REGISTER(id_aa64mmfr0_el1) & 0xf;
  uint64_t control = ulx_tcr::kPhysicalSize(
      physical_size < kLargestPhysicalSize ? physical_size : kLargestPhysicalSize);
  for (unsigned which = 0; which < 2; ++which) {
    const ulx_tcr::Half& half = ulx_tcr::kHalves[which];
    control |=
        half.size_offset(64 - bits) | half.walks_disabled(which != image_half) |
        half.granule(ULX_PAGE_SHIFT == 12 ? half.granule_4k : half.granule_16k) |
        half.inner_cacheability(kUlmexConfig.variant.cacheable_walks ? ulx_tcr::kWriteBack : 0);
  }
  return control;
}

}  // namespace

bool ulx_reset_prepare_mmu(uint64_t load_address, uint64_t data_slide) {
  WRITE_SYSTEM_REGISTER(mair_el1, ULX_MEMORY_ATTRIBUTES);
  const bool resuming = is_resume(data_slide);
  if (kUlmexConfig.cache_error_register != 0) {
    base::RegisterBlock(kUlmexConfig.cache_error_register)
        .Write(base::Register64{0}, kClearCacheErrors);
  }

  const uint64_t selection = in_place(_ulx_crt_mmu_ttbr_select_bitmap, data_slide);
  const unsigned image_half = selection == ULX_TTBR1_ONLY;
  const unsigned bits = selection == ULX_TTBR_BOTH
                            ? ULX_SMALL_SPACE_BITS
                            : in_place(_ulx_crt_mmu_addr_space_size_log2, data_slide);
  const ULX_image_layout& image = ulx_image_layout;
  const uint64_t text_offset = load_address - image.text.start;
  const uint64_t data_offset = text_offset + data_slide;
  const uint64_t tables = image.boot_tables.start + data_offset;

  // The kernel goes on using these tables, so a resume finds them as it left them.
  if (!resuming) {
    const ULX_start_variant& variant = kUlmexConfig.variant;
    BootMap map(tables, image_half == 0 ? 0 : -base::Bit64(bits), bits);
    map.map({load_address, 2 * ULX_PAGE_SIZE}, load_address, variant.text_descriptor);
    map.map(image.text, load_address, variant.text_descriptor);
    map.map(image.data, image.data.start + data_offset, variant.data_descriptor);
  }

  WRITE_SYSTEM_REGISTER(tcr_el1, translation_control(image_half, bits));
  if (image_half == 0) {
    WRITE_SYSTEM_REGISTER(ttbr0_el1, tables);
  } else {
    WRITE_SYSTEM_REGISTER(ttbr1_el1, tables);
  }
  ulx_call_hook<kUlmexConfig.variant.before_mmu>(-text_offset);
  return resuming;
}
