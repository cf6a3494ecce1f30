#include "irisk/drivers/nvm/nvm_sections.h"

#include <cstdio>
#include <cstring>
#include <iterator>

#include "base/layout.h"
#include "irisk/bases/CNVStorageCalSections.h"
#include "irisk/bases/CNVStorageSerialNumber.h"
#include "irisk/drivers/nvm/CNVStorage.h"
#include "irisk/drivers/nvm/CNVStorageRegion.h"
#include "irisk/drivers/nvm/nvm_layout.h"
#include "irisk/records/capture_replies.h"
#include "vrm/bsp/heap.h"

namespace irisk {
namespace {

constexpr uint32_t kBanks = 4;

/// The report of the module's calibration memories, as the host reads it.
struct sNVStorageReport {
  struct sDevice {
    uint8_t id;
    uint8_t auxId;
    uint16_t present;
  };
  struct sSection {
    uint8_t id;
    uint8_t auxId;
    uint8_t valid;
    uint8_t reserved;
    uint32_t size;
  };
  struct sRegion {
    uint8_t id;
    uint8_t auxId;
    uint16_t present;
    uint32_t size;
  };
  sDevice storage;
  sSection sections[4];  // serial number, colour, lens shading, DPC
  sRegion displayAls;
  uint32_t reserved;
};
ASSERT_OFFSET(sNVStorageReport, sections, 4);
ASSERT_OFFSET(sNVStorageReport, displayAls, 36);
ASSERT_SIZE(sNVStorageReport, sizeof(sCICNVStorageInfo));

/// One section with its place in a page.
struct sPlaced {
  CNVStorageSection* section;
  sNvmPlace place;
  bool valid;
};

template <typename Section>
Section* Make(CNVStorage* memory, const char* owner, const char* suffix, sNvmPlace place) {
  if (place.size == 0) {
    return nullptr;
  }
  char name[vrm::CObject::kNameSize];
  std::snprintf(name, sizeof name, "%s%s", owner, suffix);
  auto* section = new Section(name, memory, nullptr, 0, kBanks);
  section->Init(place.size);
  return section;
}

/// Copies each section not yet valid from `page` into bank `bank` and validates it. True when every
/// section is then valid.
bool PageTake(const uint8_t* page, uint32_t bank, sPlaced* placed, uint32_t count) {
  bool all = true;
  for (uint32_t i = 0; i < count; ++i) {
    sPlaced& p = placed[i];
    if (!p.valid) {
      p.valid = p.section->SetBank(bank) != 0 &&
                p.section->Write(0, page + p.place.offset, p.place.size) != 0 &&
                p.section->Validate() != 0;
    }
    all = all && p.valid;
  }
  return all;
}

}  // namespace

void NvmSectionsBuild(CNVStorage* memory, const sNvmLayout& layout, const char* owner, bool withCil,
                      sNvmSections* sections) {
  *sections = {};
  sections->serialNumber =
      Make<CNVStorageSerialNumber>(memory, owner, "SerialNumber", layout.serialNumber);
  sections->colorCal = Make<CNVStorageColorCal>(memory, owner, "ColorCal", layout.colorCal);
  sections->lscCal = Make<CNVStorageLscCal>(memory, owner, "LscCal", layout.lscCal);
  sections->dpc = Make<CNVStorageDpc>(memory, owner, "Dpc", layout.dpc);
  if (withCil) {
    sections->cilCal = Make<CNVStorageCilCal>(memory, owner, "CilCal", layout.cilCal);
  }

  sPlaced placed[5];
  uint32_t count = 0;
  const auto add = [&](CNVStorageSection* section, sNvmPlace place) {
    if (section != nullptr) {
      placed[count++] = {section, place, false};
    }
  };
  add(sections->serialNumber, layout.serialNumber);
  add(sections->colorCal, layout.colorCal);
  add(sections->lscCal, layout.lscCal);
  add(sections->dpc, layout.dpc);
  add(sections->cilCal, layout.cilCal);

  auto* page = static_cast<uint8_t*>(vrm::VrmMalloc(kNvmPageBytes));
  if (page == nullptr) {
    return;
  }
  for (uint32_t bank = 0; bank < kBanks; ++bank) {
    // A page that cannot be read gives no copies; the next bank may still.
    if (memory->Read(static_cast<int32_t>(bank * kNvmPageBytes), page, kNvmPageBytes) == 0) {
      continue;
    }
    if (PageTake(page, bank, placed, count)) {
      break;
    }
  }
  vrm::VrmFree(page);
}

int64_t NvmSectionRead(const sNvmSections& sections, CNVStorageRegion* displayAls, uint32_t index,
                       uint32_t offset, uint8_t* buffer, uint32_t length) {
  constexpr uint32_t kDisplayAls = 4;
  const auto at = static_cast<int32_t>(offset);
  if (index == kDisplayAls) {
    if (displayAls == nullptr) {
      return -1;
    }
    return displayAls->Read(at, buffer, length) != 0 ? length : 0;
  }
  CNVStorageSection* const table[] = {sections.serialNumber, sections.colorCal, sections.lscCal,
                                      sections.dpc};
  if (index >= std::size(table) || table[index] == nullptr) {
    return -1;
  }
  return table[index]->Read(at, buffer, length) != 0 ? length : 0;
}

void NvmStorageReport(CDeviceDriverPeripheral* memory, const sNvmSections& sections,
                      CNVStorageRegion* displayAls, sCICNVStorageInfo* record) {
  sNVStorageReport report = {};
  if (memory != nullptr) {
    report.storage.id = static_cast<uint8_t>(memory->IDGet());
    report.storage.auxId = static_cast<uint8_t>(memory->AuxIDGet());
    report.storage.present = 1;
  }
  CNVStorageSection* const table[] = {sections.serialNumber, sections.colorCal, sections.lscCal,
                                      sections.dpc};
  for (size_t i = 0; i < std::size(table); ++i) {
    if (CNVStorageSection* section = table[i]) {
      report.sections[i].id = static_cast<uint8_t>(section->IDGet());
      report.sections[i].auxId = static_cast<uint8_t>(section->AuxIDGet());
      report.sections[i].valid = static_cast<uint8_t>(section->Validate());
      report.sections[i].size = section->GetSize();
    }
  }
  if (displayAls != nullptr) {
    report.displayAls.id = static_cast<uint8_t>(displayAls->IDGet());
    report.displayAls.auxId = static_cast<uint8_t>(displayAls->AuxIDGet());
    report.displayAls.present = 1;
    report.displayAls.size = displayAls->SizeGet();
  }
  std::memcpy(record->bytes, &report, sizeof report);
}

void NvmSectionsDelete(sNvmSections* sections) {
  delete sections->serialNumber;
  delete sections->colorCal;
  delete sections->lscCal;
  delete sections->dpc;
  delete sections->cilCal;
  *sections = {};
}

}  // namespace irisk
