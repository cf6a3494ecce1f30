#include "vrm/channel/sm.h"

#include <utility>

#include "base/address.h"
#include "platform/channels/channel_table.h"
#include "platform/heap/general_heap.h"
#include "vrm/bsp/build_info.h"
#include "vrm/bsp/heap.h"
#include "vrm/bsp/processor.h"

namespace vrm {
namespace {

sHeap* gPool;

}  // namespace

void sm_init() {
  gPool = general_heap_init(vrmCacheFlush, ArmDataCacheLineLength(),
                            base::ToPointer(sys_shared_base), sys_shared_size);
}

void sm_uninit() { vrmFree(std::exchange(gPool, nullptr)); }

void sm_info(uint64_t* base, uint64_t* size) {
  *base = sys_shared_base;
  *size = sys_shared_size;
}

void* sm_malloc(size_t size) { return general_malloc(gPool, size); }
void sm_free(void* block) { general_free(gPool, block); }

}  // namespace vrm
