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

int CAlgoControlFEStat::ModeSet(eStreamingMode mode, bool apply) {
  return statFilter != nullptr ? statFilter->ModeSet(mode, apply) : 0;
}

int CAlgoControlFEStat::ModeGet(eStreamingMode* mode) {
  return statFilter != nullptr ? statFilter->ModeGet(mode) : 0;
}

int CAlgoControlFEStat::AEPixelThresholdSet(uint32_t low, uint32_t high, bool apply) {
  int result = 0;
  for (CAlgoControl* control : {algoControl, algoControl2}) {
    if (control != nullptr) {
      result |= control->AEPixelThresholdSet(this->channel, Block(), low, high, apply);
    }
  }
  if (statFilter != nullptr) {
    result |= statFilter->AEPixelThresholdSet(low, high, apply);
  }
  return result;
}

int CAlgoControlFEStat::AEWindowSet(int window, const sBTRect* rect, bool apply) {
  int result = 0;
  for (CAlgoControl* control : {algoControl, algoControl2}) {
    if (control != nullptr) {
      result |= control->AEWindowSet(this->channel, Block(), window, rect, apply);
    }
  }
  if (statFilter != nullptr) {
    result |= statFilter->AEWindowSet(window, rect, apply);
  }
  return result;
}

int CAlgoControlFEStat::AEWindowGet(int window, sBTRect* rect) {
  if (statFilter != nullptr) {
    return statFilter->AEWindowGet(window, rect);
  }
  return algoControl != nullptr ? algoControl->AEWindowGet(this->channel, Block(), window, rect)
                                : -1;
}

int CAlgoControlFEStat::AEWindowEnable(int window, bool enable, bool apply) {
  int result = 0;
  for (CAlgoControl* control : {algoControl, algoControl2}) {
    if (control != nullptr) {
      result |= control->AEWindowEnable(this->channel, Block(), window, enable, apply);
    }
  }
  if (statFilter != nullptr) {
    result |= statFilter->AEWindowEnable(window, enable, apply);
  }
  return result;
}

int CAlgoControlFEStat::AFPixelThresholdSet(uint32_t low, uint32_t high, bool apply) {
  int result = 0;
  for (CAlgoControl* control : {algoControl, algoControl2}) {
    if (control != nullptr) {
      result |= control->AFPixelThresholdSet(this->channel, Block(), low, high, apply);
    }
  }
  if (statFilter != nullptr) {
    result |= statFilter->AFPixelThresholdSet(low, high, apply);
  }
  return result;
}

int CAlgoControlFEStat::AFWindowSet(int window, const sBTRect* rect, bool apply) {
  int result = 0;
  for (CAlgoControl* control : {algoControl, algoControl2}) {
    if (control != nullptr) {
      result |= control->AFWindowSet(this->channel, Block(), window, rect, apply);
    }
  }
  if (statFilter != nullptr) {
    result |= statFilter->AFWindowSet(window, rect, apply);
  }
  return result;
}

int CAlgoControlFEStat::AFWindowGet(int window, sBTRect* rect) {
  if (statFilter != nullptr) {
    return statFilter->AFWindowGet(window, rect);
  }
  return algoControl != nullptr ? algoControl->AFWindowGet(this->channel, Block(), window, rect)
                                : -1;
}

int CAlgoControlFEStat::AFWindowEnable(int window, bool enable, bool apply) {
  int result = 0;
  for (CAlgoControl* control : {algoControl, algoControl2}) {
    if (control != nullptr) {
      result |= control->AFWindowEnable(this->channel, Block(), window, enable, apply);
    }
  }
  if (statFilter != nullptr) {
    result |= statFilter->AFWindowEnable(window, enable, apply);
  }
  return result;
}

int CAlgoControlFEStat::AFWindowsSet(const sCFEStatAFWindowsSet* windows, bool apply) {
  int result = 0;
  for (CAlgoControl* control : {algoControl, algoControl2}) {
    if (control != nullptr) {
      result |= control->AFWindowsSet(this->channel, Block(), windows, apply);
    }
  }
  if (statFilter != nullptr) {
    result |= statFilter->AFWindowsSet(windows, apply);
  }
  return result;
}

