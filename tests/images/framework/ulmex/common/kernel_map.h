// What both configurations of the test image have in common.

#pragma once

#include "platform/ulmex/sUlmexPort.h"
#include "tests/images/framework/abi/ulmex_board.h"
#include "ulmex/kernel/config_record.h"

namespace framework_probe {

inline constexpr ULX_vm_memory_map_record kMemoryMap[] = {
    {ULX_VM_REGION_DEVICE, 0x2'e000'0000, 0x2'f000'0000},
    {ULX_VM_REGION_REMOTE, 0x2'f000'0000, 0x2'f100'0000},
};

inline constexpr ULX_vm_mapped_memory_record kMappedMemory[] = {
    {0x2'0000'0000, 0x2'0000'0000, 0x2'e000'0000, ULX_MMU_DEVICE_READ_WRITE},
};

inline constexpr vrm::sUlmexPort::sWindow kHostMemory{0x4000'0000, 0x6000'0000};

}  // namespace framework_probe
