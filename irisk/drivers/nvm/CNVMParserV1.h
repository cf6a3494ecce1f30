// The whole-image calibration parser of the first dual-camera layout, and the root of the chain of
// whole-image parsers (each later layout derives from the one before). A sensor driver reads its
// module's whole calibration memory into RAM and creates the newest parser over it; the parser
// finds the blocks through the image's header of offsets, decodes the distortion and extrinsic
// blocks once into records of its own, and answers every other query by reading the image again.
//
// Invariants: the parser never frees the image, which must outlive it, and reads nothing outside
// the length it was given. A block is there only when the bytes that its layout reads all lie
// inside the image; a block that is not there answers as one that the image does not have. The
// constructor's calls through the virtual table reach the class under construction, as the later
// layouts' step lists expect. Used by one task; nothing is locked.
#pragma once

#include <cstdint>

#include "base/bounds.h"
#include "irisk/bases/image_sensor_records.h"
#include "irisk/records/distortion_arrangements.h"
#include "vrm/core/CObject.h"

namespace irisk {

struct sApsCalData;
struct sDualColorReCalData;
struct sOisCalData;

class CNVMParserV1 : public vrm::CObject {
 public:
  /// `size`: the length of the image at `image`. The image is written once: a module of camera
  /// build 0x40 has its fixed extrinsic block marked as taken.
  CNVMParserV1(const char* name, vrm::CObject* parent, void* image, uint32_t size);
  ~CNVMParserV1() override = default;

  uint64_t SpecialFn(uint64_t a, uint64_t b, uint64_t c, uint64_t d) override;
  void Info() const override;

  virtual int ParseDistCalData();
  virtual int ParseExtBaseCalData();
  virtual int ParseDistChartData(sDistortionChartC3* chart, int index);

  /// The image's revision byte.
  virtual uint32_t GetRevision();
  virtual uint32_t GetBuildInfoCameraProject();
  virtual uint32_t GetBuildInfoProjectVersion();
  virtual uint32_t GetBuildInfoIntegratorPlantCode();
  virtual uint32_t GetBuildInfoCameraBuild();
  virtual uint32_t GetBuildInfoConfigNumber();
  virtual uint32_t GetBuildInfoIRCF();
  virtual uint32_t GetBuildInfoSubstrate();
  /// The image's revision, not a build-information byte.
  virtual uint32_t GetBuildInfoSensor();
  virtual uint32_t GetBuildInfoActuator();
  virtual uint32_t GetBuildInfoLens();
  virtual uint32_t GetBuildInfoDriver();
  virtual uint32_t GetBuildInfoTorviSensor();
  virtual uint32_t GetBuildInfoAPS();
  virtual uint32_t GetBuildInfoFlex();
  virtual uint32_t GetBuildInfoStiffener();
  /// The three serial words, their bytes most significant first.
  virtual uint32_t GetBuildInfoPPPYWW();
  virtual uint32_t GetBuildInfoDSSSS();
  virtual uint32_t GetBuildInfoEEEERX();
  virtual int UpdateModuleBuildInfo(sCImageSensorModuleInfo* info);

  /// The colour words in the 2.14 scale (0x4000 = 1.0). 1 without a colour block.
  virtual int GetABSColorCal(uint16_t* first, uint16_t* second, uint16_t* third, uint16_t* fourth);
  virtual int GetAFLimits(uint16_t* infinity, uint16_t* macro);
  /// 1, with both 0, for a project that has no peak limits.
  virtual int GetAFPeakLimits(uint16_t* infinity, uint16_t* macro);
  virtual int GetDualColorReCalData(sDualColorReCalData* out);
  /// Copies the shading table into `table` (`tableSize` bytes); true only when the block carries
  /// a checksum and it matches. A table that does not fit is not copied.
  virtual int GetLSC(uint8_t* table, uint32_t tableSize);
  virtual const uint8_t* GetFocusPixelGainMap();
  virtual const uint8_t* GetFocusPixelXtalk();
  /// The crosstalk map's offset as the header gives it; 0 without an image.
  virtual uint16_t GetFocusPixelXtalkAddress();
  /// The stabilisation model; 1 without a stabilisation block.
  virtual int GetOISCalData(sOisCalData* cal);
  /// The focus-position-sensor record; 1 without a focus-sensor block.
  virtual int GetAPSCalData(sApsCalData* cal);
  virtual int GetDistortionCalData(sDistortionCalData* out);
  virtual int GetExtBaseCalData(sExtBaseCalData* out);
  virtual int GetFPDCCoeffs(uint32_t* revision, uCIspFPDCCoeff* coeffs, uint32_t* valid);