int CAlgoControlFEStat::AWBWindowSet(int window, const sBTRect* rect, bool apply) {
  int result = 0;
  for (CAlgoControl* control : {algoControl, algoControl2}) {
    if (control != nullptr) {
      result |= control->AWBWindowSet(this->channel, Block(), window, rect, apply);
    }
  }
  if (statFilter != nullptr) {
    result |= statFilter->AWBWindowSet(window, rect, apply);
  }
  return result;
}

int CAlgoControlFEStat::AWBWindowGet(int window, sBTRect* rect) {
  if (statFilter != nullptr) {
    return statFilter->AWBWindowGet(window, rect);
  }
  return algoControl != nullptr ? algoControl->AWBWindowGet(this->channel, Block(), window, rect)
                                : -1;
}

int CAlgoControlFEStat::AWBWindowEnable(int window, bool enable, bool apply) {
  int result = 0;
  for (CAlgoControl* control : {algoControl, algoControl2}) {
    if (control != nullptr) {
      result |= control->AWBWindowEnable(this->channel, Block(), window, enable, apply);
    }
  }
  if (statFilter != nullptr) {
    result |= statFilter->AWBWindowEnable(window, enable, apply);
  }
  return result;
}

int CAlgoControlFEStat::DPRConfig(eFEStatsChannel channel, uint8_t first, uint16_t second,
                                  bool apply) {
  int result = 0;
  for (CAlgoControl* control : {algoControl, algoControl2}) {
    if (control != nullptr) {
      result |= control->StatDPRConfig(this->channel, Block(), channel, first, second, apply);
    }
  }
  if (statFilter != nullptr) {
    result |= statFilter->DPRConfig(channel, first, second, apply);
  }
  return result;
}

int CAlgoControlFEStat::ComponentRegionSet(eCFEStatComponent component, const sBTRect* rect,
                                           bool apply) {
  int result = 0;
  for (CAlgoControl* control : {algoControl, algoControl2}) {
    if (control != nullptr) {
      result |= control->StatComponentRegionSet(this->channel, Block(), component, rect, apply);
    }
  }
  if (statFilter != nullptr) {
    result |= statFilter->ComponentRegionSet(component, rect, apply);
  }
  return result;
}

int CAlgoControlFEStat::ComponentRegionGet(eCFEStatComponent component, sBTRect* rect) {
  if (statFilter != nullptr) {
    return statFilter->ComponentRegionGet(component, rect);
  }
  return algoControl != nullptr
             ? algoControl->StatComponentRegionGet(this->channel, Block(), component, rect)
             : -1;
}

int CAlgoControlFEStat::ComponentEnable(eCFEStatComponent component, bool enable, bool apply) {
  int result = 0;
  for (CAlgoControl* control : {algoControl, algoControl2}) {
    if (control != nullptr) {
      result |= control->StatComponentEnable(this->channel, Block(), component, enable, apply);
    }
  }
  if (statFilter != nullptr) {
    result |= statFilter->ComponentEnable(component, enable, apply);
  }
  return result;
}

int CAlgoControlFEStat::AWBAEPixelFilterSel(uint32_t window,
                                            const sCFEStatPixelFilterSelect* select, bool apply) {
  int result = 0;
  for (CAlgoControl* control : {algoControl, algoControl2}) {
    if (control != nullptr) {
      result |= control->AWBAEPixelFilterSel(this->channel, Block(), window, select, apply);
    }
  }
  if (statFilter != nullptr) {
    result |= statFilter->AWBAEPixelFilterSel(window, select, apply);
  }
  return result;
}

int CAlgoControlFEStat::TilePixelFilterSel(const sCFEStatPixelFilterSelect* select, bool apply) {
  int result = 0;
  for (CAlgoControl* control : {algoControl, algoControl2}) {
    if (control != nullptr) {
      result |= control->StatTilePixelFilterSel(this->channel, Block(), select, apply);
    }
  }
  if (statFilter != nullptr) {
    result |= statFilter->TilePixelFilterSel(select, apply);
  }
  return result;
}

int CAlgoControlFEStat::TileIntervalSet(uint16_t x, uint16_t y, bool apply) {
  int result = 0;
  for (CAlgoControl* control : {algoControl, algoControl2}) {
    if (control != nullptr) {
      result |= control->StatTileIntervalSet(this->channel, Block(), x, y, apply);
    }
  }
  if (statFilter != nullptr) {
    result |= statFilter->TileIntervalSet(x, y, apply);
  }
  return result;
}

