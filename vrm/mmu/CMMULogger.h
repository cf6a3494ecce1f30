// The book of wired regions. Ranges are seldom page-aligned, are wired by several users and share
// pages with their neighbours; the book decides which pages really have to be mapped or unmapped.

#pragma once

#include <span>

#include "vrm/core/CHeapArray.h"
#include "vrm/core/CObject.h"
#include "vrm/port/kernel.h"

namespace vrm {

class CMMULogger {
 public:
  enum eOperation : uint32_t { kWired, kUnwired, kFailedWiring, kFailedUnwiring, kOperationKinds };

  // Options of a request.
  static constexpr uint64_t kHidden = 1 << 0;       // left out of the default listing
  static constexpr uint64_t kIndependent = 1 << 1;  // shares nothing with the regions around it

  // What the book says about a request.
  static constexpr uint32_t kExact = 1 << 0;  // wiring: known already; unwiring: its pages may go
  static constexpr uint32_t kContained = 1 << 1;
  static constexpr uint32_t kFirstPageShared = 1 << 4;
  static constexpr uint32_t kLastPageShared = 1 << 5;

  static constexpr uint64_t kCapacity = 3072;
  static constexpr int kHistorySize = 256;

  struct sRequest {
    eOperation kind;
    uint64_t start;      // virtual; 0 marks a free entry
    uint64_t requested;  // as the caller gave it
    uint64_t length;
    uint64_t options;
    uint64_t poolId;
    uint64_t callerValue;
    bool cached;
  };

  struct sRegion : sRequest {
    uint64_t End() const { return start + length; }

    uint64_t references;
    uint64_t parent;  // the region that contains it, itself if independent, else kCapacity
    uint64_t children;
    bool hidden;
  };

  CMMULogger(bool tracking, uint64_t pageSize);

  /// Enters a wiring or an unwiring and returns the flags above.
  uint32_t LogEnter(const sRequest& request);

  /// The independent region that starts at `address`, or null.
  const sRegion* BaseRegion(uint64_t address) const;
  /// The first page from `first` up to `end` that a recorded region touches, or `end`.
  uint64_t FirstPageInUse(uint64_t first, uint64_t end) const;
  /// The length of a region that starts at `address`, or 0.
  uint64_t RegionLength(uint64_t address) const;
  int IfWired(uint64_t address, uint64_t length, uint64_t* start, uint64_t* regionLength) const;

  void MmuLog(bool all, Outputter print) const;

 private:
  struct sSearch {
    uint32_t flags = 0;
    uint64_t exact = kCapacity;
    uint64_t parent = kCapacity;
    uint64_t free = kCapacity;
    bool overlap = false;
  };
  struct sHistoryEntry : sRequest {
    Task task;
  };

  std::span<sRegion> Regions() const { return {regions_.data(), Entries()}; }
  sSearch Search(const sRequest& request) const;
  uint32_t NeighbourFlags(const sRequest& request, const sRegion& region) const;
  uint32_t LogSearchWired(const sRequest& request);
  uint32_t LogSearchUnwired(const sRequest& request);
  void OverlapReport(const sRequest& request, uint32_t flags) const;
  void HistoryList(Outputter print) const;
  uint64_t Entries() const { return used_ < kCapacity ? used_ : kCapacity; }

  CHeapArray<sRegion> regions_{kCapacity};
  uint64_t used_ = 0;  // tracking: one past the highest entry ever used; else operations logged
  uint64_t counters_[kOperationKinds] = {};
  uint64_t pageSize_;
  CHeapArray<sHistoryEntry> history_{kHistorySize};
  int historyIndex_ = 0;
  bool tracking_;
};

}  // namespace vrm
