// A front-end statistics pipe, generation-neutral: per frame it measures the raw image's AE/AWB
// window sums, histograms, a colour histogram, luma row and column sums, tiles, autofocus filter
// sums, thumbnails and local histograms, after its own black-level, lens-shading and colour stages.
// The algorithm-control and statistics tasks that own the pipe call these setters; none blocks
// and none may be called from an interrupt handler.
#pragma once

#include <cstdint>

#include "irisk/abi/fe_stats.h"
#include "irisk/abi/fe_stats_config.h"
#include "irisk/abi/rect.h"
#include "irisk/bases/CDeviceDriver.h"
#include "irisk/bases/frontend_types.h"
#include "irisk/drivers/festats/CAFTileDriver.h"

namespace irisk {

// Declares the interface through which tasks program one front-end statistics pipe, leaving the
// register work to derived drivers. Operations come in two kinds: pure virtual ones that a driver
// has to supply, and defaulted ones that ignore their arguments and, where they have a result,
// return 0. A 0 from a defaulted call therefore does not show that hardware was programmed, and a
// defaulted getter leaves its output as it was. Many stages have separate calls for enable, region
// and configuration, and nothing here enforces an order among them.
class CDMADrv;
class CGOCDrv;
class CLSCDrv;
struct sCIspMetaDataShared;
struct sCFEStatFPNSConfig;
struct sCFEStatFPNSSize;

/// The statistics pipe's stages, as the statistics filter's commands name them.
enum eCFEStatComponent : uint32_t {
  // Commands carry these numbers, so a new stage goes at the end; inserting one and renumbering
  // the rest would send existing commands to other stages.
  kFEStatDefectivePixels = 0,
  kFEStatBlackLevel = 1,
  kFEStatInverseBlackLevel = 2,
  kFEStatColorHistogram = 3,
  kFEStatLumaRowSums = 4,
  kFEStatHistogram = 5,
  kFEStatHistogram1 = 6,
  kFEStatTiles = 7,
  kFEStatLensShading = 8,
  kFEStatThumbnails = 9,
  kFEStatLocalHistogram = 10,
  kFEStatFixedPatternNoise = 11,
  kFEStatLinearisation = 12,
  kFEStatDecimation = 13,
  // Histogram 0B is 14 while its siblings are 5 and 6, so a histogram's index cannot be added to a
  // base value to get its stage.
  kFEStatHistogram0B = 14,
  kFEStatAfTiles = 15,
};

/// A raw colour channel (0-3).
enum eFEStatsChannel : uint32_t {};
/// What a histogram or pixel filter measures (3 bits); 4 is the colour histogram's second input.
enum eFEStatsColor : uint32_t { kFEStatsColor4 = 4 };
// No enumerators are listed here or in the three below, yet the fixed uint32_t base lets them hold
// any 32-bit value. A plain integer does not convert by itself, so callers cast, and the type
// gives no range check.
enum eFEStatsPFCondSel : uint32_t {};
enum eFEStatsThumbnailGenSel : uint32_t {};
enum eFEStatsThumbnailInputSel : uint32_t {};
enum eFEStatsLocalHistInputSel : uint32_t {};
/// The luma of a band-pass filter: 0 the camera luma, 1 the Bayer luma.
enum eFEAF2DFitlerColorSpace : uint32_t {
  kFEAFCamY = 0,
  kFEAFBayerY = 1,
};

/// The second colour conversion's configuration.
struct sFEStatCSC2Config {
  int16_t coefficients[9];
  // The generation-12 block driver's output offsets; the direct driver neither writes nor reads
  // them.
  uint16_t outputOffsets[3];
  uint16_t further[6];
  uint16_t pair[2];  // low, high
  uint8_t enable;
  // Fills the struct to 18 + 6 + 12 + 4 + 1 + 3 = 44 bytes, a multiple of four; with two-byte
  // alignment alone it would end at 42.
  uint8_t reserved[3];
};

// A pipe can be used through either base but not deleted through CAFTileDriver, whose destructor
// is protected and not virtual. An overriding function has to match its signature exactly; without
// the `override` keyword a small difference makes a new function, and the default that returns 0
// keeps being called.
class CFEStatsDrv : public CDeviceDriver, public CAFTileDriver {
 public:
  /// What the host command controller's resume calls once the ISP is powered again; set by the
  /// generation-12 driver.
  using ResumeFunction = void (*)();
  // One pointer for the whole program, not one per pipe, so a later assignment replaces the
  // earlier one. It is null until a driver sets it, and the caller has to check that before the
  // call.
  static inline ResumeFunction resumeFunc = nullptr;

