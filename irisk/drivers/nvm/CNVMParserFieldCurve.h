// The field-curvature sections: how the best focus varies across the image, as window values
// measured at infinity and at macro focus with the tilt of each curve. The first revision holds
// fifteen values per curve and no check; the second counts its values and carries a CRC-8.
//
// Invariants: a parser is made only over a section that holds its whole layout; a count from the
// section never makes it write past the record's fifteen values per curve.
#pragma once

#include <cstdint>

#include "irisk/drivers/nvm/CNVMParserSectionBases.h"

namespace irisk {

class CNVMParserBase;

class CNVMParserFieldCurve_H4_Kq9xBase final : public CNVMParserFieldCurveBase {
 public:
  static constexpr uint32_t kMinimumSize = 0x45;
  static vrm::CObject* Create(const char* name, vrm::CObject* parent, const void* data,
                              uint32_t size);
  CNVMParserFieldCurve_H4_Kq9xBase(const char* name, vrm::CObject* parent, const void* data,
                                   uint32_t size);

  void Info() const override;
  /// Non-zero when the section is of revision 1.
  int Valid() override;
  int GetFieldCurveData(sFieldCurveData* curve) override;
};

class CNVMParserFieldCurve_H4_Kq9xBaseV2 final : public CNVMParserFieldCurveBase {
 public:
  static constexpr uint32_t kMinimumSize = 72;
  static vrm::CObject* Create(const char* name, vrm::CObject* parent, const void* data,
                              uint32_t size);
  CNVMParserFieldCurve_H4_Kq9xBaseV2(const char* name, vrm::CObject* parent, const void* data,
                                     uint32_t size);

  void Info() const override;
  /// Non-zero when the section is of revision 2 and its CRC matches.
  int Valid() override;
  /// Writes only `valid` (0) when the section is not valid. A count above the record's fifteen
  /// values is stored as fifteen, and as many values are read.
  int GetFieldCurveData(sFieldCurveData* curve) override;

 private:
  CNVMParserBase* nvm_;
};

}  // namespace irisk
