// The front-end statistics driver's colour stages over a register shadow: the colour matrix, the
// two colour conversions and their gamma, the colour histogram, the AE/AWB statistics gains and
// offsets, the local statistics' matrix and the tone mapping's luma weights.

#include <cstring>

#include "irisk/drivers/festats/fe_stats_access.h"
#include "irisk/engine/CIspHWRegConfigWexa.h"
#include "irisk/engine/blocks/stats/CISPFEStatsDrvWexa.h"
#include "irisk/engine/blocks/stats/block_checks.h"
#include "irisk/engine/blocks/stats/fe_stats_shadow.h"

namespace irisk {

using namespace fe_stats;

namespace {

/// The colour conversion's offset: 7483.349 rounded, subtracted before the conversion and added
/// back after it.
constexpr int32_t kCscBias = 7483;
constexpr uint32_t kLow16 = 0xFFFF;
// Seventeen bits hold values up to 131071. The histogram scales need the extra bit because a scale
// of 0x10000 does not fit in sixteen.
constexpr uint32_t kLow17 = 0x1FFFF;
constexpr uint32_t kNibble = 0xF;
constexpr uint32_t kStatsRows = 6;
constexpr uint32_t kGammaLoaded = 1;
/// The words after the conversion's input offsets take its output offsets.
constexpr Register32 kCscAOffsetOut = kCscAInputOffset;

/// The colour conversion record as the block takes it.
struct sCscFields {
  // Goes to the colour matrix registers, the same ones that CCMCoefficientsSet writes, and not to
  // the conversion's own matrix.
  int16_t matrix[9];
  int16_t conversion[9];
  // Signed and held without the bias; CSCSet adds kCscBias before writing them.
  int16_t outputOffsets[3];
  uint16_t further[6];
  // Two halves of one register word, packed by Pair with element 0 in the low sixteen bits.
  uint16_t pair[2];
  uint8_t enable;
  // Reaches no register, and CSCGet returns it as 0. It fills the record to 60 bytes, so there is
  // no padding.
  uint8_t reserved;
};
// CSCSet and CSCGet copy the record with memcpy, so a size difference would overrun one of the two
// structures. The check covers the size only: the order of the fields must be kept in step by
// hand.
static_assert(sizeof(sCscFields) == sizeof(sFEStatCSCConfig));

// The upper half is widened before the shift, because a uint16_t promotes to a signed int and a
// value from 0x8000 up would reach the sign bit. {1, 2} packs to 0x00020001.
constexpr uint32_t Pair(const uint16_t (&pair)[2]) { return pair[0] | uint32_t{pair[1]} << 16; }

}  // namespace

// Writes two triples to six consecutive words: `a` at byte offsets 0, 4 and 8 from `first`, `b` at
// 12, 16 and 20. It suits only register groups where the second triple directly follows the first.
void CISPFEStatsDrvWexa::SixWords(uint32_t first, const int32_t* a, const int32_t* b,
                                  uint32_t mask) {
  for (uint32_t k = 0; k < 3; ++k) {
    // A negative value arrives with its upper bits set, so the mask must cut it to the field:
    // -7483 under a 16-bit mask is 0xE2C5.
    Modify(first + 4 * k, mask, static_cast<uint32_t>(a[k]));
    Modify(first + 12 + 4 * k, mask, static_cast<uint32_t>(b[k]));
  }
}

// Reads the layout that SixWords writes. The fields come back zero-extended, so a stored 0xE2C5 is
// returned as 58053 and not as a negative number. `width` must be below 32, or the shift that
// builds the mask is undefined.
void CISPFEStatsDrvWexa::SixWordsGet(uint32_t first, int32_t* a, int32_t* b, uint32_t width) const {
  const uint32_t mask = (1u << width) - 1;
  for (uint32_t k = 0; k < 3; ++k) {
    a[k] = static_cast<int32_t>(Read(first + 4 * k) & mask);
    b[k] = static_cast<int32_t>(Read(first + 12 + 4 * k) & mask);
  }
}

int CISPFEStatsDrvWexa::CCMCoefficientsSet(const int16_t* coefficients) {
  for (uint32_t k = 0; k < 9; ++k) {
    // The cast to uint16_t stops sign extension into the upper half of the word: -1 is stored as
    // 0x0000FFFF.
    Write(kCcm[k].offset, static_cast<uint16_t>(coefficients[k]));
  }
  return 0;
}

int CISPFEStatsDrvWexa::CCMCoefficientsGet(int16_t* coefficients) {
  for (uint32_t k = 0; k < 9; ++k) {
    // Narrowing to int16_t brings the sign back, so 0xFFFF reads as -1.
    coefficients[k] = static_cast<int16_t>(Read(kCcm[k].offset));
  }
  return 0;
}

int CISPFEStatsDrvWexa::CCMOffsetSet(const int32_t* input, const int32_t* output) {
  SixWords(kCcmOffsetA.offset, input, output, kLow16);
  return 0;
}

int CISPFEStatsDrvWexa::CCMOffsetGet(int32_t* input, int32_t* output) {
  SixWordsGet(kCcmOffsetA.offset, input, output, 16);
  return 0;
}

int CISPFEStatsDrvWexa::GammaOffsetSet(const int32_t* input, const int32_t* output) {
  SixWords(kGammaOffsetIn.offset, input, output, kLow16);
  return 0;
}

int CISPFEStatsDrvWexa::GammaOffsetGet(int32_t* input, int32_t* output) {
  SixWordsGet(kGammaOffsetIn.offset, input, output, 16);
  return 0;
}

// CSCSet writes the same six words from its bias and the record, so offsets set here last only
// until the next CSCSet.
int CISPFEStatsDrvWexa::CSCOffsetSet(const int32_t* input, const int32_t* output) {
  SixWords(kCscAOffsetIn.offset, input, output, kLow16);
  return 0;
}

int CISPFEStatsDrvWexa::CSCOffsetGet(int32_t* input, int32_t* output) {
  SixWordsGet(kCscAOffsetIn.offset, input, output, 16);
  return 0;
}

int CISPFEStatsDrvWexa::CSCCoefficientsSet(const int16_t* coefficients) {
  for (uint32_t k = 0; k < 9; ++k) {
    Modify(kCscAMatrix[k].offset, kLow16, static_cast<uint16_t>(coefficients[k]));
  }
  return 0;
}

// Programs the colour matrix and the first conversion together, so it replaces whatever
// CCMCoefficientsSet, CSCCoefficientsSet and CSCOffsetSet stored before. The offsets of the colour
// matrix itself are left alone.
int CISPFEStatsDrvWexa::CSCSet(const sFEStatCSCConfig* config) {
  sCscFields csc;
  std::memcpy(&csc, config, sizeof csc);
  Modify(kCscAControl.offset, kCscControlBits, csc.enable != 0 ? kCscEnable : 0);
  CCMCoefficientsSet(csc.matrix);
  CSCCoefficientsSet(csc.conversion);
  const int32_t input[3] = {-kCscBias, -kCscBias, -kCscBias};
  int32_t output[3];
  for (uint32_t k = 0; k < 3; ++k) {
    // The sum is made in 32 bits, as a large int16_t plus the bias exceeds the signed 16-bit
    // range. An offset of 100 is stored as 7583, and an offset of 0 as the bare bias.
    output[k] = csc.outputOffsets[k] + kCscBias;
  }
  CSCOffsetSet(input, output);
  for (uint32_t k = 0; k < 6; ++k) {
    Write(kCscAFurther[k].offset, csc.further[k]);
  }
  Write(kCscAPair.offset, Pair(csc.pair));
  return 0;
}

int CISPFEStatsDrvWexa::CSCGet(sFEStatCSCConfig* config) {
  // Zeroed first because no register supplies the reserved byte, which would otherwise be copied
  // out undefined.
  sCscFields csc{};
  CCMCoefficientsGet(csc.matrix);
  for (uint32_t k = 0; k < 9; ++k) {
    csc.conversion[k] = static_cast<int16_t>(Read(kCscAMatrix[k].offset));
  }
  for (uint32_t k = 0; k < 3; ++k) {
    csc.outputOffsets[k] = static_cast<int16_t>(Read(kCscAOffsetOut[k].offset));
  }
  for (uint32_t k = 0; k < 6; ++k) {
    csc.further[k] = static_cast<uint16_t>(Read(kCscAFurther[k].offset));
  }
  const uint32_t pair = Read(kCscAPair.offset);
  csc.pair[0] = static_cast<uint16_t>(pair);
  csc.pair[1] = static_cast<uint16_t>(pair >> 16);
  // Comes back as 0 or 1, whatever nonzero value CSCSet was given.
  csc.enable = (Read(kCscAControl.offset) & kCscEnable) != 0;
  std::memcpy(config, &csc, sizeof csc);
  return 0;
}

int CISPFEStatsDrvWexa::csc2CoefficientsSet(const int16_t* coefficients) {
  for (uint32_t k = 0; k < 9; ++k) {
    Modify(kCscBMatrix[k].offset, kLow16, static_cast<uint16_t>(coefficients[k]));
  }
  return 0;
}

int CISPFEStatsDrvWexa::csc2CoefficientsGet(int16_t* coefficients) {
  for (uint32_t k = 0; k < 9; ++k) {
    coefficients[k] = static_cast<int16_t>(Read(kCscBMatrix[k].offset));
  }
  return 0;
}

int CISPFEStatsDrvWexa::CSC2OffsetSet(const int32_t* input, const int32_t* output) {
  SixWords(kCscBOffsetA.offset, input, output, kLow16);
  return 0;
}

int CISPFEStatsDrvWexa::CSC2OffsetGet(int32_t* input, int32_t* output) {
  SixWordsGet(kCscBOffsetA.offset, input, output, 16);
  return 0;
}

// Unlike CSCSet, this adds no bias to the output offsets and writes neither the colour matrix nor
// any input offsets; those of this conversion are set through CSC2OffsetSet.
int CISPFEStatsDrvWexa::CSC2Set(const sFEStatCSC2Config* config) {
  Modify(kCscBControl.offset, kCscControlBits, config->enable != 0 ? kCscEnable : 0);
  csc2CoefficientsSet(config->coefficients);
  for (uint32_t k = 0; k < 3; ++k) {
    Write(kCscBOffsetB[k].offset, config->outputOffsets[k]);
  }
  for (uint32_t k = 0; k < 6; ++k) {
    Write(kCscBFurther[k].offset, config->further[k]);
  }
  Write(kCscBPair.offset, Pair(config->pair));
  return 0;
}

int CISPFEStatsDrvWexa::CSC2Get(sFEStatCSC2Config* config) {
  csc2CoefficientsGet(config->coefficients);
  for (uint32_t k = 0; k < 3; ++k) {
    config->outputOffsets[k] = static_cast<uint16_t>(Read(kCscBOffsetB[k].offset));
  }
  for (uint32_t k = 0; k < 6; ++k) {
    config->further[k] = static_cast<uint16_t>(Read(kCscBFurther[k].offset));
  }
  const uint32_t pair = Read(kCscBPair.offset);
  config->pair[0] = static_cast<uint16_t>(pair);
  config->pair[1] = static_cast<uint16_t>(pair >> 16);
  config->enable = (Read(kCscBControl.offset) & kCscEnable) != 0;
  return 0;
}

// Clears the kGammaLoaded bit before the table is accessed and does not set it again itself. A
// `count` above the table's words per copy is cut to that size, while a smaller one passes only
// the entries given.
int CISPFEStatsDrvWexa::SetCSCGamma(const uint16_t* table, uint32_t count) {
  Modify(kGammaEnable.offset, kGammaLoaded, 0);
  const uint32_t id = Table(kCscGammaTable);
  const uint32_t entries =
      count < regmap::kMemTables[id].wordsPerCopy ? count : regmap::kMemTables[id].wordsPerCopy;
  // The cast is needed because AccessTable takes a pointer to non-const data. Its result is not
  // looked at, so the method returns 0 in any case.
  regConfig_->AccessTable(id, const_cast<uint16_t*>(table), entries, 0, 0, 1);
  return 0;
}

// The colour histogram.

int CISPFEStatsDrvWexa::ColorHistogramEnable(bool enable) {
  Modify(kColorHist.offset, kColorHistEnable.Mask(), kColorHistEnable(enable));
  return 0;
}

int CISPFEStatsDrvWexa::ColorHistogramConfig(eFEStatsColor color) {
  // One bit makes the choice: kFEStatsColor4 sets it and every other colour clears it.
  Modify(kColorHist.offset, kColorHistColor4.Mask(), kColorHistColor4(color == kFEStatsColor4));
  return 0;
}

int CISPFEStatsDrvWexa::ColorHistogramDBOffsetSet(const int32_t* offsets) {
  for (uint32_t k = 0; k < 3; ++k) {
    Modify(kColorHistOffset[k].offset, kLow16, static_cast<uint32_t>(offsets[k]));
  }
  return 0;
}

int CISPFEStatsDrvWexa::ColorHistogramDBGainSet(const int32_t* gains) {
  for (uint32_t k = 0; k < 3; ++k) {
    Modify(kColorHistGain[k].offset, kLow16, static_cast<uint32_t>(gains[k]));
  }
  return 0;
}

int CISPFEStatsDrvWexa::ColorHistogramRegionSet(uint32_t x0, uint32_t y0, uint32_t x1,
                                                uint32_t y1) {
  RegionWrite(kColorHistStart.offset, x0, y0, x1, y1, kAligned);
  return 0;
}

// An index out of range returns -1 and writes nothing.
int CISPFEStatsDrvWexa::ColorHistograLumaThresholdSet(uint16_t index, uint16_t value) {
  if (!BLOCK_INDEX_WITHIN(index, kColorHistThresholds)) {
    return -1;
  }
  Write(kColorHistThreshold[index].offset, value);
  return 0;
}

// The arguments are 16 bits wide, so a scale of 0x10000 cannot be passed for the B and D words.
// SetColorHistConfig writes the same four words and takes 17-bit scales there.
int CISPFEStatsDrvWexa::ColorHistograZoomPanControl(uint16_t a, uint16_t b, uint16_t c,
                                                    uint16_t d) {
  Write(kZoomPanA.offset, a);
  Write(kZoomPanB.offset, b);
  Write(kZoomPanC.offset, c);
  Write(kZoomPanD.offset, d);
  return 0;
}

int CISPFEStatsDrvWexa::SetColorHistConfig(const sFEStatColorHistConfig* config) {
  for (uint16_t k = 0; k < kColorHistThresholds; ++k) {
    // The result can be ignored, since the loop bound is the same limit that the index check uses.
    ColorHistograLumaThresholdSet(k, config->table[k]);
  }
  for (uint32_t k = 0; k < kColorHistCodes; ++k) {
    // Each code takes four bits of its own word, so values above 15 do not fit.
    Modify(kColorHistCode[k].offset, kNibble, config->codes[k]);
  }
  Write(kZoomPanA.offset, config->zoomPanA);
  Write(kZoomPanB.offset, config->xScale & kLow17);
  Write(kZoomPanC.offset, config->zoomPanC);
  Write(kZoomPanD.offset, config->yScale & kLow17);
  return 0;
}

int CISPFEStatsDrvWexa::GetColorHistConfig(sFEStatColorHistConfig* config) {
  for (uint32_t k = 0; k < kColorHistThresholds; ++k) {
    config->table[k] = static_cast<uint16_t>(Read(kColorHistThreshold[k].offset));
  }
  for (uint32_t k = 0; k < kColorHistCodes; ++k) {
    config->codes[k] = static_cast<uint8_t>(Read(kColorHistCode[k].offset) & kNibble);
  }
  config->zoomPanA = static_cast<uint16_t>(Read(kZoomPanA.offset));
  // The two scales are read with 17 bits and the other two zoom words with 16, matching what
  // SetColorHistConfig stores.
  config->xScale = Read(kZoomPanB.offset) & kLow17;
  config->zoomPanC = static_cast<uint16_t>(Read(kZoomPanC.offset));
  config->yScale = Read(kZoomPanD.offset) & kLow17;
  return 0;
}

// AE/AWB statistics gains and offsets, six rows of three.

int CISPFEStatsDrvWexa::AWBAEStatsDBOffsetSet(const int32_t (*offsets)[3]) {
  for (uint32_t k = 0; k < 3 * kStatsRows; ++k) {
    // The registers run row by row: k = 7 takes row 2, column 1.
    Modify(kAeAwbOffset[k].offset, kLow16, static_cast<uint32_t>(offsets[k / 3][k % 3]));
  }
  return 0;
}

int CISPFEStatsDrvWexa::AWBAEStatsDBOffsetGet(int32_t (*offsets)[3]) {
  for (uint32_t k = 0; k < 3 * kStatsRows; ++k) {
    // Zero-extended like SixWordsGet, so the sign of a stored negative offset is not restored.
    offsets[k / 3][k % 3] = static_cast<int32_t>(Read(kAeAwbOffset[k].offset) & kLow16);
  }
  return 0;
}

int CISPFEStatsDrvWexa::AWBAEStatsDBGainSet(const int32_t (*gains)[3]) {
  for (uint32_t k = 0; k < 3 * kStatsRows; ++k) {
    Modify(kAeAwbGain[k].offset, kLow16, static_cast<uint32_t>(gains[k / 3][k % 3]));
  }
  return 0;
}

int CISPFEStatsDrvWexa::AWBAEStatsDBGainGet(int32_t (*gains)[3]) {
  for (uint32_t k = 0; k < 3 * kStatsRows; ++k) {
    gains[k / 3][k % 3] = static_cast<int32_t>(Read(kAeAwbGain[k].offset) & kLow16);
  }
  return 0;
}

// Local statistics and tone mapping.

int CISPFEStatsDrvWexa::LocalStatCCMSet(const int32_t* coefficients) {
  for (uint32_t k = 0; k < 9; ++k) {
    // These coefficients are 17 bits wide, one more than those of the other matrices, hence
    // int32_t input: -1 becomes 0x1FFFF under the mask.
    Modify(kLocalStatMatrix[k].offset, kLow17, static_cast<uint32_t>(coefficients[k]));
  }
  return 0;
}

int CISPFEStatsDrvWexa::LocalStatOffsetSet(const int32_t* input, const int32_t* output) {
  SixWords(kLocalStatOffsetA.offset, input, output, kLow17);
  return 0;
}

int CISPFEStatsDrvWexa::LTMCoeffAvgYSet(int16_t a, int16_t b, int16_t c) {
  const int16_t weights[3] = {a, b, c};
  for (uint32_t k = 0; k < 3; ++k) {
    // Going through uint16_t keeps a negative weight's sign bits out of the upper half of the
    // word.
    Modify(kLtmAverageLuma[k].offset, kLow16, static_cast<uint16_t>(weights[k]));
  }
  return 0;
}

}  // namespace irisk
