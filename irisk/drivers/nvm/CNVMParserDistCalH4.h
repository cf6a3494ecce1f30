// The distortion sections of the integrators' layouts: the lens's radial distortion model (a
// static and a focus-dependent part, each forward and inverse), the optical and distortion
// centres, the focal length, the pixel size, the focus-chart limits and the linear model that
// ties the lens position to distortion. Each becomes the common distortion record and lends part
// of its values to the focus-sensor record.
//
// Two layouts share one decoder: the H4 layout, in a long and a short form that differ only in
// where their tail fields lie, and the PA layout with a single centre and no chart values. The
// corrected output sizes and the nominal pixel size depend on the module's project, and on one
// board.
//
// Invariants: a parser is made only over a section that holds every byte it reads or dumps.
#pragma once

#include <cstdint>
#include <span>

#include "irisk/drivers/nvm/CNVMParserDistCalH2.h"
#include "irisk/drivers/nvm/CNVMParserSectionBases.h"

namespace irisk {

class CNVMParserBase;

/// One module's corrected output sizes: element 0, element 1 of each of the three arrays.
struct sDistOutputSizes {
  uint16_t project;
  /// -1: any board; 0: any board but the one with the other sizes; 1: only that board.
  int8_t onBoard;
  uint16_t width[2], height4x3[2], height16x9[2];
};

struct sDistNominalPixel {
  uint16_t project;
  double pixSize_um;
};

/// Where a form of the layouts keeps each field.
struct sDistCalForm {
  /// The H4 layouts have two centres and eight chart values; the PA layout one centre and none.
  bool h4;
  uint16_t disOcX, ocX;  // each followed by its Y; the same place in the PA layout
  uint16_t groups[4];    // baseCoef, dynCoef, baseInverseCoef, dynInverseCoef
  uint16_t orders;       // basePolynomialOrder, then dynPolynomialOrder
  uint16_t linearM;      // then linearB and the optical offset
  uint16_t pflMin;       // then pflMax
  uint16_t pixSize, auxLens;
};

/// A class's form, and what it knows of the modules.
struct sDistCalLayout {
  const char* className;
  /// The class whose parser this one extends and whose Create line it prints first, or null.
  const char* basedOn;
  const sDistCalForm& form;
  /// The three extra values and their flag, at 0x11F-0x125; 0 when the layout has none.
  uint16_t extras;
  uint16_t dumpBytes;
  std::span<const sDistOutputSizes> sizes;
  std::span<const sDistNominalPixel> pixels;
};

class CNVMParserDistCalH4 : public CNVMParserDistCalBase {
 public:
  CNVMParserDistCalH4(const char* name, vrm::CObject* parent, const void* data, uint32_t size,
                      const sDistCalLayout& layout);

  /// The bytes that a layout reads or dumps.
  static uint32_t LayoutBytes(const sDistCalLayout& layout);

  void Info() const override;
  uint64_t SpecialFn(uint64_t a, uint64_t b, uint64_t c, uint64_t d) override;
  /// Fills the record in the 0xC306 arrangement; 1 without a section.
  int ParseDistCalData(sDistortionCalData* cal) override;
  /// Does nothing: these layouts carry no chart records.
  int ParseDistChartData(sDistortionChartC3*, int) override { return 0; }
  /// The distortion's share of the focus-sensor record: 0 when filled, 1 when not available.
  int GetAPSCalData(sApsCalData* cal) override;

 protected:
  template <typename Parser>
  static vrm::CObject* Make(const char* name, vrm::CObject* parent, const void* data,
                            uint32_t size) {
    if (data == nullptr || size < LayoutBytes(Parser::kLayout)) {
      return nullptr;
    }
    return new (std::nothrow) Parser(name, parent, data, size);
  }

  /// The values that the focus-sensor record and its overlay copy take, as they go there.
  struct ApsValues {
    uint32_t linearMBits, linearBBits, opticalOffsetBits;
    int32_t efl;  // Q16.16 mm
    float pflZEstimate;
    float charts[5];
  };
  ApsValues ApsValuesRead() const;

  const sDistCalLayout& layout_;
  CNVMParserBase* nvm_;

 private:
  void OutputSizesSet(sDistortionCalData& cal) const;
  void PixelSizeSet(sDistortionCalData& cal) const;
  void CoefficientsRead(sDistortionCalData& cal) const;
  void CalibrationPrint() const;
};

/// The overlay section's parser also fills the record's overlay copy.
class CNVMParserDistCal_H4_Kq9xSWideBase final : public CNVMParserDistCalH4 {
 public:
  static const sDistCalLayout kLayout;
  static vrm::CObject* Create(const char* name, vrm::CObject* parent, const void* data,
                              uint32_t size) {
    return Make<CNVMParserDistCal_H4_Kq9xSWideBase>(name, parent, data, size);
  }
  CNVMParserDistCal_H4_Kq9xSWideBase(const char* name, vrm::CObject* parent, const void* data,
                                     uint32_t size)
      : CNVMParserDistCalH4(name, parent, data, size, kLayout) {}
  int GetAPSCalDataOL(sApsCalData* cal) override;
};

/// The PA layout lends nothing to the focus-sensor record.
class CNVMParserDistCal_PA_V1 final : public CNVMParserDistCalH4 {
 public:
  static const sDistCalLayout kLayout;
  static vrm::CObject* Create(const char* name, vrm::CObject* parent, const void* data,
                              uint32_t size) {
    return Make<CNVMParserDistCal_PA_V1>(name, parent, data, size);
  }
  CNVMParserDistCal_PA_V1(const char* name, vrm::CObject* parent, const void* data, uint32_t size)
      : CNVMParserDistCalH4(name, parent, data, size, kLayout) {}
  int GetAPSCalData(sApsCalData* cal) override;
};

#define IRISK_DISTCAL_H4_CLASS(ClassName)                                                 \
  class ClassName final : public CNVMParserDistCalH4 {                                    \
   public:                                                                                \
    static const sDistCalLayout kLayout;                                                  \
    static vrm::CObject* Create(const char* name, vrm::CObject* parent, const void* data, \
                                uint32_t size) {                                          \
      return Make<ClassName>(name, parent, data, size);                                   \
    }                                                                                     \
    ClassName(const char* name, vrm::CObject* parent, const void* data, uint32_t size)    \
        : CNVMParserDistCalH4(name, parent, data, size, kLayout) {}                       \
  }

IRISK_DISTCAL_H4_CLASS(CNVMParserDistCal_H4_Kq9xBase);
/// The long form with the three extra values.
IRISK_DISTCAL_H4_CLASS(CNVMParserDistCal_MO_V2);
IRISK_DISTCAL_H4_CLASS(CNVMParserDistCal_H4_Uq52Base);
/// The short form with the three extra values.
IRISK_DISTCAL_H4_CLASS(CNVMParserDistCal_H4_Uq52BaseV2);

#undef IRISK_DISTCAL_H4_CLASS

/// The version-10 section with the three extra values of the focus-sensor record: two of them
/// stored, the third always 0, and their flag.
class CNVMParserDistCal_H2V11 final : public CNVMParserDistCal_H2V10 {
 public:
  static vrm::CObject* Create(const char* name, vrm::CObject* parent, const void* data,
                              uint32_t size);
  CNVMParserDistCal_H2V11(const char* name, vrm::CObject* parent, const void* data, uint32_t size);
  /// The version-10 values and their result, then the extras.
  int GetAPSCalData(sApsCalData* cal) override;
};

}  // namespace irisk
