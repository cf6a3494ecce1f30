// A DMA endpoint's state, for the crash log.

#include "dravo/control/text_log.h"
#include "dravo/dma/dma_endpoint.h"

namespace dravo {
namespace {

constexpr const char* kStateNames[] = {"kStateUninitialized", "kStateException", "kStateInactive",
                                       "kStateActive", "kStatePaused"};

template <typename Item, uint32_t kSlots>
void DumpRing(const char* title, const Ring<Item, kSlots>& ring) {
  dravo_log_printf("%s: %d\n", title, ring.size());
  for (uint32_t index = 0; index < ring.size(); ++index) {
    ring[index]->dump();
  }
}

void DumpPlace(const char* title, const Buffer* buffer) {
  dravo_log_printf("%s\n", title);
  if (buffer != nullptr) {
    buffer->dump();
  } else {
    dravo_log_printf("Empty\n");
  }
}

}  // namespace

void Buffer::dump() const {
  dravo_log_printf("\tSegmentLoc: 0x%08llx\n", ForLog(descriptor));
  dravo_log_printf("\tCompleted: 0x%08x\n", completed);
  dravo_log_printf("\tLength: 0x%08x\n", length);
  dravo_log_printf("\tCompTime: 0x%016llx\n", ForLog(completion_time));
  dravo_log_printf("\tTag: %d\n", tag);
}

void DravoDmaEndpoint::dump() const {
  dravo_log_printf("Endpoint State %s\n", kStateNames[base::ToUnderlying(state_)]);
  DumpRing("Pending Buffers", pending_);
  DumpPlace("Segmenting Buffer", segmenting_);
  DumpRing("Segmenting Buffers", segmented_);
  DumpPlace("Retiring Buffer", retiring_);
  DumpRing("Completed Buffers", completed_);
  DumpRing("Completed Pages", pages_.completed);
}

}  // namespace dravo
