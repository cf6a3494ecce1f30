// In the image, the kernel maps the pages and looks after the caches.
#include "vexo/utils/MappedMemory.h"

#include "ulmex/kernel/mc.h"
#include "vrm/log/report.h"

namespace vexo {

void* MappedMemory::MapPages(uint64_t paddr, uint64_t size, bool cached) {
  void* aligned_vaddr = nullptr;
  ULX_mc_cookie cookie = nullptr;
  ULX_status status = ULX_mc_register_remote(paddr, size, &aligned_vaddr, &cookie,
                                             cached ? ULX_MC_CACHED : ULX_MC_UNCACHED);
  VRM_ASSERT(status == ULX_ST_OK && aligned_vaddr);
  status = ULX_mc_assume(cookie);
  VRM_ASSERT(status == ULX_ST_OK);
  cookie_ = cookie;
  return aligned_vaddr;
}

void MappedMemory::UnmapPages() {
  const auto cookie = static_cast<ULX_mc_cookie>(cookie_);
  ULX_mc_release(cookie, true);
  ULX_mc_unregister(cookie);
}

}  // namespace vexo
