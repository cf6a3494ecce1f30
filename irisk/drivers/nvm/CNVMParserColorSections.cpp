#include "irisk/drivers/nvm/CNVMParserColorSections.h"

#include <cstring>

#include "irisk/drivers/nvm/CNVMParserBase.h"
#include "irisk/drivers/nvm/CNVMParserDualCamera.h"
#include "irisk/drivers/nvm/calibration_floats.h"
#include "irisk/records/dual_colour_recal.h"
#include "vrm/log/CLogger.h"

namespace irisk {

namespace {

/// The stored re-calibration factors are in 2^-11 units, the record's in 2.14.
constexpr unsigned kRatioShift = 3;
constexpr uint8_t kOverrideDisabled = 0x01;

constexpr uint32_t kReCalRGAt = 2;
constexpr uint32_t kReCalBGAt = 4;

constexpr uint32_t kShadingCrcAt = 1;
constexpr uint32_t kShadingDimsAt = 2;
constexpr uint32_t kShadingTableAt = 4;
constexpr uint8_t kShadingCrcPresent = 0x03;
constexpr uint8_t kCrcPolynomial = 0xEA;
/// The bytes after the grid that one module build's CRC also covers.
constexpr uint32_t kLongCrcExtra = 640;

void PrintNamed(const char* format, const char* className, const void* data) {
  vrm::CLogger::Print(format, className, data, unsigned{*static_cast<const uint8_t*>(data)});
}

}  // namespace

// ---- Override ----

CNVMParserOverrideCalOlder::CNVMParserOverrideCalOlder(const char* name, vrm::CObject* parent,
                                                       const void* data, uint32_t size,
                                                       const char* className, unsigned versionShift)
    : CNVMParserOverrideCalBase(name, parent, data, size) {
  vrm::CLogger::Print("%s pOverrideCal = %p version = 0x%x\n", className, data,
                      unsigned{section.U8(0)} >> versionShift);
}

void CNVMParserOverrideCalOlder::Info() const {
  InfoPrint("\n");
  InfoPrint("  pOverrideCal         %p / %3d\n", static_cast<const void*>(pSectionData),
            pSectionData != nullptr ? int{section.U8(0)} : -1);
}

int CNVMParserOverrideCalOlder::GetColorCalOverride(uint16_t* a, uint16_t* b, uint16_t* c,
                                                    uint16_t* d) {
  if (pSectionData == nullptr || (section.U8(0) & kOverrideDisabled) != 0) {
    return 0;
  }
  NVMColourRatios(section, a, b, c, d);
  vrm::CLogger::Print("%s line %d Overriding color cal\n", "GetColorCalOverride", __LINE__);
  return 1;
}

CNVMParserOverrideCal_H2V1::CNVMParserOverrideCal_H2V1(const char* name, vrm::CObject* parent,
                                                       const void* data, uint32_t size)
    : CNVMParserOverrideCalOlder(name, parent, data, size, "CNVMParserOverrideCal_H2V1") {}

vrm::CObject* CNVMParserOverrideCal_H2V1::Create(const char* name, vrm::CObject* parent,
                                                 const void* data, uint32_t size) {
  return NVMSectionCreate<CNVMParserOverrideCal_H2V1>(name, parent, data, size);
}

CNVMParserOverrideCalV2::CNVMParserOverrideCalV2(const char* name, vrm::CObject* parent,
                                                 const void* data, uint32_t size)
    : CNVMParserOverrideCalOlder(name, parent, data, size, "CNVMParserOverrideCalV2") {}

vrm::CObject* CNVMParserOverrideCalV2::Create(const char* name, vrm::CObject* parent,
                                              const void* data, uint32_t size) {
  return NVMSectionCreate<CNVMParserOverrideCalV2>(name, parent, data, size);
}

// ---- Dual-camera colour re-calibration ----

CNVMParserColorReCalOlder::CNVMParserColorReCalOlder(const char* name, vrm::CObject* parent,
                                                     const void* data, uint32_t size,
                                                     const char* className, uint8_t ratioAt)
    : CNVMParserColorReCalBase(name, parent, data, size), ratioAt_(ratioAt) {
  PrintNamed("%s pDualColorReCal = %p version = 0x%x\n", className, data);
}

int CNVMParserColorReCalOlder::GetDualColorReCalData(sDualColorReCalData* cal) {
  if (cal == nullptr) {
    return 1;
  }
  cal->mode = 1;
  cal->D50_R_G = static_cast<uint16_t>(section.U16(kReCalRGAt) << kRatioShift);
  cal->D50_B_G = static_cast<uint16_t>(section.U16(kReCalBGAt) << kRatioShift);
  cal->A_R_G = 0;
  cal->A_B_G = 0;
  cal->D50_AE_ratio = LoadFloat16(section, ratioAt_);
  cal->A_AE_ratio = 0.0f;
  return 0;
}

void CNVMParserColorReCalOlder::Info() const {
  InfoPrint("\n");
  InfoPrint("  pDualColorReCal     %p / %3d\n", static_cast<const void*>(pSectionData),
            pSectionData != nullptr ? int{section.U8(0)} : -1);
  if (pSectionData == nullptr) {
    return;
  }
  constexpr float kStoredScale = 1.0f / 2048.0f;
  InfoPrint("\n");
  InfoPrint("    Dual Color ReCal Data\n");
  InfoPrint("        Revision      %d\n", int{section.U8(0)});
  InfoPrint("        Mode          %d\n", 1);
  InfoPrint("        D50_R_G       %f\n",
            static_cast<double>(static_cast<float>(section.U16(kReCalRGAt)) * kStoredScale));
  InfoPrint("        D50_B_G       %f\n",
            static_cast<double>(static_cast<float>(section.U16(kReCalBGAt)) * kStoredScale));
  InfoPrint("        D50_AE_ratio  %f\n", static_cast<double>(LoadFloat16(section, ratioAt_)));
}

CNVMParserColorReCal_H2V1::CNVMParserColorReCal_H2V1(const char* name, vrm::CObject* parent,
                                                     const void* data, uint32_t size)
    : CNVMParserColorReCalOlder(name, parent, data, size, "CNVMParserColorReCal_H2V1", 10) {}

vrm::CObject* CNVMParserColorReCal_H2V1::Create(const char* name, vrm::CObject* parent,
                                                const void* data, uint32_t size) {
  return NVMSectionCreate<CNVMParserColorReCal_H2V1>(name, parent, data, size);
}

CNVMParserColorReCalV3::CNVMParserColorReCalV3(const char* name, vrm::CObject* parent,
                                               const void* data, uint32_t size)
    : CNVMParserColorReCalOlder(name, parent, data, size, "CNVMParserColorReCalV3", 6) {}

vrm::CObject* CNVMParserColorReCalV3::Create(const char* name, vrm::CObject* parent,
                                             const void* data, uint32_t size) {
  return NVMSectionCreate<CNVMParserColorReCalV3>(name, parent, data, size);
}

// ---- Lens shading ----

const sColorShadingRules CNVMParserColorShading_H2V1::kRules = {
    "CNVMParserColorShading_H2V1", "%s pColorShading = %p version = 0x%x\n", 660, true, false};
const sColorShadingRules CNVMParserColorShading_H2V2::kRules = {
    "CNVMParserColorShading_H2V2", "%s pColorShading = %p version = 0x%x\n", 0, true, false};
const sColorShadingRules CNVMParserColorShading_H2V3::kRules = {
    "CNVMParserColorShading_H2V3", "%s pColorShading = %p version = 0x%x\n", 0, true, true};
const sColorShadingRules CNVMParserColorShadingV1::kRules = {
    "CNVMParserColorShadingV1", "%s pColorShading = %p version = 0x%x\n", 660, false, false};
const sColorShadingRules CNVMParserColorShadingV2::kRules = {
    "CNVMParserColorShadingV2", "CNVMParserColorShadingV2::%s pColorShading = %p version = 0x%x\n",
    884, false, false};

CNVMParserColorShadingOlder::CNVMParserColorShadingOlder(const char* name, vrm::CObject* parent,
                                                         const void* data, uint32_t size,
                                                         const sColorShadingRules& rules)
    : CNVMParserColorShadingBase(name, parent, data, size),
      nvm_(static_cast<CNVMParserBase*>(parent)),
      rules_(rules) {
  PrintNamed(rules.createdFormat, rules.className, data);
}

void CNVMParserColorShadingOlder::Info() const {
  InfoPrint("\n");
  InfoPrint("  pColorShading       %p / %3d\n", static_cast<const void*>(pSectionData),
            pSectionData != nullptr ? int{section.U8(0)} : -1);
}

uint32_t CNVMParserColorShadingOlder::TableBytes() const {
  if (rules_.fixedTable != 0) {
    return rules_.fixedTable;
  }
  return uint32_t{section.U8(kShadingDimsAt)} * section.U8(kShadingDimsAt + 1) * 4;
}

int CNVMParserColorShadingOlder::GetLSC(uint8_t* table, uint32_t tableSize) {
  const uint32_t n = TableBytes();
  const uint8_t* grid = section.At(kShadingTableAt, n);
  // A grid that the section does not hold, or that would overrun the caller's buffer, is not
  // copied: its size comes from the module's memory.
  if (table == nullptr || grid == nullptr || n > tableSize) {
    return 0;
  }
  std::memcpy(table, grid, n);
  const uint8_t first = section.U8(0);
  if ((first & kShadingCrcPresent) == 0) {
    return 0;
  }
  uint32_t span = n + 2;
  if (rules_.longCrcFor53Build80 && nvm_ != nullptr && nvm_->GetBuildInfoCameraProject() == 53 &&
      nvm_->GetBuildInfoCameraBuild() == 80) {
    span = n + 2 + kLongCrcExtra;
  }
  const uint8_t* covered = section.At(kShadingDimsAt, span);
  if (covered == nullptr) {
    return 0;  // a CRC that the section cannot hold cannot match
  }
  const uint8_t crc = CNVMParserDualCamera::ComputeCRC8(covered, span, kCrcPolynomial);
  return crc == section.U8(kShadingCrcAt) ? 1 : 0;
}

int CNVMParserColorShadingOlder::GetLSCRevision(uint8_t* revision) {
  const uint8_t first = section.U8(0);
  const uint8_t value = rules_.variant2 ? static_cast<uint8_t>((first >> 2) & 0x1F)
                                        : static_cast<uint8_t>(first >> 2);
  if (revision != nullptr) {
    *revision = value;
  }
  if (rules_.variant2) {
    vrm::CLogger::Print("%d,%s, 0x%x\n", __LINE__, "GetLSCRevision", unsigned{value});
  }
  return 0;
}

}  // namespace irisk
