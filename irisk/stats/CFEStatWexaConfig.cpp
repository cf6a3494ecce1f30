// The generation-12 statistics filter's per-frame configuration: black level and colour gains of
// the statistics path, the focus statistics chain from the sensor's tuning, the phase-detection
// processor, the silent set-up of a secondary frame, and the AF windows for the host.

#include <algorithm>
#include <cstring>

#include "base/arithmetic.h"
#include "irisk/abi/host_metadata_frame.h"
#include "irisk/bases/CSensorTuningParam.h"
#include "irisk/drivers/festats/CFEStatsDrvWexa.h"
#include "irisk/drivers/frontend/CBankedBlock.h"
#include "irisk/drivers/frontend/CPDPDrvWexa.h"
#include "irisk/records/frame_extra_info.h"
#include "irisk/records/frame_metadata.h"
#include "irisk/records/host_metadata_writer.h"
#include "irisk/services/CNoiseModel.h"
#include "irisk/services/CTuningParamService.h"
#include "irisk/stats/CFEStatWexa.h"
#include "vrm/buffers/CBuffer.h"

namespace irisk {
namespace {

constexpr int kPedestal = 7483;  // 7483.349: the pedestal of 33 in 289, in 16 bits
constexpr int kUnityGain = 0x4000;
constexpr int kPedestalGain = 0x4840;  // 289/256 in Q14
constexpr uint16_t kClipMax = 0xFFBF;
constexpr uint16_t kClipMaxOverride = 0xFA1E;
constexpr uint16_t kAFClipDefault = 0xFF9C;
constexpr uint32_t kAFSectionWindows = 2844;  // the AF windows in the host's focus section
constexpr uint32_t kAFSectionKept = 2844 + 260;

bool Bit(uint32_t word, unsigned bit) { return (word >> bit & 1) != 0; }
uint8_t Bits(uint32_t word, unsigned bit, unsigned count) {
  return static_cast<uint8_t>(word >> bit & ((1u << count) - 1));
}

CSensorTuningParam* TuningOf(const sMetaData* metadata) {
  const CTuningParamService* tuning = CTuningParamService::instance;
  return tuning != nullptr ? tuning->TuningParamsByID(metadata->sensorId) : nullptr;
}

/// The first band whose gains hold `gain`, else 0.
template <typename Band>
unsigned BandOf(const Band (&bands)[kAfBands], uint32_t gain) {
  for (unsigned i = 0; i < kAfBands; ++i) {
    if (bands[i].lowerGain <= gain && gain <= bands[i].upperGain) {
      return i;
    }
  }
  return 0;
}

}  // namespace

void CFEStatWexa::MetaDataProcess(sProcessingFrameDescr* descr) {
  CFEStatQuil::MetaDataProcess(descr);
  sMetaData* metadata = MetaDataOf(descr);
  if (metadata == nullptr || wexaDrv_ == nullptr) {
    return;
  }
  const sMetaStatsGen12Inputs& in = metadata->statsGen12;
  const uint16_t clip =
      in.modeOverride != 0 && in.overrideModeWord != 0 ? kClipMaxOverride : kClipMax;
  const uint16_t clips[4] = {clip, clip, clip, clip};
  wexaDrv_->BLCClipMaxSet(clips);
  const int offsets[6][3] = {{-kPedestal, -kPedestal, -kPedestal},
                             {-kPedestal, -kPedestal, -kPedestal},
                             {-kPedestal, -kPedestal, -kPedestal},
                             {-kPedestal, -kPedestal, -kPedestal},
                             {0, 0, 0},
                             {0, 0, 0}};
  const int gains[6][3] = {
      {kPedestalGain, kPedestalGain, kPedestalGain}, {kUnityGain, kUnityGain, kUnityGain},
      {kUnityGain, kUnityGain, kUnityGain},          {kUnityGain, kUnityGain, kUnityGain},
      {kUnityGain, kUnityGain, kUnityGain},          {kUnityGain, kUnityGain, kUnityGain}};
  wexaDrv_->AWBAEStatsDBOffsetSet(offsets);
  wexaDrv_->AWBAEStatsDBGainSet(gains);
  wexaDrv_->ColorHistogramConfig(eFEStatsColor{3});
  const int histogramOffset[3] = {-kPedestal, -kPedestal, -kPedestal};
  const int histogramGain[3] = {kUnityGain, kUnityGain, kUnityGain};
  wexaDrv_->ColorHistogramDBOffsetSet(histogramOffset);
  wexaDrv_->ColorHistogramDBGainSet(histogramGain);
  if (in.afConfigSkip == 0) {
    if (in.useTunedAf != 0) {
      MetaDataProcessConfigAFStats(metadata);
      if (in.zarvo != 0) {
        MetaDataProcessConfigAFZarvoOverride(metadata);
      }
    } else {
      MetaDataProcessConfigDefaultAFStats(metadata);
    }
  }
  if (blc_ != nullptr) {
    for (uint32_t channel = 0; channel < kFEStatColourChannels; ++channel) {
      const uint64_t first =
          uint64_t{blcBlackLevel_[channel][0]} + in.perChannelBlackLevel[channel];
      blc_->OffsetsSet(eColorChannel{channel}, static_cast<uint32_t>(0 - first) & 0x1FFFF,
                       (0 - blcBlackLevel_[channel][1]) & 0x1FFFF);
    }
  }
  if (metadata->sifrInput != 0) {
    MetaDataProcessConfigSIFRFrame(descr, metadata);
  }
}

void CFEStatWexa::MetaDataProcessConfigSIFRFrame(sProcessingFrameDescr* descr,
                                                 const sMetaData* metadata) {
  CFEStatsDrvWexa& d = *wexaDrv_;
  d.RegisterBankSelect(descr->bankFlag == 1 ? kRegisterBank0 : kRegisterBank1);
  const auto width = static_cast<uint16_t>(
      uint64_t{metadata->statsGen12.rawWidth} * geometry_.horizontal.scale >> 16);
  const auto height = static_cast<uint16_t>(
      uint64_t{metadata->statsGen12.rawHeight} * geometry_.vertical.scale >> 16);
  d.Config(
      width, height,
      eFEFirstPixelType{
          static_cast<uint32_t>(metadata->formatWord >> format_word::kFirstPixelShift) & 0xFF});
  d.SlinEnable(false);
  if (auto* pdp = static_cast<CPDPDrvWexa*>(pdp_)) {
    pdp->PDPBypass(true);
  }
  d.DPREnable(false);
  d.DecimationConfig(0, 0);
  for (uint16_t i = 0; i < kFEStatThumbnailCount; ++i) {
    d.ThumbnailEnable(i, false);
  }
  if (blc_ != nullptr) {
    blc_->Enable(false);
  }
  if (lsc_ != nullptr) {
    lsc_->LSCTableSet(nullptr, 0x80);
    lsc_->Enable(false);
  }
  if (iblc_ != nullptr) {
    iblc_->Enable(false);
  }
  d.FPNSEnable(false);
  d.StatBESrcFrameSizeSet(width, height);
  for (uint16_t i = 0; i < kFEStatAeAwbWindows; ++i) {
    d.AWBAECongfig(i, false);
  }
  d.AFLutEnable(false);
  for (uint16_t i = 0; i < kFEStatAfWindows; ++i) {
    d.AFCongfig(i, false);
  }
  d.FPNSDMATransfer(nullptr);
  d.ColorHistogramEnable(false);
  d.HistogramEnable(false);
  d.Histogram0BEnable(false);
  d.AFTileDMAOutputEnable(false);
  d.ThumbnailDMATransfer(nullptr, 0);
  d.LocalHistogramEnable(false);
  d.LocalHistogramDMATransfer(nullptr, 0);
  d.LumaRowSumEnable(false);
  d.LumaColSumEnable(false);
  d.TileMiscStatDMAOutputEnable(false);
  d.StatsDMATransfer(nullptr, nullptr, 0, 0, 0, 0);
  d.RegisterBankSelect(eRegisterBankSelection{descr->bankFlag});
}

void CFEStatWexa::AFBandsClear() {
  header_->afHorzFilterSet = 0;
  header_->afBandPassIndex[0] = header_->afBandPassIndex[1] = 0;
  header_->afBandPassNextIndex[0] = header_->afBandPassNextIndex[1] = 0;
  header_->afIirIndex[0] = header_->afIirIndex[1] = 0;
}

void CFEStatWexa::MetaDataProcessConfigDefaultAFStats(const sMetaData* metadata) {
  CFEStatsDrvWexa& d = *wexaDrv_;
  AFBandsClear();
  d.AFInSelSet(1);
  CSensorTuningParam* tuning = TuningOf(metadata);
  const sAfStatsConfig* record = tuning != nullptr ? tuning->GetAfStatsConfig() : nullptr;
  if (record == nullptr) {
    return;
  }
  for (uint16_t i = 0; i < kFEStatAfWindows; ++i) {
    d.AFBayerYSumModeSet(i, 0, 0);
  }
  d.AFSumEnableSet(true);
  d.AFSum2EnableSet(true);
  d.AFCountValidPixEnableSet(true);
  d.AFCountCamYValidPixEnableSet(true);
  d.AFThdModeSet(1, 1, 1, 1, 1, 1);
  d.AFBayerYFiltEnableSet(true, true);
  d.AFBayerYBPFiltEnableSet(true, true);
  d.AFYBPConfigSet(1, 0, 1, 0);
  d.AFYBPConfigSet2(0, 0, 1, 0);
  d.AFbayerYCSCCoeffSet(record->bayer2Y);
  d.AFBayerYFiltClipThresSet(kAFClipDefault);
  d.AFBayerYOutputFunctionSet(0, 0, 0, 0, 0, 0);
  d.AFBayerY_FIRBP_VIIR_OutputFunctionSet(0, 0, 0, 0, 0, 0);
  std::copy(std::begin(record->lut), std::end(record->lut), afLut_);
  d.AFLutMemAccess(afLut_, 0, kAfLutEntries, true);
  d.AFLutEnable(true);
  const int16_t vertical2[3] = {1, 2, 1};
  const int16_t horizontal2[8] = {0, -8192, 0, 0, 0, 0, 0, 0};
  const int16_t vertical3[3] = {1, 0, 7};
  const int16_t horizontal3[8] = {16384, 8192, 0, 0, 0, 0, 0, 0};
  d.SetAFYBPVertCoeff(kFEAFBayerY, 2, vertical2);
  d.SetAFYBPHorizCoeff(kFEAFBayerY, 2, horizontal2);
  d.SetAFYBPVertCoeff(kFEAFBayerY, 3, vertical3);
  d.SetAFYBPHorizCoeff(kFEAFBayerY, 3, horizontal3);
  d.AFbayerYBPThdSet(2, 0);
  d.AFbayerYBPThdSet(3, 0);
}

void CFEStatWexa::MetaDataProcessConfigAFZarvoOverride(const sMetaData*) {
  CFEStatsDrvWexa& d = *wexaDrv_;
  const int16_t horizontal[8] = {8192, 0, 0, 0, 0, 0, 0, 0};
  const int16_t vertical[3] = {0, 1, 0};
  for (uint16_t filter : {uint16_t{0}, uint16_t{1}}) {
    d.SetAFYBPHorizCoeff(kFEAFBayerY, filter, horizontal);
    d.SetAFYBPVertCoeff(kFEAFBayerY, filter, vertical);
    d.AFbayerYBPThdSet(filter, 0);
  }
}

void CFEStatWexa::AFNoiseFilterSetup(const sMetaData* metadata) {
  CFEStatsDrvWexa& d = *wexaDrv_;
  d.AFVNFConfig(true, false);
  d.StatsBeVNFConfig(true, true, true, true, true);
  d.StatsBeVNFSetPhiParam(0, 0);
  d.StatsBeVNFSetMemMaxStdY(0);
  d.StatsBeVNFSetMinDenom(0);
  d.StatsBeVNFSetClipMin(0);
  d.StatsBeVNFSetClipMax(4095);
  static constexpr uint8_t kWeights[25] = {1, 2, 2, 2, 1, 2, 4, 5, 4, 2, 2, 5, 0,
                                           5, 2, 2, 4, 5, 4, 2, 1, 2, 2, 2, 1};
  static constexpr uint8_t kMask[25] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
                                        1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
  d.StatsBeVNFSetCoeff(kWeights, kMask);
  static constexpr uint16_t kDotDetect[33] = {8,  8,  9,  9,  9,  9,  10, 10, 10, 10, 11,
                                              11, 11, 11, 12, 12, 12, 12, 13, 13, 13, 13,
                                              14, 14, 14, 14, 15, 15, 15, 15, 16, 16, 16};
  d.StatsBeVNFSetLUTDotDetect(kDotDetect);
  uint16_t levels[33];
  for (unsigned i = 0; i < 33; ++i) {
    levels[i] = static_cast<uint16_t>(32 * i);
  }
  uint32_t deviation[33] = {};
  if (CNoiseModel* noise = CNoiseModel::instance) {
    const sNoiseTableRequest request{
        .keyFlag = metadata->statsGen12.noiseModelInput[0] != 0,
        .keyWord1 = static_cast<uint16_t>(metadata->modeValue),
        .analogGain = metadata->focus.aeGain[0],
        .digitalGain = metadata->focus.aeGain[1],
        .keyWord2 = metadata->statsGen12.noiseModelInput[1],
        .axisScale = 256,
    };
    noise->GetStdTableByID(metadata->sensorId, request, levels, 33, deviation, false);
  }
  uint16_t table[33];
  for (unsigned i = 0; i < 33; ++i) {
    table[i] = static_cast<uint16_t>(std::min<uint32_t>(deviation[i] / 16, 0xFFFF));
  }
  d.StatsBeVNFSetLUTStdY(table);
}

void CFEStatWexa::MetaDataProcessConfigAFStats(const sMetaData* metadata) {
  CFEStatsDrvWexa& d = *wexaDrv_;
  AFNoiseFilterSetup(metadata);
  AFBandsClear();
  d.AFInSelSet(1);
  CSensorTuningParam* tuning = TuningOf(metadata);
  const sAfStatsConfig* record = tuning != nullptr ? tuning->GetAfStatsConfig() : nullptr;
  if (record == nullptr) {
    return;
  }
  const sMetaFocusInputs& focus = metadata->focus;
  uint32_t cap = 0;
  tuning->MaxGainCap(static_cast<int>(metadata->modeValue), &cap);
  const uint64_t product = uint64_t{focus.aeGain[0]} * focus.aeGain[1] * focus.aeGain[2] >> 16;
  const auto gain =
      static_cast<uint32_t>(std::min<uint64_t>(product, std::max<uint32_t>(cap, focus.gainCap)));

  const uint32_t sum = record->sumModeBits;
  d.AFHorzFiltSumModeSet(0xFFFF, Bit(sum, 0), Bit(sum, 1), Bit(sum, 2), Bit(sum, 3));
  for (uint16_t i = 0; i < kFEStatAfWindows; ++i) {
    d.AFBayerYSumModeSet(i, Bit(sum, 12), Bit(sum, 13));
    d.AFBayerY_FIRBP_HIIR_VIIR_SumModeSet(i, Bit(sum, 8), Bit(sum, 9), Bit(sum, 10), Bit(sum, 11));
  }
  for (uint16_t i = 0; i < kFEStatAfWindows; ++i) {
    d.AFCamYSumModeSet(i, Bit(sum, 14), Bit(sum, 15));
  }
  d.AFSumEnableSet(Bit(sum, 24));
  d.AFSum2EnableSet(Bit(sum, 25));
  d.AFCountValidPixEnableSet(Bit(sum, 26));
  d.AFCountCamYValidPixEnableSet(Bit(sum, 27));
  d.AFTileConfigHorizSumModeSet(Bit(sum, 0), Bit(sum, 1), Bit(sum, 2), Bit(sum, 3));
  d.AFTileConfigBayerYSumModeSet(Bit(sum, 12), Bit(sum, 13), Bit(sum, 8), Bit(sum, 9), Bit(sum, 10),
                                 Bit(sum, 11));
  d.AFTileConfigCamYSumModeSet(Bit(sum, 14), Bit(sum, 15));
  d.AFTileCountValidPixEnableSet(Bit(sum, 26));
  d.AFTileCountCamYValidPixEnableSet(Bit(sum, 27));

  const uint32_t thd = record->thresholdModeBits;
  d.AFThdModeSet(Bit(thd, 0), Bit(thd, 2), Bit(thd, 2), Bit(thd, 3), Bit(thd, 4), Bit(thd, 6));
  const uint32_t filters = record->filterEnableBits;
  d.AFHorzFiltEnableSet(Bit(filters, 4), Bit(filters, 5), Bit(filters, 6), Bit(filters, 7));
  d.AFBayerYFiltEnableSet(Bit(filters, 14), Bit(filters, 15));
  d.AFBayerYBPFiltEnableSet(Bit(filters, 12), Bit(filters, 13));
  d.AFCamYFiltEnableSet(Bit(filters, 16), Bit(filters, 17));
  d.AFBayerYHIIRFiltEnableSet(Bit(filters, 18));
  d.AFBayerYVIIRFiltEnableSet(Bit(filters, 19));
  d.AFFiltIIRBoundarySet(Bits(record->iirBoundaryBits, 0, 1));
  const uint32_t bp = record->bandPassBits;
  d.AFYBPConfigSet(Bits(bp, 0, 1), Bits(bp, 1, 2), Bits(bp, 8, 1), Bits(bp, 9, 2));
  d.AFYBPConfigSet2(Bits(bp, 16, 1), Bits(bp, 17, 2), Bits(bp, 24, 1), Bits(bp, 25, 2));
  d.AFCamYBPConfigSet(Bits(bp, 0, 1), Bits(bp, 1, 2), Bits(bp, 8, 1), Bits(bp, 9, 2));
  d.AFbayerYCSCCoeffSet(record->bayer2Y);

  if (metadata->statsGen12.afClipModeWord == 1 && metadata->statsGen12.afClipLimitDisable == 0) {
    const uint16_t horizontal = record->clipThreshold[0].value;
    d.AFHorzClipThresSet(horizontal, horizontal, horizontal);
    d.AFCamYFiltClipThresSet(record->clipThreshold[1].value);
    d.AFBayerYFiltClipThresSet(record->clipThreshold[2].value);
  } else {
    d.AFHorzClipThresSet(kAFClipDefault, kAFClipDefault, kAFClipDefault);
    d.AFCamYFiltClipThresSet(kAFClipDefault);
    d.AFBayerYFiltClipThresSet(kAFClipDefault);
  }

  const uint32_t camY = record->camYOutputBits;
  d.AFCamYOutputFunctionSet(Bits(camY, 2, 1), Bits(camY, 3, 1), Bits(camY, 6, 1), Bits(camY, 7, 1));
  const uint32_t bayerY = record->bayerYOutputBits;
  d.AFBayerYOutputFunctionSet(Bits(bayerY, 4, 1), Bits(bayerY, 5, 1), Bits(bayerY, 6, 1),
                              Bits(bayerY, 20, 1), Bits(bayerY, 21, 1), Bits(bayerY, 22, 1));
  d.AFBayerY_FIRBP_VIIR_OutputFunctionSet(Bits(bayerY, 2, 1), Bits(bayerY, 3, 1),
                                          Bits(bayerY, 7, 1), Bits(bayerY, 18, 1),
                                          Bits(bayerY, 19, 1), Bits(bayerY, 23, 1));
  std::copy(std::begin(record->lut), std::end(record->lut), afLut_);
  d.AFLutMemAccess(afLut_, 0, kAfLutEntries, true);
  d.AFLutEnable(true);

  AFCoefficientsSetup(*record, gain);
}

void CFEStatWexa::AFCoefficientsSetup(const sAfStatsConfig& record, uint32_t gain) {
  CFEStatsDrvWexa& d = *wexaDrv_;
  int16_t horizontal[4][4];
  for (auto& set : horizontal) {
    std::copy(std::begin(record.horizontal), std::end(record.horizontal), set);
  }
  d.AFHorzFiltCoefSet(horizontal);
  d.AFHorzFiltThdSet(0, 0, 0, 0);
  const unsigned c = BandOf(record.bandPass[0], gain);
  // The bands after the last one do not exist: the last stands in for them.
  const auto later = [](unsigned band) { return std::min(band, kAfBands - 1); };
  header_->afBandPassIndex[0] = header_->afBandPassIndex[1] = static_cast<uint8_t>(c);
  header_->afBandPassNextIndex[0] = static_cast<uint8_t>(c + 1);
  header_->afBandPassNextIndex[1] = static_cast<uint8_t>(c + 2);
  const sAfBandPassBand* sets[4] = {&record.bandPass[0][c], &record.bandPass[1][c],
                                    &record.bandPass[1][later(c + 1)],
                                    &record.bandPass[1][later(c + 2)]};
  for (uint16_t filter = 0; filter < 4; ++filter) {
    d.SetAFYBPHorizCoeff(kFEAFBayerY, filter, sets[filter]->horizontal);
    d.SetAFYBPVertCoeff(kFEAFBayerY, filter, sets[filter]->vertical);
  }
  for (uint16_t filter = 0; filter < 2; ++filter) {
    d.SetAFYBPHorizCoeff(kFEAFCamY, filter, sets[filter]->horizontal);
    d.SetAFYBPVertCoeff(kFEAFCamY, filter, sets[filter]->vertical);
  }
  for (uint16_t k = 0; k < 4; ++k) {
    d.AFbayerYBPThdSet(k, 0);
  }
  d.AFcamYThdF0Set(0);
  d.AFcamYThdF1Set(0);
  const unsigned a = BandOf(record.iir[0], gain);
  header_->afIirIndex[0] = header_->afIirIndex[1] = static_cast<uint8_t>(a);
  d.AFHIIRCoeffSet(kFEAFBayerY, 0, record.iir[0][a].coefficient);
  d.AFVIIRCoeffSet(kFEAFBayerY, 0, record.iir[1][a].coefficient);
  d.AFhiirBayerYThdSet(0);
  d.AFviirBayerYThdSet(0);
}

void CFEStatWexa::InputProcessPDP(sMetaData* metadata, void* payload) {
  auto* pdp = static_cast<CPDPDrvWexa*>(pdp_);
  if (pdp == nullptr || metadata == nullptr) {
    return;
  }
  const sMetaStatsGen12Inputs& in = metadata->statsGen12;
  const auto black = static_cast<int16_t>(in.pdpBlackLevelDisable != 0 ? 0 : in.pdpBlackLevel);
  const auto* extra = static_cast<const sFrameExtraInfo*>(payload);
  if (metadata->pdpParams != 0) {
    int dx = 0, dy = 0;
    if (extra == nullptr || extra->captureMode != 2) {
      dx = int{metadata->ae.frameRect[0]} - (metadata->pdaf.sensorCrop[0] + in.cropOffset[0]);
      dy = int{metadata->ae.frameRect[1]} - (metadata->pdaf.sensorCrop[1] + in.cropOffset[1]);
    }
    pdp->PDPSetParams(*reinterpret_cast<const PDAF::ISP::PDP*>(metadata->pdpParams), dx, dy);
    pdp->PDPSetBlackLevel(black);
    pdp->PDPBypass(false);
    return;
  }
  // A sensor description alone needs the phase-detection library's record of the frame, which
  // is not built: the block is left out of the path.
  pdp->PDPBypass(true);
}

void CFEStatWexa::UpdateHostMetaAFWindow(sProcessingFrameDescr* descr) {
  vrm::CBuffer* buffer = BufferOf(descr, kBufferHostMetaData);
  sCIspMetaDataShared* host = HostMetaDataOf(descr);
  const sMetaData* metadata = MetaDataOf(descr);
  if (host == nullptr || metadata == nullptr || host->sectionOffset[kHostMetaFocus] == 0) {
    return;
  }
  const uint64_t sx = base::ShiftRight(geometry_.horizontal.scale, geometry_.horizontal.shift);
  const uint64_t sy = base::ShiftRight(geometry_.vertical.scale, geometry_.vertical.shift);
  const auto back = [](uint64_t value, uint64_t scale) {
    return static_cast<uint32_t>(base::DivideOrZero(value << 16, scale));
  };
  uint32_t windows[kFEStatAfWindows][4];
  for (unsigned k = 0; k < kFEStatAfWindows; ++k) {
    windows[k][0] = back(static_cast<uint32_t>(header_->afWindowX[k]), sx);
    windows[k][1] = back(static_cast<uint32_t>(header_->afWindowY[k]), sy);
    windows[k][2] = back(header_->afWindowSize[k] >> 16, sx);
    windows[k][3] = back(header_->afWindowSize[k] & 0xFFFF, sy);
  }
  if (metadata->statsGen12.afConfigSkip != 0) {
    std::memcpy(hostAfWindows_, windows, sizeof windows);
  }
  const CHostMetaBuffer record(host, buffer->Size());
  static_cast<void>(record.Write(kHostMetaFocus, kAFSectionWindows, windows, sizeof windows));
  static_cast<void>(
      record.Write(kHostMetaFocus, kAFSectionKept, hostAfWindows_, sizeof hostAfWindows_));
}

}  // namespace irisk
