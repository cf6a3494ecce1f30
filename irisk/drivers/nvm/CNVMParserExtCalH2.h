// The extrinsic sections of the H2 layouts and of the older revision 2: the translation and
// rotation of one camera against another for one or two pairs of a multi-camera module, turned
// into the common axis convention, and the module's focal-length temperature data, which also go
// to the actuator-position record. Revision 7 carries the module's serial, and is valid only
// when it matches the build information.
//
// Invariants: a parser is made only over a section that holds its layout; every call reads the
// section again.
#pragma once

#include <cstdint>

#include "irisk/drivers/nvm/CNVMParserSectionBases.h"

namespace irisk {

class CNVMParserBase;

/// Where an H2 layout keeps its pairs and temperature values.
struct sExtCalH2Layout {
  uint32_t pairAt[2];  // six F24 per pair (translation, then rotation); 0: no such pair
  uint32_t deflAt, eflAt, tempAt, refTempAt;
  uint32_t dumpLength;
  bool narrowPrint;  // "DEFLdt %f" with one space
};

class CNVMParserExtCalH2 : public CNVMParserExtCalBase {
 public:
  CNVMParserExtCalH2(const char* name, vrm::CObject* parent, const void* data, uint32_t size,
                     const sExtCalH2Layout& layout, const char* className);

  void Info() const override;
  /// (0, 0, 0, 0) prints the help, (0, 0, 0, 1) the calibration and the section's bytes.
  uint64_t SpecialFn(uint64_t a, uint64_t b, uint64_t c, uint64_t d) override;
  /// The pairs of the layout into the 0x9030 record, converted into the common convention.
  int ParseExtBaseCalData(sExtBaseCalData* cal) override;
  /// The temperature and the focal length's change with it. Answers 0.
  int GetAPSCalData(sApsCalData* aps) override;
  uint8_t GetModelNumber() override;

 protected:
  CNVMParserBase* parent_;
  const sExtCalH2Layout& layout_;

 private:
  void PrintCalibration();
};

#define IRISK_EXTCAL_H2_CLASS(ClassName, Size)                                            \
  class ClassName : public CNVMParserExtCalH2 {                                           \
   public:                                                                                \
    static constexpr uint32_t kMinimumSize = Size;                                        \
    static const sExtCalH2Layout kLayout;                                                 \
    ClassName(const char* name, vrm::CObject* parent, const void* data, uint32_t size);   \
    static vrm::CObject* Create(const char* name, vrm::CObject* parent, const void* data, \
                                uint32_t size);                                           \
  }

IRISK_EXTCAL_H2_CLASS(CNVMParserExtCal_H2V2, 77);
IRISK_EXTCAL_H2_CLASS(CNVMParserExtCal_H2V4, 50);
IRISK_EXTCAL_H2_CLASS(CNVMParserExtCal_H2V5, 72);

#undef IRISK_EXTCAL_H2_CLASS

class CNVMParserExtCal_H2V3 : public CNVMParserExtCalH2 {
 public:
  static constexpr uint32_t kMinimumSize = 62;
  static const sExtCalH2Layout kLayout;
  CNVMParserExtCal_H2V3(const char* name, vrm::CObject* parent, const void* data, uint32_t size);
  static vrm::CObject* Create(const char* name, vrm::CObject* parent, const void* data,
                              uint32_t size);
  void PrintData() override;
  uint32_t GetSectionSize() override { return kMinimumSize; }

 protected:
  uint8_t revision_;
};

/// Revision 5 with the unscaled focal-length change in the actuator-position record.
class CNVMParserExtCal_H2V6 final : public CNVMParserExtCal_H2V5 {
 public:
  CNVMParserExtCal_H2V6(const char* name, vrm::CObject* parent, const void* data, uint32_t size);
  static vrm::CObject* Create(const char* name, vrm::CObject* parent, const void* data,
                              uint32_t size);
  int GetAPSCalData(sApsCalData* aps) override;
};

/// Revision 3 with the module's serial: the data are used even when it does not match.
class CNVMParserExtCal_H2V7 final : public CNVMParserExtCal_H2V3 {
 public:
  static constexpr uint32_t kMinimumSize = 73;
  CNVMParserExtCal_H2V7(const char* name, vrm::CObject* parent, const void* data, uint32_t size);
  static vrm::CObject* Create(const char* name, vrm::CObject* parent, const void* data,
                              uint32_t size);
  /// The section's serial equals the build information's.
  int Valid() override;
  uint64_t SpecialFn(uint64_t a, uint64_t b, uint64_t c, uint64_t d) override;
  /// Clears the record first.
  int ParseExtBaseCalData(sExtBaseCalData* cal) override;
  int GetAPSCalData(sApsCalData* aps) override;
  uint32_t GetSectionSize() override { return kMinimumSize; }

 private:
  void WarnInvalid(const char* operation);
};

/// The older single-pair section, into the 0x9020 record: the pose, chart distances, residuals
/// and both lenses' thermal data.
class CNVMParserExtCalV2 final : public CNVMParserExtCalBase {
 public:
  static constexpr uint32_t kMinimumSize = 80;
  CNVMParserExtCalV2(const char* name, vrm::CObject* parent, const void* data, uint32_t size);
  static vrm::CObject* Create(const char* name, vrm::CObject* parent, const void* data,
                              uint32_t size);
  void Info() const override;
  int ParseExtBaseCalData(sExtBaseCalData* cal) override;
  /// The chart distances, and the temperature data of the module's lens. Answers 0.
  int GetAPSCalData(sApsCalData* aps) override;

 private:
  CNVMParserBase* parent_;
};

}  // namespace irisk
