// The statistics control adapter's block configurations: black level, shading, colour conversion,
// histograms, thumbnails, outputs, decimation and the zoom, each forwarded as its statistics
// command to the bound algorithm controls and unchanged to the bound statistics filter.
#include <cstring>

#include "irisk/algo/CAlgoControl.h"
#include "irisk/algo/CAlgoControlFEStat.h"
#include "irisk/algo/algo_control_cmd_table.h"

namespace irisk {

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

int CAlgoControlFEStat::StatInDMAGo(bool apply) {
  return statFilter != nullptr ? statFilter->StatInDMAGo(apply) : 0;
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

}  // namespace irisk
