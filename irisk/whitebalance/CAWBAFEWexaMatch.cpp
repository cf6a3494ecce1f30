// Colour matching between the cameras of one group: the gains, white point, temperature and
// matrix with which another camera renders this camera's white point.

#include <algorithm>
#include <cmath>

#include "base/arithmetic.h"
#include "irisk/abi/host_metadata_frame.h"
#include "irisk/records/awb_metadata.h"
#include "irisk/whitebalance/CAWBAFEWexa.h"
#include "vrm/log/report.h"

namespace irisk {
namespace {

// Gains are Q12, so the limits are 0.5 and just under 16, the most a 16-bit field can hold.
constexpr float kGainMin = 2048.0f;
constexpr float kGainMax = 65535.0f;
constexpr uint32_t kBiasLow = 13108;   // 0.8 in Q14
constexpr uint32_t kBiasHigh = 19660;  // 1.2

/// The product of a coefficient and a gain in Q12, rounded, with an arithmetic shift.
int64_t Term(uint32_t gain, int32_t coefficient) {
  // Adding 2048 is half of the Q12 divisor, and the 64-bit product cannot overflow. A gain of 4096
  // (1.0) returns the coefficient unchanged.
  return (int64_t{gain} * coefficient + 2048) >> 12;
}

float Limited(int64_t v) { return std::clamp(static_cast<float>(v), kGainMin, kGainMax); }

/// The calibration gains of one (R, B) pair of biases: 1.0 unless both lie within 0.8-1.2.
void CalibrationPair(const uint16_t* bias, uint16_t* gain) {
  // The limits themselves pass. One bias outside them resets both gains of the pair, and the test
  // also keeps a zero bias out of the divisions below.
  if (bias[0] < kBiasLow || bias[0] > kBiasHigh || bias[1] < kBiasLow || bias[1] > kBiasHigh) {
    gain[0] = gain[1] = 0x4000;
    return;
  }
  // A Q14 reciprocal, as 2^28 is 1.0 squared in Q14: a bias of 13108 (0.8) gives 20478, about
  // 1.25. With the range checked, the result fits 16 bits.
  gain[0] = static_cast<uint16_t>((1u << 28) / bias[0]);
  gain[1] = static_cast<uint16_t>((1u << 28) / bias[1]);
}

// Multiplies a Q12 gain by a Q14 calibration, truncating: 4096 times 20478 gives 5119. Products
// whose shifted value would pass 65535 saturate there instead of wrapping.
uint32_t Calibrated(uint32_t gain, uint16_t calibration) {
  const uint64_t product = uint64_t{gain} * calibration;
  return product > 0x3FFFFFFF ? 65535 : static_cast<uint32_t>(product >> 14);
}

}  // namespace

// Predicts the other camera's R and B gains, each from a constant plus both of this camera's R and
// B gains, then scales them by the entry for the module key. Green passes through unlimited.
void CAWBAFEWexa::calculateSlaveCameraWBGain(const uint32_t g[3], float out[3],
                                             uint32_t key) const {
  const sCIspCmdOrvakChAWBSlaveCameraColorMatchingModelSetEntry& m = slaveColorModel;
  key &= 0xFFFFF;
  unsigned e = 0;
  for (unsigned k = 0; k < std::min<uint32_t>(m.count, kAWBColorMatchingEntries); ++k) {
    if ((m.entry[k].key & 0xFFFFF) == key) {
      // The scan goes on after a match, so the last of several equal keys wins. With no match,
      // entry 0 supplies the scales.
      e = k;
    }
  }
  // The coefficients are 16.16 and Term removes the gain's Q12, so both sums are gains in 16.16.
  const int64_t sr = m.a[0] + Term(g[0], m.a[1]) + Term(g[2], m.a[2]);
  const int64_t sb = m.b[0] + Term(g[0], m.b[1]) + Term(g[2], m.b[2]);
  const auto scaled = [](uint32_t scale, int64_t v) {
    // The clamp to half the 64-bit range leaves room for the rounding 8. The shift by 4 turns
    // 16.16 into Q12: a scale of 1.0 and a sum of 65536 give 4096.
    const int64_t t =
        base::ClampedCast<int64_t>(static_cast<double>(scale) / 65536.0 * static_cast<double>(v),
                                   INT64_MIN / 2, INT64_MAX / 2, 0);
    return (t + 8) >> 4;
  };
  out[0] = Limited(scaled(m.entry[e].scaleR, sr));
  out[1] = static_cast<float>(g[1]);
  out[2] = Limited(scaled(m.entry[e].scaleB, sb));
}

// Here the key selects a whole set of coefficients, not a scale on one shared model, so no scaling
// step follows. Rounding, limits and the untouched green match calculateSlaveCameraWBGain.
void CAWBAFEWexa::calculateSlaveCameraWBGainNew(const uint32_t g[3], float out[3],
                                                uint32_t key) const {
  key &= 0xFFFFF;
  unsigned e = 0;
  for (unsigned k = 0; k < std::min<uint32_t>(slaveColorModelListCount, kAWBColorMatchingEntries);
       ++k) {
    if ((slaveColorModelList[k].key & 0xFFFFF) == key) {
      e = k;
    }
  }
  // Entry 0 is used when no key matches, and also when the list count is 0.
  const auto& m = slaveColorModelList[e];
  out[0] = Limited((m.c[0] + Term(g[0], m.c[1]) + Term(g[2], m.c[2]) + 8) >> 4);
  out[1] = static_cast<float>(g[1]);
  out[2] = Limited((m.d[0] + Term(g[0], m.d[1]) + Term(g[2], m.d[2]) + 8) >> 4);
}

// Maps a colour to histogram coordinates, entering the chain at the stage that state names. Each
// step runs for its own state and those before it, so the order of the enumerators matters. On a
// rejected input or a result that is not finite, x and y keep the caller's values.
void CAWBAFEWexa::GetBinIndicesWithConfig(float* x, float* y, const float rgb[3],
                                          eAWBStatState state,
                                          const sSlaveCameraColorConfig* c) const {
  if (state > kAWBStatRotated || c == nullptr) {
    return;
  }
  const int32_t lumaSum = int32_t{c->cscMatrix1[3]} + c->cscMatrix1[4] + c->cscMatrix1[5];
  if (c->xScale == 0 || c->yScale == 0 || lumaSum == 0) {
    return;  // the configuration names no mapping
  }
  double r = rgb[0];
  double g = rgb[1];
  double b = rgb[2];
  if (state == kAWBStatGains) {
    if ((r == 0 || g == 0 || b == 0) && DbgLevel() >= vrm::kDebugLevelError) {
      VRM_LOG_ERROR("Input WBGain = %.2f %.2f %.2f", r, g, b);
    }
    // Gains become the colour they would turn grey, their reciprocals, scaled so that the channel
    // with the smallest gain reads 200: gains of 8192, 4096 and 6144 give 100, 200 and 133.3. A
    // zero gain ends in values that are not finite, which the last test rejects.
    const double o = 200.0 * std::min({r, g, b});
    r = o / r;
    g = o / g;
    b = o / b;
  }
  if (state <= kAWBStatLinearRGB) {
    // From here g holds a weighted mean of the three channels, no longer green. The division is
    // why a zero lumaSum returns early.
    g = std::min(255.0,
                 (r * c->cscMatrix1[3] + g * c->cscMatrix1[4] + b * c->cscMatrix1[5]) / lumaSum);
  }
  if (state <= kAWBStatLinearRYB) {
    // Each doubling adds 32, and a factor common to all three channels cancels in the differences
    // below.
    r = 32.0 * std::log2(r);
    g = 32.0 * std::log2(g);
    b = 32.0 * std::log2(b);
  }
  double u = r;
  double v = b;
  if (state <= kAWBStatLogRYB) {
    const double d3 = c->cscMatrix2[3];
    const double d6 = c->cscMatrix2[6];
    // A rotation of the two log differences, with elements 3 and 6 as its Q12 cosine and sine.
    u = ((r - g) * d3 - (b - g) * d6) / 4096.0;
    v = ((b - g) * d3 + (r - g) * d6) / 4096.0;
  }
  const double w = ChromaOffsetUnit(colorHistConfig);
  const double xs = c->xScale;
  const double ys = c->yScale;
  // The last term takes off 1048576 / 65536 = 16 bins whatever the scale. The unit w comes from
  // this engine's own histogram configuration, while scales and offsets are the other camera's.
  const double fx = xs / 65536.0 * (u * w + c->chromaOffset[0] - 1048576.0 / xs);
  const double fy = ys / 65536.0 * (v * w + c->chromaOffset[1] - 1048576.0 / ys);
  if (std::isfinite(fx) && std::isfinite(fy)) {
    *x = static_cast<float>(fx);
    *y = static_cast<float>(fy);
  }
}

// Reads wbGain, ccm and ccmStrengthScale as they stand, so this frame's values must be set first.
// Each result feeds the next: gains, histogram point, temperature, calibration, then matrix.
void CAWBAFEWexa::ProcessMatchSlaveAWB(uint8_t k, SensorConfigAWBParams* slave,
                                       sSlaveCameraAWBParam* entry,
                                       sCIspMetaDataSharedAWB* shared) {
  if (slave == nullptr || entry == nullptr) {
    return;
  }
  CalibrationPair(&slave->calibrationBias[0], &slave->calibrationGain[0]);
  CalibrationPair(&slave->calibrationBias[2], &slave->calibrationGain[2]);

  float gains[3];
  if (slaveColorModelListSet != 0) {
    calculateSlaveCameraWBGainNew(wbGain, gains, slave->setFileVersion[0]);
  } else {
    calculateSlaveCameraWBGain(wbGain, gains, slave->setFileVersion[0]);
  }
  // The point stays at (0, 0) if the configuration gives no mapping, and the temperature and
  // matrix are then taken there.
  float x = 0.0f;
  float y = 0.0f;
  GetBinIndicesWithConfig(&x, &y, gains, kAWBStatGains, &slave->colorConfig);

  entry->x = x;
  entry->y = y;
  for (unsigned c = 0; c < 3; ++c) {
    // Green is limited for the first time here; the models bounded only R and B.
    entry->gain[c] = base::ClampedCast<uint32_t>(gains[c] + 0.5f, 2048, 65535, 4096);
  }
  entry->detection = photometerMeta != nullptr ? photometerMeta->detectionWeight : 0.0f;
  uint16_t table[kAWBXToCCTEntries][3];
  for (unsigned e = 0; e < kAWBXToCCTEntries; ++e) {
    const auto& t = slave->colorConfig.xToCCTLut[e];
    table[e][0] = t.x;
    table[e][1] = t.y;
    table[e][2] = t.kelvin;
  }
  // The temperature comes from the other camera's table, since x is in that camera's coordinates.
  entry->cct = GetCCTFromColorRatio(x, table);
  const sCSensorCalGain calibration{slave->calibrationGain[0], slave->calibrationGain[1],
                                    slave->calibrationGain[2], slave->calibrationGain[3]};
  uint16_t calR = 16384;
  uint16_t calB = 16384;
  // The temperature must be known by now, because the calibration gains depend on it.
  GetNewCSensorCalGains(&calR, &calB, entry->cct, &calibration);
  entry->calibrationGainR = calR;
  entry->calibrationGainB = calB;
  entry->calibratedGain[0] = Calibrated(entry->gain[0], calR);
  entry->calibratedGain[1] = entry->gain[1];
  entry->calibratedGain[2] = Calibrated(entry->gain[2], calB);
  int32_t matrix[3][3];
  // Works on a copy, so this camera's ccm is not altered. The point and base matrices are the
  // other camera's; the lux and strength are this one's.
  std::copy(ccm, ccm + 9, &matrix[0][0]);
  InterpCCMfromBases(x, y, sceneLuxF, matrix, &ccmStrengthCurve, slave->colorConfig.ccm2DCoef,
                     ccmStrengthScale);
  RGBColorSpaceConversion(static_cast<eAWBColorspace>(rgbColorspace), matrix);
  std::copy(&matrix[0][0], &matrix[0][0] + 9, entry->ccm);
  entry->valid = 1;

  // The shared section has room for three cameras. A further one still gets its full entry but is
  // not added here.
  if (shared != nullptr && shared->slaveCount < 3) {
    const unsigned n = shared->slaveCount;
    shared->slaveCamera[n] = k;
    auto& s = shared->slave[n];
    s.calibrationGainR = entry->calibrationGainR;
    s.calibrationGainB = entry->calibrationGainB;
    s.cct = entry->cct;
    std::copy(entry->gain, entry->gain + 3, s.gain);
    std::copy(entry->calibratedGain, entry->calibratedGain + 3, s.calibratedGain);
    std::copy(entry->ccm, entry->ccm + 9, s.ccm);
    shared->slaveCount = static_cast<uint8_t>(n + 1);
  }
}

}  // namespace irisk
