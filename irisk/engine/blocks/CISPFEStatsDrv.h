// The base of a front-end statistics block's driver over a register shadow: the interface through
// which the algorithm control programs the block's measurements (AE/AWB windows, tiles, histograms,
// colour histogram, luma sums, thumbnails, local histograms, autofocus windows, filters and tiles)
// and the small stages in front of them, fills the statistics header and reads results back.
//
// The base holds the block's five sub-drivers, which the derived driver makes, and the register
// image through which results are read back. Operations are called on the algorithm control's task
// only; none blocks.

#pragma once

#include <cstdint>

#include "irisk/abi/fe_stats.h"
#include "irisk/abi/fe_stats_config.h"
#include "irisk/abi/rect.h"
#include "irisk/drivers/festats/CFEStatsDrv.h"
#include "irisk/engine/blocks/CISPDriver.h"
#include "irisk/engine/blocks/CISPGOCDrv.h"
#include "irisk/engine/blocks/CISPLSCDrv.h"

namespace irisk {

struct sCIspMetaDataShared;
class CIspHWRegConfig;

class CISPFEStatsDrv : public CISPDriver {
 public:
  using CISPDriver::CISPDriver;
  ~CISPFEStatsDrv() override = 0;

  /// The image through which results and hardware-written tables are read back.
  virtual void SetReadRegConfig(CIspHWRegConfig* config) { readConfig_ = config; }
  virtual void DMAInfo() {}
  virtual void HostMetaDataDMAConfigInfoSet(uint64_t, sCIspMetaDataShared*) {}
  virtual void RegisterBankSelect(uint32_t) {}
  virtual int Standby(bool) { return 0; }
  /// Input size (kept), first pixel of the Bayer pattern, and the front end's frame size.
  virtual int Config(uint16_t width, uint16_t height, eFEFirstPixelType firstPixel,
                     uint16_t frameWidth, uint16_t frameHeight) = 0;
  virtual int StatBESrcFrameSizeSet(uint16_t, uint16_t) { return 0; }
  /// One window's results, read back through the read image.
  virtual int AWBAEStatsGet(_AEAWB_Stat_Elem* element, uint16_t window) = 0;
  virtual int AFStatsGet_8Bit(_AF_Stat_Elem_8Bit_Wexa* element, uint16_t window) = 0;
  virtual int AFStatsGet(_AF_Stat_Elem_Wexa* element, uint16_t window) = 0;
  /// Rewrites the header fields that follow from the block's registers.
  virtual int StatsHdrGet(_FE_3A_Stats_Wexa* header) = 0;
  /// Rewrites only the autofocus fields of the header.
  virtual int StatsAFHdrUpdate(_FE_3A_Stats_Wexa* header) = 0;
  virtual int AWBAECongfig(uint16_t window, bool enable) = 0;
  virtual bool IsAWBAEWindowEnable(uint16_t window) = 0;
  virtual int AWBAEWindowCongfig(uint16_t window, uint16_t x0, uint16_t y0, uint16_t x1,
                                 uint16_t y1) = 0;
  /// The four pixel-filter selections of a window, first to fourth.
  virtual int AWBAEPixelFilterSel(uint16_t window, uint8_t a, uint8_t b, uint8_t c, uint8_t d) = 0;
  virtual int AFCongfig(uint16_t window, bool enable) = 0;
  virtual bool IsAFWindowEnable(uint16_t window) = 0;
  virtual int AFWindowCongfig(uint16_t window, uint16_t x0, uint16_t y0, uint16_t x1,
                              uint16_t y1) = 0;
  virtual int AFVNFConfig(bool, bool) { return 0; }
  /// The back-end noise filter in front of the statistics.
  virtual int StatsBeVNFConfig(bool, bool, bool, bool, bool) { return 0; }
  virtual int StatsBeVNFSetMemMaxStdY(uint8_t) { return 0; }
  virtual int StatsBeVNFSetLUTStdY(const uint16_t*) { return 0; }
  virtual int StatsBeVNFSetLUTDotDetect(const uint16_t*) { return 0; }
  virtual int StatsBeVNFSetCoeff(const uint8_t*, const uint8_t*) { return 0; }
  virtual int StatsBeVNFSetPhiParam(uint16_t, uint16_t) { return 0; }
  virtual int StatsBeVNFSetMinDenom(uint16_t) { return 0; }
  virtual int StatsBeVNFSetClipMin(uint16_t) { return 0; }
  virtual int StatsBeVNFSetClipMax(uint16_t) { return 0; }
  virtual int HistogramEnable(bool enable) = 0;
  virtual int HistogramConfig(eFEStatsColor color) = 0;
  virtual int HistogramConfigGet(eFEStatsColor* color) = 0;
  /// Pair `pair` (0-2): the first value is 17 bits, the second 16.
  virtual int HistogramScaleOffsetSet(uint16_t pair, uint32_t first, uint16_t second) = 0;
  virtual int HistogramScaleOffsetGet(uint16_t pair, uint32_t* first, uint16_t* second) = 0;
  virtual int HistogramRegionSet(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) = 0;
  virtual int Histogram0BEnable(bool) { return 0; }
  virtual int Histogram0BConfig(eFEStatsColor) { return 0; }
  virtual int Histogram0BConfigGet(eFEStatsColor*) { return 0; }
  virtual int Histogram0BScaleOffsetSet(uint16_t, uint32_t, uint16_t) { return 0; }
  virtual int Histogram0BScaleOffsetGet(uint16_t, uint32_t*, uint16_t*) { return 0; }
  virtual int Histogram0BRegionSet(uint32_t, uint32_t, uint32_t, uint32_t) { return 0; }
  virtual int Histogram1Enable(bool enable) = 0;
  virtual int Histogram1ScaleOffsetSet(uint16_t pair, uint32_t first, uint16_t second) = 0;
  virtual int Histogram1ScaleOffsetGet(uint16_t pair, uint32_t* first, uint16_t* second) = 0;
  virtual int Histogram1RegionSet(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) = 0;
  virtual int ColorHistogramEnable(bool enable) = 0;
  virtual int ColorHistogramConfig(eFEStatsColor color) = 0;
  virtual int ColorHistogramDBOffsetSet(const int32_t*) { return 0; }
  virtual int ColorHistogramDBGainSet(const int32_t*) { return 0; }
  virtual int ColorHistogramRegionSet(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) = 0;
  virtual int ColorHistograLumaThresholdSet(uint16_t index, uint16_t value) = 0;
  virtual int ColorHistograZoomPanControl(uint16_t a, uint16_t b, uint16_t c, uint16_t d) = 0;
  virtual int LumaRowSumEnable(bool enable) = 0;
  virtual int LumaColSumEnable(bool) { return 0; }
  virtual int LumaRowSumRegionSet(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) = 0;
  virtual int TileRegisonSet(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) = 0;
  /// The vertical interval first, then the horizontal one.
  virtual int TileIntervalSet(uint16_t vertical, uint16_t horizontal) = 0;
  virtual int TilePixelFilterSel(uint8_t a, uint8_t b, uint8_t c, uint8_t d) = 0;
  virtual int DPREnable(bool enable) = 0;
  virtual int DPRThresholdSet(eFEStatsChannel channel, uint8_t a, uint16_t b) = 0;
  /// Defective pixels counted in raw channel 0-3 by the last frame.
  virtual uint32_t DefectivePixelsGet(eFEStatsChannel channel) = 0;
  virtual int PixelFilterConfig(uint16_t filter, eFEStatsColor color, eFEStatsPFCondSel condition,
                                bool flag) = 0;
  virtual int PixelFilterWinConfig(uint16_t filter, uint32_t v1, uint32_t v2, uint32_t v3,
                                   uint32_t v4, int32_t threshold1, int32_t threshold2, int32_t v5,
                                   int32_t v6) = 0;
  virtual int PixelFilterLumaMinMaxConfig(uint16_t filter, uint16_t minimum, uint16_t maximum) = 0;
  /// A component's region as programmed; components without one leave `rect` alone.
  virtual int RegionGet(eCFEStatComponent component, sBTRect* rect) = 0;
  virtual int AWBAEWindowGet(uint16_t window, sBTRect* rect) = 0;
  virtual int AFWindowGet(uint16_t window, sBTRect* rect) = 0;
  virtual int ColorHistMemAccess(uint32_t* buffer, uint32_t first, uint32_t count, bool write) = 0;
  virtual int ComponentHistMemAccess(uint32_t* buffer, uint32_t first, uint32_t count,
                                     bool write) = 0;
  virtual int ComponentHist1MemAccess(uint32_t* buffer, uint32_t first, uint32_t count,
                                      bool write) = 0;
  virtual int CCMCoefficientsSet(const int16_t* coefficients) = 0;
  virtual int CCMCoefficientsGet(int16_t* coefficients) = 0;
  /// Three input then three output offsets.
  virtual int CCMOffsetSet(const int32_t* input, const int32_t* output) = 0;
  virtual int CCMOffsetGet(int32_t* input, int32_t* output) = 0;
  virtual int GammaOffsetSet(const int32_t*, const int32_t*) { return 0; }
  virtual int GammaOffsetGet(int32_t*, int32_t*) { return 0; }
  virtual int CSCOffsetSet(const int32_t*, const int32_t*) { return 0; }
  virtual int CSCOffsetGet(int32_t*, int32_t*) { return 0; }
  /// Six rows of three.
  virtual int AWBAEStatsDBOffsetSet(const int32_t (*offsets)[3]) = 0;
  virtual int AWBAEStatsDBOffsetGet(int32_t (*offsets)[3]) = 0;
  virtual int AWBAEStatsDBGainSet(const int32_t (*gains)[3]) = 0;
  virtual int AWBAEStatsDBGainGet(int32_t (*gains)[3]) = 0;
  virtual int CSCSet(const sFEStatCSCConfig* config) = 0;
  virtual int CSCGet(sFEStatCSCConfig* config) = 0;
  virtual int csc2CoefficientsSet(const int16_t* coefficients) = 0;
  virtual int csc2CoefficientsGet(int16_t* coefficients) = 0;
  virtual int CSC2OffsetSet(const int32_t* input, const int32_t* output) = 0;
  virtual int CSC2OffsetGet(int32_t* input, int32_t* output) = 0;
  virtual int CSC2Set(const sFEStatCSC2Config* config) = 0;
  virtual int CSC2Get(sFEStatCSC2Config* config) = 0;
  virtual int SetColorHistConfig(const sFEStatColorHistConfig* config) = 0;
  virtual int GetColorHistConfig(sFEStatColorHistConfig* config) = 0;
  /// `count` entries of the colour conversion's gamma table.
  virtual int SetCSCGamma(const uint16_t* table, uint32_t count) = 0;
  virtual int SetAF2DFilterCoef(const int16_t* coefficients) = 0;
  virtual int GetAF2DFilterCoef(int16_t* coefficients) = 0;
  virtual int AFbayerYCSCCoeffSet(const int16_t* coefficients) = 0;
  virtual int AFbayerYCSCCoeffGet(int16_t* coefficients) = 0;
  /// Four filters of four taps.
  virtual int AFHorzFiltCoefSet(const int16_t (*coefficients)[4]) = 0;
  virtual int AFHorzFiltCoefGet(int16_t (*coefficients)[4]) = 0;
  virtual int AFHorzFiltEnableSet(bool f0, bool f1, bool f2, bool f3) = 0;
  /// The windows whose bit is set in `windows`.
  virtual int AFHorzFiltSumModeSet(uint16_t windows, bool m0, bool m1, bool m2, bool m3) = 0;
  virtual int AFHorzFiltThdSet(uint32_t t0, uint32_t t1, uint32_t t2, uint32_t t3) = 0;
  virtual int ThumbnailRegionSet(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) = 0;
  virtual int ThumbnailEnable(uint16_t thumbnail, bool enable) = 0;
  virtual int ThumbnailConfig(uint16_t thumbnail, eFEStatsThumbnailGenSel generation,
                              eFEStatsThumbnailInputSel input) = 0;
  virtual int ThumbnailDownsampleFactorSet(uint16_t x, uint16_t y) = 0;
  virtual int LocalHistRegionSet(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) = 0;
  virtual int LocalHistogramEnable(bool enable) = 0;
  virtual int LocalHistogramConfig(eFEStatsLocalHistInputSel input) = 0;
  virtual int LocalHistogramBlockSizeSet(uint16_t width, uint16_t height) = 0;
  virtual int FPNSRegionSet(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) = 0;
  virtual int FPNSEnable(bool enable) = 0;
  virtual int FPNSConfigSet(const sCFEStatFPNSConfig* config) = 0;
  virtual int FPNSSizeSet(const sCFEStatFPNSSize* size) = 0;
  virtual int LocalStatOffsetSet(const int32_t* input, const int32_t* output) = 0;
  virtual int SlinEnable(bool enable) = 0;
  virtual int SLinMemAccess(eFEStatsChannel channel, uint32_t* buffer, uint32_t first,
                            uint32_t count, bool write) = 0;
  virtual int LTMCoeffAvgYSet(int16_t a, int16_t b, int16_t c) = 0;
  virtual int DecimationConfig(uint8_t horizontal, uint8_t vertical) = 0;
  virtual int DecimationGet(uint8_t* horizontal, uint8_t* vertical) = 0;
  virtual int SDECRegionSet(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) = 0;
  virtual int DecimationClipPreserveSet(bool preserve) = 0;
  virtual int AFBayerYSumModeSet(uint16_t window, uint8_t a, uint8_t b) = 0;
  virtual int AFBayerY_FIRBP_HIIR_VIIR_SumModeSet(uint16_t window, uint8_t fir, uint8_t hiir,
                                                  uint8_t viir, uint8_t fourth) = 0;
  /// The per-window switches, set or cleared in all sixteen windows at once.
  virtual int AFSumEnableSet(bool enable) = 0;
  virtual int AFSum2EnableSet(bool enable) = 0;
  virtual int AFCountValidPixEnableSet(bool enable) = 0;
  virtual int AFCamYSumModeSet(uint16_t window, uint8_t a, uint8_t b) = 0;
  virtual int AFCamYOutputFunctionSet(uint8_t a, uint8_t b, uint8_t c, uint8_t d) = 0;
  virtual int AFBayerYOutputFunctionSet(uint8_t a, uint8_t b, uint8_t c, uint8_t d, uint8_t e,
                                        uint8_t f) = 0;
  virtual int AFBayerY_FIRBP_VIIR_OutputFunctionSet(uint8_t a, uint8_t b, uint8_t c, uint8_t d,
                                                    uint8_t e, uint8_t f) = 0;
  virtual int LocalStatCCMSet(const int32_t* coefficients) = 0;
  virtual int AFBayerYFiltClipThresSet(uint32_t threshold) = 0;
  virtual int AFCamYFiltClipThresSet(uint32_t threshold) = 0;
  virtual int AFHorzClipThresSet(uint32_t a, uint32_t b, uint32_t c) = 0;
  /// The sub-drivers; null while the block has none of that kind.
  virtual CISPGOCDrv* BLCDrvGet() { return blc_; }
  virtual CISPGOCDrv* IBLCDrvGet() { return iblc_; }
  virtual CISPGOCDrv* AFIBLCDrvGet() { return afiblc_; }
  virtual CISPLSCDrv* LSCDrvGet() { return lsc_; }
  virtual CISPPDPDrv* PDPDrvGet() { return pdp_; }
  virtual int AFTileRegisonSet(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) = 0;
  virtual int AFTileIntervalSet(uint16_t vertical, uint16_t horizontal) = 0;
  virtual int AFTileOutSelectSet(eAFTileOutSelMode mode) = 0;
  virtual int AFTileIntegralModeSet(eAFTileOutSelMode mode, bool on) = 0;
  virtual int AFCountCamYValidPixEnableSet(bool enable) = 0;
  /// The second argument has no field.
  virtual int AFThdModeSet(uint8_t a, uint8_t unused, uint8_t c, uint8_t d, uint8_t e,
                           uint8_t f) = 0;
  virtual int AFInSelSet(uint32_t select) = 0;
  virtual int AFLutEnable(bool enable) = 0;
  virtual int AFLutMemAccess(uint32_t* buffer, uint32_t first, uint32_t count, bool write) = 0;
  virtual int AFBayerYFiltEnableSet(bool a, bool b) = 0;
  virtual int AFCamYFiltEnableSet(bool a, bool b) = 0;
  virtual int AFBayerYBPFiltEnableSet(bool a, bool b) = 0;
  virtual int AFBayerYHIIRFiltEnableSet(bool enable) = 0;
  virtual int AFBayerYVIIRFiltEnableSet(bool enable) = 0;
  virtual int AFFiltIIRBoundarySet(uint8_t mode) = 0;
  virtual int AFYBPConfigSet(uint8_t a, uint8_t b, uint8_t c, uint8_t d) = 0;
  virtual int AFYBPConfigSet2(uint8_t a, uint8_t b, uint8_t c, uint8_t d) = 0;
  virtual int AFCamYBPConfigSet(uint8_t a, uint8_t b, uint8_t c, uint8_t d) = 0;
  /// Eight horizontal or three vertical taps of 2D filter `filter` of a luma.
  virtual int SetAFYBPHorizCoeff(eFEAF2DFitlerColorSpace space, uint16_t filter,
                                 const int16_t* coefficients) = 0;
  virtual int GetAFYBPHorizCoeff(eFEAF2DFitlerColorSpace space, uint16_t filter,
                                 int16_t* coefficients) = 0;
  virtual int SetAFYBPVertCoeff(eFEAF2DFitlerColorSpace space, uint16_t filter,
                                const int16_t* coefficients) = 0;
  virtual int GetAFYBPVertCoeff(eFEAF2DFitlerColorSpace space, uint16_t filter,
                                int16_t* coefficients) = 0;
  /// Six coefficients; only the Bayer luma's filter 0 has them.
  virtual int AFHIIRCoeffSet(eFEAF2DFitlerColorSpace space, uint16_t index,
                             const int16_t* coefficients) = 0;
  virtual int AFHIIRCoeffGet(eFEAF2DFitlerColorSpace space, uint16_t index,
                             int16_t* coefficients) = 0;
  virtual int AFVIIRCoeffSet(eFEAF2DFitlerColorSpace space, uint16_t index,
                             const int16_t* coefficients) = 0;
  virtual int AFVIIRCoeffGet(eFEAF2DFitlerColorSpace space, uint16_t index,
                             int16_t* coefficients) = 0;
  virtual int AFbayerYThdF0Set(uint32_t) { return 0; }
  virtual int AFbayerYThdF1Set(uint32_t) { return 0; }
  virtual int AFbayerYBPThdSet(uint16_t, uint32_t) { return 0; }
  virtual int AFhiirBayerYThdSet(uint32_t threshold) = 0;
  virtual int AFviirBayerYThdSet(uint32_t threshold) = 0;
  virtual int AFcamYThdF0Set(uint32_t threshold) = 0;
  virtual int AFcamYThdF1Set(uint32_t threshold) = 0;
  virtual int AFTileConfigHorizSumModeSet(bool a, bool b, bool c, bool d) = 0;
  virtual int AFTileConfigBayerYSumModeSet(bool a, bool b, bool c, bool d, bool e, bool f) = 0;
  virtual int AFTileConfigCamYSumModeSet(bool a, bool b) = 0;
  virtual int AFTileCountValidPixEnableSet(bool enable) = 0;
  virtual int AFTileCountCamYValidPixEnableSet(bool enable) = 0;

 protected:
  CISPPDPDrv* pdp_ = nullptr;
  CISPGOCDrv* blc_ = nullptr;
  CISPLSCDrv* lsc_ = nullptr;
  CISPGOCDrv* iblc_ = nullptr;
  CISPGOCDrv* afiblc_ = nullptr;
  CIspHWRegConfig* readConfig_ = nullptr;
};

inline CISPFEStatsDrv::~CISPFEStatsDrv() = default;

}  // namespace irisk
