#include "irisk/drivers/nvm/CNVMParserPixelH4.h"

#include <cstring>

#include "irisk/drivers/nvm/CNVMParserDualCamera.h"
#include "irisk/drivers/nvm/calibration_floats.h"
#include "irisk/records/capture_replies.h"
#include "vrm/log/CLogger.h"

namespace irisk {

namespace {

constexpr uint32_t kCrcAt = 1;
constexpr uint32_t kCoeffsAt = 2;
constexpr uint8_t kCrcPolynomial = 0xEA;

constexpr uint32_t kRotationValues = 5;  // rotation, x tilt, y tilt, total tilt, diagonal FOV
constexpr uint32_t kRotationValuesAt = 2;

}  // namespace

// ---- Focus-pixel coefficients ----

CNVMParserFPDC_H4_Kq9xBase::CNVMParserFPDC_H4_Kq9xBase(const char* name, vrm::CObject* parent,
                                                       const void* data, uint32_t size)
    : CNVMParserFPDCOlder(name, parent, data, size, "  pFPDCInfo_H4_Kq9xBase      %p / %3d\n") {}

vrm::CObject* CNVMParserFPDC_H4_Kq9xBase::Create(const char* name, vrm::CObject* parent,
                                                 const void* data, uint32_t size) {
  return NVMSectionCreate<CNVMParserFPDC_H4_Kq9xBase>(name, parent, data, size);
}

const sFPDCHalfLayout CNVMParserFPDC_H3V2::kLayout = {"  pFPDCInfo_H3V2      %p / %3d\n", 4, 0};
const sFPDCHalfLayout CNVMParserFPDC_H4_Kq9xBaseV2::kLayout = {
    "  pFPDCInfo_H4_Kq9xBaseV2      %p / %3d\n", kFPDCCountedCoeffs, kFPDCCountedResErrs};
const sFPDCHalfLayout CNVMParserFPDC_H4_Format2::kLayout = {
    "  pFPDCInfo_H4_Format2      %p / %3d\n", kFPDCCountedCoeffs, kFPDCCountedResErrs};

CNVMParserFPDCHalf::CNVMParserFPDCHalf(const char* name, vrm::CObject* parent, const void* data,
                                       uint32_t size, const sFPDCHalfLayout& layout)
    : CNVMParserFPDCBase(name, parent, data, size), layout_(layout) {}

uint32_t CNVMParserFPDCHalf::LayoutBytes(const sFPDCHalfLayout& layout) {
  return kCoeffsAt + 2 * uint32_t{layout.coeffs} + 4 * uint32_t{layout.resErrs};
}

uint8_t CNVMParserFPDCHalf::Crc() const {
  const uint32_t span = LayoutBytes(layout_) - kCoeffsAt;
  const uint8_t* covered = section.At(kCoeffsAt, span);
  return covered != nullptr ? CNVMParserDualCamera::ComputeCRC8(covered, span, kCrcPolynomial) : 0;
}

int CNVMParserFPDCHalf::GetCoeffs(uint32_t* revision, uCIspFPDCCoeff* coeffs, uint32_t* crcValid) {
  const uint8_t crc = Crc();
  if (revision != nullptr) {
    *revision = section.U8(0);
  }
  if (crcValid != nullptr) {
    *crcValid = crc == section.U8(kCrcAt) ? 1 : 0;
  }
  if (coeffs == nullptr) {
    return 1;
  }
  coeffs->counted.descriptor =
      static_cast<uint16_t>(uint32_t{layout_.resErrs} << 8 | layout_.coeffs);
  for (uint32_t i = 0; i < layout_.coeffs; ++i) {
    coeffs->counted.coeffs[i] = LoadFloat16(section, kCoeffsAt + 2 * i);
  }
  // The residual errors are single-precision already: their bits pass unchanged.
  const uint32_t resErrsAt = kCoeffsAt + 2 * uint32_t{layout_.coeffs};
  for (uint32_t i = 0; i < layout_.resErrs; ++i) {
    const uint32_t bits = section.U32(resErrsAt + 4 * i);
    std::memcpy(&coeffs->counted.resErrs[i], &bits, sizeof bits);
  }
  return revision != nullptr && crcValid != nullptr ? 0 : 1;
}

void CNVMParserFPDCHalf::Info() const {
  InfoPrint("\n");
  if (pSectionData == nullptr) {
    return;
  }
  InfoPrint(layout_.infoLine, static_cast<const void*>(pSectionData), int{section.U8(0)});
  InfoPrint("  crc                 read 0x%02x expected 0x%02x\n", unsigned{section.U8(kCrcAt)},
            unsigned{Crc()});
  for (uint32_t i = 0; i < layout_.coeffs; ++i) {
    InfoPrint("  coeff%02u             %10.6f\n", static_cast<unsigned>(i + 1),
              static_cast<double>(LoadFloat16(section, kCoeffsAt + 2 * i)));
  }
  if (layout_.resErrs == 0) {
    return;
  }
  InfoPrint("\n");
  const uint32_t resErrsAt = kCoeffsAt + 2 * uint32_t{layout_.coeffs};
  for (uint32_t i = 0; i < layout_.resErrs; ++i) {
    InfoPrint("  coeffResErr%02u       %10.6f\n", static_cast<unsigned>(i + 1),
              static_cast<double>(LoadFloat32(section, resErrsAt + 4 * i)));
  }
}

// ---- Colour-calibration override ----

CNVMParserOverrideCal_H4_Format1::CNVMParserOverrideCal_H4_Format1(const char* name,
                                                                   vrm::CObject* parent,
                                                                   const void* data, uint32_t size)
    : CNVMParserOverrideCalOlder(name, parent, data, size, "CNVMParserOverrideCal_H4_Format1", 2) {}

vrm::CObject* CNVMParserOverrideCal_H4_Format1::Create(const char* name, vrm::CObject* parent,
                                                       const void* data, uint32_t size) {
  return NVMSectionCreate<CNVMParserOverrideCal_H4_Format1>(name, parent, data, size);
}

// ---- Defect tagging ----

CNVMParserMultiDPCTagging_H4_H4Base::CNVMParserMultiDPCTagging_H4_H4Base(const char* name,
                                                                         vrm::CObject* parent,
                                                                         const void* data,
                                                                         uint32_t size)
    : CNVMParserMultiDPCTaggingOlder(name, parent, data, size,
                                     "CNVMParserMultiDPCTagging_H4_H4Base") {}

vrm::CObject* CNVMParserMultiDPCTagging_H4_H4Base::Create(const char* name, vrm::CObject* parent,
                                                          const void* data, uint32_t size) {
  return NVMSectionCreate<CNVMParserMultiDPCTagging_H4_H4Base>(name, parent, data, size);
}

// ---- Image rotation ----

CNVMParserImageRotationCorrection_H4_Format1::CNVMParserImageRotationCorrection_H4_Format1(
    const char* name, vrm::CObject* parent, const void* data, uint32_t size)
    : CNVMParserImageRotationCorrectionBase(name, parent, data, size) {}

vrm::CObject* CNVMParserImageRotationCorrection_H4_Format1::Create(const char* name,
                                                                   vrm::CObject* parent,
                                                                   const void* data,
                                                                   uint32_t size) {
  return NVMSectionCreate<CNVMParserImageRotationCorrection_H4_Format1>(name, parent, data, size);
}

int CNVMParserImageRotationCorrection_H4_Format1::GetImageRotationCorrection(
    sImageRotationCorrection* correction) {
  if (pSectionData == nullptr || correction == nullptr) {
    return 1;
  }
  correction->revision = section.U8(0);
  correction->rotation = LoadFloat16(section, kRotationValuesAt);
  correction->x_tilt = LoadFloat16(section, kRotationValuesAt + 2);
  correction->y_tilt = LoadFloat16(section, kRotationValuesAt + 4);
  correction->total_tilt = LoadFloat16(section, kRotationValuesAt + 6);
  correction->diagonal_fov = LoadFloat16(section, kRotationValuesAt + 8);
  return 0;
}

void CNVMParserImageRotationCorrection_H4_Format1::Info() const {
  InfoPrint("\n");
  if (pSectionData == nullptr) {
    return;
  }
  static constexpr const char* kValueLines[kRotationValues] = {
      "ImageRotationCorrection_rotation                %.9f\n",
      "ImageRotationCorrection_x_tilt                  %.9f\n",
      "ImageRotationCorrection_y_tilt                  %.9f\n",
      "ImageRotationCorrection_total_tilt              %.9f\n",
      "ImageRotationCorrection_diagonal_fov            %.9f\n",
  };
  InfoPrint("ImageRotationCorrection INFO  \n");
  InfoPrint("ImageRotationCorrection_Revision                0x%02X\n", unsigned{section.U8(0)});
  InfoPrint("ImageRotationCorrection_ChecksumCRC8            0x%02X\n",
            unsigned{section.U8(kCrcAt)});
  for (uint32_t i = 0; i < kRotationValues; ++i) {
    InfoPrint(kValueLines[i], static_cast<double>(LoadFloat16(section, kRotationValuesAt + 2 * i)));
  }
  InfoPrint("\n");
}

}  // namespace irisk
