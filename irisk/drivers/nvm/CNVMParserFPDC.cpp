#include "irisk/drivers/nvm/CNVMParserFPDC.h"

#include <cstring>

#include "irisk/drivers/nvm/CNVMParserDualCamera.h"
#include "vrm/log/CLogger.h"

namespace irisk {

namespace {

constexpr uint32_t kCrcAt = 1;
constexpr uint32_t kCoeffsAt = 2;
constexpr uint32_t kCoeffWords = 14;  // ten coefficients, four residual-error coefficients
constexpr uint32_t kCrcBytes = kCoeffWords * 4;
constexpr uint8_t kCrcPolynomial = 0xEA;

constexpr uint32_t kD50CountAt = 4;
constexpr uint32_t kD50ListAt = 5;
constexpr uint32_t kDarkCountAt = 26;
constexpr uint32_t kDarkListAt = 27;

}  // namespace

CNVMParserFPDCOlder::CNVMParserFPDCOlder(const char* name, vrm::CObject* parent, const void* data,
                                         uint32_t size, const char* infoLabel)
    : CNVMParserFPDCBase(name, parent, data, size), infoLabel_(infoLabel) {}

uint8_t CNVMParserFPDCOlder::Crc() const {
  const uint8_t* covered = section.At(kCoeffsAt, kCrcBytes);
  return covered != nullptr ? CNVMParserDualCamera::ComputeCRC8(covered, kCrcBytes, kCrcPolynomial)
                            : 0;
}

int CNVMParserFPDCOlder::GetCoeffs(uint32_t* revision, uCIspFPDCCoeff* coeffs, uint32_t* valid) {
  const uint8_t crc = Crc();
  if (revision != nullptr) {
    *revision = section.U8(0);
  }
  if (valid != nullptr) {
    *valid = crc == section.U8(kCrcAt) ? 1 : 0;
  }
  if (coeffs != nullptr) {
    for (uint32_t i = 0; i < kCoeffWords; ++i) {
      coeffs->words[i] = section.U32(kCoeffsAt + 4 * i);
    }
  }
  return revision != nullptr && coeffs != nullptr && valid != nullptr ? 0 : 1;
}

void CNVMParserFPDCOlder::Info() const {
  InfoPrint("\n");
  if (pSectionData == nullptr) {
    return;
  }
  InfoPrint(infoLabel_, static_cast<const void*>(pSectionData), int{section.U8(0)});
  InfoPrint("  crc                 read 0x%02x expected 0x%02x\n", unsigned{section.U8(kCrcAt)},
            unsigned{Crc()});
  for (uint32_t i = 0; i < 10; ++i) {
    InfoPrint("  coeff%02u             %10.6f\n", static_cast<unsigned>(i + 1),
              static_cast<double>(section.Load<float>(kCoeffsAt + 4 * i)));
  }
  InfoPrint("\n");
  for (uint32_t i = 0; i < 4; ++i) {
    InfoPrint("  coeffResErr%02u       %10.6f\n", static_cast<unsigned>(i + 1),
              static_cast<double>(section.Load<float>(kCoeffsAt + 40 + 4 * i)));
  }
}

CNVMParserFPDCV1::CNVMParserFPDCV1(const char* name, vrm::CObject* parent, const void* data,
                                   uint32_t size)
    : CNVMParserFPDCOlder(name, parent, data, size, "  pFPDCInfo           %p / %3d\n") {}

vrm::CObject* CNVMParserFPDCV1::Create(const char* name, vrm::CObject* parent, const void* data,
                                       uint32_t size) {
  return NVMSectionCreate<CNVMParserFPDCV1>(name, parent, data, size);
}

CNVMParserFPDC_H3V1::CNVMParserFPDC_H3V1(const char* name, vrm::CObject* parent, const void* data,
                                         uint32_t size)
    : CNVMParserFPDCOlder(name, parent, data, size, "  pFPDCInfo_H3V1      %p / %3d\n") {}

vrm::CObject* CNVMParserFPDC_H3V1::Create(const char* name, vrm::CObject* parent, const void* data,
                                          uint32_t size) {
  return NVMSectionCreate<CNVMParserFPDC_H3V1>(name, parent, data, size);
}

// ---- Defect tagging ----

CNVMParserMultiDPCTaggingOlder::CNVMParserMultiDPCTaggingOlder(const char* name,
                                                               vrm::CObject* parent,
                                                               const void* data, uint32_t size,
                                                               const char* className)
    : CNVMParserMultiDPCTaggingBase(name, parent, data, size) {
  vrm::CLogger::Print("%s pMultiDPCTagging = %p version = 0x%x\n", className, data,
                      unsigned{section.U8(0)});
}

void CNVMParserMultiDPCTaggingOlder::Info() const {
  InfoPrint("\n");
  InfoPrint("  pMultiDPCTagging       %p / %3d\n", static_cast<const void*>(pSectionData),
            pSectionData != nullptr ? int{section.U8(0)} : -1);
}

uint32_t CNVMParserMultiDPCTaggingOlder::GetD50HermitDefectCount() {
  return section.U8(kD50CountAt);
}

uint32_t CNVMParserMultiDPCTaggingOlder::GetDarkHermitDefectCount() {
  return section.U8(kDarkCountAt);
}

int CNVMParserMultiDPCTaggingOlder::GetD50HermitDefecList(uint8_t* list) {
  const uint8_t* from = section.At(kD50ListAt, kListBytes);
  if (list == nullptr || from == nullptr) {
    return 1;
  }
  std::memcpy(list, from, kListBytes);
  return 0;
}

int CNVMParserMultiDPCTaggingOlder::GetDarkHermitDefecList(uint8_t* list) {
  const uint8_t* from = section.At(kDarkListAt, kListBytes);
  if (list == nullptr || from == nullptr) {
    return 1;
  }
  std::memcpy(list, from, kListBytes);
  return 0;
}

CNVMParserMultiDPCTagging_H2V1::CNVMParserMultiDPCTagging_H2V1(const char* name,
                                                               vrm::CObject* parent,
                                                               const void* data, uint32_t size)
    : CNVMParserMultiDPCTaggingOlder(name, parent, data, size, "CNVMParserMultiDPCTagging_H2V1") {}

vrm::CObject* CNVMParserMultiDPCTagging_H2V1::Create(const char* name, vrm::CObject* parent,
                                                     const void* data, uint32_t size) {
  return NVMSectionCreate<CNVMParserMultiDPCTagging_H2V1>(name, parent, data, size);
}

CNVMParserMultiDPCTagging_H2V2::CNVMParserMultiDPCTagging_H2V2(const char* name,
                                                               vrm::CObject* parent,
                                                               const void* data, uint32_t size)
    : CNVMParserMultiDPCTaggingOlder(name, parent, data, size, "CNVMParserMultiDPCTagging_H2V2") {}

vrm::CObject* CNVMParserMultiDPCTagging_H2V2::Create(const char* name, vrm::CObject* parent,
                                                     const void* data, uint32_t size) {
  return NVMSectionCreate<CNVMParserMultiDPCTagging_H2V2>(name, parent, data, size);
}

}  // namespace irisk