  /// CRC-8 without reflection, initial value 0 and no final XOR; `polynomial` leaves out the x^0
  /// term (0xEA is the generator 0xD5). Length 0 gives 0.
  static uint8_t ComputeCRC8(const uint8_t* data, size_t length, uint8_t polynomial);
  void ShowExtBaseData() const;
  /// The main part of a distortion record (`chartDistance` 0) or one chart (its distance in mm).
  void ShowDistortionData(const void* record, int chartDistance) const;
  /// `length` bytes as a C initialiser, through the info outputter.
  void CStyleByteMapDump(const void* data, int length, const char* name) const;

 protected:
  using Block = base::ByteView;

  /// A block placed by an offset from the image start, when `layoutBytes` of it lie inside.
  Block BlockAt(uint32_t offset, uint32_t layoutBytes) const {
    return image_.From(offset, layoutBytes);
  }
  static int FirstByte(Block block) { return block.empty() ? -1 : block.U8(0); }
  /// The camera project through the virtual table: a later layout's block answers.
  bool ProjectIs(uint32_t project) { return GetBuildInfoCameraProject() == project; }
  /// "Wide" for the wide camera's projects.
  bool WideProject();

  /// The image and its header (the same bytes in every layout so far).
  Block image_;
  Block header_;
  uint8_t* writableImage_;
  /// Whether the image is of this layout at all.
  bool newFormat_ = false;

  Block pBuildInfo;
  Block pColorAFCal;
  Block pOverrideColorAFCal;
  Block pColorShading;
  Block pDefectMap;
  Block pFPCGainTable;
  Block pFPCXTalkMap;
  Block pTorviCal;
  Block pAPSWideCal;
  Block pAPSTeleCal;
  Block pDualCamera;
  Block pTorviReCal;
  Block pDualHeader;
  Block pDualColorReCal;
  /// The extrinsic block; the later layouts read more of it.
  Block pExtCal;
  Block pFPDC;
  Block pDistCal;

  sDistortionCalDataC303 distCalData_{};
  sExtBaseCalDataFlat extBaseCalData_{};

 protected:
  /// The four colour words of a colour and focus block in the 2.14 scale; 1 without it.
  static int ColourFrom(Block block, uint16_t* first, uint16_t* second, uint16_t* third,
                        uint16_t* fourth);
  /// The focus limits of a colour and focus block plus `offset`; 1 without it.
  static int FocusLimitsFrom(Block block, uint16_t offset, uint16_t* infinity, uint16_t* macro);
  /// The macro object distance (mm) of the focus drive limits by camera project, 0 for none.
  static float LimitChartDistance(uint32_t project);
  /// 1024 for the projects that store their focus limits around the middle of the range.
  uint16_t FocusOffset();
  /// The peak limits of a colour and focus block by the camera project; 1 without the block or
  /// for a project without peak limits (both then 0).
  int PeakLimitsFrom(Block block, uint16_t* infinity, uint16_t* macro);
  /// The record's chart `index` (0 to 4: 400, 700, 1000, 1500 and 2000 mm). The record keeps its
  /// charts off their natural alignment, so they are copied in and out whole.
  sDistortionChartC3 ChartGet(int index) const;
  void ChartSet(int index, const sDistortionChartC3& chart);
  /// Decodes chart `index` of the block through the virtual table into the record's chart
  /// `recordIndex`.
  void ChartParse(int index, int recordIndex);
  /// The scalar head of a distortion block, the same bytes in every layout so far.
  void ParseDistScalars(Block block);
  /// The charts of the second layout's distortion block: four of them, 400, 700, 1000 and
  /// 2000 mm, with their actuator codes and z estimates at five focus positions.
  static void ParseDistChartV2(Block block, sDistortionChartC3* chart, int index);
  /// The second layout's coefficient groups (orders 2 to 8 as floats, 10 to 14 as doubles), its
  /// position-sensor line and its charts (through the virtual table), into the 400-, 700-,
  /// 1000- and 2000-mm charts.
  void ParseDistBodyV2(Block block);
  /// The second layout's extrinsic block.
  void ParseExtBaseV2(Block block);
  /// The header's offset lines, `BuildInfo` to `DualHeader`.
  void InfoOffsets() const;
  /// The four camera lines from a build-information block.
  void InfoCamera(Block buildInfo) const;
  /// A pointer line with the block's first byte (shifted) as revision, -1 for none.
  void InfoPointer(const char* format, Block block, unsigned shift = 0) const;
  /// The 16-bit word of a block, or -1 without the block.
  static int WordOr(Block block, uint32_t offset) { return block.empty() ? -1 : block.U16(offset); }

 private:
  void LocateSections();
  void LocateDistortionAndExtrinsic();
  void ParseFirstChecks();
  void InfoPointers() const;
};

}  // namespace irisk
