#include "arch/arm64/system_registers.h"
#include "vrm/bsp/mmu.h"

namespace vrm {

uint64_t vrmMMUGetTableBase() { return READ_SYSTEM_REGISTER(ttbr0_el1); }

}  // namespace vrm