int CAlgoControlFEStat::ConfigGet(sCFEStatConfig* config) {
  if (statFilter != nullptr) {
    return statFilter->ConfigGet(config);
  }
  return algoControl != nullptr ? algoControl->StatConfigGet(this->channel, Block(), config) : -1;
}

int CAlgoControlFEStat::LSCConfig(const sCLSCConfig* config, bool apply) {
  int result = 0;
  for (CAlgoControl* control : {algoControl, algoControl2}) {
    if (control != nullptr) {
      result |= control->StatLSCConfig(this->channel, Block(), config, apply);
    }
  }
  if (statFilter != nullptr) {
    result |= statFilter->LSCConfig(config, apply);
  }
  return result;
}

int CAlgoControlFEStat::PixelFilterConfig(const sCFEStatPixelFilterConfig* config) {
  int result = 0;
  for (CAlgoControl* control : {algoControl, algoControl2}) {
    if (control != nullptr) {
      result |= control->PixelFilterConfig(this->channel, Block(), config);
    }
  }
  if (statFilter != nullptr) {
    result |= statFilter->PixelFilterConfig(config);
  }
  return result;
}

int CAlgoControlFEStat::BLCConfig(eColorChannel channel, uint16_t gain, uint32_t blackLevel1,
                                  uint32_t blackLevel2, uint32_t clip1, uint32_t clip2,
                                  uint32_t whiteLevel, uint16_t bitDepth) {
  int result = 0;
  for (CAlgoControl* control : {algoControl, algoControl2}) {
    if (control != nullptr) {
      result |= control->StatBLCConfig(this->channel, Block(), channel, gain, blackLevel1,
                                       blackLevel2, clip1, clip2, whiteLevel, bitDepth);
    }
  }
  if (statFilter != nullptr) {
    result |= statFilter->BLCConfig(channel, gain, blackLevel1, blackLevel2, clip1, clip2,
                                    whiteLevel, bitDepth);
  }
  return result;
}

int CAlgoControlFEStat::IBLCConfig(eColorChannel channel, uint16_t gain, uint32_t offset1,
                                   uint32_t offset2, uint32_t clip1, uint32_t clip2) {
  int result = 0;
  for (CAlgoControl* control : {algoControl, algoControl2}) {
    if (control != nullptr) {
      result |= control->StatIBLCConfig(this->channel, Block(), channel, gain, offset1, offset2,
                                        clip1, clip2);
    }
  }
  if (statFilter != nullptr) {
    result |= statFilter->IBLCConfig(channel, gain, offset1, offset2, clip1, clip2);
  }
  return result;
}

int CAlgoControlFEStat::AFIBLCConfig(eColorChannel channel, uint16_t gain, uint32_t offset1,
                                     uint32_t offset2, uint32_t clip1, uint32_t clip2) {
  int result = 0;
  for (CAlgoControl* control : {algoControl, algoControl2}) {
    if (control != nullptr) {
      result |= control->StatAFIBLCConfig(this->channel, Block(), channel, gain, offset1, offset2,
                                          clip1, clip2);
    }
  }
  if (statFilter != nullptr) {
    result |= statFilter->AFIBLCConfig(channel, gain, offset1, offset2, clip1, clip2);
  }
  return result;
}

int CAlgoControlFEStat::CSCConfigSet(const sFEStatCSCConfig* config) {
  int result = 0;
  for (CAlgoControl* control : {algoControl, algoControl2}) {
    if (control != nullptr) {
      result |= control->StatCSCConfigSet(this->channel, Block(), config);
    }
  }
  if (statFilter != nullptr) {
    result |= statFilter->CSCConfigSet(config);
  }
  return result;
}

int CAlgoControlFEStat::CSCConfigGet(sFEStatCSCConfig* config) {
  if (statFilter != nullptr) {
    return statFilter->CSCConfigGet(config);
  }
  return algoControl != nullptr ? algoControl->StatCSCConfigGet(this->channel, Block(), config)
                                : -1;
}

int CAlgoControlFEStat::CSC2ConfigSet(const sFEStatCSC2Config* config) {
  int result = 0;
  for (CAlgoControl* control : {algoControl, algoControl2}) {
    if (control != nullptr) {
      result |= control->StatCSC2ConfigSet(this->channel, Block(), config);
    }
  }
  if (statFilter != nullptr) {
    result |= statFilter->CSC2ConfigSet(config);
  }
  return result;
}

