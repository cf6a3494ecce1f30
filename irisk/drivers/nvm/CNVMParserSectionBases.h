// The bases of the section parsers of a sectioned calibration image, one per kind of sub-block.
// A concrete parser derives from exactly one of them, is made by its static `Create` through the
// registry lists, and reads its fields out of the sub-block's bytes each time it is asked. The
// bases are no calibration parsers of their own (they do not derive from CNVMParserBase): the
// whole-image parser holds them and forwards its queries to them.
//
// Invariants: the section pointer addresses the sub-block's first byte (its revision byte) and
// the section's view ends where the image or block does; a parser reads its bytes only through
// that view, and its Create makes nothing when the layout of its revision does not fit. The parser
// never copies or frees the sub-block, which lives in the calibration image.
//
// `Valid()` tells whether a newly made parser may replace one of the same kind that the
// whole-image parser already holds; the bases that have it answer yes.
#pragma once

#include <cstdint>
#include <new>

#include "base/bounds.h"
#include "irisk/bases/image_sensor_records.h"
#include "vrm/core/CObject.h"

namespace irisk {

struct sApsCalData;
struct sDistortionCalData;
struct sDistortionChartC3;
struct sDualColorReCalData;
struct sExtBaseCalData;
struct sFieldCurveData;
struct sImageRotationCorrection;
struct sOisCalData;
struct sOisZCalData;
class CNVMParserTorviCalBase;

/// What every section base holds: the sub-block, and the `size` bytes of the image or block that
/// lie from its first byte to the end.
class CNVMParserSectionBase : public vrm::CObject {
 public:
  CNVMParserSectionBase(const char* name, vrm::CObject* parent, const void* data, uint32_t size)
      : vrm::CObject(name, parent),
        pSectionData(static_cast<const uint8_t*>(data)),
        section(data, size) {}

 protected:
  /// The debug entry of the parsers that print their data: prints the help for (0, 0, 0, 0) and
  /// answers whether the arguments, (0, 0, 0, 1), ask for the data.
  bool SpecialFnDataAsked(uint64_t a, uint64_t b, uint64_t c, uint64_t d) const;

  /// The sub-block's bytes; a field outside them reads as 0.
  base::ByteView Section() const { return section; }

  const uint8_t* pSectionData;
  base::ByteView section;
};

/// The factory of a section parser whose layout needs `Parser::kMinimumSize` bytes: nothing when
/// the sub-block does not hold them (or memory runs out). The caller owns the result.
template <typename Parser, typename... Extra>
vrm::CObject* NVMSectionCreate(const char* name, vrm::CObject* parent, const void* data,
                               uint32_t size, Extra... extra) {
  if (data == nullptr || size < Parser::kMinimumSize) {
    return nullptr;
  }
  return new (std::nothrow) Parser(name, parent, data, size, extra...);
}

/// The four colour ratios that the colour-and-focus and the override sections keep at bytes 2, 4,
/// 6 and 8 (C, A, D, B, in 2^-11 units), into the outputs a, b, c, d in 2.14 (shifted left by 3,
/// the top bits lost). Null outputs are skipped.
void NVMColourRatios(base::ByteView section, uint16_t* a, uint16_t* b, uint16_t* c, uint16_t* d);

/// Every revision of the actuator-position common calibration ("AFCal") shows itself alike.
class CNVMParserAPSComCalBase : public CNVMParserSectionBase {
 public:
  using CNVMParserSectionBase::CNVMParserSectionBase;
  /// The sub-block and its revision byte (-1 without a sub-block).
  void Info() const override;
  virtual int Valid() { return 1; }
  virtual int GetAPSCalData(sApsCalData* cal) = 0;

