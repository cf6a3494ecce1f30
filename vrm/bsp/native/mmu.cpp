/*
 * Keeps a set of wired page addresses instead of changing any translation. Wiring and unwiring
 * share one argument check and one page loop, and work on a single map for the whole process.
 * Tests read the set, or change the map's status to make later calls fail.
 */
#include "vrm/bsp/native/mmu.h"

#include "arch/cache.h"
#include "base/address.h"
#include "base/bits.h"
#include "vrm/bsp/mmu.h"

namespace vrm {

namespace {

constexpr size_t kPageSize = 16 * base::kKiB;

int Record(const void* va, size_t length, bool wired) {
  sNativeMemoryMap& map = NativeMemoryMap();
  const uint64_t start = base::ToAddress(va);
  const bool wraps = start + length < start;
  // ORing the two tests both at once: start 0x4000 with length 0x2000 gives 0x6000, which is not a
  // multiple of 0x4000.
  if (start == 0 || length == 0 || wraps || !base::IsAligned(start | length, kPageSize)) {
    return kMMUInvalidArgument;
  }
  // A nonzero status stops the loop before its first page, so a failing call leaves the set as it
  // was. Wiring a page twice records it once, and one unwiring removes it.
  for (uint64_t page = start; page < start + length && map.status == 0; page += kPageSize) {
    if (wired) {
      map.wiredPages.insert(page);
    } else {
      map.wiredPages.erase(page);
    }
  }
  return map.status;
}

}  // namespace

sNativeMemoryMap& NativeMemoryMap() {
  static sNativeMemoryMap map;
  return map;
}

// Puts the status back to 0 as well, so a failure set up earlier ends here.
void vrmMMUInit(bool) { NativeMemoryMap() = {}; }

int vrmMMUWire(const void* va, const void*, size_t length, const _sMemInfo*) {
  return Record(va, length, true);
}

int vrmMMUUnwire(const void* va, size_t length, const _sMemInfo*) {
  return Record(va, length, false);
}

uint64_t vrmMMUGetTableBase() { return 0; }
size_t vrmMMUGetPageSize() { return kPageSize; }
size_t vrmMMUGetCacheLineSize() { return arch::kCacheLineBytes; }

}  // namespace vrm
