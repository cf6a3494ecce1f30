// The engine's setters and getters, as the filter's command handlers call them. A host count that
// sizes a table is checked against the table's room and against what its readers need; a count
// out of range is refused, the previous table kept, and the handler reports the failure.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/arithmetic.h"
#include "base/bounds.h"
#include "irisk/records/scene_debug.h"
#include "irisk/whitebalance/CAWBAFE.h"
#include "vrm/log/report.h"

namespace irisk {
namespace {

/// The readers of the lux zones index the third zone from the top, so fewer than three is refused.
constexpr uint32_t kMinLuxZones = 3;
// 0.85 to 1.15 times unity.
constexpr uint16_t kCalGainLow = 13926;  // the manual colour-calibration range, Q14
constexpr uint16_t kCalGainHigh = 18842;
// 0.8 to 1.2 times unity.
constexpr uint16_t kCalBiasLow = 13107;  // the sensor-calibration range, Q14
constexpr uint16_t kCalBiasHigh = 19661;
constexpr uint16_t kUnityQ14 = 16384;

/// 2^28 / gain for a pair that lies in range, else 1.0 for both.
void CalBiasPair(uint16_t r, uint16_t b, uint16_t* outR, uint16_t* outB) {
  // One value out of range resets both, so red and blue are corrected together or not at all. The
  // bounds also keep zero out of the division and the quotient within 16 bits: 13107 (0.8) gives
  // 20480 (1.25).
  if (r >= kCalBiasLow && r <= kCalBiasHigh && b >= kCalBiasLow && b <= kCalBiasHigh) {
    *outR = static_cast<uint16_t>((1u << 28) / r);
    *outB = static_cast<uint16_t>((1u << 28) / b);
  } else {
    *outR = kUnityQ14;
    *outB = kUnityQ14;
  }
}

// The two pairs are judged separately, so a bad second pair leaves the first in force. The order
// stored is r1, b1, r2, b2.
void CalBias(uint16_t (&out)[4], uint16_t r1, uint16_t b1, uint16_t r2, uint16_t b2) {
  CalBiasPair(r1, b1, &out[0], &out[1]);
  CalBiasPair(r2, b2, &out[2], &out[3]);
}

// Everything is checked before the first write, so a refused curve leaves the old one whole. Two
// points are the least that make a segment.
bool SetCurve(sTuningCurvePoint* curve, uint32_t n, const uint32_t x[], const uint32_t y[]) {
  if (!base::CountWithin(n, 2, kAWBTuningCurvePoints) || x == nullptr || y == nullptr) {
    return false;
  }
  curve->count = n;
  std::copy(x, x + n, curve->x);
  std::copy(y, y + n, curve->y);
  return true;
}

}  // namespace

// Raises schemeUpdated, which the manual setters and Suspend do not do when they write `scheme`
// themselves.
void CAWBAFE::SetScheme(eAWBScheme s) {
  scheme = s;
  schemeUpdated = 1;
}

// The temperature is stored at any time, but it takes over the manual scheme only while the engine
// is suspended. manualMode 1 selects the temperature, 0 the gains.
void CAWBAFE::SetManualCCT(uint32_t kelvin, uint32_t tag) {
  manualCCT = kelvin;
  if (suspended != 0) {
    manualCCTTag = tag;
    manualMode = 1;
    scheme = kAWBSchemeManual;
    // Overwrites the other source's tag, so that just the manual source set last keeps its
    // caller's tag; SetManualWBGain does the reverse.
    manualGainTag = 0xDEADBEEF;
  }
}

void CAWBAFE::GetManualCCTRange(uint32_t* lo, uint32_t* hi) {
  *lo = 2500;
  *hi = 6500;
}

// Gains sent while the engine runs are stored without switching the scheme, and the next
// Suspend(true) overwrites them with the current wbGain. To take effect as manual gains they have
// to follow the suspension.
void CAWBAFE::SetManualWBGain(uint16_t r, uint16_t g, uint16_t b, uint32_t tag) {
  manualGain[0] = r;
  manualGain[1] = g;
  manualGain[2] = b;
  if (suspended != 0) {
    manualMode = 0;
    manualGainTag = tag;
    scheme = kAWBSchemeManual;
    manualCCTTag = 0xDEADBEEF;
  }
}

// Each gain is judged alone, and one out of range becomes 1.0 without any failure being reported.
// The enable is set only while suspended, and Suspend(false) clears it again.
void CAWBAFE::SetManualColorCalGain(uint16_t r, uint16_t b) {
  colorCalGain[0] = r >= kCalGainLow && r <= kCalGainHigh ? r : kUnityQ14;
  colorCalGain[1] = b >= kCalGainLow && b <= kCalGainHigh ? b : kUnityQ14;
  if (suspended != 0) {
    manualColorCalEnable = 1;
  }
}

void CAWBAFE::SensorCalBiasSet(uint16_t r1, uint16_t b1, uint16_t r2, uint16_t b2) {
  CalBias(sensorCalBias, r1, b1, r2, b2);
}

// Stores reciprocals, as SensorCalBiasSet does, but for one camera. An index out of range changes
// nothing.
bool CAWBAFE::SensorCalBiasChannelSet(uint32_t index, uint16_t r1, uint16_t b1, uint16_t r2,
                                      uint16_t b2) {
  if (!base::IndexBelow(index, kAWBCameras)) {
    return false;
  }
  CalBias(sensorCalBiasCh[index], r1, b1, r2, b2);
  return true;
}

// The four values are kept as given, with neither the range test nor the reciprocal of the bias
// setters.
bool CAWBAFE::MultiSensorColorCalAbsSet(uint32_t index, uint16_t a, uint16_t b, uint16_t c,
                                        uint16_t d) {
  if (!base::IndexBelow(index, kAWBCameras)) {
    return false;
  }
  const uint16_t v[4] = {a, b, c, d};
  std::copy(v, v + 4, multiSensorColorCalAbs[index]);
  return true;
}

bool CAWBAFE::SensorCalIdealChannelSet(uint32_t index, uint16_t a, uint16_t b, uint16_t c,
                                       uint16_t d) {
  if (!base::IndexBelow(index, kAWBCameras)) {
    return false;
  }
  const uint16_t v[4] = {a, b, c, d};
  std::copy(v, v + 4, sensorCalIdeal[index]);
  return true;
}

// The manual gains are remembered even when disabled, but they reach secondGain, which Get2ndGain
// reports, only when enabled. Disabling does not restore the earlier secondGain.
void CAWBAFE::SetManual2ndGain(bool enable, const uint32_t g[3]) {
  manualSecondGainEnable = enable;
  std::copy(g, g + 3, manualSecondGain);
  if (enable) {
    std::copy(g, g + 3, secondGain);
  }
}

void CAWBAFE::Get2ndGain(uint32_t* r, uint32_t* g, uint32_t* b) const {
  *r = secondGain[0];
  *g = secondGain[1];
  *b = secondGain[2];
}

// The divergence is cleared on enabling and disabling alike, so no value from before the switch
// carries over.
void CAWBAFE::SetTemporalCoherenceFilter(bool enable) {
  temporalFilterEnable = enable;
  klDivergence = 0;
}

// Besides the weights this replaces zoneCount and zoneLux, which LocusAt uses to choose and blend
// the locus vertices. A new zone table therefore also changes which projection points apply at a
// given lux.
bool CAWBAFE::SetHistogramWeight(uint32_t n,
                                 const sCIspCmdOrvakChAWBHistogramWeightEntry* entries) {
  if (!base::CountWithin(n, kMinLuxZones, kAWBLuxZones) || entries == nullptr) {
    VRM_ERROR("%s: %u histogram weight zones refused\n", Name(), n);
    return false;
  }
  zoneCount = static_cast<uint8_t>(n);
  for (uint32_t k = 0; k < n; ++k) {
    zoneLux[k] = entries[k].lux;
    std::memcpy(histWeight[k], entries[k].weight, sizeof histWeight[k]);
  }
  return true;
}

bool CAWBAFE::UpdateCSCConfig(const sFEStatCSCConfig& config) {
  // The chroma mapping divides by the weight sum and, going back to gains, by the green weight.
  const int32_t sum = config.lumaWeight[0] + config.lumaWeight[1] + config.lumaWeight[2];
  // The sum is tested in 16 bits, so one that wraps to zero, such as 65536, is refused as well.
  if (static_cast<int16_t>(sum) == 0 || config.lumaWeight[1] == 0) {
    VRM_ERROR("%s: colour-space configuration without luma weights refused\n", Name());
    return false;
  }
  cscConfig = config;
  return true;
}

bool CAWBAFE::UpdateColorHistConfig(const sFEStatColorHistConfig& config) {
  // One zero scale refuses the whole configuration, and the previous one stays in use.
  if (config.xScale == 0 || config.yScale == 0) {
    VRM_ERROR("%s: colour-histogram configuration with a zero scale refused\n", Name());
    return false;
  }
  colorHistConfig = config;
  return true;
}

bool CAWBAFE::SetProjectionPoint(uint32_t n,
                                 const sCIspCmdOrvakChAWBProjectionPointEntry* entries) {
  return SetLocusPoints(projectionPoint, n, entries);
}

bool CAWBAFE::SetDaylightProjectionPoint(uint32_t n,
                                         const sCIspCmdOrvakChAWBProjectionPointEntry* entries) {
  // The count that this command stores is the one of the other table, as the tuning expects.
  return SetLocusPoints(daylightProjectionPoint, n, entries);
}

// Shared by both locus tables. Zero points are accepted with a null pointer: the count becomes 0
// and the table keeps its contents.
bool CAWBAFE::SetLocusPoints(int16_t (&table)[kAWBProjectionPoints][2], uint32_t n,
                             const sCIspCmdOrvakChAWBProjectionPointEntry* entries) {
  if (n > kAWBProjectionPoints || (n != 0 && entries == nullptr)) {
    return false;
  }
  projectionPointCount = n;
  // Entries from n on keep their earlier points. LocusAt goes by zoneCount and not by this count,
  // so it can still read them.
  for (uint32_t k = 0; k < n; ++k) {
    table[k][0] = entries[k].x;
    table[k][1] = entries[k].y;
  }
  return true;
}

// Takes only the x of each entry, at most one per lux zone; no count is stored, and zones past n
// keep their values.
bool CAWBAFE::SetSnowSceneProjectionPoint(uint32_t n,
                                          const sCIspCmdOrvakChAWBProjectionPointEntry* entries) {
  if (n > kAWBLuxZones || (n != 0 && entries == nullptr)) {
    return false;
  }
  for (uint32_t k = 0; k < n; ++k) {
    snowSceneX[k] = entries[k].x;
  }
  return true;
}

// The entries are checked in a pass of their own before anything is stored, so a bad one late in
// the list cannot leave the table half replaced.
bool CAWBAFE::SetHistogramXToCCTLut(uint32_t n,
                                    const sCIspCmdOrvakChAWBHistogramXToCCTLutEntry* entries) {
  if (!base::CountWithin(n, 1, kAWBXToCCTEntries) || entries == nullptr) {
    return false;
  }
  // Temperatures are interpolated in mired, 10^6 / kelvin.
  for (uint32_t k = 0; k < n; ++k) {
    // 5000 K is 200 mired; 0 K would divide by zero.
    if (entries[k].kelvin == 0) {
      VRM_ERROR("%s: temperature table with 0 K refused\n", Name());
      return false;
    }
  }
  xToCCTLutCount = n;
  for (uint32_t k = 0; k < n; ++k) {
    xToCCTLut[k][0] = entries[k].x;
    xToCCTLut[k][1] = entries[k].y;
    xToCCTLut[k][2] = entries[k].kelvin;
  }
  return true;
}

void CAWBAFE::SetCCM2DCoefficient(const int16_t* base, const int16_t* xTerm, const int16_t* yTerm,
                                  const int16_t* x2Term, const int16_t* y2Term,
                                  const int16_t* wTerm) {
  // The position in this list is the row in ccm2DCoef, so the order must match what the readers of
  // that table expect. A null term keeps its nine old coefficients, which allows a partial update.
  const int16_t* terms[6] = {base, xTerm, yTerm, x2Term, y2Term, wTerm};
  for (unsigned t = 0; t < 6; ++t) {
    if (terms[t] != nullptr) {
      std::copy(terms[t], terms[t] + 9, ccm2DCoef[t]);
    }
  }
}

void CAWBAFE::GetPreCCMGain(uint32_t* r, uint32_t* g, uint32_t* b) const {
  *r = wbGain[0];
  *g = wbGain[1];
  *b = wbGain[2];
}

void CAWBAFE::GetCCM(int32_t out[9]) const { std::copy(ccm, ccm + 9, out); }

bool CAWBAFE::SetPostTintParam(uint32_t n, const sCIspCmdOrvakChAWBPostTintParamEntry* entries) {
  if (n > kAWBLuxZones || (n != 0 && entries == nullptr)) {
    return false;
  }
  // With n = 0 the range is empty, so a null `entries` is not read.
  std::copy(entries, entries + n, postTintParam);
  return true;
}

// An array parameter is a pointer in C++, and the size in the brackets is not enforced. Callers of
// these fixed-size setters must supply the full number of elements.
void CAWBAFE::SetMixLightingXLoc(const uint16_t v[3]) { std::copy(v, v + 3, mixLightingXLoc); }
void CAWBAFE::SetMixLightingCCM(const int16_t v[9]) { std::copy(v, v + 9, mixLightingCCM); }
void CAWBAFE::SetTileStatsYThreshold(const uint16_t v[2]) {
  std::copy(v, v + 2, tileStatsYThreshold);
}
// These are the half-widths, x then y, of the window in which ComputePriorCCMResidualTileGains
// takes its centroid, in histogram cells.
void CAWBAFE::SetRatioSpace2ndGainThreshold(const uint16_t v[2]) {
  std::copy(v, v + 2, ratioSpace2ndGainThreshold);
}
void CAWBAFE::SetHistogramTrimFilterV(const uint16_t v[kAWBTrimFilterV]) {
  std::copy(v, v + kAWBTrimFilterV, trimFilterV);
}
void CAWBAFE::SetHistogramTrimFilterH(const uint16_t v[kAWBTrimFilterH]) {
  std::copy(v, v + kAWBTrimFilterH, trimFilterH);
}
void CAWBAFE::SetHistogramTrimScaleProfile(const uint16_t v[kAWBChromaSide]) {
  std::copy(v, v + kAWBChromaSide, trimScaleProfile);
}

bool CAWBAFE::SetSkinToWhiteLut(uint32_t n, const sCIspCmdOrvakChAWBSkinToWhiteLUTEntry* entries) {
  // The table is taken whole; a shorter one from the host would leave us reading past it.
  if (n < kAWBSkinToWhiteEntries || entries == nullptr) {
    VRM_ERROR("%s: skin-to-white table of %u entries refused\n", Name(), n);
    return false;
  }
  // A longer table is accepted and its extra entries are ignored. Each row holds the white point
  // first, then the skin point.
  for (unsigned k = 0; k < kAWBSkinToWhiteEntries; ++k) {
    skinToWhiteLut[k][0] = entries[k].whiteX;
    skinToWhiteLut[k][1] = entries[k].whiteY;
    skinToWhiteLut[k][2] = entries[k].skinX;
    skinToWhiteLut[k][3] = entries[k].skinY;
  }
  return true;
}

void CAWBAFE::SetCCMDesatThreshold(uint16_t a, uint16_t b, uint16_t c) {
  ccmDesatThreshold[0] = a;
  ccmDesatThreshold[1] = b;
  ccmDesatThreshold[2] = c;
}

void CAWBAFE::SetPFMixThreshold(uint16_t a, uint16_t b) {
  pfMixThreshold[0] = a;
  pfMixThreshold[1] = b;
}

bool CAWBAFE::SetLowLightWPBlending(uint32_t n, const uint32_t x[], const uint32_t y[]) {
  return SetCurve(&lowLightWPBlending, n, x, y);
}

bool CAWBAFE::SetCCMStrengthTuningTable(uint32_t n, const uint32_t x[], const uint32_t y[]) {
  return SetCurve(&ccmStrengthCurve, n, x, y);
}

bool CAWBAFE::SetRgbColorspace(eAWBColorspace cs) {
  // Relies on BT2020 being the highest enumerator that is accepted; a colour space added after it
  // is refused until this test changes.
  if (cs > kAWBColorspaceBT2020) {
    return false;
  }
  rgbColorspace = cs;
  return true;
}

bool CAWBAFE::SetFileVersionUpdate(uint8_t index, uint32_t a, uint32_t b) {
  if (!base::IndexBelow(index, kAWBCameras)) {
    return false;
  }
  fileVersion[index][0] = a;
  fileVersion[index][1] = b;
  return true;
}

// Replaces the gain values alone: scheme, manualMode and the tags stay as they are, whether or not
// the engine is suspended.
void CAWBAFE::UpdateMatchedWBGain(uint32_t r, uint32_t g, uint32_t b) {
  manualGain[0] = static_cast<uint16_t>(r);
  manualGain[1] = static_cast<uint16_t>(g);
  manualGain[2] = static_cast<uint16_t>(b);
}

// Records the hint in a ring of kAWBSceneHints entries, where the newest overwrites the oldest.
// The second flag is ignored.
void CAWBAFE::SetSceneClassificationHint(bool flag, bool, const sSceneDebugParam& p) {
  sceneHintFlag = flag;
  const uint16_t confidence =
      base::ClampedCast<uint16_t>(std::round(p.confidence * 256.0f), 0, 255, 0);
  // Class in the high byte, confidence in the low: class 3 at 0.5 is stored as 0x0380. The limit
  // of 255 keeps a confidence of 1.0, which scales to 256, from spilling into the class.
  sceneHintHistory[sceneHintIndex % kAWBSceneHints] =
      static_cast<uint16_t>((p.sceneClass & 0xFF) << 8 | confidence);
  sceneHintIndex = static_cast<uint16_t>((sceneHintIndex + 1) % kAWBSceneHints);
}

void CAWBAFE::SetCCMDesatForSkinEnable(bool enable, uint16_t value) {
  skinDesatEnable = enable;
  // The value arrives in Q8, so 128 means 0.5.
  skinDesatValue = value / 256.0f;
}

// Acts on a change of state only; repeating the current state has no further effect.
void CAWBAFE::Suspend(bool s) {
  if (suspended == 0 && s) {
    scheme = kAWBSchemeManual;
    for (unsigned c = 0; c < 3; ++c) {
      // The gains in force become the manual ones, so the white balance holds its present value
      // through the suspension until a manual setter replaces it.
      manualGain[c] = static_cast<uint16_t>(wbGain[c]);
    }
    manualMode = 0;
  }
  if (suspended != 0 && !s) {
    manualColorCalEnable = 0;
    // Resuming selects the automatic scheme, whatever scheme was set before the suspension.
    scheme = kAWBSchemeAuto;
  }
  // Stored last, because both tests above compare the request with the old state.
  suspended = s;
}

}  // namespace irisk
