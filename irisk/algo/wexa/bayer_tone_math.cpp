/*
 * Turns white-balance, colour, noise, lens-shading, motion and tone settings into limited
 * fixed-point numbers. The functions keep no state of their own; what carries over between calls
 * is the `last` matrix that the caller of CcmSelect owns. LscFlashRatio weights its map through
 * LscFlashWeight, and the MBNR levels and strength share LevelRound. Tests written as !(x > limit)
 * are also true for NaN, so a NaN takes the same branch as a small input.
 */
#include "irisk/algo/wexa/bayer_tone_math.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "base/arithmetic.h"

namespace irisk {

using base::DivideOrZero;
using base::SaturatingCast;

sWbgProgram WbgGainsCompute(const uint16_t gains[4], uint32_t m) {
  // 64-bit, so that a lens-shading gain above 8.0 cannot wrap a gain round to a small one.
  uint64_t g[4];
  uint64_t largest = 0;
  for (unsigned k = 0; k < 4; ++k) {
    g[k] = (static_cast<uint64_t>(m) * gains[k]) >> 13;
    largest = std::max(largest, g[k]);
  }
  // Each halving of the upper part brings the largest one step closer to 16 bits. The block
  // takes at most seven halvings; gains still too large after them stay at the 16-bit limit.
  const uint8_t shift =
      static_cast<uint8_t>(std::min<int>(std::bit_width(largest >> 16), kWbgMaxShift));
  // One shift serves all four gains, which keeps their ratios, so white does not drift. With m =
  // 65536 and a largest gain of 16384, the product is 131072, the shift 2 and the result 32768.
  auto halved = [shift](uint64_t v) {
    return static_cast<uint16_t>(std::min<uint64_t>(v >> shift, 0xFFFF));
  };
  sWbgProgram p = {};
  p.shift = shift;
  p.gain[1] = halved(g[0]);
  p.gain[2] = halved(g[3]);
  p.gain[0] = halved(g[1]);
  p.gain[3] = halved(g[2]);
  return p;
}

namespace {

// The compiler evaluates these, so the curve is constant data in the image.
constexpr std::array<uint16_t, 257> MakeSqrtToneCurve() {
  std::array<uint16_t, 257> curve{};
  for (int i = 0; i < 257; ++i) {
    // Adding 0.5 before the floor rounds to nearest: entry 0 is 0, entry 64 is 32768 and entry 256
    // is exactly 65535.
    curve[i] = static_cast<uint16_t>(std::floor(65535.0 * std::sqrt(i / 256.0) + 0.5));
  }
  return curve;
}

}  // namespace

// constinit rejects a run-time initialiser, so other static initialisers can read the curve
// whatever their order.
constinit const std::array<uint16_t, 257> kSqrtToneCurve = MakeSqrtToneCurve();

void CcmSelect(uint32_t sourceMode, const int16_t manual[9], const int16_t fromExposure[9],
               int16_t last[9], bool halve, int16_t out[9]) {
  // Any mode but 0 and 2 reads `last`, so the caller must have filled it before the first such
  // frame.
  const int16_t* source = sourceMode == 2 ? manual : sourceMode == 0 ? fromExposure : last;
  for (unsigned i = 0; i < 9; ++i) {
    out[i] = source[i];
  }
  // Saved before the halving below; otherwise a frame that reuses the matrix with `halve` set
  // would halve it a second time.
  if (sourceMode == 0 || sourceMode == 2) {
    std::copy(out, out + 9, last);
  }
  if (halve) {
    for (unsigned i = 0; i < 9; ++i) {
      // The shift rounds towards minus infinity: 3 becomes 1, but -3 becomes -2.
      out[i] = static_cast<int16_t>(out[i] >> 1);
    }
  }
}

float RnfFlashStrengthScale(float g) {
  if (!(g > 16.0f)) {
    return 1.1f;
  }
  if (g <= 32.0f) {
    // Meets both flat parts without a jump; a gain of 24 gives 1.1 + 0.3 x 8 / 16 = 1.25.
    return 1.1f + 0.3f * (g - 16.0f) / 16.0f;
  }
  return 1.4f;
}

uint8_t RnfStrengthApply(float u, uint32_t h) {
  return SaturatingCast<uint8_t>(std::min(u * static_cast<float>(h), 255.0f));
}

uint8_t RnfLevelScale(uint32_t level, float m) {
  return SaturatingCast<uint8_t>(std::floor(static_cast<float>(level) * m + 0.5f));
}

uint16_t MbnrBlockSize(uint32_t crop, uint32_t picture) {
  if (picture == 0) {
    return 63;
  }
  const double size = std::floor(static_cast<double>(crop) * 64.0 / picture + 0.5) - 1.0;
  // A crop as large as the picture gives 64 - 1 = 63 and half of it gives 31. A crop under 1/128
  // of the picture rounds to 0, becomes -1 and so also gives 63.
  return size < 0.0 || size > 63.0 ? 63 : static_cast<uint16_t>(size);
}

void MbnrGainsNormalise(const uint16_t in[4], uint16_t out[4]) {
  uint32_t m = std::min({in[0], in[1], in[2], in[3]});
  // Keeps the divisor from being 0.
  if (m < 2) {
    m = 1;
  }
  for (unsigned k = 0; k < 4; ++k) {
    // The smallest gain becomes 4096 and the others keep their ratio to it: 512, 256, 256, 384
    // give 8192, 4096, 4096, 6144. The product of a 16-bit gain and 4096 fits 32 bits.
    out[k] = static_cast<uint16_t>(std::min<uint32_t>(in[k] * 4096u / m, 0xFFFF));
  }
}

void MbnrCsc2Diagonal(const uint16_t gains[4], int16_t matrix[9]) {
  std::fill(matrix, matrix + 9, int16_t{0});
  if (gains[0] == 0 || gains[1] == 0 || gains[2] == 0) {
    matrix[0] = matrix[4] = matrix[8] = 4096;
    return;
  }
  // With the smallest gain in the numerator no quotient exceeds 4096, so the casts to int16_t
  // cannot overflow. Gains 512, 256, 384 give a diagonal of 4096, 2048, 2730.
  const uint64_t y = 4096ull * std::min({gains[0], gains[1], gains[2]});
  matrix[0] = static_cast<int16_t>(y / gains[1]);
  matrix[4] = static_cast<int16_t>(y / gains[0]);
  matrix[8] = static_cast<int16_t>(y / gains[2]);
}

float MbnrGainScale(float g) {
  if (!(g > 32.0f)) {
    return 1.0f;
  }
  if (g <= 128.0f) {
    // A gain of 80 gives 1 + 0.4 x 48 / 96 = 1.2.
    return 1.0f + 0.4f * (g - 32.0f) / 96.0f;
  }
  return 1.4f;
}

namespace {
uint16_t LevelRound(float v) { return SaturatingCast<uint16_t>(std::min(v + 0.5f, 65535.0f)); }
}  // namespace

void MbnrBandLevels(const uint16_t first[5], const uint16_t second[5], float z,
                    uint16_t outFirst[5], uint16_t outSecond[5]) {
  static constexpr float kFirstFactor[5] = {0.625f, 1.0625f, 1.5f, 1.5f, 1.5f};
  for (unsigned b = 0; b < 5; ++b) {
    outFirst[b] = LevelRound(first[b] * kFirstFactor[b] * z);
    outSecond[b] = LevelRound(second[b] * 1.5f * z);
  }
}

uint16_t MbnrStrengthScale(uint32_t strength, bool preservePedestal) {
  if (preservePedestal) {
    return static_cast<uint16_t>(std::min<uint32_t>(strength, 0xFFFF));
  }
  return LevelRound(static_cast<float>(strength) * 1.4f);
}

uint32_t LscFlashWeight(unsigned i, unsigned j) {
  // One quadrant; the others mirror it.
  static constexpr uint16_t kQuadrant[8][8] = {
      {22, 33, 48, 65, 84, 101, 115, 122},      {33, 51, 74, 101, 130, 157, 178, 189},
      {48, 74, 108, 148, 189, 228, 259, 276},   {65, 101, 148, 202, 259, 312, 354, 377},
      {84, 130, 189, 259, 332, 401, 454, 484},  {101, 157, 228, 312, 401, 484, 548, 583},
      {115, 178, 259, 354, 454, 548, 621, 661}, {122, 189, 276, 377, 484, 583, 661, 704},
  };
  if (i > 15 || j > 15) {
    return 0;
  }
  // Index 15 folds onto 0 and 8 onto 7, so the largest weight, 704, falls on the four centre
  // tiles.
  return kQuadrant[i < 8 ? i : 15 - i][j < 8 ? j : 15 - j];
}

sLscGrid LscCellGrid(uint32_t cellW, uint32_t cellH, uint32_t x, uint32_t y) {
  const uint64_t w = cellW + 1ull;
  const uint64_t h = cellH + 1ull;
  sLscGrid grid = {};
  grid.enable = true;
  // A cell size of 1 gives 2^32, one more than the field holds, hence the limit. The sizes were
  // widened before adding 1, so the divisor cannot wrap to 0.
  grid.intervalX = static_cast<uint32_t>(std::min<uint64_t>((1ull << 32) / w, 0xFFFFFFFFu));
  grid.intervalY = static_cast<uint32_t>(std::min<uint64_t>((1ull << 32) / h, 0xFFFFFFFFu));
  // The offset is x / w in units of 1/32768, rounded to nearest: x = 32 in cells of 64 gives
  // 16384.
  grid.offsetX = static_cast<uint32_t>((((static_cast<uint64_t>(x) << 17) / w / 2) + 1) >> 1);
  grid.offsetY = static_cast<uint32_t>((((static_cast<uint64_t>(y) << 17) / h / 2) + 1) >> 1);
  return grid;
}

float MotionTableFill(uint16_t* table, const float amplitude[kMotionCurves], float x,
                      const float sigma[kMotionCurves]) {
  for (unsigned k = 0; k < kMotionCurves; ++k) {
    const float inverse = sigma[k] > 0.0f ? 1.0f / sigma[k] : 1.0f;
    for (unsigned j = 0; j < kMotionCurvePoints; ++j) {
      const float g = inverse * (2.0f * x * static_cast<float>(j));
      const float g2 = g * g;
      // Each curve starts at 0.8 of its amplitude and has fallen to half of that where g reaches
      // 1.
      const float value = amplitude[k] * 0.8f / (g2 * g2 + 1.0f) * 65535.0f;
      table[kMotionCurvePoints * k + j] = SaturatingCast<uint16_t>(value);
    }
  }
  return 2.0f * x;
}

float YshRangeScale(uint32_t pedestal, uint32_t black, int32_t adjustment) {
  // Each term becomes a float first, so a black level beyond the range gives a negative c instead
  // of an unsigned wrap.
  const float c = 65535.0f - static_cast<float>(pedestal) - static_cast<float>(black) -
                  static_cast<float>(adjustment);
  return c > 0.0f ? 57087.0f / c : 0.0f;
}

uint32_t NfScale(uint32_t w, uint32_t h, uint32_t sensorW, uint32_t sensorH) {
  const uint64_t area = static_cast<uint64_t>(sensorW) * sensorH;
  const uint64_t value = DivideOrZero<uint64_t>(static_cast<uint64_t>(w) * h * 1024, area);
  return static_cast<uint32_t>(std::min<uint64_t>(value, 0xFFFFFFFFu));
}

sLtmLuma LtmLumaCompute(float yScale) {
  if (!(yScale > 0.0f)) {
    yScale = 1.0f;
  }
  yScale = std::min(yScale, kYScaleHeld);
  sLtmLuma luma = {};
  luma.n = 1;
  // Ends by n = 15 at the latest, as yScale is held below 2^15. A yScale of 3 gives n = 2 and c =
  // 3 x 8192 = 24576; one below 1 stays at n = 1 with a smaller c.
  while (luma.n < 15 && yScale > static_cast<float>(1u << luma.n)) {
    ++luma.n;
  }
  luma.c = SaturatingCast<uint32_t>(yScale * static_cast<float>(1u << (15 - luma.n)));
  const float c = static_cast<float>(luma.c);
  // Each weight is truncated by itself, so the three can add up to slightly less than c: 16384
  // gives 3489, 11714 and 1179.
  luma.avg[0] = SaturatingCast<uint16_t>(0.213f * c);
  luma.avg[1] = SaturatingCast<uint16_t>(0.715f * c);
  luma.avg[2] = SaturatingCast<uint16_t>(0.072f * c);
  return luma;
}

sLtmOutputGains LtmOutputGainsSplit(float o) {
  if (!(o > 0.0f)) {
    o = 1.0f;
  }
  o = std::min(o, kOutScaleHeld);
  // Starts with 1.0 in each stage's own unit, so a stage that the branches below leave alone does
  // not change the signal.
  sLtmOutputGains g = {4096, 256, 4096, false, false, 0};
  g.combined = SaturatingCast<uint16_t>(std::min(o * 4096.0f, 65535.0f));
  if (o < 1.0f) {
    g.linearGain = SaturatingCast<uint16_t>(o * 4096.0f);
    g.linearFilter = true;
  } else if (o < 16.0f) {
    g.secondStageGain = SaturatingCast<uint16_t>(o * 256.0f);
  } else if (o < 256.0f) {
    // The second stage stays just under 16 (4093 / 256) and GOC2 takes the rest: o = 64 gives a
    // goc2Gain of 16384, which is 4.0.
    g.secondStageGain = 4093;
    g.goc2Gain = SaturatingCast<uint32_t>(o / 16.0f * 4096.0f);
    g.goc2 = true;
  } else {
    g.secondStageGain = 4093;
    g.goc2Gain = 65495;
    // Both later stages are near 16 here, so the linear filter carries o / 256: o = 512 gives
    // 8192, or 2.0.
    g.linearGain = SaturatingCast<uint16_t>(o / 256.0f * 4096.0f);
    g.goc2 = true;
    g.linearFilter = true;
  }
  return g;
}

uint16_t GocGainCompute(uint32_t secondStageGain, bool ratioApplies, uint32_t r,
                        uint32_t* combined) {
  // The factor 16 turns units of 1/256 into 1/4096; 256 becomes 4096, and a ratio r of 4096 then
  // halves it to 2048.
  uint64_t g = static_cast<uint64_t>(secondStageGain) * 16;
  if (ratioApplies) {
    g = (g * r) >> 13;
    if (combined != nullptr) {
      *combined = static_cast<uint32_t>((static_cast<uint64_t>(*combined) * r) >> 13);
    }
  }
  return static_cast<uint16_t>(std::min<uint64_t>(g, 0xFFFF));
}

uint16_t LscFlashRatio(const uint16_t* map) {
  // Each tile's share of flash in its light (1024 = all flash), weighted towards the centre:
  // J = min(sum >> 16, 1024), and the ratio (J x 1024 - 307200) / 724 above J = 300, which spans
  // 0 to 1024.
  uint32_t sum = 0;
  // The weights add up to 65536, so even a map full of 65535 keeps the sum inside 32 bits.
  for (unsigned i = 0; i < kFlashGrid; ++i) {
    for (unsigned j = 0; j < kFlashGrid; ++j) {
      sum += LscFlashWeight(i, j) * map[i * kFlashGrid + j];
    }
  }
  const uint32_t level = std::min<uint32_t>(sum >> 16, 1024);
  // 307200 is 300 x 1024 and 724 is 1024 - 300, so a level of 662 gives 512 and 1024 gives 1024.
  // The test also keeps the unsigned subtraction from wrapping.
  return level > 300 ? static_cast<uint16_t>((level * 1024 - 307200) / 724) : 0;
}

}  // namespace irisk
