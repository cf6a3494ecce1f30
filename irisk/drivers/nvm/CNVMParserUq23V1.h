// The calibration image of the Uq23 module: a fixed layout of its own rather than a sectioned
// one, with the build information at its start, one extrinsic value at 1056 (in the tele
// module's layout) and a distortion block at 1440 written wholly in sign-magnitude fixed point.
// It answers as the first whole-image parser does, with the build information, distortion and
// extrinsics of this layout and no colour, focus, shading, stabiliser or focus-actuator data.
//
// Invariants: nothing is read outside the image; a block that does not lie wholly inside it is
// absent.
#pragma once

#include <cstdint>

#include "base/layout.h"
#include "irisk/drivers/nvm/CNVMParserV1.h"

namespace irisk {

/// The extrinsic record as this layout's parser writes it: one double per value after the version
/// word. Lengths in mm, angles in radians.
struct PACKED sExtBaseCalDataUq23 {
  uint32_t extVersion;
  double transX, transY, transZ;
  double rotX, rotY, rotZ;
  double colRotX, colRotY, colRotZ;
  double disChart400, disChart700, disChart1000, disChart1500, disChart2000;
  double errEuclideanMean, errParallelMean, errPerpendicularMean;
  double errEuclideanMax, errParallelMax, errPerpendicularMax;
  double wideThermCoefOrder[9];
  double teleThermCoefOrder[9];
  double teleDEFLdt, teleTempCorrectedEFL, teleTempCorrectedTemp;
  double refTemp;
  double wideDEFLdt, wideTempCorrectedEFL, wideTempCorrectedTemp;
  uint8_t reserved[20];
};
ASSERT_OFFSET(sExtBaseCalDataUq23, transX, 4);
ASSERT_OFFSET(sExtBaseCalDataUq23, wideThermCoefOrder, 164);
ASSERT_OFFSET(sExtBaseCalDataUq23, wideTempCorrectedTemp, 356);
static_assert(sizeof(sExtBaseCalDataUq23) == sizeof(sExtBaseCalData));

class CNVMParserUq23V1 : public CNVMParserV1 {
 public:
  /// The layout bytes of the tele module and of the other.
  static constexpr uint8_t kLayoutTele = 0x14;
  static constexpr uint8_t kLayoutOther = 0xF3;
  static constexpr uint32_t kExtrinsicVersion = 0x6550;

  CNVMParserUq23V1(const char* name, vrm::CObject* parent, void* image, uint32_t size);

  uint64_t SpecialFn(uint64_t a, uint64_t b, uint64_t c, uint64_t d) override;
  void Info() const override;

  int ParseDistCalData() override;
  /// 1 without an extrinsic block.
  int ParseExtBaseCalData() override;
  int ParseDistChartData(sDistortionChartC3* chart, int index) override;
  uint32_t GetRevision() override;

  uint32_t GetBuildInfoCameraProject() override;
  uint32_t GetBuildInfoProjectVersion() override;
  uint32_t GetBuildInfoIntegratorPlantCode() override;
  uint32_t GetBuildInfoCameraBuild() override;
  uint32_t GetBuildInfoConfigNumber() override;
  uint32_t GetBuildInfoIRCF() override;
  uint32_t GetBuildInfoSubstrate() override;
  uint32_t GetBuildInfoSensor() override;
  uint32_t GetBuildInfoActuator() override;
  uint32_t GetBuildInfoLens() override;
  uint32_t GetBuildInfoDriver() override;
  uint32_t GetBuildInfoTorviSensor() override;
  uint32_t GetBuildInfoAPS() override;
  uint32_t GetBuildInfoFlex() override;
  uint32_t GetBuildInfoStiffener() override;
  uint32_t GetBuildInfoPPPYWW() override;
  uint32_t GetBuildInfoDSSSS() override;
  uint32_t GetBuildInfoEEEERX() override;

  // The module has none of these: each answers 0 and writes nothing.
  int GetABSColorCal(uint16_t* first, uint16_t* second, uint16_t* third, uint16_t* fourth) override;
  int GetAFLimits(uint16_t* infinity, uint16_t* macro) override;
  int GetAFPeakLimits(uint16_t* infinity, uint16_t* macro) override;
  int GetLSC(uint8_t* table, uint32_t tableSize) override;
  int GetOISCalData(sOisCalData* cal) override;
  int GetAPSCalData(sApsCalData* cal) override;

  void ShowDistortionData(const void* record, int chartDistance) const;
  void ShowExtBaseData() const;

  // The layout's fixed-point forms, big-endian, each read from `at` of `block` (0 outside it).
  /// Sign-magnitude: the top bit set for positive, then the whole part and `fraction` bits of
  /// which the stored value less one counts; 16 or 32 bits in single precision.
  static float SignMagnitude(base::ByteView block, uint32_t at, uint32_t bits, uint32_t fraction);
  /// The 48-bit form s1.46, in double precision.
  static double SignMagnitude48(base::ByteView block, uint32_t at);
  /// Two's complement: the top byte's high `wholeBits` bits (signed) and the rest a fraction.
  static float TwosComplement16(base::ByteView block, uint32_t at, uint32_t wholeBits);
  /// A signed byte and a byte of 1/256ths.
  static float Signed8_8(base::ByteView block, uint32_t at);

 private:
  /// The focal lengths of the layout count from the module's nominal one.
  float FocalBase() const { return wide_ ? 4.0f : 6.6f; }
  void ParseGroup(uint32_t at, uint32_t recordAt, int terms);
  void SetDouble(uint32_t recordAt, double value);
  double DoubleAt(uint32_t recordAt) const;

  Block distortion_;
  Block buildInfo_;
  Block extrinsic_;
  /// 1 for the wide camera; the tele module's layout byte clears it.
  uint8_t wide_ = 1;
};

}  // namespace irisk
