// The small sections of the integrators' layouts: the focus-pixel defect-correction coefficients
// (raw single-precision words, or half-precision values that go to the host in the counted form),
// the colour-calibration override, the lists of isolated defective pixels, and the module's
// measured image rotation.
//
// Invariants: a parser is made only over a section that holds its whole layout: every byte that
// its CRC covers, every list byte and every value it reads.
#pragma once

#include <cstdint>

#include "irisk/drivers/nvm/CNVMParserColorSections.h"
#include "irisk/drivers/nvm/CNVMParserFPDC.h"
#include "irisk/drivers/nvm/CNVMParserSectionBases.h"

namespace irisk {

/// Ten coefficients and four residual errors, raw, as the older coefficient sections hold them.
class CNVMParserFPDC_H4_Kq9xBase final : public CNVMParserFPDCOlder {
 public:
  static vrm::CObject* Create(const char* name, vrm::CObject* parent, const void* data,
                              uint32_t size);
  CNVMParserFPDC_H4_Kq9xBase(const char* name, vrm::CObject* parent, const void* data,
                             uint32_t size);
};

/// How a half-precision coefficient section is laid out.
struct sFPDCHalfLayout {
  const char* infoLine;
  uint8_t coeffs;   // half-precision values from byte 2
  uint8_t resErrs;  // single-precision words after them
};

/// Coefficients as half-precision values, delivered widened in the counted form.
class CNVMParserFPDCHalf : public CNVMParserFPDCBase {
 public:
  CNVMParserFPDCHalf(const char* name, vrm::CObject* parent, const void* data, uint32_t size,
                     const sFPDCHalfLayout& layout);

  /// The bytes that the layout needs: revision, CRC, coefficients and residual errors.
  static uint32_t LayoutBytes(const sFPDCHalfLayout& layout);

  void Info() const override;
  /// Each output is optional; answers 0 only when all three were given. The coefficients are
  /// delivered whatever the CRC says; `crcValid` tells.
  int GetCoeffs(uint32_t* revision, uCIspFPDCCoeff* coeffs, uint32_t* crcValid) override;

 private:
  uint8_t Crc() const;
  const sFPDCHalfLayout& layout_;
};

#define IRISK_FPDC_HALF_CLASS(ClassName)                                                  \
  class ClassName final : public CNVMParserFPDCHalf {                                     \
   public:                                                                                \
    static const sFPDCHalfLayout kLayout;                                                 \
    ClassName(const char* name, vrm::CObject* parent, const void* data, uint32_t size)    \
        : CNVMParserFPDCHalf(name, parent, data, size, kLayout) {}                        \
    static vrm::CObject* Create(const char* name, vrm::CObject* parent, const void* data, \
                                uint32_t size) {                                          \
      if (data == nullptr || size < LayoutBytes(kLayout)) {                               \
        return nullptr;                                                                   \
      }                                                                                   \
      return new (std::nothrow) ClassName(name, parent, data, size);                      \
    }                                                                                     \
  }

IRISK_FPDC_HALF_CLASS(CNVMParserFPDC_H3V2);
IRISK_FPDC_HALF_CLASS(CNVMParserFPDC_H4_Kq9xBaseV2);
IRISK_FPDC_HALF_CLASS(CNVMParserFPDC_H4_Format2);

#undef IRISK_FPDC_HALF_CLASS

/// The integrators' override shows its revision, bits 2-7 of the flags, when it is made.
class CNVMParserOverrideCal_H4_Format1 final : public CNVMParserOverrideCalOlder {
 public:
  static vrm::CObject* Create(const char* name, vrm::CObject* parent, const void* data,
                              uint32_t size);
  CNVMParserOverrideCal_H4_Format1(const char* name, vrm::CObject* parent, const void* data,
                                   uint32_t size);
};

class CNVMParserMultiDPCTagging_H4_H4Base final : public CNVMParserMultiDPCTaggingOlder {
 public:
  static vrm::CObject* Create(const char* name, vrm::CObject* parent, const void* data,
                              uint32_t size);
  CNVMParserMultiDPCTagging_H4_H4Base(const char* name, vrm::CObject* parent, const void* data,
                                      uint32_t size);
};

/// The rotation, x and y tilts, total tilt (degrees) and diagonal field of view of the module.
/// The CRC is shown, not checked.
class CNVMParserImageRotationCorrection_H4_Format1 final
    : public CNVMParserImageRotationCorrectionBase {
 public:
  static constexpr uint32_t kMinimumSize = 12;
  static vrm::CObject* Create(const char* name, vrm::CObject* parent, const void* data,
                              uint32_t size);
  CNVMParserImageRotationCorrection_H4_Format1(const char* name, vrm::CObject* parent,
                                               const void* data, uint32_t size);

  void Info() const override;
  /// 0 with the record filled, or 1 without a section.
  int GetImageRotationCorrection(sImageRotationCorrection* correction) override;
};

}  // namespace irisk
