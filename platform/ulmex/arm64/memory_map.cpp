// The framework's wiring calls, on the kernel's translation tables.

#include "base/bits.h"
#include "platform/ulmex/arm64/board.h"
#include "ulmex/kernel/cache.h"
#include "ulmex/kernel/mmu.h"
#include "vrm/bsp/mmu.h"
#include "vrm_config.h"

namespace vrm {
namespace {

constexpr sUlmexPort::sWindow kWindow = kUlmexPort.sharedWindow;

bool windowMapped;

uint64_t PageOf(const void* address) {
  return ULX_mmu_page_for_ptr(reinterpret_cast<uintptr_t>(address));
}

bool IsValid(const void* address, size_t length, const _sMemInfo* info) {
  const auto start = reinterpret_cast<uintptr_t>(address);
  return start != 0 && length != 0 && base::IsAligned(start | length, vrmMMUGetPageSize()) &&
         info != nullptr && (info->type == _sMemInfo::kShared || info->type == _sMemInfo::kHeap);
}

/// A host's address must not be able to replace the image's own mappings.
bool IsHostMemory(const void* address, size_t length) {
  const uint64_t physical = base::Low32(reinterpret_cast<uintptr_t>(address));
  return reinterpret_cast<uintptr_t>(address) <= BSP_SHARED_CACHED_VIRTUAL_VP(physical) &&
         base::FitsWithin(physical - kWindow.address, length, kWindow.size);
}

bool IsAllowed(const void* address, size_t length, const _sMemInfo* info) {
  return IsValid(address, length, info) &&
         (info->type == _sMemInfo::kHeap || IsHostMemory(address, length));
}

template <typename Apply>
void ForBothAliases(Apply apply) {
  apply(reinterpret_cast<void*>(kWindow.address),
        _sMemInfo{_sMemInfo::kShared, _sMemInfo::kUncached});
  apply(reinterpret_cast<void*>(BSP_SHARED_CACHED_VIRTUAL_VP(kWindow.address)),
        _sMemInfo{_sMemInfo::kShared, _sMemInfo::kCached});
}

}  // namespace

size_t vrmMMUGetPageSize() { return ULX_mmu_get_page_size(); }
size_t vrmMMUGetCacheLineSize() { return ULX_cache_get_line_size(); }

void vrmMMUInit(bool pageWiring) {
  windowMapped = !pageWiring;
  if (windowMapped) {
    ForBothAliases([](const void* alias, const _sMemInfo& info) {
      vrmMMUWire(alias, reinterpret_cast<void*>(kWindow.address), kWindow.size, &info);
    });
  }
}

void SharedWindowUnmap() {
  if (windowMapped) {
    ForBothAliases(
        [](const void* alias, const _sMemInfo& info) { vrmMMUUnwire(alias, kWindow.size, &info); });
  }
}

int vrmMMUWire(const void* va, const void* pa, size_t length, const _sMemInfo* info) {
  if (!IsAllowed(va, length, info)) {
    return kMMUInvalidArgument;
  }
  const uint32_t type =
      info->cacheMode == _sMemInfo::kCached ? ULX_MMU_NORMAL : ULX_MMU_OUTER_CACHED;
  return static_cast<int>(ULX_mmu_map(PageOf(va), PageOf(pa), ULX_mmu_pages_for_size(length),
                                      type | ULX_MMU_USER_READ_WRITE));
}

int vrmMMUUnwire(const void* va, size_t length, const _sMemInfo* info) {
  if (!IsAllowed(va, length, info)) {
    return kMMUInvalidArgument;
  }
  return static_cast<int>(ULX_mmu_unmap(PageOf(va), ULX_mmu_pages_for_size(length)));
}

}  // namespace vrm
