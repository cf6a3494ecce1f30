#include "vrm/mmu/CMMULogger.h"

#include <algorithm>

#include "base/bits.h"

namespace vrm {
namespace {

constexpr const char* kOperationNames[] = {"WIRED", "UNWIRED", "F_WIRING", "F_UNWIRING"};

const void* AsPointer(uint64_t address) { return reinterpret_cast<const void*>(address); }

}  // namespace

CMMULogger::CMMULogger(bool tracking, uint64_t pageSize)
    : pageSize_(pageSize), tracking_(tracking) {}

uint32_t CMMULogger::LogEnter(const sRequest& request) {
  ++counters_[request.kind];
  if (!tracking_) {
    regions_[used_++ % kCapacity] = {request};
    return 0;
  }
  history_[historyIndex_] = {request, os::TaskCurrent()};
  historyIndex_ = (historyIndex_ + 1) % kHistorySize;
  return request.kind == kWired ? LogSearchWired(request) : LogSearchUnwired(request);
}

uint32_t CMMULogger::NeighbourFlags(const sRequest& request, const sRegion& region) const {
  const auto page = [this](uint64_t address) { return base::AlignDown(address, pageSize_); };
  if (region.End() <= request.start) {
    return page(region.End() - 1) == page(request.start) ? kFirstPageShared : 0;
  }
  return page(region.start) == page(request.start + request.length - 1) ? kLastPageShared : 0;
}

CMMULogger::sSearch CMMULogger::Search(const sRequest& request) const {
  const uint64_t end = request.start + request.length;
  sSearch found;
  for (uint64_t i = 0; i < used_; ++i) {
    const sRegion& region = regions_[i];
    if (region.start == 0) {
      found.free = std::min(found.free, i);
    } else if (region.start >= end || region.End() <= request.start) {
      found.flags |= NeighbourFlags(request, region);
    } else if (region.start == request.start && region.length == request.length) {
      found.flags |= kExact;
      found.exact = i;
    } else if (region.start <= request.start && end <= region.End()) {
      found.flags |= kContained;
      found.parent = i;
    } else {
      found.overlap = true;
    }
  }
  return found;
}

uint32_t CMMULogger::LogSearchWired(const sRequest& request) {
  const sSearch found = Search(request);
  const bool independent = request.options & kIndependent;
  const bool hidden = request.options & kHidden;
  if (found.overlap) {
    OverlapReport(request, found.flags);
  }
  if (found.exact != kCapacity && !independent) {
    sRegion& region = regions_[found.exact];
    ++region.references;
    region.callerValue = request.callerValue;
    region.hidden &= hidden;
    return found.flags;
  }
  const uint64_t slot = std::min(found.free, used_);
  if (slot == kCapacity) {
    return found.flags;  // a range that is not in the book gets mapped, and stays so
  }
  used_ = std::max(used_, slot + 1);
  regions_[slot] = {request, 1, independent ? slot : found.parent, 0, hidden};
  if (!independent && found.parent != kCapacity) {
    ++regions_[found.parent].children;
  }
  return found.flags;
}

uint32_t CMMULogger::LogSearchUnwired(const sRequest& request) {
  const sSearch found = Search(request);
  if (found.exact == kCapacity || --regions_[found.exact].references != 0) {
    return found.flags & ~kExact;
  }
  const sRegion gone = std::exchange(regions_[found.exact], {});
  if (gone.children != 0) {
    // They answer for their own pages from now on.
    for (sRegion& region : Regions()) {
      if (region.start != 0 && region.parent == found.exact) {
        region.parent = kCapacity;
      }
    }
  }
  if (gone.parent == kCapacity || gone.parent == found.exact) {
    return found.flags;
  }
  --regions_[gone.parent].children;
  return found.flags & ~kExact;
}

uint64_t CMMULogger::FirstPageInUse(uint64_t first, uint64_t end) const {
  for (const sRegion& region : Regions()) {
    if (region.start != 0 && region.End() > first) {
      end = std::min(end, std::max(first, base::AlignDown(region.start, pageSize_)));
    }
  }
  return end;
}

const CMMULogger::sRegion* CMMULogger::BaseRegion(uint64_t address) const {
  for (uint64_t i = 0; tracking_ && address != 0 && i < used_; ++i) {
    if (regions_[i].start == address && regions_[i].parent == i) {
      return &regions_[i];
    }
  }
  return nullptr;
}

uint64_t CMMULogger::RegionLength(uint64_t address) const {
  // An independent region is somebody's whole block, which merely begins with what was wired.
  const sRegion* found = BaseRegion(address);
  for (uint64_t i = 0; tracking_ && i < used_; ++i) {
    if (regions_[i].start == address && regions_[i].parent != i) {
      found = &regions_[i];
    }
  }
  return found != nullptr ? found->length : 0;
}

int CMMULogger::IfWired(uint64_t address, uint64_t length, uint64_t* start,
                        uint64_t* regionLength) const {
  int answer = 0;
  for (uint64_t i = 0; tracking_ && i < used_ && answer <= 0; ++i) {
    const sRegion& region = regions_[i];
    if (region.start == 0 || address < region.start || address >= region.End()) {
      continue;
    }
    answer = length <= region.End() - address ? region.cached << 4 | 1 : -1;
    if (start != nullptr) {
      *start = region.start;
    }
    if (regionLength != nullptr) {
      *regionLength = region.length;
    }
  }
  return answer;
}

void CMMULogger::OverlapReport(const sRequest& request, uint32_t flags) const {
  CLogger::Print("rc: %d, virtualAddr: 0x%p, length: %zu, flag: 0x%zx\n", flags,
                 AsPointer(request.start), request.length, request.options);
  for (uint64_t i = 0; i < used_; ++i) {
    const sRegion& region = regions_[i];
    CLogger::Print("Entry %zu: start: %p, length: %zu, refcount: %zu, parent: %zu\n", i,
                   AsPointer(region.start), region.length, region.references, region.parent);
  }
}

void CMMULogger::MmuLog(bool all, Outputter print) const {
  if (print == nullptr) {
    return;
  }
  if (used_ == 0) {
    print("  LOG: There no wiring/unwiring operations\n");
    return;
  }
  print("  Buffers operations = %zu\n", used_);
  print("      Wired: successful = %zu, failed = %zu\n", counters_[kWired],
        counters_[kFailedWiring]);
  print("    UnWired: successful = %zu, failed = %zu\n", counters_[kUnwired],
        counters_[kFailedUnwiring]);
  print("  LOG: Last %zu operations [total = %zu]:\n", Entries(), used_);
  for (uint64_t i = Entries(); i-- > 0;) {
    const sRegion& region = regions_[i];
    if (region.start != 0 && (all || !region.hidden)) {
      print("[%4zu]:[%4zu] %10s: vir=%p, phy=%p, len=%#08x[%zu], %d, %d, %d, %d\n", i,
            region.parent, kOperationNames[region.kind], AsPointer(region.start),
            AsPointer(region.requested), base::Low32(region.length), region.length,
            base::Low32(region.poolId), base::Low32(region.references),
            base::Low32(region.children), base::Low32(region.callerValue));
    }
  }
  HistoryList(print);
}

void CMMULogger::HistoryList(Outputter print) const {
  print("  Wiring history index = %d\n", historyIndex_);
  for (int age = 1; age < kHistorySize; ++age) {
    const int index = (historyIndex_ + kHistorySize - age) % kHistorySize;
    const sHistoryEntry& entry = history_[index];
    if (entry.start == 0) {
      return;
    }
    print("[%4d]: %10s: vir=%p, len=%zu, poolId=%d, tid=%d, %d\n", index,
          kOperationNames[entry.kind], AsPointer(entry.start), entry.length,
          base::Low32(entry.poolId), base::Low32(entry.task), base::Low32(entry.callerValue));
  }
}

}  // namespace vrm
