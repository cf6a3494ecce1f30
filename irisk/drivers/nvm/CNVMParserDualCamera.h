// The parser of the sectioned calibration image of the dual-camera and later modules. The image
// starts (at an offset that the sensor names) with a header of section offsets whose layout
// depends on its revision; every section is read by a section parser that the registry chooses by
// the module's key and the section's own revision, one parser per family of sections. The queries
// of CNVMParserBase are answered through those parsers.
//
// Later section images, from the host's factory-data blocks or the system configuration, go
// through the same walk: a family that still has no parser takes one from them, and the families
// that allow it take a valid newer parser in place of the one they have.
//
// Invariants: the parser keeps pointers into the images that it was given, with their sizes, and
// reads and writes nothing outside them; it never copies or frees an image, which must outlive
// it. Every held section parser is a child of this object, of its family's base class, and is
// deleted with it or when a newer one replaces it. No lock: built and fed in the sensor driver's
// context, read afterwards from the camera control's.
#pragma once

#include <cstdint>

#include "base/layout.h"
#include "irisk/drivers/nvm/CNVMParserBase.h"
#include "irisk/drivers/nvm/nvm_parser_registry.h"
#include "irisk/records/distortion_records.h"

namespace irisk {

class CNVMParserAPSComCalBase;
class CNVMParserBuildInfoBase;
class CNVMParserColorAFCalBase;
class CNVMParserColorReCalBase;
class CNVMParserColorShadingBase;
class CNVMParserDistCalBase;
class CNVMParserDualBuildInfoBase;
class CNVMParserExtCalBase;
class CNVMParserFieldCurveBase;
class CNVMParserFPDCBase;
class CNVMParserImageRotationCorrectionBase;
class CNVMParserMultiDPCTaggingBase;
class CNVMParserOisZCalBase;
class CNVMParserOverrideCalBase;
class CNVMParserTorviCalBase;
class CNVMParserTorviReCalBase;

/// IEEE half precision: sign bit 15, exponent bits 10-14 (bias 15), mantissa bits 0-9.
struct tagRCAM_FLOAT_16 {
  uint16_t value;
};

/// A mantissa of 16 bits, then a byte with the sign (bit 7) and a 7-bit exponent biased by 63.
struct __attribute__((packed)) tagRCAM_FLOAT_24 {
  uint16_t mantissa;
  uint8_t signExponent;
};
ASSERT_SIZE(tagRCAM_FLOAT_24, 3);

class CNVMParserDualCamera : public CNVMParserBase {
 public:
  /// The header revisions that this parser reads.
  static constexpr uint8_t kHeaderRevisions = 4;

  /// Parses the `size` bytes of `image` at once, from the header at `headerOffset`, choosing
  /// section parsers from `lists` (one per family, in the order of eNVMParserListKind).
  CNVMParserDualCamera(const char* name, vrm::CObject* parent, void* image, uint32_t size,
                       uint32_t headerOffset, const sNVMParserList* lists = kNVMParserLists);
  ~CNVMParserDualCamera() override;

  /// A parser for `sensorId`'s module image, or null when this layout is not the sensor's. A name
  /// that holds "SensorNVM" is cut to "NVM" from there.
  static CNVMParserDualCamera* IsSupported(const char* name, vrm::CObject* parent, void* image,
                                           uint32_t sensorId, uint32_t headerOffset, uint32_t size);

  // Parsing.

  /// Records the header at `headerOffset` of the parser's own image, then parses its sections.
  int ParseNVMData(uint32_t headerOffset) override;
  /// A further section image of `size` bytes with its header at `headerOffset`.
  int ParseFdrSyscfgData(const void* data, uint32_t headerOffset, uint32_t size) override;
  /// As ParseFdrSyscfgData from offset 0, but the revision that it checks is the own image's.
  int ParseSyscfgData(const void* data, uint32_t size) override;
  int ParseFdrData(const void* data, uint32_t size) override;
  /// Walks the sections named by the header at `headerOffset` of the `size` bytes at `image`.
  /// Always 0: what it could not parse it only logs.
  virtual int ParseData(uint8_t* image, uint32_t size, uint32_t headerOffset);