int CAlgoControlFEStat::CSC2ConfigGet(sFEStatCSC2Config* config) {
  if (statFilter != nullptr) {
    return statFilter->CSC2ConfigGet(config);
  }
  return algoControl != nullptr ? algoControl->StatCSC2ConfigGet(this->channel, Block(), config)
                                : -1;
}

int CAlgoControlFEStat::ColorHistConfigSet(const sFEStatColorHistConfig* config) {
  int result = 0;
  for (CAlgoControl* control : {algoControl, algoControl2}) {
    if (control != nullptr) {
      result |= control->StatColorHistConfigSet(this->channel, Block(), config);
    }
  }
  if (statFilter != nullptr) {
    result |= statFilter->ColorHistConfigSet(config);
  }
  return result;
}

int CAlgoControlFEStat::ColorHistConfigGet(sFEStatColorHistConfig* config) {
  if (statFilter != nullptr) {
    return statFilter->ColorHistConfigGet(config);
  }
  return algoControl != nullptr
             ? algoControl->StatColorHistConfigGet(this->channel, Block(), config)
             : -1;
}

int CAlgoControlFEStat::CSCGammaSet(const uint16_t* table, uint16_t count) {
  int result = 0;
  for (CAlgoControl* control : {algoControl, algoControl2}) {
    if (control != nullptr) {
      result |= control->StatCSCGammaSet(this->channel, Block(), table, count);
    }
  }
  if (statFilter != nullptr) {
    result |= statFilter->CSCGammaSet(table, count);
  }
  return result;
}

int CAlgoControlFEStat::Hist0ConfigSet(const sCFEStatHist0Config* config) {
  int result = 0;
  for (CAlgoControl* control : {algoControl, algoControl2}) {
    if (control != nullptr) {
      result |= control->StatHist0ConfigSet(this->channel, Block(), config);
    }
  }
  if (statFilter != nullptr) {
    result |= statFilter->Hist0ConfigSet(config);
  }
  return result;
}

int CAlgoControlFEStat::Hist0ConfigGet(sCFEStatHist0Config* config) {
  if (statFilter != nullptr) {
    return statFilter->Hist0ConfigGet(config);
  }
  return algoControl != nullptr ? algoControl->StatHist0ConfigGet(this->channel, Block(), config)
                                : -1;
}

int CAlgoControlFEStat::Hist1ConfigSet(const sCFEStatHist1Config* config) {
  int result = 0;
  for (CAlgoControl* control : {algoControl, algoControl2}) {
    if (control != nullptr) {
      result |= control->StatHist1ConfigSet(this->channel, Block(), config);
    }
  }
  if (statFilter != nullptr) {
    result |= statFilter->Hist1ConfigSet(config);
  }
  return result;
}

int CAlgoControlFEStat::Hist1ConfigGet(sCFEStatHist1Config* config) {
  if (statFilter != nullptr) {
    return statFilter->Hist1ConfigGet(config);
  }
  return algoControl != nullptr ? algoControl->StatHist1ConfigGet(this->channel, Block(), config)
                                : -1;
}

int CAlgoControlFEStat::StatPixelOutputConfig(eFEStatsPixelOutputDest destination,
                                              eFEStatsPixelOutputSrc source) {
  int result = 0;
  for (CAlgoControl* control : {algoControl, algoControl2}) {
    if (control != nullptr) {
      result |= control->StatPixelOutputConfig(this->channel, Block(), destination, source);
    }
  }
  if (statFilter != nullptr) {
    result |= statFilter->StatPixelOutputConfig(destination, source);
  }
  return result;
}

int CAlgoControlFEStat::InputSizeConfig(uint32_t width, uint32_t height) {
  int result = 0;
  for (CAlgoControl* control : {algoControl, algoControl2}) {
    if (control != nullptr) {
      result |= control->StatInputSizeConfig(this->channel, Block(), width, height);
    }
  }
  if (statFilter != nullptr) {
    result |= statFilter->InputSizeConfig(width, height);
  }
  return result;
}

int CAlgoControlFEStat::ColorHistCapture(uint32_t* target) {
  int result = 0;
  for (CAlgoControl* control : {algoControl, algoControl2}) {
    if (control != nullptr) {
      result |= control->StatColorHistCapture(this->channel, Block(), target);
    }
  }
  if (statFilter != nullptr) {
    result |= statFilter->ColorHistCapture(target);
  }
  return result;
}

