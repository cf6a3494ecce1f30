// The lens-distortion driver of one pair of cameras. From each lens's factory calibration it
// builds the lens model (pixel size, focal length in pixels, optical centres adjusted for
// binning, posture and the host's correction, the image distance at a focus, the extrinsic pose
// of lens 1 against lens 0, the output windows), and from that model the radial correction
// tables of the distortion-correction hardware and, for two cameras used together, where lens
// 1's crop must lie to frame what lens 0 frames.
//
// The model is complete when the extrinsics, both calibrations and both sensor sizes are set
// (flags 0-6); until then the tables answer "not ready" and the crops fall back to the output
// window centred in the sensor. Not thread-safe: the registry that owns the drivers serialises
// its callers.
#pragma once

#include <cstdint>

#include "irisk/geometry/distortion/distortion_types.h"
#include "irisk/records/distortion_records.h"
#include "irisk/services/motion_records.h"
#include "vrm/core/CObject.h"

namespace irisk {

class CDistDrv : public vrm::CObject {
 public:
  static constexpr unsigned kTableEntries = 256;

  /// Bits of `flags`.
  enum : uint16_t {
    kFlagExtrinsics = 1u << 0,
    kFlagCal0 = 1u << 1,
    kFlagCal1 = 1u << 2,
    kFlagSize0 = (1u << 3) | (1u << 5),
    kFlagSize1 = (1u << 4) | (1u << 6),
    kFlagImageSizeChanged = 1u << 7,
    kFlagCentres0 = 1u << 8,
    kFlagCentres1 = 1u << 9,
    kFlagNewStatic0 = 1u << 14,
    kFlagNewStatic1 = 1u << 15,
    kFlagsModel = 0x7F,       // bits 0-6: the lens model is ready
    kFlagsModelSized = 0xFF,  // bits 0-7: the static tables are due
  };

  CDistDrv(const char* name, vrm::CObject* parent, eLensPair pair, bool ownStorage);
  ~CDistDrv() override;

  uint64_t SpecialFn(uint64_t type, uint64_t kind, uint64_t a, uint64_t b) override;
  void Info() const override;

  void Reset();

  void SetCalibrationData(unsigned lens, const sDistortionCalData* cal, const sExtBaseCalData* ext);
  void SetCalibrationData(unsigned lens, const sDistortionCalData* primary,
                          const sDistortionCalData* secondary, const sExtBaseCalData* ext);
  void SetSensorSize(unsigned lens, uint16_t width, uint16_t height);
  void SetImageSize(unsigned lens, uint16_t width, uint16_t height);
  void CenterXYAdjust(const sCenterCorrection* corr0, const sCenterCorrection* corr1,
                      const _sVector3d* gravity, uint8_t binX0, uint8_t binY0, uint8_t binX1,
                      uint8_t binY1);
  void UpdatePrincipalOffsetAndPFLScale(float offsetX, float offsetY, float pflScale,
                                        uint16_t frameValue, eDistLens lens);

  /// 0, or 1 when no calibration is set (the output's `valid` then 0), or -1 on a bad argument.
  int GetDistortionStatic(unsigned lens, sDistStatic* out) const;
  int GetDistortionStatic(unsigned lens, sDistStatic* out, bool secondary) const;
  /// 0, or 1 when none of the lens's calibration and size bits is set; -1 on a bad argument.
  int GetDistortionParams(unsigned lens, sDistortion* out) const;

  void DbgFixedCropWindow(uint32_t xy, uint32_t wh);

  /// The static record of one calibration: 0, or -1 when its pixel size or focal length cannot
  /// be used (the outputs then keep their defaults). Any output but `out` may be null.
  static int InitalizeDistortionData(const sDistortionCalData* cal, sDistStatic* out,
                                     sDistortion* dynamic, int32_t* imageDistCode,
                                     float* pixelSizeMm);

  // Correction tables and the static-table handshake.
  int GetGDCMemTable(int16_t* out, unsigned lens, int imageDistCode, unsigned* cornerRadius,
                     bool adjustedCentre);
  int NewStaticGDCTable(unsigned lens) const;
  int GetStaticGDCMemTable(int16_t* out, unsigned lens, unsigned* cornerRadius);
  void StaticGDCTableDone(unsigned lens);

