// The kernel's records of the parameter block. The link script sorts them by their places.

#include "ulmex/kernel/parameters.h"

#include "ulmex/kernel/config.h"

ULX_PARAMETER(000, _ulx_stack_guard, ULX_TAG_STACK_GUARD, uint64_t, 0x5ec0de0aff0d7a00);
ULX_PARAMETER(101, _aslr_slide, ULX_TAG_ASLR_SLIDE, uint64_t, kUlmexConfig.aslr_slide);
ULX_PARAMETER(102, _chain_starts, ULX_TAG_CHAIN_STARTS, uint64_t, 0);
ULX_PARAMETER(103, armv8_timer_frequency, ULX_TAG_TIMER_FREQUENCY, uint32_t, 0);
ULX_PARAMETER(104, _dseg_relocate, ULX_TAG_DATA_RELOCATE, uint8_t, 0);
ULX_PARAMETER(105, _dseg_virt_source, ULX_TAG_DATA_SOURCE, uint64_t, 0);
ULX_PARAMETER(106, _dseg_copy_length, ULX_TAG_DATA_COPY_LENGTH, uint64_t, 0);
// 107 is the runtime size, which only the linker knows: see arm64/image.S.
ULX_PARAMETER(108, _page_table_base, ULX_TAG_PAGE_TABLE_BASE, uint64_t, 0);
ULX_PARAMETER(109, armv8_ignorenthint, ULX_TAG_IGNORE_NT_HINT, uint8_t, 0);
ULX_PARAMETER(110, armv8_single_issue_neon, ULX_TAG_SINGLE_ISSUE_NEON, uint8_t, 0);
ULX_PARAMETER(111, page_table_virt_base, ULX_TAG_PRIVATE_SPACE_BASE, uint64_t, 0);
ULX_PARAMETER(112, mmu_ttbr1_private_space_size, ULX_TAG_PRIVATE_SPACE_SIZE, uint64_t,
              kUlmexConfig.private_space_size);
ULX_PARAMETER(113, pyrel_gptbat_base, ULX_TAG_GPU_TABLE_BASE, uint64_t, 0);
ULX_PARAMETER(114, pyrel_gptbat_size, ULX_TAG_GPU_TABLE_SIZE, uint64_t, 0x4000);
ULX_PARAMETER(115, pyrel_quenso_shared_base, ULX_TAG_HANDOFF_BASE, uint64_t, 0);
ULX_PARAMETER(116, _page_table_size, ULX_TAG_PAGE_TABLE_SIZE, uint64_t, 0);
ULX_PARAMETER(117, _zerofill_start, ULX_TAG_ZEROFILL_START, uint64_t, 0);
ULX_PARAMETER(118, _zerofill_length, ULX_TAG_ZEROFILL_LENGTH, uint64_t, 0);
ULX_PARAMETER(119, tunables_start, ULX_TAG_TUNABLES_START, uint64_t, 0);
ULX_PARAMETER(120, tunables_size, ULX_TAG_TUNABLES_SIZE, uint32_t, 0);
ULX_PARAMETER(121, _ulx_dev_timebase_offset, ULX_TAG_TIMEBASE_OFFSET, uint64_t, 0);
ULX_PARAMETER(122, ULX_mc_remote_alignment, ULX_TAG_REMOTE_ALIGNMENT, uint32_t, ULX_PAGE_SIZE);
ULX_PARAMETER(123, ULX_soc, ULX_TAG_SOC, uint32_t, ULX_PARAMETER_UNSET);
ULX_PARAMETER(124, ULX_soc_revision, ULX_TAG_SOC_REVISION, uint32_t, ULX_PARAMETER_UNSET);
ULX_PARAMETER(125, ULX_cpu_physical_address, ULX_TAG_CPU_ADDRESS, uint64_t, 0);
ULX_PARAMETER(126, ULX_cpu_wrapper_physical_address, ULX_TAG_WRAPPER_ADDRESS, uint64_t, 0);
ULX_PARAMETER(127, ULX_io_base, ULX_TAG_IO_BASE, uint64_t, 0);
ULX_PARAMETER(128, ULX_io_size, ULX_TAG_IO_SIZE, uint32_t, 0);