int CAlgoControlFEStat::AF4FDWindowSet(uint16_t window, uint16_t scale, bool apply) {
  int result = 0;
  for (CAlgoControl* control : {algoControl, algoControl2}) {
    if (control != nullptr) {
      result |= control->AF4FDWindowSet(this->channel, Block(), window, scale, apply);
    }
  }
  if (statFilter != nullptr) {
    result |= statFilter->AF4FDWindowSet(window, scale, apply);
  }
  return result;
}

int CAlgoControlFEStat::AF4FDEnableSet(bool enable, bool apply) {
  int result = 0;
  for (CAlgoControl* control : {algoControl, algoControl2}) {
    if (control != nullptr) {
      result |= control->AF4FDEnableSet(this->channel, Block(), enable, apply);
    }
  }
  if (statFilter != nullptr) {
    result |= statFilter->AF4FDEnableSet(enable, apply);
  }
  return result;
}

int CAlgoControlFEStat::AFFloatingWindowSet(uint16_t windowMask, bool apply) {
  int result = 0;
  for (CAlgoControl* control : {algoControl, algoControl2}) {
    if (control != nullptr) {
      result |= control->AFFloatingWindowSet(this->channel, Block(), windowMask, apply);
    }
  }
  if (statFilter != nullptr) {
    result |= statFilter->AFFloatingWindowSet(windowMask, apply);
  }
  return result;
}

int CAlgoControlFEStat::CropScaleWindowSet(uint16_t shiftX, uint16_t shiftY, const sBTRect* window,
                                           bool apply) {
  int result = 0;
  for (CAlgoControl* control : {algoControl, algoControl2}) {
    if (control != nullptr) {
      result |=
          control->StatCropScaleWindowSet(this->channel, Block(), shiftX, shiftY, window, apply);
    }
  }
  if (statFilter != nullptr) {
    result |= statFilter->CropScaleWindowSet(shiftX, shiftY, window, apply);
  }
  return result;
}

int CAlgoControlFEStat::AF2DFilterCoefSet(eFEAF2DFitlerColorSpace space, uint16_t value,
                                          const int16_t* coefficients) {
  int result = 0;
  for (CAlgoControl* control : {algoControl, algoControl2}) {
    if (control != nullptr) {
      result |= control->AF2DFilterCoefSet(this->channel, Block(), space, value, coefficients);
    }
  }
  if (statFilter != nullptr) {
    result |= statFilter->AF2DFilterCoefSet(space, value, coefficients);
  }
  return result;
}

int CAlgoControlFEStat::AF2DFilterCoefGet(eFEAF2DFitlerColorSpace space, uint16_t value,
                                          int16_t* coefficients) {
  if (statFilter != nullptr) {
    return statFilter->AF2DFilterCoefGet(space, value, coefficients);
  }
  return algoControl != nullptr
             ? algoControl->AF2DFilterCoefGet(this->channel, Block(), space, value, coefficients)
             : -1;
}

int CAlgoControlFEStat::StatInDMAGo(bool apply) {
  return statFilter != nullptr ? statFilter->StatInDMAGo(apply) : 0;
}

int CAlgoControlFEStat::AFHorzFiltCoefSet(const int16_t* coefficients) {
  int result = 0;
  for (CAlgoControl* control : {algoControl, algoControl2}) {
    if (control != nullptr) {
      result |= control->AFHorzFiltCoefSet(this->channel, Block(), coefficients);
    }
  }
  if (statFilter != nullptr) {
    result |= statFilter->AFHorzFiltCoefSet(coefficients);
  }
  return result;
}

int CAlgoControlFEStat::AFHorzFiltEnableSet(bool f0, bool f1, bool f2, bool f3) {
  int result = 0;
  for (CAlgoControl* control : {algoControl, algoControl2}) {
    if (control != nullptr) {
      result |= control->AFHorzFiltEnableSet(this->channel, Block(), f0, f1, f2, f3);
    }
  }
  if (statFilter != nullptr) {
    result |= statFilter->AFHorzFiltEnableSet(f0, f1, f2, f3);
  }
  return result;
}

int CAlgoControlFEStat::AFHorzFiltSumModeSet(uint16_t windows, bool m0, bool m1, bool m2, bool m3) {
  int result = 0;
  for (CAlgoControl* control : {algoControl, algoControl2}) {
    if (control != nullptr) {
      result |= control->AFHorzFiltSumModeSet(this->channel, Block(), windows, m0, m1, m2, m3);
    }
  }
  if (statFilter != nullptr) {
    result |= statFilter->AFHorzFiltSumModeSet(windows, m0, m1, m2, m3);
  }
  return result;
}

