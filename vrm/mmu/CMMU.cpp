#include "vrm/mmu/CMMU.h"

#include "base/address.h"
#include "base/bits.h"
#include "vrm/bsp/mmu.h"
#include "vrm/bsp/processor.h"
#include "vrm/pools/CRTOSObjectPool.h"
#include "vrm/pools/CScopedLock.h"

namespace vrm {
namespace {

constexpr uint64_t kHeapWindow = 0x300000000;
constexpr uint32_t kSharedPageFlags = CMMULogger::kFirstPageShared | CMMULogger::kLastPageShared;

constexpr _sMemInfo kSharedUncached{_sMemInfo::kShared, _sMemInfo::kUncached};
constexpr _sMemInfo kSharedCached{_sMemInfo::kShared, _sMemInfo::kCached};
constexpr _sMemInfo kHeapUncached{_sMemInfo::kHeap, _sMemInfo::kUncached};
constexpr _sMemInfo kHeapCached{_sMemInfo::kHeap, _sMemInfo::kCached};

/// The firmware's address of a host address: the host may keep attributes in the bits above.
uint64_t Virtual(uint64_t address) { return address & base::LowBits(36); }

const void* Pointer(uint64_t address) { return base::ToPointer(address); }

struct sPages {
  uint64_t base;
  uint64_t size;
};

/// The pages of a range, less those that it shares with its neighbours.
sPages OwnPages(uint64_t address, uint64_t length, uint32_t flags) {
  const uint64_t page = CMMU::wiringPageSize;
  const uint64_t first =
      base::AlignDown(address, page) + (flags & CMMULogger::kFirstPageShared ? page : 0);
  const uint64_t end =
      base::AlignUp(address + length, page) - (flags & CMMULogger::kLastPageShared ? page : 0);
  return {first, end > first ? end - first : 0};
}

}  // namespace

CMMU::CMMU(const char* name, CObject* parent, bool wiringEnabled, bool tracking)
    : CObject(name, parent), wiringEnabled_(wiringEnabled), tracking_(tracking) {
  cacheLineSize = vrmMMUGetCacheLineSize();
  wiringPageSize = vrmMMUGetPageSize();
  wiringPageMask = wiringPageSize - 1;
  instance = this;
  vrmMMUInit(wiringEnabled);
}

CMMU::~CMMU() {
  if (lock_ != 0) {
    CResourcePool::instance->Return(lock_);
  }
  delete logger_;
  instance = nullptr;
}

void CMMU::InitLogger() {
  if (logger_ == nullptr) {
    logger_ = new CMMULogger(tracking_, wiringPageSize);
  }
}

Resource CMMU::Lock() {
  if (lock_ == 0) {
    CObjectTree::Guard onlyOneTakesIt;
    lock_ = lock_ != 0 ? lock_ : CResourcePool::instance->Acquire();
  }
  return lock_;
}

uint64_t CMMU::WireShared(uint64_t address, uint64_t length, uint64_t options) {
  return WireSharedVerbose(address, length, kNoPool, true, options, 0, false);
}

int CMMU::WireShared(const void* pointer, uint64_t length, uint64_t options, uint64_t callerValue,
                     bool force) {
  return WireSharedVerbose(pointer, length, kNoPool, true, options, callerValue, force);
}

uint64_t CMMU::WireSharedVerbose(uint64_t address, uint64_t length, uint64_t poolId, bool cached,
                                 uint64_t options, uint64_t callerValue, bool force) {
  WireSharedInternal(address, length, poolId, cached, options, callerValue, force);
  return Virtual(address);
}

int CMMU::WireSharedVerbose(const void* pointer, uint64_t length, uint64_t poolId, bool cached,
                            uint64_t options, uint64_t callerValue, bool force) {
  return WireSharedInternal(base::ToAddress(pointer), length, poolId, cached, options, callerValue,
                            force);
}

int CMMU::WireSharedInternal(uint64_t address, uint64_t length, uint64_t poolId, bool cached,
                             uint64_t options, uint64_t callerValue, bool force) {
  if (length == 0 || address == 0) {
    return length == 0 ? 0 : kNullAddress;
  }
  CScopedLock lock(Lock());
  const uint32_t flags = logger_->LogEnter({CMMULogger::kWired, Virtual(address), address, length,
                                            options, poolId, callerValue, cached});
  const bool needed = wiringEnabled_ && (flags & ~kSharedPageFlags) == 0;
  const sPages pages = OwnPages(address, length, flags);
  if (!(needed || force) || pages.size == 0) {
    return 0;
  }
  uint64_t at = Virtual(pages.base);
  int status = vrmMMUWire(Pointer(at), Pointer(pages.base), pages.size, &kSharedUncached);
  if (status == 0) {
    at = BSP_SHARED_CACHED_VIRTUAL_VP(at);
    status = vrmMMUWire(Pointer(at), Pointer(pages.base), pages.size, &kSharedCached);
  }
  if (status != 0) {
    CLogger::Print("%s ERROR %p 0x%lx, 0x%lx\n", __func__, reinterpret_cast<void*>(at), pages.base,
                   pages.size);
    logger_->MmuLog(true, CLogger::Print);
  }
  return status;
}

int CMMU::UnwireShared(const void* pointer, uint64_t length, uint64_t options,
                       uint64_t callerValue) {
  return UnwireShared(base::ToAddress(pointer), length, options, callerValue);
}

int CMMU::UnwireShared(uint64_t address, uint64_t length, uint64_t options, uint64_t callerValue) {
  if (length == 0 || address == 0) {
    return length == 0 ? 0 : kNullAddress;
  }
  CScopedLock lock(Lock());
  if (length == kWholeWiring) {
    length = logger_->RegionLength(address);
  }
  const uint32_t flags = logger_->LogEnter(
      {CMMULogger::kUnwired, address, address, length, options, kNoPool, callerValue, true});
  if ((flags & CMMULogger::kExact) == 0 || !wiringEnabled_) {
    return 0;
  }
  // Page by page, because a region that overlaps this one, or lay inside it, may still need some.
  const sPages pages = OwnPages(address, length, flags);
  const uint64_t end = pages.base + pages.size;
  int status = 0;
  for (uint64_t at = pages.base; at < end && status == 0;) {
    const uint64_t runEnd = logger_->FirstPageInUse(at, end);
    status = runEnd > at ? PagesUnwire(at, runEnd - at) : 0;
    at = runEnd + wiringPageSize;
  }
  return status;
}

int CMMU::PagesUnwire(uint64_t address, uint64_t size) {
  const void* alias = Pointer(BSP_SHARED_CACHED_VIRTUAL_VP(address));
  WriteBackDataCacheRange(alias, size);
  int status = vrmMMUUnwire(Pointer(address), size, &kSharedUncached);
  if (status == 0) {
    status = vrmMMUUnwire(alias, size, &kSharedCached);
  }
  if (status != 0) {
    CLogger::Print("sts 0x%x %p, 0x%lx\n", status, reinterpret_cast<void*>(address), size);
    logger_->MmuLog(true, CLogger::Print);
  }
  return status;
}

uint64_t _VrmMMUGetHeapVirtualAddress(uint64_t* address, uint64_t* length) {
  const uint64_t start = base::AlignUp(*address, vrmMMUGetPageSize());
  const uint64_t end = base::AlignDown(*address + *length, vrmMMUGetPageSize());
  if (end <= start) {
    return 0;
  }
  *address = start;
  *length = end - start;
  return (end & kHeapWindow) != 0 ? 0 : start | kHeapWindow;
}

void* CMMU::WireHeap(uint64_t address, uint64_t* length) {
  const uint64_t heap = address != 0 && length != nullptr && *length != 0
                            ? _VrmMMUGetHeapVirtualAddress(&address, length)
                            : 0;
  if (heap == 0) {
    return nullptr;
  }
  if (const int status = vrmMMUWire(Pointer(heap), Pointer(address), *length, &kHeapCached)) {
    CLogger::Print("sts 0x%x virt_addr:%p, phy_addr:0x%lx len:0x%lx\n", status,
                   reinterpret_cast<void*>(heap), address, *length);
    return nullptr;
  }
  if (const int status = vrmMMUWire(Pointer(address), Pointer(address), *length, &kHeapUncached)) {
    CLogger::Print("sts 0x%x virt_addr:0x%lx, phy_addr:0x%lx len:0x%lx\n", status, address, address,
                   *length);
    return nullptr;
  }
  return base::ToPointer(heap);
}

uint64_t CMMU::BaseRegion(uint64_t address, uint64_t* requested) const {
  const CMMULogger::sRegion* region = logger_->BaseRegion(address);
  if (region == nullptr) {
    return 0;
  }
  if (requested != nullptr) {
    *requested = region->requested;
  }
  return region->length;
}

int CMMU::IfWired(uint64_t address, uint64_t length, uint64_t* start,
                  uint64_t* regionLength) const {
  return logger_->IfWired(address, length, start, regionLength);
}

void CMMU::Log(Outputter print) const {
  if (logger_ != nullptr) {
    logger_->MmuLog(true, print);
  }
}

void CMMU::Info() const {
  CObject::Info();
  Log(InfoOutputter());
}

}  // namespace vrm
