// The pixel sections of the older layouts: the focus-pixel defect-correction coefficients with
// their CRC-8, and the lists of isolated defective pixels found under D50 light and in the dark.
//
// Invariants: a parser is made only over a section that holds its whole layout (58 bytes for the
// coefficients, 46 for the defect lists).
#pragma once

#include <cstdint>

#include "irisk/drivers/nvm/CNVMParserSectionBases.h"

namespace irisk {

/// Both coefficient classes read alike; they differ in the label of their Info line.
class CNVMParserFPDCOlder : public CNVMParserFPDCBase {
 public:
  static constexpr uint32_t kMinimumSize = 58;
  CNVMParserFPDCOlder(const char* name, vrm::CObject* parent, const void* data, uint32_t size,
                      const char* infoLabel);

  void Info() const override;
  /// Each output is optional; answers 0 only when all three were given. A CRC mismatch gives
  /// valid 0, and the coefficients are copied all the same.
  int GetCoeffs(uint32_t* revision, uCIspFPDCCoeff* coeffs, uint32_t* valid) override;

 private:
  uint8_t Crc() const;
  const char* infoLabel_;
};

class CNVMParserFPDCV1 final : public CNVMParserFPDCOlder {
 public:
  static vrm::CObject* Create(const char* name, vrm::CObject* parent, const void* data,
                              uint32_t size);
  CNVMParserFPDCV1(const char* name, vrm::CObject* parent, const void* data, uint32_t size);
};

class CNVMParserFPDC_H3V1 final : public CNVMParserFPDCOlder {
 public:
  static vrm::CObject* Create(const char* name, vrm::CObject* parent, const void* data,
                              uint32_t size);
  CNVMParserFPDC_H3V1(const char* name, vrm::CObject* parent, const void* data, uint32_t size);
};

/// Both tagging revisions read alike. The 19 bytes of each list are copied whatever its count
/// says: the count is the consumer's to read.
class CNVMParserMultiDPCTaggingOlder : public CNVMParserMultiDPCTaggingBase {
 public:
  static constexpr uint32_t kMinimumSize = 46;
  static constexpr uint32_t kListBytes = 19;
  CNVMParserMultiDPCTaggingOlder(const char* name, vrm::CObject* parent, const void* data,
                                 uint32_t size, const char* className);

  void Info() const override;
  uint32_t GetD50HermitDefectCount() override;
  uint32_t GetDarkHermitDefectCount() override;
  /// `list` holds kListBytes bytes.
  int GetD50HermitDefecList(uint8_t* list) override;
  int GetDarkHermitDefecList(uint8_t* list) override;
};

class CNVMParserMultiDPCTagging_H2V1 final : public CNVMParserMultiDPCTaggingOlder {
 public:
  static vrm::CObject* Create(const char* name, vrm::CObject* parent, const void* data,
                              uint32_t size);
  CNVMParserMultiDPCTagging_H2V1(const char* name, vrm::CObject* parent, const void* data,
                                 uint32_t size);
};

class CNVMParserMultiDPCTagging_H2V2 final : public CNVMParserMultiDPCTaggingOlder {
 public:
  static vrm::CObject* Create(const char* name, vrm::CObject* parent, const void* data,
                              uint32_t size);
  CNVMParserMultiDPCTagging_H2V2(const char* name, vrm::CObject* parent, const void* data,
                                 uint32_t size);
};

}  // namespace irisk