int CAlgoControlFEStat::AFHorzFiltThdSet(uint16_t t0, uint16_t t1, uint16_t t2, uint16_t t3) {
  int result = 0;
  for (CAlgoControl* control : {algoControl, algoControl2}) {
    if (control != nullptr) {
      result |= control->AFHorzFiltThdSet(this->channel, Block(), t0, t1, t2, t3);
    }
  }
  if (statFilter != nullptr) {
    result |= statFilter->AFHorzFiltThdSet(t0, t1, t2, t3);
  }
  return result;
}

int CAlgoControlFEStat::ThumbnailConfigSet(const sCFEStatThumbnailConfig* config, bool apply) {
  int result = 0;
  for (CAlgoControl* control : {algoControl, algoControl2}) {
    if (control != nullptr) {
      result |= control->StatThumbnailConfigSet(this->channel, Block(), config, apply);
    }
  }
  if (statFilter != nullptr) {
    result |= statFilter->ThumbnailConfigSet(config, apply);
  }
  return result;
}

int CAlgoControlFEStat::ThumbnailDownsampleSet(uint16_t x, uint16_t y, bool apply) {
  int result = 0;
  for (CAlgoControl* control : {algoControl, algoControl2}) {
    if (control != nullptr) {
      result |= control->StatThumbnailDownsampleSet(this->channel, Block(), x, y, apply);
    }
  }
  if (statFilter != nullptr) {
    result |= statFilter->ThumbnailDownsampleSet(x, y, apply);
  }
  return result;
}

int CAlgoControlFEStat::LocalhistConfigSet(const sCFEStatLocalhistConfig* config, bool apply) {
  int result = 0;
  for (CAlgoControl* control : {algoControl, algoControl2}) {
    if (control != nullptr) {
      result |= control->StatLocalhistConfigSet(this->channel, Block(), config, apply);
    }
  }
  if (statFilter != nullptr) {
    result |= statFilter->LocalhistConfigSet(config, apply);
  }
  return result;
}

int CAlgoControlFEStat::AFWindow4BracketCaptureSet(int window, const sBTRect* rect, bool apply) {
  int result = 0;
  for (CAlgoControl* control : {algoControl, algoControl2}) {
    if (control != nullptr) {
      result |= control->AFWindow4BracketCaptureSet(this->channel, Block(), window, rect, apply);
    }
  }
  if (statFilter != nullptr) {
    result |= statFilter->AFWindow4BracketCaptureSet(window, rect, apply);
  }
  return result;
}

int CAlgoControlFEStat::AFWindow4BracketCaptureConfigured(bool apply) {
  int result = 0;
  for (CAlgoControl* control : {algoControl, algoControl2}) {
    if (control != nullptr) {
      result |= control->AFWindow4BracketCaptureConfigured(this->channel, Block(), apply);
    }
  }
  if (statFilter != nullptr) {
    result |= statFilter->AFWindow4BracketCaptureConfigured(apply);
  }
  return result;
}

int CAlgoControlFEStat::FPNSConfigSet(const sCFEStatFPNSConfig* config, bool apply) {
  int result = 0;
  for (CAlgoControl* control : {algoControl, algoControl2}) {
    if (control != nullptr) {
      result |= control->FPNSConfigSet(this->channel, Block(), config, apply);
    }
  }
  if (statFilter != nullptr) {
    result |= statFilter->FPNSConfigSet(config, apply);
  }
  return result;
}

int CAlgoControlFEStat::FPNSSizeSet(const sBTRect* rect, const sCFEStatFPNSSize* size, bool apply) {
  int result = 0;
  for (CAlgoControl* control : {algoControl, algoControl2}) {
    if (control != nullptr) {
      result |= control->FPNSSizeSet(this->channel, Block(), rect, size, apply);
    }
  }
  if (statFilter != nullptr) {
    result |= statFilter->FPNSSizeSet(rect, size, apply);
  }
  return result;
}

int CAlgoControlFEStat::RegisterBankOpModeSet(uint32_t mode) {
  return statFilter != nullptr ? statFilter->RegisterBankOpModeSet(mode) : 0;
}

