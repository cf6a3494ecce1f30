// The values that the loader patches into the image, and the image's identity.
//
// An image adds records of its own with ULX_PARAMETER.

#pragma once

#include <cstddef>
#include <cstdint>

#include "base/layout.h"
#include "ulmex/abi/image_descriptor.h"
#include "ulmex/abi/parameter_block.h"

template <class T>
struct PACKED ULX_parameter {
  ULX_parameter_header header;
  T value;

  /// Copies bytewise, since the value is unaligned and changes behind the compiler's back.
  T get() const {
    T copy;
    auto* from = reinterpret_cast<const volatile uint8_t*>(this) + sizeof(header);
    for (size_t i = 0; i < sizeof(T); ++i) {
      reinterpret_cast<uint8_t*>(&copy)[i] = from[i];
    }
    return copy;
  }
};

/// Defines the record `_ulx_patch_<name>`. The block is sorted by `place`, three digits: the stack
/// guard is 000 and the kernel's other records are 101 to 128.
#define ULX_PARAMETER(place, name, tag, Type, ...)    \
  [[gnu::section(".ulx.patchbay." #place), gnu::used, \
    gnu::aligned(1)]] constinit ULX_parameter<Type>   \
      _ulx_patch_##name = {{tag, sizeof(Type)}, __VA_ARGS__}

// See abi/parameter_block.h for their meaning.
extern ULX_parameter<uint64_t> _ulx_patch__ulx_stack_guard;
extern ULX_parameter<uint32_t> _ulx_patch_armv8_timer_frequency;
extern ULX_parameter<uint8_t> _ulx_patch__dseg_relocate;
extern ULX_parameter<uint64_t> _ulx_patch__dseg_virt_source;
extern ULX_parameter<uint64_t> _ulx_patch__dseg_copy_length;
extern ULX_parameter<uint64_t> _ulx_patch__page_table_base;
extern ULX_parameter<uint8_t> _ulx_patch_armv8_ignorenthint;
extern ULX_parameter<uint8_t> _ulx_patch_armv8_single_issue_neon;
extern ULX_parameter<uint64_t> _ulx_patch_page_table_virt_base;
extern ULX_parameter<uint64_t> _ulx_patch_mmu_ttbr1_private_space_size;
extern ULX_parameter<uint64_t> _ulx_patch_pyrel_gptbat_base;
extern ULX_parameter<uint64_t> _ulx_patch_pyrel_gptbat_size;
extern ULX_parameter<uint64_t> _ulx_patch_pyrel_quenso_shared_base;
extern ULX_parameter<uint64_t> _ulx_patch__page_table_size;
extern ULX_parameter<uint64_t> _ulx_patch__zerofill_start;
extern ULX_parameter<uint64_t> _ulx_patch__zerofill_length;
extern ULX_parameter<uint64_t> _ulx_patch_tunables_start;
extern ULX_parameter<uint32_t> _ulx_patch_tunables_size;
extern ULX_parameter<uint64_t> _ulx_patch__ulx_dev_timebase_offset;
extern ULX_parameter<uint32_t> _ulx_patch_ULX_mc_remote_alignment;
extern ULX_parameter<uint32_t> _ulx_patch_ULX_soc;
extern ULX_parameter<uint32_t> _ulx_patch_ULX_soc_revision;
extern ULX_parameter<uint64_t> _ulx_patch_ULX_cpu_physical_address;
extern ULX_parameter<uint64_t> _ulx_patch_ULX_cpu_wrapper_physical_address;
extern ULX_parameter<uint64_t> _ulx_patch_ULX_io_base;
extern ULX_parameter<uint32_t> _ulx_patch_ULX_io_size;

extern "C" {
/// The descriptor's UUID, made from the image's name and the commit it was built from.
struct ULX_build_id {
  uint8_t bytes[16];
};
extern const ULX_build_id ULX_image_build_id;

extern const char* const ULX_kernel_version_string;
/// "not set" until the image writes its own.
extern char ULX_client_version_string[128];
}

struct ULX_memory_range {
  uintptr_t start;
  size_t size;
};

/// Where the image's parts lie, by virtual address.
struct ULX_image_layout {
  ULX_memory_range text;  // from the image's first byte to the end of the read-only data
  ULX_memory_range data;  // all that is writable
  ULX_memory_range initialised_data;
  ULX_memory_range zerofill;
  ULX_memory_range page_tables;
  ULX_memory_range boot_tables;
};
extern "C" const ULX_image_layout ulx_image_layout;
