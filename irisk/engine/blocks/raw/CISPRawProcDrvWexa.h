// The generation-12 raw-processing driver of one camera channel: the two raw scalers, the raw
// noise filter (RNF), the raw vertical filter (RVF), HRD, lens shading, white-balance gains,
// highlight recovery (HR), demosaic, gamma, colour conversion, the front scaler (FSCL), SBS and the
// multi-band noise reduction (MBNR). Windows: raw scalers 0x3C000 and 0x40000; 0x44000 (RNF, RVF,
// HRD, LSC, WBG, HR); 0x48000 (demosaic); 0x4C000 (gamma, CSC, FSCL, SBS, MBNR).
//
// The computations (RNF thresholds and kernels, HR grid, HRD thresholds, FSCL steps, MBNR inverse
// noise) keep their results in the driver between a computing call and the call that writes them.
// Made and called on the algorithm control's task only.

#pragma once

#include <cstdint>

#include "irisk/engine/blocks/CISPRawProcDrv.h"

namespace irisk {

class CIspHWRegConfigWexa;
class CISPGOCDrvWexa;
class CISPLSCDrvWexa;
class CISPRawScaleDrvWexa;

class CISPRawProcDrvWexa : public CISPRawProcDrv {
 public:
  static constexpr uint32_t kLookupOffset = 0x4000;
  static constexpr uint32_t kRadialEntries = 257;
  static constexpr uint32_t kNoiseLevels = 33;
  static constexpr uint32_t kScalerCoefficients = 144;
  static constexpr uint16_t kUnityQ12 = 4096;

  /// Makes the two raw scalers and the "WBG" and "LSC" stages, then resets the block.
  CISPRawProcDrvWexa(const char* name, vrm::CObject* parent, CIspHWRegConfigWexa* config);
  ~CISPRawProcDrvWexa() override;

  // Life cycle and the block's own registers.
  /// The four default scripts, the defect-correction bits, LSC off, a flat radial curve and
  /// BlockInit.
  int Reset() override;
  /// RNF thresholds open, FSCL defaults, the MBNR table controls cleared, the black-level clips.
  void BlockInit() override;
  int Standby(bool) override { return 0; }
  CISPGOCDrv* WBGGet() override;
  CISPLSCDrv* LSCGet() override;
  CISPGOCDrv* BLCGet(uint32_t index) override;
  CISPRawScaleDrv* RawScaleGet(uint32_t index) override;
  /// All five first-pixel registers.
  void SetFirstPixel(eFEFirstPixelType firstPixel) override;
  /// Both raw scalers, then the first pixel and the output size of the 0x4C000 window; answers
  /// what raw scaler 1 answered.
  int IOConfig(const sRawProcIOConfig* in, const sRawProcIOConfig* out) override;
  void SrcFrameSizeSet(uint16_t srcWidth, uint16_t srcHeight, uint16_t width, uint16_t height,
                       uint32_t index) override;
  void CSCBypass(bool bypass) override;
  void GammaBypass(bool bypass) override;
  /// The same bit as CSCBypass.
  void CSC2Bypass(bool bypass) override;
  void CSCCoefficientsSet(const int16_t coeffs[9]) override;
  void RsmProcCSC2Get(int16_t* coeffs) override;
  void RsmProcLPoutSelect(uint32_t select) override;
  void SLINBypass(bool bypass) override;
  void FPNRBypass(bool bypass) override;
  void DualRsclCropConfig(uint8_t mask, sDualRsclCropConfigInfo* info) override;
  void DualRsclMergeConfig(bool enable, sDualRsclMergeConfigInfo* info) override;

