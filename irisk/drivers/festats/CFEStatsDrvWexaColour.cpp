// The statistics pipe's colour stages: the colour-correction matrix, the two colour conversions
// with the gamma table between them, and the colour histogram that white balance reads.

#include <cstddef>
#include <cstring>

#include "base/layout.h"
#include "irisk/drivers/festats/CFEStatsDrvWexa.h"
#include "irisk/drivers/festats/fe_stats_access.h"

namespace irisk {
namespace {

using namespace fe_stats;

/// The colour-conversion record in register order: the colour-correction matrix, the first
/// conversion's matrix, its input offsets, its six further values, its packed pair and its enable.
struct sCSCRegisters {
  // Signed, unlike the arrays after it, because it is passed straight to CCMCoefficientsSet and
  // CCMCoefficientsGet.
  int16_t ccm[9];
  uint16_t matrix[9];
  uint16_t inputOffset[3];
  uint16_t further[6];
  uint16_t pair[2];
  // Any non-zero value turns the conversion on. CSCGet gives back exactly 0 or 1.
  uint8_t enable;
  uint8_t reserved;
};
// The record is copied over the public configuration byte by byte, so the two must agree in size
// and field positions. With the fields above it is 60 bytes, with matrix[3] at 18 + 3 * 2 = 24.
// The checks stop the build if either layout drifts.
ASSERT_SIZE(sCSCRegisters, sizeof(sFEStatCSCConfig));
static_assert(offsetof(sCSCRegisters, ccm[3]) == offsetof(sFEStatCSCConfig, lumaWeight));
static_assert(offsetof(sCSCRegisters, matrix[3]) == offsetof(sFEStatCSCConfig, rotationCos));
static_assert(offsetof(sCSCRegisters, matrix[6]) == offsetof(sFEStatCSCConfig, rotationSin));
static_assert(offsetof(sCSCRegisters, inputOffset[1]) == offsetof(sFEStatCSCConfig, chromaOffset));

/// The first conversion's input offsets carry this bias in the hardware: 7483.349, rounded.
constexpr uint32_t kInputOffsetBias = 7483;

// The first value goes in the low half: {0x1234, 0x5678} becomes 0x56781234. The second is widened
// before the shift, since a 16-bit value would be promoted to signed int. PairRead is the exact
// inverse.
uint32_t Pair(const uint16_t (&pair)[2]) { return pair[0] | uint32_t{pair[1]} << 16; }
void PairRead(uint32_t word, uint16_t (&pair)[2]) {
  pair[0] = static_cast<uint16_t>(word);
  pair[1] = static_cast<uint16_t>(word >> 16);
}

}  // namespace

// The DMA area holds a copy of the control word. It is read back after the update, so the copy
// also carries the colour bit and whatever else the register holds. Copying before the update
// would leave the old state there.
int CFEStatsDrvWexa::ColorHistogramEnable(bool enable) {
  Registers().Update(kColorHist, kColorHistEnable, enable);
  Dma().Write(kColorHistCopy, Registers().Read(kColorHist));
  return 0;
}

// One bit tells kFEStatsColor4 from all the rest, so every other colour clears it and has the same
// effect.
int CFEStatsDrvWexa::ColorHistogramConfig(eFEStatsColor color) {
  Registers().Update(kColorHist, kColorHistColor4, color == kFEStatsColor4);
  Dma().Write(kColorHistCopy, Registers().Read(kColorHist));
  return 0;
}

int CFEStatsDrvWexa::ColorHistogramDBOffsetSet(const int* offsets) {
  for (uint32_t k = 0; k < 3; ++k) {
    // The mask keeps a negative offset inside 16 bits: -2 is written as 0x0000FFFE, not
    // 0xFFFFFFFE.
    Registers().Write(kColorHistOffset[k], static_cast<uint32_t>(offsets[k]) & 0xFFFF);
  }
  return 0;
}

int CFEStatsDrvWexa::ColorHistogramDBGainSet(const int* gains) {
  for (uint32_t k = 0; k < 3; ++k) {
    Registers().Write(kColorHistGain[k], static_cast<uint32_t>(gains[k]) & 0xFFFF);
  }
  return 0;
}

int CFEStatsDrvWexa::ColorHistogramRegionSet(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
  RegionWrite(Registers(), kColorHistStart, kColorHistEnd, x0, y0, x1, y1, kAligned);
  return 0;
}

int CFEStatsDrvWexa::ColorHistograLumaThresholdSet(int index, uint16_t value) {
  // The sign is tested first, because a negative index turned into an unsigned one would be a huge
  // number. Nothing is written for a refused index.
  if (index < 0 || static_cast<uint32_t>(index) >= kColorHistThresholds) {
    return -1;
  }
  Registers().Write(kColorHistThreshold[static_cast<uint32_t>(index)], value);
  return 0;
}

int CFEStatsDrvWexa::ColorHistograZoomPanControl(uint16_t a, uint32_t b, uint16_t c, uint32_t d) {
  const base::RegisterBlock registers = Registers();
  registers.Write(kZoomPanA, a);
  registers.Write(kZoomPanB, b);
  registers.Write(kZoomPanC, c);
  registers.Write(kZoomPanD, d);
  return 0;
}

// Writes thresholds, codes and then the zoom and pan values to the bank in use. The loop bound
// keeps each index inside the table, so the result of the threshold call need not be checked.
int CFEStatsDrvWexa::SetColorHistConfig(const sFEStatColorHistConfig* config) {
  for (uint32_t k = 0; k < kColorHistThresholds; ++k) {
    ColorHistograLumaThresholdSet(static_cast<int>(k), config->table[k]);
  }
  for (uint32_t k = 0; k < kColorHistCodes; ++k) {
    // Codes are four bits wide, so 0x1F is stored as 0xF.
    Registers().Write(kColorHistCode[k], config->codes[k] & 0xFu);
  }
  // The scales keep 17 bits: 0x1FFFF passes unchanged, while 0x20000 becomes 0.
  return ColorHistograZoomPanControl(config->zoomPanA, config->xScale & 0x1FFFF, config->zoomPanC,
                                     config->yScale & 0x1FFFF);
}

// Applies the same masks as SetColorHistConfig, so reading back gives the values as they were cut
// on the way in, not always those the caller passed.
int CFEStatsDrvWexa::GetColorHistConfig(sFEStatColorHistConfig* config) {
  const base::RegisterBlock registers = Registers();
  for (uint32_t k = 0; k < kColorHistThresholds; ++k) {
    config->table[k] = static_cast<uint16_t>(registers.Read(kColorHistThreshold[k]));
  }
  for (uint32_t k = 0; k < kColorHistCodes; ++k) {
    config->codes[k] = static_cast<uint8_t>(registers.Read(kColorHistCode[k]) & 0xF);
  }
  config->zoomPanA = static_cast<uint16_t>(registers.Read(kZoomPanA));
  config->xScale = registers.Read(kZoomPanB) & 0x1FFFF;
  config->zoomPanC = static_cast<uint16_t>(registers.Read(kZoomPanC));
  config->yScale = registers.Read(kZoomPanD) & 0x1FFFF;
  return 0;
}

int CFEStatsDrvWexa::ColorHistMemAccess(uint32_t* buffer, uint32_t address, uint32_t count,
                                        bool write) {
  // The address is wrapped to 12 bits here. The table size is handed on with the count, and buffer
  // must have room for count words.
  TableAccess(Registers(), kColorHistIndex, kColorHistData, kColorHistEntries, buffer,
              address & 0xFFF, count, write);
  return 0;
}

// The colour correction and the two colour conversions.

int CFEStatsDrvWexa::CCMCoefficientsSet(const int16_t* coefficients) {
  for (uint32_t k = 0; k < 9; ++k) {
    // The cast to uint16_t comes before the widening to 32 bits, so -1 is written as 0x0000FFFF
    // and the sign does not spill into the upper half.
    Registers().Write(kCcm[k], static_cast<uint16_t>(coefficients[k]));
  }
  return 0;
}

int CFEStatsDrvWexa::CCMCoefficientsGet(int16_t* coefficients) {
  for (uint32_t k = 0; k < 9; ++k) {
    // The cast to int16_t brings the sign back: 0xFFFF reads as -1.
    coefficients[k] = static_cast<int16_t>(Registers().Read(kCcm[k]));
  }
  return 0;
}

int CFEStatsDrvWexa::CCMOffsetSet(const int* a, const int* b) {
  for (uint32_t k = 0; k < 3; ++k) {
    Registers().Write(kCcmOffsetA[k], static_cast<uint32_t>(a[k]) & 0xFFFF);
    Registers().Write(kCcmOffsetB[k], static_cast<uint32_t>(b[k]) & 0xFFFF);
  }
  return 0;
}

int CFEStatsDrvWexa::CCMOffsetGet(int* a, int* b) {
  for (uint32_t k = 0; k < 3; ++k) {
    // Masked and not sign-extended, so the result lies between 0 and 65535. An offset set as -1
    // comes back as 65535.
    a[k] = static_cast<int>(Registers().Read(kCcmOffsetA[k]) & 0xFFFF);
    b[k] = static_cast<int>(Registers().Read(kCcmOffsetB[k]) & 0xFFFF);
  }
  return 0;
}

int CFEStatsDrvWexa::CSCSet(const sFEStatCSCConfig* config) {
  sCSCRegisters csc;
  // Views the public record in register order, which the layout checks at the top allow. Copying
  // avoids reading one type through a pointer to another.
  std::memcpy(&csc, config, sizeof csc);
  const base::RegisterBlock registers = Registers();
  // Just the bits in kCscControlBits are replaced. The rest of the control register is kept.
  registers.Modify(kCscAControl, kCscControlBits, csc.enable != 0 ? kCscEnable : 0);
  CCMCoefficientsSet(csc.ccm);
  for (uint32_t k = 0; k < 9; ++k) {
    registers.Write(kCscAMatrix[k], csc.matrix[k]);
  }
  for (uint32_t k = 0; k < 3; ++k) {
    // The sum wraps at 16 bits, so an offset given as a negative pattern also works. An offset of
    // 0 gives 7483, and -7483 (58053 unsigned) gives 65536, which wraps to 0.
    registers.Write(kCscAInputOffset[k], (csc.inputOffset[k] + kInputOffsetBias) & 0xFFFF);
  }
  for (uint32_t k = 0; k < 6; ++k) {
    registers.Write(kCscAFurther[k], csc.further[k]);
  }
  registers.Write(kCscAPair, Pair(csc.pair));
  return 0;
}

int CFEStatsDrvWexa::CSCGet(sFEStatCSCConfig* config) {
  sCSCRegisters csc;
  // Starts from the caller's record, because the copy back at the end overwrites all of it. Fields
  // that are not read from registers, such as the input offsets, so keep what the caller had.
  std::memcpy(&csc, config, sizeof csc);
  const base::RegisterBlock registers = Registers();
  CCMCoefficientsGet(csc.ccm);
  for (uint32_t k = 0; k < 9; ++k) {
    csc.matrix[k] = static_cast<uint16_t>(registers.Read(kCscAMatrix[k]));
  }
  for (uint32_t k = 0; k < 6; ++k) {
    csc.further[k] = static_cast<uint16_t>(registers.Read(kCscAFurther[k]));
  }
  PairRead(registers.Read(kCscAPair), csc.pair);
  // Reduced to 0 or 1, whichever bit kCscEnable stands for.
  csc.enable = (registers.Read(kCscAControl) & kCscEnable) != 0;
  std::memcpy(config, &csc, sizeof csc);
  return 0;
}

int CFEStatsDrvWexa::csc2CoefficientsSet(const int16_t* coefficients) {
  for (uint32_t k = 0; k < 9; ++k) {
    Registers().Write(kCscBMatrix[k], static_cast<uint16_t>(coefficients[k]));
  }
  return 0;
}

int CFEStatsDrvWexa::csc2CoefficientsGet(int16_t* coefficients) {
  for (uint32_t k = 0; k < 9; ++k) {
    coefficients[k] = static_cast<int16_t>(Registers().Read(kCscBMatrix[k]));
  }
  return 0;
}

// Both offset sets are written in the same loop, and a and b must each have three values. The low
// 16 bits are kept.
int CFEStatsDrvWexa::CSC2OffsetSet(const int* a, const int* b) {
  for (uint32_t k = 0; k < 3; ++k) {
    Registers().Write(kCscBOffsetA[k], static_cast<uint32_t>(a[k]) & 0xFFFF);
    Registers().Write(kCscBOffsetB[k], static_cast<uint32_t>(b[k]) & 0xFFFF);
  }
  return 0;
}

int CFEStatsDrvWexa::CSC2OffsetGet(int* a, int* b) {
  for (uint32_t k = 0; k < 3; ++k) {
    a[k] = static_cast<int>(Registers().Read(kCscBOffsetA[k]) & 0xFFFF);
    b[k] = static_cast<int>(Registers().Read(kCscBOffsetB[k]) & 0xFFFF);
  }
  return 0;
}

// Takes its fields straight from the record, with no overlay and no bias, unlike CSCSet. The
// control bits are replaced first, then the matrix, the six further values and the packed pair are
// written.
int CFEStatsDrvWexa::CSC2Set(const sFEStatCSC2Config* config) {
  const base::RegisterBlock registers = Registers();
  registers.Modify(kCscBControl, kCscControlBits, config->enable != 0 ? kCscEnable : 0);
  csc2CoefficientsSet(config->coefficients);
  for (uint32_t k = 0; k < 6; ++k) {
    registers.Write(kCscBFurther[k], config->further[k]);
  }
  registers.Write(kCscBPair, Pair(config->pair));
  return 0;
}

// Mirrors CSC2Set field by field. Every value comes from the bank in use, so select the bank that
// was written before comparing.
int CFEStatsDrvWexa::CSC2Get(sFEStatCSC2Config* config) {
  const base::RegisterBlock registers = Registers();
  csc2CoefficientsGet(config->coefficients);
  for (uint32_t k = 0; k < 6; ++k) {
    config->further[k] = static_cast<uint16_t>(registers.Read(kCscBFurther[k]));
  }
  PairRead(registers.Read(kCscBPair), config->pair);
  config->enable = (registers.Read(kCscBControl) & kCscEnable) != 0;
  return 0;
}

int CFEStatsDrvWexa::SetCSCGamma(const uint16_t* table, uint16_t count) {
  const base::RegisterBlock registers = Registers();
  registers.ClearBits(kGammaEnable, 1);
  // The index is written once, and the port steps on by itself after each data word. Another
  // access to this port in the middle of the loop would shift the remaining entries.
  registers.Write(kGammaIndex, kPortAutoIncrement);
  // Stops at the shorter of count and the hardware table. With a smaller count the remaining
  // entries keep their earlier contents, and with 0 none is written.
  for (uint32_t k = 0; k < count && k < kGammaEntries; ++k) {
    registers.Write(kGammaData, table[k]);
  }
  return 0;
}

}  // namespace irisk
