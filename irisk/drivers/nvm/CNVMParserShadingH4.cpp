#include "irisk/drivers/nvm/CNVMParserShadingH4.h"

#include <cstring>

#include "irisk/drivers/nvm/CNVMParserDualCamera.h"
#include "vrm/log/CLogger.h"

namespace irisk {

namespace {

constexpr uint32_t kCrcAt = 1;
constexpr uint32_t kWidthAt = 2;
constexpr uint32_t kHeightAt = 3;
constexpr uint32_t kBytesPerPoint = 4;
constexpr uint8_t kCrcPresent = 0x03;
constexpr uint8_t kCrcPolynomial = 0xEA;
/// The width and height bytes, which the CRC covers before the grid.
constexpr uint32_t kDimensionBytes = 2;

uint8_t Revision(uint8_t first) { return static_cast<uint8_t>((first >> 2) & 0x1F); }

}  // namespace

// Each class's grid is sized by its section; the 17 x 13 and 19 x 15 in two names are the grids
// their modules happen to carry.
const sColorShadingH4Rules CNVMParserColorShading_QC_V1::kRules = {"CNVMParserColorShading_QC_V1",
                                                                   false, 0};
const sColorShadingH4Rules CNVMParserColorShading_QC_V2::kRules = {"CNVMParserColorShading_QC_V2",
                                                                   true, 0};
const sColorShadingH4Rules CNVMParserColorShading_QC_V3::kRules = {"CNVMParserColorShading_QC_V3",
                                                                   true, 0};
const sColorShadingH4Rules CNVMParserColorShading_MO_V2::kRules = {"CNVMParserColorShading_MO_V2",
                                                                   true, 0};
const sColorShadingH4Rules CNVMParserColorShading_MO_V3::kRules = {"CNVMParserColorShading_MO_V3",
                                                                   true, 0};
const sColorShadingH4Rules CNVMParserColorShading_MB_V3::kRules = {"CNVMParserColorShading_MB_V3",
                                                                   true, 0};
const sColorShadingH4Rules CNVMParserColorShading_MR_V3::kRules = {"CNVMParserColorShading_MR_V3",
                                                                   true, 0};
const sColorShadingH4Rules CNVMParserColorShading_BR_V3::kRules = {"CNVMParserColorShading_BR_V3",
                                                                   true, 0};
const sColorShadingH4Rules CNVMParserColorShading_17x13_Kq9xBase::kRules = {
    "CNVMParserColorShading_17x13_Kq9xBase", true, 0};
// Two bytes after the grid belong to the CRC's span but are not part of the grid.
const sColorShadingH4Rules CNVMParserColorShading_H4_19x15_Base::kRules = {
    "CNVMParserColorShading_H4_19x15_Base", true, 2};
const sColorShadingH4Rules CNVMParserColorShading_PA_V4::kRules = {"CNVMParserColorShading_PA_V4",
                                                                   true, 0};
const sColorShadingH4Rules CNVMParserColorShading_PA_V5::kRules = {"CNVMParserColorShading_PA_V5",
                                                                   false, 0};

uint32_t CNVMParserColorShadingH4::GridBytes(base::ByteView section) {
  return uint32_t{section.U8(kWidthAt)} * section.U8(kHeightAt) * kBytesPerPoint;
}

CNVMParserColorShadingH4::CNVMParserColorShadingH4(const char* name, vrm::CObject* parent,
                                                   const void* data, uint32_t size,
                                                   const sColorShadingH4Rules& rules)
    : CNVMParserColorShadingBase(name, parent, data, size), rules_(rules) {
  if (rules.traced) {
    vrm::CLogger::Print("%d, %s\n", __LINE__, rules.className);
  }
  vrm::CLogger::Print("%s pColorShading = %p version = 0x%x\n", rules.className, data,
                      unsigned{Revision(section.U8(0))});
}

void CNVMParserColorShadingH4::Info() const {
  InfoPrint("\n");
  // The whole top of the first byte, flag bits aside: unlike the revision, not masked to 5 bits.
  InfoPrint("  pColorShading       %p / %3d\n", static_cast<const void*>(pSectionData),
            pSectionData != nullptr ? int{section.U8(0) >> 2} : -1);
}

int CNVMParserColorShadingH4::GetLSC(uint8_t* table, uint32_t tableSize) {
  if (rules_.traced) {
    vrm::CLogger::Print("%d, %s\n", __LINE__, "GetLSC");
  }
  const uint32_t n = GridBytes(section);
  const uint8_t* grid = section.At(kHeaderSize, n);
  // The grid's size comes from the module's memory: it goes only into a buffer that holds it.
  if (table == nullptr || grid == nullptr || n > tableSize) {
    return 0;
  }
  std::memcpy(table, grid, n);
  if ((section.U8(0) & kCrcPresent) == 0) {
    return 0;
  }
  const uint32_t span = kDimensionBytes + n + rules_.crcExtra;
  const uint8_t* covered = section.At(kWidthAt, span);
  if (covered == nullptr) {
    return 0;
  }
  return CNVMParserDualCamera::ComputeCRC8(covered, span, kCrcPolynomial) == section.U8(kCrcAt) ? 1
                                                                                                : 0;
}

int CNVMParserColorShadingH4::GetLSCRevision(uint8_t* revision) {
  if (rules_.traced) {
    vrm::CLogger::Print("%d, %s\n", __LINE__, "GetLSCRevision");
  }
  const uint8_t value = Revision(section.U8(0));
  if (revision != nullptr) {
    *revision = value;
  }
  vrm::CLogger::Print("%d,%s, 0x%x\n", __LINE__, "GetLSCRevision", unsigned{value});
  return 0;
}

CNVMParserColorReCal_H4_Kq9xBase::CNVMParserColorReCal_H4_Kq9xBase(const char* name,
                                                                   vrm::CObject* parent,
                                                                   const void* data, uint32_t size)
    : CNVMParserColorReCalOlder(name, parent, data, size, "CNVMParserColorReCal_H4_Kq9xBase", 10) {}

vrm::CObject* CNVMParserColorReCal_H4_Kq9xBase::Create(const char* name, vrm::CObject* parent,
                                                       const void* data, uint32_t size) {
  return NVMSectionCreate<CNVMParserColorReCal_H4_Kq9xBase>(name, parent, data, size);
}

}  // namespace irisk