int CAlgoControlFEStat::LocalHistMetaDataEnable(bool enable) {
  int result = 0;
  for (CAlgoControl* control : {algoControl, algoControl2}) {
    if (control != nullptr) {
      result |= control->StatLocalHistMetaDataEnable(this->channel, Block(), enable);
    }
  }
  if (statFilter != nullptr) {
    result |= statFilter->LocalHistMetaDataEnable(enable);
  }
  return result;
}

int CAlgoControlFEStat::SlinMemSet(const uint32_t* table, uint16_t count, uint16_t address) {
  int result = 0;
  for (CAlgoControl* control : {algoControl, algoControl2}) {
    if (control != nullptr) {
      result |= control->StatSlinMemSet(this->channel, Block(), table, count, address);
    }
  }
  if (statFilter != nullptr) {
    result |= statFilter->SlinMemSet(table, count, address);
  }
  return result;
}

int CAlgoControlFEStat::OutputStatsConfig(const sCFEStatsOutConfig* config, bool apply) {
  int result = 0;
  for (CAlgoControl* control : {algoControl, algoControl2}) {
    if (control != nullptr) {
      result |= control->OutputStatsConfig(this->channel, Block(), config, apply);
    }
  }
  if (statFilter != nullptr) {
    result |= statFilter->OutputStatsConfig(config, apply);
  }
  return result;
}

int CAlgoControlFEStat::DecimationConfig(uint8_t x, uint8_t y) {
  int result = 0;
  for (CAlgoControl* control : {algoControl, algoControl2}) {
    if (control != nullptr) {
      result |= control->StatDecimationConfig(this->channel, Block(), x, y);
    }
  }
  if (statFilter != nullptr) {
    result |= statFilter->DecimationConfig(x, y);
  }
  return result;
}

int CAlgoControlFEStat::DecimationClipPreserveSet(bool preserve) {
  int result = 0;
  for (CAlgoControl* control : {algoControl, algoControl2}) {
    if (control != nullptr) {
      result |= control->StatDecimationClipPreserveSet(this->channel, Block(), preserve);
    }
  }
  if (statFilter != nullptr) {
    result |= statFilter->DecimationClipPreserveSet(preserve);
  }
  return result;
}

int CAlgoControlFEStat::AFBayerYSumModeSet(uint16_t windowMask, uint8_t mode, uint8_t mode2) {
  int result = 0;
  for (CAlgoControl* control : {algoControl, algoControl2}) {
    if (control != nullptr) {
      result |= control->AFBayerYSumModeSet(this->channel, Block(), windowMask, mode, mode2);
    }
  }
  if (statFilter != nullptr) {
    result |= statFilter->AFBayerYSumModeSet(windowMask, mode, mode2);
  }
  return result;
}

int CAlgoControlFEStat::AFSumEnableSet(bool enable) {
  int result = 0;
  for (CAlgoControl* control : {algoControl, algoControl2}) {
    if (control != nullptr) {
      result |= control->AFSumEnableSet(this->channel, Block(), enable);
    }
  }
  if (statFilter != nullptr) {
    result |= statFilter->AFSumEnableSet(enable);
  }
  return result;
}

int CAlgoControlFEStat::AFSum2EnableSet(bool enable) {
  int result = 0;
  for (CAlgoControl* control : {algoControl, algoControl2}) {
    if (control != nullptr) {
      result |= control->AFSum2EnableSet(this->channel, Block(), enable);
    }
  }
  if (statFilter != nullptr) {
    result |= statFilter->AFSum2EnableSet(enable);
  }
  return result;
}

int CAlgoControlFEStat::AFCountValidPixEnableSet(bool enable) {
  int result = 0;
  for (CAlgoControl* control : {algoControl, algoControl2}) {
    if (control != nullptr) {
      result |= control->AFCountValidPixEnableSet(this->channel, Block(), enable);
    }
  }
  if (statFilter != nullptr) {
    result |= statFilter->AFCountValidPixEnableSet(enable);
  }
  return result;
}

int CAlgoControlFEStat::AFCamYSumModeSet(uint16_t windowMask, uint8_t mode, uint8_t mode2) {
  int result = 0;
  for (CAlgoControl* control : {algoControl, algoControl2}) {
    if (control != nullptr) {
      result |= control->AFCamYSumModeSet(this->channel, Block(), windowMask, mode, mode2);
    }
  }
  if (statFilter != nullptr) {
    result |= statFilter->AFCamYSumModeSet(windowMask, mode, mode2);
  }
  return result;
}