  /// The integer argument is not used.
  CFEStatsDrv(const char* name, vrm::CObject* parent, int);
  ~CFEStatsDrv() override = default;

  virtual void DMAInfo() {}
  virtual void HostMetaDataDMAConfigInfoSet(uint64_t, sCIspMetaDataShared*) {}
  // These accessors give raw pointers to types that this header only declares; include the stage's
  // own header before calling through one. They are pure, so each concrete pipe must answer all of
  // them.
  virtual CDMADrv* RawDMADrvGet() = 0;
  virtual CGOCDrv* BLCDrvGet() = 0;
  virtual CGOCDrv* IBLCDrvGet() = 0;
  virtual CGOCDrv* AFIBLCDrvGet() = 0;
  virtual CLSCDrv* LSCDrvGet() = 0;
  virtual CDMADrv* OutDMADrvGet() = 0;
  virtual void ProcBlockReset(uint32_t) {}
  virtual int Config(uint16_t width, uint16_t height, eFEFirstPixelType type) = 0;
  virtual int StatBESrcFrameSizeSet(uint16_t, uint16_t) { return 0; }
  // Both sizes come before both strides, and all four are uint32_t, so arguments grouped per
  // buffer, sizeA then strideA, compile and are taken wrongly.
  virtual int StatsDMATransfer(void* a, void* b, uint32_t sizeA, uint32_t sizeB, uint32_t strideA,
                               uint32_t strideB) = 0;
  virtual int StatsHdrGet(_FE_3A_Stats_Wexa* stats) = 0;
  virtual int StatsAFHdrUpdate(_FE_3A_Stats_Wexa* stats) = 0;
  virtual int AWBAEStatsGet(_AEAWB_Stat_Elem* element, uint16_t window) = 0;
  virtual int AWBAECongfig(uint16_t window, bool enable) = 0;
  virtual int AWBAEWindowCongfig(uint16_t window, uint32_t x0, uint32_t y0, uint32_t x1,
                                 uint32_t y1) = 0;
  virtual int AWBAEPixelFilterSel(uint16_t window, uint8_t a, uint8_t b, uint8_t c, uint8_t d) = 0;
  virtual int AFStatsGet(_AF_Stat_Elem_Wexa* element, uint16_t window) = 0;
  virtual int AFStatsGet_8Bit(_AF_Stat_Elem_8Bit_Wexa* element, uint16_t window) = 0;
  virtual int AFCongfig(uint16_t window, bool enable) = 0;
  virtual int AFWindowCongfig(uint16_t window, uint32_t x0, uint32_t y0, uint32_t x1,
                              uint32_t y1) = 0;
  virtual int AFVNFConfig(bool, bool) { return 0; }
  // The StatsBeVNF calls default one by one. A driver that overrides this one alone would still
  // accept tables, coefficients and limits with 0 and drop them.
  virtual int StatsBeVNFConfig(bool, bool, bool, bool, bool) { return 0; }
  virtual int StatsBeVNFSetMemMaxStdY(uint8_t) { return 0; }
  // Table setters like this take a bare pointer without a count, so the length is an agreement
  // between caller and driver that the compiler does not check.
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
  virtual int HistogramScaleOffsetSet(uint16_t channel, uint32_t scale, uint16_t offset) = 0;
  virtual int HistogramScaleOffsetGet(uint16_t channel, uint32_t* scale, uint16_t* offset) = 0;
  virtual int HistogramRegionSet(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) = 0;
  virtual int Histogram0BEnable(bool) { return 0; }
  virtual int Histogram0BConfig(eFEStatsColor) { return 0; }
  // The default returns 0 without writing *color, so a caller that uses the value must initialise
  // it first. The same holds for the scale and offset getter below.
  virtual int Histogram0BConfigGet(eFEStatsColor*) { return 0; }
  virtual int Histogram0BScaleOffsetSet(uint16_t, uint32_t, uint16_t) { return 0; }
  virtual int Histogram0BScaleOffsetGet(uint16_t, uint32_t*, uint16_t*) { return 0; }
  virtual int Histogram0BRegionSet(uint32_t, uint32_t, uint32_t, uint32_t) { return 0; }
  virtual int Histogram1Enable(bool enable) = 0;
  virtual int Histogram1ScaleOffsetSet(uint16_t channel, uint32_t scale, uint16_t offset) = 0;
  virtual int Histogram1ScaleOffsetGet(uint16_t channel, uint32_t* scale, uint16_t* offset) = 0;
  virtual int Histogram1RegionSet(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) = 0;
  virtual int ColorHistogramEnable(bool enable) = 0;
  virtual int ColorHistogramConfig(eFEStatsColor color) = 0;
  virtual int ColorHistogramDBOffsetSet(const int*) { return 0; }
  virtual int ColorHistogramDBGainSet(const int*) { return 0; }
  virtual int ColorHistogramRegionSet(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) = 0;
  virtual int ColorHistograLumaThresholdSet(int index, uint16_t value) = 0;
  // 16-bit and 32-bit values alternate; a wide value given in place of `a` or `c` is cut by the
  // conversion, so 0x12345 arrives as 0x2345.
  virtual int ColorHistograZoomPanControl(uint16_t a, uint32_t b, uint16_t c, uint32_t d) = 0;
  virtual int LumaRowSumEnable(bool enable) = 0;
  virtual int LumaColSumEnable(bool) { return 0; }
  virtual int LumaRowSumRegionSet(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) = 0;
  virtual int TileRegisonSet(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) = 0;
  // Vertical comes first here, while the region call above takes x before y. Both are uint16_t, so
  // swapped arguments compile. AFTileIntervalSet also starts with the height, but
  // LocalHistogramBlockSizeSet with the width.
  virtual int TileIntervalSet(uint16_t y, uint16_t x) = 0;
  virtual int TilePixelFilterSel(uint8_t a, uint8_t b, uint8_t c, uint8_t d) = 0;
  virtual int DPREnable(bool enable) = 0;
  virtual int DPRThresholdSet(eFEStatsChannel channel, uint8_t a, uint16_t b) = 0;
  // Returns the value itself instead of a status, so there is no code left over for a failure.
  virtual uint32_t DefectivePixelsGet(eFEStatsChannel channel) = 0;
  virtual int PixelFilterConfig(uint16_t filter, eFEStatsColor color, eFEStatsPFCondSel condition,
                                bool flag) = 0;
  // The first four values are unsigned 16-bit and the last four signed: a -1 given for `a` arrives
  // as 65535, for `e` as -1.
  virtual int PixelFilterWinConfig(uint16_t filter, uint16_t a, uint16_t b, uint16_t c, uint16_t d,
                                   int e, int f, int g, int h) = 0;
  virtual int PixelFilterLumaMinMaxConfig(uint16_t filter, uint16_t minimum, uint16_t maximum) = 0;
  virtual int RegionGet(eCFEStatComponent component, sBTRect* region) = 0;
  virtual int AWBAEWindowGet(uint16_t window, sBTRect* region) = 0;
  virtual int AFWindowGet(uint16_t window, sBTRect* region) = 0;
  virtual int ColorHistMemAccess(uint32_t* buffer, uint32_t address, uint32_t count,
                                 bool write) = 0;
  virtual int ComponentHistMemAccess(uint32_t* buffer, uint32_t address, uint32_t count,
                                     bool write) = 0;
  virtual int ComponentHist1MemAccess(uint32_t* buffer, uint32_t address, uint32_t count,
                                      bool write) = 0;
  virtual int TileMiscStatDMAOutputEnable(bool enable) = 0;
  virtual int CSCSet(const sFEStatCSCConfig* config) = 0;
  virtual int CSCGet(sFEStatCSCConfig* config) = 0;
  virtual int csc2CoefficientsSet(const int16_t* coefficients) = 0;
  virtual int csc2CoefficientsGet(int16_t* coefficients) = 0;
  virtual int CSC2OffsetSet(const int* a, const int* b) = 0;
  virtual int CSC2OffsetGet(int* a, int* b) = 0;
  virtual int CSC2Set(const sFEStatCSC2Config* config) = 0;
  virtual int CSC2Get(sFEStatCSC2Config* config) = 0;
  virtual int SetColorHistConfig(const sFEStatColorHistConfig* config) = 0;
  virtual int GetColorHistConfig(sFEStatColorHistConfig* config) = 0;
  virtual int SetCSCGamma(const uint16_t* table, uint16_t count) = 0;
  virtual int SetAF2DFilterCoef(const int16_t* coefficients) = 0;
  virtual int GetAF2DFilterCoef(int16_t* coefficients) = 0;
  virtual int AFbayerYCSCCoeffSet(const int16_t* coefficients) = 0;
  virtual int AFbayerYCSCCoeffGet(int16_t* coefficients) = 0;
  virtual int AFHorzFiltCoefSet(const int16_t (*coefficients)[4]) = 0;
  virtual int AFHorzFiltCoefGet(int16_t (*coefficients)[4]) = 0;
  virtual int AFHorzFiltEnableSet(bool f0, bool f1, bool f2, bool f3) = 0;
  virtual int AFHorzFiltSumModeSet(uint16_t windows, bool m0, bool m1, bool m2, bool m3) = 0;
  virtual int AFHorzFiltThdSet(uint16_t t0, uint16_t t1, uint16_t t2, uint16_t t3) = 0;
  virtual int ThumbnailRegionSet(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) = 0;
  virtual int ThumbnailEnable(uint16_t thumbnail, bool enable) = 0;
  virtual int ThumbnailConfig(uint16_t thumbnail, eFEStatsThumbnailGenSel generator,
                              eFEStatsThumbnailInputSel input) = 0;
  virtual int ThumbnailDownsampleFactorSet(uint16_t h, uint16_t v) = 0;
  virtual int ThumbnailDMATransfer(void* address, uint32_t bytes) = 0;
  virtual int LocalHistRegionSet(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) = 0;
  virtual int LocalHistogramEnable(bool enable) = 0;
  virtual int LocalHistogramConfig(eFEStatsLocalHistInputSel input) = 0;
  virtual int LocalHistogramBlockSizeSet(uint16_t width, uint16_t height) = 0;
  virtual int LocalHistogramDMATransfer(void* address, uint32_t bytes) = 0;
  virtual int FPNSRegionSet(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) = 0;
  virtual int FPNSEnable(bool enable) = 0;
  virtual int FPNSConfigSet(const sCFEStatFPNSConfig* config) = 0;
  virtual int FPNSSizeSet(const sCFEStatFPNSSize* size) = 0;
  // Takes no byte count, unlike the thumbnail, local histogram and AF tile transfers, so the
  // caller cannot bound the amount in this call. The result is unsigned, so a check for a value
  // below zero is never true.
  virtual uint32_t FPNSDMATransfer(void* address) = 0;
  virtual int LocalStatOffsetSet(const int*, const int*) { return 0; }
  virtual int LocalStatCCMSet(const int*) { return 0; }
  virtual int BLCClipMaxSet(const uint16_t*) { return 0; }
  virtual int CCMCoefficientsSet(const int16_t* coefficients) = 0;
  virtual int CCMCoefficientsGet(int16_t* coefficients) = 0;
  virtual int CCMOffsetSet(const int* a, const int* b) = 0;
  virtual int CCMOffsetGet(int* a, int* b) = 0;
  virtual int AWBAEStatsDBOffsetSet(const int (*offsets)[3]) = 0;
  virtual int AWBAEStatsDBOffsetGet(int (*offsets)[3]) = 0;
  virtual int AWBAEStatsDBGainSet(const int (*gains)[3]) = 0;
  virtual int AWBAEStatsDBGainGet(int (*gains)[3]) = 0;
  virtual int SlinEnable(bool enable) = 0;
  virtual int SLinMemAccess(eFEStatsChannel channel, uint32_t* buffer, uint32_t address,
                            uint32_t count, bool write) = 0;
  virtual int LTMCoeffAvgYSet(int16_t a, int16_t b, int16_t c) = 0;
  virtual int DecimationConfig(uint8_t, uint8_t) { return 0; }
  virtual int DecimationGet(uint8_t*, uint8_t*) { return 0; }
  virtual int SDECRegionSet(uint32_t, uint32_t, uint32_t, uint32_t) { return 0; }
  // The autofocus operations. The base class does nothing for them.
  virtual int AFBayerYFiltClipThresSet(uint16_t) { return 0; }
  virtual int AFCamYFiltClipThresSet(uint16_t) { return 0; }
  virtual int AFHorzClipThresSet(uint16_t, uint16_t, uint16_t) { return 0; }
  // Does nothing and takes no arguments, but as a virtual function it is part of the class's
  // binary layout; code built against this header has to be rebuilt if it is removed.
  virtual void Spare() {}
  virtual int DecimationClipPreserveSet(bool) { return 0; }
  virtual int AFBayerYSumModeSet(uint16_t, uint8_t, uint8_t) { return 0; }
  virtual int AFBayerY_FIRBP_HIIR_VIIR_SumModeSet(uint16_t, uint8_t, uint8_t, uint8_t, uint8_t) {
    return 0;
  }
  virtual int AFSumEnableSet(bool) { return 0; }
  virtual int AFSum2EnableSet(bool) { return 0; }
  virtual int AFCountValidPixEnableSet(bool) { return 0; }
  virtual int AFCamYSumModeSet(uint16_t, uint8_t, uint8_t) { return 0; }
  virtual int AFCamYOutputFunctionSet(uint8_t, uint8_t, uint8_t, uint8_t) { return 0; }
  virtual int AFBayerYOutputFunctionSet(uint8_t, uint8_t, uint8_t, uint8_t, uint8_t, uint8_t) {
    return 0;
  }
  virtual int AFBayerY_FIRBP_VIIR_OutputFunctionSet(uint8_t, uint8_t, uint8_t, uint8_t, uint8_t,
                                                    uint8_t) {
    return 0;
  }
  // These four satisfy CAFTileDriver with empty bodies. As they return nothing, a pipe that does
  // not override them drops the tile settings without any sign to the caller.
  void AFTileRegisonSet(uint32_t, uint32_t, uint32_t, uint32_t) override {}
  void AFTileIntervalSet(uint16_t, uint16_t) override {}
  void AFTileOutSelectSet(eAFTileOutSelMode) override {}
  void AFTileIntegralModeSet(eAFTileOutSelMode, bool) override {}
  // Pure, unlike the AF tile setters: a driver has to supply the transfer and its output switch
  // even if it leaves the tile settings at their defaults.
  virtual int AFTileDMATransfer(void* address, uint32_t bytes) = 0;
  virtual int AFTileDMAOutputEnable(bool enable) = 0;
  virtual bool IsAWBAEWindowEnable(uint16_t window) = 0;
  virtual bool IsAFWindowEnable(uint16_t window) = 0;
  virtual int AFCountCamYValidPixEnableSet(bool) { return 0; }
  virtual int AFThdModeSet(uint8_t, uint8_t, uint8_t, uint8_t, uint8_t, uint8_t) { return 0; }
  virtual int AFInSelSet(uint32_t) { return 0; }
  virtual int AFLutEnable(bool) { return 0; }
  virtual int AFLutMemAccess(uint32_t*, uint32_t, uint32_t, bool) { return 0; }
  virtual int AFBayerYFiltEnableSet(bool, bool) { return 0; }
  virtual int AFCamYFiltEnableSet(bool, bool) { return 0; }
  virtual int AFBayerYBPFiltEnableSet(bool, bool) { return 0; }
  virtual int AFBayerYHIIRFiltEnableSet(bool) { return 0; }
  virtual int AFBayerYVIIRFiltEnableSet(bool) { return 0; }
  virtual int AFFiltIIRBoundarySet(uint8_t) { return 0; }
  virtual int AFYBPConfigSet(uint8_t, uint8_t, uint8_t, uint8_t) { return 0; }
  virtual int AFYBPConfigSet2(uint8_t, uint8_t, uint8_t, uint8_t) { return 0; }
  virtual int AFCamYBPConfigSet(uint8_t, uint8_t, uint8_t, uint8_t) { return 0; }
  // The same calls serve both lumas, told apart by the first argument. No coefficient count is
  // passed, and the getters' defaults return 0 with the buffer unwritten.
  virtual int SetAFYBPHorizCoeff(eFEAF2DFitlerColorSpace, uint16_t, const int16_t*) { return 0; }
  virtual int GetAFYBPHorizCoeff(eFEAF2DFitlerColorSpace, uint16_t, int16_t*) { return 0; }
  virtual int SetAFYBPVertCoeff(eFEAF2DFitlerColorSpace, uint16_t, const int16_t*) { return 0; }
  virtual int GetAFYBPVertCoeff(eFEAF2DFitlerColorSpace, uint16_t, int16_t*) { return 0; }
  virtual int AFHIIRCoeffSet(eFEAF2DFitlerColorSpace, uint16_t, const int16_t*) { return 0; }
  virtual int AFHIIRCoeffGet(eFEAF2DFitlerColorSpace, uint16_t, int16_t*) { return 0; }
  virtual int AFVIIRCoeffSet(eFEAF2DFitlerColorSpace, uint16_t, const int16_t*) { return 0; }
  virtual int AFVIIRCoeffGet(eFEAF2DFitlerColorSpace, uint16_t, int16_t*) { return 0; }
  // The thresholds in this group are 32-bit, while AFHorzFiltThdSet takes 16-bit ones; 70000 kept
  // in a uint16_t on the way would arrive as 4464.
  virtual int AFbayerYThdF0Set(uint32_t) { return 0; }
  virtual int AFbayerYThdF1Set(uint32_t) { return 0; }
  virtual int AFbayerYBPThdSet(uint16_t, uint32_t) { return 0; }
  virtual int AFhiirBayerYThdSet(uint32_t) { return 0; }
  virtual int AFviirBayerYThdSet(uint32_t) { return 0; }
  virtual int AFcamYThdF0Set(uint32_t) { return 0; }
  virtual int AFcamYThdF1Set(uint32_t) { return 0; }
  // The tile calls take flags but no window or tile number, so a setting cannot differ between
  // tiles; compare AFHorzFiltSumModeSet, which also takes `windows`.
  virtual int AFTileConfigHorizSumModeSet(bool, bool, bool, bool) { return 0; }
  virtual int AFTileConfigBayerYSumModeSet(bool, bool, bool, bool, bool, bool) { return 0; }
  virtual int AFTileConfigCamYSumModeSet(bool, bool) { return 0; }
  virtual int AFTileCountValidPixEnableSet(bool) { return 0; }
  virtual int AFTileCountCamYValidPixEnableSet(bool) { return 0; }
  virtual void RegDump() {}
};

}  // namespace irisk
