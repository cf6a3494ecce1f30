// The DMA sanity check: before a data source starts, the top-level driver can have every DMA
// channel that the start activates checked against the memory map, from the channels' live
// registers. A debugging aid, on while boot argument 16 has bit 5 set; it only reports, and the
// source starts whatever it finds.
//
// One checker exists with the engine. Callers from several tasks serialise on its lock, which
// guards the result records of the last check. Not for interrupt handlers.

#pragma once

#include <cstdint>

#include "irisk/bases/frontend_types.h"
#include "vrm/pools/pooled.h"

namespace irisk {

/// What the check found for one channel. The geometry is for inspection only.
struct _DMASanityCheckResult {
  static constexpr uint32_t kNoSecondary = 0;
  static constexpr uint32_t kCompression = 1;
  static constexpr uint32_t kCompanding = 2;

  uint32_t dma;
  int32_t result;  // 1 mapped, -1 not, 0 not examined or disabled
  uint32_t enable;
  int32_t mainCheck;  // the memory map's answers: 1 (or more) wired, -1 only the start, 0 none
  int32_t secondaryCheck;
  uint32_t width;
  uint32_t height;
  uint32_t lines;
  uint32_t format;       // the pixel format
  uint32_t formatFlags;  // the format register's bits 16, 18 and 19
  int32_t offset[2];
  uint32_t stride;
  uint64_t address;
  uint32_t length;
  uint64_t mappedAddress;  // the wired region that the memory map reported
  uint64_t mappedLength;
  uint64_t secondaryAddress;  // the compression payload or the companding buffer
  uint32_t secondaryLength;
  uint64_t secondaryMappedAddress;
  uint64_t secondaryMappedLength;
  uint32_t secondaryKind;
};

class CIspEngineSanityCheck {
 public:
  static inline CIspEngineSanityCheck* instance = nullptr;

  CIspEngineSanityCheck() = default;
  virtual ~CIspEngineSanityCheck() = default;

  /// The memory map's answer for the range: 1 (with the cached flag above bit 0) when it is all
  /// wired, -1 when only its start is, 0 when none is. The region found is given back.
  static int CheckAgainstCMMU(void* address, int length, void** physical, int* mappedLength);
  /// Whether such an answer means the whole range is wired.
  static bool IsWired(int answer) { return answer > 0 && (answer & 1) != 0; }
};

class CIspEngineSanityCheckWexa : public CIspEngineSanityCheck {
 public:
  static constexpr uint32_t kResultCount = 32;
  /// Boot argument 16, bit 5, turns the check on.
  static constexpr uint64_t kBootArgument = 16;
  static constexpr uint32_t kBootArgumentBit = 1u << 5;
  /// The section groups that the destination bits name: entry j for destination 535 + j.
  static constexpr uint32_t kSectionGroupCount = 40;
  static constexpr uint32_t kFirstGroupDestination = 535;

  static inline CIspEngineSanityCheckWexa* instance = nullptr;

  /// Sets both statics and installs the check in the top-level driver's source start.
  CIspEngineSanityCheckWexa();
  ~CIspEngineSanityCheckWexa() override;

  /// `source` below 36; `bank` is the live bank to read (0 or 1); `goWord` is about to be written
  /// to the source's start register; `registers` is bank 0's base. 0 when the check is off or no
  /// enabled channel was examined, 1 when every one is wired, -1 when one is not.
  static int DMASanityCheck(eDataSource source, eRegisterBank bank, eRegisterBank, uint32_t goWord,
                            uint64_t registers);

  const _DMASanityCheckResult& Result(uint32_t index) const { return results_[index]; }
  /// How many records the last check filled.
  uint32_t ResultCount() const { return resultCount_; }

 private:
  int Check(eDataSource source, eRegisterBank bank, uint32_t goWord, uint64_t registers);
  void CheckSection(uint32_t section, int output, eRegisterBank bank, uint64_t registers,
                    int& overall);
  void CheckGroup(uint32_t entry, eRegisterBank bank, uint64_t registers, int& overall);

  vrm::CPooledResource lock_;
  _DMASanityCheckResult results_[kResultCount] = {};
  uint32_t resultCount_ = 0;
};

}  // namespace irisk
