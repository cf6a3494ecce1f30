// The stabiliser's Z calibration sections ("ZulpZCal"): the Z sensing registers and the Z drift
// model measured at 0 and 180 degrees, in three layouts, decoded into the focus record's OIS Z
// sub-record.
//
// Invariants: a parser is made only over a section that holds its layout; its dump shows at most
// the bytes that the section holds.
#pragma once

#include <cstdint>

#include "irisk/drivers/nvm/CNVMParserSectionBases.h"
#include "vrm/log/CLogger.h"

namespace irisk {

/// Where a layout keeps its values.
struct sOisZLayout {
  uint16_t drift;            // the twelve f24 of the drift model
  uint16_t posture;          // four f16: the posture readings and z positions
  uint16_t coefficients[7];  // f24
  /// The means, the posture span and offset (layout C only).
  bool means;
  bool printsRevision;
  uint32_t minimumSize;
  /// What the dump shows of the section.
  uint32_t dumpSize;
};

class CNVMParserOisZCalLayout : public CNVMParserOisZCalBase {
 public:
  CNVMParserOisZCalLayout(const char* name, vrm::CObject* owner, const void* data, uint32_t size,
                          const sOisZLayout& layout);

  void Info() const override;
  /// (0, 0, 0, 0) help, (0, 0, 0, 1) the decoded values and the section's bytes. Answers 0.
  uint64_t SpecialFn(uint64_t a, uint64_t b, uint64_t c, uint64_t d) override;
  /// 1 for a null record.
  int GetOisZCalData(sOisZCalData* cal) override;

 protected:
  template <typename Class>
  static vrm::CObject* Make(const char* name, vrm::CObject* owner, const void* data, uint32_t size,
                            const char* className) {
    if (data == nullptr || size < Class::kLayout.minimumSize) {
      return nullptr;
    }
    auto* parser = new Class(name, owner, data, size);
    vrm::CLogger::Print("%s pOisZCal = %p version = 0x%x\n", className, data,
                        unsigned{*static_cast<const uint8_t*>(data)});
    return parser;
  }

 private:
  void PrintData();

  const sOisZLayout& layout_;
};

#define IRISK_OISZ_CLASS(ClassName)                                                      \
  class ClassName final : public CNVMParserOisZCalLayout {                               \
   public:                                                                               \
    static const sOisZLayout kLayout;                                                    \
    ClassName(const char* name, vrm::CObject* owner, const void* data, uint32_t size)    \
        : CNVMParserOisZCalLayout(name, owner, data, size, kLayout) {}                   \
    static vrm::CObject* Create(const char* name, vrm::CObject* owner, const void* data, \
                                uint32_t size) {                                         \
      return Make<ClassName>(name, owner, data, size, #ClassName);                       \
    }                                                                                    \
  }

IRISK_OISZ_CLASS(CNVMParserOisZCal_WI_V0);
IRISK_OISZ_CLASS(CNVMParserOisZCal_WI_V2);
IRISK_OISZ_CLASS(CNVMParserOisZCal_WI_V3);
IRISK_OISZ_CLASS(CNVMParserOisZCal_H4_Format1);
IRISK_OISZ_CLASS(CNVMParserOisZCal_H4_Format2);

#undef IRISK_OISZ_CLASS

}  // namespace irisk