  // Build information, from the build-information section; 0 without one.

  uint16_t GetBuildInfoCameraProject() override;
  uint8_t GetBuildInfoProjectVersion() override;
  uint8_t GetBuildInfoIntegratorPlantCode() override;
  uint8_t GetBuildInfoCameraBuild() override;
  uint8_t GetBuildInfoConfigNumber() override;
  uint8_t GetBuildInfoIRCF() override;
  uint8_t GetBuildInfoSubstrate() override;
  uint8_t GetBuildInfoSensor() override;
  uint8_t GetBuildInfoActuator() override;
  uint8_t GetBuildInfoLens() override;
  uint8_t GetBuildInfoDriver() override;
  uint8_t GetBuildInfoFlex() override;
  uint8_t GetBuildInfoStiffener() override;
  uint32_t GetBuildInfoPPPYWW() override;
  uint32_t GetBuildInfoDSSSS() override;
  uint32_t GetBuildInfoEEEERX() override;
  uint8_t GetBuildInfoTorviSensor() override;
  uint8_t GetBuildInfoAPS() override;
  virtual uint8_t GetMultiBuildInfoConfigNumber();
  int UpdateModuleBuildInfo(sCImageSensorModuleInfo* info) override;

  // Calibration, each from its family's section parser.

  int GetABSColorCal(uint16_t* a, uint16_t* b, uint16_t* c, uint16_t* d) override;
  int GetAFLimits(uint16_t* infinity, uint16_t* macro) override;
  int GetAFPeakLimits(uint16_t* a, uint16_t* b, uint16_t* c) override;
  int GetDualColorReCalData(sDualColorReCalData* cal) override;
  int GetLSC(uint8_t* table, uint32_t tableSize) override;
  int GetLSCRevision(uint8_t* revision) override;
  int GetColorCalOverride(uint16_t* a, uint16_t* b, uint16_t* c, uint16_t* d) override;
  uint32_t GetD50HermitDefectCount() override;
  uint32_t GetDarkHermitDefectCount() override;
  int GetD50HermitDefecList(uint8_t* list) override;
  int GetDarkHermitDefecList(uint8_t* list) override;
  int GetFPDCCoeffs(uint32_t* revision, uCIspFPDCCoeff* coeffs, uint32_t* valid) override;
  int GetImageRotationCorrection(sImageRotationCorrection* correction) override;
  int GetDistortionCalData(sDistortionCalData* cal) override;
  int GetDistortionOverlayCalData(sDistortionCalData* cal) override;
  int IsValidDistortionOverlayCalData() override;
  int GetExtBaseCalData(sExtBaseCalData* cal) override;
  const uint8_t* GetFocusPixelGainMap() override;
  const uint8_t* GetFocusPixelXtalk() override;
  uint16_t GetFocusPixelXtalkAddress() override;

  // Records that several families fill in turn.

  /// The stabiliser's calibration, with the re-calibration's factor and the focus-position
  /// sensor's resonances. Answers 0.
  int GetOISCalData(sOisCalData* cal) override;
  /// The focus actuator's calibration from the single or the bracket calibration (`source` 1 or
  /// 2, or 0 to choose by the module), completed by every other family that has a part of it.
  /// 0 when the chosen calibration loaded; 1 otherwise, with the other parts still filled.
  int GetAPSCalData(sApsCalData* cal, eLensApsCalibrationSource source) override;

  // Diagnosis, through the info outputter.

