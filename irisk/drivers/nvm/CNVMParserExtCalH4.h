// The extrinsic sections of the integrators' layouts: the translation and rotation of each
// camera pair of a multi-camera module (tele to wide, wide to super-wide), the lens's thermal
// focal-length data and the model number of the module's coordinate convention. The three
// classes differ only in where their reference temperature lies.
//
// Invariants: a parser is made only over a section that holds its 77 bytes.
#pragma once

#include <cstdint>

#include "irisk/drivers/nvm/CNVMParserSectionBases.h"

namespace irisk {

class CNVMParserExtCalH4 : public CNVMParserExtCalBase {
 public:
  static constexpr uint32_t kMinimumSize = 77;
  CNVMParserExtCalH4(const char* name, vrm::CObject* parent, const void* data, uint32_t size,
                     const char* className, uint8_t refTempAt);

  void Info() const override;
  uint64_t SpecialFn(uint64_t a, uint64_t b, uint64_t c, uint64_t d) override;
  /// Both pairs, converted into the common convention, and the thermal values.
  int ParseExtBaseCalData(sExtBaseCalData* cal) override;
  /// The thermal focal-length data into the focus-sensor record; always 0.
  int GetAPSCalData(sApsCalData* cal) override;
  /// The section's model number, unconverted.
  uint8_t GetModelNumber() override;
  void PrintData() override;
  uint32_t GetSectionSize() override { return kMinimumSize; }

 private:
  uint8_t revision_;
  uint8_t refTempAt_;
};

#define IRISK_EXTCAL_H4_CLASS(ClassName)                                                  \
  class ClassName final : public CNVMParserExtCalH4 {                                     \
   public:                                                                                \
    static vrm::CObject* Create(const char* name, vrm::CObject* parent, const void* data, \
                                uint32_t size);                                           \
    ClassName(const char* name, vrm::CObject* parent, const void* data, uint32_t size);   \
  }

IRISK_EXTCAL_H4_CLASS(CNVMParserExtCal_H4_Kq9xBase);
IRISK_EXTCAL_H4_CLASS(CNVMParserExtCal_MB_V1);
IRISK_EXTCAL_H4_CLASS(CNVMParserExtCal_H4_Uq52Base);

#undef IRISK_EXTCAL_H4_CLASS

}  // namespace irisk