  // Forwarded to a raw scaler: raw scaler 1 for a non-zero index, else raw scaler 0.
  void PDCBypass(bool bypass, uint32_t index) override;
  bool IsPDCBypass() override;
  void DPCDisable() override;
  void DPCInputStaticTableConfig(uint32_t address) override;
  void DPCOutputConfig(uint32_t address) override;
  void DynamicDPCOutputConfig(bool enable, uint32_t address) override;
  void DPCDefectivePixelCountGet(uint32_t* a, uint32_t* b, uint32_t* c, uint32_t* d) override;
  void DPCConfigSettings(const sRawProcDPCSuleSettings* settings) override;
  void DPCConfig(const sRawProcDPCSuleConfig* config) override;
  void SlinEnable(bool enable) override;
  void SLinMemAccess(eColorChannel channel, uint32_t* data, uint32_t first, uint32_t count,
                     bool write) override;
  void SLinOffsetInSet(eColorChannel channel, int32_t offset) override;
  void ZeroBiasSet(uint16_t bias) override;
  void PDCSetFP(const PDAF::ISP::PDC& pdc) override;
  void PDCSetConfigFP(const PDAF::ISP::PDC& pdc) override;
  bool IsFPCEnabled(uint32_t index) override;
  bool IsDPCEnabled() override;
  int PDPBypass(bool bypass, uint32_t index) override;
  bool IsPDPBypass(uint32_t index) override;
  int PDPSet(const PDAF::Sensor& sensor, const PDAF::ISP::PDP::Input& input) override;
  int PDPSetParams(const PDAF::ISP::PDP& record, int32_t xShift, int32_t yShift) override;
  int PDPSetBlackLevel(int16_t level) override;
  void FHSBypass(bool bypass, uint32_t index) override;
  void FHSConfig(uint16_t inWidth, uint16_t outWidth, uint32_t index) override;

  // The raw noise filter.
  void RNFBypass(bool bypass) override;
  bool IsRNFBypass() override;
  void RNFConfig(bool f1, bool f2, bool f3, bool f4) override;
  void RNFBypassThresholdSet(uint16_t a, uint16_t b, uint16_t c, uint16_t d) override;
  void RNFBinningModeSet(bool horizontal, bool vertical) override;
  void RNFOptCenterSet(uint16_t x, uint16_t y) override;
  void RNFRadiusScaleSet(uint16_t scale) override;
  void RNFRadialGainsSet(uint16_t* gains) override;
  void RNFRadialGainsInit(const uint16_t* gains) override;
  void RNFRadialGainsGet(uint16_t* gains) override;
  /// Computes the kernels, the threshold tables and the parameters from the noise model.
  void RNFProcess(uint32_t sensorId, bool noiseFlag, uint8_t strength, uint16_t, uint16_t gain0,
                  uint16_t gain1, uint32_t gain2, uint16_t level, uint32_t, const uint16_t* wbGains,
                  uint32_t, uint32_t noiseParam, bool noiseFlagB, bool noiseFlagA,
                  uint16_t noiseSelect, bool, bool, uint32_t, bool, bool fixedFactor) override;
  /// Writes what the last RNFProcess computed, and the strength-scaled radial curve into the RNF
  /// and the four later stages that take it.
  void RNFApply(bool boost, uint8_t strength) override;
  /// The threshold table of Bayer channel `c` (G, R, B, G) that the last RNFProcess computed.
  const uint32_t* RNFThresholds(uint32_t c) const { return threshold_[c & 3]; }
  void GetSTSParam(sRNFSTSParam* out) override;

  // Highlight recovery, HRD and the raw vertical filter.
  void HRBypass(bool bypass) override;
  bool IsHRBypass() override;
  void HRConfigSet(const sHRMetaData* ignored) override;
  void HRParamSet(sHRout* out, float scaleA, const float* wbGain, float scaleB, uint16_t level,
                  float ratio, uint32_t divX, uint32_t divY);
  void HRrcvLUTSet(const uint16_t* lut);
  void HRInBlendLUTSet(const uint16_t* lut);
  void HRSoftClipLUTSet(const uint16_t* lut);
  /// The HR control word and the six default curves.
  void HRBlockInit();
  void RVFBypass(bool bypass) override;
  void RVFConfig(const sRVFConfig* config) override;
  void HRDBypass(bool bypass) override;
  void HRDConfig(const sHRDConfig* config, const sBCFPurpleFringeCoeff* fringe,
                 eFEFirstPixelType firstPixel, bool hrActive, bool, bool) override;
  /// The 33 thresholds from the frame's noise and `strength` (128 = 1.0).
  void HRDProcess(sMetaData* metadata, uint8_t strength) override;

  // Demosaic.
  void DemosaicBypass(bool bypass) override;
  void DemosaicInit() override;
  void DemosaicGNUMode2Config(const sRGBProcGNUMode2Settings* settings) override;
  void DemosaicGetSettings(sRGBProcDemosaicRegSettings* out) override;
  void DemosaicRadialGainsSet(uint16_t* gains) override;
  void DemosaicOptCenterSet(uint16_t x, uint16_t y) override;
  void DemosaicRadiusScaleSet(uint16_t scale) override;
  /// Every argument is ignored: mode 0, the fixed curve and the read-back words cleared.
  void DemosaicGainAdaptiveSet(uint32_t, bool, uint32_t, uint32_t, uint32_t, uint16_t, uint32_t,
                               uint32_t, uint32_t, bool, bool, bool, uint16_t, sBTRGGB16*) override;
  void DemosaicNoiseStdGet(uint32_t* std, uint16_t* value, uint8_t* exponent) override;

