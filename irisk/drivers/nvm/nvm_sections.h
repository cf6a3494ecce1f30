// Building the sections of a banked calibration memory, as both kinds of capture core do at
// bring-up: read the format, create each section of that format under the memory, and fill each
// from the first page (bank) whose copy validates. Each section may so come from another bank.
#pragma once

#include <cstdint>

namespace irisk {

class CNVStorage;
class CNVStorageCilCal;
class CNVStorageColorCal;
class CNVStorageDpc;
class CNVStorageLscCal;
class CNVStorageRegion;
class CNVStorageSerialNumber;
class CDeviceDriverPeripheral;
struct sCICNVStorageInfo;
struct sNvmLayout;

/// The sections of one memory; null where its format has none.
struct sNvmSections {
  CNVStorageSerialNumber* serialNumber = nullptr;
  CNVStorageColorCal* colorCal = nullptr;
  CNVStorageLscCal* lscCal = nullptr;
  CNVStorageDpc* dpc = nullptr;
  CNVStorageCilCal* cilCal = nullptr;
};

/// Creates the sections of `layout` under `memory`, named `owner` followed by each section's
/// suffix, and fills them. The indicator-LED section is made only when `withCil` is set and the
/// layout has one. Blocks on the memory's bus.
void NvmSectionsBuild(CNVStorage* memory, const sNvmLayout& layout, const char* owner, bool withCil,
                      sNvmSections* sections);

/// What the host's calibration-memory reads reach: the serial-number, colour, lens-shading and
/// defect sections, then the display-ALS window, by `index` 0 to 4. The bytes read (`length`) or
/// 0 when the read fails; -1 when that section does not exist.
int64_t NvmSectionRead(const sNvmSections& sections, CNVStorageRegion* displayAls, uint32_t index,
                       uint32_t offset, uint8_t* buffer, uint32_t length);

/// The host's report of a module's calibration memories: the memory's two identity bytes and
/// presence, each section's identity, validity and size, and the display-ALS window. What is absent
/// (a null `memory`, section or `displayAls`) reads 0. Validates the sections' copies in RAM and
/// reads nothing from the chip.
void NvmStorageReport(CDeviceDriverPeripheral* memory, const sNvmSections& sections,
                      CNVStorageRegion* displayAls, sCICNVStorageInfo* record);

/// Deletes every section and clears the record.
void NvmSectionsDelete(sNvmSections* sections);

}  // namespace irisk
