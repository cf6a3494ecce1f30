// The base of the raw-processing block's driver: the interface through which the algorithm control
// programs the raw half of a channel's pipeline (raw scalers, raw noise filter, highlight
// recovery, demosaic, front scaler, noise reduction). Operations that the base answers itself do
// nothing; the rest belong to the generation's driver.

#pragma once

#include <cstdint>

#include "irisk/bases/frontend_types.h"
#include "irisk/engine/blocks/CISPDriver.h"
#include "irisk/engine/blocks/raw_proc_records.h"

namespace irisk {

struct sCIspMetaDataShared;
struct sMetaData;
class CISPGOCDrv;
class CISPLSCDrv;
class CISPRawScaleDrv;
struct sRawProcDPCSuleSettings;
struct sHRDConfig;
struct sRVFConfig;
struct sBCFPurpleFringeCoeff;
namespace PDAF::ISP {
struct PDC;
}

class CISPRawProcDrv : public CISPDriver {
 public:
  using CISPDriver::CISPDriver;
  ~CISPRawProcDrv() override = 0;

  virtual void DMAInfo() {}
  virtual void HostMetaDataDMAConfigInfoSet(unsigned long, sCIspMetaDataShared*) {}
  /// The white-balance gain stage and the lens-shading stage.
  virtual CISPGOCDrv* WBGGet() = 0;
  virtual CISPLSCDrv* LSCGet() = 0;
  /// Index 0 is raw scaler 0; any other value raw scaler 1.
  virtual CISPGOCDrv* BLCGet(uint32_t index) = 0;
  virtual CISPRawScaleDrv* RawScaleGet(uint32_t index) = 0;
  virtual void BlockInit() = 0;
  virtual int Standby(bool on) = 0;
  virtual void SetFirstPixel(eFEFirstPixelType firstPixel) = 0;
  virtual int IOConfig(const sRawProcIOConfig* in, const sRawProcIOConfig* out) = 0;
  virtual void PDCBypass(bool bypass, uint32_t index) = 0;
  virtual bool IsPDCBypass() = 0;
  virtual void DPCDisable() = 0;
  virtual void DPCRegionSet(uint16_t, uint16_t, uint16_t, uint16_t) {}
  virtual void DPCRegionGet(uint16_t*, uint16_t*, uint16_t*, uint16_t*) {}
  virtual void DPCInputStaticTableConfig(uint32_t address) = 0;
  virtual void DPCOutputConfig(uint32_t address) = 0;
  virtual void DynamicDPCOutputConfig(bool enable, uint32_t address) = 0;
  virtual void DPCDefectivePixelCountGet(uint32_t* a, uint32_t* b, uint32_t* c, uint32_t* d) = 0;
  virtual void DPCConfigSettings(const sRawProcDPCSuleSettings* settings) = 0;
  virtual void DPCConfig(const sRawProcDPCSuleConfig* config) = 0;
  virtual void HRBypass(bool bypass) = 0;
  virtual bool IsHRBypass() = 0;
  virtual void HRLutAccess(uint16_t*, uint32_t, bool) {}
  virtual void HRConfigSet(const sHRMetaData* ignored) = 0;
  virtual void SLINBypass(bool bypass) = 0;
  virtual void FPNRBypass(bool bypass) = 0;
  virtual void SlinEnable(bool enable) = 0;
  virtual void SLinMemAccess(eColorChannel channel, uint32_t* data, uint32_t first, uint32_t count,
                             bool write) = 0;
  virtual void SLinOffsetInSet(eColorChannel channel, int32_t offset) = 0;
  virtual void ZeroBiasSet(uint16_t bias) = 0;
  virtual int CheckProcessingStart() { return 0; }
  virtual void RNFBypass(bool bypass) = 0;
  virtual bool IsRNFBypass() = 0;
  virtual void RNFConfig(bool f1, bool f2, bool f3, bool f4) = 0;
  virtual void RNFBypassThresholdSet(uint16_t a, uint16_t b, uint16_t c, uint16_t d) = 0;
  virtual void RNFBinningModeSet(bool horizontal, bool vertical) = 0;
  virtual void MBNRBinningModeSet(bool horizontal, bool vertical) = 0;
  virtual void RNFRegionSet(uint16_t, uint16_t, uint16_t, uint16_t) {}
  virtual void RNFRegionGet(uint16_t*, uint16_t*, uint16_t*, uint16_t*) {}
  virtual void RNFOptCenterSet(uint16_t x, uint16_t y) = 0;
  virtual void MBNROptCenterSet(uint16_t x, uint16_t y) = 0;
  virtual void RNFRadiusScaleSet(uint16_t scale) = 0;
  virtual void RNFRadialGainsSet(uint16_t* gains) = 0;
  virtual void RNFRadialGainsInit(const uint16_t* gains) = 0;
  virtual void RNFRadialGainsGet(uint16_t* gains) = 0;
  virtual void RNFCoefficientsGet(uint32_t, int32_t*) {}
  virtual void RNFCoefficientsSet(uint32_t, const int32_t*) {}
  virtual void RNFProcess(uint32_t sensorId, bool noiseFlag, uint8_t strength, uint16_t,
                          uint16_t gain0, uint16_t gain1, uint32_t gain2, uint16_t level, uint32_t,
                          const uint16_t* wbGains, uint32_t, uint32_t noiseParam, bool noiseFlagB,
                          bool noiseFlagA, uint16_t noiseSelect, bool, bool, uint32_t, bool,
                          bool fixedFactor) = 0;
  virtual void RNFApply(bool boost, uint8_t strength) = 0;
  virtual void GetSTSParam(sRNFSTSParam*) {}
  virtual void RVFBypass(bool bypass) = 0;
  virtual void HRDBypass(bool bypass) = 0;
  virtual void HRDProcess(sMetaData*, uint8_t) {}
  virtual void DemosaicBypass(bool bypass) = 0;
  virtual void DemosaicSetInputSel(uint8_t) {}
  virtual void DemosaicGNUMode2Config(const sRGBProcGNUMode2Settings* settings) = 0;
  virtual void DemosaicGetSettings(sRGBProcDemosaicRegSettings* out) = 0;
  virtual void DemosaicInit() {}
  virtual void DemosaicRadialGainsSet(uint16_t*) {}
  virtual void DemosaicOptCenterSet(uint16_t, uint16_t) {}
  virtual void DemosaicRadiusScaleSet(uint16_t) {}
  virtual void DemosaicGainAdaptiveSet(uint32_t, bool, uint32_t, uint32_t, uint32_t, uint16_t,
                                       uint32_t, uint32_t, uint32_t, bool, bool, bool, uint16_t,
                                       sBTRGGB16*) = 0;
  virtual void DemosaicNoiseStdGet(uint32_t*, uint16_t*, uint8_t*) {}
  virtual void CSCBypass(bool bypass) = 0;
  virtual void GammaBypass(bool bypass) = 0;
  virtual void CSC2Bypass(bool bypass) = 0;
  virtual void FSCLBypass(bool bypass) = 0;
  virtual void FSCLModeSet(eFSCLMode mode) = 0;
  virtual void FSCLDotFixEnable(bool enable) = 0;
  virtual void FSCLChromaSuppressEnable(bool enable) = 0;
  /// 144 coefficients each: written, or read back from the low halves.
  virtual void ScalerCoeffYHorzAccess(int16_t* coeffs, bool write) = 0;
  virtual void ScalerCoeffCHHorzAccess(int16_t* coeffs, bool write) = 0;
  virtual void ScalerCoeffYVertAccess(int16_t* coeffs, bool write) = 0;
  virtual void ScalerCoeffCHVertAccess(int16_t* coeffs, bool write) = 0;
  virtual void SetFsclHDecCoeff(const int16_t coeffs[6]) = 0;
  virtual void FsclDotDetectLUTAccess(uint16_t* limits, bool write) = 0;
  virtual void FsclCSCoeffAccess(uint8_t (*coeffs)[4], bool write) = 0;
  virtual void SetFsclCCGray(uint16_t high, uint16_t low) = 0;
  virtual void FsclHFCoeffAccess(int8_t (*coeffs)[3], bool write) = 0;
  virtual void FsclTargetMixMemAccess(uint8_t* table, uint16_t select, bool write) = 0;
  virtual void FsclHFMemAccess(uint16_t* table, uint16_t select, bool write) = 0;
  virtual void FsclLumMemAccess(uint16_t* table, uint16_t select, bool write) = 0;
  virtual void FsclOriMemAccess(uint16_t* table, bool write) = 0;
  /// The eighth argument is not used.
  virtual void SetPictureSize(uint32_t startX, uint32_t startY, uint16_t inWidth, uint16_t inHeight,
                              uint16_t outWidth, uint16_t outHeight, uint16_t, bool forceScale) = 0;
  virtual void SrcFrameSizeSet(uint16_t srcWidth, uint16_t srcHeight, uint16_t width,
                               uint16_t height, uint32_t index) = 0;
  virtual void FsclBlockInit() = 0;
  /// The third to fifth arguments are not used; `gain` in 8.8.
  virtual void FsclProcess(uint32_t sensorId, uint32_t settingKey, uint16_t, uint16_t, uint32_t,
                           uint16_t settingSelect, uint32_t gain) = 0;
  virtual void FsclApply(bool useFixedCS) = 0;
  virtual void RVFConfig(const sRVFConfig* config) = 0;
  /// The last two switches are not used.
  virtual void HRDConfig(const sHRDConfig* config, const sBCFPurpleFringeCoeff* fringe,
                         eFEFirstPixelType firstPixel, bool hrActive, bool, bool) = 0;
  virtual void PDCSetFP(const PDAF::ISP::PDC& pdc) = 0;
  virtual void PDCSetConfigFP(const PDAF::ISP::PDC& pdc) = 0;
  virtual bool IsFPCEnabled(uint32_t index) = 0;
  virtual bool IsDPCEnabled() = 0;
  virtual void CSCCoefficientsSet(const int16_t coeffs[9]) = 0;
  virtual void RsmProcCSC2Get(int16_t*) {}
  virtual void HFFBypass(bool) {}
  virtual void HFFConfig() {}
  virtual void MBNRBypass(bool) {}
  /// The two switches are not used.
  virtual void MBNRSetup(uint16_t level, bool, bool) = 0;
  virtual void MBNRConfig(sMetaData*, uint8_t, uint8_t, uint16_t*, int16_t*, float, float, uint16_t,
                          uint16_t, bool) {}
  virtual void MBNRCSC1CoeffSet(const int16_t*) {}
  virtual void MBNRCSC2CoeffSet(const int16_t*) {}
  /// The second array is not used.
  virtual void MBNRNFCoeffSet(const int8_t* coeffs, const int8_t*) = 0;
  virtual void SBSBypass(bool bypass) = 0;
  /// The first two switches are not used.
  virtual void SBSSetup(bool, bool, bool sbsFlag) = 0;
  virtual void SBSConfig(sMetaData*) {}
  virtual void LTMCompCoeffAvgYSet(const int16_t*) {}
  virtual void LTMCompCoeffMaxYSet(const int16_t*) {}
  virtual void PostLTMLutMemAccess(uint16_t*, bool) {}
  virtual void LTMCompWMixLutMemAccess(uint16_t*, bool) {}
  virtual void PostLTMCSC1CoefficientsSet(const int16_t*) {}
  virtual int PDPBypass(bool bypass, uint32_t index) = 0;
  virtual bool IsPDPBypass(uint32_t index) = 0;
  virtual int PDPSet(const PDAF::Sensor& sensor, const PDAF::ISP::PDP::Input& input) = 0;
  virtual int PDPSetParams(const PDAF::ISP::PDP& record, int32_t xShift, int32_t yShift) = 0;
  virtual int PDPSetBlackLevel(int16_t level) = 0;
  // The chroma filter of this block kind; no generation-12 block has one.
  virtual void CCFBypass(bool) {}
  virtual void CCFBlockInit() {}
  virtual void CCFProcess() {}
  virtual void CCFCoeffGet(int8_t*) {}
  virtual void CCFInvStdMemAccess(uint32_t*, bool) {}
  virtual void CCFOptCenterSet(uint16_t, uint16_t) {}
  virtual void CCFRadiusScaleSet(uint16_t) {}
  virtual void CCFRadialGainsSet(uint16_t*) {}
  virtual void CCFBinningModeSet(bool, bool) {}
  virtual void FHSBypass(bool bypass, uint32_t index) = 0;
  virtual void FHSConfig(uint16_t inWidth, uint16_t outWidth, uint32_t index) = 0;
  virtual void DualRsclCropConfig(uint8_t mask, sDualRsclCropConfigInfo* info) = 0;
  virtual void DualRsclMergeConfig(bool enable, sDualRsclMergeConfigInfo* info) = 0;
  virtual void RsmProcLPoutSelect(uint32_t) {}
};

}  // namespace irisk
