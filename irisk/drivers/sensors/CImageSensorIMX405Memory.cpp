// The family's calibration memory: the paged read into the driver's copy, the factory defect list
// and the per-mode static defect tables, the debug commands and the information record.

#include <algorithm>
#include <cstring>

#include "irisk/abi/sensor_imx405.h"
#include "irisk/drivers/sensors/CImageSensorIMX405Family.h"
#include "irisk/drivers/sensors/CNvmBitReader.h"
#include "irisk/drivers/sensors/CStaticDefectTable.h"
#include "vrm/log/CLogger.h"

namespace irisk {
namespace {

using namespace imx405;

constexpr uint8_t kEccOff = 0x29;
constexpr uint8_t kEccOn = 0x21;

// The defect list: eleven section counts, then the sections back to back.
constexpr uint32_t kDefectCounts = 3584;
// The counts take 11 bytes, 3584 to 3594, because one of the ten sections has a two-byte count.
// The first entry therefore starts at 3584 + 11 = 3595.
constexpr uint32_t kDefectEntries = 3595;
constexpr uint32_t kSections = 10;
constexpr uint32_t kFiveSection = 5;  // its count is 16 bits, big-endian
/// Entry width by section.
constexpr uint32_t kSectionBits[kSections] = {25, 27, 27, 26, 25, 25, 25, 25, 25, 25};
constexpr uint32_t kExtraSectionBits = 25;
constexpr uint8_t kExtraSectionFirstBit = 5;
// Row and column together fill 25 bits: 12 for the row, 13 for the column. Twelve bits reach 4095,
// enough for 3176 rows but not for 4224 columns.
constexpr uint32_t kRowBits = 0xFFF;
constexpr uint32_t kColumnShift = 12;
constexpr uint32_t kColumnBits = 0x1FFF;
/// A section-0 entry stands for a cluster of 4 rows by 2 columns.
constexpr int32_t kClusterRows = 4;
constexpr int32_t kClusterColumns = 2;

constexpr uint32_t kSensorBusSpeed = 1000000;
constexpr uint32_t kInfoWord = 0x00E60178;

}  // namespace

// Fills the driver's copy once. An external image, an earlier complete load or a missing buffer
// ends the call before any bus traffic. Page 0 is read first with correction off, because its
// header decides which correction setting the real read uses.
void CImageSensorIMX405Family::NVMDataLoadFromSensor(uint32_t offset, uint32_t length) {
  if (IsExternalNVMDataLoaded(offset, length) || nvmLoaded != 0 || nvmData == nullptr) {
    return;
  }
  const uint32_t forceEccOff = BootArgument(0) & 1;
  RegOneByteUpdate(kNvmEcc, kEccOff);
  RegOneByteUpdate(kNvmPage, 0);
  RegOneByteUpdate(kNvmRequest, 1);
  uint8_t status = 0;
  Read(kNvmStatus, &status, 1);
  uint8_t header[kNvmPageBytes] = {};
  Read(kNvmWindow, header, sizeof header);
  uint8_t ecc = NvmEccChoose(header);
  NvmHeaderReport(header, ecc);
  // Bit 0 of the boot argument overrides the module's own choice, so this must come after
  // NvmEccChoose and before the setting is written.
  if (forceEccOff != 0) {
    ecc = kEccOff;
    vrm::CLogger::Print(tables_.eccOffMessage, BootArgument(0));
  }
  RegOneByteUpdate(kNvmEcc, ecc);

  auto* image = static_cast<uint8_t*>(nvmData);
  // The window shows one page at a time, so a page has to be selected before its bytes are read.
  // Offset 130, for example, selects page 130 / 64 = 2.
  const auto selectPage = [&](uint32_t at) {
    RegOneByteUpdate(kNvmPage, static_cast<uint8_t>(at / kNvmPageBytes));
    RegOneByteUpdate(kNvmRequest, 1);
    Read(kNvmStatus, &status, 1);
  };
  // Nothing is read past the copy, whatever the caller asks for.
  const uint32_t end =
      static_cast<uint32_t>(std::min<uint64_t>(uint64_t{offset} + length, uint64_t{nvmSize}));
  bool complete = true;
  // A range that is not made of whole pages goes in small steps. Offset 60 with length 10 reads 4
  // bytes from page 0, then 4 and 2 bytes from page 1, and stops at 70.
  if (offset % kNvmPageBytes != 0 || length % kNvmPageBytes != 0) {
    for (uint32_t at = offset; at < end;) {
      // A new page is selected at each page boundary, and also at the start, which may lie in the
      // middle of a page.
      if (at % kNvmPageBytes == 0 || at == offset) {
        selectPage(at);
      }
      // Four bytes at a time, never across a page or past the end.
      const uint32_t step = std::min({4u, end - at, kNvmPageBytes - at % kNvmPageBytes});
      // Read stands before the && so that it still runs after an earlier failure; one bad transfer
      // does not keep the later bytes from being fetched.
      complete =
          Read(static_cast<uint16_t>(kNvmWindow + at % kNvmPageBytes), image + at, step) == 0 &&
          complete;
      at += step;
    }
  } else {
    for (uint32_t at = 0; at < end; at += kNvmPageBytes) {
      selectPage(at);
      complete = Read(kNvmWindow, image + at, kNvmPageBytes) == 0 && complete;
    }
  }
  // Only a full-length load without a failed transfer counts as loaded. After a partial or failed
  // one the flag stays 0, and the next call reads again.
  nvmLoaded = length == nvmSize && complete ? 1 : 0;
}

void CImageSensorIMX405Family::DefectSectionRead(CNvmBitReader& reader, uint32_t count,
                                                 uint32_t width, bool cluster) {
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t entry = 0;
    if (!reader.Read(width, entry)) {
      return;  // the image ends first
    }
    // The fields sit in the entry's low 25 bits; what a wider entry holds above them is unused.
    const uint32_t fields = entry;
    // An entry of 0x123045 gives row 0x045 = 69 and column 0x123 = 291, before the sensor's
    // offsets are added.
    const int32_t row = static_cast<int32_t>(fields & kRowBits) + tables_.defectRowOffset;
    const int32_t column =
        static_cast<int32_t>(fields >> kColumnShift & kColumnBits) + tables_.defectColumnOffset;
    const int32_t rows = cluster ? kClusterRows : 1;
    const int32_t columns = cluster ? kClusterColumns : 1;
    // A cluster entry names its top left pixel and adds 4 x 2 = 8 list entries; other entries add
    // one.
    for (int32_t r = 0; r < rows; ++r) {
      for (int32_t c = 0; c < columns; ++c) {
        defectList->Add(row + r, column + c);
      }
    }
  }
}

