// The address ranges that vexo's kernel hands out and maps from the start.

#pragma once

#include "platform/ulmex/sUlmexPort.h"
#include "ulmex/kernel/config_record.h"
#include "vexo/board.h"

namespace vexo::board {

inline constexpr ULX_vm_memory_map_record kMemoryMap[] = {
    {ULX_VM_REGION_DEVICE, 0x2'e000'0000, 0x2'f000'0000},
    {ULX_VM_REGION_REMOTE, 0x2'f000'0000, 0x2'f100'0000},
    {ULX_VM_REGION_HEAP, 0x2'f100'0000, 0x2'f200'0000},
};

inline constexpr ULX_vm_mapped_memory_record kMappedMemory[] = {
    {0x2'0000'0000, 0x2'0000'0000, 0x2'e000'0000, ULX_MMU_DEVICE_READ_WRITE},
};

}  // namespace vexo::board