int CAlgoControlFEStat::AFCamYOutputFunctionSet(uint8_t a0, uint8_t b0, uint8_t c0, uint8_t d0) {
  int result = 0;
  for (CAlgoControl* control : {algoControl, algoControl2}) {
    if (control != nullptr) {
      result |= control->AFCamYOutputFunctionSet(this->channel, Block(), a0, b0, c0, d0);
    }
  }
  if (statFilter != nullptr) {
    result |= statFilter->AFCamYOutputFunctionSet(a0, b0, c0, d0);
  }
  return result;
}

int CAlgoControlFEStat::AFBayerYOutputFunctionSet(uint8_t a0, uint8_t b0, uint8_t c0, uint8_t d0,
                                                  uint8_t e0, uint8_t f0) {
  int result = 0;
  for (CAlgoControl* control : {algoControl, algoControl2}) {
    if (control != nullptr) {
      result |= control->AFBayerYOutputFunctionSet(this->channel, Block(), a0, b0, c0, d0, e0, f0);
    }
  }
  if (statFilter != nullptr) {
    result |= statFilter->AFBayerYOutputFunctionSet(a0, b0, c0, d0, e0, f0);
  }
  return result;
}

int CAlgoControlFEStat::PDPInfoSet(const PDAF::Sensor& sensor) {
  int result = 0;
  for (CAlgoControl* control : {algoControl, algoControl2}) {
    if (control != nullptr) {
      result |= control->StatPDPInfoSet(this->channel, Block(), sensor);
    }
  }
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
  int result = 0;
  for (CAlgoControl* control : {algoControl, algoControl2}) {
    if (control != nullptr) {
      result |= control->StatZoomUpdate(this->channel, Block(), cropFirst, cropSecond, crop,
                                        tileIntervalH, tileIntervalV, tiles, afTiles, histogram,
                                        thumbnail, thumbnailDsX, thumbnailDsY);
    }
  }
  if (statFilter != nullptr) {
    result |=
        statFilter->StatZoomUpdate(cropFirst, cropSecond, crop, tileIntervalH, tileIntervalV, tiles,
                                   afTiles, histogram, thumbnail, thumbnailDsX, thumbnailDsY);
  }
  return result;
}

int CAlgoControlFEStat::RawAvgModeEnable(bool enable) {
  int result = 0;
  for (CAlgoControl* control : {algoControl, algoControl2}) {
    if (control != nullptr) {
      result |= control->RawAvgModeEnable(this->channel, Block(), enable);
    }
  }
  if (statFilter != nullptr) {
    result |= statFilter->RawAvgModeEnable(enable);
  }
  return result;
}

int CAlgoControlFEStat::AF4FDSourceSet(bool useOther, uint64_t channel, bool apply) {
  int result = 0;
  for (CAlgoControl* control : {algoControl, algoControl2}) {
    if (control != nullptr) {
      result |= control->AF4FDSourceSet(this->channel, Block(), useOther, channel, apply);
    }
  }
  if (statFilter != nullptr) {
    result |= statFilter->AF4FDSourceSet(useOther, channel, apply);
  }
  return result;
}

int CAlgoControlFEStat::AF4FDSourceGet(uint64_t* channel, bool apply) {
  int result = 0;
  for (CAlgoControl* control : {algoControl, algoControl2}) {
    if (control != nullptr) {
      result |= control->AF4FDSourceGet(this->channel, Block(), channel, apply);
    }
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
  int result = 0;
  for (CAlgoControl* control : {algoControl, algoControl2}) {
    if (control != nullptr) {
      result |= control->StatTileSetup(this->channel, Block(), intervalX, intervalY, region, apply);
    }
  }
  if (statFilter != nullptr) {
    result |= statFilter->TileSetup(intervalX, intervalY, region, apply);
  }
  return result;
}

int CAlgoControlFEStat::AFTileSetup(const sBTRect* region, bool apply) {
  int result = 0;
  for (CAlgoControl* control : {algoControl, algoControl2}) {
    if (control != nullptr) {
      result |= control->StatAFTileSetup(this->channel, Block(), region, apply);
    }
  }
  if (statFilter != nullptr) {
    result |= statFilter->AFTileSetup(region, apply);
  }
  return result;
}

}  // namespace irisk
