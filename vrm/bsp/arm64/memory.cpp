// Places in memory that every image finds in the same way.

#include "arch/arm64/system_registers.h"
#include "base/address.h"
#include "vrm/abi/core_dump.h"
#include "vrm/bsp/board.h"
#include "vrm/bsp/build_info.h"
#include "vrm/bsp/mmu.h"

namespace vrm {

uint64_t vrmMMUGetTableBase() { return READ_SYSTEM_REGISTER(ttbr0_el1); }

void* BSP_core_dump_area() {
  return base::ToPointer(uint64_t{sys_ram_base} + sys_ram_size - kCoreDumpAreaSize);
}

}  // namespace vrm
