/*
 * Checks the DMA channels of a data source against the CMMU's wired memory just before the source
 * starts. The constructor hooks the static DMASanityCheck into the top-level driver, and that call
 * passes to the single instance. Check then walks the source's own sections, the groups named in
 * the go word and those named in the extended destination word, down to one register check per
 * channel. The verdict travels through the walk by reference, while the channel records are
 * rewritten by each check under the lock.
 */
#include "irisk/engine/CIspEngineSanityCheck.h"

#include "base/port.h"
#include "irisk/drivers/frontend/CConfigDrvWexa.h"
#include "irisk/drivers/frontend/top_level_registers.h"
#include "irisk/engine/CISPLogicalDMA.h"
#include "irisk/engine/engine_ids.h"
#include "irisk/regmap/isp_map.h"
#include "vrm/core/CEnvironment.h"
#include "vrm/log/report.h"
#include "vrm/mmu/CMMU.h"
#include "vrm/pools/CScopedLock.h"

namespace irisk {

namespace {

/// The go word's destination bits 4 to 28 name groups 0 to 24; the per-source destination
/// word's bits 0 to 14 name groups 25 to 39.
constexpr uint32_t kFirstGoBit = 4;
constexpr uint32_t kLastGoBit = 28;
constexpr uint32_t kExtendedBits = 15;
// The go bits cover 28 - 4 + 1 = 25 groups, so the extended ones start at 25; 25 + 15 = 40 matches
// kSectionGroupCount, and no bit can name an entry past the table.
constexpr uint32_t kFirstExtendedGroup = 25;

}  // namespace

int CIspEngineSanityCheck::CheckAgainstCMMU(void* address, int length, void** physical,
                                            int* mappedLength) {
  const vrm::CMMU* mmu = vrm::CMMU::instance;
  if (mmu == nullptr) {
    // Without a memory map both outputs stay unwritten, so a caller must not read them after a 0
    // unless it set them beforehand.
    return 0;
  }
  uint64_t start = 0;
  uint64_t region = 0;
  const int answer = mmu->IfWired(reinterpret_cast<uint64_t>(address),
                                  static_cast<uint32_t>(length), &start, &region);
  // Either output may be null when the caller wants only the answer.
  if (physical != nullptr) {
    *physical = reinterpret_cast<void*>(start);
  }
  if (mappedLength != nullptr) {
    *mappedLength = static_cast<int>(region);
  }
  return answer;
}

CIspEngineSanityCheckWexa::CIspEngineSanityCheckWexa() {
  CIspEngineSanityCheck::instance = this;
  instance = this;
  CConfigDrvWexa::dmaSanityCheck = &DMASanityCheck;
}

CIspEngineSanityCheckWexa::~CIspEngineSanityCheckWexa() {
  // Each static is cleared only while it still refers to this checker, so a hook or instance
  // installed later by someone else survives.
  if (CConfigDrvWexa::dmaSanityCheck == &DMASanityCheck) {
    CConfigDrvWexa::dmaSanityCheck = nullptr;
  }
  if (instance == this) {
    instance = nullptr;
  }
  // The base's pointer goes too: nothing may reach a checker that is gone.
  if (CIspEngineSanityCheck::instance == this) {
    CIspEngineSanityCheck::instance = nullptr;
  }
}

int CIspEngineSanityCheckWexa::DMASanityCheck(eDataSource source, eRegisterBank bank, eRegisterBank,
                                              uint32_t goWord, uint64_t registers) {
  const vrm::CEnvironment* environment = vrm::CEnvironment::instance;
  uint32_t argument = 0;
  // A missing environment or a nonzero answer from BootArg counts as off. Bit 5 is 0x20, so an
  // argument of 0x20 turns the check on and 0x1F does not.
  if (environment == nullptr || environment->BootArg(kBootArgument, &argument) != 0 ||
      (argument & kBootArgumentBit) == 0) {
    return 0;
  }
  // The source number indexes the extended destination table in Check, hence the bound here.
  VRM_ASSERT(source < kDataSourceCount);
  if (instance == nullptr) {
    return 0;
  }
  return instance->Check(source, bank, goWord, registers);
}

int CIspEngineSanityCheckWexa::Check(eDataSource source, eRegisterBank bank, uint32_t goWord,
                                     uint64_t registers) {
  vrm::CScopedLock hold(lock_);
  const uint32_t extended =
      base::port::Load<uint32_t>(registers + top_level::kExtendedDestination[source].offset);
  int overall = 0;
  // Only the count is reset. Records from this index on keep what earlier checks left, so readers
  // must stop at ResultCount().
  resultCount_ = 0;
  for (uint32_t section : SectionsOfSource(source)) {
    if (section != regmap::kNone) {
      CheckSection(section, 0, bank, registers, overall);
    }
  }
  // A go word of 0x30 has bits 4 and 5 set and checks groups 0 and 1.
  for (uint32_t bit = kFirstGoBit; bit <= kLastGoBit; ++bit) {
    if ((goWord >> bit & 1) != 0) {
      CheckGroup(bit - kFirstGoBit, bank, registers, overall);
    }
  }
  // Bit 2 gives group 27, whose sections come from destination 535 + 27 = 562.
  for (uint32_t bit = 0; bit < kExtendedBits; ++bit) {
    if ((extended >> bit & 1) != 0) {
      CheckGroup(kFirstExtendedGroup + bit, bank, registers, overall);
    }
  }
  return overall;
}

void CIspEngineSanityCheckWexa::CheckGroup(uint32_t entry, eRegisterBank bank, uint64_t registers,
                                           int& overall) {
  VRM_ASSERT(entry < kSectionGroupCount);
  for (uint32_t section : regmap::kDestinationSections[kFirstGroupDestination + entry]) {
    if (section != regmap::kNone) {
      CheckSection(section, 1, bank, registers, overall);
    }
  }
}

void CIspEngineSanityCheckWexa::CheckSection(uint32_t section, int output, eRegisterBank bank,
                                             uint64_t registers, int& overall) {
  VRM_ASSERT(section < regmap::kSectionDmaLists.size());
  const regmap::sIspSectionDmaList& list = regmap::kSectionDmaLists[section];
  for (uint32_t n = 0; n < list.count; ++n) {
    // The last record takes whatever does not fit.
    const uint32_t slot = resultCount_ < kResultCount ? resultCount_ : kResultCount - 1;
    const int answer = CISPLogicalDMAWexa::CheckDMAAddrAndLengthById(
        _eISPHWWexaDMAId{list.ids[n]}, output, bank, registers, &results_[slot]);
    // A 0 leaves the count alone, so the next channel reuses the same slot and only examined
    // channels keep a record.
    if (answer == 0) {
      continue;
    }
    if (resultCount_ < kResultCount) {
      ++resultCount_;
    }
    // A failure is final, and a success only replaces 0: answers of 1, -1, 1 take the verdict
    // through 1, -1, -1.
    if (answer < 0) {
      overall = -1;
    } else if (overall == 0) {
      overall = 1;
    }
  }
}

}  // namespace irisk