  void Info() const override;
  /// The extrinsic record's values, one to a line.
  void ShowExtBaseData();
  /// A distortion record's values: with `chart` 0 the main part of the record at `record`, with
  /// a chart distance one of its focus charts (an `sDistortionChartC3`).
  void ShowDistortionData(const void* record, int32_t chart);
  /// (0, 1, c, d) shows the distortion records, (0, 0, c, d) the extrinsics; with `c` the dump
  /// key, their bytes too. Answers 0.
  uint64_t SpecialFn(uint64_t a, uint64_t b, uint64_t c, uint64_t d) override;
  /// The third argument of SpecialFn that adds the bytes of what it shows.
  static constexpr uint64_t kDumpKey = 0x7D31E5A09C4F6B28;

  // The packed forms of the calibration memories.

  static uint8_t ComputeCRC8(const uint8_t* data, uint64_t length, uint8_t polynomial);
  /// Subnormals flush to a signed zero, NaNs become infinities.
  static float Float16ToFloat32(tagRCAM_FLOAT_16 value);
  static float Float24ToFloat32(tagRCAM_FLOAT_24 value);
  /// Truncates the mantissa; what the 7-bit exponent cannot hold becomes a signed zero or infinity.
  static void Float32ToFloat24(float value, tagRCAM_FLOAT_24* out);

 private:
  /// A block of an image: where it starts and how many bytes of its image follow from there.
  struct sBlock {
    uint8_t* data = nullptr;
    uint32_t size = 0;
  };
  struct sSectionOffsets;
  struct sWalk;

  // The section walk, one step a function.
  void ReadHeaderOffsets(sWalk& walk) const;
  void ApplyModuleFixes(sWalk& walk);
  void ReadDualHeader(sWalk& walk);
  void RecordDefectMap(sWalk& walk);
  void RecordFocusPixelTables(sWalk& walk);
  void ReportSensorCalOffset(const sWalk& walk);
  void CorrectFirstBytes(const sWalk& walk, eNVMParserListKind kind, sBlock block);
  /// Applies the family's rule to the section at `offset` of the walked image; true when a new
  /// parser was kept.
  bool ParseSection(const sWalk& walk, eNVMParserListKind kind, uint32_t offset);
  vrm::CObject* LookupSectionParser(const sWalk& walk, eNVMParserListKind kind, sBlock block);
  void ParseRetained(eNVMParserListKind kind);
  void PrintHeaderMismatch(uint8_t revision) const;

  // The focus record's assembly.
  /// The calibration that the module's build wants when the caller leaves the choice.
  int32_t AutomaticApsSource();
  /// What the other families add, some of it only when a calibration was chosen.
  void CompleteApsCalData(sApsCalData* cal, bool calibrationChosen);
  void FillFieldCurve(sApsCalData* cal);
  void CorrectOpticalOffset(sApsCalData* cal);

  template <typename Family>
  Family* Parser(eNVMParserListKind kind) const {
    return static_cast<Family*>(parsers_[kind]);
  }
  CNVMParserBuildInfoBase* BuildInfo() const;

  // Dumps.
  bool WideCamera();
  void ShowDistortionRecords(uint64_t key);
  void ShowExtrinsics(uint64_t key);
  void InfoHeaderOffsets() const;
  void InfoSectionParsers() const;

  const sNVMParserList* lists_;
  /// The own image (`pNVM` is the same bytes, read-only).
  sBlock image_;
  /// The header of each revision in the own image; null where it has none.
  const uint8_t* header_[kHeaderRevisions] = {};
  /// The section of each family whose parser is held (the single-instance families record theirs
  /// before the lookup), with the bytes of its image from there on.
  sBlock sections_[eNVMParserListKinds] = {};
  vrm::CObject* parsers_[eNVMParserListKinds] = {};
  sBlock dualHeader_;
  const uint8_t* defectMap_ = nullptr;
  const uint8_t* fpcGainTable_ = nullptr;
  const uint8_t* fpcXTalkMap_ = nullptr;

  sDistortionCalData distortionOverlay_ = {};
  sDistortionCalData distortion_ = {};
  sExtBaseCalData extrinsic_ = {};
};

}  // namespace irisk
