// The image's memory map, and the framework's calls to change it.

#include "base/address.h"
#include "base/bits.h"
#include "platform/rtxc/arm64/processor.h"
#include "platform/rtxc/page_tables.h"
#include "platform/rtxc/sBoard.h"
#include "vrm/bsp/build_info.h"
#include "vrm/bsp/exceptions.h"
#include "vrm/bsp/mmu.h"
#include "vrm/log/report.h"
#include "vrm/mmu/CMMU.h"

namespace vrm {
namespace {

using enum eMemoryType;

// BSP_mmu_init adds six regions of its own, which leaves room for six device windows of the board.
constexpr size_t kMaxRegions = 12;

/// The other processors' doorbells: the shared window's addresses with the top four bits set.
constexpr uint64_t kPeerWindowBits = 0xF0000000;
// Exclusive, so the doorbell region's size is this minus its start.
constexpr uint64_t kPeerWindowEnd = 0xFFF00000;

// Only decides whether a refused request is logged; it does not gate the wiring itself.
bool gInitialised;

// With pageWiring, both views of the shared window start without access and not enabled. That
// gives their slots page tables, so that vrmMMUWire can later open single pages.
void BSP_mmu_init(bool pageWiring) {
  // Static, since clearing a local one would call memset.
  static sMMURegion regions[kMaxRegions];
  size_t count = 0;
  const auto add = [&](uint64_t pa, uint64_t va, uint64_t size, eMemoryType type, bool code = false,
                       bool enabled = true) {
    // Checked before the write, since one more entry would land behind the array.
    if (count == kMaxRegions) {
      BSP_halt();
    }
    regions[count++] = {pa, va, size, code, enabled, type};
  };

  // The first page stays out, so that a null pointer faults.
  const uint64_t ram = sys_ram_base + kMMUPageSize;
  const uint64_t ramSize = sys_ram_size - kMMUPageSize;
  // Listed although it maps nothing: two kinds of memory in one slot force a page table. Without
  // this entry the slot could become a single block that covers the first page as well.
  add(sys_ram_base, sys_ram_base, kMMUPageSize, kNoAccess);
  // The only region marked as code; everything else is mapped never-execute.
  add(ram, ram, ramSize, kCached, true);
  // The same memory again under a second, uncached address.
  add(ram, ram | kSharedAliasBit, ramSize, kUncached);

  const uint64_t shared = sys_shared_base;
  add(shared, shared, sys_shared_size, pageWiring ? kNoAccess : kUncached, false, !pageWiring);
  add(shared, BSP_SHARED_CACHED_VIRTUAL_VP(shared), sys_shared_size,
      pageWiring ? kNoAccess : kCached, false, !pageWiring);

  // A shared window at 0x08000000, for instance, would put the doorbells at 0xF8000000, with a
  // size of 0x07F00000.
  const uint64_t peers = shared | kPeerWindowBits;
  add(peers, peers, kPeerWindowEnd - peers, kDevice);
  for (const sBoard::sWindow& window : kBoard.deviceWindows) {
    add(window.address, window.address, window.size, kDevice);
  }
  MMUInit(regions, count);
}

// A stray low bit in either the address or the length survives the OR, so one test covers both.
// Physical addresses pass through here too, so physical address zero is refused.
bool IsValidRequest(const void* va, size_t length, const _sMemInfo* info) {
  return va != nullptr && info != nullptr && length != 0 &&
         base::IsAligned(base::ToAddress(va) | length, kMMUPageSize) &&
         info->cacheMode <= _sMemInfo::kCached;
}

/// A type that exists but cannot be wired here, which is worth a line in the log.
bool IsDisabledType(const _sMemInfo& info) {
  return gInitialised && (info.type == _sMemInfo::kLocal || info.type == _sMemInfo::kHeap);
}

// Always data: a page wired at run time cannot be executed.
int Reconfigure(uint64_t pa, const void* va, size_t length, eMemoryType type) {
  const sMMURegion region = {pa, base::ToAddress(va), length, false, true, type};
  return MMUReconfigure(&region);
}

}  // namespace

// The barrier completes the descriptor writes before they are written back to memory, and only
// then are old translations dropped. In another order the table walk could pick up a stale
// descriptor again.
void MMUPublish(std::span<const uint64_t> descriptors) {
  arch::IrqMask mask;
  arch::DataSyncBarrier();
  WriteBackDataCacheRange(descriptors.data(), descriptors.size_bytes());
  ArmInvalidateTlb();
}

// Attributes, table base and control must be in place before the MMU goes on, since translation
// starts with the next fetch. Execution carries on because RAM is mapped at its own addresses. The
// caches follow last, when the tables can say what may be cached.
void MMUActivate(const uint64_t* topTable) {
  SetEL1MAIR(kMMUMemoryAttributes);
  ArmSetTranslationTableBaseAddress(topTable);
  ArmSetTranslationControlRegisterEL1(kMMUTranslationControl);
  arch::InstructionBarrier();
  ArmEnableMmu();
  ArmEnableInstructionCache();
  ArmEnableDataCache();
}

void vrmMMUInit(bool pageWiring) {
  BSP_mmu_init(pageWiring);
  gInitialised = true;
}

// Only shared memory can be wired. Other types get the same error as a malformed request.
int vrmMMUWire(const void* va, const void* pa, size_t length, const _sMemInfo* info) {
  if (!IsValidRequest(va, length, info) || !IsValidRequest(pa, length, info)) {
    return kMMUInvalidArgument;
  }
  if (info->type == _sMemInfo::kShared) {
    return Reconfigure(base::ToAddress(pa), va, length,
                       info->cacheMode == _sMemInfo::kCached ? kCached : kUncached);
  }
  if (IsDisabledType(*info)) {
    VRM_LOG_ERROR("Wiring is currently disabled for mem type %d\n", info->type);
  }
  return kMMUInvalidArgument;
}

int vrmMMUUnwire(const void* va, size_t length, const _sMemInfo* info) {
  if (!IsValidRequest(va, length, info)) {
    return kMMUInvalidArgument;
  }
  if (info->type == _sMemInfo::kShared) {
    // The physical address is looked up for the first page only, as the range is described by one
    // region.
    return Reconfigure(MMUPhysicalAddress(va), va, length, kNoAccess);
  }
  if (IsDisabledType(*info)) {
    VRM_LOG_ERROR("Unwiring is currently disabled for mem type %d\n", info->type);
  }
  return kMMUInvalidArgument;
}

size_t vrmMMUGetPageSize() { return kMMUPageSize; }
size_t vrmMMUGetCacheLineSize() { return ArmDataCacheLineLength(); }

}  // namespace vrm