// Needs the calibration memory in nvmData. The list is cleared and refilled on each call, so a
// second ModuleInfoGet does not double it.
void CImageSensorIMX405Family::LoadDefectTable() {
  if (defectList == nullptr) {
    defectList = new CDefectPixelList(kDefectCapacity);
  }
  defectList->Clear();
  const auto* image = static_cast<const uint8_t*>(nvmData);
  CNvmBitReader reader(image, nvmSize);
  bool first = true;
  for (uint32_t section = 0; section < kSections; ++section) {
    // Section 5 has its count in bytes 5 and 6, which moves the later sections up by one: section
    // 6 reads byte 7 and section 9 byte 10. Bytes 0x01 0x2C make a count of 300.
    const uint32_t count = section < kFiveSection ? Nvm(kDefectCounts + section)
                           : section == kFiveSection
                               ? uint32_t{Nvm(kDefectCounts + 5)} << 8 | Nvm(kDefectCounts + 6)
                               : Nvm(kDefectCounts + section + 1);
    if (count == 0) {
      continue;
    }
    // The first section with entries seeks to the start of the entry area; each later one starts
    // on a byte boundary. Empty sections take no space, so they must not move the reader.
    if (first) {
      reader.Seek(kDefectEntries, 7);
      first = false;
    } else {
      reader.AlignToByte();
    }
    DefectSectionRead(reader, count, kSectionBits[section], section == 0);
  }
  for (uint32_t extra = 0; extra < 2; ++extra) {
    const uint8_t* bits = nullptr;
    uint32_t bytes = 0;
    const uint32_t count = ExtraDefectSection(extra, &bits, &bytes);
    if (count == 0 || bits == nullptr) {
      continue;
    }
    CNvmBitReader hermit(bits, bytes);
    hermit.Seek(0, kExtraSectionFirstBit);
    DefectSectionRead(hermit, count, kExtraSectionBits, false);
  }
  // Sorting waits until both the factory sections and the extra ones are in the list.
  defectList->Sort();
  if (defectTable == nullptr) {
    defectTable = new CStaticDefectTable(kDefectCapacity, 0x7FF);
  }
}

