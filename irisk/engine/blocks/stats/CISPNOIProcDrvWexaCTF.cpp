// The temporal filter (CTF): its configuration setters, the motion table, the reference frame's
// data format, and once per frame the noise tables and motion thresholds that follow from the
// sensor's noise model at the frame's gain. The filter blends a pixel with the previous filtered
// frame unless its difference exceeds what noise explains; the thresholds scale with the noise
// deviation at the gain's level and the tables give that deviation per signal level.

#include <algorithm>
#include <cmath>

#include "base/arithmetic.h"
#include "irisk/engine/CIspHWRegConfigWexa.h"
#include "irisk/engine/blocks/stats/CISPNOIProcDrvWexa.h"
#include "irisk/engine/blocks/stats/noise_registers.h"
#include "irisk/services/CNoiseModel.h"
#include "vrm/log/CLogger.h"

namespace irisk {

using namespace noise;

namespace {

// Thirteen bits hold coordinates 0 to 8191. CTFRegionSet drops the higher bits, so 8192 would be
// stored as 0.
constexpr uint32_t kRegionBits = 0x1FFF;
// The bits that CTFConfig rebuilds: 1, 2, 11 to 17, 24, 25 and 30. Bits 11, 13, 16, 17 and 30 are
// cleared there and not set again; the bypass in bit 0 lies outside the mask and survives.
constexpr uint32_t kConfigCleared = 1u << 1 | 1u << 2 | 0x3F800 | 1u << 24 | 1u << 25 | 1u << 30;
constexpr uint32_t kCtfAltModeCleared = 1u << 13;
constexpr uint32_t kUnitGain = 0x1000;
constexpr uint32_t kMotionWeights[] = {0x181820, 0x181820, 0x181820, 0x080808, 0x080808, 0x404040,
                                       0x323232, 0x171717, 0x060606, 0x010101, 0,        0};
constexpr uint32_t kAltConstants[] = {0x20E0, 0x40A0, 0x8060, 0x8020};
constexpr uint32_t kAltTail[] = {0xFFC0, 0xFF80, 0xFF40};
constexpr uint32_t kNoiseSumSide = 9;
constexpr uint32_t kStatEntries = 64;
constexpr int16_t kStatUnity = 128;
/// Deviations per unit of the motion measure, relative to a threshold of 64.
constexpr float kThresholdScale = 0.2513158f;

/// v + 0.5 toward zero.
uint64_t Round(float v) { return base::SaturatingCast<uint64_t>(v + 0.5f); }

}  // namespace

// Changes the bypass field alone, so it and CTFConfig can run in either order without undoing each
// other.
void CISPNOIProcDrvWexa::CTFBypass(bool bypass) {
  Modify(kCtfControl.offset, kCtfBypass.Mask(), kCtfBypass(bypass));
}

bool CISPNOIProcDrvWexa::IsCTFBypass() { return kCtfBypass.Get(Read(kCtfControl.offset)) != 0; }

// Only the lowest bit of `value2` and of e1 to e4 counts, so a `value2` of 2 stores 0; the unnamed
// parameters have no effect and bit 25 is set on every call. Bit 14, from e2, is read back by
// CTFTablesCompute to choose its weight factor, so the configuration has to come before the
// tables.
void CISPNOIProcDrvWexa::CTFConfig(uint16_t, uint16_t value2, bool s1, bool, eNoiProcMLUTMode,
                                   uint32_t e1, uint32_t e2, uint32_t e3, uint32_t e4) {
  const uint32_t word = Read(kCtfControl.offset) & ~kConfigCleared;
  Write(kCtfControl.offset, word | (s1 ? 1u : 0u) << 1 | (value2 & 1u) << 2 | (e4 & 1u) << 12 |
                                (e2 & 1u) << 14 | (e1 & 1u) << 15 | (e3 & 1u) << 24 | 1u << 25);
}

// Passing e2 as 0 clears bit 14, so this form selects the smaller factor 2.1 in CTFTablesCompute.
void CISPNOIProcDrvWexa::CTFConfig(uint16_t value1, uint16_t value2, bool s1, bool s2,
                                   eNoiProcMLUTMode mode) {
  CTFConfig(value1, value2, s1, s2, mode, 0, 0, 0, 0);
}

// The second pair is the end corner, not a size; CTFRegionGet turns it back into one.
void CISPNOIProcDrvWexa::CTFRegionSet(uint16_t x0, uint16_t y0, uint16_t x1, uint16_t y1) {
  Write(kCtfRegionStart.offset, (y0 & kRegionBits) << 16 | (x0 & kRegionBits));
  Write(kCtfRegionEnd.offset, (y1 & kRegionBits) << 16 | (x1 & kRegionBits));
}

// Sizes are end minus start: corners (16, 8) and (656, 488) give 640 x 480. The subtraction is
// unsigned, so the end must not lie before the start.
void CISPNOIProcDrvWexa::CTFRegionGet(sBTRect* rect) {
  const uint32_t start = Read(kCtfRegionStart.offset);
  const uint32_t end = Read(kCtfRegionEnd.offset);
  const uint32_t x0 = start & kRegionBits;
  const uint32_t y0 = start >> 16 & kRegionBits;
  *rect = {x0, y0, (end & kRegionBits) - x0, (end >> 16 & kRegionBits) - y0};
}

void CISPNOIProcDrvWexa::CTFMotionMemAccess(uint16_t* table, uint32_t first, uint32_t count,
                                            bool write) {
  // A count above the table's length is cut to that length before the transfer.
  const uint32_t entries = std::min(count, regmap::kMemTables[kCtfMotionTableId].wordsPerCopy);
  regConfig_->AccessTable(kCtfMotionTableId, table, entries, first, 0, write ? 1 : 0);
}

// `shift` and `offset` are inputs when `write` is true and outputs otherwise. They share one
// register, so a write sets both in a single Modify and leaves bits 4 to 15 alone.
void CISPNOIProcDrvWexa::CTFMotionMemAccess(uint16_t* table, uint32_t first, uint32_t count,
                                            uint8_t& shift, uint16_t& offset, bool write) {
  CTFMotionMemAccess(table, first, count, write);
  if (write) {
    Modify(kCtfMotionTable.offset, kCtfMotionShift.Mask() | kCtfMotionOffset.Mask(),
           kCtfMotionShift(shift) | kCtfMotionOffset(offset));
  } else {
    const uint32_t word = Read(kCtfMotionTable.offset);
    shift = static_cast<uint8_t>(kCtfMotionShift.Get(word));
    offset = static_cast<uint16_t>(kCtfMotionOffset.Get(word));
  }
}

void CISPNOIProcDrvWexa::CTFdTotCoeffSet(const uint8_t* coeff) {
  for (uint32_t k = 0; k < 3; ++k) {
    Write(kCtfTotalWeight[k].offset, coeff[k]);
  }
}

void CISPNOIProcDrvWexa::CTFChromaCoeffInOutSet(const int8_t* in, const int8_t* out) {
  for (uint32_t k = 0; k < 3; ++k) {
    // The cast to uint8_t stops sign extension: -1 is written as 0xFF, not as 0xFFFFFFFF.
    Write(kCtfChromaIn[k].offset, static_cast<uint8_t>(in[k]));
  }
  for (uint32_t k = 0; k < 5; ++k) {
    Write(kCtfChromaOut[k].offset, static_cast<uint8_t>(out[k]));
  }
}

// Format A carries the depth less one when `reduce` is set, format B the full depth, both with the
// same flags. With 12 bits, `reduce` and `f1`, A gets 0x40B00 and B 0x40C00. The 0xFF mask keeps
// the borrow of a depth of 0 out of the flag bits.
void CISPNOIProcDrvWexa::CTFDataFormatConfig(uint8_t bits, uint8_t packed, bool reduce, bool f1,
                                             bool f2, bool) {
  const uint32_t w = ((bits - (reduce ? 1u : 0u)) & 0xFFu) << 8 | (packed & 1u) << 16 |
                     (f1 ? 1u : 0u) << 18 | (f2 ? 1u : 0u) << 19;
  const uint32_t wide = (w & 0xF0000) | uint32_t{bits} << 8;
  for (uint32_t k = 0; k < 2; ++k) {
    Write(kCtfFormatA[k].offset, w);
    Write(kCtfFormatB[k].offset, wide);
  }
}

// Of the 64 entries read, the last alone is used, as two signed bytes. An entry of 0x0305 gives
// high 3 and low 5, whose bit 0 is dropped, so `ctfStat_` becomes 128, 128, 3, 4, 192, 4.
void CISPNOIProcDrvWexa::CTFStatProcess(uint16_t) {
  uint32_t stats[kStatEntries] = {};
  regConfig_->AccessTable(kCtfStatisticsTable, stats, kStatEntries, 0, 0, 0);
  const uint32_t v = stats[kStatEntries - 1];
  const int16_t high = static_cast<int8_t>(v >> 8 & 0xFF);
  const int16_t low = static_cast<int8_t>(v & 0xFF);
  const int16_t even = static_cast<int16_t>(low & ~1);
  const int16_t values[kStats] = {
      kStatUnity, kStatUnity, high, even, static_cast<int16_t>(high * 64), even};
  std::copy(std::begin(values), std::end(values), ctfStat_);
}

// Turns the frame's gains into a noise request and hands the model's answer to CTFTablesCompute.
// On the early return, `stdOut` and `motionThreshold` are left unwritten too, so the caller's
// earlier values stand.
void CISPNOIProcDrvWexa::CTFProcess(uint8_t sensorIndex, uint16_t, uint16_t, uint64_t, uint64_t,
                                    bool altMode, bool, uint16_t nmValue2, uint16_t nmValue3,
                                    uint32_t totalGain, uint16_t nmValue4, bool nmFlag3,
                                    bool nmFlag4, uint16_t nmValue1, uint16_t nmValue5,
                                    uint32_t noiseScale, bool, bool chromaWeight, float* stdOut,
                                    float* motionThreshold, float nmDivisor, uint16_t strength) {
  if (CNoiseModel::instance == nullptr) {
    if (DbgLevel() >= vrm::kDebugLevelError) {
      vrm::CLogger::Print("ERR: %s:%d: %s: no noise model; the filter's tables kept\n", __FILE__,
                          __LINE__, Name());
    }
    return;
  }
  // A divisor of 0 or less (or none at all) is the one of a frame without its own gain ratio.
  const float divisor = nmDivisor > 0.0f ? nmDivisor : 1.0f;
  // The quotient cannot be negative, so the later cast to uint16_t keeps it. A gain of 1024 with
  // divisor 2 becomes 512.
  const int16_t value3 = base::SaturatingCast<int16_t>(static_cast<float>(nmValue3) / divisor);
  const sNoiseTableRequest request = {
      .useTotalGain = false,
      .secondary = false,
      .quarterDigitalGain = nmFlag3,
      .usePrecomputed = nmFlag4,
      .keyFlag = false,
      .keyWord1 = nmValue1,
      .analogGain = nmValue2,
      .digitalGain = static_cast<uint16_t>(value3),
      .keyWord2 = nmValue4,
      .axisScale = nmValue5,
  };
  uint16_t levels[kLevels];
  for (uint32_t i = 0; i < kLevels; ++i) {
    levels[i] = static_cast<uint16_t>(32 * i);
  }
  uint32_t std[kLevels] = {};
  CNoiseModel::instance->GetStdTable(sensorIndex, request, levels, kLevels, std, true);
  CTFTablesCompute(std, altMode, totalGain, noiseScale, chromaWeight, stdOut, motionThreshold,
                   strength);
}

// Works from `std` alone, in units of 1/65536, so it also runs without a noise model. `stdOut`
// needs room for kSamples floats.
void CISPNOIProcDrvWexa::CTFTablesCompute(const uint32_t* std, bool altMode, uint32_t totalGain,
                                          uint32_t noiseScale, bool chromaWeight, float* stdOut,
                                          float* motionThreshold, uint16_t strength) {
  const float x = static_cast<float>(totalGain) / 256.0f;
  // A total gain of 256 is 0 stops, 512 is 1, and 2048 or more is 3. The sample spacing below
  // relies on this range.
  const float gainStops = std::clamp(std::log2(x), 0.0f, 3.0f);  // log2(0) is -inf: 0
  for (uint32_t k = 0; k < 3; ++k) {
    Write(kCtfUnitGain[k].offset, kUnitGain);
  }

  // The deviation per level, at the channel's noise scale and the tuning's strength.
  const float r = std::sqrt(static_cast<float>(noiseScale) / 1024.0f);
  uint32_t std32[kLevels];
  uint16_t lut[kLevels];
  for (uint32_t i = 0; i < kLevels; ++i) {
    // A strength of 128 is neutral, since the shift by 7 divides it out. The shift by 23 also
    // drops the 16 fraction bits: a `std` of 20 x 65536 at noise scale 1024 gives a table entry of
    // 20.
    const uint64_t t = Round(r * static_cast<float>(std[i])) * strength;
    std32[i] = static_cast<uint32_t>(t >> 7);
    lut[i] = static_cast<uint16_t>(t >> 23);
  }
  for (uint32_t copy = 1; copy <= 3; ++copy) {
    regConfig_->AccessTable(kCtfNoiseTable, lut, kLevels, 0, copy, 1);
  }

  // The noise sum table: a row's level plus a column's, on levels 0, 128, ... 1024.
  float a[kNoiseSumSide];
  for (uint32_t k = 0; k < kNoiseSumSide; ++k) {
    a[k] = static_cast<float>(std32[4 * k]) / 65536.0f;
  }
  uint16_t sums[kNoiseSumSide * kNoiseSumSide];
  for (uint32_t row = 0; row < kNoiseSumSide; ++row) {
    for (uint32_t column = 0; column < kNoiseSumSide; ++column) {
      // Columns count outward from the middle one, 256 levels a step: column 4 is level 0, columns
      // 3 and 5 are level 256, columns 0 and 8 are level 1024. Rows simply rise from 0 by 128.
      const uint32_t c = 2 * (column > 4 ? column - 4 : 4 - column);
      sums[kNoiseSumSide * row + column] =
          static_cast<uint16_t>(std::min<uint64_t>(Round(a[row] + a[c]), 0xFFFF));
    }
  }
  for (uint32_t copy = 1; copy <= 2; ++copy) {
    regConfig_->AccessTable(kCtfNoiseSumTable, sums, kNoiseSumSide * kNoiseSumSide, 0, copy, 1);
  }
  // The initializer sets the first entry only; the other 32 are 0.
  uint16_t unit[kLevels] = {0x80};
  for (uint32_t copy = 1; copy <= 3; ++copy) {
    regConfig_->AccessTable(kCtfTable88, unit, kLevels, 0, copy, 1);
  }

  // Five noise samples, spread over the levels that the gain leaves in range.
  const uint32_t stops = static_cast<uint32_t>(Round(gainStops));
  // One stop gives m = 2 and indices 0, 4, 8, 12, 16, which are levels 0 to 512. At 0 stops the
  // last index is 4 << 3 = 32, the table's end, so `stops` must stay within 0 to 3.
  const uint32_t m = 3 - stops;
  for (uint32_t n = 0; n < kSamples; ++n) {
    stdOut[n] = static_cast<float>(std32[n << m]) / 65536.0f;
  }
  Write(kCtfGainStops.offset, stops & 0xF);
  for (uint32_t k = 0; k < std::size(kMotionWeights); ++k) {
    Write(kCtfMotionWeights[k].offset, kMotionWeights[k]);
  }

  // The total weights and the motion threshold.
  const uint32_t c = chromaWeight ? 8 : 0;
  uint32_t d[3] = {16, c, c};
  float f = kCtfHighWeight.Get(Read(kCtfControl.offset)) != 0 ? 2.8f : 2.1f;
  if (altMode) {
    f *= 0.9f;
  }
  const float weight = 8192.0f * f;
  float threshold = weight / static_cast<float>(16 + 2 * c);
  // Higher gain picks an earlier sample: x = 1 gives 5 and sample 4, x = 2 gives 3 and sample 2, x
  // of 5 or more gives sample 0.
  const float k = std::ceil(5.0f / std::max(x, 1.0f));
  const uint64_t rk = Round(k);
  const uint32_t n = rk == 0 ? 0 : static_cast<uint32_t>(std::min<uint64_t>(rk - 1, kSamples - 1));
  // A sample of 0 would divide by zero in the next step, so it counts as 1.
  const float s = stdOut[n] > 0.0f ? stdOut[n] : 1.0f;
  // The lower limit of 1 keeps the weights from becoming 0, and with them the divisor of the final
  // threshold. The upper limit keeps the largest weight at 16 x 15 = 240, within a byte.
  const uint64_t q = std::clamp<uint64_t>(Round(threshold * 64.0f * kThresholdScale / s), 1, 15);
  uint8_t coeff[3];
  for (uint32_t i = 0; i < 3; ++i) {
    d[i] = static_cast<uint32_t>(std::min<uint64_t>(255, d[i] * q));
    coeff[i] = static_cast<uint8_t>(d[i]);
  }
  // Recomputed from the weights actually written. With `weight` 20643.84 and weights 240, 120 and
  // 120, the result is about 43.
  threshold = weight / static_cast<float>(d[0] + d[1] + d[2]);
  *motionThreshold = threshold;
  CTFdTotCoeffSet(coeff);

  // A call without `altMode` leaves bit 13 and these registers as they stand.
  if (altMode) {
    Modify(kCtfControl.offset, kCtfAltModeCleared, 0);
    for (uint32_t i = 0; i < std::size(kAltConstants); ++i) {
      Write(kCtfAltConstants[i].offset, kAltConstants[i]);
    }
    for (uint32_t i = 0; i < std::size(kAltTail); ++i) {
      Write(kCtfAltTail[i].offset, kAltTail[i]);
    }
  }
}

}  // namespace irisk