 protected:
  /// The line that a parser's Create prints: its class, the sub-block and its revision byte.
  static void PrintCreated(const char* className, const void* data);
};

/// The order of the getters differs from CNVMParserBase's: the stabiliser's sensor and the APS
/// come before the flex.
class CNVMParserBuildInfoBase : public CNVMParserSectionBase {
 public:
  using CNVMParserSectionBase::CNVMParserSectionBase;
  virtual int Valid() { return 1; }
  /// A 16-bit field of the sub-block.
  virtual uint16_t GetBuildInfoCameraProject() = 0;
  virtual uint8_t GetBuildInfoProjectVersion() = 0;
  virtual uint8_t GetBuildInfoIntegratorPlantCode() = 0;
  virtual uint8_t GetBuildInfoCameraBuild() = 0;
  virtual uint8_t GetBuildInfoConfigNumber() = 0;
  virtual uint8_t GetBuildInfoIRCF() = 0;
  virtual uint8_t GetBuildInfoSubstrate() = 0;
  virtual uint8_t GetBuildInfoSensor() = 0;
  virtual uint8_t GetBuildInfoActuator() = 0;
  virtual uint8_t GetBuildInfoLens() = 0;
  virtual uint8_t GetBuildInfoDriver() = 0;
  virtual uint8_t GetBuildInfoTorviSensor() = 0;
  virtual uint8_t GetBuildInfoAPS() = 0;
  virtual uint8_t GetBuildInfoFlex() = 0;
  virtual uint8_t GetBuildInfoStiffener() = 0;
  virtual uint32_t GetBuildInfoPPPYWW() = 0;
  virtual uint32_t GetBuildInfoDSSSS() = 0;
  virtual uint32_t GetBuildInfoEEEERX() = 0;
};

class CNVMParserColorAFCalBase : public CNVMParserSectionBase {
 public:
  using CNVMParserSectionBase::CNVMParserSectionBase;
  virtual int GetABSColorCal(uint16_t* a, uint16_t* b, uint16_t* c, uint16_t* d) = 0;
  virtual int GetAFLimits(uint16_t* infinity, uint16_t* macro) = 0;
  virtual int GetAFPeakLimits(uint16_t* a, uint16_t* b, uint16_t* c) = 0;
  virtual int GetAPSCalFromColorAFCal(sApsCalData* cal) = 0;
  virtual int GetOISCalFromColorAFCal(sOisCalData* cal) = 0;
};

class CNVMParserColorReCalBase : public CNVMParserSectionBase {
 public:
  using CNVMParserSectionBase::CNVMParserSectionBase;
  virtual int Valid() { return 1; }
  virtual int GetDualColorReCalData(sDualColorReCalData* cal) = 0;
};

class CNVMParserColorShadingBase : public CNVMParserSectionBase {
 public:
  using CNVMParserSectionBase::CNVMParserSectionBase;
  /// Copies the grid into `table`, which holds `tableSize` bytes; a grid that does not fit there
  /// is not copied.
  virtual int GetLSC(uint8_t* table, uint32_t tableSize) = 0;
  virtual int GetLSCRevision(uint8_t* revision) = 0;
};

class CNVMParserDistCalBase : public CNVMParserSectionBase {
 public:
  /// A model number of 1 means that the optical centre's X is flipped, and the distortion data
  /// is mirrored to match.
  static constexpr uint8_t kModelCentreXFlipped = 1;

  using CNVMParserSectionBase::CNVMParserSectionBase;
  virtual int Valid() { return 1; }
  virtual int ParseDistCalData(sDistortionCalData* cal) = 0;
  virtual int ParseDistChartData(sDistortionChartC3* chart, int index) = 0;
  virtual int GetAPSCalData(sApsCalData* cal) = 0;
  virtual int GetAPSCalDataOL(sApsCalData*) { return 1; }

  /// Set by the whole-image parser right after it makes the parser, from the extrinsics.
  uint8_t modelNumber = 0;
};

class CNVMParserDualBuildInfoBase : public CNVMParserSectionBase {
 public:
  using CNVMParserSectionBase::CNVMParserSectionBase;
  virtual int Valid() { return 1; }
  virtual int ParseDistCalData(sDistortionCalData* cal) = 0;
  virtual uint8_t GetMultiBuildInfoConfigNumber() = 0;
};

/// The extrinsic sections' base: modules store the pose of one camera against another in their
/// own axis conventions (models 1 and 2), and the base turns them into the common one, model 3.
class CNVMParserExtCalBase : public CNVMParserSectionBase {
 public:
  /// A translation (x, y, z), or rotation angles about x, y and z.
  struct Coordinate3D {
    double x, y, z;
  };
  static constexpr uint8_t kCommonModel = 3;

