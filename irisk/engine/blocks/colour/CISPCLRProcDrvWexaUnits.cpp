// The colour-processing driver's repeated units: the two gain/offset/clip units, the matrix units
// (colour correction, colour-space conversion and the blender's weight-mix converter), the colour
// look-up table's offsets, and the histogram and thumbnail statistics.

#include <algorithm>

#include "irisk/engine/CIspHWRegConfigWexa.h"
#include "irisk/engine/blocks/colour/CISPCLRProcDrvWexa.h"
#include "irisk/engine/blocks/colour/clr_registers.h"
#include "irisk/engine/blocks/register_write.h"
#include "vrm/log/report.h"

namespace irisk {

namespace {

constexpr base::Field kBit0{.shift = 0};
constexpr base::Field kSigned17{.shift = 0, .width = 17};
constexpr base::Field kLow16{.shift = 0, .width = 16};
constexpr base::Field kX12{.shift = 0, .width = 12};
constexpr base::Field kX13{.shift = 0, .width = 13};
constexpr base::Field kY13{.shift = 16, .width = 13};

/// Offsets are signed 17-bit values, each a whole word: `input` at `inputs`, `output` at
/// `outputs`, channel by channel.
void OffsetsWrite(CIspHWRegConfigWexa& c, uint32_t inputs, uint32_t outputs, const int32_t input[3],
                  const int32_t output[3]) {
  for (uint32_t k = 0; k < 3; ++k) {
    blocks::RegWrite(c, inputs + 4 * k, kSigned17(static_cast<uint32_t>(input[k])));
    blocks::RegWrite(c, outputs + 4 * k, kSigned17(static_cast<uint32_t>(output[k])));
  }
}

void OffsetsRead(CIspHWRegConfigWexa& c, uint32_t inputs, uint32_t outputs, int32_t input[3],
                 int32_t output[3]) {
  for (uint32_t k = 0; k < 3; ++k) {
    input[k] = kSigned17.GetSigned(blocks::RegRead(c, inputs + 4 * k));
    output[k] = kSigned17.GetSigned(blocks::RegRead(c, outputs + 4 * k));
  }
}

/// A signed 17-bit low clip and an unsigned 16-bit high clip per channel, each a whole word.
void ClipsWrite(CIspHWRegConfigWexa& c, uint32_t lows, uint32_t highs, const int32_t low[3],
                const uint32_t high[3]) {
  for (uint32_t k = 0; k < 3; ++k) {
    blocks::RegWrite(c, lows + 4 * k, kSigned17(static_cast<uint32_t>(low[k])));
    blocks::RegWrite(c, highs + 4 * k, kLow16(high[k]));
  }
}

void ClipsRead(CIspHWRegConfigWexa& c, uint32_t lows, uint32_t highs, int32_t low[3],
               uint32_t high[3]) {
  for (uint32_t k = 0; k < 3; ++k) {
    low[k] = kSigned17.GetSigned(blocks::RegRead(c, lows + 4 * k));
    high[k] = blocks::RegRead(c, highs + 4 * k);
  }
}

void CountsRead(CIspHWRegConfigWexa& c, uint32_t lows, uint32_t highs, uint32_t low[3],
                uint32_t high[3]) {
  for (uint32_t k = 0; k < 3; ++k) {
    low[k] = blocks::RegRead(c, lows + 4 * k);
    high[k] = blocks::RegRead(c, highs + 4 * k);
  }
}

/// Nine signed 16-bit coefficients in row order, bits 16-31 written 0.
void CoefficientsWrite(CIspHWRegConfigWexa& c, uint32_t unit, const int16_t coefficients[9]) {
  for (uint32_t k = 0; k < 9; ++k) {
    blocks::RegWrite(c, unit + clr::matrix::kCoefficients + 4 * k,
                     static_cast<uint16_t>(coefficients[k]));
  }
}

void CoefficientsRead(CIspHWRegConfigWexa& c, uint32_t unit, int16_t coefficients[9]) {
  for (uint32_t k = 0; k < 9; ++k) {
    coefficients[k] =
        static_cast<int16_t>(blocks::RegRead(c, unit + clr::matrix::kCoefficients + 4 * k));
  }
}

/// Gains are the low 16 bits of each value, in bits 0-15 of the gain word.
void GainsWrite(CIspHWRegConfigWexa& c, uint32_t unit, const uint32_t gains[3]) {
  for (uint32_t k = 0; k < 3; ++k) {
    blocks::FieldWrite(c, unit + clr::goc::kGains + 4 * k, kLow16, gains[k]);
  }
}

void GainsRead(CIspHWRegConfigWexa& c, uint32_t unit, uint32_t gains[3]) {
  for (uint32_t k = 0; k < 3; ++k) {
    gains[k] = blocks::FieldRead(c, unit + clr::goc::kGains + 4 * k, kLow16);
  }
}

/// Up to a multiple of 4, saturating below 2^32.
uint32_t RoundUp4(uint32_t v) {
  return static_cast<uint32_t>(std::min<uint64_t>((uint64_t{v} + 3) & ~uint64_t{3}, ~3u));
}

}  // namespace

// ---- Gain/offset/clip units ----

int CISPCLRProcDrvWexa::GOC1GainsSet(uint32_t g0, uint32_t g1, uint32_t g2) {
  const uint32_t gains[3] = {g0, g1, g2};
  GainsWrite(*regConfig_, clr::kGoc1, gains);
  return 0;
}
int CISPCLRProcDrvWexa::GOC1GainsGet(uint32_t gains[3]) {
  GainsRead(*regConfig_, clr::kGoc1, gains);
  return 0;
}
int CISPCLRProcDrvWexa::GOC1OffsetSet(const int32_t input[3], const int32_t output[3]) {
  OffsetsWrite(*regConfig_, clr::kGoc1 + clr::goc::kInputOffsets,
               clr::kGoc1 + clr::goc::kOutputOffsets, input, output);
  return 0;
}
int CISPCLRProcDrvWexa::GOC1OffsetGet(int32_t input[3], int32_t output[3]) {
  OffsetsRead(*regConfig_, clr::kGoc1 + clr::goc::kInputOffsets,
              clr::kGoc1 + clr::goc::kOutputOffsets, input, output);
  return 0;
}
int CISPCLRProcDrvWexa::GOC1ClipSet(const int32_t low[3], const uint32_t high[3]) {
  ClipsWrite(*regConfig_, clr::kGoc1 + clr::goc::kLowClips, clr::kGoc1 + clr::goc::kHighClips, low,
             high);
  return 0;
}
int CISPCLRProcDrvWexa::GOC1ClipGet(int32_t low[3], uint32_t high[3]) {
  ClipsRead(*regConfig_, clr::kGoc1 + clr::goc::kLowClips, clr::kGoc1 + clr::goc::kHighClips, low,
            high);
  return 0;
}
int CISPCLRProcDrvWexa::GOC1ClipCountGet(uint32_t low[3], uint32_t high[3]) {
  CountsRead(*regConfig_, clr::kGoc1 + clr::goc::kLowCounts, clr::kGoc1 + clr::goc::kHighCounts,
             low, high);
  return 0;
}

int CISPCLRProcDrvWexa::GOC2GainsSet(uint32_t g0, uint32_t g1, uint32_t g2) {
  const uint32_t gains[3] = {g0, g1, g2};
  GainsWrite(*regConfig_, clr::kGoc2, gains);
  return 0;
}
int CISPCLRProcDrvWexa::GOC2GainsGet(uint32_t gains[3]) {
  GainsRead(*regConfig_, clr::kGoc2, gains);
  return 0;
}
int CISPCLRProcDrvWexa::GOC2OffsetSet(const int32_t input[3], const int32_t output[3]) {
  OffsetsWrite(*regConfig_, clr::kGoc2 + clr::goc::kInputOffsets,
               clr::kGoc2 + clr::goc::kOutputOffsets, input, output);
  return 0;
}
int CISPCLRProcDrvWexa::GOC2OffsetGet(int32_t input[3], int32_t output[3]) {
  OffsetsRead(*regConfig_, clr::kGoc2 + clr::goc::kInputOffsets,
              clr::kGoc2 + clr::goc::kOutputOffsets, input, output);
  return 0;
}
int CISPCLRProcDrvWexa::GOC2ClipSet(const int32_t low[3], const uint32_t high[3]) {
  ClipsWrite(*regConfig_, clr::kGoc2 + clr::goc::kLowClips, clr::kGoc2 + clr::goc::kHighClips, low,
             high);
  return 0;
}
int CISPCLRProcDrvWexa::GOC2ClipGet(int32_t low[3], uint32_t high[3]) {
  ClipsRead(*regConfig_, clr::kGoc2 + clr::goc::kLowClips, clr::kGoc2 + clr::goc::kHighClips, low,
            high);
  return 0;
}
int CISPCLRProcDrvWexa::GOC2ClipCountGet(uint32_t low[3], uint32_t high[3]) {
  CountsRead(*regConfig_, clr::kGoc2 + clr::goc::kLowCounts, clr::kGoc2 + clr::goc::kHighCounts,
             low, high);
  return 0;
}

// ---- Matrix units ----

int CISPCLRProcDrvWexa::CCMCoefficientsSet(const int16_t coefficients[9]) {
  CoefficientsWrite(*regConfig_, clr::kCcm, coefficients);
  return 0;
}
int CISPCLRProcDrvWexa::CCMCoefficientsGet(int16_t coefficients[9]) {
  CoefficientsRead(*regConfig_, clr::kCcm, coefficients);
  return 0;
}
int CISPCLRProcDrvWexa::CCMOffsetSet(const int32_t input[3], const int32_t output[3]) {
  OffsetsWrite(*regConfig_, clr::kCcm + clr::matrix::kInputOffsets,
               clr::kCcm + clr::matrix::kOutputOffsets, input, output);
  return 0;
}
int CISPCLRProcDrvWexa::CCMOffsetGet(int32_t input[3], int32_t output[3]) {
  OffsetsRead(*regConfig_, clr::kCcm + clr::matrix::kInputOffsets,
              clr::kCcm + clr::matrix::kOutputOffsets, input, output);
  return 0;
}
int CISPCLRProcDrvWexa::CCMClipSet(const int32_t low[3], const uint32_t high[3]) {
  ClipsWrite(*regConfig_, clr::kCcm + clr::matrix::kLowClips, clr::kCcm + clr::matrix::kHighClips,
             low, high);
  return 0;
}
int CISPCLRProcDrvWexa::CCMClipGet(int32_t low[3], uint32_t high[3]) {
  ClipsRead(*regConfig_, clr::kCcm + clr::matrix::kLowClips, clr::kCcm + clr::matrix::kHighClips,
            low, high);
  return 0;
}
int CISPCLRProcDrvWexa::CCMClipCountGet(uint32_t low[3], uint32_t high[3]) {
  CountsRead(*regConfig_, clr::kCcm + clr::matrix::kLowCounts, clr::kCcm + clr::matrix::kHighCounts,
             low, high);
  return 0;
}

int CISPCLRProcDrvWexa::CSCCoefficientsSet(const int16_t coefficients[9]) {
  CoefficientsWrite(*regConfig_, clr::kCsc, coefficients);
  return 0;
}
int CISPCLRProcDrvWexa::CSCCoefficientsGet(int16_t coefficients[9]) {
  CoefficientsRead(*regConfig_, clr::kCsc, coefficients);
  return 0;
}
int CISPCLRProcDrvWexa::CSCOffsetSet(const int32_t input[3], const int32_t output[3]) {
  OffsetsWrite(*regConfig_, clr::kCsc + clr::matrix::kInputOffsets,
               clr::kCsc + clr::matrix::kOutputOffsets, input, output);
  return 0;
}
int CISPCLRProcDrvWexa::CSCOffsetGet(int32_t input[3], int32_t output[3]) {
  OffsetsRead(*regConfig_, clr::kCsc + clr::matrix::kInputOffsets,
              clr::kCsc + clr::matrix::kOutputOffsets, input, output);
  return 0;
}
int CISPCLRProcDrvWexa::CSCClipSet(const int32_t low[3], const uint32_t high[3]) {
  ClipsWrite(*regConfig_, clr::kCsc + clr::matrix::kLowClips, clr::kCsc + clr::matrix::kHighClips,
             low, high);
  return 0;
}
int CISPCLRProcDrvWexa::CSCClipGet(int32_t low[3], uint32_t high[3]) {
  ClipsRead(*regConfig_, clr::kCsc + clr::matrix::kLowClips, clr::kCsc + clr::matrix::kHighClips,
            low, high);
  return 0;
}
int CISPCLRProcDrvWexa::CSCClipCountGet(uint32_t low[3], uint32_t high[3]) {
  CountsRead(*regConfig_, clr::kCsc + clr::matrix::kLowCounts, clr::kCsc + clr::matrix::kHighCounts,
             low, high);
  return 0;
}

int CISPCLRProcDrvWexa::SBMwMixCSCOffsetSet(const int32_t input[3], const int32_t output[3]) {
  OffsetsWrite(*regConfig_, clr::kSbmWeightMixCsc + clr::matrix::kInputOffsets,
               clr::kSbmWeightMixCsc + clr::matrix::kOutputOffsets, input, output);
  return 0;
}
int CISPCLRProcDrvWexa::SBMwMixCSCCoefficientsSet(const int16_t coefficients[9]) {
  CoefficientsWrite(*regConfig_, clr::kSbmWeightMixCsc, coefficients);
  return 0;
}

int CISPCLRProcDrvWexa::CLutOffsetSet(const int32_t input[3], const int32_t output[3]) {
  OffsetsWrite(*regConfig_, clr::kClutInputOffsets, clr::kClutOutputOffsets, input, output);
  return 0;
}

// ---- Histogram ----

int CISPCLRProcDrvWexa::HistConfig(uint32_t a, uint32_t b) {
  blocks::RegWrite(*regConfig_, clr::kHistConfig, (a & 1) | (b & 1) << 1);
  return 0;
}

int CISPCLRProcDrvWexa::HistScaleOffsetSet(const uint32_t scale[3], const int32_t offset[3]) {
  for (uint32_t k = 0; k < 3; ++k) {
    blocks::FieldWrite(*regConfig_, clr::kHistOffsets + 4 * k, kSigned17,
                       static_cast<uint32_t>(offset[k]));
    blocks::FieldWrite(*regConfig_, clr::kHistScales + 4 * k, kSigned17, scale[k]);
  }
  return 0;
}

int CISPCLRProcDrvWexa::HistScaleOffsetGet(uint32_t scale[3], int32_t offset[3]) {
  for (uint32_t k = 0; k < 3; ++k) {
    offset[k] = kSigned17.GetSigned(blocks::RegRead(*regConfig_, clr::kHistOffsets + 4 * k));
    scale[k] = blocks::FieldRead(*regConfig_, clr::kHistScales + 4 * k, kSigned17);
  }
  return 0;
}

/// The histograms measure whole 4 x 4 cells: the start rounds up and the end down.
int CISPCLRProcDrvWexa::HistRegionSet(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
  RegionWrite(clr::kHistRegionStart, RoundUp4(x0), RoundUp4(y0), x1 & ~3u, y1 & ~3u, 13);
  return 0;
}
sBTRect CISPCLRProcDrvWexa::HistRegionGet() { return RegionRead(clr::kHistRegionStart, 13); }

int CISPCLRProcDrvWexa::BHistRegionSet(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
  RegionWrite(clr::kBHistRegionStart, RoundUp4(x0), RoundUp4(y0), x1 & ~3u, y1 & ~3u, 13);
  return 0;
}
sBTRect CISPCLRProcDrvWexa::BHistRegionGet() { return RegionRead(clr::kBHistRegionStart, 13); }

int CISPCLRProcDrvWexa::LTMRegionSet(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
  RegionWrite(clr::kLtmRegionStart, x0, y0, x1, y1, 12);
  return 0;
}
sBTRect CISPCLRProcDrvWexa::LTMRegionGet() { return RegionRead(clr::kLtmRegionStart, 12); }

int CISPCLRProcDrvWexa::ThumbnailRegionSet(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
  RegionWrite(clr::kThumbnailRegionStart, x0, y0, x1, y1, 13);
  return 0;
}
sBTRect CISPCLRProcDrvWexa::ThumbnailRegionGet() {
  return RegionRead(clr::kThumbnailRegionStart, 13);
}

int CISPCLRProcDrvWexa::LocalHistRegionSet(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
  RegionWrite(clr::kLocalHistRegionStart, x0, y0, x1, y1, 13);
  return 0;
}
sBTRect CISPCLRProcDrvWexa::LocalHistRegionGet() {
  return RegionRead(clr::kLocalHistRegionStart, 13);
}

int CISPCLRProcDrvWexa::GlobalHistRegionSet(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
  RegionWrite(clr::kGlobalHistRegionStart, x0, y0, x1, y1, 13);
  return 0;
}
sBTRect CISPCLRProcDrvWexa::GlobalHistRegionGet() {
  return RegionRead(clr::kGlobalHistRegionStart, 13);
}

void CISPCLRProcDrvWexa::RegionWrite(uint32_t start, uint32_t x0, uint32_t y0, uint32_t x1,
                                     uint32_t y1, uint32_t xBits) {
  const base::Field x = xBits == 12 ? kX12 : kX13;
  const uint32_t keep = ~(x.Mask() | kY13.Mask());
  blocks::RegModify(*regConfig_, start, keep, x(x0) | kY13(y0));
  blocks::RegModify(*regConfig_, start + 4, keep, x(x1) | kY13(y1));
}

sBTRect CISPCLRProcDrvWexa::RegionRead(uint32_t start, uint32_t xBits) {
  const base::Field x = xBits == 12 ? kX12 : kX13;
  const uint32_t first = blocks::RegRead(*regConfig_, start);
  const uint32_t last = blocks::RegRead(*regConfig_, start + 4);
  return {x.Get(first), kY13.Get(first), x.Get(last) - x.Get(first),
          kY13.Get(last) - kY13.Get(first)};
}

// ---- Thumbnails ----

int CISPCLRProcDrvWexa::ThumbnailEnable(uint32_t thumbnail, bool on) {
  if (thumbnail >= kThumbnails) {
    VRM_ERROR("no thumbnail %u\n", thumbnail);
    return -1;
  }
  blocks::FieldWrite(*regConfig_, clr::kThumbnail + 4 * thumbnail, clr::kThumbnailEnable, on);
  return 0;
}

int CISPCLRProcDrvWexa::ThumbnailConfig(uint32_t thumbnail, eCLRProcHITHThumbnailGenSel generation,
                                        eCLRProcHITHThumbnailInputSel input) {
  if (thumbnail >= kThumbnails) {
    VRM_ERROR("no thumbnail %u\n", thumbnail);
    return -1;
  }
  blocks::RegModify(*regConfig_, clr::kThumbnail + 4 * thumbnail,
                    ~(clr::kThumbnailGeneration.Mask() | clr::kThumbnailInput.Mask()),
                    clr::kThumbnailGeneration(generation) | clr::kThumbnailInput(input));
  return 0;
}

// ---- Local and global histograms ----

int CISPCLRProcDrvWexa::LocalHistogramEnable(bool on) {
  blocks::FieldWrite(*regConfig_, clr::kLocalHist, clr::kLocalHistEnable, on);
  return 0;
}
int CISPCLRProcDrvWexa::LocalHistogramConfig(eCLRProcHITHLocalHistInputSel input) {
  blocks::FieldWrite(*regConfig_, clr::kLocalHist, clr::kLocalHistInput, input);
  return 0;
}
int CISPCLRProcDrvWexa::LocalHistogramShiftSet(uint32_t shift) {
  blocks::FieldWrite(*regConfig_, clr::kLocalHist, clr::kLocalHistShift, shift);
  return 0;
}

int CISPCLRProcDrvWexa::LocalHistogramBlockSizeSet(uint32_t width, uint32_t height) {
  return LocalHistogramBlockSizeSet(width, height, width, height);
}

int CISPCLRProcDrvWexa::LocalHistogramBlockSizeSet(uint32_t width0, uint32_t height0,
                                                   uint32_t width1, uint32_t height1) {
  blocks::RegModify(*regConfig_, clr::kLocalHistBlock0, clr::kRectangleKeep,
                    blocks::RectBits(width0, height0));
  blocks::RegWrite(*regConfig_, clr::kLocalHistBlock1, blocks::RectBits(width1, height1));
  return 0;
}

int CISPCLRProcDrvWexa::LocalHistogramOffsetScaleSet(uint32_t offset, uint32_t scale) {
  blocks::FieldWrite(*regConfig_, clr::kLocalHistOffset, kLow16, offset);
  blocks::FieldWrite(*regConfig_, clr::kLocalHistScale, kSigned17, scale);
  return 0;
}

int CISPCLRProcDrvWexa::LocalHistogramOffsetScaleGet(uint32_t* offset, uint32_t* scale) {
  *offset = blocks::FieldRead(*regConfig_, clr::kLocalHistOffset, kLow16);
  *scale = blocks::FieldRead(*regConfig_, clr::kLocalHistScale, kLow16);
  return 0;
}

int CISPCLRProcDrvWexa::GlobalHistogramEnable(bool on) {
  blocks::FieldWrite(*regConfig_, clr::kGlobalHist, kBit0, on);
  return 0;
}

int CISPCLRProcDrvWexa::GlobalHistogramOffsetScaleSet(const uint16_t offsets[4],
                                                      const uint16_t scales[4]) {
  for (uint32_t k = 0; k < 4; ++k) {
    blocks::RegWrite(*regConfig_, clr::kGlobalHistOffsets + 4 * k, offsets[k]);
    blocks::RegWrite(*regConfig_, clr::kGlobalHistScales + 4 * k, scales[k]);
  }
  return 0;
}

}  // namespace irisk