  // Crops and the homography between the two lenses.
  void CalcHomographyNew(const sHomographyParams* from, const sHomographyParams* to,
                         int planeDistanceMm, float* H) const;
  void CalcDstROINew2(const sDistortion* lens0, const sDistortion* lens1, sBTRect* crop1,
                      sBTRect* crop0, const sROIParams* params);
  void GetCropWindow(sBTRect* crop1, sBTRect* crop0, int imageDistCode1, int imageDistCode0,
                     const sBTRect* zoom, float focalOverride);
  void ApplyHomgraphyBetweenCams(float planeDistanceMm, const float* planeNormal, float u, float v,
                                 float* outU, float* outV, float focalOverride) const;
  void AdjustCropForZoom(sBTRect* crop0, sBTRect* crop1, const sBTRect* zoom, float centreX,
                         float centreY) const;

  // The radial point mapping and the projection into lens 1.
  void Distort(const float* in, int count, const float (*table)[kTableEntries], float ignored,
               float maxRadius, const float* tilt, float focal, bool apply, bool inverse,
               float* out) const;
  void ProjectWorldToCam(const float* point, const float* tilt, float* outX, float* outY,
                         float scale) const;

  // Posture shift of the optical centre with gravity.
  void unshifted_pc(eDistLens lens, float* out, float x, float y, float z) const;
  void PostureCorrection(eDistLens lens, float* out, const sDistortionCalData* cal,
                         const sDistExtCalData* ext, const _sVector3d* gravity,
                         float pixelSizeMm) const;

  eLensPair Pair() const { return pair_; }
  uint16_t Flags() const { return flags_; }
  const sDistortion& Dynamic(unsigned lens) const { return lens == 0 ? src_ : dst_; }
  sDistortion& Dynamic(unsigned lens) { return lens == 0 ? src_ : dst_; }
  uint16_t OutWindow(unsigned i) const { return outWindow_[i]; }
  uint16_t CropWindowSize(unsigned i) const { return cropWindowSize_[i]; }
  const float* SampleRadii() const { return sampleRadius_; }
  /// Lens 0's radial mapping (keys row, values row), built by the first crop of pair 1.
  const float (*RadialTable0() const)[kTableEntries] { return radialTable0_; }
  bool CropDenoise() const { return cropDenoise_ != 0; }

 private:
  bool ModelReady() const { return (flags_ & kFlagsModel) == kFlagsModel; }
  static unsigned LensIndex(unsigned lens) { return lens == 0 ? 0 : 1; }

  void ComputeExtrinsics(const sDistExtCalData& ext);
  bool CalibrateLens(unsigned lens, const sDistortionCalData* primary,
                     const sDistortionCalData* secondary);
  void UpdateMiscStaticData(unsigned lens);
  void UpdateOutputSize(float aspect);
  void BoardOutputSize(float aspect, bool constructing);
  void BuildSampleRadii(float step);
  void RecomputeStaticTables();
  void ComputeStaticTable(unsigned lens);
  void AdjustLensCentre(unsigned lens, const sCenterCorrection* corr, uint8_t binX, uint8_t binY);
  void CentredOutputWindow(sBTRect* crop1) const;
  void BuildRadialTable0();
  void PrintModel();
  void SelfTest();

  eLensPair pair_;
  bool ownStorage_;
  uint16_t flags_ = kFlagImageSizeChanged;
  const sDistortionCalData* cal_[2] = {};
  const sDistortionCalData* cal2_[2] = {};
  sDistortionCalData* own_ = nullptr;  // with own storage: primary 0, primary 1, secondary 0, 1
  sDistExtCalData ext_ = {};
  double extMatrix_[3][4] = {};
  float rotSrc_[3][3] = {};
  float tSrc_[3] = {};
  float rotDst_[3][3] = {};
  float tDst_[3] = {};
  float pixelSizeMm_[2] = {0.001f, 0.0014f};
  int32_t imageDistCode_[2] = {};
  uint16_t sensorSize_[2][2] = {};
  uint16_t imageSize0_[2] = {};
  uint32_t imageSize1_[2] = {};
  uint16_t outWindow_[2] = {};
  uint16_t cropWindowSize_[2] = {};
  int16_t staticTable_[2][kTableEntries] = {};
  uint32_t staticTableRadius_[2] = {};
  sDistStatic* staticRecord_ = nullptr;  // lens 0, lens 1, their secondary calibrations
  sDistortion src_ = {};
  sDistortion dst_ = {};
  // Lens 0's mapping from its static table, on the focal plane in mm; built once.
  float radialTable0_[2][kTableEntries] = {};
  bool radialTable0Built_ = false;
  float radialTable1_[2][kTableEntries] = {};
  // Each driver samples its own lens sizes: one table shared by all pairs would let one pair's
  // image size change the radii of another's tables.
  float sampleRadius_[kTableEntries] = {};
  int32_t fixedCrop_[4] = {};
  uint8_t cropDenoise_ = 1;
  float lastCropY_ = 0;
  uint8_t* workBuffer_ = nullptr;
};

}  // namespace irisk
