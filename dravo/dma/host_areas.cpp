#include "dravo/dma/host_areas.h"

#include "base/bits.h"
#include "dravo/control/grants.h"
#include "ulmex/kernel/abort.h"
#include "ulmex/kernel/cache.h"

namespace dravo {

bool dravo_has_descriptor_area() { return dravo_grant(Grant::kDescriptorArea).mapped(); }

const void* dravo_descriptor_bytes(uint64_t unit, uint64_t bytes) {
  const std::span area = dravo_grant(Grant::kDescriptorArea).items<const std::byte>();
  if (!base::FitsWithin(unit * kUnitSize, bytes, area.size())) {
    ULX_abort("Attempt to retrieve DMA buffer outside of segment list.");
  }
  // dravo never writes here, so no line can hold anything worth keeping.
  const std::byte* start = area.data() + unit * kUnitSize;
  ULX_dcache_invalidate(start, bytes);
  return start;
}

ResponseSlot* dravo_response_slot(uint32_t endpoint, uint32_t tag) {
  if (tag > kMaxTag) {
    ULX_abort("Endpoint Tag %d Overflows Response Buffer.", tag);
  }
  const DravoGrant& area = dravo_grant(Grant::kResponseArea);
  if (!area.mapped()) {
    return nullptr;
  }
  const std::span slots = area.items<ResponseSlot>();
  if (ResponseSlotIndex(endpoint, tag) >= slots.size()) {
    ULX_abort("Endpoint Index %d Overflows Response Buffer.", endpoint);
  }
  return &slots[ResponseSlotIndex(endpoint, tag)];
}

}  // namespace dravo
