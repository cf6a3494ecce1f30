#include "irisk/drivers/nvm/CNVMParserBuildInfo.h"

#include <cstring>

#include "irisk/drivers/nvm/CNVMParserBase.h"
#include "irisk/records/distortion_records.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"

namespace irisk {
namespace {

// Where the common layout keeps its fields.
constexpr uint32_t kProjectAt = 2;
constexpr uint32_t kProjectVersionAt = 4;
constexpr uint32_t kPlantAt = 5;
constexpr uint32_t kBuildAt = 6;
constexpr uint32_t kConfigAt = 7;
constexpr uint32_t kIrcfAt = 20;
constexpr uint32_t kSubstrateAt = 22;
constexpr uint32_t kSensorAt = 24;
constexpr uint32_t kActuatorAt = 26;
constexpr uint32_t kLensAt = 28;
constexpr uint32_t kDriverAt = 30;
constexpr uint32_t kTorviSensorAt = 32;
constexpr uint32_t kApsAt = 34;
/// Info's Torvi sensor: the high three bits of the byte before the code.
constexpr uint32_t kShownTorviSensorAt = 31;
constexpr uint8_t kNibble = 4;
constexpr uint8_t kThreeBits = 5;

// The modules that the part-code fixes name.
constexpr uint16_t kProjectWI = 0x31;
constexpr uint16_t kProjectMR = 0x3D;
constexpr uint8_t kWIDriver = 3;
/// One integrator wrote project version 16 (not 33, 'X') into the sections of one build.
constexpr uint16_t kProjectBR = 0x3E;
constexpr uint8_t kBuildC5 = 0x50;
constexpr uint8_t kWrongVersion = 16;
constexpr uint8_t kRightVersion = 33;

constexpr uint32_t kSerialBytes[3] = {4, 3, 4};

}  // namespace

using Layout = sBuildInfoLayout;

const Layout CNVMParserBuildInfo_H2V3::kLayout = {
    .className = "CNVMParserBuildInfo_H2V3",
    .hackName = "BuildInfo_H2V3",
    .serialCheck = false,
    .showsTorviSensor = true,
};

const Layout CNVMParserBuildInfo_WI_V21::kLayout = {
    .className = "CNVMParserBuildInfo_WI_V21",
    .hackName = "BuildInfo_WI_V21",
    .lens = Layout::eLensHighThreeBits,
    .driver = Layout::eDriverThreeOnWI,
    .partsAbsent = true,
};

const Layout CNVMParserBuildInfo_WI_V26::kLayout = {
    .className = "CNVMParserBuildInfo_WI_V26",
    .hackName = "BuildInfo_WI_V26",
    .lens = Layout::eLensHighThreeBits,
    .driver = Layout::eDriverThreeOnWI,
    .partsAbsent = true,
};

const Layout CNVMParserBuildInfo_PA_V1::kLayout = {
    .className = "CNVMParserBuildInfo_PA_V1",
    .hackName = "BuildInfo_PA_V1",
    .createdFormat = "%s pBuildInfo = %p version = Kq9xBase\n",
    .minimumSize = 54,  // its serial follows the part codes
    .driver = Layout::eDriverThreeOnWIZeroOnMR,
    .serialAt = {43, 47, 50},
    .showsTorviSensor = true,
    .projectVersionFix = true,
};

const Layout CNVMParserBuildInfo_H4_Format3::kLayout = {
    .className = "CNVMParserBuildInfo_H4_Format3",
    .hackName = "BuildInfo_H4_Format3",
    .lens = Layout::eLensHighThreeBits,
    .driver = Layout::eDriverThreeOnWI,
    .partsAbsent = true,
    .flexAt = 32,
    .stiffenerAt = 34,
    .stiffenerShift = 3,
};

const Layout CNVMParserBuildInfo_H4_Format2::kLayout = {
    .className = "CNVMParserBuildInfo_H4_Format2",
    .hackName = "BuildInfo_H4_Format2",
    .createdFormat = "%s pBuildInfo = %p version = Format2\n",
    .lens = Layout::eLensThreeBitsOnWI,
    .showsTorviSensor = true,
};

CNVMParserBuildInfoLayout::CNVMParserBuildInfoLayout(const char* name, vrm::CObject* owner,
                                                     const void* data, uint32_t size,
                                                     const sBuildInfoLayout& layout)
    : CNVMParserBuildInfoBase(name, owner, data, size),
      // The owner is the whole-image parser that made this one through the registry.
      owner_(static_cast<CNVMParserBase*>(owner)),
      layout_(layout) {}

bool CNVMParserBuildInfoLayout::Fits(const void* data, uint32_t size,
                                     const sBuildInfoLayout& layout) {
  return data != nullptr && size >= layout.minimumSize;
}

void CNVMParserBuildInfoLayout::Created() {
  vrm::CLogger::Print(layout_.createdFormat, layout_.className,
                      static_cast<const void*>(pSectionData), unsigned{Section().U8(0)});
  if (!layout_.serialCheck || owner_ == nullptr || owner_->GetBuildInfoCameraProject() == 0 ||
      Valid() != 0) {
    return;
  }
  VRM_ERROR("inval %#08x%06x%08x != %#08x%06x%08x (BldInf)", GetBuildInfoPPPYWW(),
            GetBuildInfoDSSSS(), GetBuildInfoEEEERX(), owner_->GetBuildInfoPPPYWW(),
            owner_->GetBuildInfoDSSSS(), owner_->GetBuildInfoEEEERX());
}

int CNVMParserBuildInfoLayout::Valid() {
  if (!layout_.serialCheck) {
    return 1;
  }
  if (owner_ == nullptr) {
    return 0;
  }
  return GetBuildInfoPPPYWW() == owner_->GetBuildInfoPPPYWW() &&
                 GetBuildInfoDSSSS() == owner_->GetBuildInfoDSSSS() &&
                 GetBuildInfoEEEERX() == owner_->GetBuildInfoEEEERX()
             ? 1
             : 0;
}

void CNVMParserBuildInfoLayout::Info() const {
  InfoPrint("\n");
  if (pSectionData == nullptr) {
    return;
  }
  const base::ByteView section = Section();
  InfoPrint("  pBuildInfo          %p / %3d\n", static_cast<const void*>(pSectionData),
            int{section.U8(0)});
  InfoPrint("    Camera Project                         0x%02X\n",
            unsigned{section.U16(kProjectAt)});
  InfoPrint("    Camera Version                         0x%02X\n",
            unsigned{section.U8(kProjectVersionAt)});
  InfoPrint("    Camera Build                           0x%02X\n", unsigned{section.U8(kBuildAt)});
  InfoPrint("    Camera Config                          0x%02X\n", unsigned{section.U8(kConfigAt)});
  if (layout_.showsTorviSensor) {
    InfoPrint("    Torvi Sensor                          0x%02X\n",
              static_cast<unsigned>(section.U8(kShownTorviSensorAt) >> kThreeBits));
  }
}

uint8_t CNVMParserBuildInfoLayout::PartCode(uint32_t at, uint8_t shift) const {
  return static_cast<uint8_t>(Section().U8(at) >> shift);
}

uint16_t CNVMParserBuildInfoLayout::GetBuildInfoCameraProject() {
  return Section().U16(kProjectAt);
}

uint8_t CNVMParserBuildInfoLayout::GetBuildInfoProjectVersion() {
  if (layout_.projectVersionFix && GetBuildInfoCameraProject() == kProjectBR &&
      GetBuildInfoCameraBuild() == kBuildC5 && Section().U8(kProjectVersionAt) == kWrongVersion) {
    // The section lives in the caller's writable image; the fix stays for later readers.
    const_cast<uint8_t*>(pSectionData)[kProjectVersionAt] = kRightVersion;
  }
  return Section().U8(kProjectVersionAt);
}

uint8_t CNVMParserBuildInfoLayout::GetBuildInfoIntegratorPlantCode() {
  return PartCode(kPlantAt, 3);
}

uint8_t CNVMParserBuildInfoLayout::GetBuildInfoCameraBuild() { return Section().U8(kBuildAt); }

uint8_t CNVMParserBuildInfoLayout::GetBuildInfoConfigNumber() { return Section().U8(kConfigAt); }

uint8_t CNVMParserBuildInfoLayout::GetBuildInfoIRCF() { return PartCode(kIrcfAt, kNibble); }

uint8_t CNVMParserBuildInfoLayout::GetBuildInfoSubstrate() {
  return layout_.partsAbsent ? 0 : PartCode(kSubstrateAt, kNibble);
}

uint8_t CNVMParserBuildInfoLayout::GetBuildInfoSensor() { return PartCode(kSensorAt, kNibble); }

uint8_t CNVMParserBuildInfoLayout::GetBuildInfoActuator() { return PartCode(kActuatorAt, kNibble); }

uint8_t CNVMParserBuildInfoLayout::GetBuildInfoLens() {
  switch (layout_.lens) {
    case sBuildInfoLayout::eLensHighThreeBits:
      return PartCode(kLensAt, kThreeBits);
    case sBuildInfoLayout::eLensThreeBitsOnWI:
      return PartCode(kLensAt, GetBuildInfoCameraProject() == kProjectWI ? kThreeBits : kNibble);
    case sBuildInfoLayout::eLensHighNibble:
    default:
      return PartCode(kLensAt, kNibble);
  }
}

uint8_t CNVMParserBuildInfoLayout::GetBuildInfoDriver() {
  const uint16_t project = GetBuildInfoCameraProject();
  if (layout_.driver != sBuildInfoLayout::eDriverHighNibble && project == kProjectWI) {
    vrm::CLogger::Print("%s:: Hack WI to report buildInfo_Driver 3\n", layout_.hackName);
    return kWIDriver;
  }
  if (layout_.driver == sBuildInfoLayout::eDriverThreeOnWIZeroOnMR && project == kProjectMR) {
    if (Section().U8(kDriverAt - 1) != 0 || Section().U8(kDriverAt) != 0) {
      vrm::CLogger::Print("%s:: Hack MR to report buildInfo_Driver 0\n", layout_.hackName);
    }
    return 0;
  }
  return PartCode(kDriverAt, kNibble);
}

uint8_t CNVMParserBuildInfoLayout::GetBuildInfoTorviSensor() {
  return layout_.partsAbsent ? 0 : PartCode(kTorviSensorAt, kNibble);
}

uint8_t CNVMParserBuildInfoLayout::GetBuildInfoAPS() {
  return layout_.partsAbsent ? 0 : PartCode(kApsAt, kNibble);
}

uint8_t CNVMParserBuildInfoLayout::GetBuildInfoFlex() {
  return PartCode(layout_.flexAt, layout_.flexShift);
}

uint8_t CNVMParserBuildInfoLayout::GetBuildInfoStiffener() {
  return PartCode(layout_.stiffenerAt, layout_.stiffenerShift);
}

uint32_t CNVMParserBuildInfoLayout::GetBuildInfoPPPYWW() {
  return Section().BigEndian(layout_.serialAt[0], kSerialBytes[0]);
}

uint32_t CNVMParserBuildInfoLayout::GetBuildInfoDSSSS() {
  return Section().BigEndian(layout_.serialAt[1], kSerialBytes[1]);
}

uint32_t CNVMParserBuildInfoLayout::GetBuildInfoEEEERX() {
  return Section().BigEndian(layout_.serialAt[2], kSerialBytes[2]);
}

namespace {

constexpr uint32_t kPairConfigAt = 9;
constexpr uint32_t kPostureAt = 48;
constexpr uint32_t kMultiBuildSize = kPostureAt + 1;
/// Where the distortion record keeps the posture byte.
constexpr size_t kRecordPostureAt = 0x6CC;
static_assert(kRecordPostureAt < sizeof(sDistortionCalData));

}  // namespace

vrm::CObject* CNVMParserMultiBuildInfo_H4_Kq9xBase::Create(const char* name, vrm::CObject* owner,
                                                           const void* data, uint32_t size) {
  if (data == nullptr || size < kMultiBuildSize) {
    return nullptr;
  }
  auto* parser = new CNVMParserMultiBuildInfo_H4_Kq9xBase(name, owner, data, size);
  vrm::CLogger::Print("%s pMultiBuildInfo = %p version = 0x%x\n",
                      "CNVMParserMultiBuildInfo_H4_Kq9xBase", data,
                      unsigned{*static_cast<const uint8_t*>(data)});
  return parser;
}

void CNVMParserMultiBuildInfo_H4_Kq9xBase::Info() const {
  if (pSectionData == nullptr) {
    return;
  }
  InfoPrint("  pMultiBuildInfo      %p / %3d\n", static_cast<const void*>(pSectionData),
            int{Section().U8(0)});
  InfoPrint("    Multi Camera Config                          0x%02X\n",
            unsigned{Section().U8(kPairConfigAt)});
}

int CNVMParserMultiBuildInfo_H4_Kq9xBase::ParseDistCalData(sDistortionCalData* cal) {
  if (cal == nullptr || pSectionData == nullptr) {
    return 0;
  }
  reinterpret_cast<uint8_t*>(cal)[kRecordPostureAt] = Section().U8(kPostureAt);
  return 0;
}

uint8_t CNVMParserMultiBuildInfo_H4_Kq9xBase::GetMultiBuildInfoConfigNumber() {
  return Section().U8(kPairConfigAt);
}

}  // namespace irisk
