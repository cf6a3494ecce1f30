// The IMX314's module data: the sensor's one-time-programmable calibration memory read a page at a
// time, its map by format byte, the revision and the module record, the serial text, the factory
// defect list with the pixels each record implies, the static defect table of a mode and the
// per-module lens shading with its corner corrections.
//
// Every offset and count comes from the memory, which a board may also supply; each read of the
// copy stays inside its 2176 bytes.

#include <algorithm>
#include <cstring>
#include <iterator>

#include "irisk/abi/sensor_imx314.h"
#include "irisk/bases/isp_utilities.h"
#include "irisk/drivers/sensors/CImageSensorIMX314.h"
#include "irisk/drivers/sensors/CNvmBitReader.h"
#include "irisk/drivers/sensors/CStaticDefectTable.h"
#include "vrm/log/CLogger.h"
#include "vrm/port/kernel.h"

namespace irisk {
namespace {

constexpr uint32_t kTimeout = CIOController::kDefaultTimeout;
constexpr int kNvmOpenMs = 2;
constexpr uint32_t kStepBytes = 4;

constexpr uint8_t kGaspo = 0x10;
constexpr uint8_t kGaspoPlus = 0x16;
constexpr uint8_t kGaspoPlusVersion = 3;

/// The two known layouts, by format byte.
constexpr uint8_t kFormatThree = 3;
constexpr uint8_t kFormatHighFirst = 0xF0;
constexpr CImageSensorIMX314::sNvmMap kMapFormatThree = {
    .lscCheckOffset = 1,
    .integratorOffset = 2,
    .lineSelectOffset = 0,
    .codeHighOffset = 16,
    .codeLowOffset = 17,
    .lensOffset = 3,
    .irFilterOffset = 4,
    .serialOffset = 64,
    .colourOffsetA = 32,
    .colourOffsetB = 49,
    .colourSelectOffset = 48,
    .lscOffset = 288,
    .reserved = {0, 5, 6, 7, 8, 759},
};
constexpr CImageSensorIMX314::sNvmMap kMapFormatHigh = {
    .lscCheckOffset = 1,
    .integratorOffset = 3,
    .lineSelectOffset = 2,
    .codeHighOffset = 4,
    .codeLowOffset = 5,
    .lensOffset = 10,
    .irFilterOffset = 6,
    .serialOffset = 19,
    .colourOffsetA = 71,
    .colourOffsetB = 81,
    .colourSelectOffset = 80,
    .lscOffset = 96,
    .reserved = {0, 7, 8, 14, 15, 63},
};

constexpr uint32_t kSerialBytes = 11;
constexpr uint32_t kRecordSerialBytes = 7;

/// The integrator and configuration that store the colour values little-endian.
constexpr uint8_t kLittleEndianIntegrator = 73;
constexpr uint8_t kLittleEndianCodeHigh = 80;

/// A category of factory defects: where its count byte lies, how many records it may hold, and
/// each record's layout (bit 0 the last bit read).
struct sDefectCategory {
  uint16_t countOffset;
  uint8_t limit;
  uint8_t recordBits;
  uint8_t columnShift;  // the 12-bit column field starts here
  uint8_t rowShift;     // the 12-bit row field
  uint8_t typeBits;     // the type field is the record's low bits
  uint8_t pixels;       // pixels a record gives
};
constexpr sDefectCategory kDefectCategories[] = {
    {1536, 20, 26, 14, 2, 2, 2}, {1602, 5, 24, 12, 0, 0, 8},  {1618, 40, 24, 12, 0, 0, 1},
    {1739, 59, 24, 12, 0, 0, 1}, {1917, 16, 26, 14, 2, 2, 2}, {1970, 15, 25, 13, 1, 1, 2},
    {1504, 10, 24, 12, 0, 0, 1},
};
constexpr uint32_t kCategoryWithoutShortLayout = 6;
/// The low three bits of this byte at 1 mark the short layout: every count 576 bytes lower and no
/// category 6.
constexpr uint32_t kLayoutByte = 2150;
constexpr uint32_t kShortLayout = 1;
constexpr uint32_t kShortLayoutShift = 576;
constexpr uint32_t kFieldMask = 0xFFF;
constexpr int32_t kColumnBias = 8;
constexpr int32_t kRowBias = 56;

/// The lens-shading block: a header byte, two bytes, the table, then the checksum.
constexpr uint32_t kLscTableStart = 3;
constexpr uint32_t kLscChecksum = 471;
constexpr uint32_t kLscChannelBytes = 117;  // 13 x 9
constexpr uint8_t kLscValidBits = 0x03;
/// The module whose shading block is not to be used.
constexpr uint8_t kExcludedLscCheck = 21;
constexpr uint8_t kExcludedLineSelect = 12;
constexpr uint8_t kExcludedIntegrator = 72;  // bits 3-7 of the integrator byte
constexpr uint16_t kExcludedCodes[] = {0x4080, 0x4060};

/// The corner corrections, F + (F - S) x A at the first point of rows 0 and 8, M + (L - M) x B at
/// the last, as fractions.
struct sCornerCorrection {
  uint8_t version;
  int32_t a;
  int32_t b;
  int32_t denominator;
};
constexpr sCornerCorrection kCornerCorrections[] = {{3, 164, 336, 172}, {4, 62, 336, 274}};

uint8_t ToByte(int32_t value) { return static_cast<uint8_t>(std::clamp(value, 0, 255)); }

}  // namespace

void CImageSensorIMX314::NVMDataLoadFromSensor(uint32_t offset, uint32_t length) {
  if (IsExternalNVMDataLoaded(offset, length) || nvmLoaded != 0) {
    return;
  }
  auto* nvm = static_cast<uint8_t*>(nvmData);
  const uint32_t end =
      static_cast<uint32_t>(std::min<uint64_t>(uint64_t{offset} + length, nvmSize));
  bool complete = true;
  Write8(imx314::kNvmEnable, 1);
  vrm::os::TaskDelay(kNvmOpenMs);
  if (offset == 0 && length % imx314::kNvmPageBytes == 0) {
    for (uint32_t page = 0; page * imx314::kNvmPageBytes < end; ++page) {
      const uint32_t at = page * imx314::kNvmPageBytes;
      const uint32_t bytes = std::min(imx314::kNvmPageBytes, end - at);
      Write8(imx314::kNvmPage, static_cast<uint8_t>(page));
      complete = Read(imx314::kNvmData, nvm + at, bytes, kTimeout) == 0 && complete;
    }
  } else {
    // A start inside a page reads from the page that is selected already.
    for (uint32_t at = offset; at < end; at += kStepBytes) {
      if (at % imx314::kNvmPageBytes == 0) {
        Write8(imx314::kNvmPage, static_cast<uint8_t>(at / imx314::kNvmPageBytes));
      }
      const uint32_t bytes = std::min(kStepBytes, end - at);
      const auto reg = static_cast<uint16_t>(imx314::kNvmData + at % imx314::kNvmPageBytes);
      complete = Read(reg, nvm + at, bytes, kTimeout) == 0 && complete;
    }
  }
  // The whole memory is known only when every read came back.
  nvmLoaded = length == nvmSize && complete ? 1 : 0;
}

void CImageSensorIMX314::NVMSetMap(uint8_t format) {
  if (format == kFormatThree) {
    nvmMap = kMapFormatThree;
  } else if (format >= kFormatHighFirst) {
    nvmMap = kMapFormatHigh;
  } else {
    vrm::CLogger::Print("IMX314 NVM: 0x%02x, 0x%02x, 0x%02x, 0x%02x, 0x%02x\n", NvmByte(0),
                        NvmByte(1), NvmByte(2), NvmByte(3), NvmByte(4));
  }
}

int CImageSensorIMX314::ModuleInfoGet() {
  uint8_t byte = 0;
  Read(imx314::kRevision, &byte, 1, kTimeout);
  chipRevision = byte & 0x0F;
  byte = 0;
  Read(imx314::kVersion, &byte, 1, kTimeout);
  sensorVersion = byte & 0x0F;
  byte = 0;
  Read(imx314::kModuleKind, &byte, 1, kTimeout);
  if (byte == kGaspo) {
    vrm::CLogger::Print("IMX314 Gaspo Identified. ES1 version\n");
  } else if (byte == kGaspoPlus) {
    AccessCodesSend();
    uint8_t id[2] = {};
    if (Read(imx314::kSecondId, id, sizeof id, kTimeout) == 0 && id[0] == imx314::kChipIdHigh &&
        id[1] == imx314::kChipIdLow) {
      vrm::CLogger::Print("IMX314 Gaspo+ Identified. ES2 selected\n");
      sensorVersion = kGaspoPlusVersion;
    }
  }
  return ModuleRecordFill();
}

int CImageSensorIMX314::ModuleRecordFill() {
  uint8_t raw = 0;
  Read(imx314::kRevision, &raw, 1, kTimeout);
  sensorRevisionRaw = raw;
  sCImageSensorModuleInfo& info = *moduleInfo;
  info.moduleRevision = static_cast<uint16_t>(sensorVersion | sensorRevisionRaw << 8);

  NVMDataLoadFromSensor(0, kNvmBytes);
  NVMSetMap(NvmByte(0));

  const uint8_t integrator = NvmByte(nvmMap.integratorOffset);
  const uint8_t codeHigh = NvmByte(nvmMap.codeHighOffset);
  const uint8_t codeLow = NvmByte(nvmMap.codeLowOffset);
  info.integrator = integrator >> 3;
  info.actuatorPresent = 0;
  info.lensPresent = 1;
  info.lensId = NvmByte(nvmMap.lensOffset) >> 5;
  info.irFilterPresent = 1;
  info.irFilterId = NvmByte(nvmMap.irFilterOffset);
  info.focusPresent = 0;
  info.ledPresent = 1;
  info.ledId = 1;
  info.buildConfig = ModuleCode();
  info.absColourValid = codeHigh != 0 || codeLow != 0 ? 1 : 0;

  // Four 12-bit colour values from the selected block, in the byte order of the module's maker.
  const bool blockB = (NvmByte(nvmMap.colourSelectOffset) & 0x0F) != 0;
  const uint16_t block = blockB ? nvmMap.colourOffsetB : nvmMap.colourOffsetA;
  const bool littleEndian = NvmByte(0) == kFormatThree || (integrator == kLittleEndianIntegrator &&
                                                           codeHigh == kLittleEndianCodeHigh);
  for (uint32_t i = 0; i < 4; ++i) {
    const uint8_t first = NvmByte(block + 2 * i);
    const uint8_t second = NvmByte(block + 2 * i + 1);
    const uint16_t value = littleEndian ? static_cast<uint16_t>(second << 8 | first)
                                        : static_cast<uint16_t>(first << 8 | second);
    info.absColour[i] = static_cast<uint16_t>((value & 0x0FFF) << 3);
  }

  // The raw serial bytes: the integrator byte, then the first seven bytes of the serial source.
  info.rawSerial[0] = integrator;
  for (uint32_t i = 0; i < kRecordSerialBytes; ++i) {
    info.rawSerial[1 + i] = NvmByte(nvmMap.serialOffset + i);
  }

  getSensorSerialNumString();
  info.year = serialText[3] & 0x0F;
  info.month = static_cast<uint16_t>((serialText[4] & 0x0F) * 10 + (serialText[5] & 0x0F));
  info.day = serialText[6] & 0x0F;

  return LoadDefectTable();
}

int CImageSensorIMX314::getSensorSerialNumString() {
  uint8_t source[kSerialBytes] = {};
  for (uint32_t i = 0; i < kSerialBytes; ++i) {
    source[i] = NvmByte(nvmMap.serialOffset + i);
  }
  return SerialTextBuild(SerialNumbersFromId(source), serialText, sizeof serialText,
                         eSerialOverflow::kQuestionMark);
}

void CImageSensorIMX314::GetDerivedDefect(uint32_t category, uint32_t k, uint32_t type,
                                          int32_t column, int32_t row, int32_t* outColumn,
                                          int32_t* outRow) {
  // A pair of defects a distance d apart: to the right, down-right, down or down-left.
  const auto pair = [&](int32_t d) {
    constexpr int32_t kColumnStep[] = {1, 1, 0, -1};
    constexpr int32_t kRowStep[] = {0, 1, 1, 1};
    column += kColumnStep[type & 3] * d;
    row += kRowStep[type & 3] * d;
  };
  constexpr uint32_t kCluster = 1;
  constexpr uint32_t kPairOfTwo = 0;
  constexpr uint32_t kPairOfFour = 4;
  constexpr uint32_t kPairOfSix = 5;
  if (category == kCluster) {
    // A 2 x 4 cluster, row by row.
    column += static_cast<int32_t>(k & 1);
    row += static_cast<int32_t>(k >> 1);
  } else if (k == 1 && category == kPairOfTwo) {
    pair(2);
  } else if (k == 1 && category == kPairOfFour) {
    pair(4);
  } else if (k == 1 && category == kPairOfSix) {
    if (type == 1) {
      column += 6;
    } else if (type == 0) {
      row += 6;
    }
  }
  *outColumn = column;
  *outRow = row;
}

int CImageSensorIMX314::LoadDefectTable() {
  delete defectTable;
  defectTable = nullptr;
  if (defectList == nullptr) {
    defectList = new CDefectPixelList(kDefectEntries);
  }
  defectList->Clear();
  const bool shortLayout = (NvmByte(kLayoutByte) & 0x07) == kShortLayout;
  CNvmBitReader reader(static_cast<const uint8_t*>(nvmData), nvmSize);
  for (uint32_t category = 0; category < std::size(kDefectCategories); ++category) {
    if (shortLayout && category == kCategoryWithoutShortLayout) {
      continue;
    }
    const sDefectCategory& layout = kDefectCategories[category];
    const uint32_t countAt = layout.countOffset - (shortLayout ? kShortLayoutShift : 0);
    const uint32_t records = std::min<uint32_t>(NvmByte(countAt), layout.limit);
    reader.Seek(countAt + 1);
    for (uint32_t r = 0; r < records; ++r) {
      uint32_t record = 0;
      if (!reader.Read(layout.recordBits, record)) {
        break;
      }
      const int32_t column =
          static_cast<int32_t>(record >> layout.columnShift & kFieldMask) - kColumnBias;
      const int32_t row = static_cast<int32_t>(record >> layout.rowShift & kFieldMask) - kRowBias;
      const uint32_t type = record & ((1u << layout.typeBits) - 1);
      for (uint32_t k = 0; k < layout.pixels; ++k) {
        int32_t pixelColumn = 0;
        int32_t pixelRow = 0;
        GetDerivedDefect(category, k, type, column, row, &pixelColumn, &pixelRow);
        // Negative pixels, repeats and pixels past the list's room are dropped.
        defectList->Add(pixelRow, pixelColumn);
      }
    }
  }
  defectList->Sort();
  defectTable = new CStaticDefectTable(defectList->Count(), 0x7FF);
  return 0;
}

void CImageSensorIMX314::StaticDefectTableGet(uint32_t mode,
                                              sCImageSensorStaticDefecTableInfo* table,
                                              uint32_t* count, sCIspStaticDPCData* dpcData) {
  const sCImageSensorConfig* config = ConfigGet(mode);
  const sReadout* window = ReadoutGet(mode);
  const sReadout* full = ReadoutGet(0);
  if (config == nullptr || window == nullptr || full == nullptr || defectList == nullptr ||
      defectTable == nullptr) {
    CImageSensor::StaticDefectTableGet(mode, table, count, dpcData);
    return;
  }
  defectTable->Begin();
  for (uint32_t i = 0; i < defectList->Count(); ++i) {
    const sDefectPixel& pixel = (*defectList)[i];
    int32_t row = pixel.row + full->yStart + full->cropY - window->yStart;
    int32_t column = pixel.column + full->xStart + full->cropX - window->xStart;
    if (row < 0 || column < 0) {
      continue;
    }
    if (config->binV != 0) {
      row = DefectBinnedCoordinate(row);
    }
    if (config->binH != 0) {
      column = DefectBinnedCoordinate(column);
    }
    defectTable->Emit(row - window->cropY, column - window->cropX, config->width, config->height);
  }
  defectTable->Finish(table, count, dpcData);
}

void CImageSensorIMX314::PerModuleLSCGet(uint8_t* valid, uint8_t* table, float* xs, float* ys) {
  const uint32_t block = nvmMap.lscOffset;
  const uint8_t header = NvmByte(block);
  if (table != nullptr) {
    for (uint32_t i = 0; i < kLscBytes; ++i) {
      table[i] = NvmByte(block + kLscTableStart + i);
    }
  }
  PerModuleComputeUniformLSCGridPos(kLscColumns, kLscRows, 0.01f, 0.99f, 0.01f, 0.99f, xs, ys);

  const uint16_t code = ModuleCode();
  const bool excluded = NvmByte(nvmMap.lscCheckOffset) == kExcludedLscCheck &&
                        NvmByte(nvmMap.lineSelectOffset) == kExcludedLineSelect &&
                        (NvmByte(nvmMap.integratorOffset) & 0xF8) == kExcludedIntegrator &&
                        std::find(std::begin(kExcludedCodes), std::end(kExcludedCodes), code) !=
                            std::end(kExcludedCodes);
  uint8_t ok = 0;
  if ((header & kLscValidBits) == kLscValidBits && !excluded) {
    uint32_t sum = 0;
    for (uint32_t i = 0; i < kLscBytes; ++i) {
      sum += NvmByte(block + kLscTableStart + i);
    }
    if (NvmByte(0) >= kFormatHighFirst) {
      sum += header + NvmByte(block + 1) + NvmByte(block + 2);
    }
    ok = ((sum + NvmByte(block + kLscChecksum)) & 0xFF) == 0 ? 1 : 0;
  }
  if (valid != nullptr) {
    *valid = ok;
  }

  // The corners of rows 0 and 8 of each channel, from the bytes as the module stores them.
  const uint8_t version = header >> 2;
  const sCornerCorrection* correction = nullptr;
  for (const sCornerCorrection& c : kCornerCorrections) {
    if (c.version == version) {
      correction = &c;
    }
  }
  if (table == nullptr || correction == nullptr) {
    return;
  }
  for (uint32_t channel = 0; channel < 4; ++channel) {
    for (uint32_t row : {0u, kLscRows - 1u}) {
      uint8_t* points = table + channel * kLscChannelBytes + row * kLscColumns;
      const int32_t first = points[0];
      const int32_t second = points[1];
      const int32_t last = points[kLscColumns - 1];
      const int32_t beforeLast = points[kLscColumns - 2];
      points[0] = ToByte(first + (first - second) * correction->a / correction->denominator);
      points[kLscColumns - 1] =
          ToByte(beforeLast + (last - beforeLast) * correction->b / correction->denominator);
    }
  }
}

}  // namespace irisk
