#include "base/address.h"
#include "tensa/checker/checker.h"
#include "vrm/bsp/mmu.h"

namespace tensa {

const uint8_t* SectionBytes(const sCPemvoBufferDescriptor& section) {
  return base::ToPointer<const uint8_t>(vrm::BSP_SHARED_CACHED_VIRTUAL_VP(section.buffer));
}

}  // namespace tensa
