// The front-end statistics control adapter of a channel: a statistics filter in name, through
// which the camera control filters and the host command controller configure the channel's
// statistics. Each call goes, as the statistics command of the same name, to up to two bound
// algorithm controls for the adapter's channel and statistics block, and unchanged to a bound
// statistics filter; what the image flow binds decides where the settings go.
//
// A setting returns the OR of every bound target's result (0 with nothing bound); a query is
// answered by the statistics filter when one is bound, else by the first algorithm control, else
// -1; AF4FDSourceGet asks every target in turn, so the last bound one answers. The operations that
// only a statistics filter has (mode, DMA go, bank mode, pre-scale) reach nobody else and return 0
// without one. Any task may call it; it holds no lock, and InitHandle is not synchronised with
// calls in flight. It owns none of the bound objects.
#pragma once

#include <cstdint>

#include "irisk/stats/CFEStatQuil.h"

namespace irisk {

class CAlgoControl;

class CAlgoControlFEStat : public CFEStatQuil {
 public:
  /// The image flow makes one per channel, "AlgoCtrlFEStat" with the channel appended, priority
  /// 255, queue depth 1.
  CAlgoControlFEStat(const char* name, vrm::CObject* parent, int priority, uint64_t queueDepth,
                     uint64_t channel);
  ~CAlgoControlFEStat() override = default;

  /// Binds the targets of the next forwarded calls; block 0 or 1.
  void InitHandle(CAlgoControl* control, CAlgoControl* control2, CFEStat* filter, uint32_t channel,
                  uint32_t block);

  CAlgoControl* AlgoControl() const { return algoControl; }
  CFEStat* StatFilter() const { return statFilter; }

