#include "irisk/drivers/nvm/CNVMParserBuildInfoV2.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "irisk/drivers/nvm/CNVMParserBuildInfo.h"
#include "irisk/records/distortion_arrangements.h"
#include "vrm/log/CLogger.h"

namespace irisk {

namespace {

// The "V2" order, one byte per field.
constexpr uint32_t kProjectAt = 2;
constexpr uint32_t kVersionAt = 3;
constexpr uint32_t kPlantAt = 4;  // in bits 7..3
constexpr uint32_t kBuildAt = 5;
constexpr uint32_t kConfigAt = 6;
constexpr uint32_t kPPPYWWAt = 7;   // 4 bytes, big-endian
constexpr uint32_t kDSSSSAt = 11;   // 3 bytes
constexpr uint32_t kEEEERXAt = 14;  // 4 bytes
constexpr uint32_t kIrcfAt = 18;
constexpr uint32_t kSubstrateAt = 19;
constexpr uint32_t kSensorAt = 20;
constexpr uint32_t kActuatorAt = 21;  // in bits 7..5
constexpr uint32_t kLensAt = 22;      // in bits 7..5
constexpr uint32_t kDriverAt = 23;
constexpr uint32_t kTorviSensorAt = 24;
constexpr uint32_t kApsAt = 25;
constexpr uint32_t kFlexAt = 26;
constexpr uint32_t kStiffenerAt = 27;

}  // namespace

vrm::CObject* CNVMParserBuildInfoV2::Create(const char* name, vrm::CObject* parent,
                                            const void* data, uint32_t size) {
  vrm::CObject* parser = NVMSectionCreate<CNVMParserBuildInfoV2>(name, parent, data, size);
  if (parser != nullptr) {
    vrm::CLogger::Print("%s pBuildInfo = %p version = 0x%x\n", "CNVMParserBuildInfoV2", data,
                        unsigned{*static_cast<const uint8_t*>(data)});
  }
  return parser;
}

void CNVMParserBuildInfoV2::Info() const {
  InfoPrint("\n");
  if (pSectionData == nullptr) {
    return;
  }
  const base::ByteView s = Section();
  InfoPrint("  pBuildInfo          %p / %3d\n", static_cast<const void*>(pSectionData),
            int{s.U8(0)});
  InfoPrint("    Camera Project                         0x%02X\n", unsigned{s.U8(kProjectAt)});
  InfoPrint("    Camera Version                         0x%02X\n", unsigned{s.U8(kVersionAt)});
  InfoPrint("    Camera Build                           0x%02X\n", unsigned{s.U8(kBuildAt)});
  InfoPrint("    Camera Config                          0x%02X\n", unsigned{s.U8(kConfigAt)});
  // A diagnostic view of the stabiliser's sensor: the top three bits only.
  InfoPrint("    Torvi Sensor                          0x%02X\n",
            static_cast<unsigned>(s.U8(kTorviSensorAt) >> 5));
}

uint16_t CNVMParserBuildInfoV2::GetBuildInfoCameraProject() { return section.U8(kProjectAt); }
uint8_t CNVMParserBuildInfoV2::GetBuildInfoProjectVersion() { return section.U8(kVersionAt); }
uint8_t CNVMParserBuildInfoV2::GetBuildInfoIntegratorPlantCode() {
  return static_cast<uint8_t>(section.U8(kPlantAt) >> 3);
}
uint8_t CNVMParserBuildInfoV2::GetBuildInfoCameraBuild() { return section.U8(kBuildAt); }
uint8_t CNVMParserBuildInfoV2::GetBuildInfoConfigNumber() { return section.U8(kConfigAt); }
uint8_t CNVMParserBuildInfoV2::GetBuildInfoIRCF() { return section.U8(kIrcfAt); }
uint8_t CNVMParserBuildInfoV2::GetBuildInfoSubstrate() { return section.U8(kSubstrateAt); }
uint8_t CNVMParserBuildInfoV2::GetBuildInfoSensor() { return section.U8(kSensorAt); }
uint8_t CNVMParserBuildInfoV2::GetBuildInfoActuator() {
  return static_cast<uint8_t>(section.U8(kActuatorAt) >> 5);
}
uint8_t CNVMParserBuildInfoV2::GetBuildInfoLens() {
  return static_cast<uint8_t>(section.U8(kLensAt) >> 5);
}
uint8_t CNVMParserBuildInfoV2::GetBuildInfoDriver() { return section.U8(kDriverAt); }
uint8_t CNVMParserBuildInfoV2::GetBuildInfoTorviSensor() { return section.U8(kTorviSensorAt); }
uint8_t CNVMParserBuildInfoV2::GetBuildInfoAPS() { return section.U8(kApsAt); }
uint8_t CNVMParserBuildInfoV2::GetBuildInfoFlex() { return section.U8(kFlexAt); }
uint8_t CNVMParserBuildInfoV2::GetBuildInfoStiffener() { return section.U8(kStiffenerAt); }
uint32_t CNVMParserBuildInfoV2::GetBuildInfoPPPYWW() { return section.BigEndian(kPPPYWWAt, 4); }
uint32_t CNVMParserBuildInfoV2::GetBuildInfoDSSSS() { return section.BigEndian(kDSSSSAt, 3); }
uint32_t CNVMParserBuildInfoV2::GetBuildInfoEEEERX() { return section.BigEndian(kEEEERXAt, 4); }

// ---- The header-variant-2 build information in the common layout ----

using Layout = sBuildInfoLayout;

const Layout CNVMParserBuildInfo_H2V1::kLayout = {
    .className = "CNVMParserBuildInfo_H2V1",
    .hackName = "BuildInfo_H2V1",
    .serialCheck = false,
    .showsTorviSensor = true,
};

const Layout CNVMParserBuildInfo_H2V2::kLayout = {
    .className = "CNVMParserBuildInfo_H2V2",
    .hackName = "BuildInfo_H2V2",
    .serialCheck = false,
    .showsTorviSensor = true,
};

/// Valid only with the serial that the whole-image parser already reports.
const Layout CNVMParserBuildInfo_H4_Kq9xBase::kLayout = {
    .className = "CNVMParserBuildInfo_H4_Kq9xBase",
    .hackName = "BuildInfo_H4_Kq9xBase",
    .createdFormat = "%s pBuildInfo = %p version = Kq9xBase\n",
    .lens = Layout::eLensThreeBitsOnWI,
    .driver = Layout::eDriverThreeOnWIZeroOnMR,
    .showsTorviSensor = true,
};

// ---- Multi-module sections ----

const sMultiBuildInfoLayout CNVMParserDualBuildInfoV1::kLayout = {"CNVMParserDualBuildInfoV1", true,
                                                                  8, 25};
const sMultiBuildInfoLayout CNVMParserMultiBuildInfo_H2V1::kLayout = {
    "CNVMParserMultiBuildInfo_H2V1", false, 9, 37};
const sMultiBuildInfoLayout CNVMParserMultiBuildInfo_H2V2::kLayout = {
    "CNVMParserMultiBuildInfo_H2V2", false, 9, 26};
const sMultiBuildInfoLayout CNVMParserMultiBuildInfo_H2V3::kLayout = {
    "CNVMParserMultiBuildInfo_H2V3", false, 9, 48};
const sMultiBuildInfoLayout CNVMParserMultiBuildInfo_H2V4::kLayout = {
    "CNVMParserMultiBuildInfo_H2V4", false, 9, 15};

vrm::CObject* CNVMParserMultiBuildInfoLayout::Make(const char* name, vrm::CObject* parent,
                                                   const void* data, uint32_t size,
                                                   const sMultiBuildInfoLayout& layout) {
  const uint32_t needed = uint32_t{std::max(layout.configAt, layout.postureAt)} + 1;
  if (data == nullptr || size < needed) {
    return nullptr;
  }
  auto* parser =
      new (std::nothrow) CNVMParserMultiBuildInfoLayout(name, parent, data, size, layout);
  if (parser != nullptr) {
    vrm::CLogger::Print(layout.dual ? "%s pDualBuildInfo = %p version = 0x%x\n"
                                    : "%s pMultiBuildInfo = %p version = 0x%x\n",
                        layout.className, data, unsigned{*static_cast<const uint8_t*>(data)});
  }
  return parser;
}

void CNVMParserMultiBuildInfoLayout::Info() const {
  InfoPrint("\n");
  const int revision = pSectionData != nullptr ? int{section.U8(0)} : -1;
  InfoPrint(layout_.dual ? "  pDualBuildInfo      %p / %3d\n" : "  pMultiBuildInfo      %p / %3d\n",
            static_cast<const void*>(pSectionData), revision);
  if (pSectionData != nullptr) {
    InfoPrint(layout_.dual ? "    Dual Camera Config                          0x%02X\n"
                           : "    Multi Camera Config                          0x%02X\n",
              unsigned{section.U8(layout_.configAt)});
  }
}

int CNVMParserMultiBuildInfoLayout::ParseDistCalData(sDistortionCalData* cal) {
  if (cal == nullptr || pSectionData == nullptr) {
    return 0;
  }
  // Both arrangements of the record keep the posture in the same byte.
  const uint8_t posture = section.U8(layout_.postureAt);
  std::memcpy(
      reinterpret_cast<uint8_t*>(cal) + offsetof(sDistortionCalDataC303, calibrationPosture),
      &posture, 1);
  return 0;
}

uint8_t CNVMParserMultiBuildInfoLayout::GetMultiBuildInfoConfigNumber() {
  return section.U8(layout_.configAt);
}

}  // namespace irisk
