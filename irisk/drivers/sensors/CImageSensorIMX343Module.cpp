// The IMX343 module's calibration memory: reading it through the sensor's page window, telling its
// layout and family, the module record and serial text, the defect pixels, lens shading, phase
// detection and the records the module gives the rest of the camera.
//
// The newer layout is read by calibration parsers that the driver creates over the module's image:
// the sectioned image's parser where the image is one, and the whole-image parser. Each question
// (the module record, the serial, the colour and focus limits, shading, phase-detection maps,
// distortion, the extended baseline and the lens records) goes to the sectioned image's parser
// when there is one, and to the whole-image parser only otherwise; the pixel-defect coefficients
// are the whole-image parser's. The older layout is decoded here; its lens-actuator fields are
// decoded in CImageSensorIMX343Lens.cpp.

#include <algorithm>
#include <cstring>
#include <iterator>
#include <new>

#include "base/address.h"
#include "base/arithmetic.h"
#include "irisk/abi/sensor_imx343.h"
#include "irisk/bases/CSMBusController.h"
#include "irisk/bases/isp_utilities.h"
#include "irisk/drivers/board/CSystemConfigurator.h"
#include "irisk/drivers/nvm/CNVMParserDualCamera.h"
#include "irisk/drivers/nvm/CNVMParserUq23V1.h"
#include "irisk/drivers/nvm/CNVMParserV4.h"
#include "irisk/drivers/sensors/CImageSensorIMX343.h"
#include "irisk/drivers/sensors/CImageSensorIMX343Tables.h"
#include "irisk/drivers/sensors/CNvmBitReader.h"
#include "irisk/drivers/sensors/CStaticDefectTable.h"
#include "irisk/records/distortion_records.h"
#include "irisk/records/dual_colour_recal.h"
#include "irisk/records/lens_calibration.h"
#include "irisk/records/pdaf/sensor_descr.h"
#include "irisk/records/pdaf/sensor_unit.h"
#include "vrm/bsp/processor.h"
#include "vrm/core/CEnvironment.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"
#include "vrm/mmu/CMMU.h"

