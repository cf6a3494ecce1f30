// The IMX303's module memory: the page reads that fill the driver's 4096-byte image, the module
// record taken from it, the defect list and its per-mode tables, the per-module lens-shading grid
// and the module's serial number.
//
// Every offset here is a constant of the memory's layout; counts read from the memory are
// clamped to their groups' maxima and the bit reader stops at the image's end.

#include <algorithm>
#include <cstring>
#include <iterator>

#include "irisk/abi/sensor_imx303.h"
#include "irisk/bases/isp_utilities.h"
#include "irisk/drivers/sensors/CImageSensorIMX303.h"
#include "irisk/drivers/sensors/CNvmBitReader.h"
#include "irisk/drivers/sensors/CStaticDefectTable.h"
#include "irisk/drivers/sensors/imx303_tables.h"
#include "irisk/records/lens_calibration.h"
#include "vrm/core/CEnvironment.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"

namespace irisk {

using namespace imx303;

namespace {

// Module-memory bytes.
constexpr uint32_t kProjectId = 1;
constexpr uint32_t kProjectVersion = 2;
// The five-bit field is taken with a shift by 3, so a byte of 0x1A gives 3. FocusLimitsTake and
// PerModuleLSCGet later choose rules by that number.
constexpr uint32_t kModuleByte = 3;  // bits 3-7: the module field
constexpr uint32_t kBuild = 4;
constexpr uint32_t kConfiguration = 5;
constexpr uint32_t kIrFilterByte = 6;
constexpr uint32_t kActuatorByte = 9;
constexpr uint32_t kLensByte = 10;
constexpr uint32_t kModuleBuildByte = 11;
constexpr uint32_t kUniqueId = 19;  // 11 bytes
// Bit 0 moves the four colour values from byte 71 to byte 81; bit 1 moves the focus words from
// byte 64 to byte 89. The two bits are tested separately.
constexpr uint32_t kLayoutFlags = 80;
constexpr uint32_t kLscFlags = 96;
constexpr uint32_t kLscGrid = 99;
// The sum byte follows the grid directly: 759 - 99 = 660 bytes, which is 15 columns by 11 rows at
// four bytes a position.
constexpr uint32_t kLscChecksum = 759;

constexpr uint8_t kC3040Build = 0x30;
constexpr uint8_t kC3040Configuration = 0x40;
constexpr uint8_t kEccOn = 0x21;
constexpr uint8_t kEccOff = 0x29;

// Positions run from 0.01 to 0.99 and mirror around 0.5 (0.04 against 0.96), with uneven steps.
// PerModuleLSCGet copies this table and the next one whole, so the caller's arrays must hold 15
// and 11 floats.
constexpr float kLscColumnPositions[CImageSensorIMX303::kLscColumns] = {
    0.01f, 0.04f, 0.12f, 0.2f, 0.28f, 0.36f, 0.43f, 0.5f,
    0.57f, 0.64f, 0.72f, 0.8f, 0.88f, 0.96f, 0.99f};
constexpr float kLscRowPositions[CImageSensorIMX303::kLscRows] = {
    0.01f, 0.05f, 0.17f, 0.28f, 0.4f, 0.5f, 0.6f, 0.72f, 0.83f, 0.95f, 0.99f};

/// How a defect group's records turn into pixels.
enum class eDefectShape : uint8_t {
  kPairTwoApart,
  kBlockTwoByFour,
  kPairFourApart,
  kSingle,
};

// One packed run of records. recordBits must equal 13 + 12 + kindBits, because DefectGroupLoad
// takes the column from the top, the kind from the bottom and the row from between. kindBits may
// not exceed 2 for the pair shapes, whose offset tables have four entries.
struct sDefectGroup {
  uint16_t countByte;
  uint8_t maximum;
  uint16_t firstRecord;
  uint8_t startBit;
  uint8_t recordBits;
  uint8_t kindBits;
  eDefectShape shape;
  uint16_t enableByte;  // 0: always read; else only when bit 0 of this byte is set
};

// The groups lie back to back, which checks the numbers: 8 records of 27 bits are 27 bytes, and
// 0xA81 + 27 is 0xA9C, the next count byte. In the group at 0x304 the records begin at bit 5, so 2
// skipped bits and 6 * 25 record bits fill 19 bytes and end just before 0x317.
constexpr sDefectGroup kDefectGroups[] = {
    {0xA80, 8, 0xA81, 7, 27, 2, eDefectShape::kPairTwoApart, 0},
    {0xA9C, 2, 0xA9D, 7, 25, 0, eDefectShape::kBlockTwoByFour, 0},
    {0xAA4, 8, 0xAA5, 7, 27, 2, eDefectShape::kPairFourApart, 0},
    {0xAC0, 8, 0xAC1, 7, 26, 1, eDefectShape::kSingle, 0},
    {0xADB, 45, 0xADC, 7, 25, 0, eDefectShape::kSingle, 0},
    {0xB69, 150, 0xB6A, 7, 25, 0, eDefectShape::kSingle, 0},
    {0xD3F, 45, 0xD40, 7, 25, 0, eDefectShape::kSingle, 0},
    {0x303, 6, 0x304, 5, 25, 0, eDefectShape::kSingle, 0x300},
    {0x31A, 6, 0x31B, 5, 25, 0, eDefectShape::kSingle, 0x317},
};

/// A record's column field and row field: the pixel is (A - 8, B - 12).
constexpr uint32_t kColumnBits = 13;
constexpr uint32_t kRowBits = 12;

}  // namespace

// An offset past the loaded size reads as 0, so flags there count as clear and record counts as
// empty.
uint8_t CImageSensorIMX303::Byte(uint32_t offset) const {
  return offset < nvmSize ? static_cast<const uint8_t*>(nvmData)[offset] : 0;
}

// Big-endian: bytes 0x01, 0x02 give 0x0102.
uint16_t CImageSensorIMX303::Word(uint32_t offset) const {
  return static_cast<uint16_t>(Byte(offset) << 8 | Byte(offset + 1));
}

// The byte is sign-extended before it becomes unsigned, so 0xFF is returned as 0xFFFFFFFF and not
// as 255. Comparisons inside this driver use the raw Byte value instead.
uint32_t CImageSensorIMX303::GetProjectID() {
  return static_cast<uint32_t>(int32_t{static_cast<int8_t>(Byte(kProjectId))});
}

uint32_t CImageSensorIMX303::GetProjectVer() {
  return static_cast<uint32_t>(int32_t{static_cast<int8_t>(Byte(kProjectVersion))});
}

void CImageSensorIMX303::GetBasicModuleInfo(bool* a, bool* b, eSensorType* type, bool* c) {
  *type = static_cast<eSensorType>(0);
  *a = true;
  *b = true;
  *c = false;
}

// ---- Reading the memory ----

bool CImageSensorIMX303::EccOff() const {
  // Boot argument 0 carries one bit per sensor kind: bit 0 for kSensorId, bit 1 for the other.
  // With no environment, or when BootArg returns nonzero, the answer is false and error correction
  // stays on.
  uint32_t argument = 0;
  if (vrm::CEnvironment::instance == nullptr ||
      vrm::CEnvironment::instance->BootArg(0, &argument) != 0) {
    return false;
  }
  return (argument & (IDGet() == kSensorId ? 1u : 2u)) != 0;
}

// The page number has to be written before the read is triggered, and the status is looked at
// after both. On false the data registers must not be used, and both load loops then return,
// leaving the rest of the image as it was.
bool CImageSensorIMX303::SelectNvmPage(uint32_t page) {
  RegOneByteUpdate(kNvmPage, static_cast<uint8_t>(page));
  RegOneByteUpdate(kNvmRead, 1);
  if ((ReadByte(kNvmStatus) & 1) == 0) {
    VRM_ERROR("%s: bad NVM", Name());
    return false;
  }
  return true;
}

void CImageSensorIMX303::NVMDataLoadFromSensor(uint32_t offset, uint32_t size) {
  // When the image was already supplied from elsewhere, the sensor's registers are left alone.
  if (IsExternalNVMDataLoaded(offset, size)) {
    return;
  }
  const bool eccOff = EccOff();
  if (eccOff) {
    uint32_t argument = 0;
    // EccOff returned true, which it does only with an environment present, so the instance needs
    // no second null test here.
    vrm::CEnvironment::instance->BootArg(0, &argument);
    vrm::CLogger::Print(IDGet() == kSensorId ? "ECC_OFF camFWArg0 (303): 0x%x\n"
                                             : "ECC_OFF camFWArg0 (313): 0x%x\n",
                        argument);
  }
  // The mode is set once, ahead of the first page selection, and holds for the whole load.
  RegOneByteUpdate(kNvmEcc, eccOff ? kEccOff : kEccOn);
  auto* image = static_cast<uint8_t*>(nvmData);
  // Whole pages from the start take this path with one burst a page; other ranges fall through to
  // the word loop below. The size is cut to the image's length, so a larger request cannot write
  // past it.
  if (offset == 0 && size % kNvmPageBytes == 0) {
    const uint32_t pages = std::min(size, kNvmBytes) / kNvmPageBytes;
    for (uint32_t page = 0; page < pages; ++page) {
      if (!SelectNvmPage(page)) {
        return;
      }
      ReadRegisters(kNvmData, &image[page * kNvmPageBytes], kNvmPageBytes);
      // Bytes 4 and 5 arrive with page 0, so this is the earliest point at which the build and
      // configuration can be compared.
      if (page == 0 && eccOff && image[kBuild] == kC3040Build &&
          image[kConfiguration] == kC3040Configuration) {
        vrm::CLogger::Print("Bad ECC setting module C3040. Setting special mode.\n");
      }
    }
    return;
  }
  // Words of up to four bytes, none of which crosses a page or the image's end, so that each
  // page is selected before its first byte is read, also when the load starts inside it.
  const uint32_t end = std::min(uint64_t{offset} + size, uint64_t{kNvmBytes});
  // The end is formed in 64 bits so that offset + size cannot wrap; an offset at or past it reads
  // nothing. Were a page 64 bytes, offset 62 with size 6 would select page 0 and read 2 bytes,
  // then select page 1 and read 4.
  for (uint32_t at = offset; at < end;) {
    const uint32_t inPage = at % kNvmPageBytes;
    if ((inPage == 0 || at == offset) && !SelectNvmPage(at / kNvmPageBytes)) {
      return;
    }
    const uint32_t step = std::min({4u, end - at, kNvmPageBytes - inPage});
    ReadRegisters(static_cast<uint16_t>(kNvmData + inPage), &image[at], step);
    at += step;
  }
}

// The order matters. The image is loaded before the first Byte call, buildConfig and the
// integrator are stored before FocusLimitsTake tests them, and the serial text is built before the
// date is cut from it. The result is 0 on every path.
int CImageSensorIMX303::ModuleInfoGet() {
  chipRevision_ = ReadByte(kChipRevision) & 0x0F;
  chipRevisionSecond_ = ReadByte(kChipRevisionSecond);
  // The low nibble of the first register goes below and the second register goes into the high
  // byte: 0x12 and 0x03 give 0x0302.
  moduleInfo->chipRevision = static_cast<uint16_t>(chipRevision_ | chipRevisionSecond_ << 8);
  NVMDataLoadFromSensor(0, kNvmBytes);
  moduleInfo->buildConfig = Byte(kBuild);
  GetRegisterValues(geometry_);
  nvmLoaded = 1;
  configCount = kModes;
  lscOffset_ = kLscFlags;
  mipiFreqCount = IsFirstRevision() ? 1 : kLinkRates;
  FillModuleRecord();
  ModuleInfoGetZR();
  sCImageSensorModuleInfo& info = *moduleInfo;
  info.rawSerial[0] = Byte(kModuleByte);
  // Entry 0 is the module byte, so entry i comes from byte 18 + i: entry 1 is byte 19, the first
  // of the unique id.
  for (uint32_t i = 1; i < sizeof info.rawSerial; ++i) {
    info.rawSerial[i] = Byte(kUniqueId + i - 1);
  }
  info.focusId = 0x5842;
  info.absColourValid = 1;
  // Four 12-bit colour values, each shifted up by 3.
  const uint32_t k = (Byte(kLayoutFlags) & 1) != 0 ? 81 : 71;
  // The high nibble of the first byte is ignored. Bytes 0x0A, 0xBC give 0xABC, shifted to 0x55E0;
  // the largest result, 0x7FF8, still fits 16 bits.
  const auto colour = [&](uint32_t at) {
    return static_cast<uint16_t>(((Byte(at) & 0x0F) << 8 | Byte(at + 1)) << 3);
  };
  info.absColour[0] = colour(k);
  info.absColour[1] = colour(k + 2);
  info.absColour[2] = colour(k + 4);
  info.absColour[3] = colour(k + 6);
  FocusLimitsTake();
  getSensorSerialNumString();
  info.year = serial_[3] & 0x0F;
  // The low nibble of an ASCII digit is its value, so '1' and '1' (0x31, 0x31) give month 11.
  info.month = static_cast<uint16_t>((serial_[4] & 0x0F) * 10 + (serial_[5] & 0x0F));
  info.day = serial_[6] & 0x0F;
  LoadDefectTable();
  outputLevel = Byte(kProjectVersion) == 12 ? 275 : 400;
  return 0;
}

// The presence flags, ledId and moduleRevision are fixed here; the ids come from the image. The
// actuator and lens ids are the top three bits of their bytes, so they range from 0 to 7.
void CImageSensorIMX303::FillModuleRecord() {
  sCImageSensorModuleInfo& info = *moduleInfo;
  info.integrator = Byte(kModuleByte) >> 3;
  info.actuatorPresent = 1;
  info.actuatorId = Byte(kActuatorByte) >> 5;
  info.lensPresent = 1;
  info.lensId = Byte(kLensByte) >> 5;
  info.irFilterPresent = 1;
  info.irFilterId = Byte(kIrFilterByte);
  info.focusPresent = 1;
  info.ledPresent = 1;
  info.ledId = 1;
  info.focusId = 0x5842;
  info.moduleRevision = 1;
  info.moduleBuild = Byte(kModuleBuildByte);
}

// Turns two signed words into the focus range by adding 1024 and halving. Word 0xFF38 is -200,
// which gives (-200 + 1024) / 2 = 412 for infinity.
void CImageSensorIMX303::FocusLimitsTake() {
  sCImageSensorModuleInfo& info = *moduleInfo;
  const uint32_t base = (Byte(kLayoutFlags) & 2) != 0 ? 89 : 64;
  int32_t infinity = static_cast<int16_t>(Word(base));
  if (Byte(kProjectId) == 13 && Byte(kProjectVersion) == 12 && info.integrator == 2 &&
      Byte(kBuild) == 0x30) {
    const int32_t reference = static_cast<int16_t>(Word(base - 6));
    // For this one module kind, a value at or above the reference word is reflected below it at
    // half the distance: reference 100 and infinity 140 give 100 - 20 = 80.
    if (infinity >= reference) {
      infinity = reference - (infinity - reference) / 2;
    }
  }
  info.afLimitInfinity = static_cast<uint16_t>(static_cast<int16_t>((infinity + 1024) / 2));
  int32_t macro = static_cast<int16_t>(Word(base + 2)) + 1024;
  if ((info.buildConfig & 0xF0) == 0x50) {
    // Builds 0x50 to 0x5F need apsCal_ to be set, as it is read without a test. The correction is
    // truncated to an integer: microsToB of 0 gives a divisor of 2 and adds 89. A microsToB of
    // -200 would make the divisor zero, and the correction is then skipped.
    const float divisor = apsCal_->microsToB / 100.0f + 2.0f;
    if (divisor != 0.0f) {
      macro = std::min<int32_t>(static_cast<int32_t>(178 / divisor) + macro, 0x7FF);
    }
  }
  // Sums from -1 to 1 would halve to 0, so 1023 stands in for them. A macro word of 200 gives 1224
  // / 2 = 612.
  info.afLimitMacro =
      static_cast<uint16_t>(macro >= -1 && macro <= 1 ? 1023 : static_cast<int16_t>(macro / 2));
  info.reserved2 = 0;
}

// Returns channel 2 or kNoValue for a stream. The version-twelve rule is tested first and decides
// alone: under it only stream 1 has a channel. Otherwise stream 0 is the one that can be refused,
// for version 10 or for build 0, configuration 0 with a chip revision of at most 1.
uint32_t CImageSensorIMX303::GetLPDPChannelAssignment(int stream) {
  constexpr uint32_t kChannel = 2;
  const uint8_t version = Byte(kProjectVersion);
  const uint8_t configuration = Byte(kConfiguration);
  const uint16_t build = moduleInfo->buildConfig;
  const bool versionTwelveRule =
      version == 12 ||
      (build == 0x50 && (configuration == 2 || configuration == 4 || configuration == 6 ||
                         configuration == 8 || configuration == 0x90));
  if (versionTwelveRule) {
    return stream == 1 ? kChannel : kNoValue;
  }
  if (configuration == 0 && build == 0 && stream == 0 && chipRevision_ <= 1) {
    return kNoValue;
  }
  return stream == 0 && version == 10 ? kNoValue : kChannel;
}

// ---- Defects ----

void CImageSensorIMX303::DefectGroupLoad(uint32_t index) {
  // The index is not checked, so it must be below the number of groups; LoadDefectTable's loop
  // keeps to that.
  const sDefectGroup& group = kDefectGroups[index];
  if (group.enableByte != 0 && (Byte(group.enableByte) & 1) == 0) {
    return;
  }
  // A count byte of 200 in a group with a maximum of 8 reads 8 records, which keeps the reader out
  // of the next group's bytes.
  const uint32_t records = std::min<uint32_t>(Byte(group.countByte), group.maximum);
  CNvmBitReader reader(static_cast<const uint8_t*>(nvmData), nvmSize);
  reader.Seek(group.firstRecord, group.startBit);
  for (uint32_t record = 0; record < records; ++record) {
    uint32_t value = 0;
    if (!reader.Read(group.recordBits, value)) {
      // Pixels added from earlier records stay in the list.
      return;  // the memory ends inside the record
    }
    // In a 27-bit record the column is shifted down by 14, the row by 2, and the kind is the low 2
    // bits. Fields 108, 212 and kind 2 in the first group give pixels (100, 200) and (100, 202).
    const auto a = static_cast<int32_t>(value >> (group.recordBits - kColumnBits) & 0x1FFF);
    const auto b = static_cast<int32_t>(value >> group.kindBits & ((1u << kRowBits) - 1));
    // With kindBits of 0 the mask is 0, so the kind is 0 and the row needs no shift.
    const uint32_t kind = value & ((1u << group.kindBits) - 1);
    // Pixels are (column, row); the list keeps them once each and refuses negative ones.
    const auto add = [&](int32_t column, int32_t row) { defectList_->Add(row, column); };
    switch (group.shape) {
      case eDefectShape::kPairTwoApart: {
        // The kind picks the direction of the second pixel from the first, in (column, row): (+2,
        // 0), (+2, +2), (0, +2) or (-2, +2).
        static constexpr int32_t kSecond[4][2] = {{6, 12}, {6, 10}, {8, 10}, {10, 10}};
        add(a - 8, b - 12);
        add(a - kSecond[kind][0], b - kSecond[kind][1]);
        break;
      }
      case eDefectShape::kBlockTwoByFour:
        // Subtracting 12 down to 9 walks four rows downwards, with two neighbouring columns in
        // each, so one record yields eight pixels.
        for (int32_t row = 12; row >= 9; --row) {
          add(a - 8, b - row);
          add(a - 7, b - row);
        }
        break;
      case eDefectShape::kPairFourApart: {
        // The same four directions as for the closer pair, at a distance of 4: kind 3 gives (-4,
        // +4).
        static constexpr int32_t kSecond[4][2] = {{4, 12}, {4, 8}, {8, 8}, {12, 8}};
        add(a - 8, b - 12);
        add(a - kSecond[kind][0], b - kSecond[kind][1]);
        break;
      }
      case eDefectShape::kSingle:
        add(a - 8, b - 12);
        break;
    }
  }
}

// May run again: the earlier table and list are freed first. defectTable_ stays null when no pixel
// was found, and StaticDefectTableGet takes that as its sign to report nothing.
void CImageSensorIMX303::LoadDefectTable() {
  delete defectTable_;
  defectTable_ = nullptr;
  delete defectList_;
  // Full groups yield 16 + 16 + 16 + 8 + 45 + 150 + 45 + 6 + 6 = 308 pixels before duplicates drop
  // out. Adding a group raises the number this capacity has to cover.
  defectList_ = new CDefectPixelList(kDefects);
  for (uint32_t group = 0; group < std::size(kDefectGroups); ++group) {
    DefectGroupLoad(group);
  }
  if (defectList_->Count() > 0) {
    defectList_->Sort();
    // Rows of the tall modes reach past 2047: the table then carries its separator.
    constexpr uint32_t kRowMask = 0x7FF;
    defectTable_ = new CStaticDefectTable(defectList_->Count(), kRowMask);
  }
}

// Maps the list from full-array coordinates to the output of one mode: shift by the window's
// start, bin, then take off the crop. Each of the outputs tested in the empty case may be null
// there.
void CImageSensorIMX303::StaticDefectTableGet(uint32_t mode,
                                              sCImageSensorStaticDefecTableInfo* table,
                                              uint32_t* count, sCIspStaticDPCData* records) {
  const bool first = IsFirstRevision();
  const sReadoutWindow* full = ReadoutWindow(first, 0);
  const sReadoutWindow* window = ReadoutWindow(first, mode);
  const sCImageSensorConfig* record = ModeRecord(mode);
  if (defectTable_ == nullptr || window == nullptr || record == nullptr) {
    // No defects, or a mode without a readout window (mode 7 of the first revision): no table.
    if (table != nullptr) {
      *table = {};
    }
    if (count != nullptr) {
      *count = 0;
    }
    return;
  }
  defectTable_->Begin();
  for (uint32_t i = 0; i < defectList_->Count(); ++i) {
    const sDefectPixel& pixel = (*defectList_)[i];
    // In mode 2, whose window starts at row 384, row 400 becomes 16, while row 300 becomes -84 and
    // is dropped.
    int32_t r = static_cast<int16_t>(pixel.row + full->yStart + full->cropY - window->yStart);
    int32_t c = static_cast<int16_t>(pixel.column + full->xStart + full->cropX - window->xStart);
    // Tested ahead of binning, so DefectBinnedCoordinate is handed no negative value. Pixels
    // beyond the far edge are not filtered here; Emit receives the output size along with the
    // position.
    if (r < 0 || c < 0) {
      continue;
    }
    if (record->binV != 0) {
      r = DefectBinnedCoordinate(r);
    }
    if (record->binH != 0) {
      c = DefectBinnedCoordinate(c);
    }
    const int32_t y = static_cast<int16_t>(r - window->cropY);
    const int32_t x = static_cast<int16_t>(c - window->cropX);
    defectTable_->Emit(y, x, record->width, record->height);
  }
  defectTable_->Finish(table, count, records);
}

// ---- Lens shading ----

void CImageSensorIMX303::PerModuleLSCInfoGet(uint8_t* columns, uint8_t* rows, uint16_t* bytes) {
  *columns = kLscColumns;
  *rows = kLscRows;
  *bytes = kLscBytes;
}

// Each part is optional, but the positions are written only when both arrays are given. The grid
// is copied whether or not its checksum holds, so the caller has to look at valid before using it.
void CImageSensorIMX303::PerModuleLSCGet(uint8_t* valid, uint8_t* grid, float* columns,
                                         float* rows) {
  const auto* image = static_cast<const uint8_t*>(nvmData);
  if (grid != nullptr) {
    std::memcpy(grid, &image[kLscGrid], kLscBytes);
  }
  if (columns != nullptr && rows != nullptr) {
    std::copy(std::begin(kLscColumnPositions), std::end(kLscColumnPositions), columns);
    std::copy(std::begin(kLscRowPositions), std::end(kLscRowPositions), rows);
  }
  if (valid == nullptr) {
    return;
  }
  // Both low flag bits must be set; with one of them alone the grid is reported invalid without
  // summing.
  if ((image[kLscFlags] & 3) != 3) {
    *valid = 0;
    return;
  }
  const uint16_t build = moduleInfo->buildConfig;
  // Builds differ in whether the three bytes before the grid belong to the sum. Build 0x50 counts
  // them and 0x51 to 0x5F do not; 0x40 to 0x4F do so only for integrator 3.
  const bool headerCounted =
      build == 0x50 || build >= 0x60 || ((build & 0xF0) == 0x40 && moduleInfo->integrator == 3);
  uint8_t sum = 0;
  if (headerCounted) {
    sum = static_cast<uint8_t>(image[kLscFlags] + image[kLscFlags + 1] + image[kLscFlags + 2]);
  }
  for (uint32_t i = 0; i < kLscBytes; ++i) {
    // The sum wraps at 256 and the stored byte must bring it to zero: a sum of 0xF0 needs a
    // checksum of 0x10.
    sum = static_cast<uint8_t>(sum + image[kLscGrid + i]);
  }
  *valid = static_cast<uint8_t>(sum + image[kLscChecksum]) == 0 ? 1 : 0;
}

// ---- Serial number ----

int CImageSensorIMX303::getSensorSerialNumStringZR(char* out, uint64_t length, const uint8_t* id) {
  // Clamped rather than cast, since a length of 0x100000000 would otherwise turn into 0.
  const auto size = static_cast<uint32_t>(std::min<uint64_t>(length, UINT32_MAX));
  return SerialTextBuild(SerialNumbersFromId(id), out, size, eSerialOverflow::kQuestionMark);
}

// Fills serial_ from byte 19 of the image, so the image has to be loaded first.
int CImageSensorIMX303::getSensorSerialNumString() {
  return getSensorSerialNumStringZR(serial_, sizeof serial_,
                                    &static_cast<const uint8_t*>(nvmData)[kUniqueId]);
}

}  // namespace irisk