  using CNVMParserSectionBase::CNVMParserSectionBase;
  /// Converts one pair, rotation angles in degrees, in place into the common convention and
  /// answers the model it now follows: 3, also for an unsupported model, which is reported and
  /// left as it was.
  uint8_t CoordinateConvertByModel(uint8_t model, Coordinate3D& translation,
                                   Coordinate3D& rotation) const;
  /// The rotation matrix Rz Ry Rx of the angles (radians), row by row.
  static void Euler2Rot(const Coordinate3D& angles, double (*rotation)[3]);
  virtual int Valid() { return 1; }
  virtual int ParseExtBaseCalData(sExtBaseCalData* cal) = 0;
  virtual int GetAPSCalData(sApsCalData* cal) = 0;
  virtual uint8_t GetModelNumber() { return 0; }
  virtual void PrintData() {}
  /// The sub-block bytes that PrintData dumps.
  virtual uint32_t GetSectionSize() { return 0; }
};

class CNVMParserOisZCalBase : public CNVMParserSectionBase {
 public:
  using CNVMParserSectionBase::CNVMParserSectionBase;
  virtual int GetOisZCalData(sOisZCalData* cal) = 0;
};

class CNVMParserOverrideCalBase : public CNVMParserSectionBase {
 public:
  using CNVMParserSectionBase::CNVMParserSectionBase;
  virtual int GetColorCalOverride(uint16_t* a, uint16_t* b, uint16_t* c, uint16_t* d) = 0;
};

class CNVMParserTorviReCalBase : public CNVMParserSectionBase {
 public:
  using CNVMParserSectionBase::CNVMParserSectionBase;
  virtual int Valid() { return 1; }
  virtual int GetOISCalData(sOisCalData* cal, CNVMParserTorviCalBase* calibration) = 0;
  virtual int GetAPSCalData(sApsCalData* cal) = 0;
  virtual float GetFudgeFactor() const = 0;
};

/// The stabiliser's calibration, and the three computations that its parsers share: how the two
/// Hall sensors line up with the two drive magnets (worked out once, by the constructor of a
/// concrete parser), the reordering of X/Y pairs into drive-axis order, and the hard stops from
/// the Hall readings taken at the mechanical stops.
class CNVMParserTorviCalBase : public CNVMParserSectionBase {
 public:
  /// The directions of the Hall sensing axes and of the magnets (degrees), and the Hall ratios of
  /// the drive axes when they are not swapped (XX, YY) and when they are (YX, XY).
  struct AlignmentDetectParams {
    float hxAngle, hyAngle;
    float bxAngle, byAngle;
    float ratioXX, ratioYY;
    float ratioYX, ratioXY;
  };
  /// One value per hard-stop direction: +X, -X, +Y, -Y.
  struct QuadParams {
    float px, nx, py, ny;
  };

  using CNVMParserSectionBase::CNVMParserSectionBase;
  virtual void DetectHxBxAlignment(AlignmentDetectParams& params);
  /// `fudge` is the re-calibration's factor, or -1.0 without one.
  virtual int GetOISCalData(sOisCalData* cal, float fudge) = 0;
  virtual int GetAPSCalData(sApsCalData* cal) = 0;

  /// The pair (x, y) in drive-axis order, with the Hall polarities when `applySign`.
  void CheckHxSignFlip(float* out, float x, float y, bool applySign) const;
  void CheckHxSignFlip(int* out, int x, int y, bool applySign) const;
  /// The four hard stops, in 1/256 µm, never closer to the centre than `limit`: from the Hall
  /// readings `hall0` and `hall1` at each stop (sensor order), the coils' drives there (`drive`,
  /// two sets) and the neutral position (`neutral`, drive-axis order with polarity), refined
  /// `iterations` times by the quadratic Hall model, or by its clamped linear terms.
  void ComputeHardStop(const sOisCalData* cal, uint8_t iterations, bool clampedModel, int limit,
                       const float* neutral, const QuadParams* drive, QuadParams hall0,
                       QuadParams hall1, QuadParams& hardStop) const;

 protected:
  /// 1 when Hall sensor X measures the motion that magnet Y drives.
  uint8_t hxBxSwap = 0;
  /// The polarity of the Hall sensor of each drive axis, +1 or -1 (0 before the alignment).
  int8_t signHx[2] = {0, 0};
  /// The Hall ratio of each drive axis.
  float hallRatio[2] = {0.0f, 0.0f};
};

/// Unlike the other families, a field-curvature parser may replace another only when it says so.
class CNVMParserFieldCurveBase : public CNVMParserSectionBase {
 public:
  using CNVMParserSectionBase::CNVMParserSectionBase;
  virtual int Valid() { return 0; }
  virtual int GetFieldCurveData(sFieldCurveData* curve) = 0;
};

class CNVMParserImageRotationCorrectionBase : public CNVMParserSectionBase {
 public:
  using CNVMParserSectionBase::CNVMParserSectionBase;
  virtual int GetImageRotationCorrection(sImageRotationCorrection*) { return 1; }
};

class CNVMParserFPDCBase : public CNVMParserSectionBase {
 public:
  using CNVMParserSectionBase::CNVMParserSectionBase;
  virtual int GetCoeffs(uint32_t* revision, uCIspFPDCCoeff* coeffs, uint32_t* valid) = 0;
};

class CNVMParserMultiDPCTaggingBase : public CNVMParserSectionBase {
 public:
  using CNVMParserSectionBase::CNVMParserSectionBase;
  virtual int Valid() { return 1; }
  virtual uint32_t GetD50HermitDefectCount() = 0;
  virtual uint32_t GetDarkHermitDefectCount() = 0;
  virtual int GetD50HermitDefecList(uint8_t* list) = 0;
  virtual int GetDarkHermitDefecList(uint8_t* list) = 0;
};

}  // namespace irisk