  // The front scaler.
  void FSCLBypass(bool bypass) override;
  void FSCLModeSet(eFSCLMode mode) override;
  void FSCLDotFixEnable(bool enable) override;
  void FSCLChromaSuppressEnable(bool enable) override;
  void ScalerCoeffYHorzAccess(int16_t* coeffs, bool write) override;
  void ScalerCoeffCHHorzAccess(int16_t* coeffs, bool write) override;
  void ScalerCoeffYVertAccess(int16_t* coeffs, bool write) override;
  void ScalerCoeffCHVertAccess(int16_t* coeffs, bool write) override;
  void SetFsclHDecCoeff(const int16_t coeffs[6]) override;
  void FsclDotDetectLUTAccess(uint16_t* limits, bool write) override;
  void FsclCSCoeffAccess(uint8_t (*coeffs)[4], bool write) override;
  void SetFsclCCGray(uint16_t high, uint16_t low) override;
  void FsclHFCoeffAccess(int8_t (*coeffs)[3], bool write) override;
  void FsclTargetMixMemAccess(uint8_t* table, uint16_t select, bool write) override;
  void FsclHFMemAccess(uint16_t* table, uint16_t select, bool write) override;
  void FsclLumMemAccess(uint16_t* table, uint16_t select, bool write) override;
  void FsclOriMemAccess(uint16_t* table, bool write) override;
  /// Crop start, output size, the Q16 steps and the four coefficient sets.
  void SetPictureSize(uint32_t startX, uint32_t startY, uint16_t inWidth, uint16_t inHeight,
                      uint16_t outWidth, uint16_t outHeight, uint16_t, bool forceScale) override;
  void FsclBlockInit() override;
  void FsclProcess(uint32_t sensorId, uint32_t settingKey, uint16_t, uint16_t, uint32_t,
                   uint16_t settingSelect, uint32_t gain) override;
  void FsclApply(bool useFixedCS) override;

  // Multi-band noise reduction and SBS.
  void MBNRBypass(bool bypass) override;
  void MBNRSetup(uint16_t level, bool, bool) override;
  void MBNRBinningModeSet(bool horizontal, bool vertical) override;
  void MBNROptCenterSet(uint16_t x, uint16_t y) override;
  void MBNRNFCoeffSet(const int8_t* coeffs, const int8_t*) override;
  void MBNRConfig(sMetaData* metadata, uint8_t invStdParam, uint8_t mode, uint16_t* invStdA,
                  int16_t* invStdB, float stdScale, float gainDivisor, uint16_t valueLo,
                  uint16_t valueHi, bool flag) override;
  void SBSBypass(bool bypass) override;
  void SBSSetup(bool, bool, bool sbsFlag) override;

  /// The driver's copy of the tuned radial curve (Q12).
  const uint16_t* RadialGain() const { return radialGain_; }

 private:
  CISPRawScaleDrvWexa* Scaler(uint32_t index) const { return rscl_[index != 0 ? 1 : 0]; }
  /// The 33 noise deviations of a frame at `levels`, as the HRD and the MBNR ask for them; all 0
  /// without a noise model.
  void FrameNoiseTable(const sMetaData& metadata, uint32_t secondGain, const uint16_t* levels,
                       uint32_t* std) const;

  CIspHWRegConfigWexa* config_;
  uint32_t sectionId_;
  CISPGOCDrvWexa* wbg_ = nullptr;
  CISPLSCDrvWexa* lsc_ = nullptr;
  // What RNFProcess computes and RNFApply writes.
  int32_t kernel_[4][9] = {};
  uint32_t threshold_[4][kNoiseLevels] = {};
  uint16_t radialGain_[kRadialEntries] = {};
  // The front scaler's tuned state.
  uint16_t dotLimit_[kNoiseLevels] = {};
  uint8_t csCoeff_[4][4] = {};
  uint16_t hfTable_[129] = {};
  sRNFSTSParam rnfSts_{};
  CISPRawScaleDrvWexa* rscl_[2] = {};
};

}  // namespace irisk
