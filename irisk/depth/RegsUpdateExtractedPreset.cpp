// The extracted preset: the part of a preset that no calibration shapes, the five 5 x 5 filter
// kernels of each input unit's back part and, for the all-stereo presets, the back parts' control
// words.

#include "irisk/depth/RegsUpdate.h"
#include "irisk/depth/drusa_dma.h"
#include "irisk/depth/drusa_fixed.h"

namespace irisk {

namespace {

// Read five taps to a row, this kernel is symmetric both ways and sums to zero: the rows add up to
// 28, -12, -32, -12 and 28. A flat patch therefore gives no response, and a changed tap needs a
// balancing change elsewhere.
constexpr DrusaKernel kKd = {9,   4, 2, 4,  9,   4,  -5, -10, -5, 4, 2, -10, -16,
                             -10, 2, 4, -5, -10, -5, 4,  9,   4,  2, 4, 9};
// The same shape with larger taps, again summing to zero: 452 - 195 - 514 - 195 + 452.
constexpr DrusaKernel kKs = {146,  67, 26, 67,  146,  67,  -85, -159, -85, 67, 26, -159, -248,
                             -159, 26, 67, -85, -159, -85, 67,  146,  67,  26, 67, 146};
// A plain box: 25 equal taps with a sum of 400, so unlike the kernels above it does respond to a
// flat patch.
constexpr DrusaKernel kKb = {16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16,
                             16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16};
constexpr DrusaKernel kN0 = {96,  -8, -62, -8,  96,   96,  -56, -132, -56, 96,  96, -72, -160,
                             -72, 96, 96,  -56, -132, -56, 96,  96,   -8,  -62, -8, 96};
// Each row sums to zero and the middle row and column are zero, so it responds to diagonal
// structure only.
constexpr DrusaKernel kN1 = {96, 68, 0,   -68, -96, 68, 48, 0,   -48, -68, 0,  0, 0,
                             0,  0,  -68, -48, 0,   48, 68, -96, -68, 0,   68, 96};
// Point-symmetric with the sign reversed: tap i is the negative of tap 24 - i, which makes the sum
// zero.
constexpr DrusaKernel kN3 = {192,  192,  160, 68, 0,    192,  192,  112, 0,   -68,  160,  112, 0,
                             -112, -160, 68,  0,  -112, -192, -192, 0,   -68, -160, -192, -192};

constexpr DrusaKernelBank kPassBank = {kKd, kKd, kKd, kKb, kKb};
// Differs from kPassBank in the second and third kernels only.
constexpr DrusaKernelBank kStereoBank = {kKd, kKs, kKs, kKb, kKb};
// N2 is N0 turned a quarter, N4 is N3 mirrored.
constexpr DrusaKernelBank kProjectorBank = {kN0, kN1, DrusaTransposed(kN0), kN3,
                                            DrusaMirrored(kN3)};

/// The back parts' control words of the all-stereo presets; "A" for presets 21 and 29.
struct sBackPart {
  uint32_t filterBits;  // 0x_830 bits 6:4
  uint32_t filterOn;    // 0x_830 bit 0
  // In this pair and the next three, the first element goes to the upper half of the word and the
  // second to the lower half. Unit 0 does not use this one; its pair comes from Unit0Word34.
  uint32_t unit1Word34[2];
  uint32_t word38[2];
  uint32_t word3c[2];
  uint32_t word40[2];
  uint32_t word44;
};

constexpr sBackPart kBackA = {
    7, 1, {0x0A09, 0x0E}, {0x7BAA, 0x7980}, {0x7FFF, 0x7FBB}, {0x0455, 0x0044}, 1663};
constexpr sBackPart kBackB = {
    0, 0, {0x029A, 0x0E}, {0x77A4, 0x7376}, {0x7FFF, 0x7BD2}, {0x085B, 0x042D}, 3209};

/// Unit 0's word 0x1834 by preset.
void Unit0Word34(unsigned preset, uint32_t (&value)[2]) {
  // The first two groups get the same pair that unit 1 takes from kBackA or kBackB, so the two
  // units differ in this word only for the remaining presets.
  if (preset == 21 || preset == 29) {
    value[0] = 0x0A09;
    value[1] = 0x0E;
  } else if (preset == 22 || preset == 24 || preset == 25 || preset == 30) {
    value[0] = 0x029A;
    value[1] = 0x0E;
  } else {
    value[0] = 0x03B7;
    value[1] = 0x13;
  }
}

void WritePair(drusaRegs_t& regs, uint32_t offset, const uint32_t (&value)[2], uint8_t width) {
  // With a width of 15, bits 31 and 15 of the word are not part of either field and are left
  // alone. The pair {0x7BAA, 0x7980} reads 0x7BAA7980 when both are clear.
  DrusaWrite(regs, {offset, 16, width}, value[0]);
  DrusaWrite(regs, {offset, 0, width}, value[1]);
}

// The pair for word 0x34 is a separate argument because unit 0's depends on the preset more finely
// than the choice between kBackA and kBackB.
void WriteBackPart(drusaRegs_t& regs, uint32_t back, const sBackPart& b, const uint32_t (&w34)[2]) {
  DrusaWrite(regs, {back + 0x024, 16, 16}, 0x0101);
  // For kBackA this and the next write make the low bits 0x71, for kBackB they clear them.
  DrusaWrite(regs, {back + 0x030, 4, 3}, b.filterBits);
  DrusaWrite(regs, {back + 0x030, 0, 1}, b.filterOn);
  DrusaWrite(regs, {back + 0x034, 16, 16}, w34[0]);
  DrusaWrite(regs, {back + 0x034, 0, 8}, w34[1]);
  WritePair(regs, back + 0x038, b.word38, 15);
  WritePair(regs, back + 0x03C, b.word3c, 15);
  WritePair(regs, back + 0x040, b.word40, 15);
  DrusaWrite(regs, {back + 0x044, 0, 15}, b.word44);
  regs.At(back + 0x048) = 0x32E41B00;
  DrusaWrite(regs, {back + 0x04C, 0, 2}, 0);
}

}  // namespace

int RegsUpdateImpl::ProduceExtractedPreset() {
  const PCEDepthConfig& config = *config_;
  drusaRegs_t& regs = *working_;
  const unsigned p = config.preset;
  // Other presets need only the projector kernels in both units and two RG bits; the back parts'
  // control words keep what the base configuration gave them.
  if (!isAllStereo()) {
    DrusaWriteKernelBank(regs, 0, kProjectorBank);
    DrusaWriteKernelBank(regs, 1, kProjectorBank);
    DrusaSetBit(regs, 0x90F8, 8, true);
    DrusaSetBit(regs, 0x90FC, 9, true);
    return 0;
  }
  const bool passes = p == 21 || p == 22 || p == 24 || p == 25 || p == 29 || p == 30;
  // A subset of the presets above: 22, 24, 25 and 30 combine the pass bank with kBackB.
  const bool a = p == 21 || p == 29;
  const sBackPart& back = a ? kBackA : kBackB;
  const DrusaKernelBank& bank = passes ? kPassBank : kStereoBank;
  constexpr uint32_t kBack0 = drusa::kInputUnit0 + 0x800;
  constexpr uint32_t kBack1 = kBack0 + drusa::kInputUnitStride;

  DrusaWriteKernelBank(regs, 0, bank);
  // Raises the top twelve bits from the base configuration's 0x3FE to all ones.
  DrusaWrite(regs, {kBack0, 20, 12}, 0xFFF);
  const bool flat = p == 22 || p == 25;
  DrusaSetBit(regs, kBack0, 17, flat);
  DrusaSetBit(regs, kBack0, 12, flat);
  // Clears bits that the base configuration sets, among them 16, 15 and 10 to 8. Bit 12 is left
  // out of the mask because it was chosen just above.
  regs.At(kBack0) &= ~(base::Bit(16) | base::Bit(15) | base::Bit(13) | 0xF00u);
  uint32_t w34[2];
  Unit0Word34(p, w34);
  WriteBackPart(regs, kBack0, back, w34);

  DrusaWriteKernelBank(regs, 1, bank);
  DrusaWrite(regs, {kBack1, 20, 12}, 0xFFF);
  DrusaSetBit(regs, kBack1, 17, !a);
  // This mask, unlike unit 0's, includes bit 12, so unit 1 ends with it clear.
  regs.At(kBack1) &= ~(base::Bit(16) | base::Bit(15) | 0x3F00u);
  WriteBackPart(regs, kBack1, back, back.unit1Word34);
  // In crop mode the low three bits become 4 in place of the base configuration's 2.
  if (config.cropMode != 0) {
    DrusaWrite(regs, {kBack0, 0, 3}, 4);
    DrusaWrite(regs, {kBack1, 0, 3}, 4);
  }

  // These overrides must follow the general writes: preset 29 or 30 is not flat, so bit 12 of unit
  // 0 was cleared above, and for preset 30 bit 17 of unit 1 was set because it does not use
  // kBackA.
  if (p == 29 || p == 30) {
    DrusaSetBit(regs, kBack0, 17, false);
    DrusaSetBit(regs, kBack0, 12, true);
    if (p == 30) {
      DrusaSetBit(regs, kBack1, 17, false);
      DrusaSetBit(regs, kBack1, 12, false);
    }
  }
  return 0;
}

}  // namespace irisk