  int ModeSet(eStreamingMode mode, bool apply) override;
  int ModeGet(eStreamingMode* mode) override;
  int AEPixelThresholdSet(uint32_t low, uint32_t high, bool apply) override;
  int AEWindowSet(int window, const sBTRect* rect, bool apply) override;
  int AEWindowGet(int window, sBTRect* rect) override;
  int AEWindowEnable(int window, bool enable, bool apply) override;
  int AFPixelThresholdSet(uint32_t low, uint32_t high, bool apply) override;
  int AFWindowSet(int window, const sBTRect* rect, bool apply) override;
  int AFWindowGet(int window, sBTRect* rect) override;
  int AFWindowEnable(int window, bool enable, bool apply) override;
  int AFWindowsSet(const sCFEStatAFWindowsSet* windows, bool apply) override;
  int AWBWindowSet(int window, const sBTRect* rect, bool apply) override;
  int AWBWindowGet(int window, sBTRect* rect) override;
  int AWBWindowEnable(int window, bool enable, bool apply) override;
  int DPRConfig(eFEStatsChannel channel, uint8_t first, uint16_t second, bool apply) override;
  int ComponentRegionSet(eCFEStatComponent component, const sBTRect* rect, bool apply) override;
  int ComponentRegionGet(eCFEStatComponent component, sBTRect* rect) override;
  int ComponentEnable(eCFEStatComponent component, bool enable, bool apply) override;
  int AWBAEPixelFilterSel(uint32_t window, const sCFEStatPixelFilterSelect* select,
                          bool apply) override;
  int TilePixelFilterSel(const sCFEStatPixelFilterSelect* select, bool apply) override;
  int TileIntervalSet(uint16_t x, uint16_t y, bool apply) override;
  int ConfigGet(sCFEStatConfig* config) override;
  int LSCConfig(const sCLSCConfig* config, bool apply) override;
  int PixelFilterConfig(const sCFEStatPixelFilterConfig* config) override;
  int BLCConfig(eColorChannel channel, uint16_t gain, uint32_t blackLevel1, uint32_t blackLevel2,
                uint32_t clip1, uint32_t clip2, uint32_t whiteLevel, uint16_t bitDepth) override;
  int IBLCConfig(eColorChannel channel, uint16_t gain, uint32_t offset1, uint32_t offset2,
                 uint32_t clip1, uint32_t clip2) override;
  int AFIBLCConfig(eColorChannel channel, uint16_t gain, uint32_t offset1, uint32_t offset2,
                   uint32_t clip1, uint32_t clip2) override;
  int CSCConfigSet(const sFEStatCSCConfig* config) override;
  int CSCConfigGet(sFEStatCSCConfig* config) override;
  int CSC2ConfigSet(const sFEStatCSC2Config* config) override;
  int CSC2ConfigGet(sFEStatCSC2Config* config) override;
  int ColorHistConfigSet(const sFEStatColorHistConfig* config) override;
  int ColorHistConfigGet(sFEStatColorHistConfig* config) override;
  int CSCGammaSet(const uint16_t* table, uint16_t count) override;
  int Hist0ConfigSet(const sCFEStatHist0Config* config) override;
  int Hist0ConfigGet(sCFEStatHist0Config* config) override;
  int Hist1ConfigSet(const sCFEStatHist1Config* config) override;
  int Hist1ConfigGet(sCFEStatHist1Config* config) override;
  int StatPixelOutputConfig(eFEStatsPixelOutputDest destination,
                            eFEStatsPixelOutputSrc source) override;
  int InputSizeConfig(uint32_t width, uint32_t height) override;
  int ColorHistCapture(uint32_t* target) override;
  int AF4FDWindowSet(uint16_t window, uint16_t scale, bool apply) override;
  int AF4FDEnableSet(bool enable, bool apply) override;
  int AFFloatingWindowSet(uint16_t windowMask, bool apply) override;
  int CropScaleWindowSet(uint16_t shiftX, uint16_t shiftY, const sBTRect* window,
                         bool apply) override;
  int AF2DFilterCoefSet(eFEAF2DFitlerColorSpace space, uint16_t value,
                        const int16_t* coefficients) override;
  int AF2DFilterCoefGet(eFEAF2DFitlerColorSpace space, uint16_t value,
                        int16_t* coefficients) override;
  int StatInDMAGo(bool apply) override;
  int AFHorzFiltCoefSet(const int16_t* coefficients) override;
  int AFHorzFiltEnableSet(bool f0, bool f1, bool f2, bool f3) override;
  int AFHorzFiltSumModeSet(uint16_t windows, bool m0, bool m1, bool m2, bool m3) override;
  int AFHorzFiltThdSet(uint16_t t0, uint16_t t1, uint16_t t2, uint16_t t3) override;
  int ThumbnailConfigSet(const sCFEStatThumbnailConfig* config, bool apply) override;
  int ThumbnailDownsampleSet(uint16_t x, uint16_t y, bool apply) override;
  int LocalhistConfigSet(const sCFEStatLocalhistConfig* config, bool apply) override;
  int AFWindow4BracketCaptureSet(int window, const sBTRect* rect, bool apply) override;
  int AFWindow4BracketCaptureConfigured(bool apply) override;
  int FPNSConfigSet(const sCFEStatFPNSConfig* config, bool apply) override;
  int FPNSSizeSet(const sBTRect* rect, const sCFEStatFPNSSize* size, bool apply) override;
  int RegisterBankOpModeSet(uint32_t mode) override;
  int LocalHistMetaDataEnable(bool enable) override;
  int SlinMemSet(const uint32_t* table, uint16_t count, uint16_t address) override;
  int OutputStatsConfig(const sCFEStatsOutConfig* config, bool apply) override;
  int DecimationConfig(uint8_t x, uint8_t y) override;
  int DecimationClipPreserveSet(bool preserve) override;
  int AFBayerYSumModeSet(uint16_t windowMask, uint8_t mode, uint8_t mode2) override;
  int AFSumEnableSet(bool enable) override;
  int AFSum2EnableSet(bool enable) override;
  int AFCountValidPixEnableSet(bool enable) override;
  int AFCamYSumModeSet(uint16_t windowMask, uint8_t mode, uint8_t mode2) override;
  int AFCamYOutputFunctionSet(uint8_t a0, uint8_t b0, uint8_t c0, uint8_t d0) override;
  int AFBayerYOutputFunctionSet(uint8_t a0, uint8_t b0, uint8_t c0, uint8_t d0, uint8_t e0,
                                uint8_t f0) override;
  int PDPInfoSet(const PDAF::Sensor& sensor) override;
  int StatZoomUpdate(uint16_t cropFirst, uint16_t cropSecond, const sCFEStatZoomRect* crop,
                     uint16_t tileIntervalH, uint16_t tileIntervalV, const sCFEStatZoomRect* tiles,
                     const sCFEStatZoomRect* afTiles, const sCFEStatZoomRect* histogram,
                     const sCFEStatZoomRect* thumbnail, uint16_t thumbnailDsX,
                     uint16_t thumbnailDsY) override;
  int RawAvgModeEnable(bool enable) override;
  int AF4FDSourceSet(bool useOther, uint64_t channel, bool apply) override;
  int AF4FDSourceGet(uint64_t* channel, bool apply) override;
  int PreScaleSet(uint32_t scaleX, uint32_t scaleY, uint16_t limitX, uint16_t limitY) override;
  int TileSetup(uint16_t intervalX, uint16_t intervalY, const sBTRect* region, bool apply) override;
  int AFTileSetup(const sBTRect* region, bool apply) override;

 private:
  uint8_t Block() const { return static_cast<uint8_t>(statBlock); }
  CAlgoControl* algoControl = nullptr;
  CAlgoControl* algoControl2 = nullptr;
  CFEStat* statFilter = nullptr;
  uint32_t channel = 0;
  uint32_t statBlock = 0;
};

}  // namespace irisk
