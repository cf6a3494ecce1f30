// The first layout: where its blocks lie, the construction, and the small getters.

#include "irisk/drivers/nvm/CNVMParserV1.h"

#include <cstring>

#include "irisk/bases/CImageSensor.h"
#include "irisk/drivers/nvm/whole_image_layout.h"
#include "irisk/records/dual_colour_recal.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"

namespace irisk {
namespace {

using namespace whole_image;

// The dual header at its fixed place, and the fixed extrinsic block of camera build 0x40.
constexpr uint32_t kDualHeader = 1008;
// Twelve bytes from 1008 run to 1019, so a header that passes the size check takes in the four
// 16-bit offsets at 1010, 1014, 1016 and 1018.
constexpr uint32_t kDualHeaderBytes = 12;
constexpr uint32_t kDualCameraOffset = 1010;
constexpr uint32_t kTorviReCalOffset = 1014;
constexpr uint32_t kExtrinsicOffset = 1016;
constexpr uint32_t kDistortionOffset = 1018;
constexpr uint32_t kFixedExtrinsic = 1116;

// What of each block this layout reads: a block is there only when all of it is.
constexpr uint32_t kBuildInfoBytes = 28;
constexpr uint32_t kColorAFCalBytes = 20;
constexpr uint32_t kOverrideBytes = 14;
constexpr uint32_t kShadingBytes = 664;
constexpr uint32_t kTorviCalBytes = 76;
constexpr uint32_t kTorviReCalBytes = 8;
constexpr uint32_t kAPSCalBytes = 264;
constexpr uint32_t kExtrinsicBytes = 5;
constexpr uint32_t kDistortionBytes = 417;
// The raw tables' sizes are their readers' business; the first byte must be there.
constexpr uint32_t kRawTableBytes = 1;

// Both builds skip the distortion block, but only this one skips the extrinsic block as well;
// build 0x31 still has its extrinsic offset looked up.
constexpr uint8_t kBuildNoDistortion = 0x42;
constexpr uint8_t kBuildNoDistortionToo = 0x31;
constexpr uint8_t kBuildFixedExtrinsic = 0x40;

// The override block's byte 0.
constexpr uint8_t kOverrideColour = 1u << 0;
constexpr uint8_t kOverrideFocus = 1u << 1;

// The colour and focus block.
constexpr uint32_t kColourFirst = 4;
constexpr uint32_t kColourSecond = 8;
constexpr uint32_t kColourThird = 2;
constexpr uint32_t kColourFourth = 6;
constexpr uint32_t kFocusInfinity = 10;
constexpr uint32_t kFocusMacro = 12;
constexpr uint32_t kPeakInfinity = 16;
constexpr uint32_t kPeakMacro = 18;
// The memory's 2^-11 scale to the record's 2.14.
constexpr unsigned kColourShift = 3;
// Projects whose focus limits are stored signed around the middle of the 11-bit range.
constexpr uint16_t kFocusMiddle = 1024;

// The shading block: a flag byte, its CRC-8 over bytes 2 on, and the table from byte 4.
constexpr uint32_t kShadingCrc = 1;
constexpr uint32_t kShadingCrcFrom = 2;
constexpr uint32_t kShadingTable = 4;
// The table from byte 4 ends at byte 663, the last of the 664 bytes that the block must have, so a
// block that is present always holds the whole table.
constexpr uint32_t kShadingTableBytes = 660;
// Either of the two bits is enough for the checksum to be compared.
constexpr uint8_t kShadingHasCrc = 0x03;
constexpr uint8_t kCalibrationPolynomial = 0xEA;

// FocusOffset and PeakLimitsFrom share this list, so a project added here changes its focus limits
// and its peak limits together.
bool FocusOffsetProject(uint32_t project) {
  return project == 23 || project == 24 || project == 25 || project == 35 || project == 36;
}

}  // namespace

// header_ is built from image_, which works because the class declares image_ first; members are
// initialised in the order of declaration, not of this list.
CNVMParserV1::CNVMParserV1(const char* name, vrm::CObject* parent, void* image, uint32_t size)
    : vrm::CObject(name, parent),
      image_(static_cast<const uint8_t*>(image), size),
      header_(image_),
      writableImage_(static_cast<uint8_t*>(image)) {
  // Only a flag byte of 0xFE or 0xFF with a type byte of 0 is accepted. Otherwise the object still
  // exists, but its blocks stay as default-constructed, its records stay zeroed and newFormat_
  // stays false.
  if (image_.size() < 2 || image_.U8(header::kFlagECC) < 0xFE || image_.U8(header::kNvmType) != 0) {
    vrm::CLogger::Print("%s:  NVM is old format\n", "CNVMParserV1");
    return;
  }
  newFormat_ = true;
  // The order matters: the second step picks its blocks by the camera build, which is read from
  // the build-information block that the first step finds, and the third decodes what the second
  // has placed.
  LocateSections();
  LocateDistortionAndExtrinsic();
  ParseFirstChecks();
}

void CNVMParserV1::LocateSections() {
  const auto at = [this](uint32_t field, uint32_t bytes) {
    return BlockAt(header_.U16(field), bytes);
  };
  pBuildInfo = at(header::kBuildInfo, kBuildInfoBytes);
  pColorAFCal = at(header::kColorAFCal, kColorAFCalBytes);
  pOverrideColorAFCal = at(header::kColorCalSpec, kOverrideBytes);
  pColorShading = at(header::kColorShading, kShadingBytes);
  pDefectMap = at(header::kDefectMap, kRawTableBytes);
  pFPCGainTable = at(header::kFPCGainTable, kRawTableBytes);
  pFPCXTalkMap = at(header::kFPCXTalkMap, kRawTableBytes);
  pTorviCal = at(header::kTorviCal, kTorviCalBytes);
  pAPSWideCal = at(header::kAPSCal, kAPSCalBytes);
  // Both names refer to one block. A module is either tele or wide, and GetAPSCalData picks the
  // name and the field offsets by the camera project.
  pAPSTeleCal = pAPSWideCal;
  const Block fpdc = at(header::kFPDC, kRawTableBytes);
  // This block is kept only when its first byte is 1; with any other value it counts as absent.
  pFPDC = fpdc.U8(0) == 1 ? fpdc : Block();

  pDualHeader = image_.From(kDualHeader, kDualHeaderBytes);
  // The offsets inside the header are read only once all twelve of its bytes are known to lie in
  // the image. They count from the image start, not from the header.
  if (!pDualHeader.empty()) {
    pDualCamera = BlockAt(image_.U16(kDualCameraOffset), kDualCameraBytes);
    pTorviReCal = BlockAt(image_.U16(kTorviReCalOffset), kTorviReCalBytes);
  }
  pDualColorReCal = Block();
}

void CNVMParserV1::LocateDistortionAndExtrinsic() {
  const uint32_t build = GetBuildInfoCameraBuild();
  if (build != kBuildNoDistortion && build != kBuildNoDistortionToo) {
    const uint16_t offset = image_.U16(kDistortionOffset);
    // An offset of 0 means that there is no block. Any other must leave room for all 417 bytes: an
    // offset of 3000 needs an image of at least 3417 bytes.
    pDistCal = offset == 0 ? Block() : BlockAt(offset, kDistortionBytes);
    if (pDistCal.empty()) {
      vrm::CLogger::Print("Distortion Calibration Data not available.\n");
    }
  }
  if (build == kBuildNoDistortion) {
    return;
  }
  if (build == kBuildFixedExtrinsic) {
    // The block is marked as taken in the image. One already marked is still this module's
    // block, so a second parser over the same image finds what the first one found.
    Block fixed = image_.From(kFixedExtrinsic, kExtrinsicBytes);
    if (fixed.U8(0) == 1) {
      writableImage_[kFixedExtrinsic] = 2;
    }
    pExtCal = fixed.U8(0) == 1 || fixed.U8(0) == 2 ? fixed : Block();
    return;
  }
  const uint16_t offset = image_.U16(kExtrinsicOffset);
  pExtCal = offset == 0 ? Block() : BlockAt(offset, kExtrinsicBytes);
}

// Each block is decoded here only at revision 1. At another revision it is dropped with an error
// if the build information starts with 1; if not, it stays in place undecoded, and its record
// stays zeroed.
void CNVMParserV1::ParseFirstChecks() {
  const bool buildInfoFirst = pBuildInfo.U8(0) == 1 && !pBuildInfo.empty();
  if (!pExtCal.empty()) {
    if (pExtCal.U8(0) == 1) {
      ParseExtBaseCalData();
    } else if (buildInfoFirst) {
      const uint32_t offset = GetBuildInfoCameraBuild() == kBuildFixedExtrinsic
                                  ? kFixedExtrinsic
                                  : image_.U16(kExtrinsicOffset);
      VRM_ERROR("Extrinsic data revision not match V1! %d(%x)", pExtCal.U8(0), offset);
      pExtCal = Block();
    }
  }
  if (!pDistCal.empty()) {
    if (pDistCal.U8(0) == 1) {
      // The call is virtual but is made during construction, so it runs this class's own decoder
      // and not an override of a derived layout.
      ParseDistCalData();
    } else if (buildInfoFirst) {
      VRM_ERROR("Distortion data revision not match V1! %d(%x)", pDistCal.U8(0),
                image_.U16(kDistortionOffset));
      pDistCal = Block();
    }
  }
}

uint32_t CNVMParserV1::GetRevision() { return header_.U8(header::kRevision); }
uint32_t CNVMParserV1::GetBuildInfoSensor() { return header_.U8(header::kRevision); }
uint32_t CNVMParserV1::GetBuildInfoCameraProject() { return pBuildInfo.U8(2); }
uint32_t CNVMParserV1::GetBuildInfoProjectVersion() { return pBuildInfo.U8(3); }
// The plant code is the top five bits of its byte: 0x17 gives 2.
uint32_t CNVMParserV1::GetBuildInfoIntegratorPlantCode() { return pBuildInfo.U8(4) >> 3; }
uint32_t CNVMParserV1::GetBuildInfoCameraBuild() { return pBuildInfo.U8(5); }
uint32_t CNVMParserV1::GetBuildInfoConfigNumber() { return pBuildInfo.U8(6); }
// The three serial words lie end to end in bytes 7 to 10, 11 to 13 and 14 to 17, so the middle one
// has only 24 bits.
uint32_t CNVMParserV1::GetBuildInfoPPPYWW() { return pBuildInfo.BigEndian(7, 4); }
uint32_t CNVMParserV1::GetBuildInfoDSSSS() { return pBuildInfo.BigEndian(11, 3); }
uint32_t CNVMParserV1::GetBuildInfoEEEERX() { return pBuildInfo.BigEndian(14, 4); }
uint32_t CNVMParserV1::GetBuildInfoIRCF() { return pBuildInfo.U8(18); }
uint32_t CNVMParserV1::GetBuildInfoSubstrate() { return pBuildInfo.U8(18); }
// Actuator and lens each take the top three bits of their byte, which gives 0 to 7; 0x60 gives 3.
uint32_t CNVMParserV1::GetBuildInfoActuator() { return pBuildInfo.U8(21) >> 5; }
uint32_t CNVMParserV1::GetBuildInfoLens() { return pBuildInfo.U8(22) >> 5; }
uint32_t CNVMParserV1::GetBuildInfoDriver() { return pBuildInfo.U8(23); }
uint32_t CNVMParserV1::GetBuildInfoTorviSensor() { return pBuildInfo.U8(24); }
uint32_t CNVMParserV1::GetBuildInfoAPS() { return pBuildInfo.U8(25); }
uint32_t CNVMParserV1::GetBuildInfoFlex() { return pBuildInfo.U8(26); }
// Byte 27 is the last of the 28 that the block must have; a getter that reads further needs
// kBuildInfoBytes raised with it.
uint32_t CNVMParserV1::GetBuildInfoStiffener() { return pBuildInfo.U8(27); }

// The values come through the virtual getters, so a layout that overrides those fills the record
// without overriding this method. In this layout each value fits in 8 bits, and the casts lose
// nothing.
int CNVMParserV1::UpdateModuleBuildInfo(sCImageSensorModuleInfo* info) {
  if (info == nullptr) {
    return 1;
  }
  info->integrator = static_cast<uint16_t>(GetBuildInfoIntegratorPlantCode());
  info->actuatorId = static_cast<uint16_t>(GetBuildInfoActuator());
  info->lensId = static_cast<uint16_t>(GetBuildInfoLens());
  info->irFilterId = static_cast<uint16_t>(GetBuildInfoIRCF());
  info->focusId = static_cast<uint16_t>(GetBuildInfoDriver());
  info->moduleBuild = static_cast<uint16_t>(GetBuildInfoCameraBuild());
  return 0;
}

int CNVMParserV1::ColourFrom(Block block, uint16_t* first, uint16_t* second, uint16_t* third,
                             uint16_t* fourth) {
  // Everything is checked before the first write, so on failure the caller's four words are
  // untouched. The words do not lie in argument order: they are at bytes 4, 8, 2 and 6. A stored
  // 2048 becomes 0x4000, or 1.0, and a stored value must be below 8192 to fit after the shift.
  if (block.empty() || first == nullptr || second == nullptr || third == nullptr ||
      fourth == nullptr) {
    return 1;
  }
  *first = static_cast<uint16_t>(block.U16(kColourFirst) << kColourShift);
  *second = static_cast<uint16_t>(block.U16(kColourSecond) << kColourShift);
  *third = static_cast<uint16_t>(block.U16(kColourThird) << kColourShift);
  *fourth = static_cast<uint16_t>(block.U16(kColourFourth) << kColourShift);
  return 0;
}

int CNVMParserV1::GetABSColorCal(uint16_t* first, uint16_t* second, uint16_t* third,
                                 uint16_t* fourth) {
  // Colour and focus are overridden separately: with only bit 0 set, the colours come from the
  // override block while GetAFLimits still reads the module's own block.
  const bool overridden = (pOverrideColorAFCal.U8(0) & kOverrideColour) != 0;
  return ColourFrom(overridden ? pOverrideColorAFCal : pColorAFCal, first, second, third, fourth);
}

// The sum is cut to 16 bits, which makes signed storage work: -24 is stored as 0xFFE8, and with an
// offset of 1024 the sum 0x103E8 becomes 1000.
int CNVMParserV1::FocusLimitsFrom(Block block, uint16_t offset, uint16_t* infinity,
                                  uint16_t* macro) {
  if (block.empty() || infinity == nullptr || macro == nullptr) {
    return 1;
  }
  *infinity = static_cast<uint16_t>(block.U16(kFocusInfinity) + offset);
  *macro = static_cast<uint16_t>(block.U16(kFocusMacro) + offset);
  return 0;
}

uint16_t CNVMParserV1::FocusOffset() {
  return FocusOffsetProject(GetBuildInfoCameraProject()) ? kFocusMiddle : 0;
}

int CNVMParserV1::GetAFLimits(uint16_t* infinity, uint16_t* macro) {
  const uint16_t offset = FocusOffset();
  const bool overridden = (pOverrideColorAFCal.U8(0) & kOverrideFocus) != 0;
  const int result =
      FocusLimitsFrom(overridden ? pOverrideColorAFCal : pColorAFCal, offset, infinity, macro);
  // The limits are printed only after success, because a failed call may have had a null pointer.
  if (result == 0 && overridden) {
    vrm::CLogger::Print("override af limits %4x %4x\n", *infinity, *macro);
  }
  return result;
}

int CNVMParserV1::PeakLimitsFrom(Block block, uint16_t* infinity, uint16_t* macro) {
  if (block.empty() || infinity == nullptr || macro == nullptr) {
    return 1;
  }
  const uint32_t project = GetBuildInfoCameraProject();
  // Project 26 has peak limits too, but stored without the offset. A project with none gets both
  // set to 0 along with the result 1, whereas the check above returns 1 and writes nothing.
  if (!FocusOffsetProject(project) && project != 26) {
    *infinity = 0;
    *macro = 0;
    return 1;
  }
  const uint16_t offset = project == 26 ? 0 : kFocusMiddle;
  *infinity = static_cast<uint16_t>(block.U16(kPeakInfinity) + offset);
  *macro = static_cast<uint16_t>(block.U16(kPeakMacro) + offset);
  return 0;
}

int CNVMParserV1::GetAFPeakLimits(uint16_t* infinity, uint16_t* macro) {
  // The override block is not consulted: its 14 bytes end before the peak words at 16 and 18.
  return PeakLimitsFrom(pColorAFCal, infinity, macro);
}

int CNVMParserV1::GetDualColorReCalData(sDualColorReCalData* out) {
  if (out == nullptr) {
    return 1;
  }
  // This layout has no such block, so the caller gets a zeroed record and the result 0.
  std::memset(out, 0, sizeof(*out));
  return 0;
}

int CNVMParserV1::GetLSC(uint8_t* table, uint32_t tableSize) {
  if (pColorShading.empty() || table == nullptr || tableSize < kShadingTableBytes) {
    return 0;
  }
  // The table is copied before the checksum is looked at, so a result of 0 can mean that nothing
  // was copied, that there is no checksum, or that it did not match. In the last two cases `table`
  // has been overwritten.
  std::memcpy(table, pColorShading.At(kShadingTable, kShadingTableBytes), kShadingTableBytes);
  if ((pColorShading.U8(0) & kShadingHasCrc) == 0) {
    return 0;
  }
  // The sum runs over bytes 2 to 663, 662 in all: it takes in the two bytes ahead of the table but
  // not the flag byte or the checksum itself.
  const uint8_t crc =
      ComputeCRC8(pColorShading.At(kShadingCrcFrom, kShadingBytes - kShadingCrcFrom),
                  kShadingBytes - kShadingCrcFrom, kCalibrationPolynomial);
  return crc == pColorShading.U8(kShadingCrc) ? 1 : 0;
}

// Both pointers lead into the image and carry no length, so they must not be used after the image
// is freed.
const uint8_t* CNVMParserV1::GetFocusPixelGainMap() { return pFPCGainTable.data(); }
const uint8_t* CNVMParserV1::GetFocusPixelXtalk() { return pFPCXTalkMap.data(); }
uint16_t CNVMParserV1::GetFocusPixelXtalkAddress() { return header_.U16(header::kFPCXTalkMap); }

int CNVMParserV1::GetDistortionCalData(sDistortionCalData* out) {
  if (out == nullptr) {
    return 1;
  }
  // The stored record has another type, so its first sizeof(*out) bytes must keep the layout of
  // the public one. There is no test for the block: without one, the caller gets zeros and the
  // result 0.
  std::memcpy(static_cast<void*>(out), &distCalData_, sizeof(*out));
  return 0;
}

int CNVMParserV1::GetExtBaseCalData(sExtBaseCalData* out) {
  if (out == nullptr || pExtCal.empty()) {
    return 1;
  }
  std::memcpy(static_cast<void*>(out), &extBaseCalData_, sizeof(*out));
  return 0;
}

int CNVMParserV1::GetFPDCCoeffs(uint32_t* revision, uCIspFPDCCoeff* coeffs, uint32_t* valid) {
  if (revision != nullptr) {
    *revision = 0;
  }
  if (valid != nullptr) {
    *valid = 0;
  }
  if (coeffs != nullptr) {
    std::memset(static_cast<void*>(coeffs), 0, sizeof(*coeffs));
  }
  // Whatever outputs were given have been cleared by now. The result is 0 only when all three
  // were, and `valid` at 0 then tells the caller that there are no coefficients.
  return revision != nullptr && coeffs != nullptr && valid != nullptr ? 0 : 1;
}

uint8_t CNVMParserV1::ComputeCRC8(const uint8_t* data, size_t length, uint8_t polynomial) {
  if (data == nullptr) {
    return 0;
  }
  return CImageSensor::ComputeCRC8(data, static_cast<uint32_t>(length), polynomial);
}

bool CNVMParserV1::WideProject() {
  const uint32_t project = GetBuildInfoCameraProject();
  return project == 23 || project == 25 || project == 35;
}

}  // namespace irisk
