// The colour-processing driver's computed programming: YSH's initial and per-frame programming,
// local contrast, the HPP unit derived from the frame's LTM registers, the blender's fixed
// programming, the white blend weights, and the reciprocal registers of LTM and thumbnails.

#include <algorithm>
#include <cmath>

#include "base/arithmetic.h"
#include "irisk/engine/CIspHWRegConfigWexa.h"
#include "irisk/engine/blocks/colour/CISPCLRProcDrvWexa.h"
#include "irisk/engine/blocks/colour/clr_curves.h"
#include "irisk/engine/blocks/colour/clr_registers.h"
#include "irisk/engine/blocks/normalisation_tables.h"
#include "irisk/engine/blocks/register_write.h"
#include "irisk/regmap/isp_map.h"
#include "vrm/log/report.h"

namespace irisk {

namespace {

// Computes the register values that need arithmetic and writes them, with their look-up tables, to
// the driver's register image. YSHInit sets neutral noise levels, and YSHProcess replaces them,
// working in turn from variance, level and gain to a noise level, a 5 x 5 kernel and a gain curve.
// LCEProcess reuses the same fall-off interpolation. HPPConfig reads the tone-mapping registers
// back, so the grid and mix settings have to be in place before it runs. Grid steps and similar
// divisors are stored as 2^32 / x.
constexpr base::Field kWeight{.shift = 0, .width = 8};
constexpr base::Field kLow16{.shift = 0, .width = 16};
constexpr uint32_t kKernelValid = 0x100;  // bit 8 of a YSH kernel word
constexpr uint32_t kYshParameterValue = 0xB0000;
constexpr uint32_t kNeutralNoiseLevel = 256;
constexpr uint32_t kKernelCentre = 12;
/// Which of the five distances (0.5, 1, 2, 2.5, 4 pixels squared over 2) each 5 x 5 position
/// takes, in row order; -1 at the centre.
constexpr int kKernelDistance[clr::kKernelWords] = {4, 3, 2, 3, 4, 3, 1, 0, 1, 3, 2, 0, -1,
                                                    0, 2, 3, 1, 0, 1, 3, 4, 3, 2, 3, 4};
constexpr float kKernelDistances[5] = {0.5f, 1.0f, 2.0f, 2.5f, 4.0f};
// The configuration bits that YSH's curve choice writes: 0-4, 6 and 7.
constexpr uint32_t kYshCurveBits = 0xDF;
// The two curve settings differ in bit 6 alone. Both leave bit 0 clear, which is the unit's bypass
// bit, so choosing a curve also takes YSH out of bypass.
constexpr uint32_t kYshStandardCurve = 0x5C;
constexpr uint32_t kYshAlternativeCurve = 0x1C;

/// 2^32 / x kept modulo 2^32, and 0 for x = 0.
uint32_t Reciprocal(uint64_t x) { return static_cast<uint32_t>(base::DivideOrZero(1ull << 32, x)); }

/// The fall-off factor at gain u, on the segment of the first breakpoint not below u (the last
/// segment beyond the curve, the first below it).
template <size_t N>
float FallOff(const clr::sFallOffPoint (&curve)[N], float u) {
  // Needs at least two points with rising gains, because the result is divided by the gap between
  // two of them. With gains 1, 2 and 4, u = 3 stops at upper = 2 and u = 2 at upper = 1.
  size_t upper = 1;
  while (upper + 1 < N && curve[upper].gain < u) {
    ++upper;
  }
  const clr::sFallOffPoint& a = curve[upper - 1];
  const clr::sFallOffPoint& b = curve[upper];
  // Nothing is clamped: below the first point or beyond the last, the end segment's line is
  // carried on.
  return a.factor + (b.factor - a.factor) * (u - a.gain) / (b.gain - a.gain);
}

/// YSH's noise level: 256 over the deviation's scale, or 256 without a usable deviation. A
/// variance that is not positive and finite cannot be a deviation's square: it counts as absent.
double YshNoiseScale(float variance, bool varianceValid) {
  if (!varianceValid || !std::isfinite(variance) || variance <= 0.0f) {
    return kNeutralNoiseLevel;
  }
  // Variance 1 gives 256 / 1.875 = 136.5, rounded to 137, and variance 4 gives 68. A tiny variance
  // gives a huge number, which YSHProcess caps.
  return std::round(256.0 / (std::sqrt(static_cast<double>(variance)) * 1.875));
}

/// The level's share of the noise reduction: 0.01 up to half level, 1 from full level.
double YshLevelFactor(double f) {
  if (f <= 0.5) {
    return 0.01;
  }
  if (f >= 1.0) {
    return 1.0;
  }
  // Meets both fixed parts without a jump: 0.01 at f = 0.5, 0.505 at 0.75 and 1 at f = 1. The
  // result is never 0, so YSHProcess can divide by it.
  return 0.01 + 2.0 * 0.99 * (f - 0.5);
}

}  // namespace

void CISPCLRProcDrvWexa::YSHInit() {
  blocks::RegWrite(*regConfig_, clr::kYshParameter, kYshParameterValue);
  blocks::RegWrite(*regConfig_, clr::kYshParameter2, 0);
  uint16_t curve[clr::kYshCurveEntries];
  std::copy_n(clr::kYshInitialCurve, clr::kYshCurveEntries, curve);
  TableAccess(regmap::table::kYshInitialCurve, curve, clr::kYshCurveEntries, 0, true);
  blocks::FieldWrite(*regConfig_, clr::kYshInitialControl, clr::kYshControl, 1);
  for (uint32_t k = 0; k < clr::kYshNoiseLevelCount; ++k) {
    blocks::RegWrite(*regConfig_, clr::kYshNoiseLevels + 4 * k, kNeutralNoiseLevel);
  }
}

int CISPCLRProcDrvWexa::YSHProcess(sMetaData*, uint8_t scale, uint32_t gain, uint32_t, uint16_t,
                                   uint32_t, uint32_t, bool, bool, uint16_t level, bool,
                                   float variance, float, bool varianceValid, bool, bool altCurve) {
  const double e = YshNoiseScale(variance, varianceValid);
  const double f = level / 256.0;
  const double h = YshLevelFactor(f);
  // Dividing by the level's factor raises the value as the level drops: without a usable variance,
  // level 256 gives 256 and level 128 or less gives 256 / 0.01 = 25600. The saturating cast comes
  // before the clamp so that a huge quotient ends at 65535 instead of wrapping.
  const uint32_t n = std::clamp(base::SaturatingCast<uint32_t>(std::round(e / h)), 0u, 65535u);
  for (uint32_t k = 0; k < clr::kYshNoiseLevelCount; ++k) {
    blocks::RegWrite(*regConfig_, clr::kYshNoiseLevels + 4 * k, n);
  }
  uint16_t curve[clr::kYshCurveEntries];
  std::copy_n(clr::kYshCurve, clr::kYshCurveEntries, curve);
  TableAccess(regmap::table::kYshCurve, curve, clr::kYshCurveEntries, 0, true);
  blocks::FieldWrite(*regConfig_, clr::kYshCurveControl, clr::kYshControl, 0);

  const float u = static_cast<float>(gain) / 256.0f;
  const float g =
      altCurve ? FallOff(clr::kAlternativeFallOff, u) : FallOff(clr::kStandardFallOff, u);
  blocks::RegModify(*regConfig_, clr::kYsh, ~kYshCurveBits,
                    (altCurve ? kYshAlternativeCurve : kYshStandardCurve) & kYshCurveBits);
  blocks::RegWrite(*regConfig_, clr::kYshParameter, kYshParameterValue);

  // The spatial kernel widens with the level: weights exp(-d / s), the largest scaled to 64.
  const float sigma = f < 0.5 ? 0.425f : 0.85f * static_cast<float>(f);
  const float s = sigma * sigma;
  float w[5];
  float largest = 0.0f;
  for (uint32_t d = 0; d < 5; ++d) {
    w[d] = std::exp(-kKernelDistances[d] / s);
    largest = std::max(largest, w[d]);
  }
  for (uint32_t k = 0; k < clr::kKernelWords; ++k) {
    // The centre has index -1 and gets weight 0, with just the valid bit set (0x100). For the
    // others, the weights by rising distance are 64, 4, 0, 0, 0 up to half level and 64, 32, 8, 4,
    // 1 at level 256. The test of largest keeps the division from meeting 0.
    const int d = kKernelDistance[k];
    const uint32_t weight =
        d < 0 || !(largest > 0.0f)
            ? 0
            : base::SaturatingCast<uint32_t>(std::round(64.0f * w[d] / largest));
    blocks::RegWrite(*regConfig_, clr::kYshKernel + 4 * k, kKernelValid | kWeight(weight));
  }

  // The level scales the fall-off factor along a line: by 0.2 at f = 0, 0.4 at f = 0.25 and 1 at f
  // = 1.
  const double g2 = ((f - 0.25) * 0.6 / 0.75 + 0.4) * g;
  const double p = g2 * scale / 128.0;
  uint32_t gains[clr::kYshGainEntries];
  for (uint32_t i = 0; i < clr::kYshGainEntries; ++i) {
    const int32_t entry = std::clamp(
        base::SaturatingCast<int32_t>(std::round(p * clr::YshGainShape(i))), -65536, 65535);
    gains[i] = static_cast<uint32_t>(entry);
  }
  TableAccess(regmap::table::kYshGainCurve, gains, clr::kYshGainEntries, 0, true);
  blocks::FieldWrite(*regConfig_, clr::kYshGainControl, clr::kYshControl, 3);
  return 0;
}

int CISPCLRProcDrvWexa::LCEProcess(uint8_t scale, uint16_t g1, uint16_t g2, uint16_t g3, float,
                                   float, bool, bool mode, bool direct) {
  blocks::FieldWrite(*regConfig_, clr::kLce, base::Field{.shift = 0, .width = 3}, 0);
  for (uint32_t k = 0; k < clr::kKernelWords; ++k) {
    blocks::FieldWrite(*regConfig_, clr::kLceKernel + 4 * k, kWeight, k == kKernelCentre ? 0 : 64);
  }
  const float h = (g1 / 256.0f) * (g2 / 256.0f) * (g3 / 256.0f);
  uint32_t gainValue = 0;
  uint32_t strength = 16;
  if (direct) {
    const float u = std::max(h - 1.0f, 0.0f);
    // Direct mode passes on the gain above 1 in steps of 1/1024, rounded: h = 1.5 gives 512. With
    // h at or below 1 it is 0, and above 9 it stays at 8192.
    gainValue = u > 8.0f ? 8192 : base::SaturatingCast<uint32_t>(std::trunc(u * 1024.0f + 0.5f));
  } else {
    const float g = FallOff(clr::kStandardFallOff, h);
    strength =
        base::SaturatingCast<uint32_t>(std::trunc(scale / 128.0f * g * 0.25f * 64.0f + 0.5f)) %
        1024;
  }
  blocks::RegModify(*regConfig_, clr::kLceGain, ~(clr::kLceGainValue.Mask() | clr::kLceMode.Mask()),
                    clr::kLceGainValue(gainValue) | clr::kLceMode(mode ? 0xB : 0x6));
  blocks::FieldWrite(*regConfig_, clr::kLceControl, base::Field{.shift = 0, .width = 15}, 0);
  blocks::RegModify(*regConfig_, clr::kLceStrength, 0xFC00FC00,
                    base::Field{.shift = 16, .width = 10}(strength));
  uint32_t table[clr::kLceTableEntries];
  std::fill_n(table, clr::kLceTableEntries, 1u);
  TableAccess(regmap::table::kLce, table, clr::kLceTableEntries, 0, true);
  return 0;
}

int CISPCLRProcDrvWexa::HPPConfig(uint8_t a, uint8_t b, const sBTRegion* region, bool flag) {
  const uint32_t ltm = blocks::RegRead(*regConfig_, clr::kLtmConfig);
  // Bits 0 (the enable), 3 and 13-31 stay; 5 and 9-12 are cleared.
  constexpr uint32_t kKeep = 0xFFFFE009;
  // Copies the LTM mix switches into HPP's own layout. With the weight mix on, select 1, flag set
  // and the copy bit clear, the result is 2 + 4 + 16 + 192 = 0xD6.
  const uint32_t bits = clr::kLtmWeightMixLut.Get(ltm) << 1 | clr::kLtmMixSelect.Get(ltm) << 2 |
                        uint32_t{flag} << 4 | 3u << 6 | clr::kLtmHppCopy.Get(ltm) << 8;
  blocks::RegModify(*regConfig_, clr::kHpp, kKeep, bits);
  // Held in 64 bits so that adding 1 to round up cannot overflow: 0xFFFFFFFF becomes 0x80000000,
  // and 5 becomes 3.
  const uint64_t stepX = blocks::RegRead(*regConfig_, clr::kLtmGridStepX);
  const uint64_t stepY = blocks::RegRead(*regConfig_, clr::kLtmGridStepY);
  blocks::RegWrite(*regConfig_, clr::kHppHalfStepX, static_cast<uint32_t>((stepX + 1) >> 1));
  blocks::RegWrite(*regConfig_, clr::kHppHalfStepY, static_cast<uint32_t>((stepY + 1) >> 1));
  blocks::RegWrite(*regConfig_, clr::kHppParameters, (a & 0x7Fu) | (b & 0x7Fu) << 16);
  // The HPP grid starts half a cell (0x10000) before a positive LTM grid offset.
  const uint32_t offsets[2][2] = {{clr::kLtmGridOffsetX, clr::kHppGridOffsetX},
                                  {clr::kLtmGridOffsetY, clr::kHppGridOffsetY}};
  for (const auto& [from, to] : offsets) {
    const int32_t offset = clr::kGridOffset.GetSigned(blocks::RegRead(*regConfig_, from));
    // 0x18000 becomes 0x8000 and 0x8000 becomes -0x8000, while 0 and negative offsets stay as they
    // are.
    const int32_t moved = offset > 0 ? offset - 0x10000 : offset;
    blocks::RegWrite(*regConfig_, to, clr::kGridOffset(static_cast<uint32_t>(moved)));
  }
  if (region == nullptr) {
    VRM_ERROR("HPP region missing\n");
  } else {
    blocks::RegWrite(*regConfig_, clr::kHppRegionStart, blocks::RectBits(region->x0, region->y0));
    blocks::RegWrite(*regConfig_, clr::kHppRegionEnd, blocks::RectBits(region->x1, region->y1));
  }
  blocks::RegWrite(*regConfig_, clr::kHppReserved, 0);
  return 0;
}

int CISPCLRProcDrvWexa::SBMConfig(uint16_t, uint16_t, uint32_t, uint32_t, bool, bool) {
  // Keeps all bits and sets none, so the configuration word, with its bypass bit, is written back
  // unchanged.
  blocks::RegModify(*regConfig_, clr::kSbm, ~0u, 0);
  constexpr uint32_t kParameters[4] = {1, 12, 22, 32};
  for (uint32_t k = 0; k < 4; ++k) {
    blocks::RegWrite(*regConfig_, clr::kSbmParameters + 4 * k, kParameters[k]);
  }
  blocks::FieldWrite(*regConfig_, clr::kSbmControl, base::Field{.shift = 0, .width = 6}, 0);
  uint32_t table[blocks::kNormalisationEntries];
  std::copy_n(blocks::kSbsNormalisation, std::size(table), table);
  TableAccess(regmap::table::kSbmNormalisation, table, std::size(table), 0, true);
  return 0;
}

int CISPCLRProcDrvWexa::BlendWeightWhiteLUTSet() {
  for (uint32_t k = 0; k < kBlendWeightEntries; ++k) {
    const float share = static_cast<float>(128 - k) / 128.0f;
    // Entry 0 gives 32768, entry 64 roughly 12400 (0.5 to the power 1.4 is 0.379) and entry 128
    // gives 0.
    blendWeightWhiteLut_[k] = base::SaturatingCast<uint32_t>(32768.0f * std::pow(share, 1.4f));
  }
  return 0;
}

// ---- Reciprocal registers ----

int CISPCLRProcDrvWexa::LTMGridConfig(int32_t offsetX, int32_t offsetY, uint32_t stepX,
                                      uint32_t stepY) {
  blocks::FieldWrite(*regConfig_, clr::kLtmGridOffsetX, clr::kGridOffset,
                     static_cast<uint32_t>(offsetX));
  blocks::FieldWrite(*regConfig_, clr::kLtmGridOffsetY, clr::kGridOffset,
                     static_cast<uint32_t>(offsetY));
  // A step of 0x20000 is stored as 0x8000. Steps of 0 and 1 are both stored as 0, the latter
  // because 2^32 does not fit in 32 bits.
  blocks::RegWrite(*regConfig_, clr::kLtmGridStepX, Reciprocal(stepX));
  blocks::RegWrite(*regConfig_, clr::kLtmGridStepY, Reciprocal(stepY));
  return 0;
}

int CISPCLRProcDrvWexa::LTMCompGainConfig(uint32_t a, uint32_t b) {
  blocks::RegWrite(*regConfig_, clr::kLtmCompGainA, Reciprocal(a));
  blocks::RegWrite(*regConfig_, clr::kLtmCompGainB, Reciprocal(b));
  return 0;
}

int CISPCLRProcDrvWexa::LTMCCMMidLuminance(uint16_t mid) {
  blocks::FieldWrite(*regConfig_, clr::kLtmCcmMid, kLow16, mid);
  blocks::RegWrite(*regConfig_, clr::kLtmCcmMidReciprocal, Reciprocal(mid));
  // mid is 16 bits wide, so the subtraction cannot go below 0. For mid = 32768 the two reciprocals
  // are 131072 and 131076; at the ends, 0 and 65535, one of them is 0.
  blocks::RegWrite(*regConfig_, clr::kLtmCcmHighReciprocal, Reciprocal(65535u - mid));
  return 0;
}

int CISPCLRProcDrvWexa::ThumbnailDownsampleFactorSet(uint32_t fx, uint32_t fy) {
  constexpr uint32_t kEven13 = 0x1FFE;
  blocks::RegWrite(*regConfig_, clr::kThumbnailFactor, (fx & kEven13) | (fy & kEven13) << 16);
  // The mask keeps bits 1 to 12, so adding 1 first rounds an odd half up to even: a factor of 6
  // gives 3 + 1 = 4, and 8 gives 4 + 1 = 5, cut to 4.
  blocks::RegWrite(*regConfig_, clr::kThumbnailHalfFactor,
                   ((fx / 2 + 1) & kEven13) | ((fy / 2 + 1) & kEven13) << 16);
  // One reciprocal covers the area: factors 16 and 16 give 2^32 / 256 = 16777216. A factor below 2
  // makes the area 0 and the register 0.
  blocks::RegWrite(*regConfig_, clr::kThumbnailReciprocal,
                   Reciprocal(uint64_t{fx & 0xFFFEu} * (fy & 0xFFFEu)));
  return 0;
}

}  // namespace irisk
