// The raw noise filter: a 3 x 3 Gaussian kernel per Bayer channel and thresholds that follow the
// sensor's noise at 33 signal levels, scaled by the white balance, the total gain and a strength;
// and the tuned radial gain curve, scaled by a strength, for the filter and four later stages.

#include <cmath>
#include <cstring>
#include <iterator>

#include "irisk/bases/CSensorTuningParam.h"
#include "irisk/engine/CIspHWRegConfigWexa.h"
#include "irisk/engine/blocks/raw/CISPRawProcDrvWexa.h"
#include "irisk/engine/blocks/register_write.h"
#include "irisk/services/CNoiseModel.h"
#include "irisk/services/CTuningParamService.h"

namespace irisk {

namespace {

constexpr uint32_t kControl = 0x44034;
constexpr uint32_t kBypassThresholds = 0x44040;
constexpr uint32_t kOpticalCentre = 0x44050;
constexpr uint32_t kBinning = 0x4405C;
constexpr uint32_t kRadialTable = 64;
constexpr uint32_t kThresholdTable = 65;
// The later stages that take the scaled radial curve, in the order it is written: demosaic,
// MBNR, multi-scale, fusion (full resolution), fusion (multi-scale).
constexpr uint32_t kScaledRadialTables[] = {74, 81, 100, 106, 104};
constexpr base::Field kRadiusScale{.shift = 8, .width = 3};
constexpr uint32_t kCentreBits = 0x3FFF3FFF;
constexpr uint32_t kBinningOn = 127;
constexpr uint32_t kBinningOff = 63;
constexpr int32_t kWeightMax = 63;
/// 1.25 in Q16: the strength factor of a fixed-factor frame, and the nominal strength's.
constexpr uint32_t kFactorUnit = 81920;
// Channel order of the tables (G, R, B, G) as indices of the white-balance scales (R, G, B).
constexpr uint32_t kChannelScale[4] = {1, 0, 2, 1};
constexpr float kGainBreak[5] = {1, 8, 64, 512, 4096};
constexpr float kGainFactor[5] = {1.0f, 0.75f, 0.5f, 0.25f, 0.25f};

/// The registers that RNFProcess writes whole, with their values.
constexpr struct {
  uint32_t offset, value;
} kConstants[] = {{0x44060, 0},       {0x44064, 0x3E00},    {0x44068, 0},       {0x4406C, 0x3E00},
                  {0x44070, 0},       {0x44074, 0x2000200}, {0x44078, 0},       {0x4407C, 0},
                  {0x44080, 0},       {0x44084, 0x1000},    {0x44088, 0xA0000}, {0x4408C, 0x80000},
                  {0x44090, 0x80000}, {0x44094, 0xA0000},   {0x44098, 0xA0000}, {0x4409C, 0xA0000},
                  {0x440A0, 0xA0000}};

/// The tuned kernel sigma of the sensor: the first word of its RNF settings, in 16.16; 1.0
/// without a tuning service or a tuning for the sensor.
float KernelSigma(uint32_t sensorId) {
  const CTuningParamService* service = CTuningParamService::instance;
  CSensorTuningParam* tuning = service == nullptr ? nullptr : service->TuningParamsByID(sensorId);
  const sTuningTable* settings = tuning == nullptr ? nullptr : tuning->RNFSettings();
  if (settings == nullptr) {
    return 1.0f;
  }
  uint32_t word;
  std::memcpy(&word, settings->reserved, 4);
  return static_cast<float>(word) / 65536.0f;
}

/// 4096 x sqrt(c / g), truncated; 4096 (no scaling) while the green gain is 0, as it is when the
/// frame has no white balance.
uint32_t WhiteBalanceScale(uint16_t c, uint16_t g) {
  if (g == 0) {
    return CISPRawProcDrvWexa::kUnityQ12;
  }
  return base::SaturatingCast<uint32_t>(4096.0f * std::sqrt(static_cast<float>(c) / g));
}

/// The strength factor in Q16 for a total gain in 8.8: 1.25 scaled down with the gain, piecewise
/// linear between the breakpoints; gains below 1 extrapolate the first segment.
uint32_t StrengthFactor(uint32_t totalGain) {
  const float g = static_cast<float>(totalGain) / 256.0f;
  const int i = g <= 8 ? 1 : g <= 64 ? 2 : g <= 512 ? 3 : 4;
  const float f = kGainFactor[i - 1] + (kGainFactor[i] - kGainFactor[i - 1]) *
                                           (g - kGainBreak[i - 1]) /
                                           (kGainBreak[i] - kGainBreak[i - 1]);
  return base::SaturatingCast<uint32_t>(f * static_cast<float>(kFactorUnit));
}

/// The parameter record as every noise computation leaves it.
sRNFSTSParam DefaultParameters(uint32_t totalGain) {
  sRNFSTSParam p{};
  for (uint32_t c = 0; c < 4; ++c) {
    p.scaleA[c] = 32;
    p.scaleB[c] = 32;
  }
  p.level[0] = 51;
  p.level[1] = 51;
  p.level[2] = 52;
  for (uint32_t i = 0; i < 14; ++i) {
    p.curveD[i] = 0x1FFF;
    p.curveBShift[i] = 1;
    p.curveCShift[i] = 1;
    p.weightB[i] = 64;
    p.weightC[i] = 64;
  }
  p.mixHigh = 256;
  p.mixLow = 256;
  p.blendA = 1024;
  p.blendB = 256;
  p.blendC = 256;
  p.gainA = 256;
  p.gainB = 256;
  // Falls from 256 at gain 1.0 to 179 at gain 25; a gain below 1.0 wraps the difference and so
  // takes 179 too.
  const uint32_t d = totalGain - 256;
  p.gainFactor = static_cast<uint16_t>(d >= 6144 ? 179 : (1048576 - 1229 * (d / 24)) >> 12);
  return p;
}

}  // namespace

void CISPRawProcDrvWexa::RNFBypass(bool bypass) { blocks::BypassWrite(*config_, kControl, bypass); }

bool CISPRawProcDrvWexa::IsRNFBypass() { return (blocks::RegRead(*config_, kControl) & 1) != 0; }

void CISPRawProcDrvWexa::RNFConfig(bool f1, bool f2, bool f3, bool f4) {
  blocks::RegModify(
      *config_, kControl, 0xFFFFFF01,
      0xC0u | uint32_t{f1} << 1 | uint32_t{f2} << 2 | uint32_t{f3} << 3 | uint32_t{f4} << 4);
}

void CISPRawProcDrvWexa::RNFBypassThresholdSet(uint16_t a, uint16_t b, uint16_t c, uint16_t d) {
  const uint16_t values[4] = {b, a, d, c};
  for (uint32_t n = 0; n < 4; ++n) {
    blocks::RegModify(*config_, kBypassThresholds + 4 * n, 0xFFFF0000, values[n]);
  }
}

void CISPRawProcDrvWexa::RNFBinningModeSet(bool horizontal, bool vertical) {
  blocks::RegWrite(*config_, kBinning,
                   (horizontal ? kBinningOn : kBinningOff) | (vertical ? kBinningOn : kBinningOff)
                                                                 << 16);
}

void CISPRawProcDrvWexa::RNFOptCenterSet(uint16_t x, uint16_t y) {
  blocks::RegModify(*config_, kOpticalCentre, ~kCentreBits, (x & 0x3FFFu) | (y & 0x3FFFu) << 16);
}

void CISPRawProcDrvWexa::RNFRadiusScaleSet(uint16_t scale) {
  blocks::FieldWrite(*config_, kControl, kRadiusScale, scale);
  blocks::RegWrite(*config_, kBinning, 0x003F003F);
}

void CISPRawProcDrvWexa::RNFRadialGainsSet(uint16_t* gains) {
  config_->AccessTable(kRadialTable, gains, kRadialEntries, 0, 0, 1);
}

void CISPRawProcDrvWexa::RNFRadialGainsGet(uint16_t* gains) {
  config_->AccessTable(kRadialTable, gains, kRadialEntries, 0, 0, 0);
}

void CISPRawProcDrvWexa::RNFRadialGainsInit(const uint16_t* gains) {
  std::memcpy(radialGain_, gains, sizeof radialGain_);
}

void CISPRawProcDrvWexa::GetSTSParam(sRNFSTSParam* out) { *out = rnfSts_; }

void CISPRawProcDrvWexa::RNFProcess(uint32_t sensorId, bool noiseFlag, uint8_t strength, uint16_t,
                                    uint16_t gain0, uint16_t gain1, uint32_t gain2, uint16_t level,
                                    uint32_t, const uint16_t* wbGains, uint32_t,
                                    uint32_t noiseParam, bool noiseFlagB, bool noiseFlagA,
                                    uint16_t noiseSelect, bool, bool, uint32_t, bool,
                                    bool fixedFactor) {
  const uint32_t totalGain = static_cast<uint32_t>(uint64_t{gain0} * gain1 * gain2 >> 16);
  uint32_t wbScale[3] = {kUnityQ12, kUnityQ12, kUnityQ12};
  if (strength == 0) {
    for (auto& k : kernel_) {
      for (int32_t& e : k) {
        e = 0;
      }
      k[4] = kWeightMax;
    }
    std::memset(threshold_, 0, sizeof threshold_);
  } else {
    const float sigma = KernelSigma(sensorId);
    const float w = 1.0f / (sigma * sigma);
    if (wbGains != nullptr) {
      wbScale[0] = WhiteBalanceScale(wbGains[0], wbGains[1]);
      wbScale[2] = WhiteBalanceScale(wbGains[2], wbGains[1]);
    }
    const int32_t corner = base::SaturatingCast<int32_t>(kWeightMax * std::exp(-w));
    const int32_t edge = base::SaturatingCast<int32_t>(kWeightMax * std::exp(-w / 2));
    const int32_t raw[9] = {corner, edge, corner, edge, kWeightMax, edge, corner, edge, corner};
    int32_t largest = 0;
    for (int32_t e : raw) {
      largest = e > largest ? e : largest;
    }
    for (auto& k : kernel_) {
      for (uint32_t j = 0; j < 9; ++j) {
        k[j] = static_cast<int32_t>(base::SaturatingCast<uint32_t>(
            static_cast<float>(raw[j]) * kWeightMax / static_cast<float>(largest) + 0.499f));
      }
    }

    uint32_t std[kNoiseLevels] = {};
    if (CNoiseModel::instance != nullptr) {
      const sNoiseTableRequest request{
          .useTotalGain = false,
          .secondary = noiseFlag,
          .quarterDigitalGain = noiseFlagA,
          .usePrecomputed = noiseFlagB,
          .keyFlag = false,
          .keyWord1 = noiseSelect,
          .analogGain = gain0,
          .digitalGain =
              base::SaturatingCast<uint16_t>(static_cast<float>(level) / 256.0f * gain1 + 0.5f),
          .keyWord2 = level,
          .axisScale = static_cast<uint16_t>(noiseParam),
      };
      CNoiseModel::instance->GetStdTableByID(sensorId, request, kNoiseDefaultAxis, kNoiseLevels,
                                             std, false);
    }
    const uint32_t factor = fixedFactor ? kFactorUnit : StrengthFactor(totalGain);
    const uint32_t k = static_cast<uint32_t>((uint64_t{strength} << 9) * factor >> 16);
    for (uint32_t c = 0; c < 4; ++c) {
      for (uint32_t j = 0; j < kNoiseLevels; ++j) {
        const uint64_t v = uint64_t{wbScale[kChannelScale[c]]} * std[j] >> 12;
        const uint32_t first = static_cast<uint32_t>((v * k + 0x8000) >> 16);
        threshold_[c][j] = static_cast<uint32_t>((uint64_t{first} + 0x8000) >> 16);
      }
    }
  }
  rnfSts_ = DefaultParameters(totalGain);

  const int32_t* k0 = kernel_[0];
  for (uint32_t c = 0; c < 4; ++c) {
    blocks::RegWrite(*config_, 0x440A4 + 12 * c, static_cast<uint32_t>(k0[4]) & 0x3F);
    blocks::RegWrite(*config_, 0x440A8 + 12 * c, static_cast<uint32_t>(k0[1]) & 0x3F);
    blocks::RegWrite(*config_, 0x440AC + 12 * c, static_cast<uint32_t>(k0[0]) & 0x3F);
    for (uint32_t offset : {0x440D4u, 0x440D8u, 0x44114u, 0x44118u}) {
      blocks::RegWrite(*config_, offset + 8 * c, static_cast<uint32_t>(k0[4]) & 0x3F);
    }
    blocks::RegWrite(*config_, 0x440F4 + 8 * c, 0);
    blocks::RegWrite(*config_, 0x440F8 + 8 * c, 0);
  }
  for (const auto& row : kConstants) {
    blocks::RegWrite(*config_, row.offset, row.value);
  }
}

void CISPRawProcDrvWexa::RNFApply(bool boost, uint8_t strength) {
  const uint32_t scale =
      (static_cast<uint32_t>(static_cast<double>(strength * 0.0078125f * 160.0f) + 0.5) & 0xFFFF) *
      512;
  for (uint32_t c = 0; c < 4; ++c) {
    RNFCoefficientsSet(c, kernel_[c]);
    config_->AccessTable(kThresholdTable, threshold_[c], kNoiseLevels, 0, c + 1, 1);
  }

  // The curve moves away from 1.0 by the strength; in 64 bits and held to 16, since a steep
  // curve at a high strength passes both.
  uint16_t scaled[kRadialEntries];
  for (uint32_t n = 0; n < kRadialEntries; ++n) {
    const uint32_t g = radialGain_[n];
    const uint32_t distance = g > kUnityQ12 ? g - kUnityQ12 : kUnityQ12 - g;
    const int64_t d = static_cast<int64_t>((uint64_t{distance} * scale) >> 16);
    const int64_t v = g > kUnityQ12 ? kUnityQ12 + d : kUnityQ12 - d;
    scaled[n] = static_cast<uint16_t>(v < 0 ? 0 : v > 0xFFFF ? 0xFFFF : v);
  }
  for (uint32_t table : kScaledRadialTables) {
    config_->AccessTable(table, scaled, kRadialEntries, 0, 0, 1);
  }
  uint16_t inverse[kRadialEntries];
  for (uint32_t n = 0; n < kRadialEntries; ++n) {
    // Taken for every entry, so that the loop runs several at once; an entry of 0 then divides
    // by 0 and its infinity is not used.
    const uint32_t e = scaled[n];
    const uint32_t q = std::min<uint32_t>(
        0xFFFF, base::SaturatingCast<uint32_t>(4096.0f / static_cast<float>(e) * 4096.0f));
    inverse[n] = e == 0 ? kUnityQ12 : static_cast<uint16_t>(q);
  }
  RNFRadialGainsSet(inverse);

  // The strength settings fill the 81 words from 0x4413C to 0x4427C, written as one run.
  constexpr uint32_t kFirst = 0x4413C;
  constexpr uint32_t kLast = 0x4427C;
  uint32_t words[(kLast - kFirst) / 4 + 1] = {};
  const auto word = [&words](uint32_t offset) -> uint32_t& { return words[(offset - kFirst) / 4]; };
  const sRNFSTSParam& p = rnfSts_;
  const float m = boost ? 1.5f : 1.0f;
  for (uint32_t c = 0; c < 4; ++c) {
    const uint32_t a = base::SaturatingCast<uint32_t>(m * p.scaleA[c] + 0.5f) & 0xFF;
    const uint32_t b = base::SaturatingCast<uint32_t>(m * p.scaleB[c] + 0.5f) & 0xFF;
    word(0x4413C + 4 * c) = a | b << 16;
  }
  word(0x44264) = (p.level[0] & 0x1FFu) | (p.level[1] & 0x1FFu) << 10 | (p.level[2] & 0x1FFu) << 20;
  for (uint32_t i = 0; i < 14; ++i) {
    word(0x4414C + 4 * i) = p.curveA[i] & 0x1FFFu;
  }
  word(0x4426C) = (p.shiftA & 0xFu) | (p.shiftB & 0xFu) << 8;
  for (uint32_t i = 0; i < 14; ++i) {
    word(0x44184 + 4 * i) = (p.curveB[i] & 0x1FFFu) | (p.curveBShift[i] & 7u) << 13;
  }
  for (uint32_t i = 0; i < 14; ++i) {
    word(0x441BC + 4 * i) = (p.curveC[i] & 0x1FFFu) | (p.curveCShift[i] & 7u) << 13;
  }
  for (uint32_t i = 0; i < 14; ++i) {
    word(0x441F4 + 4 * i) = (p.curveD[i] & 0x1FFFu) | (p.curveDShift[i] & 7u) << 13;
  }
  for (uint32_t i = 0; i < 14; ++i) {
    word(0x4422C + 4 * i) =
        (p.weightA[i] & 0x7Fu) | (p.weightB[i] & 0xFFu) << 10 | (p.weightC[i] & 0x7Fu) << 20;
  }
  word(0x44270) = (p.mixLow & 0x3FFu) | (p.mixOffset & 0x1FFu) << 10 | (p.mixHigh & 0x3FFu) << 20;
  word(0x44274) = (p.blendA & 0xFFFu) | (p.blendB & 0x3FFu) << 12 | (p.blendC & 0x3FFu) << 22;
  word(0x4427C) = (p.limit & 0xFFFu) | (p.limitShift & 7u) << 13;
  word(0x44278) = (p.gainA & 0x1FFu) | (p.gainB & 0x1FFu) << 10;
  word(0x44268) = (p.gainOffset & 0x3FFu) | (p.gainFactor & 0x3FFu) << 16;
  blocks::RegWrites(*config_, kFirst, words, std::size(words));
}

}  // namespace irisk
