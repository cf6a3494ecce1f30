// Natively, host memory is wherever the attached bus keeps it.
#include "vexo/utils/MappedMemory.h"

#include "base/address.h"

namespace vexo {

void* MappedMemory::MapPages(uint64_t paddr, uint64_t, bool) { return base::ToPointer(paddr); }

void MappedMemory::UnmapPages() {}

}  // namespace vexo
