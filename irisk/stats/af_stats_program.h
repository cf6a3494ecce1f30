// The focus statistics chain of a generation-12 front-end statistics block, as a sensor's tuning
// configures it: the noise filter ahead of the focus filters, the sum and threshold modes, the
// Bayer-to-luma conversion, the clips and output functions, the look-up table, and the band-pass
// and IIR filter sets that the frame's gain chooses. Two drivers program the same block, the direct
// statistics pipe driver and the engine's block driver; both have these operations under these
// names, so one template serves them.
//
// Each call only writes the driver's registers and the statistics header; any task may use them.
#pragma once

#include <algorithm>
#include <cstdint>
#include <iterator>

#include "irisk/abi/fe_stats.h"
#include "irisk/bases/sensor_tuning_records.h"
#include "irisk/drivers/festats/CFEStatsDrv.h"
#include "irisk/records/frame_metadata.h"
#include "irisk/services/CNoiseModel.h"

namespace irisk::af_stats {

inline constexpr uint16_t kClipDefault = 0xFF9C;  // 65436
inline constexpr unsigned kWindows = 16;
inline constexpr unsigned kNoiseLevels = 33;

inline bool Bit(uint32_t word, unsigned bit) { return (word >> bit & 1) != 0; }
inline uint8_t Bits(uint32_t word, unsigned bit, unsigned count) {
  return static_cast<uint8_t>(word >> bit & ((1u << count) - 1));
}

/// The first band whose gains hold `gain` (ends included), else 0.
template <typename Band>
unsigned BandOf(const Band (&bands)[kAfBands], uint32_t gain) {
  for (unsigned i = 0; i < kAfBands; ++i) {
    if (bands[i].lowerGain <= gain && gain <= bands[i].upperGain) {
      return i;
    }
  }
  return 0;
}

/// The filter sets recorded for the host: none chosen.
inline void BandsClear(_FE_3A_Stats_Wexa& h) {
  h.afHorzFilterSet = 0;
  h.afBandPassIndex[0] = h.afBandPassIndex[1] = 0;
  h.afBandPassNextIndex[0] = h.afBandPassNextIndex[1] = 0;
  h.afIirIndex[0] = h.afIirIndex[1] = 0;
}

/// The untuned chain: every sum on, the band-pass filters 2 and 3 of the Bayer luma fixed.
template <typename Driver>
void ProgramDefault(Driver& d, const sAfStatsConfig& record, uint32_t (&lut)[kAfLutEntries]) {
  for (uint16_t i = 0; i < kWindows; ++i) {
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
  d.AFbayerYCSCCoeffSet(record.bayer2Y);
  d.AFBayerYFiltClipThresSet(kClipDefault);
  d.AFBayerYOutputFunctionSet(0, 0, 0, 0, 0, 0);
  d.AFBayerY_FIRBP_VIIR_OutputFunctionSet(0, 0, 0, 0, 0, 0);
  std::copy(std::begin(record.lut), std::end(record.lut), lut);
  d.AFLutMemAccess(lut, 0, kAfLutEntries, true);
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

/// Band-pass filters 0 and 1 of the Bayer luma made pass-through.
template <typename Driver>
void ProgramZarvoOverride(Driver& d) {
  const int16_t horizontal[8] = {8192, 0, 0, 0, 0, 0, 0, 0};
  const int16_t vertical[3] = {0, 1, 0};
  for (uint16_t filter : {uint16_t{0}, uint16_t{1}}) {
    d.SetAFYBPHorizCoeff(kFEAFBayerY, filter, horizontal);
    d.SetAFYBPVertCoeff(kFEAFBayerY, filter, vertical);
    d.AFbayerYBPThdSet(filter, 0);
  }
}

/// The noise's standard deviation at the noise filter's 33 levels 0, 32 ... 1024 for the frame's
/// gains, a sixteenth of the model's value; 0 without the noise model.
inline void NoiseDeviation(const sMetaData& metadata, uint16_t (&table)[kNoiseLevels]) {
  uint16_t levels[kNoiseLevels];
  for (unsigned i = 0; i < kNoiseLevels; ++i) {
    levels[i] = static_cast<uint16_t>(32 * i);
  }
  uint32_t deviation[kNoiseLevels] = {};
  if (CNoiseModel* noise = CNoiseModel::instance) {
    const sNoiseTableRequest request{
        .keyFlag = metadata.statsGen12.noiseModelInput[0] != 0,
        .keyWord1 = static_cast<uint16_t>(metadata.modeValue),
        .analogGain = metadata.focus.aeGain0,
        .digitalGain = metadata.focus.aeGain1,
        .keyWord2 = metadata.statsGen12.noiseModelInput[1],
        .axisScale = 256,
    };
    noise->GetStdTableByID(metadata.sensorId, request, levels, kNoiseLevels, deviation, false);
  }
  for (unsigned i = 0; i < kNoiseLevels; ++i) {
    table[i] = static_cast<uint16_t>(std::min<uint32_t>(deviation[i] / 16, 0xFFFF));
  }
}

/// The noise filter ahead of the focus filters, with the noise's standard deviation at each of the
/// 33 levels 0, 32 ... 1024.
template <typename Driver>
void ProgramNoiseFilter(Driver& d, const uint16_t (&deviation)[kNoiseLevels]) {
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
  static constexpr uint16_t kDotDetect[kNoiseLevels] = {8,  8,  9,  9,  9,  9,  10, 10, 10, 10, 11,
                                                        11, 11, 11, 12, 12, 12, 12, 13, 13, 13, 13,
                                                        14, 14, 14, 14, 15, 15, 15, 15, 16, 16, 16};
  d.StatsBeVNFSetLUTDotDetect(kDotDetect);
  d.StatsBeVNFSetLUTStdY(deviation);
}

/// The tuned sum, threshold and enable bits, the conversion, clips, output functions and table.
/// `tunedClips`: the tuning's clip thresholds apply, else all three take 65436.
template <typename Driver>
void ProgramTuned(Driver& d, const sAfStatsConfig& record, bool tunedClips,
                  uint32_t (&lut)[kAfLutEntries]) {
  const uint32_t sum = record.sumModeBits;
  d.AFHorzFiltSumModeSet(0xFFFF, Bit(sum, 0), Bit(sum, 1), Bit(sum, 2), Bit(sum, 3));
  for (uint16_t i = 0; i < kWindows; ++i) {
    d.AFBayerYSumModeSet(i, Bit(sum, 12), Bit(sum, 13));
    d.AFBayerY_FIRBP_HIIR_VIIR_SumModeSet(i, Bit(sum, 8), Bit(sum, 9), Bit(sum, 10), Bit(sum, 11));
  }
  for (uint16_t i = 0; i < kWindows; ++i) {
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

  const uint32_t thd = record.thresholdModeBits;
  d.AFThdModeSet(Bit(thd, 0), Bit(thd, 2), Bit(thd, 2), Bit(thd, 3), Bit(thd, 4), Bit(thd, 6));
  const uint32_t filters = record.filterEnableBits;
  d.AFHorzFiltEnableSet(Bit(filters, 4), Bit(filters, 5), Bit(filters, 6), Bit(filters, 7));
  d.AFBayerYFiltEnableSet(Bit(filters, 14), Bit(filters, 15));
  d.AFBayerYBPFiltEnableSet(Bit(filters, 12), Bit(filters, 13));
  d.AFCamYFiltEnableSet(Bit(filters, 16), Bit(filters, 17));
  d.AFBayerYHIIRFiltEnableSet(Bit(filters, 18));
  d.AFBayerYVIIRFiltEnableSet(Bit(filters, 19));
  d.AFFiltIIRBoundarySet(Bits(record.iirBoundaryBits, 0, 1));
  const uint32_t bp = record.bandPassBits;
  d.AFYBPConfigSet(Bits(bp, 0, 1), Bits(bp, 1, 2), Bits(bp, 8, 1), Bits(bp, 9, 2));
  d.AFYBPConfigSet2(Bits(bp, 16, 1), Bits(bp, 17, 2), Bits(bp, 24, 1), Bits(bp, 25, 2));
  d.AFCamYBPConfigSet(Bits(bp, 0, 1), Bits(bp, 1, 2), Bits(bp, 8, 1), Bits(bp, 9, 2));
  d.AFbayerYCSCCoeffSet(record.bayer2Y);

  if (tunedClips) {
    const uint16_t horizontal = record.clipThreshold[0].value;
    d.AFHorzClipThresSet(horizontal, horizontal, horizontal);
    d.AFCamYFiltClipThresSet(record.clipThreshold[1].value);
    d.AFBayerYFiltClipThresSet(record.clipThreshold[2].value);
  } else {
    d.AFHorzClipThresSet(kClipDefault, kClipDefault, kClipDefault);
    d.AFCamYFiltClipThresSet(kClipDefault);
    d.AFBayerYFiltClipThresSet(kClipDefault);
  }

  const uint32_t camY = record.camYOutputBits;
  d.AFCamYOutputFunctionSet(Bits(camY, 2, 1), Bits(camY, 3, 1), Bits(camY, 6, 1), Bits(camY, 7, 1));
  const uint32_t bayerY = record.bayerYOutputBits;
  d.AFBayerYOutputFunctionSet(Bits(bayerY, 4, 1), Bits(bayerY, 5, 1), Bits(bayerY, 6, 1),
                              Bits(bayerY, 20, 1), Bits(bayerY, 21, 1), Bits(bayerY, 22, 1));
  d.AFBayerY_FIRBP_VIIR_OutputFunctionSet(Bits(bayerY, 2, 1), Bits(bayerY, 3, 1),
                                          Bits(bayerY, 7, 1), Bits(bayerY, 18, 1),
                                          Bits(bayerY, 19, 1), Bits(bayerY, 23, 1));
  std::copy(std::begin(record.lut), std::end(record.lut), lut);
  d.AFLutMemAccess(lut, 0, kAfLutEntries, true);
  d.AFLutEnable(true);
}

/// The filter sets of the frame's gain: the horizontal set (the tuning has one), the band-pass
/// filters of both colour spaces and the IIR filters; the sets chosen go into the header.
template <typename Driver>
void ProgramBands(Driver& d, const sAfStatsConfig& record, uint32_t gain, _FE_3A_Stats_Wexa& h) {
  int16_t horizontal[4][4];
  for (auto& set : horizontal) {
    std::copy(std::begin(record.horizontal), std::end(record.horizontal), set);
  }
  d.AFHorzFiltCoefSet(horizontal);
  d.AFHorzFiltThdSet(0, 0, 0, 0);
  const unsigned c = BandOf(record.bandPass[0], gain);
  // The bands after the last one do not exist: the last stands in for them. The host is told the
  // indices as they were asked for.
  const auto later = [](unsigned band) { return std::min(band, kAfBands - 1); };
  h.afBandPassIndex[0] = h.afBandPassIndex[1] = static_cast<uint8_t>(c);
  h.afBandPassNextIndex[0] = static_cast<uint8_t>(c + 1);
  h.afBandPassNextIndex[1] = static_cast<uint8_t>(c + 2);
  const sAfBandPassBand* sets[4] = {&record.bandPass[0][c], &record.bandPass[1][c],
                                    &record.bandPass[1][later(c + 1)],
                                    &record.bandPass[1][later(c + 2)]};
  for (uint16_t filter = 0; filter < 4; ++filter) {
    d.SetAFYBPHorizCoeff(kFEAFBayerY, filter, sets[filter]->horizontal);
  }
  for (uint16_t filter = 0; filter < 4; ++filter) {
    d.SetAFYBPVertCoeff(kFEAFBayerY, filter, sets[filter]->vertical);
  }
  for (uint16_t filter = 0; filter < 2; ++filter) {
    d.SetAFYBPHorizCoeff(kFEAFCamY, filter, sets[filter]->horizontal);
  }
  for (uint16_t filter = 0; filter < 2; ++filter) {
    d.SetAFYBPVertCoeff(kFEAFCamY, filter, sets[filter]->vertical);
  }
  for (uint16_t k = 0; k < 4; ++k) {
    d.AFbayerYBPThdSet(k, 0);
  }
  d.AFcamYThdF0Set(0);
  d.AFcamYThdF1Set(0);
  const unsigned a = BandOf(record.iir[0], gain);
  h.afIirIndex[0] = h.afIirIndex[1] = static_cast<uint8_t>(a);
  d.AFHIIRCoeffSet(kFEAFBayerY, 0, record.iir[0][a].coefficient);
  d.AFVIIRCoeffSet(kFEAFBayerY, 0, record.iir[1][a].coefficient);
  d.AFhiirBayerYThdSet(0);
  d.AFviirBayerYThdSet(0);
}

}  // namespace irisk::af_stats
