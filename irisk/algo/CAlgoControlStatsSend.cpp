// The senders of the statistics commands: each builds its record on the caller's stack, posts it
// to the filter's task and waits until the handler has run, then copies any result out. A
// by-pointer argument stays the caller's while it waits.
#include <cstring>

#include "irisk/algo/CAlgoControl.h"
#include "irisk/algo/algo_control_cmd_table.h"

namespace irisk {

int CAlgoControl::AEPixelThresholdSet(uint64_t ch, uint8_t block, uint32_t low, uint32_t high,
                                      bool apply) {
  sStatTwoWords a = {low, high};
  const int result = StatCmd(kAlgoCmdAEPixelThresholdSet, ch, block, &a, apply);
  return result;
}

int CAlgoControl::AEWindowSet(uint64_t ch, uint8_t block, int window, const sBTRect* rect,
                              bool apply) {
  if (rect == nullptr) {
    return -1;
  }
  sStatWindowRect a = {window, *rect};
  const int result = StatCmd(kAlgoCmdAEWindowSet, ch, block, &a, apply);
  return result;
}

int CAlgoControl::AEWindowGet(uint64_t ch, uint8_t block, int window, sBTRect* rect) {
  if (rect == nullptr) {
    return -1;
  }
  sStatWindowRect a = {window, {}};
  const int result = StatCmd(kAlgoCmdAEWindowGet, ch, block, &a, false);
  if (result == 0) {
    *rect = a.rect;
  }
  return result;
}

int CAlgoControl::AEWindowEnable(uint64_t ch, uint8_t block, int window, bool enable, bool apply) {
  sStatWindowEnable a = {window, Flag(enable)};
  const int result = StatCmd(kAlgoCmdAEWindowEnable, ch, block, &a, apply);
  return result;
}

int CAlgoControl::AFPixelThresholdSet(uint64_t ch, uint8_t block, uint32_t low, uint32_t high,
                                      bool apply) {
  sStatTwoWords a = {low, high};
  const int result = StatCmd(kAlgoCmdAFPixelThresholdSet, ch, block, &a, apply);
  return result;
}

int CAlgoControl::AFWindowSet(uint64_t ch, uint8_t block, int window, const sBTRect* rect,
                              bool apply) {
  if (rect == nullptr) {
    return -1;
  }
  sStatWindowRect a = {window, *rect};
  const int result = StatCmd(kAlgoCmdAFWindowSet, ch, block, &a, apply);
  return result;
}

int CAlgoControl::AFWindowGet(uint64_t ch, uint8_t block, int window, sBTRect* rect) {
  if (rect == nullptr) {
    return -1;
  }
  sStatWindowRect a = {window, {}};
  const int result = StatCmd(kAlgoCmdAFWindowGet, ch, block, &a, false);
  if (result == 0) {
    *rect = a.rect;
  }
  return result;
}

int CAlgoControl::AFWindowEnable(uint64_t ch, uint8_t block, int window, bool enable, bool apply) {
  sStatWindowEnable a = {window, Flag(enable)};
  const int result = StatCmd(kAlgoCmdAFWindowEnable, ch, block, &a, apply);
  return result;
}

int CAlgoControl::AFWindowsSet(uint64_t ch, uint8_t block, const sCFEStatAFWindowsSet* windows,
                               bool apply) {
  if (windows == nullptr) {
    return -1;
  }
  sStatWindowsPtr a = {windows};
  const int result = StatCmd(kAlgoCmdAFWindowsSet, ch, block, &a, apply);
  return result;
}

int CAlgoControl::AWBWindowSet(uint64_t ch, uint8_t block, int window, const sBTRect* rect,
                               bool apply) {
  if (rect == nullptr) {
    return -1;
  }
  sStatWindowRect a = {window, *rect};
  const int result = StatCmd(kAlgoCmdAWBWindowSet, ch, block, &a, apply);
  return result;
}

int CAlgoControl::AWBWindowGet(uint64_t ch, uint8_t block, int window, sBTRect* rect) {
  if (rect == nullptr) {
    return -1;
  }
  sStatWindowRect a = {window, {}};
  const int result = StatCmd(kAlgoCmdAWBWindowGet, ch, block, &a, false);
  if (result == 0) {
    *rect = a.rect;
  }
  return result;
}

int CAlgoControl::AWBWindowEnable(uint64_t ch, uint8_t block, int window, bool enable, bool apply) {
  sStatWindowEnable a = {window, Flag(enable)};
  const int result = StatCmd(kAlgoCmdAWBWindowEnable, ch, block, &a, apply);
  return result;
}

int CAlgoControl::StatDPRConfig(uint64_t ch, uint8_t block, eFEStatsChannel channel, uint8_t first,
                                uint16_t second, bool apply) {
  sStatDPR a = {channel, first, second};
  const int result = StatCmd(kAlgoCmdStatDPRConfig, ch, block, &a, apply);
  return result;
}

// The sender's bool does not travel: the region set carries no apply flag.
int CAlgoControl::StatComponentRegionSet(uint64_t ch, uint8_t block, eCFEStatComponent component,
                                         const sBTRect* rect, bool /*apply*/) {
  if (rect == nullptr) {
    return -1;
  }
  sStatComponentRect a = {component, *rect};
  const int result = StatCmd(kAlgoCmdStatComponentRegionSet, ch, block, &a, false);
  return result;
}

int CAlgoControl::StatComponentRegionGet(uint64_t ch, uint8_t block, eCFEStatComponent component,
                                         sBTRect* rect) {
  if (rect == nullptr) {
    return -1;
  }
  sStatComponentRect a = {component, *rect};
  const int result = StatCmd(kAlgoCmdStatComponentRegionGet, ch, block, &a, false);
  if (result == 0) {
    *rect = a.rect;
  }
  return result;
}

int CAlgoControl::StatComponentEnable(uint64_t ch, uint8_t block, eCFEStatComponent component,
                                      bool enable, bool apply) {
  sStatComponentEnable a = {component, Flag(enable)};
  const int result = StatCmd(kAlgoCmdStatComponentEnable, ch, block, &a, apply);
  return result;
}

int CAlgoControl::AWBAEPixelFilterSel(uint64_t ch, uint8_t block, uint32_t window,
                                      const sCFEStatPixelFilterSelect* select, bool apply) {
  if (select == nullptr) {
    return -1;
  }
  sStatFilterSel a = {window, *select};
  const int result = StatCmd(kAlgoCmdAWBAEPixelFilterSel, ch, block, &a, apply);
  return result;
}

int CAlgoControl::StatTilePixelFilterSel(uint64_t ch, uint8_t block,
                                         const sCFEStatPixelFilterSelect* select, bool apply) {
  if (select == nullptr) {
    return -1;
  }
  sStatFilterSel a = {0, *select};
  const int result = StatCmd(kAlgoCmdStatTilePixelFilterSel, ch, block, &a, apply);
  return result;
}

int CAlgoControl::StatTileIntervalSet(uint64_t ch, uint8_t block, uint16_t x, uint16_t y,
                                      bool apply) {
  sStatHalves a = {x, y};
  const int result = StatCmd(kAlgoCmdStatTileIntervalSet, ch, block, &a, apply);
  return result;
}

int CAlgoControl::StatConfigGet(uint64_t ch, uint8_t block, sCFEStatConfig* config) {
  if (config == nullptr) {
    return -1;
  }
  sCFEStatConfig a = {};
  const int result = StatCmd(kAlgoCmdStatConfigGet, ch, block, &a, false);
  if (result == 0) {
    *config = a;
  }
  return result;
}

int CAlgoControl::StatLSCConfig(uint64_t ch, uint8_t block, const sCLSCConfig* config, bool apply) {
  if (config == nullptr) {
    return -1;
  }
  sCLSCConfig a = *config;
  const int result = StatCmd(kAlgoCmdStatLSCConfig, ch, block, &a, apply);
  return result;
}

int CAlgoControl::PixelFilterConfig(uint64_t ch, uint8_t block,
                                    const sCFEStatPixelFilterConfig* config) {
  if (config == nullptr) {
    return -1;
  }
  sCFEStatPixelFilterConfig a = *config;
  const int result = StatCmd(kAlgoCmdPixelFilterConfig, ch, block, &a, true);
  return result;
}

int CAlgoControl::StatBLCConfig(uint64_t ch, uint8_t block, eColorChannel channel, uint16_t gain,
                                uint32_t blackLevel1, uint32_t blackLevel2, uint32_t clip1,
                                uint32_t clip2, uint32_t whiteLevel, uint16_t bitDepth) {
  sStatBLC a = {channel, gain, blackLevel1, blackLevel2, clip1, clip2, whiteLevel, bitDepth};
  const int result = StatCmd(kAlgoCmdStatBLCConfig, ch, block, &a, true);
  return result;
}

int CAlgoControl::StatIBLCConfig(uint64_t ch, uint8_t block, eColorChannel channel, uint16_t gain,
                                 uint32_t offset1, uint32_t offset2, uint32_t clip1,
                                 uint32_t clip2) {
  sStatIBLC a = {channel, gain, offset1, offset2, clip1, clip2};
  const int result = StatCmd(kAlgoCmdStatIBLCConfig, ch, block, &a, true);
  return result;
}

int CAlgoControl::StatAFIBLCConfig(uint64_t ch, uint8_t block, eColorChannel channel, uint16_t gain,
                                   uint32_t offset1, uint32_t offset2, uint32_t clip1,
                                   uint32_t clip2) {
  sStatIBLC a = {channel, gain, offset1, offset2, clip1, clip2};
  const int result = StatCmd(kAlgoCmdStatAFIBLCConfig, ch, block, &a, true);
  return result;
}

int CAlgoControl::StatCSCConfigSet(uint64_t ch, uint8_t block, const sFEStatCSCConfig* config) {
  if (config == nullptr) {
    return -1;
  }
  sFEStatCSCConfig a = *config;
  const int result = StatCmd(kAlgoCmdStatCSCConfigSet, ch, block, &a, true);
  return result;
}

int CAlgoControl::StatCSCConfigGet(uint64_t ch, uint8_t block, sFEStatCSCConfig* config) {
  if (config == nullptr) {
    return -1;
  }
  sFEStatCSCConfig a = {};
  const int result = StatCmd(kAlgoCmdStatCSCConfigGet, ch, block, &a, false);
  if (result == 0) {
    *config = a;
  }
  return result;
}

int CAlgoControl::StatCSC2ConfigSet(uint64_t ch, uint8_t block, const sFEStatCSC2Config* config) {
  if (config == nullptr) {
    return -1;
  }
  sFEStatCSC2Config a = *config;
  const int result = StatCmd(kAlgoCmdStatCSC2ConfigSet, ch, block, &a, true);
  return result;
}

int CAlgoControl::StatCSC2ConfigGet(uint64_t ch, uint8_t block, sFEStatCSC2Config* config) {
  if (config == nullptr) {
    return -1;
  }
  sFEStatCSC2Config a = {};
  const int result = StatCmd(kAlgoCmdStatCSC2ConfigGet, ch, block, &a, false);
  if (result == 0) {
    *config = a;
  }
  return result;
}

int CAlgoControl::StatColorHistConfigSet(uint64_t ch, uint8_t block,
                                         const sFEStatColorHistConfig* config) {
  if (config == nullptr) {
    return -1;
  }
  sFEStatColorHistConfig a = *config;
  const int result = StatCmd(kAlgoCmdStatColorHistConfigSet, ch, block, &a, true);
  return result;
}

int CAlgoControl::StatColorHistConfigGet(uint64_t ch, uint8_t block,
                                         sFEStatColorHistConfig* config) {
  if (config == nullptr) {
    return -1;
  }
  sFEStatColorHistConfig a = {};
  const int result = StatCmd(kAlgoCmdStatColorHistConfigGet, ch, block, &a, false);
  if (result == 0) {
    *config = a;
  }
  return result;
}

int CAlgoControl::StatCSCGammaSet(uint64_t ch, uint8_t block, const uint16_t* table,
                                  uint16_t count) {
  sStatGamma a = {table, count};
  const int result = StatCmd(kAlgoCmdStatCSCGammaSet, ch, block, &a, true);
  return result;
}

int CAlgoControl::StatHist0ConfigSet(uint64_t ch, uint8_t block,
                                     const sCFEStatHist0Config* config) {
  if (config == nullptr) {
    return -1;
  }
  sCFEStatHist0Config a = *config;
  const int result = StatCmd(kAlgoCmdStatHist0ConfigSet, ch, block, &a, true);
  return result;
}

int CAlgoControl::StatHist0ConfigGet(uint64_t ch, uint8_t block, sCFEStatHist0Config* config) {
  if (config == nullptr) {
    return -1;
  }
  sStatPointer<sCFEStatHist0Config> a = {config};
  const int result = StatCmd(kAlgoCmdStatHist0ConfigGet, ch, block, &a, true);
  return result;
}

int CAlgoControl::StatHist1ConfigSet(uint64_t ch, uint8_t block,
                                     const sCFEStatHist1Config* config) {
  if (config == nullptr) {
    return -1;
  }
  sCFEStatHist1Config a = *config;
  const int result = StatCmd(kAlgoCmdStatHist1ConfigSet, ch, block, &a, true);
  return result;
}

int CAlgoControl::StatHist1ConfigGet(uint64_t ch, uint8_t block, sCFEStatHist1Config* config) {
  if (config == nullptr) {
    return -1;
  }
  sStatPointer<sCFEStatHist1Config> a = {config};
  const int result = StatCmd(kAlgoCmdStatHist1ConfigGet, ch, block, &a, true);
  return result;
}

int CAlgoControl::StatPixelOutputConfig(uint64_t ch, uint8_t block,
                                        eFEStatsPixelOutputDest destination,
                                        eFEStatsPixelOutputSrc source) {
  sStatPixelOutput a = {destination, source};
  const int result = StatCmd(kAlgoCmdStatPixelOutputConfig, ch, block, &a, true);
  return result;
}

int CAlgoControl::StatInputSizeConfig(uint64_t ch, uint8_t block, uint32_t width, uint32_t height) {
  sStatTwoWords a = {width, height};
  const int result = StatCmd(kAlgoCmdStatInputSizeConfig, ch, block, &a, true);
  return result;
}

int CAlgoControl::StatColorHistCapture(uint64_t ch, uint8_t block, uint32_t* target) {
  if (target == nullptr) {
    return -1;
  }
  sStatPointer<uint32_t> a = {target};
  const int result = StatCmd(kAlgoCmdStatColorHistCapture, ch, block, &a, true);
  return result;
}

int CAlgoControl::AF4FDWindowSet(uint64_t ch, uint8_t block, uint16_t window, uint16_t scale,
                                 bool apply) {
  sStatHalves a = {window, scale};
  const int result = StatCmd(kAlgoCmdAF4FDWindowSet, ch, block, &a, apply);
  return result;
}

int CAlgoControl::AF4FDEnableSet(uint64_t ch, uint8_t block, bool enable, bool apply) {
  sStatBool a = {Flag(enable)};
  const int result = StatCmd(kAlgoCmdAF4FDEnableSet, ch, block, &a, apply);
  return result;
}

int CAlgoControl::AFFloatingWindowSet(uint64_t ch, uint8_t block, uint16_t windowMask, bool apply) {
  sStatMask a = {windowMask};
  const int result = StatCmd(kAlgoCmdAFFloatingWindowSet, ch, block, &a, apply);
  return result;
}

int CAlgoControl::StatCropScaleWindowSet(uint64_t ch, uint8_t block, uint16_t shiftX,
                                         uint16_t shiftY, const sBTRect* window, bool apply) {
  if (window == nullptr) {
    return -1;
  }
  sStatCropScale a = {shiftX, shiftY, *window};
  const int result = StatCmd(kAlgoCmdStatCropScaleWindowSet, ch, block, &a, apply);
  return result;
}

int CAlgoControl::AF2DFilterCoefSet(uint64_t ch, uint8_t block, eFEAF2DFitlerColorSpace space,
                                    uint16_t value, const int16_t* coefficients) {
  if (coefficients == nullptr) {
    return -1;
  }
  sStatAF2D a = {space, value, {}};
  std::memcpy(a.coefficients, coefficients, sizeof(a.coefficients));
  const int result = StatCmd(kAlgoCmdAF2DFilterCoefSet, ch, block, &a, true);
  return result;
}

int CAlgoControl::AF2DFilterCoefGet(uint64_t ch, uint8_t block, eFEAF2DFitlerColorSpace space,
                                    uint16_t value, int16_t* coefficients) {
  if (coefficients == nullptr) {
    return -1;
  }
  sStatAF2D a = {space, value, {}};
  const int result = StatCmd(kAlgoCmdAF2DFilterCoefGet, ch, block, &a, true);
  if (result == 0) {
    std::memcpy(coefficients, a.coefficients, sizeof(a.coefficients));
  }
  return result;
}

int CAlgoControl::AFHorzFiltCoefSet(uint64_t ch, uint8_t block, const int16_t* coefficients) {
  if (coefficients == nullptr) {
    return -1;
  }
  sStatHorzCoef a = {};
  std::memcpy(a.coefficients, coefficients, sizeof(a.coefficients));
  const int result = StatCmd(kAlgoCmdAFHorzFiltCoefSet, ch, block, &a, true);
  return result;
}

int CAlgoControl::AFHorzFiltEnableSet(uint64_t ch, uint8_t block, bool f0, bool f1, bool f2,
                                      bool f3) {
  sStatBools a = {{Flag(f0), Flag(f1), Flag(f2), Flag(f3)}};
  const int result = StatCmd(kAlgoCmdAFHorzFiltEnableSet, ch, block, &a, true);
  return result;
}

int CAlgoControl::AFHorzFiltSumModeSet(uint64_t ch, uint8_t block, uint16_t windows, bool m0,
                                       bool m1, bool m2, bool m3) {
  sStatSumMode a = {windows, {Flag(m0), Flag(m1), Flag(m2), Flag(m3)}};
  const int result = StatCmd(kAlgoCmdAFHorzFiltSumModeSet, ch, block, &a, true);
  return result;
}

int CAlgoControl::AFHorzFiltThdSet(uint64_t ch, uint8_t block, uint16_t t0, uint16_t t1,
                                   uint16_t t2, uint16_t t3) {
  sStatFourHalves a = {{t0, t1, t2, t3}};
  const int result = StatCmd(kAlgoCmdAFHorzFiltThdSet, ch, block, &a, true);
  return result;
}

int CAlgoControl::StatThumbnailConfigSet(uint64_t ch, uint8_t block,
                                         const sCFEStatThumbnailConfig* config, bool apply) {
  if (config == nullptr) {
    return -1;
  }
  sCFEStatThumbnailConfig a = *config;
  const int result = StatCmd(kAlgoCmdStatThumbnailConfigSet, ch, block, &a, apply);
  return result;
}

int CAlgoControl::StatThumbnailDownsampleSet(uint64_t ch, uint8_t block, uint16_t x, uint16_t y,
                                             bool apply) {
  sStatHalves a = {x, y};
  const int result = StatCmd(kAlgoCmdStatThumbnailDownsampleSet, ch, block, &a, apply);
  return result;
}

int CAlgoControl::StatLocalhistConfigSet(uint64_t ch, uint8_t block,
                                         const sCFEStatLocalhistConfig* config, bool apply) {
  if (config == nullptr) {
    return -1;
  }
  sCFEStatLocalhistConfig a = *config;
  const int result = StatCmd(kAlgoCmdStatLocalhistConfigSet, ch, block, &a, apply);
  return result;
}

int CAlgoControl::AFWindow4BracketCaptureSet(uint64_t ch, uint8_t block, int window,
                                             const sBTRect* rect, bool apply) {
  if (rect == nullptr) {
    return -1;
  }
  sStatWindowRect a = {window, *rect};
  const int result = StatCmd(kAlgoCmdAFWindow4BracketCaptureSet, ch, block, &a, apply);
  return result;
}

int CAlgoControl::AFWindow4BracketCaptureConfigured(uint64_t ch, uint8_t block, bool apply) {
  sStatBool a = {};
  const int result = StatCmd(kAlgoCmdAFWindow4BracketCaptureConfigured, ch, block, &a, apply);
  return result;
}

int CAlgoControl::FPNSConfigSet(uint64_t ch, uint8_t block, const sCFEStatFPNSConfig* config,
                                bool apply) {
  if (config == nullptr) {
    return -1;
  }
  sCFEStatFPNSConfig a = *config;
  const int result = StatCmd(kAlgoCmdFPNSConfigSet, ch, block, &a, apply);
  return result;
}

int CAlgoControl::FPNSSizeSet(uint64_t ch, uint8_t block, const sBTRect* rect,
                              const sCFEStatFPNSSize* size, bool apply) {
  if (rect == nullptr || size == nullptr) {
    return -1;
  }
  sStatFPNSSize a = {*rect, *size};
  const int result = StatCmd(kAlgoCmdFPNSSizeSet, ch, block, &a, apply);
  return result;
}

int CAlgoControl::StatLocalHistMetaDataEnable(uint64_t ch, uint8_t block, bool enable) {
  sStatBool a = {Flag(enable)};
  const int result = StatCmd(kAlgoCmdStatLocalHistMetaDataEnable, ch, block, &a, true);
  return result;
}

int CAlgoControl::StatSlinMemSet(uint64_t ch, uint8_t block, const uint32_t* table, uint16_t count,
                                 uint16_t address) {
  sStatSlin a = {table, count, address};
  const int result = StatCmd(kAlgoCmdStatSlinMemSet, ch, block, &a, true);
  return result;
}

int CAlgoControl::OutputStatsConfig(uint64_t ch, uint8_t block, const sCFEStatsOutConfig* config,
                                    bool apply) {
  if (config == nullptr) {
    return -1;
  }
  sCFEStatsOutConfig a = *config;
  const int result = StatCmd(kAlgoCmdOutputStatsConfig, ch, block, &a, apply);
  return result;
}

int CAlgoControl::StatDecimationConfig(uint64_t ch, uint8_t block, uint8_t x, uint8_t y) {
  sStatBytes a = {{x, y}};
  const int result = StatCmd(kAlgoCmdStatDecimationConfig, ch, block, &a, true);
  return result;
}

int CAlgoControl::StatDecimationClipPreserveSet(uint64_t ch, uint8_t block, bool preserve) {
  sStatBool a = {Flag(preserve)};
  const int result = StatCmd(kAlgoCmdStatDecimationClipPreserveSet, ch, block, &a, true);
  return result;
}

int CAlgoControl::AFBayerYSumModeSet(uint64_t ch, uint8_t block, uint16_t windowMask, uint8_t mode,
                                     uint8_t mode2) {
  sStatMaskModes a = {windowMask, mode, mode2};
  const int result = StatCmd(kAlgoCmdAFBayerYSumModeSet, ch, block, &a, true);
  return result;
}

int CAlgoControl::AFSumEnableSet(uint64_t ch, uint8_t block, bool enable) {
  sStatBool a = {Flag(enable)};
  const int result = StatCmd(kAlgoCmdAFSumEnableSet, ch, block, &a, true);
  return result;
}

int CAlgoControl::AFSum2EnableSet(uint64_t ch, uint8_t block, bool enable) {
  sStatBool a = {Flag(enable)};
  const int result = StatCmd(kAlgoCmdAFSum2EnableSet, ch, block, &a, true);
  return result;
}

int CAlgoControl::AFCountValidPixEnableSet(uint64_t ch, uint8_t block, bool enable) {
  sStatBool a = {Flag(enable)};
  const int result = StatCmd(kAlgoCmdAFCountValidPixEnableSet, ch, block, &a, true);
  return result;
}

int CAlgoControl::AFCamYSumModeSet(uint64_t ch, uint8_t block, uint16_t windowMask, uint8_t mode,
                                   uint8_t mode2) {
  sStatMaskModes a = {windowMask, mode, mode2};
  const int result = StatCmd(kAlgoCmdAFCamYSumModeSet, ch, block, &a, true);
  return result;
}

int CAlgoControl::AFCamYOutputFunctionSet(uint64_t ch, uint8_t block, uint8_t a0, uint8_t b0,
                                          uint8_t c0, uint8_t d0) {
  sStatBytes a = {{a0, b0, c0, d0}};
  const int result = StatCmd(kAlgoCmdAFCamYOutputFunctionSet, ch, block, &a, true);
  return result;
}

int CAlgoControl::AFBayerYOutputFunctionSet(uint64_t ch, uint8_t block, uint8_t a0, uint8_t b0,
                                            uint8_t c0, uint8_t d0, uint8_t e0, uint8_t f0) {
  sStatBytes a = {{a0, b0, c0, d0, e0, f0}};
  const int result = StatCmd(kAlgoCmdAFBayerYOutputFunctionSet, ch, block, &a, true);
  return result;
}

int CAlgoControl::StatPDPInfoSet(uint64_t ch, uint8_t block, const PDAF::Sensor& sensor) {
  PDAF::Sensor a = sensor;
  const int result = StatCmd(kAlgoCmdStatPDPInfoSet, ch, block, &a, true);
  return result;
}

int CAlgoControl::StatZoomUpdate(uint64_t ch, uint8_t block, uint16_t cropFirst,
                                 uint16_t cropSecond, const sCFEStatZoomRect* crop,
                                 uint16_t tileIntervalH, uint16_t tileIntervalV,
                                 const sCFEStatZoomRect* tiles, const sCFEStatZoomRect* afTiles,
                                 const sCFEStatZoomRect* histogram,
                                 const sCFEStatZoomRect* thumbnail, uint16_t thumbnailDsX,
                                 uint16_t thumbnailDsY) {
  if (crop == nullptr || tiles == nullptr || afTiles == nullptr || histogram == nullptr ||
      thumbnail == nullptr) {
    return -1;
  }
  sStatZoom a = {cropFirst, cropSecond, *crop,      tileIntervalH, tileIntervalV, *tiles,
                 *afTiles,  *histogram, *thumbnail, thumbnailDsX,  thumbnailDsY};
  const int result = StatCmd(kAlgoCmdStatZoomUpdate, ch, block, &a, true);
  return result;
}

int CAlgoControl::RawAvgModeEnable(uint64_t ch, uint8_t block, bool enable) {
  sStatBool a = {Flag(enable)};
  const int result = StatCmd(kAlgoCmdRawAvgModeEnable, ch, block, &a, true);
  return result;
}

int CAlgoControl::AF4FDSourceSet(uint64_t ch, uint8_t block, bool useOther, uint64_t channel,
                                 bool apply) {
  sStatSource a = {Flag(useOther), channel};
  const int result = StatCmd(kAlgoCmdAF4FDSourceSet, ch, block, &a, apply);
  return result;
}

int CAlgoControl::AF4FDSourceGet(uint64_t ch, uint8_t block, uint64_t* channel, bool apply) {
  if (channel == nullptr) {
    return -1;
  }
  sStatSource a = {};
  const int result = StatCmd(kAlgoCmdAF4FDSourceGet, ch, block, &a, apply);
  if (result == 0) {
    *channel = a.channel;
  }
  return result;
}

int CAlgoControl::StatTileSetup(uint64_t ch, uint8_t block, uint16_t intervalX, uint16_t intervalY,
                                const sBTRect* region, bool apply) {
  if (region == nullptr) {
    return -1;
  }
  sStatTileSetup a = {intervalX, intervalY, *region};
  const int result = StatCmd(kAlgoCmdStatTileSetup, ch, block, &a, apply);
  return result;
}

int CAlgoControl::StatAFTileSetup(uint64_t ch, uint8_t block, const sBTRect* region, bool apply) {
  if (region == nullptr) {
    return -1;
  }
  sStatRect a = {*region};
  const int result = StatCmd(kAlgoCmdStatAFTileSetup, ch, block, &a, apply);
  return result;
}

}  // namespace irisk
