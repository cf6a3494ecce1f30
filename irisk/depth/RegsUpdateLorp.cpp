// The engine's base configuration, written over a freshly reset image before any producer: a
// fixed set of bit fields, each set by read-modify-write, and the input units' 32-phase
// interpolation table. The producers then overwrite what depends on calibration and mode.
//
// Of the words it sets, the ones below are known; the rest of its tuning constants are unknown
// here and keep their reset values (see README).

#include <cmath>

#include "irisk/depth/RegsUpdate.h"

namespace irisk {

namespace {

struct sMaskedWord {
  uint32_t offset;
  uint32_t mask;
  uint32_t value;
};

void Apply(drusaRegs_t& regs, const sMaskedWord& row) {
  uint32_t& word = regs.At(row.offset);
  word = (word & ~row.mask) | (row.value & row.mask);
}

constexpr uint32_t kWhole = 0xFFFFFFFF;

// Input unit 0; unit 1 takes the same values 0x1000 higher, but for its DR mode word.
constexpr sMaskedWord kInputUnit[] = {
    {0x000, 0xE0000001, 0x20000001},  // on, resampling (mode 1)
    {0x004, 0x003FFFFF, 0x000EFA7F},  // output 640 by 480
    {0x008, 0x00FFFFFF, 0x002FF3FF},  // source 1024 by 768
    {0x00C, 0x3FFFFFFF, 0x3FFD9697},  // initial phases, 2^-17
    {0x010, 0x3FFFFFFF, 0x3FFD9697},
    {0x014, 0x0003FFFF, 0x00014000},  // steps 0.625
    {0x018, 0x0003FFFF, 0x00014000},
    {0x01C, 0x003FFFFF, 0x000EF800},
    // Resampling weights: a pass-through, 2 and 1 in units of 2^-17 and 2^-18.
    {0x02C, 0x0007FFFF, 0x40000},
    {0x030, 0x0007FFFF, 0},
    {0x034, 0x0007FFFF, 0},
    {0x038, 0x0007FFFF, 0},
    {0x03C, 0x000FFFFF, 0x40000},
    {0x040, 0x000FFFFF, 0},
    {0x044, 0x000FFFFF, 0},
    {0x048, 0x000FFFFF, 0},
    {0x04C, 0x000FFFFF, 0},
    {0x050, 0x000FFFFF, 0},
    {0x054, 0x000FFFFF, 0},
    {0x058, 0x000FFFFF, 0},
    {0x824, kWhole, 0x01010007},
    {0x830, kWhole, 0},
    {0x834, kWhole, 0},
    {0x838, kWhole, 0},
    {0x83C, kWhole, 0},
    {0x840, kWhole, 0},
    {0x844, kWhole, 0},
    {0x848, kWhole, 0},
};
constexpr uint32_t kDrModeMask = 0xFFF3FF07;
constexpr uint32_t kDrMode[2] = {0x3FE18702, 0x3FE38702};  // unit 1 has bit 17 set

constexpr sMaskedWord kFixedWords[] = {
    // RG block: output 512 by 384, region of interest 0, the sixteen table words.
    {0x9008, kWhole, 0x00000DCF},
    {0x9060, kWhole, 0x0000078A},
    {0x90A4, kWhole, 0x1AC00178},
    {0x90B0, 0x03FF03FF, 0x01F70000},
    {0x90B4, 0x03FF03FF, 0x01780000},
    {0x90B8, 0x03FF03FF, 0x017F01FF},
    {0x9264, 0x07FF07FF, 0},
    {0x9268, 0x07FF07FF, 0},
    // SIP block 1 off.
    {0xB800, kWhole, 0},
    {0xB804, kWhole, 0},
    // GMS: control, 600, and the windows' 400 and 300 with 10.
    {0x15000, 0x071F1F3F, 0x00000B00},
    {0x15004, 0x00003FFF, 600},
    {0x15020, kWhole, 0x0190000A},
    {0x15024, kWhole, 0x012C000A},
    {0x16000, 0x00000003, 3},  // DXC on
    // The first words of the two RGS-RFV blocks of a default camera pair.
    {0x17000, kWhole, 0x000C70A3},
    {0x19000, kWhole, 0x00007023},
    // Byte ramps 4, 8, 12 and 16, 20, 24, 28.
    {0x18000, 0x011F1F1F, 0x010C0804},
    {0x18004, 0x1F1F1F1F, 0x1C181410},
    {0x1A0B0, 0x00000002, 0x00000002},
    {0x1A168, 0x013FFFFF, 0x013FFFFF},
    {0x1B00C, kWhole, 0},
    {0x1B030, kWhole, 0x10},
    {0x1B038, kWhole, 1},
    {0x1E000, 0x00000001, 1},
    {0x1E004, 0x000000FF, 0x36},
    {0x2303C, 0x00000002, 0x00000002},
};

constexpr uint32_t kOutputControlWords[] = {0x074, 0x078, 0x080, 0x084, 0x088, 0x08C};

/// Phase p stands for the fraction t = (p + 0.5) / 32 between two samples; its four taps are the
/// cubic kernel at the distances 1 + t, t, 1 - t and 2 - t of the four neighbours, in 12 fraction
/// bits, and sum to 4096 +- 1.
void WriteInterpolationTable(drusaRegs_t& regs, uint32_t unit) {
  for (uint32_t p = 0; p < 32; ++p) {
    const double t = (p + 0.5) / 32;
    DrusaWrite(regs, {unit + 0x060 + 4 * p, 0, 11}, DrusaRound(4096 * JustCubic(1 + t)));
    DrusaWrite(regs, {unit + 0x0E0 + 4 * p, 0, 14}, DrusaRound(4096 * JustCubic(t)));
    DrusaWrite(regs, {unit + 0x160 + 4 * p, 0, 14}, DrusaRound(4096 * JustCubic(1 - t)));
    DrusaWrite(regs, {unit + 0x1E0 + 4 * p, 0, 11}, DrusaRound(4096 * JustCubic(2 - t)));
  }
}

void WriteWindowUnits(drusaRegs_t& regs) {
  for (uint32_t k = 0; k < drusa::kWindowUnits; ++k) {
    const uint32_t unit = drusa::kWindowUnit0 + k * drusa::kWindowUnitStride;
    regs.At(unit) &= ~uint32_t{1};
    // Units 2, 3, 6 and 7 keep only their first window.
    const bool oneWindow = k == 2 || k == 3 || k == 6 || k == 7;
    for (uint32_t w = 0; w < 4; ++w) {
      regs.At(unit + 0x10 + 4 * w) = oneWindow && w > 0 ? 0 : 0x05000000;
      regs.At(unit + 0x20 + 4 * w) = oneWindow && w > 0 ? 0 : 0x03FF0000;
    }
    for (uint32_t offset = 0x30; offset <= 0x4C; offset += 4) {
      regs.At(unit + offset) = 0;
    }
  }
}

}  // namespace

void RegsUpdateImpl::PresetLorp(drusaRegs_t* image) {
  drusaRegs_t& regs = *image;
  for (uint32_t offset : kOutputControlWords) {
    regs.At(offset) &= ~base::Bit(7);
  }
  for (uint32_t u = 0; u < 2; ++u) {
    const uint32_t unit = drusa::kInputUnit0 + u * drusa::kInputUnitStride;
    for (const sMaskedWord& row : kInputUnit) {
      Apply(regs, {unit + row.offset, row.mask, row.value});
    }
    Apply(regs, {unit + 0x800, kDrModeMask, kDrMode[u]});
    WriteInterpolationTable(regs, unit);
  }
  WriteWindowUnits(regs);
  for (uint32_t k = 0; k < 16; ++k) {
    regs.At(0x91C0 + 4 * k) = 0x283287FF;
  }
  for (const sMaskedWord& row : kFixedWords) {
    Apply(regs, row);
  }
}

}  // namespace irisk
