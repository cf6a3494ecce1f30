// The kernel of tensa's port test: tensa's, with the test port mapped too.
#pragma once

#include "platform/ulmex/startup_hooks.h"
#include "tensa/board.h"
#include "ulmex/kernel/config_record.h"

namespace tensa_port {

// The two regions meet at 0x2'f000'0000: 256 MiB of device space, then 16 MiB of remote space.
inline constexpr ULX_vm_memory_map_record kMemoryMap[] = {
    {ULX_VM_REGION_DEVICE, 0x2'e000'0000, 0x2'f000'0000},
    {ULX_VM_REGION_REMOTE, 0x2'f000'0000, 0x2'f100'0000},
};

// The third value, 0x2'e000'0000, is also the first address of the device region in kMemoryMap.
inline constexpr ULX_vm_mapped_memory_record kMappedMemory[] = {
    {0x2'0000'0000, 0x2'0000'0000, 0x2'e000'0000, ULX_MMU_DEVICE_READ_WRITE},
};

}  // namespace tensa_port

inline constexpr ULX_kernel_config kUlmexConfig{
    .name = "tensa_port",
    .page_tables = 64,
    .memory_map = tensa_port::kMemoryMap,
    .mapped_memory = tensa_port::kMappedMemory,
    .heap_size = 0x8000,
    .clear_zerofill = ULX_platform_clear_zerofill,
    .copy_init_data = arm_copy_init_data,
};