void CImageSensorIMX405Family::StaticDefectTableGet(uint32_t mode,
                                                    sCImageSensorStaticDefecTableInfo* tableInfo,
                                                    uint32_t* count,
                                                    sCIspStaticDPCData* dpcEntries) {
  // The null test also guards the crop lookup below, which indexes by mode. Without a usable list
  // the base class answers instead.
  const sCImageSensorConfig* config = Mode(mode);
  if (config == nullptr || defectList == nullptr || defectTable == nullptr ||
      defectList->Count() == 0) {
    CImageSensor::StaticDefectTableGet(mode, tableInfo, count, dpcEntries);
    return;
  }
  const sReadoutCrop& crop = tables_.crops[mode];
  defectTable->Begin();
  for (uint32_t i = 0; i < defectList->Count(); ++i) {
    const sDefectPixel& pixel = (*defectList)[i];
    // The order matters: the readout crop is in full-resolution pixels, so it comes off before
    // binning, while the digital crop counts output pixels and comes off after it.
    int32_t r = pixel.row - crop.yStart + tables_.windowRowOffset;
    int32_t c = pixel.column - crop.xStart + tables_.windowColumnOffset;
    // Pixels above or to the left of the window are dropped here, before a negative value can
    // reach the binning step.
    if (r < 0 || c < 0) {
      continue;
    }
    if (IsBinnedMode(mode)) {
      r = DefectBinnedCoordinate(r);
      c = DefectBinnedCoordinate(c);
    }
    defectTable->Emit(r - crop.digitalY, c - crop.digitalX, config->width, config->height);
  }
  defectTable->Finish(tableInfo, count, dpcEntries);
}

int CImageSensorIMX405Family::DbgLevelSet(int level) {
  switch (level) {
    // These commands leave the debug level as it is and answer the current one.
    case 100:
    case 101:
    case 102:
    case 103:
      return DbgLevel();
    case 104:
      FocusCalibrationPrint();
      return DbgLevel();
    case 190:
    case 191:
      SetSyncMode(static_cast<eImageSensorMultiSync>(level == 190 ? 1 : 0));
      vrm::CLogger::Print("%s: SyncMode %d\n", "DbgLevelSet", level == 190 ? 1 : 0);
      return DbgLevel();
    default:
      return CImageSensor::DbgLevelSet(level);
  }
}

int CImageSensorIMX405Family::InfoGet(sCImageSensorInfo* info) {
  if (info == nullptr) {
    return 1;
  }
  // The serial goes into the module record first, because the whole record is copied into the
  // caller's structure below.
  std::memcpy(moduleInfo->serial, serial, sizeof serial);
  info->deviceAddress = tables_.busAddress;
  info->busSpeedHz = kSensorBusSpeed;
  info->testPatternCount = kTestPatterns;
  info->firstPixel = 1;
  info->maxAnalogGain = 2048;
  info->timeUs = 1000000;
  info->module = *moduleInfo;
  // The word is handed over in two halves, low half first: 0x0178, then 0x00E6.
  info->driverWords[0] = static_cast<uint16_t>(kInfoWord & 0xFFFF);
  info->driverWords[1] = static_cast<uint16_t>(kInfoWord >> 16);
  return 0;
}

}  // namespace irisk
