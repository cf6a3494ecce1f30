// The statistics control adapter: every statistics-filter operation forwarded, as its statistics
// command, to the bound algorithm controls and unchanged to the bound statistics filter.
#include "irisk/algo/CAlgoControlFEStat.h"

#include <cstring>

#include "irisk/algo/CAlgoControl.h"
#include "irisk/algo/algo_control_cmd_table.h"

namespace irisk {

CAlgoControlFEStat::CAlgoControlFEStat(const char* name, vrm::CObject* parent, int priority,
                                       uint64_t queueDepth, uint64_t channel)
    : CFEStatQuil(name, parent, priority, static_cast<uint32_t>(queueDepth), channel, 1, 7, 2) {}

void CAlgoControlFEStat::InitHandle(CAlgoControl* control, CAlgoControl* control2, CFEStat* filter,
                                    uint32_t channelIndex, uint32_t block) {
  algoControl = control;
  algoControl2 = control2;
  statFilter = filter;
  channel = channelIndex;
  statBlock = block;
}

template <typename Arguments>
int CAlgoControlFEStat::Setting(int32_t type, Arguments* arguments, bool apply) {
  int result = 0;
  for (CAlgoControl* control : {algoControl, algoControl2}) {
    if (control != nullptr) {
      result |= control->StatCmd(type, channel, Block(), arguments, apply);
    }
  }
  return result;
}

int CAlgoControlFEStat::ModeSet(eStreamingMode mode, bool apply) {
  return statFilter != nullptr ? statFilter->ModeSet(mode, apply) : 0;
}

int CAlgoControlFEStat::ModeGet(eStreamingMode* mode) {
  return statFilter != nullptr ? statFilter->ModeGet(mode) : 0;
}

int CAlgoControlFEStat::AEPixelThresholdSet(uint32_t low, uint32_t high, bool apply) {
  sStatTwoWords a = {low, high};
  int result = Setting(kAlgoCmdAEPixelThresholdSet, &a, apply);
  if (statFilter != nullptr) {
    result |= statFilter->AEPixelThresholdSet(low, high, apply);
  }
  return result;
}

int CAlgoControlFEStat::AEWindowSet(int window, const sBTRect* rect, bool apply) {
  if (rect == nullptr) {
    return -1;
  }
  sStatWindowRect a = {window, *rect};
  int result = Setting(kAlgoCmdAEWindowSet, &a, apply);
  if (statFilter != nullptr) {
    result |= statFilter->AEWindowSet(window, rect, apply);
  }
  return result;
}

int CAlgoControlFEStat::AEWindowGet(int window, sBTRect* rect) {
  if (rect == nullptr) {
    return -1;
  }
  if (statFilter != nullptr) {
    return statFilter->AEWindowGet(window, rect);
  }
  if (algoControl == nullptr) {
    return -1;
  }
  sStatWindowRect a = {window, {}};
  const int result = algoControl->StatCmd(kAlgoCmdAEWindowGet, channel, Block(), &a, false);
  if (result == 0) {
    *rect = a.rect;
  }
  return result;
}

int CAlgoControlFEStat::AEWindowEnable(int window, bool enable, bool apply) {
  sStatWindowEnable a = {window, Flag(enable)};
  int result = Setting(kAlgoCmdAEWindowEnable, &a, apply);
  if (statFilter != nullptr) {
    result |= statFilter->AEWindowEnable(window, enable, apply);
  }
  return result;
}

int CAlgoControlFEStat::AFPixelThresholdSet(uint32_t low, uint32_t high, bool apply) {
  sStatTwoWords a = {low, high};
  int result = Setting(kAlgoCmdAFPixelThresholdSet, &a, apply);
  if (statFilter != nullptr) {
    result |= statFilter->AFPixelThresholdSet(low, high, apply);
  }
  return result;
}

int CAlgoControlFEStat::AFWindowSet(int window, const sBTRect* rect, bool apply) {
  if (rect == nullptr) {
    return -1;
  }
  sStatWindowRect a = {window, *rect};
  int result = Setting(kAlgoCmdAFWindowSet, &a, apply);
  if (statFilter != nullptr) {
    result |= statFilter->AFWindowSet(window, rect, apply);
  }
  return result;
}

int CAlgoControlFEStat::AFWindowGet(int window, sBTRect* rect) {
  if (rect == nullptr) {
    return -1;
  }
  if (statFilter != nullptr) {
    return statFilter->AFWindowGet(window, rect);
  }
  if (algoControl == nullptr) {
    return -1;
  }
  sStatWindowRect a = {window, {}};
  const int result = algoControl->StatCmd(kAlgoCmdAFWindowGet, channel, Block(), &a, false);
  if (result == 0) {
    *rect = a.rect;
  }
  return result;
}

int CAlgoControlFEStat::AFWindowEnable(int window, bool enable, bool apply) {
  sStatWindowEnable a = {window, Flag(enable)};
  int result = Setting(kAlgoCmdAFWindowEnable, &a, apply);
  if (statFilter != nullptr) {
    result |= statFilter->AFWindowEnable(window, enable, apply);
  }
  return result;
}

int CAlgoControlFEStat::AFWindowsSet(const sCFEStatAFWindowsSet* windows, bool apply) {
  if (windows == nullptr) {
    return -1;
  }
  sStatWindowsPtr a = {windows};
  int result = Setting(kAlgoCmdAFWindowsSet, &a, apply);
  if (statFilter != nullptr) {
    result |= statFilter->AFWindowsSet(windows, apply);
  }
  return result;
}

int CAlgoControlFEStat::AWBWindowSet(int window, const sBTRect* rect, bool apply) {
  if (rect == nullptr) {
    return -1;
  }
  sStatWindowRect a = {window, *rect};
  int result = Setting(kAlgoCmdAWBWindowSet, &a, apply);
  if (statFilter != nullptr) {
    result |= statFilter->AWBWindowSet(window, rect, apply);
  }
  return result;
}

int CAlgoControlFEStat::AWBWindowGet(int window, sBTRect* rect) {
  if (rect == nullptr) {
    return -1;
  }
  if (statFilter != nullptr) {
    return statFilter->AWBWindowGet(window, rect);
  }
  if (algoControl == nullptr) {
    return -1;
  }
  sStatWindowRect a = {window, {}};
  const int result = algoControl->StatCmd(kAlgoCmdAWBWindowGet, channel, Block(), &a, false);
  if (result == 0) {
    *rect = a.rect;
  }
  return result;
}

int CAlgoControlFEStat::AWBWindowEnable(int window, bool enable, bool apply) {
  sStatWindowEnable a = {window, Flag(enable)};
  int result = Setting(kAlgoCmdAWBWindowEnable, &a, apply);
  if (statFilter != nullptr) {
    result |= statFilter->AWBWindowEnable(window, enable, apply);
  }
  return result;
}

int CAlgoControlFEStat::DPRConfig(eFEStatsChannel channel, uint8_t first, uint16_t second,
                                  bool apply) {
  sStatDPR a = {channel, first, second};
  int result = Setting(kAlgoCmdStatDPRConfig, &a, apply);
  if (statFilter != nullptr) {
    result |= statFilter->DPRConfig(channel, first, second, apply);
  }
  return result;
}

int CAlgoControlFEStat::ComponentRegionSet(eCFEStatComponent component, const sBTRect* rect,
                                           bool apply) {
  if (rect == nullptr) {
    return -1;
  }
  sStatComponentRect a = {component, *rect};
  int result = Setting(kAlgoCmdStatComponentRegionSet, &a, false);
  if (statFilter != nullptr) {
    result |= statFilter->ComponentRegionSet(component, rect, apply);
  }
  return result;
}

int CAlgoControlFEStat::ComponentRegionGet(eCFEStatComponent component, sBTRect* rect) {
  if (rect == nullptr) {
    return -1;
  }
  if (statFilter != nullptr) {
    return statFilter->ComponentRegionGet(component, rect);
  }
  if (algoControl == nullptr) {
    return -1;
  }
  sStatComponentRect a = {component, *rect};
  const int result =
      algoControl->StatCmd(kAlgoCmdStatComponentRegionGet, channel, Block(), &a, false);
  if (result == 0) {
    *rect = a.rect;
  }
  return result;
}

int CAlgoControlFEStat::ComponentEnable(eCFEStatComponent component, bool enable, bool apply) {
  sStatComponentEnable a = {component, Flag(enable)};
  int result = Setting(kAlgoCmdStatComponentEnable, &a, apply);
  if (statFilter != nullptr) {
    result |= statFilter->ComponentEnable(component, enable, apply);
  }
  return result;
}

int CAlgoControlFEStat::AWBAEPixelFilterSel(uint32_t window,
                                            const sCFEStatPixelFilterSelect* select, bool apply) {
  if (select == nullptr) {
    return -1;
  }
  sStatFilterSel a = {window, *select};
  int result = Setting(kAlgoCmdAWBAEPixelFilterSel, &a, apply);
  if (statFilter != nullptr) {
    result |= statFilter->AWBAEPixelFilterSel(window, select, apply);
  }
  return result;
}

int CAlgoControlFEStat::TilePixelFilterSel(const sCFEStatPixelFilterSelect* select, bool apply) {
  if (select == nullptr) {
    return -1;
  }
  sStatFilterSel a = {0, *select};
  int result = Setting(kAlgoCmdStatTilePixelFilterSel, &a, apply);
  if (statFilter != nullptr) {
    result |= statFilter->TilePixelFilterSel(select, apply);
  }
  return result;
}

int CAlgoControlFEStat::TileIntervalSet(uint16_t x, uint16_t y, bool apply) {
  sStatHalves a = {x, y};
  int result = Setting(kAlgoCmdStatTileIntervalSet, &a, apply);
  if (statFilter != nullptr) {
    result |= statFilter->TileIntervalSet(x, y, apply);
  }
  return result;
}

int CAlgoControlFEStat::ConfigGet(sCFEStatConfig* config) {
  if (config == nullptr) {
    return -1;
  }
  if (statFilter != nullptr) {
    return statFilter->ConfigGet(config);
  }
  if (algoControl == nullptr) {
    return -1;
  }
  sCFEStatConfig a = {};
  const int result = algoControl->StatCmd(kAlgoCmdStatConfigGet, channel, Block(), &a, false);
  if (result == 0) {
    *config = a;
  }
  return result;
}

int CAlgoControlFEStat::LSCConfig(const sCLSCConfig* config, bool apply) {
  if (config == nullptr) {
    return -1;
  }
  sCLSCConfig a = *config;
  int result = Setting(kAlgoCmdStatLSCConfig, &a, apply);
  if (statFilter != nullptr) {
    result |= statFilter->LSCConfig(config, apply);
  }
  return result;
}

int CAlgoControlFEStat::PixelFilterConfig(const sCFEStatPixelFilterConfig* config) {
  if (config == nullptr) {
    return -1;
  }
  sCFEStatPixelFilterConfig a = *config;
  int result = Setting(kAlgoCmdPixelFilterConfig, &a, true);
  if (statFilter != nullptr) {
    result |= statFilter->PixelFilterConfig(config);
  }
  return result;
}

int CAlgoControlFEStat::BLCConfig(eColorChannel channel, uint16_t gain, uint32_t blackLevel1,
                                  uint32_t blackLevel2, uint32_t clip1, uint32_t clip2,
                                  uint32_t whiteLevel, uint16_t bitDepth) {
  sStatBLC a = {channel, gain, blackLevel1, blackLevel2, clip1, clip2, whiteLevel, bitDepth};
  int result = Setting(kAlgoCmdStatBLCConfig, &a, true);
  if (statFilter != nullptr) {
    result |= statFilter->BLCConfig(channel, gain, blackLevel1, blackLevel2, clip1, clip2,
                                    whiteLevel, bitDepth);
  }
  return result;
}

int CAlgoControlFEStat::IBLCConfig(eColorChannel channel, uint16_t gain, uint32_t offset1,
                                   uint32_t offset2, uint32_t clip1, uint32_t clip2) {
  sStatIBLC a = {channel, gain, offset1, offset2, clip1, clip2};
  int result = Setting(kAlgoCmdStatIBLCConfig, &a, true);
  if (statFilter != nullptr) {
    result |= statFilter->IBLCConfig(channel, gain, offset1, offset2, clip1, clip2);
  }
  return result;
}

int CAlgoControlFEStat::AFIBLCConfig(eColorChannel channel, uint16_t gain, uint32_t offset1,
                                     uint32_t offset2, uint32_t clip1, uint32_t clip2) {
  sStatIBLC a = {channel, gain, offset1, offset2, clip1, clip2};
  int result = Setting(kAlgoCmdStatAFIBLCConfig, &a, true);
  if (statFilter != nullptr) {
    result |= statFilter->AFIBLCConfig(channel, gain, offset1, offset2, clip1, clip2);
  }
  return result;
}

int CAlgoControlFEStat::CSCConfigSet(const sFEStatCSCConfig* config) {
  if (config == nullptr) {
    return -1;
  }
  sFEStatCSCConfig a = *config;
  int result = Setting(kAlgoCmdStatCSCConfigSet, &a, true);
  if (statFilter != nullptr) {
    result |= statFilter->CSCConfigSet(config);
  }
  return result;
}

int CAlgoControlFEStat::CSCConfigGet(sFEStatCSCConfig* config) {
  if (config == nullptr) {
    return -1;
  }
  if (statFilter != nullptr) {
    return statFilter->CSCConfigGet(config);
  }
  if (algoControl == nullptr) {
    return -1;
  }
  sFEStatCSCConfig a = {};
  const int result = algoControl->StatCmd(kAlgoCmdStatCSCConfigGet, channel, Block(), &a, false);
  if (result == 0) {
    *config = a;
  }
  return result;
}

int CAlgoControlFEStat::CSC2ConfigSet(const sFEStatCSC2Config* config) {
  if (config == nullptr) {
    return -1;
  }
  sFEStatCSC2Config a = *config;
  int result = Setting(kAlgoCmdStatCSC2ConfigSet, &a, true);
  if (statFilter != nullptr) {
    result |= statFilter->CSC2ConfigSet(config);
  }
  return result;
}

int CAlgoControlFEStat::CSC2ConfigGet(sFEStatCSC2Config* config) {
  if (config == nullptr) {
    return -1;
  }
  if (statFilter != nullptr) {
    return statFilter->CSC2ConfigGet(config);
  }
  if (algoControl == nullptr) {
    return -1;
  }
  sFEStatCSC2Config a = {};
  const int result = algoControl->StatCmd(kAlgoCmdStatCSC2ConfigGet, channel, Block(), &a, false);
  if (result == 0) {
    *config = a;
  }
  return result;
}

int CAlgoControlFEStat::ColorHistConfigSet(const sFEStatColorHistConfig* config) {
  if (config == nullptr) {
    return -1;
  }
  sFEStatColorHistConfig a = *config;
  int result = Setting(kAlgoCmdStatColorHistConfigSet, &a, true);
  if (statFilter != nullptr) {
    result |= statFilter->ColorHistConfigSet(config);
  }
  return result;
}

int CAlgoControlFEStat::ColorHistConfigGet(sFEStatColorHistConfig* config) {
  if (config == nullptr) {
    return -1;
  }
  if (statFilter != nullptr) {
    return statFilter->ColorHistConfigGet(config);
  }
  if (algoControl == nullptr) {
    return -1;
  }
  sFEStatColorHistConfig a = {};
  const int result =
      algoControl->StatCmd(kAlgoCmdStatColorHistConfigGet, channel, Block(), &a, false);
  if (result == 0) {
    *config = a;
  }
  return result;
}

int CAlgoControlFEStat::CSCGammaSet(const uint16_t* table, uint16_t count) {
  sStatGamma a = {table, count};
  int result = Setting(kAlgoCmdStatCSCGammaSet, &a, true);
  if (statFilter != nullptr) {
    result |= statFilter->CSCGammaSet(table, count);
  }
  return result;
}

int CAlgoControlFEStat::Hist0ConfigSet(const sCFEStatHist0Config* config) {
  if (config == nullptr) {
    return -1;
  }
  sCFEStatHist0Config a = *config;
  int result = Setting(kAlgoCmdStatHist0ConfigSet, &a, true);
  if (statFilter != nullptr) {
    result |= statFilter->Hist0ConfigSet(config);
  }
  return result;
}

int CAlgoControlFEStat::Hist0ConfigGet(sCFEStatHist0Config* config) {
  if (config == nullptr) {
    return -1;
  }
  if (statFilter != nullptr) {
    return statFilter->Hist0ConfigGet(config);
  }
  if (algoControl == nullptr) {
    return -1;
  }
  sStatPointer<sCFEStatHist0Config> a = {config};
  const int result = algoControl->StatCmd(kAlgoCmdStatHist0ConfigGet, channel, Block(), &a, false);
  return result;
}

int CAlgoControlFEStat::Hist1ConfigSet(const sCFEStatHist1Config* config) {
  if (config == nullptr) {
    return -1;
  }
  sCFEStatHist1Config a = *config;
  int result = Setting(kAlgoCmdStatHist1ConfigSet, &a, true);
  if (statFilter != nullptr) {
    result |= statFilter->Hist1ConfigSet(config);
  }
  return result;
}

int CAlgoControlFEStat::Hist1ConfigGet(sCFEStatHist1Config* config) {
  if (config == nullptr) {
    return -1;
  }
  if (statFilter != nullptr) {
    return statFilter->Hist1ConfigGet(config);
  }
  if (algoControl == nullptr) {
    return -1;
  }
  sStatPointer<sCFEStatHist1Config> a = {config};
  const int result = algoControl->StatCmd(kAlgoCmdStatHist1ConfigGet, channel, Block(), &a, false);
  return result;
}

int CAlgoControlFEStat::StatPixelOutputConfig(eFEStatsPixelOutputDest destination,
                                              eFEStatsPixelOutputSrc source) {
  sStatPixelOutput a = {destination, source};
  int result = Setting(kAlgoCmdStatPixelOutputConfig, &a, true);
  if (statFilter != nullptr) {
    result |= statFilter->StatPixelOutputConfig(destination, source);
  }
  return result;
}

int CAlgoControlFEStat::InputSizeConfig(uint32_t width, uint32_t height) {
  sStatTwoWords a = {width, height};
  int result = Setting(kAlgoCmdStatInputSizeConfig, &a, true);
  if (statFilter != nullptr) {
    result |= statFilter->InputSizeConfig(width, height);
  }
  return result;
}

int CAlgoControlFEStat::ColorHistCapture(uint32_t* target) {
  if (target == nullptr) {
    return -1;
  }
  sStatPointer<uint32_t> a = {target};
  int result = Setting(kAlgoCmdStatColorHistCapture, &a, true);
  if (statFilter != nullptr) {
    result |= statFilter->ColorHistCapture(target);
  }
  return result;
}

int CAlgoControlFEStat::AF4FDWindowSet(uint16_t window, uint16_t scale, bool apply) {
  sStatHalves a = {window, scale};
  int result = Setting(kAlgoCmdAF4FDWindowSet, &a, apply);
  if (statFilter != nullptr) {
    result |= statFilter->AF4FDWindowSet(window, scale, apply);
  }
  return result;
}

int CAlgoControlFEStat::AF4FDEnableSet(bool enable, bool apply) {
  sStatBool a = {Flag(enable)};
  int result = Setting(kAlgoCmdAF4FDEnableSet, &a, apply);
  if (statFilter != nullptr) {
    result |= statFilter->AF4FDEnableSet(enable, apply);
  }
  return result;
}

int CAlgoControlFEStat::AFFloatingWindowSet(uint16_t windowMask, bool apply) {
  sStatMask a = {windowMask};
  int result = Setting(kAlgoCmdAFFloatingWindowSet, &a, apply);
  if (statFilter != nullptr) {
    result |= statFilter->AFFloatingWindowSet(windowMask, apply);
  }
  return result;
}

int CAlgoControlFEStat::CropScaleWindowSet(uint16_t shiftX, uint16_t shiftY, const sBTRect* window,
                                           bool apply) {
  if (window == nullptr) {
    return -1;
  }
  sStatCropScale a = {shiftX, shiftY, *window};
  int result = Setting(kAlgoCmdStatCropScaleWindowSet, &a, apply);
  if (statFilter != nullptr) {
    result |= statFilter->CropScaleWindowSet(shiftX, shiftY, window, apply);
  }
  return result;
}

int CAlgoControlFEStat::AF2DFilterCoefSet(eFEAF2DFitlerColorSpace space, uint16_t value,
                                          const int16_t* coefficients) {
  if (coefficients == nullptr) {
    return -1;
  }
  sStatAF2D a = {space, value, {}};
  std::memcpy(a.coefficients, coefficients, sizeof(a.coefficients));
  int result = Setting(kAlgoCmdAF2DFilterCoefSet, &a, true);
  if (statFilter != nullptr) {
    result |= statFilter->AF2DFilterCoefSet(space, value, coefficients);
  }
  return result;
}

int CAlgoControlFEStat::AF2DFilterCoefGet(eFEAF2DFitlerColorSpace space, uint16_t value,
                                          int16_t* coefficients) {
  if (coefficients == nullptr) {
    return -1;
  }
  if (statFilter != nullptr) {
    return statFilter->AF2DFilterCoefGet(space, value, coefficients);
  }
  if (algoControl == nullptr) {
    return -1;
  }
  sStatAF2D a = {space, value, {}};
  const int result = algoControl->StatCmd(kAlgoCmdAF2DFilterCoefGet, channel, Block(), &a, false);
  if (result == 0) {
    std::memcpy(coefficients, a.coefficients, sizeof(a.coefficients));
  }
  return result;
}

int CAlgoControlFEStat::StatInDMAGo(bool apply) {
  return statFilter != nullptr ? statFilter->StatInDMAGo(apply) : 0;
}

int CAlgoControlFEStat::AFHorzFiltCoefSet(const int16_t* coefficients) {
  if (coefficients == nullptr) {
    return -1;
  }
  sStatHorzCoef a = {};
  std::memcpy(a.coefficients, coefficients, sizeof(a.coefficients));
  int result = Setting(kAlgoCmdAFHorzFiltCoefSet, &a, true);
  if (statFilter != nullptr) {
    result |= statFilter->AFHorzFiltCoefSet(coefficients);
  }
  return result;
}

int CAlgoControlFEStat::AFHorzFiltEnableSet(bool f0, bool f1, bool f2, bool f3) {
  sStatBools a = {{Flag(f0), Flag(f1), Flag(f2), Flag(f3)}};
  int result = Setting(kAlgoCmdAFHorzFiltEnableSet, &a, true);
  if (statFilter != nullptr) {
    result |= statFilter->AFHorzFiltEnableSet(f0, f1, f2, f3);
  }
  return result;
}

int CAlgoControlFEStat::AFHorzFiltSumModeSet(uint16_t windows, bool m0, bool m1, bool m2, bool m3) {
  sStatSumMode a = {windows, {Flag(m0), Flag(m1), Flag(m2), Flag(m3)}};
  int result = Setting(kAlgoCmdAFHorzFiltSumModeSet, &a, true);
  if (statFilter != nullptr) {
    result |= statFilter->AFHorzFiltSumModeSet(windows, m0, m1, m2, m3);
  }
  return result;
}

int CAlgoControlFEStat::AFHorzFiltThdSet(uint16_t t0, uint16_t t1, uint16_t t2, uint16_t t3) {
  sStatFourHalves a = {{t0, t1, t2, t3}};
  int result = Setting(kAlgoCmdAFHorzFiltThdSet, &a, true);
  if (statFilter != nullptr) {
    result |= statFilter->AFHorzFiltThdSet(t0, t1, t2, t3);
  }
  return result;
}

int CAlgoControlFEStat::ThumbnailConfigSet(const sCFEStatThumbnailConfig* config, bool apply) {
  if (config == nullptr) {
    return -1;
  }
  sCFEStatThumbnailConfig a = *config;
  int result = Setting(kAlgoCmdStatThumbnailConfigSet, &a, apply);
  if (statFilter != nullptr) {
    result |= statFilter->ThumbnailConfigSet(config, apply);
  }
  return result;
}

int CAlgoControlFEStat::ThumbnailDownsampleSet(uint16_t x, uint16_t y, bool apply) {
  sStatHalves a = {x, y};
  int result = Setting(kAlgoCmdStatThumbnailDownsampleSet, &a, apply);
  if (statFilter != nullptr) {
    result |= statFilter->ThumbnailDownsampleSet(x, y, apply);
  }
  return result;
}

int CAlgoControlFEStat::LocalhistConfigSet(const sCFEStatLocalhistConfig* config, bool apply) {
  if (config == nullptr) {
    return -1;
  }
  sCFEStatLocalhistConfig a = *config;
  int result = Setting(kAlgoCmdStatLocalhistConfigSet, &a, apply);
  if (statFilter != nullptr) {
    result |= statFilter->LocalhistConfigSet(config, apply);
  }
  return result;
}

int CAlgoControlFEStat::AFWindow4BracketCaptureSet(int window, const sBTRect* rect, bool apply) {
  if (rect == nullptr) {
    return -1;
  }
  sStatWindowRect a = {window, *rect};
  int result = Setting(kAlgoCmdAFWindow4BracketCaptureSet, &a, apply);
  if (statFilter != nullptr) {
    result |= statFilter->AFWindow4BracketCaptureSet(window, rect, apply);
  }
  return result;
}

int CAlgoControlFEStat::AFWindow4BracketCaptureConfigured(bool apply) {
  sStatBool a = {};
  int result = Setting(kAlgoCmdAFWindow4BracketCaptureConfigured, &a, apply);
  if (statFilter != nullptr) {
    result |= statFilter->AFWindow4BracketCaptureConfigured(apply);
  }
  return result;
}

int CAlgoControlFEStat::FPNSConfigSet(const sCFEStatFPNSConfig* config, bool apply) {
  if (config == nullptr) {
    return -1;
  }
  sCFEStatFPNSConfig a = *config;
  int result = Setting(kAlgoCmdFPNSConfigSet, &a, apply);
  if (statFilter != nullptr) {
    result |= statFilter->FPNSConfigSet(config, apply);
  }
  return result;
}

int CAlgoControlFEStat::FPNSSizeSet(const sBTRect* rect, const sCFEStatFPNSSize* size, bool apply) {
  if (rect == nullptr || size == nullptr) {
    return -1;
  }
  sStatFPNSSize a = {*rect, *size};
  int result = Setting(kAlgoCmdFPNSSizeSet, &a, apply);
  if (statFilter != nullptr) {
    result |= statFilter->FPNSSizeSet(rect, size, apply);
  }
  return result;
}

int CAlgoControlFEStat::RegisterBankOpModeSet(uint32_t mode) {
  return statFilter != nullptr ? statFilter->RegisterBankOpModeSet(mode) : 0;
}

int CAlgoControlFEStat::LocalHistMetaDataEnable(bool enable) {
  sStatBool a = {Flag(enable)};
  int result = Setting(kAlgoCmdStatLocalHistMetaDataEnable, &a, true);
  if (statFilter != nullptr) {
    result |= statFilter->LocalHistMetaDataEnable(enable);
  }
  return result;
}

int CAlgoControlFEStat::SlinMemSet(const uint32_t* table, uint16_t count, uint16_t address) {
  sStatSlin a = {table, count, address};
  int result = Setting(kAlgoCmdStatSlinMemSet, &a, true);
  if (statFilter != nullptr) {
    result |= statFilter->SlinMemSet(table, count, address);
  }
  return result;
}

int CAlgoControlFEStat::OutputStatsConfig(const sCFEStatsOutConfig* config, bool apply) {
  if (config == nullptr) {
    return -1;
  }
  sCFEStatsOutConfig a = *config;
  int result = Setting(kAlgoCmdOutputStatsConfig, &a, apply);
  if (statFilter != nullptr) {
    result |= statFilter->OutputStatsConfig(config, apply);
  }
  return result;
}

int CAlgoControlFEStat::DecimationConfig(uint8_t x, uint8_t y) {
  sStatBytes a = {{x, y}};
  int result = Setting(kAlgoCmdStatDecimationConfig, &a, true);
  if (statFilter != nullptr) {
    result |= statFilter->DecimationConfig(x, y);
  }
  return result;
}

int CAlgoControlFEStat::DecimationClipPreserveSet(bool preserve) {
  sStatBool a = {Flag(preserve)};
  int result = Setting(kAlgoCmdStatDecimationClipPreserveSet, &a, true);
  if (statFilter != nullptr) {
    result |= statFilter->DecimationClipPreserveSet(preserve);
  }
  return result;
}

int CAlgoControlFEStat::AFBayerYSumModeSet(uint16_t windowMask, uint8_t mode, uint8_t mode2) {
  sStatMaskModes a = {windowMask, mode, mode2};
  int result = Setting(kAlgoCmdAFBayerYSumModeSet, &a, true);
  if (statFilter != nullptr) {
    result |= statFilter->AFBayerYSumModeSet(windowMask, mode, mode2);
  }
  return result;
}

int CAlgoControlFEStat::AFSumEnableSet(bool enable) {
  sStatBool a = {Flag(enable)};
  int result = Setting(kAlgoCmdAFSumEnableSet, &a, true);
  if (statFilter != nullptr) {
    result |= statFilter->AFSumEnableSet(enable);
  }
  return result;
}

int CAlgoControlFEStat::AFSum2EnableSet(bool enable) {
  sStatBool a = {Flag(enable)};
  int result = Setting(kAlgoCmdAFSum2EnableSet, &a, true);
  if (statFilter != nullptr) {
    result |= statFilter->AFSum2EnableSet(enable);
  }
  return result;
}

int CAlgoControlFEStat::AFCountValidPixEnableSet(bool enable) {
  sStatBool a = {Flag(enable)};
  int result = Setting(kAlgoCmdAFCountValidPixEnableSet, &a, true);
  if (statFilter != nullptr) {
    result |= statFilter->AFCountValidPixEnableSet(enable);
  }
  return result;
}

int CAlgoControlFEStat::AFCamYSumModeSet(uint16_t windowMask, uint8_t mode, uint8_t mode2) {
  sStatMaskModes a = {windowMask, mode, mode2};
  int result = Setting(kAlgoCmdAFCamYSumModeSet, &a, true);
  if (statFilter != nullptr) {
    result |= statFilter->AFCamYSumModeSet(windowMask, mode, mode2);
  }
  return result;
}

int CAlgoControlFEStat::AFCamYOutputFunctionSet(uint8_t a0, uint8_t b0, uint8_t c0, uint8_t d0) {
  sStatBytes a = {{a0, b0, c0, d0}};
  int result = Setting(kAlgoCmdAFCamYOutputFunctionSet, &a, true);
  if (statFilter != nullptr) {
    result |= statFilter->AFCamYOutputFunctionSet(a0, b0, c0, d0);
  }
  return result;
}

int CAlgoControlFEStat::AFBayerYOutputFunctionSet(uint8_t a0, uint8_t b0, uint8_t c0, uint8_t d0,
                                                  uint8_t e0, uint8_t f0) {
  sStatBytes a = {{a0, b0, c0, d0, e0, f0}};
  int result = Setting(kAlgoCmdAFBayerYOutputFunctionSet, &a, true);
  if (statFilter != nullptr) {
    result |= statFilter->AFBayerYOutputFunctionSet(a0, b0, c0, d0, e0, f0);
  }
  return result;
}

int CAlgoControlFEStat::PDPInfoSet(const PDAF::Sensor& sensor) {
  PDAF::Sensor a = sensor;
  int result = Setting(kAlgoCmdStatPDPInfoSet, &a, true);
  if (statFilter != nullptr) {
    result |= statFilter->PDPInfoSet(sensor);
  }
  return result;
}

int CAlgoControlFEStat::StatZoomUpdate(uint16_t cropFirst, uint16_t cropSecond,
                                       const sCFEStatZoomRect* crop, uint16_t tileIntervalH,
                                       uint16_t tileIntervalV, const sCFEStatZoomRect* tiles,
                                       const sCFEStatZoomRect* afTiles,
                                       const sCFEStatZoomRect* histogram,
                                       const sCFEStatZoomRect* thumbnail, uint16_t thumbnailDsX,
                                       uint16_t thumbnailDsY) {
  if (crop == nullptr || tiles == nullptr || afTiles == nullptr || histogram == nullptr ||
      thumbnail == nullptr) {
    return -1;
  }
  sStatZoom a = {cropFirst, cropSecond, *crop,      tileIntervalH, tileIntervalV, *tiles,
                 *afTiles,  *histogram, *thumbnail, thumbnailDsX,  thumbnailDsY};
  int result = Setting(kAlgoCmdStatZoomUpdate, &a, true);
  if (statFilter != nullptr) {
    result |=
        statFilter->StatZoomUpdate(cropFirst, cropSecond, crop, tileIntervalH, tileIntervalV, tiles,
                                   afTiles, histogram, thumbnail, thumbnailDsX, thumbnailDsY);
  }
  return result;
}

int CAlgoControlFEStat::RawAvgModeEnable(bool enable) {
  sStatBool a = {Flag(enable)};
  int result = Setting(kAlgoCmdRawAvgModeEnable, &a, true);
  if (statFilter != nullptr) {
    result |= statFilter->RawAvgModeEnable(enable);
  }
  return result;
}

int CAlgoControlFEStat::AF4FDSourceSet(bool useOther, uint64_t channel, bool apply) {
  sStatSource a = {Flag(useOther), channel};
  int result = Setting(kAlgoCmdAF4FDSourceSet, &a, apply);
  if (statFilter != nullptr) {
    result |= statFilter->AF4FDSourceSet(useOther, channel, apply);
  }
  return result;
}

int CAlgoControlFEStat::AF4FDSourceGet(uint64_t* channel, bool apply) {
  if (channel == nullptr) {
    return -1;
  }
  sStatSource a = {};
  int result = Setting(kAlgoCmdAF4FDSourceGet, &a, apply);
  if (result == 0 && (algoControl != nullptr || algoControl2 != nullptr)) {
    *channel = a.channel;
  }
  if (statFilter != nullptr) {
    result |= statFilter->AF4FDSourceGet(channel, apply);
  }
  return result;
}

int CAlgoControlFEStat::PreScaleSet(uint32_t scaleX, uint32_t scaleY, uint16_t limitX,
                                    uint16_t limitY) {
  return statFilter != nullptr ? statFilter->PreScaleSet(scaleX, scaleY, limitX, limitY) : 0;
}

int CAlgoControlFEStat::TileSetup(uint16_t intervalX, uint16_t intervalY, const sBTRect* region,
                                  bool apply) {
  if (region == nullptr) {
    return -1;
  }
  sStatTileSetup a = {intervalX, intervalY, *region};
  int result = Setting(kAlgoCmdStatTileSetup, &a, apply);
  if (statFilter != nullptr) {
    result |= statFilter->TileSetup(intervalX, intervalY, region, apply);
  }
  return result;
}

int CAlgoControlFEStat::AFTileSetup(const sBTRect* region, bool apply) {
  if (region == nullptr) {
    return -1;
  }
  sStatRect a = {*region};
  int result = Setting(kAlgoCmdStatAFTileSetup, &a, apply);
  if (statFilter != nullptr) {
    result |= statFilter->AFTileSetup(region, apply);
  }
  return result;
}

}  // namespace irisk
