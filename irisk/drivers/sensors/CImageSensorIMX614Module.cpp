// The IMX614's module data: the read of its own memory through the page window, the defect
// pixels that memory lists and the per-mode tables made from them, the serial numbers, the module
// information and the lens-shading grid.
//
// The module's calibration comes through the sectioned-image parser over the memory ("NVMV2"),
// which the host's factory-data blocks may complete; while a parser is missing, everything it
// would supply answers as the module having none (the errors say which is missing).

#include <algorithm>
#include <cstring>
#include <iterator>

#include "irisk/abi/sensor_imx414.h"
#include "irisk/bases/isp_utilities.h"
#include "irisk/drivers/board/CSystemConfigurator.h"
#include "irisk/drivers/board/board_identity.h"
#include "irisk/drivers/board/connectivity.h"
#include "irisk/drivers/nvm/CFDRSysCfgManager.h"
#include "irisk/drivers/nvm/CNVMParserDualCamera.h"
#include "irisk/drivers/nvm/nvm_parser_registry.h"
#include "irisk/drivers/sensors/CImageSensorIMX614.h"
#include "irisk/drivers/sensors/CNvmBitReader.h"
#include "irisk/records/dual_colour_recal.h"
#include "vrm/bsp/processor.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"

namespace irisk {

using namespace imx414;

namespace {

/// The factory-data manager, once the host has delivered a factory-data file.
CFDRSysCfgManager* FdrManager() { return CFDRSysCfgManager::ms_fdrSysCfgManager; }

/// The sensor that the sectioned image is recognised for, and where its header lies.
constexpr uint32_t kParserSensorId = 0x614;
constexpr uint32_t kParserHeaderOffset = 0x300;

/// The hermit defects' codes: 25 bits each from bit 5 of the copied list's first byte.
constexpr uint32_t kHermitListBytes = 19;
constexpr uint8_t kHermitFirstBit = 5;
constexpr uint32_t kHermitBits = 25;

// The defect area of the memory: the counts of classes 0-10 (class 5's in two bytes, no class 6),
// then the codes of every class with a non-zero count, bit-packed, in class order.
constexpr uint32_t kDefectCounts = 0xF00;
constexpr uint32_t kDefectCodes = 0xF0B;

struct sDefectClass {
  uint32_t id;
  uint8_t bits;       // the code's width
  uint8_t typeBits;   // the type field, below the row field
  uint8_t positions;  // derived positions per code
};

constexpr sDefectClass kClasses[] = {
    {0, 24, 0, 8}, {1, 26, 2, 2}, {2, 26, 2, 2}, {3, 25, 1, 2}, {4, 24, 0, 1},
    {5, 24, 0, 1}, {7, 24, 0, 1}, {8, 24, 0, 1}, {9, 24, 0, 1}, {10, 24, 0, 1},
};

// The stored frame: the array turned by 180 degrees, from column 144 on.
constexpr int kTurnColumn = 4031;
constexpr int kTurnRow = 3023;
constexpr int kFirstColumn = 144;
constexpr int kLastColumn = 3887;

// Lens-shading grid positions, as fractions of the image.
constexpr float kColumnsV0[CImageSensorIMX614::kLscColumns] = {
    0.01f, 0.04f, 0.07f, 0.10f, 0.13f, 0.16f, 0.19f, 0.26f, 0.34f, 0.42f, 0.50f,
    0.58f, 0.66f, 0.74f, 0.81f, 0.84f, 0.87f, 0.90f, 0.93f, 0.96f, 0.99f};
constexpr float kColumnsV5[CImageSensorIMX614::kLscColumns] = {
    0.022f, 0.035f, 0.054f, 0.080f, 0.113f, 0.155f, 0.212f, 0.284f, 0.356f, 0.428f, 0.500f,
    0.572f, 0.644f, 0.716f, 0.788f, 0.845f, 0.887f, 0.920f, 0.946f, 0.965f, 0.978f};
constexpr float kRows[CImageSensorIMX614::kLscRows] = {0.01f, 0.07f, 0.13f, 0.19f, 0.25f, 0.31f,
                                                       0.37f, 0.43f, 0.50f, 0.57f, 0.63f, 0.69f,
                                                       0.75f, 0.81f, 0.87f, 0.93f, 0.99f};
/// The cells at each end of rows 0 to 8 (and of their mirrors 16 to 8) that the module leaves
/// unmeasured.
constexpr uint8_t kCornerCells[9] = {7, 5, 4, 3, 2, 1, 1, 0, 0};

}  // namespace

// The sensor's memory.

uint32_t CImageSensorIMX614::NVMDataSizeGet() const { return nvmImageAvailable_ ? nvmSize : 0; }

void CImageSensorIMX614::NVMDataLoadFromSensor(uint32_t offset, uint32_t size) {
  // The Vq918 reads the part's own memory even where the board supplies the module's.
  const bool external =
      IsExternalNVMDataLoaded(offset, size) && BoardIdentityGet().board != kBoardVq918;
  if (external || streaming != 0 || nvmLoaded != 0) {
    return;
  }
  const uint32_t bootArg = BootArgument0();
  HWReset();
  BootSequence(0);
  constexpr sNvmOpen kOpen = {.ecc = kNvmEcc514,
                              .settleTicks = 200,
                              .polls = 100,
                              .pauseTicks = 2,
                              .model = "614",
                              .missText = "IMX614 Error NVM Read: StatByte: 0x%x, i=%d\n",
                              .eccOffText = "ECC_OFF camFWArg2 (614): 0x%x\n",
                              .printHeader = false,
                              .pageFirst = true};
  // Only a read of the whole memory marks it loaded, so that a partial one runs again later.
  nvmLoaded = NvmLoad(Sensor(), kOpen, Nvm(), offset, size, bootArg) ? 1 : 0;
}

void CImageSensorIMX614::NVMParserInit() {
  if (nvmParser_ == nullptr && !IsSimulated()) {
    NVMDataLoadFromSensor(0, nvmSize);
    char name[vrm::CObject::kNameSize];
    nvmParser_ = CNVMParserDualCamera::IsSupported(NameAppend(name, "NVMV2"), this, Nvm(),
                                                   kParserSensorId, kParserHeaderOffset, nvmSize);
  }
}

void CImageSensorIMX614::SensorNVMParserInit() {
  if (sensorParser_ == nullptr && !IsSimulated() && !nvmImageAvailable_) {
    NVMDataLoadFromSensor(0, nvmSize);
    LoadDefectTable();
    char name[vrm::CObject::kNameSize];
    sensorParser_ =
        CNVMParserDualCamera::IsSupported(NameAppend(name, "SensorNVMV2"), this, Nvm(),
                                          kParserSensorId, kParserHeaderOffset, nvmSize);
    if (sensorParser_ != nullptr) {
      nvmImageAvailable_ = true;
    }
  }
}

// Module information and serial numbers.

int CImageSensorIMX614::ParseFdrSysCfgDataBlocks() {
  constexpr const char* kFunction = "ParseFdrSysCfgDataBlocks";
  CFDRSysCfgManager* manager = FdrManager();
  if (manager == nullptr) {
    VRM_ERROR_AT(DbgLevel(), "%s: %s: CFDRSysCfgManger missing", Name(), kFunction);
    return 1;
  }
  if (nvmParser_ == nullptr) {
    VRM_ERROR_AT(DbgLevel(), "%s: %s: NVMParser V2 missing", Name(), kFunction);
    return 1;
  }
  constexpr uint16_t kAnySensor = 0xFFFF;
  uint32_t parsed = 0;
  for (uint32_t block = 0; block < manager->BlockCount(); ++block) {
    vrm::CLogger::Print("\n");
    vrm::CLogger::Print("%s: %s: FDRSysCfg data block %u\n", Name(), kFunction, block);
    const uint16_t project = nvmParser_->GetBuildInfoCameraProject();
    const uint8_t version = nvmParser_->GetBuildInfoProjectVersion();
    const uint8_t* data = nullptr;
    uint32_t size = 0;
    if (manager->GetCalData(block, kAnySensor, project, version, &data, &size) != 0) {
      VRM_ERROR_AT(DbgLevel(), "%s: %s: Get FDRSysCfg block %u failed proj %#x:%c", Name(),
                   kFunction, block, unsigned{project}, NVMParserVariantChar(version));
    } else {
      // The host may have written the block since it was delivered.
      vrm::InvalidateDataCacheRange(data, size);
      if (nvmParser_->ParseFdrSyscfgData(data, 0, size) == 0) {
        ++parsed;
      } else {
        VRM_ERROR_AT(DbgLevel(), "%s: %s: FDRSysCfg block %u parsing failed proj %#x:%c", Name(),
                     kFunction, block, unsigned{project}, NVMParserVariantChar(version));
      }
    }
    vrm::CLogger::Print("\n");
  }
  if (parsed == 0) {
    manager->DumpAllBlocks(true);
    vrm::CLogger::Print("\n");
  }
  return 0;
}

void CImageSensorIMX614::NVMSetMap() {
  if (nvmParser_ == nullptr) {
    VRM_ERROR_AT(DbgLevel(), "%s: %s: NVMParser missing", Name(), "NVMSetMap");
    return;
  }
  sCImageSensorModuleInfo& info = *moduleInfo;
  nvmParser_->UpdateModuleBuildInfo(&info);
  info.actuatorPresent = 0;
  info.moduleType = 2;
  info.irFilterPresent = 1;
  info.focusPresent = 0;
  info.ledPresent = 1;
  info.ledId = 1;
  uint16_t colour[4] = {};
  nvmParser_->GetABSColorCal(&colour[0], &colour[1], &colour[2], &colour[3]);
  info.absColour[0] = colour[2];
  info.absColour[1] = colour[0];
  info.absColour[2] = colour[3];
  info.absColour[3] = colour[1];
  info.absColourValid = 1;
  sDualColorReCalData recal = {};
  static_assert(sizeof(recal) == sizeof(info.dualColourRecal));
  nvmParser_->GetDualColorReCalData(&recal);
  std::memcpy(dualColourRecal_, &recal, sizeof(recal));
  std::memcpy(info.dualColourRecal, &recal, sizeof(recal));
  getSensorSerialNumString();
  info.buildConfig = static_cast<uint16_t>(nvmParser_->GetBuildInfoCameraBuild() << 8 |
                                           nvmParser_->GetBuildInfoConfigNumber());
  std::memcpy(info.serial, serial_, sizeof(info.serial));
  info.reserved3 = 0;
  // The serial text's characters 3 to 6 give the production date.
  info.year = serial_[3] & 0xF;
  info.month = static_cast<uint16_t>((serial_[4] & 0xF) * 10 + (serial_[5] & 0xF));
  info.day = serial_[6] & 0xF;
}

int CImageSensorIMX614::ModuleInfoGet() {
  if (FdrManager() != nullptr && ParseFdrSysCfgDataBlocks() != 0) {
    VRM_ERROR_AT(DbgLevel(), "%s: %s: FDRSysCfg parse failed", Name(), "ModuleInfoGet");
  }
  NVMSetMap();
  LoadDefectTable();
  const connectivity* wiring = Wiring();
  if (wiring != nullptr) {
    hsOutputLevel_ = wiring->hsOutputLevel;
  }
  if (nvmParser_ != nullptr) {
    uint8_t revision = 0;
    nvmParser_->GetLSCRevision(&revision);
    lscVersion_ = revision & 0x1F;
  }
  moduleInfo->lscVersion = lscVersion_;
  return 0;
}

int CImageSensorIMX614::getSerialNumberString(CNVMParserDualCamera* parser, char* text) {
  if (parser == nullptr || text == nullptr) {
    return 1;
  }
  // Three numbers of the build information, in base 34, the last character a check.
  const sSerialNumbers numbers = {parser->GetBuildInfoPPPYWW(), parser->GetBuildInfoDSSSS(),
                                  parser->GetBuildInfoEEEERX()};
  return SerialTextBuild(numbers, text, kSerialFieldSize, eSerialOverflow::kQuestionMark);
}

int CImageSensorIMX614::getSensorSerialNumString() {
  std::memset(serial_, 0, sizeof serial_);
  return getSerialNumberString(nvmParser_, serial_);
}

int CImageSensorIMX614::getModSerialNumberFromSensor(sCImageSensorModuleSerialNumberInfo* info) {
  if (sensorParser_ == nullptr || info == nullptr) {
    VRM_ERROR_AT(DbgLevel(), " %s fail pNVMParserV2 %p \n", "getModSerialNumberFromSensor",
                 static_cast<void*>(sensorParser_));
    return 1;
  }
  return SerialNumberRecordFill(sensorParser_, info);
}

int CImageSensorIMX614::getModSerialNumberFromFdr(sCImageSensorModuleSerialNumberInfo* info) {
  if (nvmParser_ == nullptr || nvmParser_ == sensorParser_ || info == nullptr) {
    VRM_ERROR_AT(DbgLevel(), " %s fail pNVMParserV2 %p \n", "getModSerialNumberFromFdr",
                 static_cast<void*>(nvmParser_));
    return 1;
  }
  return SerialNumberRecordFill(nvmParser_, info);
}

int CImageSensorIMX614::SerialNumberRecordFill(CNVMParserDualCamera* parser,
                                               sCImageSensorModuleSerialNumberInfo* info) {
  std::memset(info->serial, 0, sizeof info->serial);
  if (const int result = getSerialNumberString(parser, info->serial); result != 0) {
    return result;
  }
  info->moduleConfig =
      uint32_t{parser->GetBuildInfoCameraBuild()} * 256 + parser->GetBuildInfoConfigNumber();
  info->nvmRevision = 0;
  return 0;
}

int CImageSensorIMX614::DistCalDataGet(sDistortionCalData* data) {
  return nvmParser_ != nullptr ? nvmParser_->GetDistortionCalData(data) : 1;
}

int CImageSensorIMX614::ImageRotationCorrectionGet(sImageRotationCorrection* data) {
  return nvmParser_ != nullptr && data != nullptr ? nvmParser_->GetImageRotationCorrection(data)
                                                  : 1;
}

// Defects.

void CImageSensorIMX614::LoadDefectTable() {
  defects_.Clear();
  const uint8_t* nvm = Nvm();
  CNvmBitReader reader(nvm, kNvmBytes);
  reader.Seek(kDefectCodes);
  bool first = true;
  for (const sDefectClass& c : kClasses) {
    const uint32_t count = c.id == 5
                               ? uint32_t{nvm[kDefectCounts + 5]} << 8 | nvm[kDefectCounts + 6]
                               : nvm[kDefectCounts + c.id];
    if (count == 0) {
      continue;
    }
    if (!first) {
      reader.AlignToByte();
    }
    first = false;
    // The count comes from the memory: the codes stop at its end, and at a full list.
    for (uint32_t e = 0; e < count && !defects_.Full(); ++e) {
      uint32_t code = 0;
      if (!reader.Read(c.bits, code)) {
        break;
      }
      const uint32_t rowShift = c.typeBits;
      const uint32_t columnShift = c.typeBits + 12u;
      const int x = static_cast<int>((code >> columnShift) & 0xFFF) - 8;
      const int y = static_cast<int>((code >> rowShift) & 0xFFF) - 16;
      const uint32_t type = code & ((1u << c.typeBits) - 1);
      for (uint32_t j = 0; j < c.positions; ++j) {
        int dx = 0;
        int dy = 0;
        GetDerivedDefect(c.id, j, type, x, y, &dx, &dy);
        const int column = kTurnColumn - dx;
        const int row = kTurnRow - dy;
        if (column >= kFirstColumn && column <= kLastColumn && row >= 0 && row <= kTurnRow) {
          defects_.Add(row, column - kFirstColumn);  // refuses repeats and a full list
        }
      }
    }
  }
  LoadHermitDefects();
  defects_.Sort();
}

void CImageSensorIMX614::LoadHermitDefects() {
  // The hermit class: the module's parser counts and copies its list, whose 25-bit codes hold
  // the column in bits 12-23 and the row in bits 0-11; a list holds at most what its bytes do.
  if (nvmParser_ == nullptr) {
    return;
  }
  const uint32_t count = nvmParser_->GetD50HermitDefectCount();
  if (count == 0) {
    return;
  }
  uint8_t list[kHermitListBytes] = {};
  nvmParser_->GetD50HermitDefecList(list);
  CNvmBitReader reader(list, sizeof(list));
  reader.Seek(0, kHermitFirstBit);
  for (uint32_t e = 0; e < count && !defects_.Full(); ++e) {
    uint32_t code = 0;
    if (!reader.Read(kHermitBits, code)) {
      break;
    }
    const int x = static_cast<int>((code >> 12) & 0xFFF) - 8;
    const int y = static_cast<int>(code & 0xFFF) - 16;
    const int column = kTurnColumn - x;
    const int row = kTurnRow - y;
    if (column >= kFirstColumn && column <= kLastColumn && row >= 0 && row <= kTurnRow) {
      defects_.Add(row, column - kFirstColumn);
    }
  }
}

void CImageSensorIMX614::StaticDefectTableGet(uint32_t configuration,
                                              sCImageSensorStaticDefecTableInfo* info,
                                              uint32_t* count, sCIspStaticDPCData* dpc) {
  const sCImageSensorConfig* c = ConfigGet(configuration);
  if (c == nullptr) {
    if (count != nullptr) {
      *count = 0;
    }
    return;
  }
  uint16_t window[6];
  WindowGet(configuration, window);
  DefectTableMake(defects_, defectTable_, *c, window, kFirstColumn, 0, info, count, dpc);
}

// Lens shading.

void CImageSensorIMX614::PerModulePosGet(float* x, float* y) const {
  constexpr uint8_t kNewestVersion = 5;
  if (lscVersion_ > kNewestVersion) {
    VRM_ERROR_AT(DbgLevel(), "unsupported LSC version 0x%x\n", lscVersion_);
    return;
  }
  const float* columns = lscVersion_ == kNewestVersion ? kColumnsV5 : kColumnsV0;
  std::copy(columns, columns + kLscColumns, x);
  std::copy(std::begin(kRows), std::end(kRows), y);
}

void CImageSensorIMX614::PerModuleLSCInfoGet(uint8_t* columns, uint8_t* rows, uint16_t* bytes) {
  *columns = kLscColumns;
  *rows = kLscRows;
  *bytes = kLscBytes;
}

void CImageSensorIMX614::PerModuleLSCGet(uint8_t* valid, uint8_t* grid, float* x, float* y) {
  if (x != nullptr && y != nullptr) {
    PerModulePosGet(x, y);
  }
  // The grid comes from the module's parser, and the corners that the module leaves unmeasured
  // are filled in; without a parser the module has no valid grid.
  if (nvmParser_ == nullptr || grid == nullptr) {
    *valid = 0;
    return;
  }
  *valid = static_cast<uint8_t>(nvmParser_->GetLSC(grid, kLscBytes));
  LscCornerFill(grid);
}

void CImageSensorIMX614::LscCornerFill(uint8_t* grid) {
  constexpr int kColumns = kLscColumns;
  constexpr int kLastRow = kLscRows - 1;
  constexpr int kRowsToFill = 8;  // row 8, the middle one, is measured in full
  uint8_t cells[std::size(kCornerCells)];
  std::copy(std::begin(kCornerCells), std::end(kCornerCells), cells);
  // One cell, extrapolated from its neighbours towards the centre: the neighbour in the next
  // row inwards plus the one in the next column inwards, less the diagonal between them.
  auto fill = [](uint8_t* plane, int row, int column, int rowIn, int columnIn) {
    const int value = plane[rowIn * kColumns + column] + plane[row * kColumns + columnIn] -
                      plane[rowIn * kColumns + columnIn];
    plane[row * kColumns + column] = static_cast<uint8_t>(std::clamp(value, 0, 255));
  };
  // Each pass takes every row whose next inner row already reaches further out than it does;
  // a pass that takes none ends the fill.
  bool any = true;
  while (any) {
    any = false;
    for (int j = 0; j < kRowsToFill; ++j) {
      const int m = cells[j];
      if (m == 0 || cells[j + 1] > m - 1) {
        continue;
      }
      const int left = m - 1;
      const int right = kColumns - m;
      const int mirror = kLastRow - j;
      for (int p = 0; p < 4; ++p) {
        uint8_t* plane = grid + p * kLscPlaneBytes;
        fill(plane, j, left, j + 1, left + 1);
        fill(plane, j, right, j + 1, right - 1);
        fill(plane, mirror, left, mirror - 1, left + 1);
        fill(plane, mirror, right, mirror - 1, right - 1);
      }
      cells[j] = static_cast<uint8_t>(m - 1);
      any = true;
    }
  }
}

}  // namespace irisk
