/*
 * Keeps a table of DMA channel objects, one per id, each made the first time GetDma asks for it.
 * Disabling goes through GetDma and so makes absent channels, while conversion, size sums and
 * dumps take the channels as they find them. Converting a section gathers its channels' registers
 * in the one action that the manager owns, whose buffer comes from shared memory. The
 * face-detection channels sit in a second table, are handed in by the caller and write their
 * registers directly, without the action.
 */
#include "irisk/engine/CISPLogicalDMAManagerWexa.h"

#include <cstdio>

#include "base/port.h"
#include "irisk/engine/CISPRegAction.h"
#include "irisk/engine/CPIODMA.h"
#include "irisk/regmap/isp_map.h"
#include "vrm/channel/CSharedMemory.h"
#include "vrm/log/report.h"

namespace irisk {

namespace {

// The face-detection block's DMA registers: a first block of three channels, and a second, which
// register bank 1 has 0x100 bytes further on.
constexpr uint64_t kFDFormat = 0x2'2BF1'7004;
constexpr uint64_t kFDStride = 0x2'2BF1'7008;
constexpr uint64_t kFDSharedStride = 0x2'2BF1'700C;  // channel 1 low half, channel 2 high half
constexpr uint64_t kFDAddress[3] = {0x2'2BF1'7014, 0x2'2BF1'7018, 0x2'2BF1'701C};
// Indexed by type - 3, for types 3 to 9. The jump after the third entry is where the three stride
// registers lie.
constexpr uint64_t kFDSecondAddress[7] = {0x2'2BF8'0300, 0x2'2BF8'0304, 0x2'2BF8'0308,
                                          0x2'2BF8'0318, 0x2'2BF8'031C, 0x2'2BF8'0320,
                                          0x2'2BF8'0324};
constexpr uint64_t kFDSecondStride[3] = {0x2'2BF8'030C, 0x2'2BF8'0310, 0x2'2BF8'0314};
constexpr uint64_t kFDBank1Step = 0x100;

void Store(uint64_t address, uint32_t value) { base::port::Store<uint32_t>(address, value); }

}  // namespace

CISPLogicalFDDMAWexa::CISPLogicalFDDMAWexa(const char* name, vrm::CObject* parent, uint8_t type)
    : CISPLogicalDMA(name, parent, 0), type_(type) {}

// Writes at once to the live registers, whatever the enable setting says. The bank matters from
// type 3 up: type 4 in bank 1 puts its address at 0x2'2BF8'0404 and its stride at 0x2'2BF8'0410.
// An unknown type writes nothing.
void CISPLogicalFDDMAWexa::WriteToHW(unsigned int bank) {
  // The registers take 32 bits, so the upper half of the 64-bit setting is dropped.
  const auto address = static_cast<uint32_t>(settings_.address);
  const uint32_t stride = settings_.stride;
  const uint64_t step = bank == 1 ? kFDBank1Step : 0;
  switch (type_) {
    case 0:
      Store(kFDFormat, settings_.pixelFormat);
      Store(kFDStride, stride);
      Store(kFDAddress[0], address);
      return;
    case 1:
    case 2: {
      // Channels 1 and 2 share this word, so the other one's half is read and written back. With
      // 0x02000280 in the register, type 2 and stride 0x300 give 0x03000280. The two must not be
      // written concurrently, or one stride is lost; stride bits above 15 are cut off.
      const uint32_t word = base::port::Load<uint32_t>(kFDSharedStride);
      Store(kFDSharedStride, type_ == 1 ? (word & 0xFFFF0000) | (stride & 0xFFFF)
                                        : (word & 0xFFFF) | (stride << 16));
      Store(kFDAddress[type_], address);
      return;
    }
    case 3:
    case 4:
    case 5:
      Store(kFDSecondAddress[type_ - 3] + step, address);
      Store(kFDSecondStride[type_ - 3] + step, stride);
      return;
    // These four have an address register only; their stride setting is not used.
    case 6:
    case 7:
    case 8:
    case 9:
      Store(kFDSecondAddress[type_ - 3] + step, address);
      return;
    default:
      return;
  }
}

CISPLogicalDMAManagerWexa::CISPLogicalDMAManagerWexa(const char* name, vrm::CObject* parent)
    : CObject(name, parent) {
  // The table's largest possible size fixes the buffer, which has to exist before the action is
  // built on it.
  patchMemorySize_ = CPIODMA::GenPIOTableWriteMaximumSize(kPatchTable);
  vrm::CSharedMemory* shared = vrm::CSharedMemory::instance;
  if (shared != nullptr) {
    pPatchDmaSettingSharedMemory =
        shared->Malloc(patchMemorySize_, kPatchMemoryTag, this, nullptr,
                       vrm::CSharedMemory::kCached, VRM_SOURCE, __LINE__);
  }
  VRM_ASSERT_TEXT(pPatchDmaSettingSharedMemory != nullptr, "NULL != pPatchDmaSettingSharedMemory");
  action_ = new CISPRegActionWexa(Name(), this, kActionCapacity, kActionValue,
                                  static_cast<unsigned int*>(pPatchDmaSettingSharedMemory),
                                  patchMemorySize_, false);
}

CISPLogicalDMAManagerWexa::~CISPLogicalDMAManagerWexa() {
  // Channels go first, then the action, and the buffer last, because the action was given its
  // address.
  DeleteAllDma();
  delete action_;
  if (pPatchDmaSettingSharedMemory != nullptr && vrm::CSharedMemory::instance != nullptr) {
    vrm::CSharedMemory::instance->Free(pPatchDmaSettingSharedMemory, kPatchMemoryTag);
  }
}

void CISPLogicalDMAManagerWexa::DeleteAllDma() {
  // Iterating by reference lets the null reach the table, so a later GetDma makes the channel
  // afresh and a second call here deletes nothing twice.
  for (CISPLogicalDMAWexa*& dma : dmas_) {
    delete dma;
    dma = nullptr;
  }
  for (CISPLogicalFDDMAWexa*& dma : fdDmas_) {
    delete dma;
    dma = nullptr;
  }
}

CISPLogicalDMAWexa* CISPLogicalDMAManagerWexa::GetDma(_eISPHWWexaDMAId id, unsigned char compEn) {
  VRM_ASSERT(id < kDmaIdCount);
  CISPLogicalDMAWexa*& dma = dmas_[id];
  if (dma == nullptr) {
    char name[vrm::CObject::kNameSize];
    snprintf(name, sizeof(name), "DMA_%u", static_cast<uint32_t>(id));
    dma = new CISPLogicalDMAWexa(name, this, id, compEn);
    if (dma == nullptr) {
      VRM_LOG_ERROR("%s: no heap for DMA %u\n", Name(), static_cast<uint32_t>(id));
      return nullptr;
    }
  }
  // Applies to an existing channel too: each call replaces its compression enable, while its other
  // settings stay as they were.
  dma->setCompEn(compEn);
  return dma;
}

bool CISPLogicalDMAManagerWexa::Disable(uint32_t id) {
  // Makes the channel if it is absent, so that a later conversion has an object from which to
  // write the disabled state. False means that none could be made.
  CISPLogicalDMAWexa* dma = GetDma(_eISPHWWexaDMAId{id}, 0);
  if (dma == nullptr) {
    return false;
  }
  dma->setCompEn(0);
  dma->SetEnable(false);
  return true;
}

bool CISPLogicalDMAManagerWexa::DisableAllDMABySection(unsigned int section) {
  VRM_ASSERT(section < regmap::kSectionCount);
  const regmap::sIspSectionDmaList& list = regmap::kSectionDmaLists[section];
  bool made = true;
  for (uint32_t n = 0; n < list.count; ++n) {
    // The call stands before the && so that one failure does not keep the remaining channels from
    // being disabled.
    made = Disable(list.ids[n]) && made;
  }
  return made;
}

void CISPLogicalDMAManagerWexa::EnableFlagsClear() {
  for (uint32_t id = 0; id < kDmaIdCount; ++id) {
    if (CISPLogicalDMAWexa* dma = Created(static_cast<_eISPHWWexaDMAId>(id))) {
      // Clears the flag directly, bypassing the virtual SetEnable, and leaves the compression
      // enable alone. Absent channels are not made.
      dma->Settings().enable = 0;
    }
  }
}

bool CISPLogicalDMAManagerWexa::DisableAllDMABySource(eDataSource source) {
  VRM_ASSERT(source < kDataSourceCount);
  bool made = true;
  for (uint32_t section : SectionsOfSource(source)) {
    // Unused places in the source's section list hold kNone, which must not reach the section
    // table as an index.
    if (section != regmap::kNone) {
      made = DisableAllDMABySection(section) && made;
    }
  }
  return made;
}

bool CISPLogicalDMAManagerWexa::DisableAllDMAByDestination(eDataDestination destination) {
  VRM_ASSERT(destination < kDataDestinationCount);
  bool made = true;
  for (uint32_t section : SectionsOfDestination(destination)) {
    if (section != regmap::kNone) {
      made = DisableAllDMABySection(section) && made;
    }
  }
  return made;
}

void CISPLogicalDMAManagerWexa::Convert2HWActionForSection(unsigned int section) {
  VRM_ASSERT(section < regmap::kSectionCount);
  const regmap::sIspSectionDmaList& list = regmap::kSectionDmaLists[section];
  for (uint32_t n = 0; n < list.count; ++n) {
    // An absent channel adds nothing to the action, so its registers are not touched when the
    // action is applied.
    if (CISPLogicalDMAWexa* dma = Existing(list.ids[n]); dma != nullptr) {
      dma->Convert2HWAction(action_);
    }
  }
}

unsigned int CISPLogicalDMAManagerWexa::GetWholeDMASizeBySection(unsigned int section) {
  VRM_ASSERT(section < regmap::kSectionCount);
  const regmap::sIspSectionDmaList& list = regmap::kSectionDmaLists[section];
  unsigned int bytes = 0;
  for (uint32_t n = 0; n < list.count; ++n) {
    const CISPLogicalDMAWexa* dma = Existing(list.ids[n]);
    if (dma != nullptr && dma->Settings().enable != 0) {
      // Counts the main plane, lines times stride: an enabled channel with the default 480 lines
      // of 640 bytes adds 307200. The second plane is left out, and the sum wraps at 32 bits.
      bytes += uint32_t{dma->Settings().height} * dma->Settings().stride;
    }
  }
  return bytes;
}

void CISPLogicalDMAManagerWexa::DumpAction(vrm::CBundle* bundle, unsigned int directory) {
  action_->DumpAction(bundle, directory);
}

void CISPLogicalDMAManagerWexa::DumpDMABySection(unsigned int section, vrm::CBundle* bundle,
                                                 unsigned int directory) {
  VRM_ASSERT(section < regmap::kSectionCount);
  const regmap::sIspSectionDmaList& list = regmap::kSectionDmaLists[section];
  for (uint32_t n = 0; n < list.count; ++n) {
    if (CISPLogicalDMAWexa* dma = Existing(list.ids[n]); dma != nullptr) {
      dma->Dump(bundle, directory);
    }
  }
}

CISPLogicalFDDMAWexa* CISPLogicalDMAManagerWexa::FDDmaGet(uint32_t index) const {
  VRM_ASSERT(index < kFDDmaCount);
  return fdDmas_[index];
}

// Takes ownership of the new channel and deletes the old one first, so the object already in the
// slot must not be passed again. Null empties the slot.
void CISPLogicalDMAManagerWexa::FDDmaSet(uint32_t index, CISPLogicalFDDMAWexa* dma) {
  VRM_ASSERT(index < kFDDmaCount);
  delete fdDmas_[index];
  fdDmas_[index] = dma;
}

void CISPLogicalDMAManagerWexa::Info() const {
  CObject::Info();
  uint32_t made = 0;
  for (const CISPLogicalDMAWexa* dma : dmas_) {
    made += dma != nullptr ? 1 : 0;
  }
  InfoPrint("  channels made: %u of %u\n", made, kDmaIdCount);
}

// Looks without making: null means that the channel has not been asked for since the table was
// last emptied.
CISPLogicalDMAWexa* CISPLogicalDMAManagerWexa::Created(_eISPHWWexaDMAId id) const {
  VRM_ASSERT_TEXT(id < kDmaIdCount, "DMA id beyond 308");
  return dmas_[id];
}

}  // namespace irisk
