// The distortion sections of the H2 layouts and the older revision-5 layout: the lens model
// (focal length, radius, optical and distortion centres, the radial polynomials of the static and
// the focus-dependent parts and of their inverses), the actuator-position model line, the optical
// offset, the chart's focus range and the pixel size; revision 5 adds four focus charts and the
// lens-temperature model. They fill the distortion record and hand the focus values to the
// actuator-position record.
//
// Invariants: a parser is made only over a section that holds its whole layout; every call reads
// the section again, and the parent (the whole-image parser) is asked for the module's build.
#pragma once

#include <cstdint>

#include "irisk/drivers/nvm/CNVMParserSectionBases.h"

namespace irisk {

class CNVMParserBase;

/// What tells the three full H2 layouts apart.
struct sDistCalH2Layout {
  const char* className;     // the source name its reports carry
  uint32_t pixelSizeAt;      // the F16 pixel size, 0 meaning "not stored"
  bool knowsProject53;       // a 1224-wide output and a 0.9 µm pixel for project 53
  uint32_t dumpLength;       // the section bytes that the diagnostic dump shows
  bool preciseCoefficients;  // the diagnostic print shows 15 decimals and the radius
};

/// The H2 distortion section; the classes below choose its layout and add their few fields.
class CNVMParserDistCalH2 : public CNVMParserDistCalBase {
 public:
  CNVMParserDistCalH2(const char* name, vrm::CObject* parent, const void* data, uint32_t size,
                      const sDistCalH2Layout& layout);

  void Info() const override;
  /// (0, 0, 0, 0) prints the help, (0, 0, 0, 1) the calibration and the section's bytes.
  uint64_t SpecialFn(uint64_t p, uint64_t a1, uint64_t a2, uint64_t a3) override;
  /// Fills the record in its 0xC306 arrangement; 1 without a section.
  int ParseDistCalData(sDistortionCalData* cal) override;
  /// These layouts carry no charts: nothing is written, and the answer is 1.
  int ParseDistChartData(sDistortionChartC3* chart, int index) override;
  /// The focus values of the actuator-position record; 1 (nothing written) without a section.
  int GetAPSCalData(sApsCalData* aps) override;

 protected:
  /// Prints the creation line of one class of a chain: `extended` is the version it extends, or
  /// 0 for the first class.
  void PrintCreated(const char* className, unsigned extended) const;
  /// The pixel size from the F16 at `at`, or from the project when that is 0; `pixSize_nm` with it.
  void PixelSize(sDistortionCalData* cal, uint32_t at, bool knows53) const;
  uint16_t Project() const;

  CNVMParserBase* parent_;
  const sDistCalH2Layout& layout_;
  uint8_t revision_ = 0;

 private:
  void OutputSizes(sDistortionCalData* cal) const;
  float OpticalOffset() const;
  void PrintCalibration();
};

class CNVMParserDistCal_H2V1 : public CNVMParserDistCalH2 {
 public:
  static constexpr uint32_t kMinimumSize = 439;
  static const sDistCalH2Layout kLayout;
  CNVMParserDistCal_H2V1(const char* name, vrm::CObject* parent, const void* data, uint32_t size);
  static vrm::CObject* Create(const char* name, vrm::CObject* parent, const void* data,
                              uint32_t size);
};

class CNVMParserDistCal_H2V2 : public CNVMParserDistCal_H2V1 {
 public:
  CNVMParserDistCal_H2V2(const char* name, vrm::CObject* parent, const void* data, uint32_t size);
  static vrm::CObject* Create(const char* name, vrm::CObject* parent, const void* data,
                              uint32_t size);
};

class CNVMParserDistCal_H2V3 : public CNVMParserDistCal_H2V2 {
 public:
  CNVMParserDistCal_H2V3(const char* name, vrm::CObject* parent, const void* data, uint32_t size);
  static vrm::CObject* Create(const char* name, vrm::CObject* parent, const void* data,
                              uint32_t size);
  /// Also the auxiliary word and value at 433 and 435.
  int GetAPSCalData(sApsCalData* aps) override;
};

class CNVMParserDistCal_H2V4 : public CNVMParserDistCalH2 {
 public:
  static constexpr uint32_t kMinimumSize = 288;
  static const sDistCalH2Layout kLayout;
  CNVMParserDistCal_H2V4(const char* name, vrm::CObject* parent, const void* data, uint32_t size);
  static vrm::CObject* Create(const char* name, vrm::CObject* parent, const void* data,
                              uint32_t size);
};

class CNVMParserDistCal_H2V6 : public CNVMParserDistCalH2 {
 public:
  static constexpr uint32_t kMinimumSize = 447;
  static const sDistCalH2Layout kLayout;
  CNVMParserDistCal_H2V6(const char* name, vrm::CObject* parent, const void* data, uint32_t size);
  static vrm::CObject* Create(const char* name, vrm::CObject* parent, const void* data,
                              uint32_t size);
};

class CNVMParserDistCal_H2V9 : public CNVMParserDistCal_H2V4 {
 public:
  CNVMParserDistCal_H2V9(const char* name, vrm::CObject* parent, const void* data, uint32_t size);
  static vrm::CObject* Create(const char* name, vrm::CObject* parent, const void* data,
                              uint32_t size);
  /// Also the second pixel size at 271 and the output scale at 281.
  int ParseDistCalData(sDistortionCalData* cal) override;
  /// Also the two focus values 4 and 5, first.
  int GetAPSCalData(sApsCalData* aps) override;
};

class CNVMParserDistCal_H2V10 : public CNVMParserDistCal_H2V9 {
 public:
  CNVMParserDistCal_H2V10(const char* name, vrm::CObject* parent, const void* data, uint32_t size);
  static vrm::CObject* Create(const char* name, vrm::CObject* parent, const void* data,
                              uint32_t size);
};

/// The revision-5 section: the lens model with its coefficients named by order, four focus charts
/// and the lens-temperature model, into the record's 0xC305 arrangement.
class CNVMParserDistCalV5 final : public CNVMParserDistCalBase {
 public:
  static constexpr uint32_t kMinimumSize = 442;
  CNVMParserDistCalV5(const char* name, vrm::CObject* parent, const void* data, uint32_t size);
  static vrm::CObject* Create(const char* name, vrm::CObject* parent, const void* data,
                              uint32_t size);

  void Info() const override;
  int ParseDistCalData(sDistortionCalData* cal) override;
  /// Section chart `index` (0 to 3) into `chart`; 1 without a section or for another index.
  int ParseDistChartData(sDistortionChartC3* chart, int index) override;
  int GetAPSCalData(sApsCalData* aps) override;
};

}  // namespace irisk