namespace irisk {
namespace {

constexpr uint32_t kTimeout = CIOController::kDefaultTimeout;
// The macro focus limit of a module that stores none.
constexpr uint16_t kFocusLimitOpen = 0x7FF;
// Where the pixel-defect coefficients go in the host's command record.
constexpr uint32_t kFpdcRevision = 12;
constexpr uint32_t kFpdcValid = 16;
constexpr uint32_t kFpdcCoefficients = 20;

// What the module's calibration parsers answer to `ask`: the sectioned image's parser where there
// is one, else the whole-image parser, else `none`.
template <typename Ask, typename Answer>
Answer FromModuleParser(CNVMParserDualCamera* sectioned, CNVMParserV1* whole, Ask ask,
                        Answer none) {
  if (sectioned != nullptr) {
    return ask(*sectioned);
  }
  return whole != nullptr ? ask(*whole) : none;
}

// A byte of the module as a signed value widened to 32 bits.
uint32_t SignedByte(uint32_t value) {
  return static_cast<uint32_t>(int32_t{static_cast<int8_t>(value)});
}
constexpr uint32_t kPageBytes = 64;
constexpr uint32_t kStepBytes = 4;
constexpr uint32_t kHeaderBytes = 4;

// Old-layout areas.
constexpr uint32_t kColourCal = 71;
constexpr uint32_t kColourCalAlternate = 81;
constexpr uint32_t kAfLimits = 64;
constexpr uint32_t kAfLimitsAlternate = 89;
constexpr uint32_t kAlternateFlags = 80;  // bit 0: colour at 81, bit 1: AF limits at 89
constexpr uint32_t kSerialWords = 19;     // P, D, E: bytes 19-22, 23-25, 26-29
constexpr uint32_t kPdafGainMap = 1984;
constexpr uint32_t kPdafCrossTalk = 2304;
constexpr uint16_t kAfLimitFull = 0x7FF;
constexpr uint16_t kAfLimitOpen = 0xFC00;
constexpr uint16_t kAfLimitOffset = 0x400;

// The lens-shading block.
constexpr uint16_t kLensShadingOld = 96;
constexpr uint16_t kLensShadingNew = 128;
constexpr uint8_t kLscWidth = 15;
constexpr uint8_t kLscHeight = 11;
constexpr uint16_t kLscBytes = 660;
constexpr uint32_t kLscDataOffset = 3;
constexpr float kLscXGrid[kLscWidth] = {0.01f, 0.04f, 0.12f, 0.20f, 0.28f, 0.36f, 0.43f, 0.50f,
                                        0.57f, 0.64f, 0.72f, 0.80f, 0.88f, 0.96f, 0.99f};
constexpr float kLscYGrid[kLscHeight] = {0.01f, 0.05f, 0.17f, 0.28f, 0.40f, 0.50f,
                                         0.60f, 0.72f, 0.83f, 0.95f, 0.99f};

constexpr uint16_t kModuleMark = 0x5843;
constexpr uint32_t kProjectWide = 0x17;

}  // namespace

// Reading the memory.

int CImageSensorIMX343::NVMDataAccessible(uint16_t address, CSMBusController* bus) {
  uint8_t valid = 0;
  bool ok = bus != nullptr;
  if (ok) {
    const uint8_t reg[2] = {imx343::kNvmValid >> 8, imx343::kNvmValid & 0xFF};
    ok = bus->Write(address, imx343::kNvmPage, uint8_t{0}, kTimeout) == 0 &&
         bus->Write(address, imx343::kNvmStart, uint8_t{1}, kTimeout) == 0 &&
         bus->Read(address, reg, sizeof reg, &valid, 1, kTimeout) == 0;
  }
  if (ok && (valid & 1) != 0) {
    return 1;
  }
  VRM_LOG_ERROR("Sensor NVM Data not accessible\n");
  return 0;
}

bool CImageSensorIMX343::NvmPageSelect(uint32_t page) {
  uint8_t valid = 0;
  const uint32_t selected =
      RegOneByteUpdate(imx343::kNvmPage, static_cast<uint8_t>(page), kTimeout);
  const uint32_t started = RegOneByteUpdate(imx343::kNvmStart, 1, kTimeout);
  return (selected | started | ReadBytes(imx343::kNvmValid, &valid, 1)) == 0;
}

void CImageSensorIMX343::NVMDataLoadFromSensor(uint32_t offset, uint32_t length) {
  if (IsSimulated() || IsExternalNVMDataLoaded(offset, length) || nvmLoaded != 0 ||
      nvmData == nullptr) {
    return;
  }
  uint8_t* image = static_cast<uint8_t*>(nvmData);
  uint32_t bootArgument = 0;
  if (vrm::CEnvironment::instance != nullptr) {
    vrm::CEnvironment::instance->BootArg(0, &bootArgument);
  }
  RegOneByteUpdate(imx343::kNvmReadMode, imx343::kNvmEccOff, kTimeout);
  NvmPageSelect(0);
  uint8_t header[kHeaderBytes] = {};
  ReadBytes(imx343::kNvmWindow, header, sizeof header);
  uint8_t ecc = header[0] == 0xFE && header[1] == 0x00 ? imx343::kNvmEccOff : imx343::kNvmEccOn;
  vrm::CLogger::Print("NVM Header %02x %02x %02x %02x eccReg = 0x%02x\n", header[0], header[1],
                      header[2], header[3], ecc);
  const bool ownId = IDGet() == kSensorId;
  if ((bootArgument & (ownId ? 1u : 2u)) != 0) {
    vrm::CLogger::Print(
        ownId ? "ECC_OFF camFWArg0 (343): 0x%x\n" : "ECC_OFF camFWArg0 (353): 0x%x\n",
        bootArgument);
    ecc = imx343::kNvmEccOff;
  }
  RegOneByteUpdate(imx343::kNvmReadMode, ecc, kTimeout);
  bool complete = true;
  if (offset == 0 && length % kPageBytes == 0) {
    for (uint32_t page = 0; page * kPageBytes < length && (page + 1) * kPageBytes <= nvmSize;
         ++page) {
      complete = NvmPageSelect(page) && complete;
      complete =
          ReadBytes(imx343::kNvmWindow, image + page * kPageBytes, kPageBytes) == 0 && complete;
    }
  } else {
    // Four bytes at a time, never past the image or the page window: an offset that is not a
    // multiple of four takes the shorter step to the page's end.
    const uint64_t end = std::min<uint64_t>(uint64_t{offset} + length, nvmSize);
    for (uint32_t position = offset; position < end;) {
      const uint32_t inPage = position % kPageBytes;
      if (position == offset || inPage == 0) {
        complete = NvmPageSelect(position / kPageBytes) && complete;
      }
      const auto step = static_cast<uint32_t>(
          std::min<uint64_t>({kStepBytes, kPageBytes - inPage, nvmSize - position}));
      complete = ReadBytes(static_cast<uint16_t>(imx343::kNvmWindow + inPage), image + position,
                           step) == 0 &&
                 complete;
      position += step;
    }
  }
  // A load with a failed page is not the module's memory: a later load may still complete it.
  nvmLoaded = length == nvmSize && complete ? 1 : 0;
}

int CImageSensorIMX343::NVMReadByteFromSensor(uint32_t offset, uint8_t* out) {
  if (IsSimulated()) {
    return 1;
  }
  NvmPageSelect(offset / kPageBytes);
  uint8_t bytes[kStepBytes] = {};
  const uint32_t status = ReadBytes(static_cast<uint16_t>(imx343::kNvmWindow + offset % kPageBytes),
                                    bytes, sizeof bytes);
  if (out != nullptr) {
    *out = bytes[0];
  }
  return status != 0 ? 1 : 0;
}

uint32_t CImageSensorIMX343::GetNBitsFromNVM(uint8_t bits, bool restart, uint16_t start,
                                             uint8_t startBit, uint16_t base) {
  constexpr uint16_t kStreamStart = 0x0B0B;
  if (restart) {
    if (start == static_cast<uint16_t>(base + kStreamStart)) {
      bitBytePosition = start;
      if (startBit != 7) {
        ++bitBytePosition;
      }
    } else if (bitPosition != 7) {
      ++bitBytePosition;
    }
    bitPosition = std::min<uint8_t>(startBit, 7);
  }
  CNvmBitReader reader(static_cast<const uint8_t*>(nvmData), nvmData != nullptr ? nvmSize : 0);
  reader.Seek(bitBytePosition, bitPosition);
  uint32_t value = 0;
  if (bits == 0 || !reader.Read(bits, value)) {
    return 0;
  }
  bitBytePosition = static_cast<uint16_t>(reader.BytePosition());
  bitPosition = reader.BitPosition();
  return value;
}

// The module.

int CImageSensorIMX343::ModuleInfoGet() {
  uint8_t revision = 0;
  uint8_t second = 0;
  ReadBytes(imx343::kRevision, &revision, 1);
  ReadBytes(imx343::kRevisionSecond, &second, 1);
  chipRevision = revision & 0x0F;
  chipRevisionSecond = second;
  moduleInfo->chipRevision = static_cast<uint16_t>(chipRevisionSecond << 8 | chipRevision);
  NVMDataLoadFromSensor(0, nvmSize);
  if (readoutGeometry != nullptr) {
    GetRegisterValues(readoutGeometry);
  }
  mipiFreqCount = kLinkRates;
  configCount = kModes;
  pixFreqCount = chipRevision >= kSecondRevision ? 2 : 1;
  const uint8_t* image = static_cast<const uint8_t*>(nvmData);
  const uint8_t* gainMap = nullptr;
  const uint8_t* crossTalk = nullptr;
  uint32_t gainBytes = 0;
  uint32_t crossTalkBytes = 0;
  if (NewLayoutImage()) {
    DualCameraParserTry();
    if (dualCameraParser != nullptr) {
      dualCameraParser->Info();
    }
    WholeImageParserCreate(true);
    newLayout = 1;
    ModuleInfoGet_New();
    // The phase-detection maps of this layout come from its calibration parser, up to the end
    // of the image.
    const uint8_t* end = image + nvmSize;
    gainMap = FromModuleParser(
        dualCameraParser, wholeImageParser,
        [](auto& parser) { return parser.GetFocusPixelGainMap(); }, gainMap);
    crossTalk = FromModuleParser(
        dualCameraParser, wholeImageParser,
        [](auto& parser) { return parser.GetFocusPixelXtalk(); }, crossTalk);
    gainBytes = gainMap != nullptr ? static_cast<uint32_t>(end - gainMap) : 0;
    crossTalkBytes = crossTalk != nullptr ? static_cast<uint32_t>(end - crossTalk) : 0;
  } else {
    if (OlderFamilyImage()) {
      OlderFamilyParserCreate();
    }
    newLayout = 0;
    ModuleInfoGet_Old();
    if (nvmSize > kPdafCrossTalk) {
      gainMap = image + kPdafGainMap;
      gainBytes = nvmSize - kPdafGainMap;
      crossTalk = image + kPdafCrossTalk;
      crossTalkBytes = nvmSize - kPdafCrossTalk;
    }
  }
  if (pdafUnit == nullptr) {
    pdafUnit = new (std::nothrow) PDAF::SensorUnit{};
  }
  if (pdafUnit != nullptr && pdafDescriptor != nullptr && gainMap != nullptr) {
    PDAF::SensorUnit::Decode(*pdafDescriptor, gainMap, gainBytes, crossTalk, crossTalkBytes,
                             *pdafUnit);
  }
  LoadDefectTable(0, 0, 8, 12);
  const connectivity* board =
      CSystemConfigurator::ConnectivitiesGet(static_cast<uint32_t>(CameraChannelGet()));
  if (board != nullptr) {
    outputLevel = static_cast<uint16_t>(board->hsOutputLevel);
  }
  return 0;
}

void CImageSensorIMX343::ModuleRecordCommon(uint32_t rawFirst, uint32_t rawRest) {
  sCImageSensorModuleInfo& info = *moduleInfo;
  info.rawSerial[0] = ImageByte(rawFirst);
  for (uint32_t i = 0; i < 7; ++i) {
    info.rawSerial[1 + i] = ImageByte(rawRest + i);
  }
  info.focusId = kModuleMark;
  info.absColourValid = 1;
}

void CImageSensorIMX343::ModuleRecordSerial() {
  getSensorSerialNumString();
  sCImageSensorModuleInfo& info = *moduleInfo;
  // The date digits of the serial text.
  info.year = static_cast<uint16_t>(serialText[3] & 0x0F);
  info.month = static_cast<uint16_t>((serialText[4] & 0x0F) * 10 + (serialText[5] & 0x0F));
  info.day = static_cast<uint16_t>(serialText[6] & 0x0F);
  info.buildConfig = ConfigurationNumber();
}

int CImageSensorIMX343::ModuleInfoGet_New() {
  lensShadingOffset = kLensShadingNew;
  sCImageSensorModuleInfo& info = *moduleInfo;
  // The sectioned image answers where the module has one; the whole-image parser otherwise.
  if (dualCameraParser != nullptr) {
    dualCameraParser->UpdateModuleBuildInfo(&info);
  } else if (wholeImageParser != nullptr) {
    wholeImageParser->UpdateModuleBuildInfo(&info);
  }
  info.focusPresent = 1;
  info.focusId = kModuleMark;
  info.ledPresent = 1;
  info.ledId = 1;
  info.actuatorPresent = 1;
  info.lensPresent = 1;
  info.irFilterPresent = 1;
  info.moduleRevision = 1;
  if (dualCameraParser != nullptr) {
    if (oisCal != nullptr) {
      dualCameraParser->GetOISCalData(oisCal);
    }
    if (apsCal != nullptr) {
      dualCameraParser->GetAPSCalData(apsCal, eLensApsCalibrationSource{0});
    }
  } else if (wholeImageParser != nullptr) {
    if (oisCal != nullptr) {
      wholeImageParser->GetOISCalData(oisCal);
    }
    if (apsCal != nullptr) {
      wholeImageParser->GetAPSCalData(apsCal);
    }
  }
  ModuleRecordCommon(36, 39);
  if (dualCameraParser != nullptr) {
    ModuleRecordFromParser(*dualCameraParser, info);
  } else if (wholeImageParser != nullptr) {
    ModuleRecordFromParser(*wholeImageParser, info);
  }
  ModuleRecordSerial();
  return 0;
}

namespace {

/// The colour ratios, colour re-calibration and focus limits that either kind of calibration
/// parser gives.
template <typename Parser>
void ParserModuleRecord(Parser& parser, sCImageSensorModuleInfo& info, uint32_t* dualColourCal,
                        uint16_t openLimit) {
  uint16_t a = 0, b = 0, c = 0, d = 0;
  if (parser.GetABSColorCal(&a, &b, &c, &d) == 0) {
    info.absColour[1] = a;
    info.absColour[3] = b;
    info.absColour[0] = c;
    info.absColour[2] = d;
  }
  sDualColorReCalData recal{};
  parser.GetDualColorReCalData(&recal);
  static_assert(sizeof recal == sizeof info.dualColourRecal);
  std::memcpy(info.dualColourRecal, &recal, sizeof recal);
  if (dualColourCal != nullptr) {
    std::memcpy(dualColourCal, &recal, sizeof recal);
  }
  uint16_t low = 0;
  uint16_t high = 0;
  if (parser.GetAFLimits(&low, &high) == 0) {
    info.reserved2 = 0;
    info.afLimitInfinity = low;
    info.afLimitMacro = high != 0 ? high : openLimit;
  }
}

}  // namespace

void CImageSensorIMX343::ModuleRecordFromParser(CNVMParserDualCamera& parser,
                                                sCImageSensorModuleInfo& info) {
  ParserModuleRecord(parser, info, dualColourCal, kFocusLimitOpen);
}

void CImageSensorIMX343::ModuleRecordFromParser(CNVMParserV1& parser,
                                                sCImageSensorModuleInfo& info) {
  ParserModuleRecord(parser, info, dualColourCal, kFocusLimitOpen);
}

void CImageSensorIMX343::WholeImageParserCreate(bool newest) {
  delete wholeImageParser;
  wholeImageParser = nullptr;
  if (nvmData == nullptr) {
    return;
  }
  char name[vrm::CObject::kNameSize];
  NameAppend(name, "NVM");
  if (newest) {
    wholeImageParser = new (std::nothrow) CNVMParserV7(name, this, nvmData, nvmSize);
  } else {
    wholeImageParser = new (std::nothrow) CNVMParserV6(name, this, nvmData, nvmSize);
  }
}

void CImageSensorIMX343::OlderFamilyParserCreate() {
  delete wholeImageParser;
  wholeImageParser = nullptr;
  if (nvmData == nullptr) {
    return;
  }
  char name[vrm::CObject::kNameSize];
  wholeImageParser =
      new (std::nothrow) CNVMParserUq23V1(NameAppend(name, "NVM"), this, nvmData, nvmSize);
}

void CImageSensorIMX343::DualCameraParserTry() {
  delete dualCameraParser;
  dualCameraParser = nullptr;
  if (nvmData == nullptr) {
    return;
  }
  char name[vrm::CObject::kNameSize];
  dualCameraParser = CNVMParserDualCamera::IsSupported(NameAppend(name, "NVMV2"), this, nvmData,
                                                       static_cast<uint32_t>(IDGet()), 0, nvmSize);
}

void CImageSensorIMX343::DualCameraPdafDecode() {
  if (dualCameraParser == nullptr || pdafUnit == nullptr || pdafDescriptor == nullptr ||
      nvmData == nullptr) {
    return;
  }
  const uint8_t* gainMap = dualCameraParser->GetFocusPixelGainMap();
  const uint8_t* crossTalk = dualCameraParser->GetFocusPixelXtalk();
  if (gainMap == nullptr) {
    return;
  }
  // Each table runs at most to the end of the image.
  const uint8_t* end = static_cast<const uint8_t*>(nvmData) + nvmSize;
  PDAF::SensorUnit::Decode(
      *pdafDescriptor, gainMap, static_cast<uint32_t>(end - gainMap), crossTalk,
      crossTalk != nullptr ? static_cast<uint32_t>(end - crossTalk) : 0, *pdafUnit);
}

void CImageSensorIMX343::DualCameraHermitLists(uint8_t* d50, uint8_t* dark, uint32_t bytes,
                                               uint32_t* d50Count, uint32_t* darkCount) {
  // The parser copies a 19-byte list; the buffers hold at least that.
  std::memset(d50, 0, bytes);
  std::memset(dark, 0, bytes);
  *d50Count = 0;
  *darkCount = 0;
  if (dualCameraParser == nullptr) {
    return;
  }
  *d50Count = dualCameraParser->GetD50HermitDefectCount();
  dualCameraParser->GetD50HermitDefecList(d50);
  *darkCount = dualCameraParser->GetDarkHermitDefectCount();
  dualCameraParser->GetDarkHermitDefecList(dark);
}

int CImageSensorIMX343::ModuleInfoGet_Old() { return OldLayoutModuleRead(false); }

int CImageSensorIMX343::OldLayoutModuleRead(bool memberRules) {
  if (memberRules) {
    ModuleInfoGetZV();
  }
  lensShadingOffset = kLensShadingOld;
  sCImageSensorModuleInfo& info = *moduleInfo;
  info.actuatorPresent = 1;
  info.integrator = static_cast<uint16_t>(ImageByte(3) >> 3);
  info.lensPresent = 1;
  info.actuatorId = static_cast<uint16_t>(ImageByte(9) >> 5);
  info.irFilterPresent = 1;
  info.lensId = static_cast<uint16_t>(ImageByte(10) >> 5);
  info.ledPresent = 1;
  info.ledId = 1;
  info.focusPresent = 1;
  info.irFilterId = ImageByte(6);
  info.focusId = kModuleMark;
  info.moduleRevision = 1;
  info.moduleBuild = ImageByte(11);
  if (!memberRules) {
    ModuleInfoGetZV();
  }
  ModuleRecordCommon(3, 19);
  // Colour: four 12-bit values, each x 8, in the record's order 40, 44, 42, 46.
  const uint32_t colour = (ImageByte(kAlternateFlags) & 1) != 0 ? kColourCalAlternate : kColourCal;
  const auto twelve = [this](uint32_t at) {
    return static_cast<uint16_t>(((ImageByte(at) & 0x0F) << 8 | ImageByte(at + 1)) << 3);
  };
  info.absColour[0] = twelve(colour);
  info.absColour[2] = twelve(colour + 4);
  info.absColour[1] = twelve(colour + 2);
  info.absColour[3] = twelve(colour + 6);
  const uint32_t limits = (ImageByte(kAlternateFlags) & 2) != 0 ? kAfLimitsAlternate : kAfLimits;
  const auto word = [this](uint32_t at) {
    return static_cast<uint16_t>(ImageByte(at) << 8 | ImageByte(at + 1));
  };
  info.reserved2 = 0;
  const uint16_t macro = word(limits + 2);
  if (memberRules) {
    // The members keep the limits as the module stores them.
    info.afLimitInfinity = word(limits);
    info.afLimitMacro = macro == 0 ? kAfLimitFull : macro;
  } else {
    info.afLimitInfinity = static_cast<uint16_t>(word(limits) + kAfLimitOffset);
    info.afLimitMacro =
        macro == kAfLimitOpen ? kAfLimitFull : static_cast<uint16_t>(macro + kAfLimitOffset);
  }
  const uint16_t buildConfig = info.buildConfig;
  ModuleRecordSerial();
  if (memberRules) {
    info.buildConfig = buildConfig;  // the members do not record the configuration number
  }
  return 0;
}

int CImageSensorIMX343::ModuleInfoGetZV() {
  if (oisCal != nullptr) {
    oisCal->oisFlags |= kOisCalSecondFormula;
    const uint32_t high = (ImageByte(880) & 4) != 0 ? 1000 : 903;
    // 8.8: the byte before is the integer part.
    oisCal->calFudgeFactor =
        static_cast<float>(ImageByte(high)) / 256.0f + static_cast<float>(ImageByte(high - 1));
    OisCalDataLoadFromNVM();
  }
  if (apsCal != nullptr) {
    ApsCalDataLoadFromNVM();
  }
  return 0;
}

uint32_t CImageSensorIMX343::GetProjectID() {
  // A new-layout module answers through its calibration parser, the sectioned image's first, or
  // not at all.
  if (NewLayoutImage()) {
    if (dualCameraParser != nullptr) {
      return SignedByte(dualCameraParser->GetBuildInfoCameraProject());
    }
    return wholeImageParser != nullptr ? SignedByte(wholeImageParser->GetBuildInfoCameraProject())
                                       : 0;
  }
  return SignedByte(ImageByte(1));
}

uint32_t CImageSensorIMX343::GetProjectVer() {
  if (NewLayoutImage()) {
    if (dualCameraParser != nullptr) {
      return SignedByte(dualCameraParser->GetBuildInfoProjectVersion());
    }
    return wholeImageParser != nullptr ? SignedByte(wholeImageParser->GetBuildInfoProjectVersion())
                                       : 0;
  }
  return SignedByte(ImageByte(2));
}

void CImageSensorIMX343::GetBasicModuleInfo(bool* a, bool* b, eSensorType* type, bool* d) {
  for (bool* flag : {a, b, d}) {
    if (flag != nullptr) {
      *flag = true;
    }
  }
  if (type != nullptr) {
    *type = {};
  }
}

int CImageSensorIMX343::getSensorSerialNumString() {
  std::memset(serialText, 0, sizeof serialText);
  if (NewLayoutImage()) {
    // The sectioned image's numbers, or the whole-image parser's where that is the only one.
    sSerialNumbers numbers = {};
    if (dualCameraParser != nullptr) {
      numbers = {.first = dualCameraParser->GetBuildInfoPPPYWW(),
                 .second = dualCameraParser->GetBuildInfoDSSSS(),
                 .third = dualCameraParser->GetBuildInfoEEEERX()};
    } else if (wholeImageParser != nullptr) {
      numbers = {.first = wholeImageParser->GetBuildInfoPPPYWW(),
                 .second = wholeImageParser->GetBuildInfoDSSSS(),
                 .third = wholeImageParser->GetBuildInfoEEEERX()};
    } else {
      return 1;
    }
    return SerialTextBuild(numbers, serialText, sizeof serialText, eSerialOverflow::kQuestionMark);
  }
  uint8_t id[11] = {};
  for (uint32_t i = 0; i < sizeof id; ++i) {
    id[i] = ImageByte(kSerialWords + i);
  }
  return SerialTextBuild(SerialNumbersFromId(id), serialText, sizeof serialText,
                         eSerialOverflow::kQuestionMark);
}

// Defects.

namespace {

/// A section of the defect list: where its count is, how wide an entry is.
struct sDefectSection {
  uint16_t count;  // from b1, or from b2 for the last two
  uint8_t bits;
  bool cluster;    // a 2 x 4 block of pixels
  bool wideCount;  // a 16-bit count
  bool ownStream;  // data from count + 1, bit 5, apart from the shared stream
};

constexpr sDefectSection kDefectSections[] = {
    {0x0B00, 25, true, false, false},  {0x0B01, 27, false, false, false},
    {0x0B02, 27, false, false, false}, {0x0B03, 26, false, false, false},
    {0x0B04, 25, false, false, false}, {0x0B05, 25, false, true, false},
    {0x0B07, 25, false, false, false}, {0x0B08, 25, false, false, false},
    {0x0B09, 25, false, false, false}, {0x0B0A, 25, false, false, false},
    {0x0A85, 25, false, false, true},  {0x0A9C, 25, false, false, true},
};
constexpr uint16_t kSharedStream = 0x0B0B;
constexpr uint8_t kOwnStreamBit = 5;
constexpr uint32_t kEntryBits = 0x1FFFFFF;  // bits above the 25th are not the pixel's

}  // namespace

void CImageSensorIMX343::LoadDefectTable(uint16_t base1, uint16_t base2, uint16_t xOffset,
                                         uint16_t yOffset) {
  if (orientation != 1 && orientation != 4) {
    VRM_ERROR("%s: %s: Unsupport sensor orientation %u", "CImageSensorIMX343", "LoadDefectTable",
              orientation);
  }
  delete defectList;
  defectList = new CDefectPixelList(kDefectsMax);
  const bool turned = orientation == 4;
  const int32_t step = turned ? -1 : 1;
  // A turned module's pixels are mirrored within the full-array mode, which differs by member.
  const sCImageSensorConfig* full = ConfigGet(0);
  const int32_t fullWidth = full != nullptr ? full->width : kArrayWidth;
  const int32_t fullHeight = full != nullptr ? full->height : kArrayHeight;
  const uint8_t* image = static_cast<const uint8_t*>(nvmData);
  CNvmBitReader reader(image, image != nullptr ? nvmSize : 0);
  bool sharedStarted = false;
  for (const sDefectSection& section : kDefectSections) {
    const uint32_t at = uint32_t{section.ownStream ? base2 : base1} + section.count;
    uint32_t count = ImageByte(at);
    if (section.wideCount) {
      count = count << 8 | ImageByte(at + 1);
    }
    if (count == 0) {
      continue;  // an empty section does not move the stream
    }
    if (section.ownStream) {
      reader.Seek(at + 1, kOwnStreamBit);
    } else if (!sharedStarted) {
      reader.Seek(uint32_t{base1} + kSharedStream, 7);
      sharedStarted = true;
    } else {
      reader.AlignToByte();
    }
    // The count comes from the memory: the reader stops at the image's end.
    for (uint32_t entry = 0; entry < count && !defectList->Full(); ++entry) {
      uint32_t v = 0;
      if (!reader.Read(section.bits, v)) {
        break;
      }
      v &= kEntryBits;
      const int32_t column = static_cast<int32_t>((v >> 12) & 0x1FFF) - xOffset;
      const int32_t row = static_cast<int32_t>(v & 0x0FFF) - yOffset;
      const int columns = section.cluster ? 2 : 1;
      const int rows = section.cluster ? 4 : 1;
      for (int dy = 0; dy < rows; ++dy) {
        for (int dx = 0; dx < columns; ++dx) {
          int32_t c = column + dx * step;
          int32_t r = row + dy * step;
          if (turned) {
            c = fullWidth - 1 - c;
            r = fullHeight - 1 - r;
          }
          defectList->Add(r, c);
        }
      }
    }
  }
  defectList->Sort();
  delete defectTable;
  defectTable = new CStaticDefectTable(std::max<uint32_t>(defectList->Count(), 1));
}

void CImageSensorIMX343::StaticDefectTableGet(uint32_t mode,
                                              sCImageSensorStaticDefecTableInfo* table,
                                              uint32_t* count, sCIspStaticDPCData* dpc) {
  const sCImageSensorConfig* record = ConfigGet(mode);
  if (defectList == nullptr || defectTable == nullptr || defectList->Count() == 0 ||
      record == nullptr) {
    if (count != nullptr) {
      *count = 0;
    }
    if (table != nullptr) {
      *table = {.table = nullptr, .bytes = 0, .count = 0};
      if (defectTable != nullptr) {
        defectTable->Begin();
        defectTable->Finish(table, nullptr, nullptr);
      }
    }
    return;
  }
  const imx343_tables::sReadoutWindow* window = ReadoutWindowFor(mode);
  int32_t xStart = window != nullptr ? window->xStart : 0;
  int32_t yStart = window != nullptr ? window->yStart : 0;
  if (readoutGeometry != nullptr) {
    xStart = readoutGeometry[mode * kReadoutValues + 2];
    yStart = readoutGeometry[mode * kReadoutValues + 4];
  }
  uint16_t cropX = 0;
  uint16_t cropY = 0;
  DigitalCropFor(mode, &cropX, &cropY);
  defectTable->Begin();
  for (uint32_t i = 0; i < defectList->Count(); ++i) {
    const sDefectPixel& pixel = (*defectList)[i];
    int32_t dy = pixel.row - yStart;
    int32_t dx = pixel.column - xStart;
    if (dy < 0 || dx < 0) {
      continue;
    }
    if (record->binV != 0) {
      dy = DefectBinnedCoordinate(dy);
    }
    if (record->binH != 0) {
      dx = DefectBinnedCoordinate(dx);
    }
    defectTable->Emit(dy - cropY, dx - cropX, record->width, record->height);
  }
  defectTable->Finish(table, count, dpc);
}

// Lens shading, phase detection and the calibration records.

void CImageSensorIMX343::PerModuleLSCInfoGet(uint8_t* width, uint8_t* height, uint16_t* size) {
  if (width != nullptr) {
    *width = kLscWidth;
  }
  if (height != nullptr) {
    *height = kLscHeight;
  }
  if (size != nullptr) {
    *size = kLscBytes;
  }
}

void CImageSensorIMX343::PerModuleLSCGet(uint8_t* valid, uint8_t* data, float* xGrid,
                                         float* yGrid) {
  if (xGrid != nullptr && yGrid != nullptr) {
    std::copy(std::begin(kLscXGrid), std::end(kLscXGrid), xGrid);
    std::copy(std::begin(kLscYGrid), std::end(kLscYGrid), yGrid);
  }
  if (newLayout != 0) {
    // The grid of this layout comes from its calibration parser; without one it is not there.
    if (data != nullptr && (dualCameraParser != nullptr || wholeImageParser != nullptr)) {
      const int result = FromModuleParser(
          dualCameraParser, wholeImageParser,
          [data](auto& parser) { return parser.GetLSC(data, kLscBytes); }, 0);
      if (valid != nullptr) {
        *valid = static_cast<uint8_t>(result);
      }
    }
    return;
  }
  const uint32_t block = lensShadingOffset;
  uint32_t sum = ImageByte(block + kLscDataOffset + kLscBytes);  // the check byte
  for (uint32_t i = 0; i < kLscBytes; ++i) {
    const uint8_t byte = ImageByte(block + kLscDataOffset + i);
    if (data != nullptr) {
      data[i] = byte;
    }
    sum += byte;
  }
  if (valid != nullptr) {
    *valid = (ImageByte(block) & 3) == 3 && sum % 256 == 0 ? 1 : 0;
  }
}

uint64_t CImageSensorIMX343::FocusPixelMaxCountGet(bool which) {
  return pdafDescriptor != nullptr ? pdafDescriptor->MaxFocusPixelValues(which ? 1 : 0) : 0;
}

void CImageSensorIMX343::PDAFInfoGet(uint32_t mode, PDAF::Sensor* out) {
  if (out == nullptr) {
    return;
  }
  *out = {};
  const imx343_tables::sReadoutWindow* window = ReadoutWindowFor(mode);
  if (mode >= ModeCountGet() || window == nullptr) {
    return;
  }
  // The geometry is that of the first silicon's table.
  const sCImageSensorConfig& record = ModeTableFor(1, 1)[mode];
  const int32_t hb = record.binH + 1;
  const int32_t vb = record.binV + 1;
  uint16_t cropX = 0;
  uint16_t cropY = 0;
  DigitalCropFor(mode, &cropX, &cropY);
  int32_t xStart = window->xStart;
  int32_t yStart = window->yStart;
  if (readoutGeometry != nullptr) {
    xStart = readoutGeometry[mode * kReadoutValues + 2];
    yStart = readoutGeometry[mode * kReadoutValues + 4];
  }
  out->descr = pdafDescriptor;
  out->unit = pdafUnit;
  out->window = {.x = xStart + hb * cropX,
                 .y = yStart + vb * cropY,
                 .width = hb * record.width,
                 .height = vb * record.height};
  out->binX = hb;
  out->binY = vb;
}

int CImageSensorIMX343::FPDCGet(sCIspCmdChSensorFPDCGet* cmd) {
  if (wholeImageParser == nullptr || cmd == nullptr) {
    return 1;
  }
  uint32_t revision = 0;
  uint32_t valid = 0;
  uCIspFPDCCoeff coeffs{};
  const int result = wholeImageParser->GetFPDCCoeffs(&revision, &coeffs, &valid);
  FPDCRecordFill(cmd, revision, valid, coeffs);
  return result == 0 ? 0 : 1;
}

void CImageSensorIMX343::FPDCRecordFill(sCIspCmdChSensorFPDCGet* cmd, uint32_t revision,
                                        uint32_t valid, const uCIspFPDCCoeff& coeffs) {
  // The command's record: the revision at 12, the valid flag at 16, the coefficients from 20.
  std::memcpy(cmd->reserved + kFpdcRevision, &revision, sizeof revision);
  std::memcpy(cmd->reserved + kFpdcValid, &valid, sizeof valid);
  std::memcpy(cmd->reserved + kFpdcCoefficients, &coeffs, sizeof coeffs);
}

int CImageSensorIMX343::OisCalDataGet(sOisCalData* out) {
  if (oisCal == nullptr || out == nullptr) {
    return 1;
  }
  *out = *oisCal;
  return 0;
}

int CImageSensorIMX343::ApsCalDataGet(sApsCalData* out) {
  if (apsCal == nullptr || out == nullptr) {
    vrm::CLogger::Print("ApsCalDataGet() failed %s !!!!\n", Name());
    return 1;
  }
  *out = *apsCal;
  return 0;
}

int CImageSensorIMX343::UpdateApsCalData(eLensApsCalibrationSource source) {
  // Only the sectioned image holds more than one focus calibration to refill the record from.
  if (apsCal == nullptr || dualCameraParser == nullptr) {
    return 1;
  }
  return dualCameraParser->GetAPSCalData(apsCal, source) == 0 ? 0 : 1;
}

int CImageSensorIMX343::DistCalDataGet(sDistortionCalData* data) {
  return FromModuleParser(
      dualCameraParser, wholeImageParser,
      [data](auto& parser) { return parser.GetDistortionCalData(data); }, 1);
}

int CImageSensorIMX343::ExtBaseCalDataGet(sExtBaseCalData* data) {
  return FromModuleParser(
      dualCameraParser, wholeImageParser,
      [data](auto& parser) { return parser.GetExtBaseCalData(data); }, 1);
}

int CImageSensorIMX343::OisCalFudgeFactorSet(float factor) {
  if (oisCal == nullptr) {
    return 1;
  }
  oisCal->calFudgeFactor = factor;
  OisCalDataLoadFromNVM();
  return 0;
}

int CImageSensorIMX343::ParserSysCfgFromBootArg(uint32_t index) {
  constexpr const char* kFunction = "ParserSysCfgFromBootArg";
  // The block: a 36-byte header whose word at 32 gives the length of the data that follows.
  constexpr uint32_t kHeaderBytes = 36;
  constexpr uint32_t kLengthAt = 32;
  if (sysCfgBlock != nullptr) {
    VRM_ERROR("%s: %s: BootArg %u SysCfg already loaded %p", Name(), kFunction, index,
              static_cast<const void*>(sysCfgBlock));
    return 1;
  }
  uint32_t address = 0;
  if (vrm::CEnvironment::instance != nullptr) {
    vrm::CEnvironment::instance->BootArg(index, &address);
  }
  if (address == 0) {
    return 0;
  }
  vrm::CMMU* mmu = vrm::CMMU::instance;
  const auto* header = base::ToPointer<const uint8_t>(address);
  if (mmu == nullptr || mmu->WireShared(header, kHeaderBytes, 0, 0, false) != 0) {
    return 1;
  }
  uint32_t length = 0;
  std::memcpy(&length, header + kLengthAt, sizeof(length));
  mmu->UnwireShared(header, kHeaderBytes, 0, 0);
  if (mmu->WireShared(header, uint64_t{kHeaderBytes} + length, 0, 0, false) != 0) {
    return 1;
  }
  // The parser keeps pointers into the block: it stays wired for the life of the driver.
  vrm::InvalidateDataCacheRange(header, uint64_t{kHeaderBytes} + length);
  sysCfgBlock = header + kHeaderBytes;
  vrm::CLogger::Print("%s: %s: Parse syscfg data\n", Name(), kFunction);
  if (dualCameraParser == nullptr || dualCameraParser->ParseSyscfgData(sysCfgBlock, length) != 0) {
    VRM_ERROR("%s: %s: BootArg %u SysCfg parsing failed", Name(), kFunction, index);
  }
  return 0;
}

}  // namespace irisk
