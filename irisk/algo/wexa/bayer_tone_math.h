// The arithmetic of the generation-12 Bayer, noise and tone set-ups, apart from the drivers that
// receive its results, so that each rule can be judged on its own: white-balance gains and their
// shift, the colour matrix of each source mode, raw-noise strength curves, the MBNR block size,
// gains and band levels, the lens-shading grid, the temporal filter's motion curves, the
// black-level range factor, and the tone-mapping luma coefficients and output-gain split.
//
// Fixed point, as the blocks take it: white-balance and colour gains 2.14 or 4.12 as noted, sensor
// gains 8.8, lens-shading and black-level factors with a 13-bit fraction.
#pragma once

#include <array>
#include <cstdint>

namespace irisk {

// White balance.

/// The gains of the "WBG" sub-driver, by colour channel 0 to 3, and their common shift.
/// The most halvings the white-balance block's three-bit shift field holds.
inline constexpr unsigned kWbgMaxShift = 7;
struct sWbgProgram {
  uint16_t gain[4];
  uint8_t shift;
};
/// Scales the four gains (in the metadata's order) by the lens-shading gain word `m` (13-bit
/// fraction) and halves them all until the largest fits 16 bits. The block takes them crosswise:
/// channel 1 gets gain 0, channel 2 gain 3, channel 0 gain 1 and channel 3 gain 2.
sWbgProgram WbgGainsCompute(const uint16_t gains[4], uint32_t m);

// Tone curve.

/// The default tone curve: entry i = 65535 * sqrt(i / 256), rounded to the nearest integer.
extern const std::array<uint16_t, 257> kSqrtToneCurve;

// Colour matrix.

/// Where the matrix of a frame comes from: 2 the manual one, 0 the exposure record's, any other
/// mode the last one used. Modes 0 and 2 also make it the last one. With `halve`, every
/// coefficient is shifted right by one, sign kept.
void CcmSelect(uint32_t sourceMode, const int16_t manual[9], const int16_t fromExposure[9],
               int16_t last[9], bool halve, int16_t out[9]);

// Raw noise filter.

/// The strength multiplier of the two flash-lit tunings: 1.1 up to a total gain of 16, rising to
/// 1.4 at 32 and holding there.
float RnfFlashStrengthScale(float totalGain);
/// ⌊min(u × h, 255)⌋.
uint8_t RnfStrengthApply(float u, uint32_t h);
/// ⌊level × m + 0.5⌋, at most 255.
uint8_t RnfLevelScale(uint32_t level, float m);

// Multi-band noise reduction.

/// ⌊crop × 64 / picture + 0.5⌋ − 1; 63 for a picture of 0 or a result outside 0..63.
uint16_t MbnrBlockSize(uint32_t crop, uint32_t picture);
/// ⌊gain × 4096 / m⌋ with m the smallest of the four (1 when that is below 2), at most 65535.
void MbnrGainsNormalise(const uint16_t in[4], uint16_t out[4]);
/// The diagonal of the multi-scale MBNR's second conversion: Y / gain 1, Y / gain 0, Y / gain 2
/// with Y = 4096 × the smallest of gains 0 to 2; 4096 on each when any of them is 0.
void MbnrCsc2Diagonal(const uint16_t gains[4], int16_t matrix[9]);
/// The band-level factor of the total gain g (in units of 1.0): 1.0 up to 32, 1.4 from 128.
float MbnrGainScale(float g);
/// The five bands' levels: first levels × 0.625, 1.0625, 1.5, 1.5, 1.5, second levels × 1.5,
/// each × z, rounded half up and held to 16 bits.
void MbnrBandLevels(const uint16_t first[5], const uint16_t second[5], float z,
                    uint16_t outFirst[5], uint16_t outSecond[5]);
/// The multi-scale strength: unchanged with preserve-pedestal, else × 1.4 rounded, at most 65535.
uint16_t MbnrStrengthScale(uint32_t strength, bool preservePedestal);

// Lens shading.

/// The weight of sample (i, j); they sum to 65536 and are symmetric about both axes.
uint32_t LscFlashWeight(unsigned i, unsigned j);
/// A grid programming: intervals (2^32 / cell) and offsets, or off.
struct sLscGrid {
  bool enable;
  uint32_t intervalX;
  uint32_t intervalY;
  uint32_t offsetX;
  uint32_t offsetY;
};
/// The grid of a table of cells (cellW + 1) × (cellH + 1), placed at (x, y) of the crop.
sLscGrid LscCellGrid(uint32_t cellW, uint32_t cellH, uint32_t x, uint32_t y);

/// The flash's share of the light of a flash still, 0 to 1024, from the exposure's 16 x 16 map
/// of per-tile flash gains (1024 = 1.0), weighted towards the centre.
inline constexpr unsigned kFlashGrid = 16;
uint16_t LscFlashRatio(const uint16_t* map);

// Temporal filter.

inline constexpr unsigned kMotionCurves = 5;
inline constexpr unsigned kMotionCurvePoints = 65;
inline constexpr unsigned kMotionTableEntries = kMotionCurves * kMotionCurvePoints;
/// Five curves A_k × 0.8 / (g^4 + 1) in 0.16, g = 2x × j / sigma_k (1 / sigma taken as 1 for a
/// sigma that is not positive). Returns 2x.
float MotionTableFill(uint16_t* table, const float amplitude[kMotionCurves], float x,
                      const float sigma[kMotionCurves]);

// Black level.

/// The luma sharpener's noise scale 57087 / c with c the same range; 0 when it is empty, which the
/// sharpener takes as an invalid variance.
float YshRangeScale(uint32_t pedestal, uint32_t black, int32_t adjustment);

// Noise filter.

/// (w × h × 1024) / (W × H), 0 when W × H is 0.
uint32_t NfScale(uint32_t w, uint32_t h, uint32_t sensorW, uint32_t sensorH);

// Tone mapping.

inline constexpr float kYScaleLimit = 32768.0f;
inline constexpr float kYScaleHeld = 32767.99f;
inline constexpr float kOutScaleLimit = 2048.0f;
inline constexpr float kOutScaleHeld = 2047.99f;
/// The luma programming for a yScale: the smallest n ≥ 1 with yScale ≤ 2^n, c = yScale × 2^(15−n)
/// truncated, and the three average-luma weights of c (BT.709's, rounded to three places).
struct sLtmLuma {
  uint32_t n;
  uint32_t c;
  uint16_t avg[3];
};
/// A yScale that is not a positive number counts as 1; one above the limit is held below it.
sLtmLuma LtmLumaCompute(float yScale);
/// How the output scale o is spread over the linear filter (1/4096), the LTM's second stage
/// (1/256) and the GOC2 stage (1/4096), and the combined scale word (1/4096).
struct sLtmOutputGains {
  uint16_t linearGain;
  uint16_t secondStageGain;
  uint32_t goc2Gain;
  bool linearFilter;
  bool goc2;
  uint16_t combined;
};
sLtmOutputGains LtmOutputGainsSplit(float o);
/// The GOC1 gain of the global tone stage: second-stage gain × 16, scaled by the ratio gain r
/// (1/8192) when `ratioApplies`, at most 65535. `combined` is scaled alike.
uint16_t GocGainCompute(uint32_t secondStageGain, bool ratioApplies, uint32_t r,
                        uint32_t* combined);

}  // namespace irisk
