// tensa's kernel: 16 KB pages, time slices of 10 ms, and the engine's registers and irisk's
// doorbells mapped one to one from the start. The sizes are our own choice.
#pragma once

#include "platform/ulmex/startup_hooks.h"
#include "tensa/board.h"
#include "ulmex/kernel/config_record.h"

namespace tensa::board {

inline constexpr ULX_vm_memory_map_record kMemoryMap[] = {
    {ULX_VM_REGION_DEVICE, 0x2'e000'0000, 0x2'f000'0000},
    {ULX_VM_REGION_REMOTE, 0x2'f000'0000, 0x2'f100'0000},
};

/// The block of the neural engine and its neighbours, whose drivers use physical addresses.
inline constexpr ULX_vm_mapped_memory_record kMappedMemory[] = {
    {board::kEngineNeighbours.base, board::kEngineNeighbours.base,
     board::kEngineNeighbours.base + board::kEngineNeighbours.size, ULX_MMU_DEVICE_READ_WRITE},
    {board::kPeerDoorbells.base, board::kPeerDoorbells.base,
     board::kPeerDoorbells.base + board::kPeerDoorbells.size, ULX_MMU_DEVICE_READ_WRITE},
};

}  // namespace tensa::board

inline constexpr ULX_kernel_config kUlmexConfig{
    .name = "tensa",
    .page_tables = 64,
    .memory_map = tensa::board::kMemoryMap,
    .mapped_memory = tensa::board::kMappedMemory,
    .init_stack_size = 0x10000,
    .heap_size = 0x8000,
    .resume_gate_register = tensa::board::kScratchRegisters + 0x1c,
    .cache_error_register = tensa::board::kCacheErrors,
    .wait_workaround = true,
    .clear_zerofill = ULX_platform_clear_zerofill,
    .copy_init_data = arm_copy_init_data,
};
