// The spatial noise filter's per-frame tables. The sensor's noise deviation at 33 signal levels is
// carried through the frame's processing: a downscale averages neighbouring pixels, which lowers
// the signal-dependent part of the variance; white balance multiplies each colour's signal; the
// RGB-to-YCbCr matrix sums the three colours' noise with its coefficients. The result is resampled
// onto the luma table's grid and the chroma tables' nine levels, and scaled by the sensor's tuning
// and the frame's two strengths (1/128 units).
//
// Each step keeps the noise at level 0 (the signal-independent part) apart from the growth above
// it, so that a scale applies to the part it affects. A radicand that a non-monotone model makes
// negative counts as 0; absent white-balance gains count as 1; a zero matrix coefficient or area
// ratio contributes the limit of its term, 0.

#include <algorithm>
#include <cmath>

#include "base/arithmetic.h"
#include "irisk/bases/CSensorTuningParam.h"
#include "irisk/bases/sensor_tuning_records.h"
#include "irisk/engine/blocks/stats/CISPNOIProcDrvWexa.h"
#include "irisk/services/CNoiseModel.h"
#include "irisk/services/CTuningParamService.h"
#include "vrm/log/CLogger.h"

namespace irisk {

namespace {

using Levels = float[CISPNOIProcDrvWexa::kLevels];

/// The signal levels of the noise table: 0-256 by 16, 288-512 by 32, 576-1024 by 64.
constexpr uint16_t kNoiseLevels[CISPNOIProcDrvWexa::kLevels] = {
    0,   16,  32,  48,  64,  80,  96,  112, 128, 144, 160, 176, 192, 208, 224, 240, 256,
    288, 320, 352, 384, 416, 448, 480, 512, 576, 640, 704, 768, 832, 896, 960, 1024};
/// The grid indices of the chroma tables' nine levels 0, 128, ... 1024.
constexpr uint32_t kChromaIndex[9] = {0, 8, 16, 20, 24, 26, 28, 30, 32};
/// Levels are 10-bit; the tables' grids are on the 16-bit scale.
constexpr float kLevelScale = 64.0f;
constexpr float kLumaStep = 2048.0f;
constexpr float kLumaLevelZeroWeight = 4.0f;

/// v + 0.5 toward zero, as an unsigned 32-bit integer.
uint32_t Round(float v) { return base::SaturatingCast<uint32_t>(v + 0.5f); }
float Root(float v) { return std::sqrt(std::max(v, 0.0f)); }

/// `scale` x sqrt(base + (v - base) / scale): a term whose signal-dependent part is divided by
/// `scale`; its limit for a scale of 0 is 0.
float Scaled(float scale, float base, float v) {
  return scale == 0.0f ? 0.0f : scale * Root(base + (v - base) / scale);
}

void AreaScale(Levels s, uint32_t areaRatio) {
  if (areaRatio >= 1024) {
    return;
  }
  const float h = static_cast<float>(areaRatio) / 1024.0f;
  const float s0 = s[0];
  for (uint32_t i = 1; i < CISPNOIProcDrvWexa::kLevels; ++i) {
    s[i] = Scaled(h, s0 * s0, s[i] * s[i]);
  }
  s[0] = h * s0;
}

/// Variance of a white-balanced channel with gain `u` (relative to green): u^2 (G0 + (Gi - G0)/u).
void Balance(const Levels g, float u, Levels out) {
  for (uint32_t i = 0; i < CISPNOIProcDrvWexa::kLevels; ++i) {
    out[i] = u == 0.0f ? 0.0f : u * u * (g[0] + (g[i] - g[0]) / u);
  }
}

}  // namespace

void CISPNOIProcDrvWexa::NFProcess(uint32_t sensorId, bool nmFlag2, uint8_t yStrength,
                                   uint8_t chromaStrength, uint16_t gain1, uint16_t, uint16_t gain2,
                                   uint16_t nmValue4, bool nmFlag3, bool nmFlag4, uint16_t nmValue1,
                                   uint16_t nmValue5, uint32_t areaRatio, bool tuningSelect,
                                   const sBTRGGB16* wbGains, const int16_t* rgbToYcc) {
  CSensorTuningParam* tuning = CTuningParamService::instance != nullptr
                                   ? CTuningParamService::instance->TuningParamsByID(sensorId)
                                   : nullptr;
  if (CNoiseModel::instance == nullptr || tuning == nullptr) {
    if (DbgLevel() >= vrm::kDebugLevelError) {
      vrm::CLogger::Print("ERR: %s:%d: %s: no noise model or tuning; tables kept\n", __FILE__,
                          __LINE__, Name());
    }
    return;
  }
  const sNoiseTableRequest request = {
      .useTotalGain = false,
      .secondary = nmFlag2,
      .quarterDigitalGain = nmFlag3,
      .usePrecomputed = nmFlag4,
      .keyFlag = false,
      .keyWord1 = nmValue1,
      .analogGain = gain1,
      .digitalGain = gain2,
      .keyWord2 = nmValue4,
      .axisScale = nmValue5,
  };
  uint32_t std[kLevels] = {};
  CNoiseModel::instance->GetStdTableByID(sensorId, request, kNoiseLevels, kLevels, std, true);
  sCLRProcNFConfigUlve record{};
  tuning->NFSettingUlve(tuningSelect, &record);
  NFTablesCompute(std, record, yStrength, chromaStrength, areaRatio, wbGains, rgbToYcc);
}

void CISPNOIProcDrvWexa::NFTablesCompute(const uint32_t* std, const sCLRProcNFConfigUlve& tuning,
                                         uint8_t yStrength, uint8_t chromaStrength,
                                         uint32_t areaRatio, const sBTRGGB16* wbGains,
                                         const int16_t* rgbToYcc) {
  Levels s;
  for (uint32_t i = 0; i < kLevels; ++i) {
    s[i] = static_cast<float>(std[i]);
  }
  AreaScale(s, areaRatio);

  // The colours' variances.
  Levels g, r, b;
  for (uint32_t i = 0; i < kLevels; ++i) {
    g[i] = s[i] * s[i];
  }
  float u = 1.0f;
  float w = 1.0f;
  if (wbGains != nullptr && wbGains->gr != 0) {
    u = static_cast<float>(wbGains->r) / static_cast<float>(wbGains->gr);
    w = static_cast<float>(wbGains->b) / static_cast<float>(wbGains->gr);
  }
  Balance(g, u, r);
  Balance(g, w, b);

  // The noise of Y, Cb and Cr.
  const float* colours[3] = {r, g, b};
  float o[3][kLevels];
  for (uint32_t k = 0; k < 3; ++k) {
    float c[3];
    for (uint32_t j = 0; j < 3; ++j) {
      c[j] = static_cast<float>(std::fabs(static_cast<double>(rgbToYcc[3 * k + j])) / 4096.0);
    }
    for (uint32_t i = 0; i < kLevels; ++i) {
      o[k][i] = 0.0f;
      for (uint32_t j = 0; j < 3; ++j) {
        o[k][i] += Scaled(c[j], colours[j][0], colours[j][i]);
      }
    }
  }

  // The luma table: the luma noise resampled onto steps of 2048.
  o[0][0] *= kLumaLevelZeroWeight;
  uint32_t yi[kLevels];
  uint32_t k = 1;
  for (uint32_t t = 0; t < kLevels; ++t) {
    const float x = kLumaStep * static_cast<float>(t);
    while (k < kLevels - 1 && kLevelScale * kNoiseLevels[k] < x) {
      ++k;
    }
    const float g0 = kLevelScale * kNoiseLevels[k - 1];
    const float g1 = kLevelScale * kNoiseLevels[k];
    yi[t] = Round(o[0][k - 1] + (o[0][k] - o[0][k - 1]) * (x - g0) / (g1 - g0));
  }

  // The tuning's scales.
  const uint64_t gY = (uint64_t{tuning.scale} * yStrength) >> 7;
  for (uint32_t t = 0; t < kLevels; ++t) {
    const uint64_t v = (uint64_t{yi[t]} * gY + (uint64_t{1} << 25)) >> 26;
    yNoiseLut_[t] = static_cast<uint16_t>(std::min<uint64_t>(v, 0xFFFF));
  }
  const uint32_t sc = tuning.strength[1] * chromaStrength;
  uint32_t a[kChromaSide], bv[kChromaSide];
  for (uint32_t j = 0; j < kChromaSide; ++j) {
    const uint32_t n = j > 8 ? j - 8 : 8 - j;
    a[j] = static_cast<uint32_t>((uint64_t{Round(o[1][kChromaIndex[n]])} * sc) >> 17);
    bv[j] = static_cast<uint32_t>((uint64_t{Round(o[2][kChromaIndex[n]])} * sc) >> 17);
  }
  for (uint32_t j = 0; j < kChromaSide; ++j) {
    for (uint32_t c = 0; c < kChromaSide; ++c) {
      cbNoiseLut_[j][c] = static_cast<uint16_t>((a[j] + bv[c] + 0x8000) >> 16);
      crNoiseLut_[j][c] = static_cast<uint16_t>((bv[j] + a[c] + 0x8000) >> 16);
    }
  }

  // The strength bytes.
  const uint32_t iY = 16u * chromaStrength;
  const uint32_t divisor = static_cast<uint32_t>(gY);
  auto ratio = [&](uint32_t f) { return base::DivideOrZero(iY * f, divisor) >> 7; };
  auto byte = [](uint32_t v) { return static_cast<uint8_t>(std::min<uint32_t>(v, 255)); };
  nfStrength_[0] = static_cast<uint8_t>(ratio(tuning.strength[0]));
  nfStrength_[1] = byte(ratio(tuning.strength[2]));
  nfStrength_[2] = byte((iY * tuning.strength[3] + 0x10000) >> 17);
  nfStrength_[3] = byte(ratio(tuning.strength[4]));
  nfStrength_[4] = byte((iY * tuning.strength[5] + 0x10000) >> 17);
}

}  // namespace irisk
