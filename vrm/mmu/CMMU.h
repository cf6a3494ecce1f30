// Brings host memory into the firmware's memory map for as long as it is in use: once at its own
// address, uncached, and once at its cached alias. For tasks only.

#pragma once

#include "vrm/core/CObject.h"
#include "vrm/mmu/CMMULogger.h"
#include "vrm/port/kernel.h"

namespace vrm {

/// The cached alias of host memory has this bit set; addresses handed to the host have it clear.
inline constexpr uint64_t kSharedAliasBit = uint64_t{1} << 32;

class CMMU : public CObject {
 public:
  static constexpr int kNullAddress = 99;  // a status
  /// As a length to unwire: all that was wired at the address.
  static constexpr uint64_t kWholeWiring = 0xffffffff;
  static constexpr uint64_t kNoPool = ~uint64_t{0};

  static inline CMMU* instance = nullptr;
  static inline uint64_t cacheLineSize = 64;
  static inline uint64_t wiringPageSize = 0;
  static inline uint64_t wiringPageMask = 0;

  /// Without `tracking` there is only a log: every request is mapped and nothing is unmapped.
  CMMU(const char* name, CObject* parent, bool wiringEnabled, bool tracking);
  ~CMMU() override;
  void InitLogger();

  /// The forms that take an integer return the address to use, whatever happened; those that take
  /// a pointer return 0 or a status. `options` are CMMULogger's; `callerValue` is shown in its
  /// listing; `force` maps even what seems mapped.
  uint64_t WireShared(uint64_t address, uint64_t length, uint64_t options);
  int WireShared(const void* pointer, uint64_t length, uint64_t options, uint64_t callerValue,
                 bool force);
  uint64_t WireSharedVerbose(uint64_t address, uint64_t length, uint64_t poolId, bool cached,
                             uint64_t options, uint64_t callerValue, bool force);
  int WireSharedVerbose(const void* pointer, uint64_t length, uint64_t poolId, bool cached,
                        uint64_t options, uint64_t callerValue, bool force);
  int UnwireShared(const void* pointer, uint64_t length, uint64_t options, uint64_t callerValue);
  int UnwireShared(uint64_t address, uint64_t length, uint64_t options, uint64_t callerValue);

  /// Maps RAM for a heap, trimmed to whole pages; null when that leaves nothing or fails.
  void* WireHeap(uint64_t address, uint64_t* length);

  /// The length of the independent region that starts at `address`, or 0.
  uint64_t BaseRegion(uint64_t address, uint64_t* requested) const;
  uint64_t BaseRegionLength(uint64_t address) const { return BaseRegion(address, nullptr); }
  /// (cached << 4) | 1 when a region holds the whole range, -1 when one holds only its start, else
  /// 0. The region is given back unless the pointers are null.
  int IfWired(uint64_t address, uint64_t length, uint64_t* start, uint64_t* regionLength) const;

  bool IsWiringEnabled() const { return wiringEnabled_; }
  /// With the check on, buffers are always entered in the book so that IfWired can vouch for DMA.
  void EnableDMASanityCheck(bool enabled) { dmaSanityCheck_ = enabled; }
  bool IfDMASanityCheckEnabled() const { return dmaSanityCheck_; }
  CMMULogger* GetLoggerInstance() const { return logger_; }

  void Log(Outputter print) const;
  void Info() const override;

 private:
  int WireSharedInternal(uint64_t address, uint64_t length, uint64_t poolId, bool cached,
                         uint64_t options, uint64_t callerValue, bool force);
  int PagesUnwire(uint64_t address, uint64_t size);
  Resource Lock();

  CMMULogger* logger_ = nullptr;
  bool wiringEnabled_;
  bool tracking_;
  bool dmaSanityCheck_ = false;
  Resource lock_ = 0;  // taken on first use: this object is older than the pools
};

/// Trims a physical range to whole pages and gives the address at which a heap over it is mapped;
/// 0 when there is none.
uint64_t _VrmMMUGetHeapVirtualAddress(uint64_t* address, uint64_t* length);

}  // namespace vrm
