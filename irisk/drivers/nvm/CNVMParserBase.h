// The query interface of a sectioned calibration image: a header of sub-block offsets followed by
// sub-blocks (build information, colour and focus, shading, actuator position, stabilisation,
// distortion, extrinsics, pixel defects, image rotation). Its implementation creates one section
// parser per present sub-block and answers each query through it; what is left here is the answer
// for a sub-block that the image does not have.
//
// Invariants: the parser keeps `pNVM` and never copies or frees the image, which must outlive it;
// it reads nothing outside the `nvmSize` bytes that its owner gave with the image (`Image()`).
// Getters that fill a record answer 0 when they filled it and non-zero (1) when the data is not
// there, leaving the record as it was; build-information getters answer 0 for "none".
#pragma once

#include <cstdint>

#include "base/bounds.h"
#include "irisk/bases/image_sensor_records.h"
#include "vrm/core/CObject.h"

namespace irisk {

struct sApsCalData;
struct sDistortionCalData;
struct sDualColorReCalData;
struct sExtBaseCalData;
struct sImageRotationCorrection;
struct sOisCalData;

class CNVMParserBase : public vrm::CObject {
 public:
  /// `size`: the length of the image at `data`, which bounds every read.
  CNVMParserBase(const char* name, vrm::CObject* parent, const void* data, uint32_t size);
  ~CNVMParserBase() override = default;

  void Info() const override;

  virtual uint16_t GetBuildInfoCameraProject() { return 0; }
  virtual uint8_t GetBuildInfoProjectVersion() { return 0; }
  virtual uint8_t GetBuildInfoIntegratorPlantCode() { return 0; }
  virtual uint8_t GetBuildInfoCameraBuild() { return 0; }
  virtual uint8_t GetBuildInfoConfigNumber() { return 0; }
  virtual uint8_t GetBuildInfoIRCF() { return 0; }
  virtual uint8_t GetBuildInfoSubstrate() { return 0; }
  virtual uint8_t GetBuildInfoSensor() { return 0; }
  virtual uint8_t GetBuildInfoActuator() { return 0; }
  virtual uint8_t GetBuildInfoLens() { return 0; }
  virtual uint8_t GetBuildInfoDriver() { return 0; }
  virtual uint8_t GetBuildInfoFlex() { return 0; }
  virtual uint8_t GetBuildInfoStiffener() { return 0; }
  /// These three pack several bytes of the sub-block into one word.
  virtual uint32_t GetBuildInfoPPPYWW() { return 0; }
  virtual uint32_t GetBuildInfoDSSSS() { return 0; }
  virtual uint32_t GetBuildInfoEEEERX() { return 0; }
  virtual uint8_t GetBuildInfoTorviSensor() { return 0; }
  virtual uint8_t GetBuildInfoAPS() { return 0; }
  virtual int UpdateModuleBuildInfo(sCImageSensorModuleInfo*) { return 1; }

  virtual int GetABSColorCal(uint16_t*, uint16_t*, uint16_t*, uint16_t*) { return 1; }
  virtual int GetAFLimits(uint16_t*, uint16_t*) { return 1; }
  virtual int GetAFPeakLimits(uint16_t*, uint16_t*, uint16_t*) { return 1; }
  virtual int GetLSCRevision(uint8_t*) { return 1; }
  virtual const uint8_t* GetFocusPixelGainMap() { return nullptr; }
  virtual const uint8_t* GetFocusPixelXtalk() { return nullptr; }
  /// The crosstalk map's offset in the image, as the image header gives it; 0 without one.
  virtual uint16_t GetFocusPixelXtalkAddress() { return 0; }
  /// Without an override section the calibration stands: nothing to override, which is no failure.
  virtual int GetColorCalOverride(uint16_t*, uint16_t*, uint16_t*, uint16_t*) { return 0; }
  virtual int GetDualColorReCalData(sDualColorReCalData*) { return 1; }
  virtual int GetOISCalData(sOisCalData*) { return 1; }
  virtual int GetAPSCalData(sApsCalData*, eLensApsCalibrationSource) { return 1; }
  virtual int GetDistortionCalData(sDistortionCalData*) { return 1; }
  virtual int GetExtBaseCalData(sExtBaseCalData*) { return 1; }
  /// Without a coefficient section: revision 0, not valid, every coefficient 0. Answers 0 only
  /// when all three were asked for.
  virtual int GetFPDCCoeffs(uint32_t* revision, uCIspFPDCCoeff* coeffs, uint32_t* valid);
  virtual uint32_t GetD50HermitDefectCount() { return 0; }
  virtual uint32_t GetDarkHermitDefectCount() { return 0; }
  virtual int GetD50HermitDefecList(uint8_t* list) = 0;
  virtual int GetDarkHermitDefecList(uint8_t* list) = 0;
  /// Further section images (a system-configuration or factory-data block) of `size` bytes.
  virtual int ParseSyscfgData(const void* data, uint32_t size) = 0;
  virtual int ParseFdrData(const void* data, uint32_t size) = 0;
  /// Parses the parser's own image from the header at `headerOffset`.
  virtual int ParseNVMData(uint32_t headerOffset) = 0;
  /// Copies the shading table into `table`, which holds `tableSize` bytes; a table that does not
  /// fit there is not copied.
  virtual int GetLSC(uint8_t* /*table*/, uint32_t /*tableSize*/) { return 0; }
  virtual int ParseFdrSyscfgData(const void* data, uint32_t headerOffset, uint32_t size) = 0;
  virtual int GetDistortionOverlayCalData(sDistortionCalData*) { return 1; }
  virtual int IsValidDistortionOverlayCalData() { return 0; }
  virtual int GetImageRotationCorrection(sImageRotationCorrection*) { return 1; }

  /// Prints `length` bytes as a C initialiser, 16 to a line, through `outputter` (a parser passes
  /// its own info outputter); with a label, inside "label[length] = {" and "};".
  static void CStyleByteMapDump(vrm::Outputter outputter, const void* data, int length,
                                const char* label);

  /// The whole calibration image, and its length; the section parsers read the few bytes of it
  /// that lie outside their sub-blocks through this.
  base::ByteView Image() const { return {pNVM, nvmSize}; }

 protected:
  const uint8_t* pNVM;
  uint32_t nvmSize;
};

}  // namespace irisk
